#pragma once
// The checks run when a pupil's program has finished: whether the state the
// run left behind solves the current exercise. They read the memory (the
// screen at its start), the screen history, the registers, the statistics of
// the run and the position of the main window's speed slider, which the
// caller hands in; they change nothing.
//
// A letter stands at byte column X and pixel row Y of a memory image M when
// M[(Y + r) * MonitorWidthBytes + X] equals row r of its raster for r = 0..7:
// any pixel row, byte-aligned columns only. A position whose bytes would lie
// beyond the end of the image never matches and is never read.
//
// User-interface thread only.

#include <QString>

#include <span>

#include "Tarnivo/uTask.h"

// A memory image: the whole memory or a copy of the screen.
using TMemoryImage = std::span<const quint8>;

// The main window's speed slider; the game checks want it at its maximum.
struct TSpeedSetting {
    qint32 Position = 0;
    qint32 Maximum = 0;
};

// The memory as the checks read it.
[[nodiscard]] TMemoryImage MemoryImage();

// Raster stands at (X, Y) of Mem.
[[nodiscard]] bool RasterAt(TMemoryImage Mem, const TTaskCharRaster &Raster, qint64 X, qint64 Y);
// The first position of Raster in Mem, scanning pixel rows FirstRow to
// LastRow (within 0 .. MonitorHeight - 8) and, in each, the byte columns from
// the left; -1 and -1 when there is none.
[[nodiscard]] bool RasterCoords(TMemoryImage Mem, const TTaskCharRaster &Raster, qint32 &X, qint32 &Y,
                                qint32 FirstRow = 0, qint32 LastRow = -1);

// Raster LetterNum of TaskCharRasters stands at (X, Y); no when there is no such raster.
[[nodiscard]] bool LetterAt(TMemoryImage Mem, qint32 LetterNum, qint32 X, qint32 Y);
// The first position of raster LetterNum on the screen part of Mem, or -1 and -1.
[[nodiscard]] bool LetterCoords(TMemoryImage Mem, qint32 LetterNum, qint32 &LetterX, qint32 &LetterY);
// The first position where all rasters of TaskCharRasters stand side by side
// (letter k at byte X + k, continuing on the next pixel row past the right
// edge), or -1 and -1. Without rasters the first position matches.
[[nodiscard]] bool WordCoords(TMemoryImage Mem, qint32 &LetterX, qint32 &LetterY);

// The checks of the kinds of exercise.
[[nodiscard]] bool LetterInAnyCoordsTaskComplete();
[[nodiscard]] bool LetterAtSpecifiedCoordsTaskComplete();
[[nodiscard]] bool WordInAnyCoordsTaskComplete();
[[nodiscard]] bool WordAtSpecifiedCoordsTaskComplete();
[[nodiscard]] bool ArithmComplete();
[[nodiscard]] bool Game1Complete(const TSpeedSetting &Speed);
[[nodiscard]] bool Game2Complete(const TSpeedSetting &Speed);
[[nodiscard]] bool Game3Complete(const TSpeedSetting &Speed);
[[nodiscard]] bool EffectComplete();

// The check of the current exercise. Once the pass is over the answer is no.
// An unknown exercise type answers no and leaves in Error the text to show
// ("TaskComplete: Неизвестный тип задания " and the type); Error is emptied
// otherwise.
[[nodiscard]] bool TaskComplete(const TSpeedSetting &Speed, QString &Error);
