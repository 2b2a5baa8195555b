#pragma once
// What the interpreter's two paths share: the general executors
// (Tarnivo/Interpreter.cpp), which every line can take, and the fast path of
// common lines (Tarnivo/InterpreterFastPath.cpp). Private to those two files.
//
// The small pieces the fast path runs per line are inline here, so that the
// batch loop gets them inlined as before.

#include <QString>

#include <charconv>
#include <exception>

#include "Lib/uLogFiles.h"
#include "Tarnivo/Interpreter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStatistics.h"

namespace InterpreterShared {

// ---------------------------------------------------------------------------
// Trace records of the executors. While the command tracing's level is
// filtered out of the log (the usual case) a record only goes to the message
// cache, as a static format referring to the decoded line's own texts: no text
// is built while the program runs. The interpreter holds the file lock while
// it executes lines (see DoCommand and RunLines), and hands the referenced
// texts over to the cache before its decoded lines go (ReleaseLogCacheTexts).

inline bool CommandTraceFiltered()
{
    return CommandParsingLogLevel > LogLevel;
}

// The traced name of a command's executor ("TMainForm.DoMov" ...).
[[nodiscard]] const QString &ExecutorTraceName(TCommandId Id);

// The further log lines: a static text, the line's parameter text, a static
// text and a number, as each executor writes them.
inline const TLogCacheFormat JpFormat{u"jp ", {}, {}};
inline const TLogCacheFormat JzFormat{u"jz ", {}, {}};
inline const TLogCacheFormat JnzFormat{u"jnz ", {}, {}};
inline const TLogCacheFormat JcFormat{u"jc ", {}, {}};
inline const TLogCacheFormat JncFormat{u"jnc ", {}, {}};
inline const TLogCacheFormat IntFormat{u"int ", {}, {}};
inline const TLogCacheFormat PushFormat{u"push ", {}, u" when Stack pointer=", TLogCacheFormat::UnsignedNumber};
inline const TLogCacheFormat PopFormat{u"pop ", {}, u" when StackPointer=", TLogCacheFormat::UnsignedNumber};
inline const TLogCacheFormat CallFormat{u"call ", {}, u" when Stack pointer=", TLogCacheFormat::UnsignedNumber};
inline const TLogCacheFormat RetFormat{u"ret ", {}, u" when Stack pointer=", TLogCacheFormat::UnsignedNumber};
inline const TLogCacheFormat DelayFormat{u"Delay ", {}, {}, TLogCacheFormat::SignedNumber};

// ---------------------------------------------------------------------------
// Machine access

inline quint64 &ProgramCounter()
{
    return Registers[std::size_t(ProgramCounterRegisterIndex)];
}

inline quint64 &StackPointer()
{
    return Registers[std::size_t(StackPointerRegisterIndex)];
}

// The line after the current one, with the full value of the counter.
inline qint64 FollowingLine()
{
    return qint64(ProgramCounter() + 1);
}

// Whether the processor description is loaded with the registers every line needs.
[[nodiscard]] bool MachineReady();

// ---------------------------------------------------------------------------
// Arithmetic, counting down, jumps and returns

// The range of an arithmetic destination. Registers below 32 bits and memory
// bytes follow the classic rules: 64-bit wrapping results compared as signed
// numbers with Max, reduced modulo Max + 1 only when out of range. Registers
// of 32 bits and more use exact unsigned arithmetic modulo 2^Bits.
struct TRange {
    bool Exact = false;
    quint64 Max = 255;
};

struct TArithmeticResult {
    quint64 Value = 0;
    bool Carry = false;
    bool HasCarry = false;
    bool Store = true;
};

Q_ALWAYS_INLINE TArithmeticResult Compute(TCommandId Command, quint64 d, quint64 s, const TRange &Range)
{
    using u128 = unsigned __int128;
    TArithmeticResult R;
    // Classic rules only (Max below 2^31); exact ranges may reach 2^64 - 1.
    const qint64 Max = Range.Exact ? 0 : qint64(Range.Max);
    const qint64 Modulus = Max + 1;
    switch (Command) {
    case TCommandId::Add:
    case TCommandId::Mul: {
        const bool IsAdd = Command == TCommandId::Add;
        const quint64 Wrapped = IsAdd ? d + s : d * s;
        R.HasCarry = true;
        if (Range.Exact) {
            const u128 ExactValue = IsAdd ? u128(d) + s : u128(d) * s;
            R.Carry = ExactValue > Range.Max;
            R.Value = Wrapped & Range.Max;
        } else {
            const qint64 Signed = qint64(Wrapped);
            R.Carry = Signed > Max;
            R.Value = R.Carry ? quint64(Signed % Modulus) : Wrapped;
        }
        break;
    }
    case TCommandId::Sub:
    case TCommandId::Cmp: {
        const quint64 Wrapped = d - s;
        R.HasCarry = true;
        R.Store = Command == TCommandId::Sub;
        if (Range.Exact) {
            R.Carry = s > d || Wrapped > Range.Max;
            R.Value = Wrapped & Range.Max;
        } else {
            const qint64 Signed = qint64(Wrapped);
            R.Carry = Signed < 0;
            if (R.Carry) {
                qint64 Reduced = Signed % Modulus;
                if (Reduced < 0)
                    Reduced += Modulus;
                R.Value = quint64(Reduced);
            } else {
                R.Value = Wrapped;
            }
        }
        break;
    }
    case TCommandId::Div:
    case TCommandId::Mod:
    case TCommandId::And: {
        const quint64 Plain = Command == TCommandId::Div ? d / s : Command == TCommandId::Mod ? d % s : d & s;
        R.Value = Range.Exact ? Plain & Range.Max : Plain;
        break;
    }
    case TCommandId::Or:
        R.Value = (d | s) & Range.Max;
        break;
    case TCommandId::Not:
        R.Value = ~d & Range.Max;
        break;
    default:
        break;
    }
    return R;
}

// LOOP's count: the counter register less 1, wrapping to its largest value;
// the new value.
inline quint64 CountDown()
{
    const TRegisterDescription &D = RegisterDescriptions[std::size_t(CounterRegisterIndex)];
    quint64 &Counter = Registers[std::size_t(CounterRegisterIndex)];
    quint64 Value = Counter - 1;
    if (D.Bits >= 32)
        Value &= D.Mask;
    else if (qint64(Value) < 0)
        Value = D.Mask; // the counter was 0
    Counter = Value;
    return Value;
}

// Whether a jump command jumps, and the log line it then writes (none for JP,
// which writes its line before reading the target).
inline bool JumpTaken(TCommandId Command, const TLogCacheFormat *&Format)
{
    switch (Command) {
    case TCommandId::JZ:
        Format = &JzFormat;
        return Flags[FlagZIndex];
    case TCommandId::JNZ:
        Format = &JnzFormat;
        return !Flags[FlagZIndex];
    case TCommandId::JC:
        Format = &JcFormat;
        return Flags[FlagCIndex];
    case TCommandId::JNC:
        Format = &JncFormat;
        return !Flags[FlagCIndex];
    default:
        Format = nullptr;
        return true;
    }
}

// RET: the last open call gets its length in lines, in its counter's comment.
inline void CloseSubroutine()
{
    if (Subroutines.empty())
        return;
    TSubroutine &Last = Subroutines.back();
    Last.LinesCount = qint32(ProgramCounter()) - Last.StartLine;
    const qint32 Index = Last.StatisticsItemIndex;
    if (Index >= 0 && std::size_t(Index) < Statistics.Data.size()) {
        // A subroutine mostly returns after as many lines as the last time:
        // the comment then stays as it is.
        QString &Comments = Statistics.Data[std::size_t(Index)].Comments;
        char Digits[16];
        const char *End = std::to_chars(Digits, Digits + sizeof Digits, Last.LinesCount).ptr;
        if (QLatin1StringView(Digits, End - Digits) != Comments)
            Comments = QString::number(Last.LinesCount);
    }
    Subroutines.pop_back();
}

// The result of a line that failed in an unexpected way.
[[nodiscard]] TCommandResult UnexpectedFailure(const std::exception *E);

} // namespace InterpreterShared
