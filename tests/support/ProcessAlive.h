#pragma once
// Whether a process the test started still runs.

#include <QByteArray>
#include <QFile>
#include <QString>

// A process is alive when it exists and is not a zombie.
inline bool IsAlive(quint64 Id)
{
    QFile F(QStringLiteral("/proc/%1/stat").arg(Id));
    if (!F.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Stat = F.readAll();
    const qsizetype AfterName = Stat.lastIndexOf(')');
    return AfterName > 0 && Stat.size() > AfterName + 2 && Stat[AfterName + 2] != 'Z';
}
