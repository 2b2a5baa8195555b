#pragma once
// A program folder for one test: a temporary directory in which the running
// program appears to live, so that its settings file and log files are
// written there. On destruction the foundation's global state is restored
// (settings object released, logging and lock bookkeeping reset, the real
// executable path reported again).

#include "Lib/uAppPath.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTempAppDir {
public:
    explicit TTempAppDir(const QString &ProgramName = QStringLiteral("Tarnivo")) : FProgramName(ProgramName)
    {
        ResetLoggingForTesting();
        SetAppExecutablePathForTesting(ExecutablePath());
    }
    ~TTempAppDir()
    {
        ResetLoggingForTesting();
        SetAppExecutablePathForTesting(QString());
    }
    TTempAppDir(const TTempAppDir &) = delete;
    TTempAppDir &operator=(const TTempAppDir &) = delete;

    [[nodiscard]] QString Path() const { return FDir.path(); }
    [[nodiscard]] QString FilePath(const QString &Name) const { return FDir.filePath(Name); }
    [[nodiscard]] QString ExecutablePath() const { return FilePath(FProgramName); }
    [[nodiscard]] QString IniPath() const { return FilePath(FProgramName + QStringLiteral(".ini")); }

    // Writes Bytes to a file of the folder; false on failure.
    bool WriteFile(const QString &Name, const QByteArray &Bytes) const
    {
        QFile File(FilePath(Name));
        return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Bytes) == Bytes.size();
    }
    bool WriteIni(const QString &Text) const
    {
        return WriteFile(FProgramName + QStringLiteral(".ini"), Text.toUtf8());
    }
    [[nodiscard]] QByteArray ReadFile(const QString &Name) const
    {
        QFile File(FilePath(Name));
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }

    // Writes the settings file, opens it and starts the log: "Ok" or the
    // first failure text.
    [[nodiscard]] QString StartLogging(const QString &IniText) const
    {
        if (!WriteIni(IniText))
            return QStringLiteral("cannot write ") + IniPath();
        QString Result = OpenIniFile();
        if (Result == QStringLiteral("Ok"))
            Result = InitLogFile();
        return Result;
    }

    // Names of the program's log files in the folder, sorted.
    [[nodiscard]] QStringList LogFiles() const
    {
        return QDir(Path()).entryList({FProgramName + QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    }
    // Content of the current log file, LogFilePath (empty when there is none).
    [[nodiscard]] static QString CurrentLogText()
    {
        QFile File(LogFilePath);
        return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
    }
    // The lines of the current log file after its header, record lines as
    // "level: text" (time and thread removed), cache dump lines as they are.
    [[nodiscard]] static QStringList CurrentLogRecords()
    {
        static const QRegularExpression Fields(
            QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: \\d+: "));
        QStringList Lines = CurrentLogText().split(QLatin1Char('\n'));
        if (!Lines.isEmpty() && Lines.last().isEmpty())
            Lines.removeLast();
        if (!Lines.isEmpty())
            Lines.removeFirst();
        for (QString &Line : Lines)
            Line.remove(Fields);
        return Lines;
    }

private:
    QString FProgramName;
    QTemporaryDir FDir;
};
