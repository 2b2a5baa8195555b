// The screen history of a run (Tarnivo/VideoHistory.h).
//
// The effect check asks: in the first snapshot that shows the smiley, where
// is it (first in scan order); and then, for each phase of the effect in
// turn, is there a snapshot from the one that matched last (included) onward
// that shows the phase's picture at that place. Because every question only
// moves forward, it is answered as the snapshots arrive, for all effects at
// once, and no snapshot but the newest needs to be kept.
#include <algorithm>
#include <cstring>
#include <exception>

#include "Tarnivo/VideoHistory.h"

#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskChecks.h"

static_assert(TVideoHistory::EffectsCount == LastEffectNum + 1);

TVideoHistory VideoHistory;

namespace {

QString AddToVideoHistory()
{
    return VideoHistory.Add();
}

void ClearVideoHistory()
{
    VideoHistory.clear();
}

// The history follows the machine's screen from the start of the program
// (the machine's hook is constant-initialised, so nothing undoes this).
[[maybe_unused]] const bool HookInstalled = (SetScreenHistoryHook({AddToVideoHistory, ClearVideoHistory}), true);

// Index of the first byte where A and B differ, or Count.
size_t FirstDifference(const quint8 *A, const quint8 *B, size_t Count)
{
    size_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        quint64 a, b;
        std::memcpy(&a, A + i, 8);
        std::memcpy(&b, B + i, 8);
        if (a != b)
            break;
    }
    while (i < Count && A[i] == B[i])
        ++i;
    return i;
}

// Index of the last byte where A and B differ; at least From, which differs.
size_t LastDifference(const quint8 *A, const quint8 *B, size_t From, size_t Count)
{
    size_t End = Count;
    while (End >= From + 8) {
        quint64 a, b;
        std::memcpy(&a, A + End - 8, 8);
        std::memcpy(&b, B + End - 8, 8);
        if (a != b)
            break;
        End -= 8;
    }
    size_t i = End - 1;
    while (i > From && A[i] == B[i])
        --i;
    return i;
}

// The first place of the smiley in Screen, when the previous snapshot held
// none and only bytes From..To changed. A new smiley holds a changed byte:
// it stands in the column of one and starts at most seven rows above it.
bool NewSmileCoords(TMemoryImage Screen, qint64 From, qint64 To, qint32 &X, qint32 &Y)
{
    X = Y = -1;
    const qint64 W = MonitorWidthBytes;
    const qint64 FirstRow = std::max<qint64>(From / W - 7, 0);
    const qint64 LastRow = std::min<qint64>(To / W, MonitorHeight - 8);
    const bool AllColumns = To - From + 1 >= W;
    const qint64 FirstColumn = From % W, LastColumn = To % W;
    auto Changed = [&](qint64 Column) {
        if (AllColumns)
            return true;
        return FirstColumn <= LastColumn ? Column >= FirstColumn && Column <= LastColumn
                                         : Column >= FirstColumn || Column <= LastColumn;
    };
    for (qint64 Row = FirstRow; Row <= LastRow; ++Row)
        for (qint64 Column = 0; Column < W; ++Column)
            if (Changed(Column) && RasterAt(Screen, SmileRaster, Column, Row)) {
                X = qint32(Column);
                Y = qint32(Row);
                return true;
            }
    return false;
}

} // namespace

QString TVideoHistory::Add()
{
    const size_t Size = size_t(std::max(VideoMemorySize, 0));
    const size_t Copied = std::min(Size, TheMemory.size());
    try {
        if (FCount == 0 || FLast.size() != Size) {
            FLast.assign(Size, 0);
            std::copy_n(TheMemory.begin(), Copied, FLast.begin());
            ++FCount;
            Follow(0, qint64(Size) - 1, true);
            return Ok;
        }
    } catch (const std::exception &E) {
        return QString::fromLocal8Bit(E.what());
    }
    // Bytes beyond the memory stay 0 in every snapshot of one history.
    const size_t From = FirstDifference(FLast.data(), TheMemory.data(), Copied);
    if (From == Copied)
        return Ok; // the screen has not changed
    const size_t To = LastDifference(FLast.data(), TheMemory.data(), From, Copied);
    std::copy(TheMemory.begin() + qsizetype(From), TheMemory.begin() + qsizetype(To) + 1,
              FLast.begin() + qsizetype(From));
    ++FCount;
    Follow(qint64(From), qint64(To), false);
    return Ok;
}

void TVideoHistory::Follow(qint64 From, qint64 To, bool Whole)
{
    const qint64 W = MonitorWidthBytes;
    if (W <= 0)
        return;
    const TMemoryImage Screen(FLast.data(), FLast.size());
    if (!FSmileFound) {
        qint32 X, Y;
        if (!(Whole ? RasterCoords(Screen, SmileRaster, X, Y) : NewSmileCoords(Screen, From, To, X, Y)))
            return;
        FSmileFound = true;
        FSmileX = X;
        FSmileY = Y;
        for (qint32 Effect = 0; Effect < EffectsCount; ++Effect) {
            FPhases[size_t(Effect)] = 0;
            FNextPicture[size_t(Effect)] = SmileRaster;
            ApplyEffectFase(FNextPicture[size_t(Effect)], Effect, 0);
        }
        Whole = true; // phases may follow in this very snapshot
    }
    // A cell that did not change shows no picture it did not show before.
    const qint64 CellFirst = qint64(FSmileY) * W + FSmileX;
    const qint64 CellLast = CellFirst + 7 * W;
    if (!Whole && (To < CellFirst || From > CellLast))
        return;
    for (qint32 Effect = 0; Effect < EffectsCount; ++Effect) {
        qint32 &Phases = FPhases[size_t(Effect)];
        TTaskCharRaster &Picture = FNextPicture[size_t(Effect)];
        const qint32 Count = EffectFasesNum[size_t(Effect)];
        while (Phases < Count && RasterAt(Screen, Picture, FSmileX, FSmileY)) {
            ++Phases;
            if (Phases < Count)
                ApplyEffectFase(Picture, Effect, Phases);
        }
    }
}

void TVideoHistory::clear()
{
    FCount = 0;
    TMemory().swap(FLast);
    FSmileFound = false;
    FSmileX = -1;
    FSmileY = -1;
    FPhases.fill(0);
}

bool TVideoHistory::SmileCoords(qint32 &X, qint32 &Y) const
{
    X = FSmileX;
    Y = FSmileY;
    return FSmileFound;
}

qint32 TVideoHistory::EffectPhasesShown(qint32 Effect) const
{
    if (!FSmileFound || Effect < 0 || Effect >= EffectsCount)
        return 0;
    return FPhases[size_t(Effect)];
}

bool TVideoHistory::EffectShown(qint32 Effect) const
{
    return FSmileFound && Effect >= 0 && Effect < EffectsCount
        && FPhases[size_t(Effect)] >= EffectFasesNum[size_t(Effect)];
}
