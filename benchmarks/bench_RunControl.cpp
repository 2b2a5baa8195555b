// Full-speed runs through the real run control and the real main window
// (offscreen): the programs of bench_interpreter for a fixed time each, and a
// loop of 10 million iterations to its end. For every run it reports the
// executed lines per second, the longest gap between two turns of the event
// loop (seen by a 1 ms probe timer) and the worst lateness of the screen
// timer; each program runs five times and the medians are printed last.
//
//   bench_RunControl [seconds per endless run, default 1.5] [repetitions, default 5] [program name]
//
// The program runs "from" a temporary folder holding copies of the runtime
// files found beside this executable.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Lib/uAppPath.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uStatistics.h"

namespace {

struct TProgram {
    const char *Name;
    const char *Text;
    bool Endless; // runs for the given time, then Stop
};

const TProgram Programs[] = {
    {"TightLoop", "L: add a, 1\njnz L\njp L", true},
    {"ArithmeticMix",
     "mov a, 7\nL: add a, 3\nmul a, 5 ; times five\nsub a, 2\ndiv a, 3\nmod a, 100\nand a, 0F0H\nor a, 1\nnot a\n"
     "cmp a, b\nmov [900], a\nadd [900], 1\npush a\npop b\njp L",
     true},
    {"ScreenDrawing",
     "L: mov a, 2\nmov d, c\nint 16\nmov a, 10\nint 16\nadd b, 1\nor [c+300], 80h\nadd c, 1\nmod c, 10\ncall Row\n"
     "jp L\nRow: mov [b+400], 0FFh\nret",
     true},
    // 160 x 250 x 250 = 10 million passes of the inner loop.
    {"TenMillionLoop",
     "mov a, 160\nL1: mov b, 250\nL2: mov c, 250\nL3: sub c, 1\njnz L3\nsub b, 1\njnz L2\nsub a, 1\njnz L1\nhlt",
     false},
};

struct TMeasure {
    double LinesPerSecond = 0;
    double Seconds = 0;
    qint64 LongestGapMs = 0;
    qint64 WorstScreenLatenessMs = 0;
};

// Every line of the programs above except HLT is counted in category 1.
qint64 ExecutedLines()
{
    qint64 Lines = 0;
    for (const TProperty &P : Statistics.Data)
        if (P.Category == CatCommand)
            Lines += P.Value;
    return Lines;
}

TMeasure RunOnce(TMainForm &Form, const TProgram &Program, double Seconds)
{
    Form.ProgramEditor->setText(QString::fromUtf8(Program.Text));
    Form.SpeedBar2->setValue(Form.SpeedBar2->maximum());

    TMeasure M;
    QElapsedTimer Clock;
    qint64 LastProbe = -1;
    QTimer Probe;
    Probe.setTimerType(Qt::PreciseTimer);
    Probe.setInterval(1);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.elapsed();
        if (LastProbe >= 0)
            M.LongestGapMs = std::max(M.LongestGapMs, Now - LastProbe);
        LastProbe = Now;
    });
    qint64 LastScreen = -1;
    int ScreenInterval = Form.ScreenTimer->interval();
    const QMetaObject::Connection ScreenWatch = QObject::connect(Form.ScreenTimer, &QTimer::timeout, [&] {
        const qint64 Now = Clock.elapsed();
        if (LastScreen >= 0)
            M.WorstScreenLatenessMs = std::max(M.WorstScreenLatenessMs, Now - LastScreen - ScreenInterval);
        LastScreen = Now;
        ScreenInterval = Form.ScreenTimer->interval();
    });

    Clock.start();
    Probe.start();
    Form.StartAction->trigger();
    const qint64 Limit = qint64(Seconds * 1000);
    qint64 StoppedAt = -1;
    qint64 LinesAtStop = 0;
    while (Form.Run->ProgramState() == psRunningFast || Form.Run->ProgramState() == psBreakpoint) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (Program.Endless && StoppedAt < 0 && Clock.elapsed() >= Limit) {
            StoppedAt = Clock.elapsed();
            LinesAtStop = ExecutedLines();
            Form.StopAction->trigger(); // takes effect after the next line
        }
        if (!Program.Endless && Clock.elapsed() > 600000)
            break; // a runaway; the figures will show it
    }
    const qint64 End = Clock.elapsed();
    Probe.stop();
    QObject::disconnect(ScreenWatch);
    if (StoppedAt >= 0) {
        M.Seconds = double(StoppedAt) / 1000.0;
        M.LinesPerSecond = double(LinesAtStop) / M.Seconds;
    } else {
        M.Seconds = double(End) / 1000.0;
        M.LinesPerSecond = double(ExecutedLines()) / M.Seconds;
    }
    if (Form.Run->ProgramState() == psError)
        std::fprintf(stderr, "%s ended with an error: %s\n", Program.Name,
                     Form.MsgMemo ? "see the message line" : "");
    return M;
}

template <typename T> T Median(std::vector<T> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const double Seconds = argc > 1 ? std::max(0.1, QString::fromLocal8Bit(argv[1]).toDouble()) : 1.5;
    const int Repetitions = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    const QString Only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    // The runtime files (settings, processor description, font, word lists,
    // ...) are the files beside this executable that are not programs.
    QTemporaryDir Dir;
    const QFileInfoList Files = QDir(QCoreApplication::applicationDirPath()).entryInfoList(QDir::Files);
    for (const QFileInfo &File : Files) {
        if (File.isExecutable() || File.suffix() == QLatin1String("log"))
            continue;
        if (!QFile::copy(File.filePath(), Dir.filePath(File.fileName()))) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(File.filePath()));
            return 1;
        }
    }
    SetAppExecutablePathForTesting(Dir.filePath(QStringLiteral("Tarnivo")));

    // Message boxes and other modal windows (an exercise's announcement, a
    // start-up complaint) are answered at once, so that nothing waits for a
    // user.
    QTimer ModalCloser;
    QObject::connect(&ModalCloser, &QTimer::timeout, [] {
        if (QWidget *Modal = QApplication::activeModalWidget())
            Modal->close();
    });
    ModalCloser.start(50);

    TMainForm Form;
    Form.show();
    QElapsedTimer StartUp;
    StartUp.start();
    while (Form.FirstFormActivation && StartUp.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (Form.FirstFormActivation || !Form.StartAction->isEnabled()) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }

    std::printf("%-15s %5s %14s %9s %12s %16s\n", "program", "run", "lines/s", "seconds", "longest gap", "screen lateness");
    std::vector<std::vector<TMeasure>> All;
    std::vector<const TProgram *> Measured;
    for (const TProgram &Program : Programs) {
        if (!Only.isEmpty() && Only != QLatin1String(Program.Name))
            continue;
        Measured.push_back(&Program);
        std::vector<TMeasure> Runs;
        for (int i = 0; i < Repetitions; ++i) {
            const TMeasure M = RunOnce(Form, Program, Seconds);
            std::printf("%-15s %5d %13.2fM %9.3f %9lld ms %13lld ms\n", Program.Name, i + 1, M.LinesPerSecond / 1e6,
                        M.Seconds, static_cast<long long>(M.LongestGapMs),
                        static_cast<long long>(M.WorstScreenLatenessMs));
            std::fflush(stdout);
            Runs.push_back(M);
        }
        All.push_back(Runs);
    }
    std::printf("\nmedians of %d runs\n", Repetitions);
    for (std::size_t p = 0; p < All.size(); ++p) {
        std::vector<double> Rates, Times;
        std::vector<qint64> Gaps, Lateness;
        for (const TMeasure &M : All[p]) {
            Rates.push_back(M.LinesPerSecond);
            Times.push_back(M.Seconds);
            Gaps.push_back(M.LongestGapMs);
            Lateness.push_back(M.WorstScreenLatenessMs);
        }
        std::printf("%-15s %5s %13.2fM %9.3f %9lld ms %13lld ms\n", Measured[p]->Name, "med", Median(Rates) / 1e6,
                    Median(Times), static_cast<long long>(Median(Gaps)), static_cast<long long>(Median(Lateness)));
    }
    Form.ProgramChanged = false; // no question when the window closes
    Form.close();
    SetAppExecutablePathForTesting(QString());
    return 0;
}
