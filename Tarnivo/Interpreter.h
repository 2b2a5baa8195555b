#pragma once
// The interpreter of the command language: collects the labels of a program,
// reads operands and numbers, and executes one program line at a time on the
// virtual computer (Tarnivo/uComputer.h), counting what it uses in the
// command statistics (Tarnivo/uStatistics.h).
//
// GUI-free. Run control drives it through TInterpreter and supplies the few
// things only the window knows through TInterpreterHost. Nothing here touches
// a timer or sleeps: a line that ends the run (HLT) or asks for a delay
// (INT 21) says so in its TCommandResult and run control acts on it.
//
// How run control uses it, per run:
//   1. prepare the machine (ClearMemory, ClearRegisters, ClearPorts,
//      ClearSubroutines, Statistics.Clear), program counter := 1,
//      NextLNum := 2, then GetProgLabels(); a result other than "Ok" is the
//      label error and the run does not start;
//   2. per line: R := DoCommand(program counter - 1), only with
//      1 <= program counter <= TheProgram().size();
//        - R.Result != "Ok": the run stops; show R.Result + " в строке " +
//          the program counter; the counter stays on the failing line;
//        - R.Outcome == Halt (HLT): the run is finished; the counter stays
//          on the HLT line; NextLNum is not set;
//        - otherwise program counter := NextLNum; with Outcome == Delay, wait
//          R.DelayMs milliseconds before the next line (Stop, Pause, Reset
//          and closing cancel the wait).
//      NextLNum keeps the full value the line left (it may be 0 or negative
//      after RET, POP or arithmetic on the program counter): below 1 the run
//      ends as an error at that line, above the line count it finishes.
//
// User-interface thread only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "Lib/uLogFiles.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStatistics.h"

// ---------------------------------------------------------------------------
// Operands

// The kind of a parsed operand.
enum TParamType : qint32 {
    ptAddress = 0,  // a memory cell, written in square brackets: element 0 is the address
    ptValue = 1,    // a plain number: element 0 is the number
    ptRegister = 2, // a register or byte part: element 0 the register index,
                    // element 1 the byte index (-1 whole, 0 low, 1 high), widened with sign
};
using TParamValue = std::array<quint64, 2>;

// A parsed operand.
struct TOperand {
    TParamType Type = ptValue;
    TParamValue Value{0, 0};
};

// ---------------------------------------------------------------------------
// Labels

struct TProgLabel {
    QString Name;        // as written in the program
    qint32 LineNum = 0;  // 1-based line of the declaration
};
using TProgLabels = std::vector<TProgLabel>;

// ---------------------------------------------------------------------------
// What the interpreter needs of the window

class TInterpreterHost {
public:
    virtual ~TInterpreterHost() = default;
    // The program editor's lines, line 1 first. Read once by GetProgLabels.
    [[nodiscard]] virtual QStringList ProgramLines() const = 0;
    // The code of the key held down in the window, 0 when none (INT 22).
    [[nodiscard]] virtual quint16 PressedKey() const = 0;
};

// ---------------------------------------------------------------------------
// One executed line

enum class TLineOutcome {
    Continue, // go on at NextLNum
    Halt,     // HLT: the run is finished (NextLNum not set)
    Delay,    // INT 21: go on at NextLNum after DelayMs milliseconds
};

struct TCommandResult {
    QString Result = Ok; // "Ok" or the message of the failing line
    TLineOutcome Outcome = TLineOutcome::Continue;
    quint32 DelayMs = 0; // with Delay: register 2 x 10 ms (32-bit product), never 0

    [[nodiscard]] bool IsOk() const { return ::IsOk(Result); }
};

// ---------------------------------------------------------------------------
// Decoded program lines (internal representation, public for the executors'
// tests and for run control's diagnostics). A line is decoded from its text
// once per run; executing it only reads the machine state.

enum class TCommandId : quint8 {
    Mov, Add, Sub, Cmp, Mul, Div, Mod, Not, And, Or,
    Push, Pop, Jp, JZ, JNZ, JC, JNC, Call, Ret, Loop,
    Int, HLT, In, NOP,
    Empty,   // blank or comment line: a no-op
    Unknown, // no mnemonic matches
};

// One operand as written, before the machine state is consulted.
// A register-based address "[R+X]" is a level; when its offset X is itself
// bracketed and register-based, that is the next level, and so on, so that
// no depth of nesting is handled by recursion. What is left at the bottom is
// the innermost operand (Form), or nothing (ofNone) when the last level has
// no offset.
struct TOperandCode {
    enum TForm : quint8 {
        ofNone,     // nothing below the last level
        ofInvalid,  // fails with Error (after counting CountName when Counted)
        ofValue,    // plain number
        ofAddress,  // [number]
        ofRegister, // register or byte part
    };
    struct TLevel {
        TRegisterIndex Reg;
        bool Minus = false;     // the offset is subtracted
        bool HasOffset = false; // an offset follows: the next level or the innermost operand
    };
    std::vector<TLevel> Levels; // outermost first; empty for an operand without register brackets
    TForm Form = ofNone;
    bool Counted = false; // CountName is counted in category 2 when resolved
    TRegisterIndex Reg;   // ofRegister
    quint64 Number = 0;   // ofValue, ofAddress
    QString CountName;    // the number as unsigned decimal text
    QString Error;        // ofInvalid
    mutable TCounterSlot Slot; // of CountName
};

// A line-number operand as written.
struct TTargetCode {
    QString Error;    // the number's message when it does not parse
    bool IsLabel = false;
    QString LabelKey; // upper-cased operand text, counted in category 3
    quint64 Line = 0;
    mutable TCounterSlot Slot; // of LabelKey
};

// An operand of the fast path: one the fast path reads from the machine
// state without side effects, or fkNone.
struct TFastOperand {
    enum TKind : quint8 {
        fkNone,            // not of these kinds: the line takes the general path
        fkRegister,        // a register (Reg); ByteIndex as written
        fkValue,           // Number
        fkAddress,         // [Number]
        fkRegisterAddress, // [Reg], [Reg+Number], [Reg-Number] with a whole register Reg
    };
    TKind Kind = fkNone;
    qint32 Reg = -1;
    qint32 ByteIndex = biAllRegister;
    bool Minus = false;
    quint64 Number = 0;
    const TOperandCode *Code = nullptr; // what the operand counts
};

// The forms of lines the fast path of RunLines executes itself.
enum class TFastForm : quint8 {
    None,       // the general path
    Empty,      // blank or comment line
    Arithmetic, // ADD .. OR with fast operands
    Mov,        // MOV with fast operands
    Jump,       // JP, JZ, JNZ, JC, JNC to a line of the program
    Loop,       // LOOP to a line of the program
    Stack,      // PUSH, POP of a register
    Call,       // CALL to a line of the program
    Ret,        // RET
    Int,        // INT 16, INT 22
    In,         // IN with fast operands
};

struct TDecodedLine {
    TCommandId Command = TCommandId::Empty;
    QString Word;       // the command word as written
    QString Params;     // the parameter text as cut from the line (untrimmed, comment included)
    QString Operand;    // one-operand and no-operand commands: the text before ";", trimmed
    QString SplitError; // a parameter-count message
    QString CallKey;    // CALL: the upper-cased parameter text, its counter in category 4
    TOperandCode Dest;  // destination, or the only operand (INT: its number)
    TOperandCode Source;
    TTargetCode Target;
    mutable TCounterSlot CommandSlot; // the name counted in category 1
    mutable TCounterSlot CallSlot;    // CALL: CallKey in category 4
    // The executor's trace records while they are filtered out of the log.
    const TLogCacheFormat *TraceStart = nullptr;
    const TLogCacheFormat *TraceFinished = nullptr;
    const QString *Mnemonic = nullptr; // the name counted in category 1
    // The fast path's view of the line (see TInterpreter::Decoded).
    TFastForm Fast = TFastForm::None;
    TFastOperand FastDest;
    TFastOperand FastSource;
};

// How RunLines ended.
enum class TBatchEnd {
    Count, // MaxLines lines ran (or the program counter names no line of the program)
    Mark,  // the program counter names a marked line, which did not run
    Line,  // the last line that ran needs run control (Last holds its result)
};

struct TBatch {
    qint64 Executed = 0;
    TBatchEnd End = TBatchEnd::Count;
    TCommandResult Last; // TBatchEnd::Line
};

// ---------------------------------------------------------------------------
// The interpreter

class TInterpreter {
public:
    explicit TInterpreter(TInterpreterHost &Host);
    ~TInterpreter();
    TInterpreter(const TInterpreter &) = delete;
    TInterpreter &operator=(const TInterpreter &) = delete;

    // Rebuilds ProgLabels and TheProgram from the host's program lines:
    // "Ok", or "Повторное объявление метки <name> в строке <n>".
    [[nodiscard]] QString GetProgLabels();
    // The line of the label (letter case ignored), -1 when there is none.
    [[nodiscard]] qint32 LabelLineNum(const QString &LabelName) const;
    // Executes program line CmdNum + 1 (CmdNum is the program counter - 1).
    [[nodiscard]] TCommandResult DoCommand(qint32 CmdNum);
    // Runs lines from the program counter as run control runs them one by
    // one, without handing each back: after a line that succeeded with
    // Continue and chose a next line in 1..LineCount, the program counter
    // moves to NextLNum and that line runs. Stops before a line whose entry of
    // Marks (indexed by line; empty: no marks) is set; after a line that
    // failed, halted, asked for a delay or chose a next line outside
    // 1..LineCount, with the program counter still on it; after MaxLines lines.
    [[nodiscard]] TBatch RunLines(qint64 MaxLines, const std::vector<quint8> &Marks, qint64 LineCount);

    // The plain path: every execution decodes the line's text anew and takes
    // the general executors; RunLines runs no line. The tests compare the
    // fast path with it.
    void SetReferencePath(bool On) { FReferencePath = On; }

    // One entry per editor line: the trimmed line without its label declaration.
    [[nodiscard]] const QStringList &TheProgram() const { return FProgram; }
    [[nodiscard]] const TProgLabels &ProgLabels() const { return FLabels; }

    // The line to run after the current one (see the top of this file).
    qint64 NextLNum = -1;

    // Reading numbers and operands. ParseNumber counts the number in
    // category 2 when AddToStatistics is set; ParseParam counts every number
    // it reads; ParseLineNumber counts a label in category 3.
    [[nodiscard]] QString ParseNumber(const QString &Param, bool AddToStatistics, quint64 &Value);
    [[nodiscard]] QString ParseParam(const QString &Param, TParamType &ParamType, TParamValue &ParamValue);
    [[nodiscard]] QString ParseLineNumber(const QString &Param, quint64 &Value);

    // Decoding without the machine state, and executing decoded lines.
    [[nodiscard]] static TOperandCode DecodeNumber(const QString &Param, bool AddToStatistics);
    [[nodiscard]] static TOperandCode DecodeOperand(const QString &Param);
    [[nodiscard]] TTargetCode DecodeTarget(const QString &Param) const;
    [[nodiscard]] TDecodedLine DecodeLine(const QString &Line) const;
    // Counts what the operand counts and reads the machine state.
    [[nodiscard]] static QString ResolveOperand(const TOperandCode &Code, TOperand &Operand);

private:
    // --- The general path (Interpreter.cpp): any line, with its messages.

    // Executes a decoded line; the caller holds the file lock.
    [[nodiscard]] TCommandResult ExecuteGeneral(const TDecodedLine &Line);
    [[nodiscard]] static QString ResolveSourceAndDest(const TDecodedLine &L, TOperand &Source, TOperand &Dest);
    [[nodiscard]] static QString ResolveStackOperand(const TDecodedLine &L, TOperand &Op);
    [[nodiscard]] QString ResolveTarget(const TTargetCode &Code, const QString &Params, qint64 &Line) const;
    [[nodiscard]] QString DoMov(const TDecodedLine &L);
    [[nodiscard]] QString DoArithmetic(const TDecodedLine &L);
    [[nodiscard]] QString DoNot(const TDecodedLine &L);
    [[nodiscard]] QString DoPush(const TDecodedLine &L);
    [[nodiscard]] QString DoPop(const TDecodedLine &L);
    [[nodiscard]] QString DoJump(const TDecodedLine &L);
    [[nodiscard]] QString DoCall(const TDecodedLine &L);
    [[nodiscard]] QString DoRet(const TDecodedLine &L);
    [[nodiscard]] QString DoLoop(const TDecodedLine &L);
    [[nodiscard]] QString DoHLT(const TDecodedLine &L);
    [[nodiscard]] QString DoNOP(const TDecodedLine &L);
    [[nodiscard]] QString DoInt(const TDecodedLine &L, quint32 &DelayMs);
    // The service of INT Number: its result (counted on success). The fast
    // path calls it too.
    [[nodiscard]] QString IntService(const TDecodedLine &L, quint64 Number, quint32 &DelayMs);
    [[nodiscard]] QString DoIn(const TDecodedLine &L);

    // --- The fast path (InterpreterFastPath.cpp): the decoded lines, the
    // batch loop and the executors of the common forms.

    // The decoded line CmdNum (0-based), decoded on first use. Its texts stay
    // where they are until the next GetProgLabels: trace records refer to them.
    [[nodiscard]] const TDecodedLine &Decoded(qint32 CmdNum);
    // Chooses the fast form of a decoded line.
    void PrepareFast(TDecodedLine &Line) const;
    // DoCommand's fast path: true with the line's result in R when the line
    // ran there (its records flushed); false, with nothing done, when the line
    // needs ExecuteGeneral.
    [[nodiscard]] bool ExecuteOnFastPath(const TDecodedLine &Line, TCommandResult &R);
    // Executes a line of a fast form whose operands are all valid and whose
    // command cannot fail, exactly as ExecuteGeneral would, with the command
    // trace filtered out: true. False, with nothing done, when the line needs
    // ExecuteGeneral.
    [[nodiscard]] bool ExecuteFast(const TDecodedLine &Line);
    [[nodiscard]] bool FastArithmetic(const TDecodedLine &Line);
    [[nodiscard]] bool FastMov(const TDecodedLine &Line);
    void FastJump(const TDecodedLine &Line);
    void FastLoop(const TDecodedLine &Line);
    [[nodiscard]] bool FastStack(const TDecodedLine &Line);
    [[nodiscard]] bool FastCall(const TDecodedLine &Line);
    [[nodiscard]] bool FastRet(const TDecodedLine &Line);
    [[nodiscard]] bool FastInt(const TDecodedLine &Line);
    [[nodiscard]] bool FastIn(const TDecodedLine &Line);
    // A store into memory through the machine's operations; the kept records
    // go to the cache first when the store may write records of its own.
    [[nodiscard]] QString StoreThroughMachine(quint64 Address, quint64 Value, qint32 Bytes);
    void BeforeScreenStore();
    // A fast line succeeded: its count, its end record, the next line.
    bool FastSucceed(const TDecodedLine &Line);
    // A fast line failed after its start record: its error record and message.
    bool FastFail(const TDecodedLine &Line, const QString &Message);
    // The fast lines keep their trace records here and hand the ones that can
    // still show to the message cache, in order, before anything else writes
    // to it and before the file lock is released.
    void Record(const TLogCacheFormat &Format, const QString *Text = nullptr, quint64 Number = 0)
    {
        FRecords[std::size_t(FRecordCount % FRecords.size())] = {&Format, Text, Number};
        ++FRecordCount;
    }
    void FlushRecords();

    TInterpreterHost &FHost;
    QStringList FProgram;
    TProgLabels FLabels;
    QHash<QString, qint32> FLabelLines; // upper-cased name -> line
    std::vector<std::unique_ptr<TDecodedLine>> FDecoded; // parallel to FProgram, filled on first use
    QString FFastFailure; // the message of a fast line that failed, null when none
    bool FReferencePath = false;
    std::array<TLogCacheRecord, 256> FRecords; // at least 2 * LogCacheBlockSize
    quint64 FRecordCount = 0; // kept since the last FlushRecords
};
