/*
 * Decodes the lines of a small assembly-like program and runs them against the shared machine
 * state: registers, flags, memory and the stack pointer. GetProgLabels must run first, because it
 * splits label declarations off the host's lines, fills FProgram and the label maps, and sizes
 * FDecoded. DoCommand then uses either a fresh decoding (FReferencePath) or the cached one, tries
 * the fast path, and otherwise calls ExecuteGeneral, which hands the line to one Do* executor.
 * Operands are decoded once into codes and resolved again on every execution against the current
 * registers. Each executor wraps its work in a TFrame for tracing and statistics.
 */
#include "Tarnivo/Interpreter.h"

#include "Lib/uLogFiles.h"
#include "Tarnivo/InterpreterShared.h"
#include "Tarnivo/uStatistics.h"

#include "Lib/uCriticalSection.h"

#include <QVarLengthArray>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

// The general path: decoding lines, and the executors that every line can
// take, whatever its form. The fast path of common lines and the batch loop
// are in InterpreterFastPath.cpp.

using namespace InterpreterShared;

namespace {

// ---------------------------------------------------------------------------
// Text helpers (positions count code points)

// Blanks, control characters (tabs included) and Unicode spaces.
inline bool IsTrimmed(QChar c)
{
    // Other_Control adds control characters that isSpace does not report, such as NUL or escape,
    // so these are cut from the ends of lines as well.
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// First and Last move inward from both ends, so a text made only of trimmed characters gives an
// empty view rather than a negative length.
QStringView TrimView(QStringView S)
{
    qsizetype First = 0;
    qsizetype Last = S.size();
    while (First < Last && IsTrimmed(S[First]))
        ++First;
    while (Last > First && IsTrimmed(S[Last - 1]))
        --Last;
    return S.mid(First, Last - First);
}

// When nothing was cut, the original string is returned as it is; otherwise a new string is built
// from the view.
QString TrimText(const QString &S)
{
    const QStringView Trimmed = TrimView(S);
    return Trimmed.size() == S.size() ? S : Trimmed.toString();
}

// The code point at I; I moves past it.
char32_t NextCodePoint(const QString &S, qsizetype &I)
{
    const QChar c = S[I++];
    if (c.isHighSurrogate() && I < S.size() && S[I].isLowSurrogate())
        return QChar::surrogateToUcs4(c, S[I++]);
    return c.unicode();
}

// Index of the first QChar of the last code point of a non-empty text.
qsizetype LastCodePointStart(const QString &S)
{
    // The index steps back once more when the last two QChars form a surrogate pair, so the suffix
    // test in DecodeNumber reads a whole character.
    qsizetype I = S.size() - 1;
    if (I > 0 && S[I].isLowSurrogate() && S[I - 1].isHighSurrogate())
        --I;
    return I;
}

// The text before the first ";", trimmed.
QString CutComment(const QString &S)
{
    // Text without a ";" is only trimmed; for example "5 ; note" gives "5" and " AX " gives "AX".
    const qsizetype Semicolon = S.indexOf(QLatin1Char(';'));
    return TrimText(Semicolon < 0 ? S : S.left(Semicolon));
}

// ---------------------------------------------------------------------------
// Messages

const QString NoNumberText = QStringLiteral("Отсутствует число");
const QString BadOperandTypeText = QStringLiteral("Недопустимый тип операнда");
const QString UnknownParamTypeText = QStringLiteral("Неизвестный тип параметра");
const QString StackOverflowText = QStringLiteral("Переполнение стека");
const QString DivisionByZeroText = QStringLiteral("На ноль делить нельзя");
// These names count the three interrupt forms in the command category; none of them is a table
// mnemonic.
const QString Int16Name = QStringLiteral("INT 16");
const QString Int21Name = QStringLiteral("INT 21");
const QString Int22Name = QStringLiteral("INT 22");

QString AddressOutsideText(quint64 Address)
{
    return QStringLiteral("Адрес ") + QString::number(Address) + QStringLiteral(" находится за пределами памяти");
}

// ---------------------------------------------------------------------------
// The command table

enum class TPattern : quint8 { Two, One, None };

// Pattern tells DecodeLine how many parameters to split off: two separated by a comma, one, or
// none. INT has an empty TraceName and its executor opens no TFrame.
struct TCommandInfo {
    QString Mnemonic;  // upper case; also the name counted in category 1
    TCommandId Id;
    QString TraceName; // "TMainForm." + the executor's name
    TPattern Pattern;
};

// In the order of TCommandId, which indexes it.
const std::vector<TCommandInfo> &CommandTable()
{
    // Info and TraceFormats index this vector by the TCommandId value, so the rows must keep the
    // enum's order; a moved row would give a command another row's mnemonic, pattern and trace
    // name.
    static const std::vector<TCommandInfo> Table{
        {QStringLiteral("MOV"), TCommandId::Mov, QStringLiteral("TMainForm.DoMov"), TPattern::Two},
        {QStringLiteral("ADD"), TCommandId::Add, QStringLiteral("TMainForm.DoAdd"), TPattern::Two},
        {QStringLiteral("SUB"), TCommandId::Sub, QStringLiteral("TMainForm.DoSub"), TPattern::Two},
        {QStringLiteral("CMP"), TCommandId::Cmp, QStringLiteral("TMainForm.DoCmp"), TPattern::Two},
        {QStringLiteral("MUL"), TCommandId::Mul, QStringLiteral("TMainForm.DoMul"), TPattern::Two},
        {QStringLiteral("DIV"), TCommandId::Div, QStringLiteral("TMainForm.DoDiv"), TPattern::Two},
        {QStringLiteral("MOD"), TCommandId::Mod, QStringLiteral("TMainForm.DoMod"), TPattern::Two},
        {QStringLiteral("NOT"), TCommandId::Not, QStringLiteral("TMainForm.DoNot"), TPattern::One},
        {QStringLiteral("AND"), TCommandId::And, QStringLiteral("TMainForm.DoAnd"), TPattern::Two},
        {QStringLiteral("OR"), TCommandId::Or, QStringLiteral("TMainForm.DoOr"), TPattern::Two},
        {QStringLiteral("PUSH"), TCommandId::Push, QStringLiteral("TMainForm.DoPush"), TPattern::One},
        {QStringLiteral("POP"), TCommandId::Pop, QStringLiteral("TMainForm.DoPop"), TPattern::One},
        {QStringLiteral("JP"), TCommandId::Jp, QStringLiteral("TMainForm.DoJp"), TPattern::One},
        {QStringLiteral("JZ"), TCommandId::JZ, QStringLiteral("TMainForm.DoJZ"), TPattern::One},
        {QStringLiteral("JNZ"), TCommandId::JNZ, QStringLiteral("TMainForm.DoJNZ"), TPattern::One},
        {QStringLiteral("JC"), TCommandId::JC, QStringLiteral("TMainForm.DoJC"), TPattern::One},
        {QStringLiteral("JNC"), TCommandId::JNC, QStringLiteral("TMainForm.DoJNC"), TPattern::One},
        {QStringLiteral("CALL"), TCommandId::Call, QStringLiteral("TMainForm.DoCall"), TPattern::One},
        {QStringLiteral("RET"), TCommandId::Ret, QStringLiteral("TMainForm.DoRet"), TPattern::None},
        {QStringLiteral("LOOP"), TCommandId::Loop, QStringLiteral("TMainForm.DoLoop"), TPattern::One},
        {QStringLiteral("INT"), TCommandId::Int, QString(), TPattern::One},
        {QStringLiteral("HLT"), TCommandId::HLT, QStringLiteral("TMainForm.DoHLT"), TPattern::None},
        {QStringLiteral("IN"), TCommandId::In, QStringLiteral("TMainForm.DoIn"), TPattern::Two},
        {QStringLiteral("NOP"), TCommandId::NOP, QStringLiteral("TMainForm.DoNOP"), TPattern::None},
    };
    return Table;
}

// There is no range check: only ids taken from table rows may be passed, as DecodeLine and the
// executors do.
const TCommandInfo &Info(TCommandId Id)
{
    return CommandTable()[std::size_t(Id)];
}

// The start and end records of each executor, indexed by TCommandId.
struct TTraceFormats {
    TLogCacheFormat Start;
    TLogCacheFormat Finished;
};

// This vector is built once, on first use, by walking the command table in order, so an index into
// it names the same command. DecodeLine keeps pointers into it, and these stay valid because the
// vector is never changed afterwards.
const std::vector<TTraceFormats> &TraceFormats()
{
    static const std::vector<TTraceFormats> Formats = [] {
        std::vector<TTraceFormats> Result;
        for (const TCommandInfo &Row : CommandTable()) {
            const QStringView Name = Row.TraceName;
            // The start format is stored with the line's parameter text (see TFrame); the finished
            // format is stored without text.
            Result.push_back({{Name, u" ", u" starting"}, {Name, u" finished", {}}});
        }
        return Result;
    }();
    return Formats;
}

// One log line of an executor at the command tracing's level.
void LogLine(const TLogCacheFormat &Format, const QString *Text = nullptr, quint64 Number = 0)
{
    // When tracing is filtered, only a cache record with the format and its arguments is stored;
    // otherwise the text is formatted at once and written at the command-parsing level.
    if (CommandTraceFiltered())
        StoreLogCacheRecord(Format, Text, Number);
    else
        WriteToLog(CommandParsingLogLevel, LogCacheFormatText(Format, Text, Number));
}

// The executor frame: the trace record around the command's work, and the
// count of its mnemonic in category 1 on success. A frame left without
// Succeed or Fail writes an error record, as TTraceScope does.
class TFrame {
public:
    // The filter state is read once, so that the start and the end of the frame always go the same
    // way. Filtered mode stores the start record through the line's TraceStart pointer, which
    // requires a line decoded from a table row; unfiltered mode opens a TTraceScope, which closes
    // itself.
    explicit TFrame(const TDecodedLine &L) : FLine(L), FInfo(Info(L.Command)), FFiltered(CommandTraceFiltered())
    {
        if (FFiltered)
            StoreLogCacheRecord(*L.TraceStart, &L.Params);
        else
            FScope.emplace(CommandParsingLogLevel, FInfo.TraceName, L.Params);
    }
    // Only filtered mode needs this guard; in unfiltered mode the optional TTraceScope is
    // destroyed with the frame and writes its own closing record.
    ~TFrame()
    {
        // Executors never run while an exception unwinds: one in flight left this frame.
        if (FFiltered && !FDone)
            (void)WriteFunctionExitOnErrorToLog(CommandParsingLogLevel, FInfo.TraceName,
                                                std::uncaught_exceptions() > 0
                                                    ? QStringLiteral("exception")
                                                    : QStringLiteral("left without End or Fail"));
    }
    TFrame(const TFrame &) = delete;
    TFrame &operator=(const TFrame &) = delete;

    // FDone keeps a second Fail or a later Succeed from writing another exit record. The message
    // is returned, so an executor can end with "return F.Fail(...)".
    [[nodiscard]] QString Fail(const QString &Message)
    {
        if (!FFiltered)
            return FScope->Fail(Message);
        if (!FDone) {
            FDone = true;
            (void)WriteFunctionExitOnErrorToLog(CommandParsingLogLevel, FInfo.TraceName, Message);
        }
        return Message;
    }
    // Counts the mnemonic, closes the record: "Ok" while the trace is in step.
    [[nodiscard]] QString Succeed()
    {
        // The count comes before the record is closed, so a success always counts the mnemonic
        // once.
        CountCommand();
        return SucceedUncounted();
    }
    // Success without a count (HLT, NOP, or counted by the executor).
    [[nodiscard]] QString SucceedUncounted()
    {
        if (!FFiltered)
            return FScope->End();
        if (!FDone) {
            FDone = true;
            StoreLogCacheRecord(*FLine.TraceFinished);
        }
        // In filtered mode the result is the plain Ok; the finished record is stored only once.
        return Ok;
    }
    // The line's CommandSlot is passed along with the mnemonic, so each decoded line keeps its own
    // slot for this property.
    void CountCommand() { Statistics.IncProperty(CatCommand, FInfo.Mnemonic, FLine.CommandSlot); }
    [[nodiscard]] const QString &Mnemonic() const { return FInfo.Mnemonic; }

private:
    // This is a reference to the decoded line; the frame lives on the executor's stack, so it
    // never outlives the line.
    const TDecodedLine &FLine;
    const TCommandInfo &FInfo;
    const bool FFiltered;
    bool FDone = false;
    // The scope is engaged only when tracing is not filtered.
    std::optional<TTraceScope> FScope;
};

// ---------------------------------------------------------------------------
// Operands of the executors

inline qint32 RegisterOf(const TOperand &Op)
{
    // ResolveOperand stores the register index as a signed value widened to quint64; the cast back
    // through qint64 restores it.
    return qint32(qint64(Op.Value[0]));
}

inline TRegisterIndex RegisterIndexOf(const TOperand &Op)
{
    // Value[1] holds the byte index in the same signed form, so a whole register and one of its
    // byte parts differ only here.
    return {qint32(qint64(Op.Value[0])), qint32(qint64(Op.Value[1]))};
}

// The value an arithmetic operand stands for: the whole register, the memory
// byte, or the number.
QString ArithmeticValue(const TOperand &Op, quint64 &Value)
{
    // A register is read whole, even when the operand names one of its byte parts; a memory
    // operand reads one byte. Any other type gives the unknown-type message.
    switch (Op.Type) {
    case ptRegister:
        Value = Registers[std::size_t(RegisterOf(Op))];
        return Ok;
    case ptAddress:
        return ReadFromMemory(Op.Value[0], Value, 1);
    case ptValue:
        Value = Op.Value[0];
        return Ok;
    }
    return UnknownParamTypeText;
}

// The range of an arithmetic destination operand (see TRange).
TRange RangeOf(const TOperand &Dest)
{
    // A memory destination is one byte, so it has mask 255 and is not wide; a register reports
    // whether it has at least 32 bits, together with its own mask.
    if (Dest.Type != ptRegister)
        return {false, 255};
    const TRegisterDescription &D = RegisterDescriptions[std::size_t(RegisterOf(Dest))];
    return {D.Bits >= 32, D.Mask};
}

// Stores an arithmetic result: a register directly (no access test, no byte
// placement), a memory byte through the memory operations.
QString StoreArithmetic(const TOperand &Dest, quint64 Value)
{
    // The whole register receives the value, so any byte index in the operand is ignored here too.
    if (Dest.Type == ptRegister) {
        Registers[std::size_t(RegisterOf(Dest))] = Value;
        return Ok;
    }
    return WriteToMemory(Dest.Value[0], Value, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// What the fast path shares

const QString &InterpreterShared::ExecutorTraceName(TCommandId Id)
{
    // The fast path uses this to trace under the same name as the general executor.
    return Info(Id).TraceName;
}

bool InterpreterShared::MachineReady()
{
    // ExecuteGeneral refuses every command unless there are at least MinRegistersCount registers,
    // one description per register, and all three special indices fall inside the register array.
    const qint32 Count = qint32(Registers.size());
    auto Valid = [Count](qint32 Index) { return Index >= 0 && Index < Count; };
    return Count >= MinRegistersCount && Registers.size() == RegisterDescriptions.size()
        && Valid(ProgramCounterRegisterIndex) && Valid(StackPointerRegisterIndex) && Valid(CounterRegisterIndex);
}

TCommandResult InterpreterShared::UnexpectedFailure(const std::exception *E)
{
    // A standard exception's what() text is decoded from the local 8-bit encoding; anything else
    // gives a generic error under the DoCommand name.
    TCommandResult R;
    R.Result = E != nullptr ? QString::fromLocal8Bit(E->what())
                            : MakeError(QStringLiteral("TMainForm.DoCommand"), QStringLiteral("unexpected failure"));
    return R;
}

// ---------------------------------------------------------------------------
// Labels

TInterpreter::TInterpreter(TInterpreterHost &Host) : FHost(Host) {}

TInterpreter::~TInterpreter()
{
    // Cached log records may still refer to texts of decoded lines, so they are released before
    // the interpreter goes away.
    ReleaseLogCacheTexts();
}

// On success, program line n maps to FProgram[n - 1], because each loop pass appends exactly one
// line. On a repeated label the loop stops, so FProgram and FDecoded hold only the lines before
// that one, and the error names the label and its line.
QString TInterpreter::GetProgLabels()
{
    FProgram.clear();
    FLabels.clear();
    FLabelLines.clear();
    ReleaseLogCacheTexts(); // the cache may refer to texts of the lines decoded so far
    FDecoded.clear();
    const QStringList Lines = FHost.ProgramLines();
    QString Result = Ok;
    for (qsizetype n = 1; n <= Lines.size(); ++n) {
        // Lines are trimmed before the label test, so "  start: NOP" still declares "start".
        const QString S = TrimText(Lines[n - 1]);
        // A declaration: a letter, then letters, digits and "_" up to ":".
        qsizetype Colon = -1;
        qsizetype I = 0;
        // The scan stops at the first character that is not a letter, digit or "_", and only a ":"
        // there makes a label. "loop1: MOV AX,1" gives Colon 5 and keeps " MOV AX,1"; "x y:" is no
        // label, because the blank ends the scan first.
        if (!S.isEmpty() && QChar::isLetter(NextCodePoint(S, I))) {
            while (I < S.size()) {
                const qsizetype At = I;
                const char32_t c = NextCodePoint(S, I);
                if (QChar::isLetter(c) || QChar::isDigit(c) || c == U'_')
                    continue;
                if (c == U':')
                    Colon = At;
                break;
            }
        }
        if (Colon < 0) {
            FProgram.append(S);
            continue;
        }
        const QString Name = S.left(Colon);
        // Names are compared by their upper-case key, so "Start:" followed later by "START:"
        // counts as a repeat.
        if (LabelLineNum(Name) >= 0) {
            Result = QStringLiteral("Повторное объявление метки ") + Name + QStringLiteral(" в строке ")
                + QString::number(n);
            break;
        }
        // FLabels keeps the declaration order and the spelling as written; FLabelLines is the
        // case-insensitive lookup.
        FLabels.push_back({Name, qint32(n)});
        FLabelLines.insert(Name.toUpper(), qint32(n));
        // The rest of the line after the colon stays as the program line; it is empty when the
        // label stands alone, and DecodeLine trims it later.
        FProgram.append(S.mid(Colon + 1));
    }
    // One decoded slot is kept per program line.
    FDecoded.resize(std::size_t(FProgram.size()));
    return Result;
}

qint32 TInterpreter::LabelLineNum(const QString &LabelName) const
{
    // Unknown names give -1, which callers treat as "not a label".
    return FLabelLines.value(LabelName.toUpper(), -1);
}

// ---------------------------------------------------------------------------
// Numbers and operands

TOperandCode TInterpreter::DecodeNumber(const QString &Param, bool AddToStatistics)
{
    // The code starts out as a valid value, and each failure below changes it to invalid.
    TOperandCode Code;
    Code.Form = TOperandCode::ofValue;
    if (Param.isEmpty()) {
        Code.Form = TOperandCode::ofInvalid;
        Code.Error = NoNumberText;
        return Code;
    }
    // The last character selects the notation: H hexadecimal, O octal.
    const qsizetype LastStart = LastCodePointStart(Param);
    qsizetype I = LastStart;
    // The suffix is upper-cased, so "1Fh" and "1FH" are both hexadecimal. "17O" is octal 15. "H"
    // on its own leaves no digits and fails with the missing-number message.
    const char32_t Suffix = QChar::toUpper(NextCodePoint(Param, I));
    quint64 Base = 10;
    QString Digits = Param;
    if (Suffix == U'H' || Suffix == U'O') {
        Base = Suffix == U'H' ? 16 : 8;
        Digits = Param.left(LastStart);
        if (Digits.isEmpty()) {
            // Nothing was read, so nothing is counted.
            Code.Form = TOperandCode::ofInvalid;
            Code.Error = NoNumberText;
            return Code;
        }
    }
    quint64 Value = 0;
    for (I = 0; I < Digits.size();) {
        const qsizetype At = I;
        const char32_t c = NextCodePoint(Digits, I);
        // Only hexadecimal and octal digits are upper-cased, so in base 10 any letter fails the
        // digit test. "1aH" reads "1A" and gives 26.
        const char32_t u = Base == 10 ? c : QChar::toUpper(c);
        // Base works as the "not a digit" value, because every real digit of the notation is below
        // it; "8" in octal gives 8, which also fails.
        quint64 Digit = Base; // not a digit
        if (u >= U'0' && u <= U'9')
            Digit = u - U'0';
        else if (u >= U'A' && u <= U'F')
            Digit = u - U'A' + 10;
        // The error quotes the bad character (upper-cased outside base 10) and the digits without
        // their suffix. Value keeps the digits read before the bad character.
        if (Digit >= Base) {
            QString Character = Digits.mid(At, I - At);
            if (Base != 10)
                Character = Character.toUpper();
            Code.Form = TOperandCode::ofInvalid;
            Code.Error = QStringLiteral("Неверный символ ") + Character + QStringLiteral(" в параметре ") + Digits;
            break;
        }
        // Overlong numbers wrap modulo 2^64, as quint64 arithmetic does.
        Value = Value * Base + Digit;
    }
    Code.Number = Value;
    // CountName is the decimal value, so "10H" and "16" are counted under the same name. Counting
    // itself happens later, in ResolveOperand or ParseNumber.
    if (AddToStatistics) {
        Code.Counted = true;
        Code.CountName = QString::number(Value);
    }
    return Code;
}

// Each loop pass handles one bracket level. "[BX+5]" adds a BX level with an offset, then decodes
// "5" as a plain number; "[BX]" adds a level without an offset and ends with the ofNone form.
// "[10]" is an address, "10" is a value, and "AX+3" is the register AX.
TOperandCode TInterpreter::DecodeOperand(const QString &Param)
{
    TOperandCode Code;
    QStringView Text = Param;
    for (;;) {
        QStringView Inner = Text;
        bool Brackets = false;
        if (Text.startsWith(QLatin1Char('['))) {
            if (!Text.endsWith(QLatin1Char(']'))) {
                Code.Form = TOperandCode::ofInvalid;
                Code.Error = QStringLiteral("Ожидается \"]\"");
                return Code;
            }
            Inner = TrimView(Text.mid(1, Text.size() - 2));
            Brackets = true;
        }
        // The earlier of the first "+" and the first "-" splits off an offset.
        const qsizetype Plus = Inner.indexOf(QLatin1Char('+'));
        const qsizetype Minus = Inner.indexOf(QLatin1Char('-'));
        // The first sign of either kind splits the text: in "BX-2+1" the split is at "-", and
        // "2+1" is then decoded as the offset, which fails as a number.
        const qsizetype Operation = Plus < 0 ? Minus : Minus < 0 ? Plus : std::min(Plus, Minus);
        const QStringView Operand1 = Operation < 0 ? Inner : TrimView(Inner.left(Operation));
        const TRegisterIndex Reg = RegWithNameIndex(Operand1.toString());
        if (Reg.RegIndex < 0) {
            // Not a register: the whole text is a number (an offset is allowed only after a register).
            const TOperandCode Number = DecodeNumber(Inner.toString(), true);
            // A bracketed number becomes an address; an invalid number stays invalid whether it is
            // bracketed or not.
            Code.Form = Number.Form == TOperandCode::ofValue && Brackets ? TOperandCode::ofAddress : Number.Form;
            Code.Counted = Number.Counted;
            Code.CountName = Number.CountName;
            Code.Number = Number.Number;
            Code.Error = Number.Error;
            return Code;
        }
        if (!Brackets) {
            Code.Form = TOperandCode::ofRegister; // an offset after it is ignored
            Code.Reg = Reg;
            return Code;
        }
        const QStringView Operand2 = Operation < 0 ? QStringView() : TrimView(Inner.mid(Operation + 1));
        // A level records its register, whether the offset is subtracted, and whether there is an
        // offset at all.
        Code.Levels.push_back({Reg, Operation >= 0 && Inner[Operation] == QLatin1Char('-'), !Operand2.isEmpty()});
        if (Operand2.isEmpty())
            return Code; // ofNone
        Text = Operand2;
    }
}

// A register read that fails returns before the operand's number is counted. The number is counted
// on every execution, using the code's own Slot.
QString TInterpreter::ResolveOperand(const TOperandCode &Code, TOperand &Operand)
{
    // Each level reads its register before its offset is looked at.
    const std::size_t LevelCount = Code.Levels.size();
    QVarLengthArray<quint64, 4> Bases(static_cast<qsizetype>(LevelCount));
    for (std::size_t i = 0; i < LevelCount; ++i) {
        const QString Result = GetRegisterData(Code.Levels[i].Reg, Bases[qsizetype(i)]);
        if (!IsOk(Result))
            return Result;
    }
    TOperand Inner;
    if (Code.Counted)
        Statistics.IncProperty(CatNumber, Code.CountName, Code.Slot);
    switch (Code.Form) {
    case TOperandCode::ofNone:
        break;
    case TOperandCode::ofInvalid:
        return Code.Error;
    case TOperandCode::ofValue:
        Inner.Value[0] = Code.Number;
        break;
    case TOperandCode::ofAddress:
        // A direct address must be below MemorySize; "[N]" with N equal to the memory size fails.
        if (Code.Number >= MemorySize)
            return AddressOutsideText(Code.Number);
        Inner.Type = ptAddress;
        Inner.Value[0] = Code.Number;
        break;
    case TOperandCode::ofRegister:
        Inner.Type = ptRegister;
        // The register and byte indices are stored as signed values widened to quint64, which
        // RegisterOf and RegisterIndexOf read back.
        Inner.Value = {quint64(qint64(Code.Reg.RegIndex)), quint64(qint64(Code.Reg.ByteIndex))};
        break;
    }
    // From the innermost level out: each offset must be a plain number, and
    // each level is an address, so a level inside another one is refused.
    for (std::size_t i = LevelCount; i-- > 0;) {
        const TOperandCode::TLevel &Level = Code.Levels[i];
        quint64 Address = Bases[qsizetype(i)];
        if (Level.HasOffset) {
            if (Inner.Type != ptValue)
                return BadOperandTypeText;
            Address = Level.Minus ? Address - Inner.Value[0] : Address + Inner.Value[0];
        }
        if (Address >= MemorySize)
            return AddressOutsideText(Address);
        Inner.Type = ptAddress;
        Inner.Value = {Address, 0};
    }
    Operand = Inner;
    return Ok;
}

TTargetCode TInterpreter::DecodeTarget(const QString &Param) const
{
    TTargetCode Code;
    const qint32 LabelLine = LabelLineNum(Param);
    if (LabelLine >= 0) {
        Code.IsLabel = true;
        Code.LabelKey = Param.toUpper();
        Code.Line = quint64(LabelLine);
        return Code;
    }
    const TOperandCode Number = DecodeNumber(Param, false);
    Code.Error = Number.Error;
    Code.Line = Number.Number;
    return Code;
}

QString TInterpreter::ResolveTarget(const TTargetCode &Code, const QString &Params, qint64 &Line) const
{
    if (Code.IsLabel)
        Statistics.IncProperty(CatLabel, Code.LabelKey, Code.Slot);
    if (!Code.Error.isEmpty())
        return Code.Error;
    if (Code.Line < 1 || Code.Line > quint64(FProgram.size()))
        return QStringLiteral("Неверный номер строки ") + Params;
    Line = qint64(Code.Line);
    return Ok;
}

// This decodes and counts in one step, without a slot, for callers that do not keep decoded lines.
QString TInterpreter::ParseNumber(const QString &Param, bool AddToStatistics, quint64 &Value)
{
    const TOperandCode Code = DecodeNumber(Param, AddToStatistics);
    if (Code.Counted)
        Statistics.IncProperty(CatNumber, Code.CountName);
    Value = Code.Number;
    return Code.Form == TOperandCode::ofInvalid ? Code.Error : Ok;
}

// Type and value are copied even when resolution fails; in that case they hold whatever the
// default TOperand holds.
QString TInterpreter::ParseParam(const QString &Param, TParamType &ParamType, TParamValue &ParamValue)
{
    TOperand Operand;
    const QString Result = ResolveOperand(DecodeOperand(Param), Operand);
    ParamType = Operand.Type;
    ParamValue = Operand.Value;
    return Result;
}

// Unlike ResolveTarget, this does no line-range check; only a label is counted.
QString TInterpreter::ParseLineNumber(const QString &Param, quint64 &Value)
{
    const TTargetCode Code = DecodeTarget(Param);
    if (Code.IsLabel)
        Statistics.IncProperty(CatLabel, Code.LabelKey);
    Value = Code.Line;
    return Code.Error.isEmpty() ? Ok : Code.Error;
}

// ---------------------------------------------------------------------------
// Lines

TDecodedLine TInterpreter::DecodeLine(const QString &Line) const
{
    // Empty lines and comment-only lines return the default record, with no command word.
    TDecodedLine L;
    const QString S = TrimText(Line);
    if (S.isEmpty() || S.startsWith(QLatin1Char(';')))
        return L; // Empty
    // The command word ends at the first blank (U+0020 only).
    const qsizetype Blank = S.indexOf(QLatin1Char(' '));
    // Only U+0020 ends the word, so in "MOV\tAX,1" the tab stays inside the word and the line
    // decodes as an unknown command.
    L.Word = Blank < 0 ? S : S.left(Blank);
    L.Params = Blank < 0 ? QString() : S.mid(Blank + 1);
    const QString Upper = L.Word.toUpper();
    L.Command = TCommandId::Unknown;
    const TCommandInfo *Found = nullptr;
    // The mnemonic match is a linear search over the table on the upper-cased word, so "mov" finds
    // MOV.
    for (const TCommandInfo &Row : CommandTable())
        if (Row.Mnemonic == Upper) {
            Found = &Row;
            break;
        }
    if (!Found)
        return L;
    L.Command = Found->Id;
    // These pointers refer to static tables, so the decoded line can keep them for as long as it
    // is cached.
    L.TraceStart = &TraceFormats()[std::size_t(L.Command)].Start;
    L.TraceFinished = &TraceFormats()[std::size_t(L.Command)].Finished;
    L.Mnemonic = &Found->Mnemonic;
    switch (Found->Pattern) {
    case TPattern::Two: {
        // The text is split at its first comma. The source is the part after the comma, with its
        // comment cut; the destination is the trimmed part before it. For "AX, 5 ; set", the
        // destination is "AX" and the source is "5". Without a comma only SplitError is set, and
        // the executor reports it.
        const qsizetype Comma = L.Params.indexOf(QLatin1Char(','));
        if (Comma < 0) {
            L.SplitError = QStringLiteral("У команды ") + Found->Mnemonic + QStringLiteral(" должно быть 2 параметра");
            break;
        }
        L.Source = DecodeOperand(CutComment(L.Params.mid(Comma + 1)));
        L.Dest = DecodeOperand(TrimText(L.Params.left(Comma)));
        break;
    }
    case TPattern::One:
        // NOT, PUSH and POP take an operand; INT takes a number, counted at each execution; the
        // jumps, CALL and LOOP take a line target.
        L.Operand = CutComment(L.Params);
        switch (L.Command) {
        case TCommandId::Not:
        case TCommandId::Push:
        case TCommandId::Pop:
            L.Dest = DecodeOperand(L.Operand);
            break;
        case TCommandId::Int:
            L.Dest = DecodeNumber(L.Operand, true);
            break;
        default:
            L.Target = DecodeTarget(L.Operand);
            break;
        }
        if (L.Command == TCommandId::Call)
            L.CallKey = L.Params.toUpper();
        break;
    case TPattern::None:
        L.Operand = CutComment(L.Params);
        // Any text other than a comment after RET, HLT or NOP is an error; the executor reports
        // it.
        if (!L.Operand.isEmpty())
            L.SplitError = QStringLiteral("У команды ")
                + (L.Command == TCommandId::Ret ? QStringLiteral("ret") : Found->Mnemonic)
                + QStringLiteral(" не должно быть параметров");
        break;
    }
    return L;
}

TCommandResult TInterpreter::DoCommand(qint32 CmdNum)
{
    TCommandResult R;
    // CmdNum counts from 0, and the message shows the 1-based line number.
    if (CmdNum < 0 || CmdNum >= FProgram.size()) {
        R.Result = QStringLiteral("Неверный номер строки ") + QString::number(qint64(CmdNum) + 1);
        return R;
    }
    TFileLock Lock; // the line's trace records go to the message cache in one go
    try {
        if (FReferencePath) {
            // The text as it stands, decoded for this execution only; the
            // cache keeps copies of its texts whatever way the line ends.
            const TDecodedLine L = DecodeLine(FProgram[CmdNum]);
            struct TRelease { // goes before L does
                ~TRelease() { ReleaseLogCacheTexts(); }
            } Release;
            return ExecuteGeneral(L);
        }
        // The cached decoding is used here; the fast path returns true when it has fully handled
        // the line, and otherwise the general path runs.
        const TDecodedLine &L = Decoded(CmdNum);
        if (TCommandResult Fast; ExecuteOnFastPath(L, Fast))
            return Fast;
        return ExecuteGeneral(L);
    } catch (const std::exception &E) {
        return UnexpectedFailure(&E);
    } catch (...) {
        return UnexpectedFailure(nullptr);
    }
}

TCommandResult TInterpreter::ExecuteGeneral(const TDecodedLine &L)
{
    TCommandResult R;
    // An unknown word is reported before the machine check, so it shows even when no processor
    // description is loaded.
    if (L.Command == TCommandId::Unknown) {
        R.Result = QStringLiteral("Неизвестная команда ") + L.Word;
        return R;
    }
    if (!MachineReady()) {
        R.Result = MakeError(QStringLiteral("TMainForm.DoCommand"), QStringLiteral("Описание процессора не загружено"));
        return R;
    }
    switch (L.Command) {
    case TCommandId::Empty:
        break;
    case TCommandId::Mov:
        R.Result = DoMov(L);
        break;
    case TCommandId::Add:
    case TCommandId::Sub:
    case TCommandId::Cmp:
    case TCommandId::Mul:
    case TCommandId::Div:
    case TCommandId::Mod:
    case TCommandId::And:
    case TCommandId::Or:
        R.Result = DoArithmetic(L);
        break;
    case TCommandId::Not:
        R.Result = DoNot(L);
        break;
    case TCommandId::Push:
        R.Result = DoPush(L);
        break;
    case TCommandId::Pop:
        R.Result = DoPop(L);
        break;
    case TCommandId::Jp:
    case TCommandId::JZ:
    case TCommandId::JNZ:
    case TCommandId::JC:
    case TCommandId::JNC:
        R.Result = DoJump(L);
        // Jumps, CALL, RET and LOOP return here because they have already set NextLNum themselves;
        // the shared step below would overwrite it.
        return R;
    case TCommandId::Call:
        R.Result = DoCall(L);
        return R;
    case TCommandId::Ret:
        R.Result = DoRet(L);
        return R;
    case TCommandId::Loop:
        R.Result = DoLoop(L);
        return R;
    case TCommandId::Int:
        R.Result = DoInt(L, R.DelayMs);
        // The delay is kept only when INT succeeds with a positive value; otherwise it is zeroed,
        // so a failed interrupt never pauses the run.
        if (R.IsOk() && R.DelayMs > 0)
            R.Outcome = TLineOutcome::Delay;
        else
            R.DelayMs = 0;
        break;
    case TCommandId::HLT:
        R.Result = DoHLT(L);
        // HLT returns without setting NextLNum, and its Halt outcome stops the run.
        if (R.IsOk())
            R.Outcome = TLineOutcome::Halt;
        return R;
    case TCommandId::In:
        R.Result = DoIn(L);
        break;
    case TCommandId::NOP:
        R.Result = DoNOP(L);
        break;
    case TCommandId::Unknown:
        return R;
    }
    // Read after the command: one that changed the counter moves the next line.
    NextLNum = FollowingLine();
    return R;
}

// ---------------------------------------------------------------------------
// Operands of the executors

// Two operands: the source first, then the destination, so that a source
// error is reported first and the source's numbers are counted even when
// the destination fails.
QString TInterpreter::ResolveSourceAndDest(const TDecodedLine &L, TOperand &Source, TOperand &Dest)
{
    // A missing comma is reported before anything is resolved, so nothing is counted for that
    // line.
    if (!L.SplitError.isEmpty())
        return L.SplitError;
    QString Result = ResolveOperand(L.Source, Source);
    if (IsOk(Result))
        Result = ResolveOperand(L.Dest, Dest);
    return Result;
}

// PUSH and POP move whole registers.
QString TInterpreter::ResolveStackOperand(const TDecodedLine &L, TOperand &Op)
{
    // A memory address or a number is refused, because only a register has a byte width to move.
    const QString Result = ResolveOperand(L.Dest, Op);
    if (IsOk(Result) && Op.Type != ptRegister)
        return UnknownParamTypeText;
    return Result;
}

// ---------------------------------------------------------------------------
// Data and arithmetic commands

QString TInterpreter::DoMov(const TDecodedLine &L)
{
    // A register destination accepts a number only if it fits the register's mask: with mask 255,
    // "MOV R, 300" fails with that register's name. A memory destination takes at most 255. Copies
    // between two registers, or from memory into a register, go through the register helpers.
    TFrame F(L);
    TOperand Source;
    TOperand Dest;
    QString Result = ResolveSourceAndDest(L, Source, Dest);
    if (!IsOk(Result))
        return F.Fail(Result);

    if (Dest.Type == ptRegister) {
        const TRegisterIndex To = RegisterIndexOf(Dest);
        switch (Source.Type) {
        case ptValue: {
            const TRegisterDescription &D = RegisterDescriptions[std::size_t(To.RegIndex)];
            if (Source.Value[0] > D.Mask)
                return F.Fail(QStringLiteral("Переполнение регистра ") + D.Name);
            Result = SetRegisterData(To, Source.Value[0]);
            break;
        }
        case ptRegister:
            Result = SetRegFromReg(To, RegisterIndexOf(Source));
            break;
        case ptAddress:
            Result = ReadRegFromMemory(To, Source.Value[0]);
            break;
        }
    } else {
        // A plain number as destination is a memory address too.
        const quint64 Address = Dest.Value[0];
        switch (Source.Type) {
        case ptValue:
            if (Source.Value[0] > 255)
                return F.Fail(QStringLiteral("Переполнение ячейки ") + QString::number(Address));
            Result = WriteToMemory(Address, Source.Value[0], 1);
            break;
        case ptRegister:
            Result = WriteRegToMemory(RegisterIndexOf(Source), Address);
            break;
        // Memory to memory moves a single byte, read first and then written.
        case ptAddress: {
            quint64 Byte = 0;
            Result = ReadFromMemory(Source.Value[0], Byte, 1);
            if (IsOk(Result))
                Result = WriteToMemory(Address, Byte, 1);
            break;
        }
        }
    }
    if (!IsOk(Result))
        return F.Fail(Result);
    return F.Succeed();
}

// The destination comes first in the text, and Compute receives it first: for "SUB AX, BX", d is
// AX and s is BX. Registers are read whole, and memory one byte at a time.
QString TInterpreter::DoArithmetic(const TDecodedLine &L)
{
    TFrame F(L);
    TOperand Source;
    TOperand Dest;
    QString Result = ResolveSourceAndDest(L, Source, Dest);
    if (!IsOk(Result))
        return F.Fail(Result);
    if (Dest.Type == ptValue)
        return F.Fail(QStringLiteral("Первым параметром команды ") + F.Mnemonic()
                      + QStringLiteral(" должно быть имя регистра или адрес ячейки памяти"));
    quint64 s = 0;
    quint64 d = 0;
    Result = ArithmeticValue(Source, s);
    if (IsOk(Result))
        Result = ArithmeticValue(Dest, d);
    if (!IsOk(Result))
        return F.Fail(Result);
    // Only the source can be the divisor, so "DIV AX, 0" fails before Compute runs, and nothing is
    // changed.
    if ((L.Command == TCommandId::Div || L.Command == TCommandId::Mod) && s == 0)
        return F.Fail(DivisionByZeroText);

    const TArithmeticResult R = Compute(L.Command, d, s, RangeOf(Dest));
    // When Compute reports no store, the destination keeps its value, but Z still follows the
    // computed result.
    if (R.Store) {
        Result = StoreArithmetic(Dest, R.Value);
        if (!IsOk(Result))
            return F.Fail(Result);
    }
    Flags[FlagZIndex] = R.Value == 0;
    // C changes only when Compute produces a carry, so other operations leave it as it was.
    if (R.HasCarry)
        Flags[FlagCIndex] = R.Carry;
    return F.Succeed();
}

// NOT has no source, so Compute receives 0. The result is always stored, and only Z is set; C is
// left alone.
QString TInterpreter::DoNot(const TDecodedLine &L)
{
    TFrame F(L);
    TOperand Dest;
    QString Result = ResolveOperand(L.Dest, Dest);
    if (!IsOk(Result))
        return F.Fail(Result);
    if (Dest.Type == ptValue)
        return F.Fail(QStringLiteral("Параметром команды NOT должно быть имя регистра или адрес ячейки памяти"));
    quint64 d = 0;
    Result = ArithmeticValue(Dest, d);
    if (!IsOk(Result))
        return F.Fail(Result);
    const TArithmeticResult R = Compute(TCommandId::Not, d, 0, RangeOf(Dest));
    Result = StoreArithmetic(Dest, R.Value);
    if (!IsOk(Result))
        return F.Fail(Result);
    Flags[FlagZIndex] = R.Value == 0;
    return F.Succeed();
}

// ---------------------------------------------------------------------------
// Stack, jump and subroutine commands

QString TInterpreter::DoPush(const TDecodedLine &L)
{
    TFrame F(L);
    // The log records the stack pointer before it is lowered.
    LogLine(PushFormat, &L.Params, StackPointer());
    TOperand Op;
    QString Result = ResolveStackOperand(L, Op);
    if (!IsOk(Result))
        return F.Fail(Result);
    const qint32 Bytes = RegisterDescriptions[std::size_t(RegisterOf(Op))].Bytes;
    quint64 &SP = StackPointer();
    // There must be room below the stack pointer: with SP = 1, a 2-byte register fails, while SP =
    // 10 gives 8, and the register is written there.
    if (SP < quint64(qint64(Bytes)))
        return F.Fail(StackOverflowText);
    SP -= quint64(Bytes);
    Result = WriteToMemory(SP, Registers[std::size_t(RegisterOf(Op))], Bytes);
    if (!IsOk(Result))
        return F.Fail(Result);
    return F.Succeed();
}

// The read comes before SP moves, so a failed read leaves the stack pointer where it was.
QString TInterpreter::DoPop(const TDecodedLine &L)
{
    TFrame F(L);
    LogLine(PopFormat, &L.Params, StackPointer());
    TOperand Op;
    QString Result = ResolveStackOperand(L, Op);
    if (!IsOk(Result))
        return F.Fail(Result);
    const qint32 Bytes = RegisterDescriptions[std::size_t(RegisterOf(Op))].Bytes;
    if (Bytes < 0)
        return F.Fail(OutOfMemoryText);
    quint64 Value = 0;
    Result = ReadFromMemory(StackPointer(), Value, Bytes);
    if (!IsOk(Result))
        return F.Fail(Result);
    // The register takes the bytes unmasked, whatever its access level.
    Registers[std::size_t(RegisterOf(Op))] = Value;
    StackPointer() += quint64(Bytes);
    return F.Succeed();
}

QString TInterpreter::DoJump(const TDecodedLine &L)
{
    TFrame F(L);
    // JP logs its line before the target is resolved; the conditional jumps log only through the
    // format JumpTaken supplies when the jump is taken.
    if (L.Command == TCommandId::Jp)
        LogLine(JpFormat, &L.Params);
    qint64 Target = 0;
    // The target is resolved, and a label counted, even when the condition later fails, so a bad
    // target fails the line either way.
    const QString Result = ResolveTarget(L.Target, L.Params, Target);
    if (!IsOk(Result))
        return F.Fail(Result);
    const TLogCacheFormat *Format = nullptr;
    const bool Taken = JumpTaken(L.Command, Format);
    if (Taken && Format != nullptr)
        LogLine(*Format, &L.Params);
    NextLNum = Taken ? Target : FollowingLine();
    return F.Succeed();
}

QString TInterpreter::DoCall(const TDecodedLine &L)
{
    TFrame F(L);
    LogLine(CallFormat, &L.Params, StackPointer());
    qint64 Target = 0;
    QString Result = ResolveTarget(L.Target, L.Params, Target);
    if (!IsOk(Result))
        return F.Fail(Result);
    quint64 &SP = StackPointer();
    if (SP < 2)
        return F.Fail(StackOverflowText);
    SP -= 2;
    Result = WriteToMemoryW(SP, quint16(ProgramCounter() + 1));
    if (!IsOk(Result))
        return F.Fail(Result);
    NextLNum = Target;
    // The mnemonic is counted by hand, and the call's counter from the subroutine category goes to
    // AddSubroutine together with the target line.
    F.CountCommand();
    const qint32 Counter = Statistics.IncProperty(CatSubroutineCall, L.CallKey, L.CallSlot);
    AddSubroutine(Counter, qint32(Target));
    return F.SucceedUncounted();
}

QString TInterpreter::DoRet(const TDecodedLine &L)
{
    TFrame F(L);
    // RET logs its comment-free operand text, not the raw parameters.
    LogLine(RetFormat, &L.Operand, StackPointer());
    if (!L.SplitError.isEmpty())
        return F.Fail(L.SplitError);
    quint64 &SP = StackPointer();
    quint64 Line = 0;
    // Two bytes from the stack pointer, both inside the memory.
    if (!(SP < MemorySize && SP + 1 < MemorySize) || !IsOk(ReadFromMemory(SP, Line, 2)))
        return F.Fail(OutOfMemoryText);
    SP += 2;
    // The popped value becomes the next line directly; it is not checked against the program's
    // size here.
    NextLNum = qint64(Line);
    F.CountCommand();
    CloseSubroutine();
    return F.SucceedUncounted();
}

QString TInterpreter::DoLoop(const TDecodedLine &L)
{
    TFrame F(L);
    qint64 Target = 0;
    // The target is resolved before CountDown, so a bad target leaves the counter as it was.
    const QString Result = ResolveTarget(L.Target, L.Params, Target);
    if (!IsOk(Result))
        return F.Fail(Result);
    // The jump is taken while CountDown returns nonzero; otherwise execution falls through to the
    // following line.
    NextLNum = CountDown() != 0 ? Target : FollowingLine();
    return F.Succeed();
}

QString TInterpreter::DoHLT(const TDecodedLine &L)
{
    TFrame F(L);
    if (!L.SplitError.isEmpty())
        return F.Fail(L.SplitError);
    // HLT and NOP are not counted in the command category.
    return F.SucceedUncounted();
}

QString TInterpreter::DoNOP(const TDecodedLine &L)
{
    TFrame F(L);
    if (!L.SplitError.isEmpty())
        return F.Fail(L.SplitError);
    return F.SucceedUncounted();
}

// ---------------------------------------------------------------------------
// Interrupt and port commands

QString TInterpreter::DoInt(const TDecodedLine &L, quint32 &DelayMs)
{
    // INT opens no frame: it logs one line, and the interrupt's own name is counted on success
    // instead of the mnemonic.
    LogLine(IntFormat, &L.Params);
    TOperand Number;
    // The operand was decoded as a plain number, so it resolves to a value or to the number's
    // error, and it is counted here.
    const QString Result = ResolveOperand(L.Dest, Number);
    if (!IsOk(Result))
        return Result;
    return IntService(L, Number.Value[0], DelayMs);
}

QString TInterpreter::IntService(const TDecodedLine &L, quint64 Number, quint32 &DelayMs)
{
    QString Result = Ok;
    // Register A is read once, before any service changes it.
    const quint64 Register0 = Registers[RegisterAIndex];
    switch (Number) {
    case 16: {
        // One-byte register 0: function in it, character in register 1;
        // wider: function in its high byte, character in its low byte.
        const bool OneByte = RegisterDescriptions[RegisterAIndex].Bytes == 1;
        // With a 2-byte register A = 0x0A41, the function is 10 and the character is 0x41, so the
        // character is printed. With a 1-byte register A, the function is A itself and the
        // character comes from register B.
        const qint32 Function = OneByte ? qint32(quint32(Register0)) : qint32((Register0 >> 8) & 0xFF);
        const qint32 Character = OneByte ? qint32(quint32(Registers[RegisterBIndex])) : qint32(Register0 & 0xFF);
        switch (Function) {
        case 0:
            ClearScreen();
            if (SaveVideoHistory)
                Result = AddVideoHistory();
            break;
        case 2: {
            const quint64 Cell = Registers[RegisterDIndex];
            // The cell in register D is split into a low byte and the bits above it: D = 0x0305
            // calls DoSetCursor(5, 3).
            Result = DoSetCursor(qint32(Cell & 0xFF), qint32(quint32(Cell) >> 8));
            break;
        }
        case 10:
            Result = DoPutChar(Character);
            if (IsOk(Result) && SaveVideoHistory)
                Result = AddVideoHistory();
            break;
        default:
            // The message quotes the whole value of register A, not just the function byte.
            return QStringLiteral("Неизвестная функция ") + QString::number(Register0) + QStringLiteral(" прерывания 16");
        }
        if (!IsOk(Result))
            return Result;
        Statistics.IncProperty(CatCommand, Int16Name, L.CommandSlot);
        return Ok;
    }
    case 21: {
        if (Register0 != 134)
            return QStringLiteral("Неизвестная функция ") + QString::number(Register0) + QStringLiteral(" прерывания 21");
        // Only function 134 is served. The delay is register C times 10 ms, so C = 50 gives 500
        // ms, computed in quint32 arithmetic. ExecuteGeneral turns a positive delay into a Delay
        // outcome.
        const qint32 Count = qint32(quint32(Registers[RegisterCIndex]));
        LogLine(DelayFormat, nullptr, quint64(qint64(Count)));
        DelayMs = quint32(Count) * 10u;
        Statistics.IncProperty(CatCommand, Int21Name, L.CommandSlot);
        return Ok;
    }
    case 22:
        // The key code from the host replaces the whole register A, with no mask applied.
        Registers[RegisterAIndex] = FHost.PressedKey();
        Statistics.IncProperty(CatCommand, Int22Name, L.CommandSlot);
        return Ok;
    default:
        return QStringLiteral("Неизвестное прерывание ") + QString::number(Number);
    }
}

QString TInterpreter::DoIn(const TDecodedLine &L)
{
    TFrame F(L);
    TOperand Port;
    TOperand Dest;
    // The port is the operand after the comma and the destination the one before it, so "IN AX, 3"
    // reads port 3 into AX.
    QString Result = ResolveSourceAndDest(L, Port, Dest);
    if (!IsOk(Result))
        return F.Fail(Result);
    if (Dest.Type == ptValue)
        return F.Fail(QStringLiteral("Первым параметром команды IN должно быть имя регистра или адрес ячейки памяти"));
    quint64 PortNumber = 0;
    Result = ArithmeticValue(Port, PortNumber); // a byte part names the whole register
    if (!IsOk(Result))
        return F.Fail(Result);
    // Z follows the port value. A register destination takes the whole 16-bit value; a memory
    // destination is written as a single byte.
    const quint16 Value = GetFromPort(qint32(quint32(PortNumber)));
    Flags[FlagZIndex] = Value == 0;
    if (Dest.Type == ptRegister)
        Registers[std::size_t(RegisterOf(Dest))] = Value;
    else if (Result = WriteToMemory(Dest.Value[0], Value, 1); !IsOk(Result))
        return F.Fail(Result);
    return F.Succeed();
}
