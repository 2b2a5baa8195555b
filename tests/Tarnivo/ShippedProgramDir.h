#pragma once
// A temporary program folder holding copies of the shipped runtime files
// (settings, processor description, font, word list, game program), as the emulator finds them beside
// its executable.

#include "tests/support/TempAppDir.h"

#include <QFile>

class TShippedProgramDir : public TTempAppDir {
public:
    // Copies data/<Name> into the folder; false on failure.
    bool CopyShipped(const QString &Name) const
    {
        QFile Source(QStringLiteral(TARNIVO_SOURCE_DIR "/data/") + Name);
        return Source.open(QIODevice::ReadOnly) && WriteFile(Name, Source.readAll());
    }
    bool CopyShippedFiles() const
    {
        return CopyShipped(QStringLiteral("Tarnivo.ini")) && CopyShipped(QStringLiteral("Pupils.cpu")) &&
               CopyShipped(QStringLiteral("8X8WIN1251.FNT")) && CopyShipped(QStringLiteral("words.dat")) &&
               CopyShipped(QStringLiteral("game1.asm"));
    }
};
