#include "fuzz/FuzzTargets.h"

#include "Lib/ApplicationVersion.h"
#include "Lib/uAppPath.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uRandom.h"
#include "Lib/uTypes.h"
#include "Lib/uUpdateApplication.h"
#include "Lib/umyip.h"
#include "Fendrake/Client/uFendrakeClient.h"
#include "Tarnivo/RunControl.h"
#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStartup.h"
#include "Tarnivo/uStatistics.h"
#include "Tarnivo/uTask.h"
#include "Updater/UpdateStages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// How many slices (about 10 lines each: the clock moves 1 ms per reading) a
// run may take before it is stopped: endless loops are ordinary programs.
constexpr int MaxSlices = 200;
// Registers of a description beyond this many are not exercised.
constexpr std::size_t MaxRegistersUsed = 64;
// Exercises drawn of each type: a count in the settings may be huge.
constexpr int MaxTasksDrawn = 3;

const char *const ShippedProcessor = "[Registers]\nA=8\nB=8\nC=8\nD=16\nSP=16\nPC=16\n"
                                     "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n"
                                     "[Flags]\nZeroFlag=Z\nCarryFlag=C\n";

// The editor, buttons and timers of the window, reduced to what run control
// asks of them; the timers are driven by RunToTheEnd.
class TFuzzView final : public TRunView {
public:
    QStringList Lines;
    bool SliceTimerOn = false;
    bool ProgramTimerOn = false;
    qint64 WakeMs = -1;

    [[nodiscard]] qint32 LineCount() const override { return qint32(Lines.size()); }
    [[nodiscard]] QStringList ProgramLines() const override { return Lines; }
    [[nodiscard]] bool HasBreakpoint(qint32) const override { return false; }
    void SetEditorLocked(bool) override {}
    void ScrollToRow(qint64) override {}
    void ScrollAfterStep(qint64) override {}
    void RepaintEditor() override {}
    void RepaintWindow() override {}
    void SetMessage(const QString &, bool) override {}
    void ShowStopOnStartStop(bool) override {}
    void ShowContinueOnPause(bool) override {}
    void SetPauseEnabled(bool) override {}
    void DisableRunActions() override {}
    void RestoreRunActions() override {}
    [[nodiscard]] qint32 SpeedValue() const override { return 9; }
    [[nodiscard]] qint32 SpeedMaximum() const override { return 9; }
    void SetProgramTimerInterval(qint32) override {}
    void SetProgramTimerOn(bool On) override { ProgramTimerOn = On; }
    void SetSliceTimerOn(bool On) override { SliceTimerOn = On; }
    void StartWakeTimer(qint64 Ms) override { WakeMs = Ms; }
    void StopWakeTimer() override { WakeMs = -1; }
    void CheckTaskComplete() override {}
};

// A clock that moves one millisecond each time it is read.
class TFuzzClock final : public TRunClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return ++FNow; }
    void Advance(qint64 Ms) { FNow += Ms; }

private:
    mutable qint64 FNow = 0;
};

// Ends the process with Text: a property the code under test promises does
// not hold for this input.
[[noreturn]] void Violated(const QString &Text)
{
    std::fprintf(stderr, "Fuzzing property violated: %s\n", qUtf8Printable(Text));
    std::abort();
}

bool WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
}

// The machine as the window's start-up leaves it, with Description as the
// processor (false when the description is refused).
bool PrepareMachine(const QByteArray &Description)
{
    ResetProcessorDescription();
    if (ResizeMemory(1000) != QLatin1String("Ok"))
        return false;
    SetMonitorSize(80, 72);
    ClearSubroutines();
    Statistics.Clear();
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("Pupils.cpu"));
    return WriteFile(Path, Description) && LoadCPUSettings(Path) == QLatin1String("Ok");
}

void RestoreMachine()
{
    ResetProcessorDescription();
    (void)ResizeMemory(1000);
    SetMonitorSize(80, 72);
    ClearSubroutines();
    Statistics.Clear();
    SaveVideoHistory = false;
    VideoHistory.clear();
}

// Starts Lines at full speed and drives run control's timers until the run
// ends or MaxSlices have passed; then stops it as closing the window does.
void RunToTheEnd(const QStringList &Lines)
{
    TFuzzView View;
    View.Lines = Lines;
    TFuzzClock Clock;
    TRunControl Run(View, Clock);
    Run.StartActionExecute();
    for (int Slice = 0; Slice < MaxSlices && Run.RunActive(); ++Slice) {
        if (View.WakeMs >= 0) {
            Clock.Advance(View.WakeMs);
            View.WakeMs = -1;
            Run.WakeTimer();
        } else if (View.SliceTimerOn) {
            Run.FastSliceTimer();
        } else if (View.ProgramTimerOn) {
            Run.ProgramTimerTimer();
        } else {
            break;
        }
    }
    Run.WindowClosing();
    if (View.SliceTimerOn)
        Run.FastSliceTimer(); // lets a stopped full-speed run end
}

QStringList LinesOf(const QByteArray &Input)
{
    QStringList Lines = QString::fromUtf8(Input).split(QLatin1Char('\n'));
    for (QString &Line : Lines)
        if (Line.endsWith(QLatin1Char('\r')))
            Line.chop(1);
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    return Lines;
}

// A program that works every register but the program counter: every
// arithmetic command with operands at the edges, the stack and the byte halves.
QStringList EveryRegisterProgram()
{
    QStringList Lines;
    for (std::size_t i = 0; i < RegisterDescriptions.size() && i < MaxRegistersUsed; ++i) {
        if (qint32(i) == ProgramCounterRegisterIndex)
            continue;
        const TRegisterDescription &D = RegisterDescriptions[i];
        const QString &R = D.Name;
        for (const char *Line : {"MOV %1, 18446744073709551615", "ADD %1, 1", "SUB %1, 2", "MUL %1, %1", "MOV %1, 9223372036854775807",
                                 "ADD %1, %1", "DIV %1, 3", "MOD %1, 7", "AND %1, 255", "OR %1, 4294967296", "NOT %1",
                                 "CMP %1, 0", "SUB %1, 18446744073709551615", "PUSH %1", "POP %1", "MOV [%1+1], 1",
                                 "MOV %1, [%1-1]"})
            Lines << QString::fromLatin1(Line).arg(R);
        if (D.Bytes > 1)
            Lines << QStringLiteral("MOV %1L, 255").arg(D.LeftPartOfName) << QStringLiteral("ADD %1H, %1L").arg(D.LeftPartOfName);
    }
    Lines << QStringLiteral("HLT");
    return Lines;
}

// A version that parsed must parse again, to the same numbers, from its own text.
void CheckReparses(const TApplicationVersion &Version, const QString &Source)
{
    TApplicationVersion Again;
    const QString Text = Version.AsString();
    if (!IsOk(Again.FromString(Text)) || Again.MajorNum != Version.MajorNum || Again.MinorNum != Version.MinorNum ||
        Again.RevisionNum != Version.RevisionNum || Again.BuildNum != Version.BuildNum)
        Violated(QStringLiteral("\"%1\" gave %2, which parses as %3").arg(Source, Text, Again.AsString()));
}

// A classroom server on 127.0.0.1 (an ephemeral port) in a thread of its
// own. On each connection it reads the client's command block, sends Reply
// as it is, shuts its sending side (so the client meets the end at once
// instead of waiting for its time-out) and reads until the client closes.
// Every wait for the client is bounded.
class TReplyingServer {
public:
    explicit TReplyingServer(const QByteArray &Reply) : FReply(Reply)
    {
        if (::pipe2(FWake, O_CLOEXEC) != 0)
            FWake[0] = FWake[1] = -1;
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (FWake[0] < 0 || FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
            ::listen(FListener, 4) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
            return;
        FPort = ntohs(Address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TReplyingServer()
    {
        if (FThread.joinable()) {
            (void)!::write(FWake[1], "", 1);
            FThread.join();
        }
        for (const int Fd : {FListener, FWake[0], FWake[1]})
            if (Fd >= 0)
                ::close(Fd);
    }
    TReplyingServer(const TReplyingServer &) = delete;
    TReplyingServer &operator=(const TReplyingServer &) = delete;

    // 0 when the server could not start.
    [[nodiscard]] quint16 Port() const { return FPort; }

private:
    static constexpr int WaitMs = 2000;

    void Serve()
    {
        for (;;) {
            pollfd Waits[2] = {{FListener, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(Waits, 2, -1) < 0 || Waits[1].revents != 0)
                return;
            const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Fd < 0)
                continue;
            Answer(Fd);
            // Closed by reset: thousands of connections a second leave no TIME_WAIT behind.
            const linger Reset{1, 0};
            ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
            ::close(Fd);
        }
    }
    // Appends what arrives (up to Count bytes) to Bytes: false at the end,
    // on an error or after WaitMs without data.
    static bool Receive(int Fd, QByteArray &Bytes, qsizetype Count)
    {
        pollfd Wait{Fd, POLLIN, 0};
        if (::poll(&Wait, 1, WaitMs) <= 0)
            return false;
        const qsizetype Old = Bytes.size();
        Bytes.resize(Old + Count);
        const ssize_t Got = ::recv(Fd, Bytes.data() + Old, size_t(Count), 0);
        Bytes.resize(Old + qMax<qsizetype>(Got, 0));
        return Got > 0;
    }
    void Answer(int Fd)
    {
        // The command: a 32-bit little-endian length, then the payload.
        QByteArray Command;
        while (Command.size() < 4)
            if (!Receive(Fd, Command, 4 - Command.size()))
                return;
        const qint64 Whole = 4 + qint64(qFromLittleEndian<qint32>(Command.constData()));
        while (Command.size() < Whole)
            if (!Receive(Fd, Command, qsizetype(Whole - Command.size())))
                return;
        for (qsizetype Sent = 0; Sent < FReply.size();) {
            const ssize_t Done = ::send(Fd, FReply.constData() + Sent, size_t(FReply.size() - Sent), MSG_NOSIGNAL);
            if (Done <= 0)
                return;
            Sent += Done;
        }
        ::shutdown(Fd, SHUT_WR);
        QByteArray Rest;
        while (Receive(Fd, Rest, 4096))
            Rest.clear();
    }

    QByteArray FReply;
    int FWake[2] = {-1, -1};
    int FListener = -1;
    quint16 FPort = 0;
    std::thread FThread;
};

// What Program/Link points to.
constexpr char BesideLink[] = "../Beside";

// After the updater unpacked into Parent/Program: everything in Parent is
// inside Program, apart from the empty folder Beside; the only symbolic link
// is Program/Link to Beside (or a file the archive put in its place); the
// updater Program/Update is as it was.
void CheckUnpacked(const QString &Parent, const QByteArray &UpdaterBytes)
{
    const auto LinkTarget = [](const QString &Path) {
        char Target[256];
        const ssize_t Length = ::readlink(QFile::encodeName(Path).constData(), Target, sizeof Target);
        return QByteArray(Target, qMax<qsizetype>(Length, 0));
    };
    QDirIterator It(Parent, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Relative = It.next().mid(Parent.size() + 1);
        const QFileInfo Info = It.fileInfo();
        if (Relative == QLatin1String("Program") || Relative == QLatin1String("Beside"))
            continue;
        if (!Relative.startsWith(QLatin1String("Program/")))
            Violated(QStringLiteral("written outside the program folder: ") + Relative);
        if (Info.isSymLink() && (Relative != QLatin1String("Program/Link") || LinkTarget(Info.filePath()) != BesideLink))
            Violated(QStringLiteral("symbolic link made: ") + Relative);
    }
    QFile Updater(Parent + QStringLiteral("/Program/Update"));
    if (!Updater.open(QIODevice::ReadOnly) || Updater.readAll() != UpdaterBytes)
        Violated(QStringLiteral("the updater was overwritten"));
}

} // namespace

void FuzzProgramRun(const QByteArray &Input)
{
    if (PrepareMachine(ShippedProcessor))
        RunToTheEnd(LinesOf(Input));
    RestoreMachine();
}

void FuzzProcessorDescription(const QByteArray &Input)
{
    if (PrepareMachine(Input)) {
        // Each line on its own, so that one failing line does not hide the rest.
        for (const QString &Line : EveryRegisterProgram())
            RunToTheEnd({Line});
        RunToTheEnd(EveryRegisterProgram());
    }
    RestoreMachine();
}

void FuzzStartupSettings(const QByteArray &Input)
{
    // What the start-up reads besides the machine and the exercises.
    const qint32 SavedParsingLevel = CommandParsingLogLevel;
    const QStringList SavedTexts{InternetPageAddress, InternetPageProxy, InternetPageProxyPort, FendrakeServerAddress,
                                 FendrakePort, ClientIP};
    const qint32 SavedTimeout = FendrakeTCPTimeout;
    QTemporaryDir Dir;
    ResetLoggingForTesting();
    SetAppExecutablePathForTesting(Dir.filePath(QStringLiteral("Tarnivo")));
    if (WriteFile(Dir.filePath(QStringLiteral("Tarnivo.ini")), Input) &&
        WriteFile(Dir.filePath(QStringLiteral("Pupils.cpu")), ShippedProcessor)) {
        try {
            if (OpenIniFile() == QLatin1String("Ok"))
                (void)ReadStartupSettings();
        } catch (...) {
            // A settings file that cannot be read is refused with an exception.
        }
        (void)CloseIniFile();
    }
    ResetLoggingForTesting();
    SetAppExecutablePathForTesting(QString());
    ResetTaskSettings();
    RestoreMachine();
    CommandParsingLogLevel = SavedParsingLevel;
    InternetPageAddress = SavedTexts[0];
    InternetPageProxy = SavedTexts[1];
    InternetPageProxyPort = SavedTexts[2];
    FendrakeServerAddress = SavedTexts[3];
    FendrakePort = SavedTexts[4];
    ClientIP = SavedTexts[5];
    FendrakeTCPTimeout = SavedTimeout;
}

void FuzzTaskSettings(const QByteArray &Input)
{
    QTemporaryDir Dir;
    const QString FilePath = Dir.filePath(QStringLiteral("words.dat"));
    if (PrepareMachine(ShippedProcessor) && WriteFile(FilePath, Input)) {
        const QString Value = QString::fromUtf8(Input);
        ResetTaskSettings();
        SetRandomSeed(1);
        Game1ProgramFileName = FilePath;
        for (qint32 Type = 1; Type <= LastTaskID; ++Type) {
            TTask &Task = Tasks[size_t(Type)];
            Task.Num = 0;
            const bool Words = Type == WordInAnyCoordsID || Type == WordAtSpecifiedCoordsID;
            if (Words && !IsOk(ReadWordsFile(Type, FilePath)))
                continue;
            // The word list is drawn from also when the value is not a count ("1" would do).
            if (!IsOk(ParseTaskData(Type, Value)))
                Task.Num = Words ? 1 : 0;
            // An arithmetic or logic exercise depends on the input only through a set
            // content, which it refuses; a count alone would draw the same ones each run.
            const bool Arithmetic = (Type >= AddID && Type <= LastArithmTaskID) || (Type >= NotID && Type <= OrID);
            if (Arithmetic && Task.Data.isEmpty())
                Task.Num = 0;
            Task.Num = qMin(Task.Num, MaxTasksDrawn);
        }
        // One pass of the sequence, as the program walks it.
        for (int Drawn = 0; Drawn < LastTaskID * MaxTasksDrawn && NextTask() != AllTasksCompleteMessage; ++Drawn) {
        }
    }
    ResetTaskSettings();
    RestoreMachine();
}

void FuzzVersionReply(const QByteArray &Input)
{
    const QString Text = QString::fromUtf8(Input);
    TApplicationVersion Version;
    if (IsOk(Version.FromString(Text)))
        CheckReparses(Version, Text);
    TApplicationVersion Latest;
    if (IsOk(uUpdateApplication::ReadVersionReply(Input, Latest))) {
        CheckReparses(Latest, Text);
        (void)(Latest > Version);
    }
}

void FuzzClassroomReplies(const QByteArray &Input)
{
    const QString SavedAddress = FendrakeServerAddress;
    const QString SavedPort = FendrakePort;
    const QString SavedPupilsDir = PupilsDir;
    const qint32 SavedTimeout = FendrakeTCPTimeout;
    QTemporaryDir Pupils;
    const TReplyingServer Server(Input);
    if (Server.Port() == 0 || !WriteFile(Pupils.filePath(QStringLiteral("Empty.txt")), QByteArray()))
        Violated(QStringLiteral("cannot start the classroom server"));
    FendrakeServerAddress = QStringLiteral("127.0.0.1");
    FendrakePort = QString::number(Server.Port());
    FendrakeTCPTimeout = 1000; // the server never keeps the client waiting
    PupilsDir = Pupils.path() + QLatin1Char('/');
    qint32 Width = -1;
    qint32 Height = -1;
    if (IsOk(GetPrinterPaperSizeFromFendrake(Width, Height)) &&
        (Width < 0 || Height < 0 || !IsOk(FendrakePageSizeAllowed(Width, Height))))
        Violated(QStringLiteral("page size %1 x %2 taken").arg(Width).arg(Height));
    (void)_SendFileToFendrake(QStringLiteral("Empty.txt"));
    FendrakeServerAddress = SavedAddress;
    FendrakePort = SavedPort;
    PupilsDir = SavedPupilsDir;
    FendrakeTCPTimeout = SavedTimeout;
}

void FuzzUpdateArchive(const QByteArray &Input)
{
    QTemporaryDir Parent;
    const QString Program = Parent.filePath(QStringLiteral("Program"));
    const QString Archive = Program + QStringLiteral("/Quorvel.zip");
    const QByteArray UpdaterBytes("the running updater");
    const QDir Top(Parent.path());
    if (!Top.mkdir(QStringLiteral("Program")) || !Top.mkdir(QStringLiteral("Beside")) ||
        ::symlink(BesideLink, QFile::encodeName(Program + QStringLiteral("/Link")).constData()) != 0 ||
        !WriteFile(Program + QStringLiteral("/Update"), UpdaterBytes) || !WriteFile(Archive, Input))
        Violated(QStringLiteral("cannot prepare the program folder in ") + Parent.path());
    (void)Updater::ExtractFiles(Archive, Program, QStringLiteral("Update"), QStringLiteral("Quorvel"));
    CheckUnpacked(Parent.path(), UpdaterBytes);
    if (!Parent.remove())
        Violated(QStringLiteral("cannot remove the unpacked files in ") + Parent.path());
}
