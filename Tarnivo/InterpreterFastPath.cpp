/*
 * Runs program lines from their decoded form instead of their text, and batches many lines under
 * one file lock. Decoded caches, per program line, the result of DecodeLine plus the fast form
 * that PrepareFast picks from the operand shapes. RunLines, and DoCommand through
 * ExecuteOnFastPath, first try ExecuteFast on a decoded line and fall back to ExecuteGeneral when
 * it declines. The fast executors share NextLNum, FFastFailure and the ring of kept trace records
 * with the batch loop. Those records must be flushed before any other writer touches the message
 * cache: before the general path, before a screen-history store, on failure and at the end of a
 * batch.
 */
#include "Tarnivo/Interpreter.h"

#include "Lib/uCriticalSection.h"
#include "Lib/uLogFiles.h"
#include "Tarnivo/InterpreterShared.h"
#include "Tarnivo/uStatistics.h"

#include <algorithm>
#include <exception>
#include <utility>

// The fast path: lines of the common forms executed from their decoded
// operands, with no text built and nothing looked up by name. Each one first
// checks, without side effects, that every operand resolves and that the
// command cannot fail; otherwise the line takes ExecuteGeneral, which then
// produces the message with every side effect in its place. What a fast line
// leaves (registers, flags, memory, counters in their order, trace records,
// the next line) is what ExecuteGeneral leaves.
//
// The batch loop (RunLines) and the decoded lines it runs are here too, so
// that the fast executors are inlined into it. The general executors are in
// Interpreter.cpp.

using namespace InterpreterShared;

namespace {

// Only two shapes count as fast. The first is an operand with no register brackets that is a
// register, a number or [number]. The second is a single level over a whole register: [Reg],
// [Reg+n] or [Reg-n]. Nested levels, a byte part as the base, a register or bracketed offset, and
// ofNone or ofInvalid operands all stay fkNone.
TFastOperand FastOperandOf(const TOperandCode &Code)
{
    TFastOperand Op;
    Op.Code = &Code;
    if (Code.Levels.empty()) {
        switch (Code.Form) {
        case TOperandCode::ofRegister:
            Op.Kind = TFastOperand::fkRegister;
            Op.Reg = Code.Reg.RegIndex;
            Op.ByteIndex = Code.Reg.ByteIndex;
            break;
        case TOperandCode::ofValue:
            Op.Kind = TFastOperand::fkValue;
            Op.Number = Code.Number;
            break;
        case TOperandCode::ofAddress:
            Op.Kind = TFastOperand::fkAddress;
            Op.Number = Code.Number;
            break;
        default:
            break;
        }
    } else if (Code.Levels.size() == 1 && Code.Levels[0].Reg.ByteIndex == biAllRegister) {
        const TOperandCode::TLevel &Level = Code.Levels[0];
        // The offset is accepted only when it is a plain number; [R+X] with a register or
        // bracketed X leaves Form as ofRegister or ofAddress and the operand stays fkNone.
        const bool Offset = Level.HasOffset && Code.Form == TOperandCode::ofValue;
        if (Offset || (!Level.HasOffset && Code.Form == TOperandCode::ofNone)) {
            Op.Kind = TFastOperand::fkRegisterAddress;
            Op.Reg = Level.Reg.RegIndex;
            Op.Minus = Level.Minus;
            Op.Number = Offset ? Code.Number : 0;
        }
    }
    // Demoting out-of-range register indices here lets the executors index Registers without
    // checking again.
    if (Op.Kind == TFastOperand::fkRegister && (Op.Reg < 0 || std::size_t(Op.Reg) >= Registers.size()))
        Op.Kind = TFastOperand::fkNone;
    if (Op.Kind == TFastOperand::fkRegisterAddress && (Op.Reg < 0 || std::size_t(Op.Reg) >= Registers.size()))
        Op.Kind = TFastOperand::fkNone;
    return Op;
}

// The smaller of the declared memory size and the actual vector size, so byte reads through
// TheMemory stay inside the vector even if the two differ.
inline quint64 MemoryEnd()
{
    return std::min<quint64>(MemorySize, TheMemory.size());
}

// The address of a memory operand when it lies inside the memory with Bytes
// bytes from it.
inline bool FastAddress(const TFastOperand &Op, qint32 Bytes, quint64 &Address)
{
    // The base plus or minus the offset wraps as unsigned, so [R-5] with R = 3 gives a huge
    // address that the MemorySize test rejects. End - A is taken only after A <= End holds, so it
    // cannot wrap. With End = 100, A = 99 and Bytes = 2, the test 2 > 1 fails the operand.
    quint64 A = Op.Number;
    if (Op.Kind == TFastOperand::fkRegisterAddress) {
        const quint64 Base = Registers[std::size_t(Op.Reg)];
        A = Op.Minus ? Base - Op.Number : Base + Op.Number;
    }
    const quint64 End = MemoryEnd();
    if (A >= MemorySize || Bytes < 0 || A > End || quint64(Bytes) > End - A)
        return false;
    Address = A;
    return true;
}

// IsOk without a call: a machine operation's result.
inline bool Succeeded(const QString &Result)
{
    // Compares the two characters against "Ok" directly; any other length or text, the empty
    // string included, counts as failure.
    return Result.size() == 2 && Result.constData()[0] == u'O' && Result.constData()[1] == u'k';
}

inline bool IsMemory(const TFastOperand &Op)
{
    return Op.Kind == TFastOperand::fkAddress || Op.Kind == TFastOperand::fkRegisterAddress;
}

// The value an arithmetic operand stands for (the whole register, the byte,
// the number) and, for a memory operand, its address.
inline bool FastArithmeticValue(const TFastOperand &Op, quint64 &Value, quint64 &Address)
{
    // Memory operands read one byte and report their address for a later store; register and
    // number operands leave Address untouched.
    switch (Op.Kind) {
    case TFastOperand::fkRegister:
        Value = Registers[std::size_t(Op.Reg)];
        return true;
    case TFastOperand::fkValue:
        Value = Op.Number;
        return true;
    case TFastOperand::fkAddress:
    case TFastOperand::fkRegisterAddress:
        if (!FastAddress(Op, 1, Address))
            return false;
        Value = TheMemory[Address];
        return true;
    case TFastOperand::fkNone:
        break;
    }
    return false;
}

// The counts an operand makes as it is read.
Q_ALWAYS_INLINE void CountOperand(const TFastOperand &Op)
{
    // Counts only operands whose number the decoder marked for category 2, passing the operand's
    // own slot to IncProperty.
    if (Op.Code->Counted)
        Statistics.IncProperty(CatNumber, Op.Code->CountName, Op.Code->Slot);
}

// Only a whole register whose description is ralWriteable qualifies as a fast MOV destination;
// byte parts and other access levels take the general path.
inline bool WriteableWhole(const TFastOperand &Op)
{
    return Op.Kind == TFastOperand::fkRegister && Op.ByteIndex == biAllRegister
        && RegisterDescriptions[std::size_t(Op.Reg)].AccessLevel == ralWriteable;
}

} // namespace

// ---------------------------------------------------------------------------
// Decoded lines and the batch loop

const TDecodedLine &TInterpreter::Decoded(qint32 CmdNum)
{
    // FDecoded runs parallel to FProgram. A line is decoded once, on its first execution in the
    // run, and the unique_ptr keeps the TDecodedLine at a fixed address, so records pointing at
    // its Params or Operand stay valid until the vector is rebuilt.
    std::unique_ptr<TDecodedLine> &Line = FDecoded[std::size_t(CmdNum)];
    if (!Line) {
        Line = std::make_unique<TDecodedLine>(DecodeLine(FProgram[CmdNum]));
        PrepareFast(*Line);
    }
    return *Line;
}

// An empty batch (Executed 0, End Count) tells run control to use DoCommand, which reports a
// machine that is not ready and serves the reference path.
TBatch TInterpreter::RunLines(qint64 MaxLines, const std::vector<quint8> &Marks, qint64 LineCount)
{
    TBatch B;
    if (!MachineReady() || FReferencePath)
        return B; // the line-by-line path reports it
    const qint64 ProgramLines = FProgram.size();
    const bool AnyMarks = !Marks.empty();
    // The fast forms write their trace records to the message cache only.
    const bool Fast = CommandTraceFiltered();
    quint64 &Pc = ProgramCounter();
    // ExecuteGeneral expects the caller to hold this lock; holding it across the batch avoids
    // taking it per line.
    TFileLock Lock; // every trace record of the batch goes to the message cache in one go
    try {
        while (B.Executed < MaxLines) {
            const qint64 Line = qint64(Pc);
            // A counter outside the program's lines ends the batch with End still Count.
            if (Line < 1 || Line > ProgramLines)
                break;
            // Marks is indexed by the 1-based line number, so entry 0 is never read. A line beyond
            // Marks' length is unmarked, and a marked line is caught before it runs, so the
            // counter stays on it.
            if (AnyMarks && std::size_t(Line) < Marks.size() && Marks[std::size_t(Line)] != 0) {
                B.End = TBatchEnd::Mark;
                break;
            }
            // Counts every line that starts, including one that then fails.
            ++B.Executed;
            const TDecodedLine &L = Decoded(qint32(Line - 1));
            // True means the fast path handled the line, even if a store failed; its records stay
            // in the ring rather than being flushed per line.
            if (Fast && ExecuteFast(L)) {
                // A failed store leaves its message here; exchange hands it to the batch and
                // resets the member to null for the next line. Outcome stays Continue.
                if (!FFastFailure.isNull()) {
                    B.End = TBatchEnd::Line;
                    B.Last.Result = std::exchange(FFastFailure, QString());
                    break;
                }
                const qint64 Next = NextLNum;
                // LineCount, not ProgramLines, bounds the next line, matching what run control
                // uses. Last keeps its default "Ok" and Continue, and the counter stays on the
                // line just run.
                if (Next < 1 || Next > LineCount) {
                    B.End = TBatchEnd::Line;
                    break;
                }
                Pc = quint64(Next);
                continue;
            }
            // Flushing first puts the fast lines' records ahead of anything the general executor
            // writes.
            FlushRecords(); // the general path writes to the cache itself
            TCommandResult R = ExecuteGeneral(L);
            const qint64 Next = NextLNum;
            // A failure, HLT, a delay request or a next line out of range all hand back to run
            // control with that line's result.
            if (!R.IsOk() || R.Outcome != TLineOutcome::Continue || Next < 1 || Next > LineCount) {
                B.End = TBatchEnd::Line;
                B.Last = std::move(R);
                break;
            }
            Pc = quint64(Next);
        }
    } catch (const std::exception &E) {
        B.End = TBatchEnd::Line;
        B.Last = UnexpectedFailure(&E);
    } catch (...) {
        B.End = TBatchEnd::Line;
        B.Last = UnexpectedFailure(nullptr);
    }
    // Runs on every exit path, before the lock is released at the end of the function.
    FlushRecords();
    return B;
}

// ---------------------------------------------------------------------------
// The fast executors

void TInterpreter::PrepareFast(TDecodedLine &L) const
{
    // Starts from None, so a decoded line that matches no case below takes the general path.
    L.Fast = TFastForm::None;
    switch (L.Command) {
    case TCommandId::Empty:
        L.Fast = TFastForm::Empty;
        return;
    case TCommandId::Add:
    case TCommandId::Sub:
    case TCommandId::Cmp:
    case TCommandId::Mul:
    case TCommandId::Div:
    case TCommandId::Mod:
    case TCommandId::And:
    case TCommandId::Or:
    case TCommandId::Mov:
    case TCommandId::In:
        // A parameter-count error must reach its message through the general path.
        if (!L.SplitError.isEmpty())
            return;
        L.FastDest = FastOperandOf(L.Dest);
        L.FastSource = FastOperandOf(L.Source);
        if (L.FastDest.Kind != TFastOperand::fkNone && L.FastSource.Kind != TFastOperand::fkNone)
            L.Fast = L.Command == TCommandId::Mov  ? TFastForm::Mov
                     : L.Command == TCommandId::In ? TFastForm::In
                                                   : TFastForm::Arithmetic;
        return;
    case TCommandId::Not:
    case TCommandId::Push:
    case TCommandId::Pop:
        L.FastDest = FastOperandOf(L.Dest);
        if (L.FastDest.Kind != TFastOperand::fkNone)
            L.Fast = L.Command == TCommandId::Not ? TFastForm::Arithmetic : TFastForm::Stack;
        return;
    case TCommandId::Int:
        // The services that neither wait nor log: INT 16 and INT 22.
        L.FastDest = FastOperandOf(L.Dest);
        // Only a plain number 16 or 22 qualifies; any other service, or a number given by register
        // or memory, goes the general way.
        if (L.FastDest.Kind == TFastOperand::fkValue && (L.FastDest.Number == 16 || L.FastDest.Number == 22))
            L.Fast = TFastForm::Int;
        return;
    case TCommandId::Ret:
        if (L.SplitError.isEmpty())
            L.Fast = TFastForm::Ret;
        return;
    case TCommandId::Jp:
    case TCommandId::JZ:
    case TCommandId::JNZ:
    case TCommandId::JC:
    case TCommandId::JNC:
    case TCommandId::Loop:
    case TCommandId::Call:
        // The target must have parsed and name a line of the program as it stood when decoded, so
        // the jump executors need no range check.
        if (L.Target.Error.isEmpty() && L.Target.Line >= 1 && L.Target.Line <= quint64(FProgram.size()))
            L.Fast = L.Command == TCommandId::Loop   ? TFastForm::Loop
                     : L.Command == TCommandId::Call ? TFastForm::Call
                                                     : TFastForm::Jump;
        return;
    default:
        return;
    }
}

// DoCommand's single line: records are flushed at once because there is no batch to flush them
// later. Fast forms never halt or wait, so R's Outcome stays Continue.
bool TInterpreter::ExecuteOnFastPath(const TDecodedLine &L, TCommandResult &R)
{
    if (!CommandTraceFiltered() || !MachineReady() || !ExecuteFast(L))
        return false;
    FlushRecords();
    if (!FFastFailure.isNull())
        R.Result = std::exchange(FFastFailure, QString());
    return true;
}

Q_ALWAYS_INLINE bool TInterpreter::ExecuteFast(const TDecodedLine &L)
{
    switch (L.Fast) {
    case TFastForm::None:
        return false;
    case TFastForm::Empty:
        // A blank or comment line counts nothing and writes no record; it only moves on.
        NextLNum = FollowingLine();
        return true;
    case TFastForm::Arithmetic:
        return FastArithmetic(L);
    case TFastForm::Mov:
        return FastMov(L);
    case TFastForm::Jump:
        FastJump(L);
        return true;
    case TFastForm::Loop:
        FastLoop(L);
        return true;
    case TFastForm::Stack:
        return FastStack(L);
    case TFastForm::Call:
        return FastCall(L);
    case TFastForm::Ret:
        return FastRet(L);
    case TFastForm::Int:
        return FastInt(L);
    case TFastForm::In:
        return FastIn(L);
    }
    return false;
}

// Every check that can decline comes before the first side effect. The destination must not be a
// number, both operands must be readable, and DIV or MOD must not divide by zero, since that error
// message comes from the general path. For NOT the source is neither read nor counted.
bool TInterpreter::FastArithmetic(const TDecodedLine &L)
{
    const TFastOperand &Dest = L.FastDest;
    const TFastOperand &Source = L.FastSource;
    const bool Unary = L.Command == TCommandId::Not;
    quint64 s = 0;
    quint64 d = 0;
    quint64 SourceAddress = 0;
    quint64 DestAddress = 0;
    if (Dest.Kind == TFastOperand::fkValue || (!Unary && !FastArithmeticValue(Source, s, SourceAddress))
        || !FastArithmeticValue(Dest, d, DestAddress))
        return false;
    if ((L.Command == TCommandId::Div || L.Command == TCommandId::Mod) && s == 0)
        return false;
    const bool ToRegister = Dest.Kind == TFastOperand::fkRegister;
    TRange Range;
    if (ToRegister) {
        const TRegisterDescription &D = RegisterDescriptions[std::size_t(Dest.Reg)];
        // A register destination passes its width (32 bits or more) and mask to Compute; a memory
        // destination uses the default TRange for its single byte.
        Range = {D.Bits >= 32, D.Mask};
    }
    Record(*L.TraceStart, &L.Params);
    // The source is counted before the destination, the same order the general path uses.
    if (!Unary)
        CountOperand(Source);
    CountOperand(Dest);
    const TArithmeticResult R = Compute(L.Command, d, s, Range);
    if (R.Store) {
        if (ToRegister)
            Registers[std::size_t(Dest.Reg)] = R.Value;
        else if (const QString Result = StoreThroughMachine(DestAddress, R.Value, 1); !Succeeded(Result))
            return FastFail(L, Result);
    }
    // Z follows the computed value even when nothing is stored, as with CMP; C changes only when
    // Compute reports a carry.
    Flags[FlagZIndex] = R.Value == 0;
    if (R.HasCarry)
        Flags[FlagCIndex] = R.Carry;
    return FastSucceed(L);
}

// Two destination shapes are accepted. A writable whole register takes a number that fits its
// mask, a whole register masked to it, or D.Bytes bytes from memory. A memory operand takes a
// number up to 255 as one byte, a whole register as its Bytes bytes, or one byte of memory. A
// value too wide for its destination declines, so the general path reports it.
bool TInterpreter::FastMov(const TDecodedLine &L)
{
    const TFastOperand &Dest = L.FastDest;
    const TFastOperand &Source = L.FastSource;
    quint64 DestAddress = 0;
    quint64 SourceAddress = 0;
    quint64 Value = 0;
    qint32 Bytes = 1; // stored into memory
    if (WriteableWhole(Dest)) {
        const TRegisterDescription &D = RegisterDescriptions[std::size_t(Dest.Reg)];
        switch (Source.Kind) {
        case TFastOperand::fkValue:
            if (Source.Number > D.Mask)
                return false;
            Value = Source.Number & D.Mask;
            break;
        case TFastOperand::fkRegister:
            if (Source.ByteIndex != biAllRegister)
                return false;
            Value = Registers[std::size_t(Source.Reg)] & D.Mask;
            break;
        default:
            // Loads the register's bytes, unmasked.
            if (D.Bytes < 0 || !FastAddress(Source, D.Bytes, SourceAddress))
                return false;
            Value = 0;
            // Little-endian: with D.Bytes = 2 and memory bytes 0x34, 0x12, Value becomes 0x1234.
            // The i < 8 bound keeps every shift below 64.
            for (qint32 i = 0; i < D.Bytes && i < 8; ++i)
                Value |= quint64(TheMemory[SourceAddress + quint64(i)]) << (8 * i);
            break;
        }
    } else if (IsMemory(Dest)) {
        switch (Source.Kind) {
        case TFastOperand::fkValue:
            if (Source.Number > 255)
                return false;
            Value = Source.Number;
            break;
        case TFastOperand::fkRegister:
            if (Source.ByteIndex != biAllRegister)
                return false;
            Value = Registers[std::size_t(Source.Reg)];
            Bytes = RegisterDescriptions[std::size_t(Source.Reg)].Bytes;
            break;
        default:
            if (!FastAddress(Source, 1, SourceAddress))
                return false;
            Value = TheMemory[SourceAddress];
            break;
        }
        // The destination is checked for the full width being stored, before any record or count
        // is made.
        if (!FastAddress(Dest, Bytes, DestAddress))
            return false;
    } else {
        return false;
    }
    Record(*L.TraceStart, &L.Params);
    CountOperand(Source);
    CountOperand(Dest);
    if (!IsMemory(Dest))
        Registers[std::size_t(Dest.Reg)] = Value;
    else if (const QString Result = StoreThroughMachine(DestAddress, Value, Bytes); !Succeeded(Result))
        return FastFail(L, Result);
    return FastSucceed(L);
}

QString TInterpreter::StoreThroughMachine(quint64 Address, quint64 Value, qint32 Bytes)
{
    BeforeScreenStore();
    return WriteToMemory(Address, Value, Bytes);
}

void TInterpreter::BeforeScreenStore()
{
    // Only the screen history's work behind a store may write records of its
    // own; plain stores write none.
    if (SaveVideoHistory)
        FlushRecords();
}

// Counts the command, ends its trace and moves to the following line. It returns true so that
// executors can return its result directly.
Q_ALWAYS_INLINE bool TInterpreter::FastSucceed(const TDecodedLine &L)
{
    Statistics.IncProperty(CatCommand, *L.Mnemonic, L.CommandSlot);
    Record(*L.TraceFinished);
    NextLNum = FollowingLine();
    return true;
}

// Flushing first places the kept start record ahead of the error record. It returns true because
// the line counts as handled; callers find the failure in FFastFailure.
bool TInterpreter::FastFail(const TDecodedLine &L, const QString &Message)
{
    FlushRecords();
    (void)WriteFunctionExitOnErrorToLog(CommandParsingLogLevel, ExecutorTraceName(L.Command), Message);
    FFastFailure = Message;
    if (L.Command != TCommandId::Call)
        NextLNum = FollowingLine(); // set whatever the result; CALL chooses its own
    return true;
}

// Only a register operand qualifies. PUSH writes Bytes bytes just below SP and needs SP >= Bytes;
// POP reads Bytes bytes at SP. Either span must lie inside memory, so with SP = 100 and Bytes = 2,
// PUSH stores at 98..99 and leaves SP = 98.
bool TInterpreter::FastStack(const TDecodedLine &L)
{
    const TFastOperand &Op = L.FastDest;
    if (Op.Kind != TFastOperand::fkRegister)
        return false;
    const std::size_t Reg = std::size_t(Op.Reg);
    const qint32 Bytes = RegisterDescriptions[Reg].Bytes;
    quint64 &SP = StackPointer();
    const quint64 End = MemoryEnd();
    const bool Push = L.Command == TCommandId::Push;
    const quint64 From = Push ? SP - quint64(Bytes) : SP;
    if (Bytes < 0 || (Push && SP < quint64(Bytes)) || From > End || quint64(Bytes) > End - From)
        return false;
    Record(*L.TraceStart, &L.Params);
    // The PUSH or POP record carries SP as it was before the move.
    Record(Push ? PushFormat : PopFormat, &L.Params, SP);
    CountOperand(Op);
    if (Push) {
        SP = From;
        if (const QString Result = StoreThroughMachine(From, Registers[Reg], Bytes); !Succeeded(Result))
            return FastFail(L, Result);
    } else {
        quint64 Value = 0;
        // The bytes are read little-endian.
        for (qint32 i = 0; i < Bytes && i < 8; ++i)
            Value |= quint64(TheMemory[From + quint64(i)]) << (8 * i);
        Registers[Reg] = Value; // unmasked, whatever the access level
        SP += quint64(Bytes);
    }
    return FastSucceed(L);
}

bool TInterpreter::FastCall(const TDecodedLine &L)
{
    quint64 &SP = StackPointer();
    const quint64 End = MemoryEnd();
    if (SP < 2 || SP - 2 > End || 2 > End - (SP - 2))
        return false;
    Record(*L.TraceStart, &L.Params);
    Record(CallFormat, &L.Params, SP);
    if (L.Target.IsLabel)
        Statistics.IncProperty(CatLabel, L.Target.LabelKey, L.Target.Slot);
    SP -= 2;
    BeforeScreenStore();
    if (const QString Result = WriteToMemoryW(SP, quint16(ProgramCounter() + 1)); !Succeeded(Result))
        return FastFail(L, Result);
    NextLNum = qint64(L.Target.Line);
    Statistics.IncProperty(CatCommand, *L.Mnemonic, L.CommandSlot);
    // The value IncProperty returns for the call key in category 4 goes to AddSubroutine together
    // with the target line, after the command count.
    AddSubroutine(Statistics.IncProperty(CatSubroutineCall, L.CallKey, L.CallSlot), qint32(L.Target.Line));
    Record(*L.TraceFinished);
    return true;
}

// Both return-address bytes at SP and SP + 1 must lie below MemorySize and inside memory.
bool TInterpreter::FastRet(const TDecodedLine &L)
{
    quint64 &SP = StackPointer();
    const quint64 End = MemoryEnd();
    if (!(SP < MemorySize && SP + 1 < MemorySize) || SP > End || 2 > End - SP)
        return false;
    Record(*L.TraceStart, &L.Params);
    Record(RetFormat, &L.Operand, SP);
    // The little-endian word becomes the next line unchecked. Bytes 0, 0 give 0, which RunLines
    // hands back and run control treats as an error at this line.
    NextLNum = qint64(quint64(TheMemory[SP]) | quint64(TheMemory[SP + 1]) << 8);
    SP += 2;
    Statistics.IncProperty(CatCommand, *L.Mnemonic, L.CommandSlot);
    CloseSubroutine();
    Record(*L.TraceFinished);
    return true;
}

// No check can decline here. The service reports its own failure, so the line always counts as
// handled and always moves on to the following line.
bool TInterpreter::FastInt(const TDecodedLine &L)
{
    Record(IntFormat, &L.Params);
    CountOperand(L.FastDest);
    quint32 DelayMs = 0; // neither INT 16 nor INT 22 waits
    BeforeScreenStore();
    // The delay is ignored because neither service waits.
    if (QString Result = IntService(L, L.FastDest.Number, DelayMs); !Succeeded(Result)) {
        FlushRecords();
        FFastFailure = std::move(Result);
    }
    NextLNum = FollowingLine();
    return true;
}

// The port number may come from a register, a number or a memory byte; a memory destination is
// checked for one byte before any side effect.
bool TInterpreter::FastIn(const TDecodedLine &L)
{
    const TFastOperand &Dest = L.FastDest;
    const TFastOperand &Port = L.FastSource;
    quint64 PortNumber = 0;
    quint64 PortAddress = 0;
    quint64 DestAddress = 0;
    if (Dest.Kind == TFastOperand::fkValue || !FastArithmeticValue(Port, PortNumber, PortAddress)
        || (IsMemory(Dest) && !FastAddress(Dest, 1, DestAddress)))
        return false;
    Record(*L.TraceStart, &L.Params);
    CountOperand(Port);
    CountOperand(Dest);
    // The port number is cut to 32 bits and passed as signed; the 16-bit value read sets Z.
    const quint16 Value = GetFromPort(qint32(quint32(PortNumber)));
    Flags[FlagZIndex] = Value == 0;
    if (Dest.Kind == TFastOperand::fkRegister)
        Registers[std::size_t(Dest.Reg)] = Value;
    else if (const QString Result = StoreThroughMachine(DestAddress, Value, 1); !Succeeded(Result))
        return FastFail(L, Result);
    return FastSucceed(L);
}

// The ring holds only the latest records. The cache gets the last 2 * LogCacheBlockSize of them,
// and the older ones are only reported as skipped. With a limit of 100 and 250 records kept, 150
// are skipped and records 150..249 are stored from their ring slots, oldest first.
void TInterpreter::FlushRecords()
{
    if (FRecordCount == 0)
        return;
    const quint64 Kept = std::min<quint64>(FRecordCount, 2 * LogCacheBlockSize);
    SkipLogCacheRecords(FRecordCount - Kept);
    for (quint64 i = FRecordCount - Kept; i < FRecordCount; ++i) {
        const TLogCacheRecord &R = FRecords[std::size_t(i % FRecords.size())];
        StoreLogCacheRecord(*R.Format, R.Text, R.Number);
    }
    FRecordCount = 0;
}

// JP also writes JpFormat. JumpTaken decides by command and flags and may supply the record of a
// taken jump. The label is counted before the decision, and the command after it.
Q_ALWAYS_INLINE void TInterpreter::FastJump(const TDecodedLine &L)
{
    Record(*L.TraceStart, &L.Params);
    if (L.Command == TCommandId::Jp)
        Record(JpFormat, &L.Params);
    if (L.Target.IsLabel)
        Statistics.IncProperty(CatLabel, L.Target.LabelKey, L.Target.Slot);
    const TLogCacheFormat *Format = nullptr;
    const bool Taken = JumpTaken(L.Command, Format);
    if (Taken && Format != nullptr)
        Record(*Format, &L.Params);
    NextLNum = Taken ? qint64(L.Target.Line) : FollowingLine();
    Statistics.IncProperty(CatCommand, *L.Mnemonic, L.CommandSlot);
    Record(*L.TraceFinished);
}

// A nonzero CountDown result jumps to the target; zero falls through to the following line.
void TInterpreter::FastLoop(const TDecodedLine &L)
{
    Record(*L.TraceStart, &L.Params);
    if (L.Target.IsLabel)
        Statistics.IncProperty(CatLabel, L.Target.LabelKey, L.Target.Slot);
    NextLNum = CountDown() != 0 ? qint64(L.Target.Line) : FollowingLine();
    Statistics.IncProperty(CatCommand, *L.Mnemonic, L.CommandSlot);
    Record(*L.TraceFinished);
}

