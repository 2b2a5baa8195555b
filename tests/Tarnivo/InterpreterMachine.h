#pragma once
// A virtual computer with an interpreter for the interpreter's tests: loads a
// processor description, resets the machine as the start of a run does, and
// runs whole programs the way run control does.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "Tarnivo/Interpreter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStatistics.h"

// Processor descriptions used by the tests. Registers 0..3 serve INT and the
// counter role names the loop counter.
inline const char *const PupilsCpu = "[Registers]\nA=8\nB=8\nC=8\nD=8\nSP=16\nPC=16\n"
                                     "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n";
inline const char *const WordCpu = "[Registers]\nAX=16\nBX=16\nCX=16\nDX=16\nSP=16\nPC=16\n"
                                   "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=CX\n";
// Widths around the 32- and 64-bit boundaries; the counter is the 8-bit D.
inline const char *const WideCpu = "[Registers]\nA=8\nB=8\nC=8\nD=8\nSP=16\nPC=16\nW=31\nE=32\nT=33\nQ=64\nH=63\n"
                                   "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=D\n";

class TTestHost : public TInterpreterHost {
public:
    QStringList Lines;
    quint16 Key = 0;
    [[nodiscard]] QStringList ProgramLines() const override { return Lines; }
    [[nodiscard]] quint16 PressedKey() const override { return Key; }
};

// How a run ended, as run control shows it.
struct TRunEnd {
    QString Message;   // "Ok", or the message + " в строке " + the line
    bool Halted = false;
    qint64 Line = 0;   // the program counter at the end
    quint64 DelayMs = 0; // sum of the INT 21 delays asked for
};

class InterpreterMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMonitorSize(80, 72);
        ASSERT_EQ(ResizeMemory(1000), Ok);
        SaveVideoHistory = false;
        CursorX = 0;
        CursorY = 0;
        for (std::size_t i = 0; i < Font8x8.size(); ++i)
            Font8x8[i] = quint8(i * 7 + 1);
        Load(PupilsCpu);
    }
    void TearDown() override
    {
        SaveVideoHistory = false;
        ResetProcessorDescription();
        ClearSubroutines();
        Statistics.Clear();
    }

    // Replaces the processor description and prepares a run.
    void Load(const char *Description)
    {
        ResetProcessorDescription();
        const QString Path = Dir.filePath(QStringLiteral("test.cpu"));
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Description);
        File.close();
        ASSERT_EQ(LoadCPUSettings(Path), Ok);
        Prepare();
    }

    // The machine as the start of a run leaves it.
    void Prepare()
    {
        ClearMemory();
        ClearRegisters();
        ClearPorts();
        ClearSubroutines();
        Statistics.Clear();
        Host.Key = 0;
        Reg(ProgramCounterRegisterIndex) = 1;
        Interp.NextLNum = 2;
    }

    static quint64 &Reg(qint32 Index) { return Registers[std::size_t(Index)]; }
    static quint64 &Reg(const char *Name) { return Reg(RegWithNameIndex(QString::fromUtf8(Name)).RegIndex); }

    // Sets the program's lines and collects its labels.
    QString SetProgram(const QStringList &Lines)
    {
        Host.Lines = Lines;
        return Interp.GetProgLabels();
    }

    // Runs line Line of the current program (the program counter on it).
    TCommandResult Exec(qint64 Line)
    {
        Reg(ProgramCounterRegisterIndex) = quint64(Line);
        return Interp.DoCommand(qint32(Line - 1));
    }

    // One program line on line 1 of a one-line program (or at line At of a
    // program of Count lines, the others NOP).
    TCommandResult Line(const QString &Text, qint32 At = 1, qint32 Count = 1)
    {
        QStringList Lines;
        for (qint32 i = 1; i <= Count; ++i)
            Lines << (i == At ? Text : QStringLiteral("nop"));
        EXPECT_EQ(SetProgram(Lines), Ok);
        return Exec(At);
    }

    // Prepares and runs a whole program as run control does.
    TRunEnd Run(const QStringList &Lines, int MaxSteps = 100000)
    {
        Prepare();
        TRunEnd End;
        End.Message = SetProgram(Lines);
        if (!IsOk(End.Message))
            return End;
        const qint64 Count = Interp.TheProgram().size();
        for (int Step = 0; Step < MaxSteps; ++Step) {
            const qint64 Pc = qint64(Reg(ProgramCounterRegisterIndex));
            End.Line = Pc;
            if (Pc > Count)
                return End;
            const TCommandResult R = Interp.DoCommand(qint32(Pc - 1));
            if (!R.IsOk()) {
                End.Message = R.Result + QStringLiteral(" в строке ") + QString::number(Pc);
                return End;
            }
            if (R.Outcome == TLineOutcome::Halt) {
                End.Halted = true;
                return End;
            }
            End.DelayMs += R.DelayMs;
            if (Interp.NextLNum < 1) {
                End.Message = QStringLiteral("Неверный номер строки ") + QString::number(Interp.NextLNum)
                    + QStringLiteral(" в строке ") + QString::number(Pc);
                return End;
            }
            Reg(ProgramCounterRegisterIndex) = quint64(Interp.NextLNum);
        }
        End.Message = QStringLiteral("too many steps");
        return End;
    }

    // The statistics as "category:name=value[/comment]" rows in list order.
    static QStringList StatisticsRows()
    {
        QStringList Rows;
        for (const TProperty &P : Statistics.Data) {
            QString Row = QString::number(P.Category) + QLatin1Char(':') + P.Name + QLatin1Char('=')
                + QString::number(P.Value);
            if (!P.Comments.isEmpty())
                Row += QLatin1Char('/') + P.Comments;
            Rows << Row;
        }
        return Rows;
    }

    QTemporaryDir Dir;
    TTestHost Host;
    TInterpreter Interp{Host};
};

// Register values and memory bytes in table rows.
using TRegValues = std::vector<std::pair<const char *, quint64>>;
using TMemBytes = std::vector<std::pair<quint32, quint8>>;

inline QString U(const char *Utf8)
{
    return QString::fromUtf8(Utf8);
}
