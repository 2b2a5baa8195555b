#pragma once
// A running stand-in for the program the updater installs (built from
// tests/programs/ProgramStandIn.cpp): copied under the program's name into a
// program folder and started there, it writes its process id as a line of
// the file "started" beside it each time it starts.

#include "tests/support/ProcessAlive.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

class TStandIn {
public:
    // Copies the stand-in to Path (an executable file of its folder).
    explicit TStandIn(const QString &Path) : FPath(Path)
    {
        FCopied = QFile::copy(QStringLiteral(TARNIVO_STANDIN_PATH), Path) &&
                  QFile::setPermissions(Path, QFile::permissions(Path) | QFileDevice::ExeOwner);
    }
    // Every stand-in started from this folder is killed when the test ends.
    ~TStandIn()
    {
        for (const quint64 Id : Starts())
            if (IsAlive(Id))
                ::kill(pid_t(Id), SIGKILL);
    }
    TStandIn(const TStandIn &) = delete;
    TStandIn &operator=(const TStandIn &) = delete;

    // Starts it and waits until it runs; false when it does not.
    bool Start()
    {
        qint64 Id = 0;
        if (!FCopied || !QProcess::startDetached(FPath, {}, QFileInfo(FPath).path(), &Id))
            return false;
        return QTest::qWaitFor([&] { return Starts().contains(quint64(Id)); }, 5000);
    }

    // The process ids of every start, in order.
    [[nodiscard]] QList<quint64> Starts() const
    {
        QFile File(QFileInfo(FPath).path() + QStringLiteral("/started"));
        QList<quint64> Ids;
        if (File.open(QIODevice::ReadOnly))
            for (const QByteArray &Line : File.readAll().split('\n'))
                if (!Line.trimmed().isEmpty())
                    Ids.append(Line.trimmed().toULongLong());
        return Ids;
    }
    // Waits until it has been started Count times in all.
    bool WaitForStarts(int Count) const
    {
        return QTest::qWaitFor([&] { return Starts().size() >= Count; }, 5000) && Starts().size() == Count;
    }

    [[nodiscard]] QString Path() const { return FPath; }

private:
    QString FPath;
    bool FCopied = false;
};

} // namespace
