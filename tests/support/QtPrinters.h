#pragma once
// Readable GoogleTest output for Qt texts: failures show the text itself
// instead of its bytes. The build includes this header first in every test
// file, so all of them print these types the same way.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

inline void PrintTo(const QStringList &Texts, std::ostream *Out)
{
    *Out << "{\n";
    for (const QString &Text : Texts)
        *Out << "  \"" << Text.toStdString() << "\"\n";
    *Out << '}';
}

inline void PrintTo(const QByteArray &Bytes, std::ostream *Out)
{
    *Out << '"' << Bytes.toStdString() << '"';
}
