/*
 * Reads the emulator's start-up settings from IniFile and hands each value to its owner: the
 * logging level, the memory and screen sizes, the network addresses and this computer's address,
 * the processor description, then the exercise table. The order matters. The screen width sets the
 * default largest columns of the letter and word exercises before their ranges are read. ClientIP
 * is known before the exercise keys and word lists whose per-computer entries are matched against
 * it are read. Each stage returns "Ok" or a failure text, and the first failure ends the start-up.
 */
#include "Tarnivo/uStartup.h"

#include "Fendrake/Client/uFendrakeClient.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/umyip.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uTask.h"

#include <QDir>

namespace {

// Section names of the settings file.
const QString Logging = QStringLiteral("Logging");
const QString Hardware = QStringLiteral("VirtualHardware");
const QString Network = QStringLiteral("Network");
const QString Interface = QStringLiteral("Interface");
const QString TasksSection = QStringLiteral("Tasks");

// The three screen and memory sizes, checked together before any is used.
QString CheckSizes(qint64 Memory, qint64 Width, qint64 Height)
{
    // All three sizes are checked before ReadHardware resizes anything. Example: a 640 x 200
    // screen needs 640 / 8 * 200 = 16000 bytes, so MemorySize=10000 is refused and 16000 passes.
    if (Memory < 1 || Memory > MaxMemorySize)
        return QStringLiteral("Неверный размер памяти MemorySize=%1 в файле настроек: допустимо от 1 до %2 байт")
            .arg(Memory).arg(MaxMemorySize);
    if (Width < 8 || Width % 8 != 0)
        return QStringLiteral("Неверная ширина экрана MonitorWidth=%1 в файле настроек: нужно положительное число, кратное 8")
            .arg(Width);
    if (Height < 1)
        return QStringLiteral("Неверная высота экрана MonitorHeight=%1 в файле настроек: нужно положительное число")
            .arg(Height);
    const qint64 ScreenBytes = Width / 8 * Height;
    if (ScreenBytes > Memory)
        return QStringLiteral("Экран %1x%2 (%3 байт) не помещается в память размером %4 байт")
            .arg(Width).arg(Height).arg(ScreenBytes).arg(Memory);
    return Ok;
}

QString ReadHardware()
{
    const qint64 Memory = IniFile->ReadInteger(Hardware, QStringLiteral("MemorySize"), qint32(MemorySize));
    const qint32 Width = IniFile->ReadInteger(Hardware, QStringLiteral("MonitorWidth"), MonitorWidth);
    // The letter and word exercises' largest column follows the width.
    LetterTaskXMax = (Width - 1) / 8;
    // Example: width 640 gives 79 for letters and 77 for words. These are only defaults: ReadRange
    // offers them when the XMax keys are read later, so an explicit key wins.
    WordTaskXMax = LetterTaskXMax - 2;
    const qint32 Height = IniFile->ReadInteger(Hardware, QStringLiteral("MonitorHeight"), MonitorHeight);
    const QString Check = CheckSizes(Memory, Width, Height);
    if (!IsOk(Check))
        return Check;
    // Reached only with sizes CheckSizes accepted, which keeps the quint32 cast within range.
    const QString Resized = ResizeMemory(quint32(Memory));
    if (!IsOk(Resized))
        return Resized;
    SetMonitorSize(Width, Height);
    return Ok;
}

void ReadNetwork()
{
    InternetPageAddress = IniFile->ReadString(Network, QStringLiteral("InternetPageAddress"), InternetPageAddress);
    InternetPageProxy = IniFile->ReadString(Network, QStringLiteral("InternetPageProxy"), InternetPageProxy);
    InternetPageProxyPort = IniFile->ReadString(Network, QStringLiteral("InternetPageProxyPort"), InternetPageProxyPort);
    // This computer's address; a failed lookup is shown and leaves the loopback address.
    const TMyIPData Address = StartupAddressLookup ? StartupAddressLookup() : GetClientIP();
    // ClientIP is assigned from the returned data either way, before the exercise keys that are
    // matched against it are read.
    if (!IsOk(Address.Status) && ShowAddressLookupFailure)
        ShowAddressLookupFailure(Address.Status);
    ClientIP = Address.ClientIP;
    FendrakeServerAddress = IniFile->ReadString(Network, QStringLiteral("FendrakeServerAddress"), FendrakeServerAddress);
    FendrakePort = IniFile->ReadString(Network, QStringLiteral("FendrakePort"), FendrakePort);
    FendrakeTCPTimeout = IniFile->ReadInteger(Network, QStringLiteral("FendrakeTCPTimeout"), FendrakeTCPTimeout);
}

QString LoadProcessor()
{
    // Joined to the program's folder; Pupils.cpu when the key is missing.
    const QString CPUName = IniFile->ReadString(Hardware, QStringLiteral("CPU"), QStringLiteral("Pupils.cpu"));
    ResetProcessorDescription();
    const QString Loaded = LoadCPUSettings(AppDir() + QDir::separator() + CPUName);
    if (!IsOk(Loaded))
        return Loaded;
    ClearRegisters();
    ClearPorts();
    return Ok;
}

// Reads the key of exercise type Id (default: the type's current count)
// and hands it to the exercise table.
QString ReadTask(qint32 Id)
{
    // A missing key yields the type's current count as text, so ParseTaskData sets the same count
    // again.
    const QString Value = IniFile->ReadString(TasksSection, TaskSettingKeys[Id], QString::number(Tasks[Id].Num));
    return ParseTaskData(Id, Value);
}

void ReadRange(const QString &Prefix, qint32 &XMin, qint32 &XMax, qint32 &YMin, qint32 &YMax)
{
    XMin = IniFile->ReadInteger(TasksSection, Prefix + QStringLiteral("XMin"), XMin);
    XMax = IniFile->ReadInteger(TasksSection, Prefix + QStringLiteral("XMax"), XMax);
    YMin = IniFile->ReadInteger(TasksSection, Prefix + QStringLiteral("YMin"), YMin);
    YMax = IniFile->ReadInteger(TasksSection, Prefix + QStringLiteral("YMax"), YMax);
}

// Reads the word-list key into WordsFileName and, when it names a file, the
// list of exercise type Id from the program's folder.
QString ReadWords(qint32 Id, const QString &Key)
{
    WordsFileName = IniFile->ReadString(TasksSection, Key, WordsFileName);
    // An empty name reads no file and leaves the type's word list as it is.
    if (WordsFileName.isEmpty())
        return Ok;
    // A relative name is taken from the program's folder; QDir::filePath keeps an absolute one
    // unchanged.
    return ReadWordsFile(Id, QDir(AppDir()).filePath(WordsFileName));
}

QString ReadExercises()
{
    const QString Mode = IniFile->ReadString(Interface, QStringLiteral("TestMode"), QString());
    // Any value starting with 1 turns test mode on and any other non-empty value turns it off; an
    // empty or missing key leaves it.
    if (!Mode.isEmpty())
        TestMode = Mode.startsWith(QLatin1Char('1'));

    QString Result = ReadTask(1);
    if (IsOk(Result))
        Result = ReadTask(2);
    if (!IsOk(Result))
        return Result;
    ReadRange(QStringLiteral("LetterTask"), LetterTaskXMin, LetterTaskXMax, LetterTaskYMin, LetterTaskYMax);
    Result = ReadTask(3);
    if (IsOk(Result))
        Result = ReadWords(3, QStringLiteral("WordInAnyCoordsFile"));
    if (IsOk(Result))
        Result = ReadTask(4);
    if (!IsOk(Result))
        return Result;
    ReadRange(QStringLiteral("WordTask"), WordTaskXMin, WordTaskXMax, WordTaskYMin, WordTaskYMax);
    // The default here is the name type 3 just used, so without WordAtSpecifiedCoordsFile both
    // types read the same list file.
    Result = ReadWords(4, QStringLiteral("WordAtSpecifiedCoordsFile"));
    for (qint32 Id = 5; Id <= Game1ID && IsOk(Result); ++Id)
        Result = ReadTask(Id);
    if (!IsOk(Result))
        return Result;
    // Read between the first game type and the remaining types; the current name is the default.
    Game1ProgramFileName = IniFile->ReadString(TasksSection, QStringLiteral("Game1Program"), Game1ProgramFileName);
    for (qint32 Id = Game2ID; Id <= LastTaskID && IsOk(Result); ++Id)
        Result = ReadTask(Id);
    return Result;
}

} // namespace

// Both hooks start empty, in which case ReadNetwork calls GetClientIP and shows no failure.
std::function<TMyIPData()> StartupAddressLookup;
std::function<void(const QString &Text)> ShowAddressLookupFailure;

QString ReadStartupSettings()
{
    // Without an open settings file nothing is read or cleared.
    if (IniFile == nullptr)
        return QStringLiteral("Ini-file is not opened");
    VideoHistory.clear();
    CommandParsingLogLevel = IniFile->ReadInteger(Logging, QStringLiteral("CommandParsingLogLevel"), CommandParsingLogLevel);
    const QString Hardware = ReadHardware();
    if (!IsOk(Hardware))
        return Hardware;
    ReadNetwork();
    const QString Processor = LoadProcessor();
    if (!IsOk(Processor))
        return Processor;
    return ReadExercises();
}
