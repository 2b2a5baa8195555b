/*
 * Decides whether the state a finished run left behind solves the current exercise. TaskComplete
 * switches on CurrentTaskType and calls one check per kind of exercise. The letter and word checks
 * scan MemoryImage for the rasters of TaskCharRasters through RasterCoords and RasterAt, then
 * reject any run that used the text-output service. The arithmetic check compares a register and
 * the run's Statistics with the ArithmExpression tree. The game checks pair the speed slider at
 * its maximum with a memory byte or letters on the screen, and the effect check asks VideoHistory.
 */
#include "Tarnivo/uTaskChecks.h"

#include <algorithm>

#include "Tarnivo/uComputer.h"
#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uStatistics.h"

namespace {

// Only the presence of this property under CatCommand is tested, not how often it occurred.
const QString TextOutputCounter = QStringLiteral("INT 16");
constexpr qint64 ButterflyCountAddress = 904;
// Compared with >= against the byte at ButterflyCountAddress: a byte of 10 or 12 wins, 9 does not.
constexpr qint32 CaughtButterfliesToWin = 10;

// The last pixel row at which a whole character cell fits on the screen.
qint32 LastCellRow()
{
    // For a screen 200 pixels high this gives row 192, whose cell covers rows 192..199.
    return MonitorHeight - 8;
}

bool TextOutputUsed()
{
    return Statistics.PropertyIndex(CatCommand, TextOutputCounter) >= 0;
}

bool HasRaster(qint32 LetterNum)
{
    // Rejects negative and past-the-end numbers, so callers may pass any index.
    return LetterNum >= 0 && size_t(LetterNum) < TaskCharRasters.size();
}

bool GameSpeedAtMaximum(const TSpeedSetting &Speed)
{
    // A position beyond Maximum also counts as maximum.
    return Speed.Position >= Speed.Maximum;
}

} // namespace

TMemoryImage MemoryImage()
{
    // The span is cut at MemorySize, so scans never reach the part of TheMemory beyond it. If
    // TheMemory is smaller, its own size is used.
    return TMemoryImage(TheMemory.data(), std::min<size_t>(TheMemory.size(), MemorySize));
}

bool RasterAt(TMemoryImage Mem, const TTaskCharRaster &Raster, qint64 X, qint64 Y)
{
    const qint64 W = MonitorWidthBytes;
    for (qint64 r = 0; r < 8; ++r) {
        // With X = 3 and Y = 10, rows 0..7 of the raster are read at 10W+3, 11W+3 and so on up to
        // 17W+3. X is not limited to the width, so a larger X wraps into the following pixel row.
        const qint64 At = (Y + r) * W + X;
        if (At < 0 || At >= qint64(Mem.size()) || Mem[size_t(At)] != Raster[size_t(r)])
            return false;
    }
    return true;
}

bool RasterCoords(TMemoryImage Mem, const TTaskCharRaster &Raster, qint32 &X, qint32 &Y, qint32 FirstRow,
                  qint32 LastRow)
{
    X = -1;
    Y = -1;
    // A negative LastRow means down to the last cell row, and any LastRow is clamped so the cell
    // fits. If FirstRow lies past Last the loop does not run and the answer is false with -1 and
    // -1.
    const qint32 Last = LastRow < 0 ? LastCellRow() : std::min(LastRow, LastCellRow());
    // Row-major scan, so the match returned is the topmost one and, within that row, the leftmost.
    for (qint32 Row = std::max(FirstRow, 0); Row <= Last; ++Row)
        for (qint32 Column = 0; Column < MonitorWidthBytes; ++Column)
            if (RasterAt(Mem, Raster, Column, Row)) {
                X = Column;
                Y = Row;
                return true;
            }
    return false;
}

bool LetterAt(TMemoryImage Mem, qint32 LetterNum, qint32 X, qint32 Y)
{
    return HasRaster(LetterNum) && RasterAt(Mem, TaskCharRasters[size_t(LetterNum)], X, Y);
}

bool LetterCoords(TMemoryImage Mem, qint32 LetterNum, qint32 &LetterX, qint32 &LetterY)
{
    if (!HasRaster(LetterNum)) {
        LetterX = -1;
        LetterY = -1;
        return false;
    }
    // Default row bounds: the whole screen height.
    return RasterCoords(Mem, TaskCharRasters[size_t(LetterNum)], LetterX, LetterY);
}

bool WordCoords(TMemoryImage Mem, qint32 &LetterX, qint32 &LetterY)
{
    LetterX = -1;
    LetterY = -1;
    for (qint32 Row = 0; Row <= LastCellRow(); ++Row)
        for (qint32 Column = 0; Column < MonitorWidthBytes; ++Column) {
            bool Match = true;
            // The loop stops at the first letter that does not match.
            for (size_t k = 0; k < TaskCharRasters.size() && Match; ++k)
                Match = RasterAt(Mem, TaskCharRasters[k], qint64(Column) + qint64(k), Row);
            if (Match) {
                LetterX = Column;
                LetterY = Row;
                return true;
            }
        }
    return false;
}

// -----------------------------------------------------------------------------
// Letters and words

namespace {

// The first occurrence exists, lies at the target when one is given, and the
// text-output service was not used.
bool FoundWithoutTextOutput(bool Found, qint32 X, qint32 Y, bool AtTarget)
{
    if (!Found)
        return false;
    // TaskX is in byte columns but TaskY is in character rows, so Y must be TaskY * 8. For example
    // TaskX = 5 and TaskY = 3 need X = 5 and Y = 24.
    if (AtTarget && (X != TaskX || qint64(Y) != qint64(TaskY) * 8))
        return false;
    // Checked last, so a correct picture still fails when text output was used.
    return !TextOutputUsed();
}

} // namespace

bool LetterInAnyCoordsTaskComplete()
{
    qint32 X, Y;
    // Only raster 0, the first letter, is sought.
    const bool Found = LetterCoords(MemoryImage(), 0, X, Y);
    return FoundWithoutTextOutput(Found, X, Y, false);
}

bool LetterAtSpecifiedCoordsTaskComplete()
{
    qint32 X, Y;
    const bool Found = LetterCoords(MemoryImage(), 0, X, Y);
    return FoundWithoutTextOutput(Found, X, Y, true);
}

bool WordInAnyCoordsTaskComplete()
{
    qint32 X, Y;
    const bool Found = WordCoords(MemoryImage(), X, Y);
    return FoundWithoutTextOutput(Found, X, Y, false);
}

bool WordAtSpecifiedCoordsTaskComplete()
{
    qint32 X, Y;
    const bool Found = WordCoords(MemoryImage(), X, Y);
    return FoundWithoutTextOutput(Found, X, Y, true);
}

// -----------------------------------------------------------------------------
// Arithmetic and logic

bool ArithmComplete()
{
    if (!ArithmExpression || TaskResultReg < 0 || size_t(TaskResultReg) >= Registers.size())
        return false;
    const TArithmNode &Tree = *ArithmExpression;
    // The result register holds the expression's value.
    if (Registers[size_t(TaskResultReg)] != quint64(qint64(Tree.Value)))
        return false;
    // Each arithmetic command as often as the expression has that operation.
    const std::pair<const char *, qint32> Commands[] = {
        {"ADD", Tree.AddNum()}, {"SUB", Tree.SubNum()}, {"MUL", Tree.MulNum()},
        {"DIV", Tree.DivNum()}, {"NOT", Tree.NotNum()},
    };
    // Counts must be equal, not just sufficient: one ADD too many fails the check.
    for (const auto &[Name, Count] : Commands)
        if (Statistics.PropertyValue(CatCommand, QString::fromLatin1(Name)) != Count)
            return false;
    // The expression's numbers and no others (0 is free), each executed as
    // often as the expression holds it.
    TValues Values;
    // The number of distinct values must equal the number of number properties other than "0". Any
    // executed number not in the expression therefore fails, and the loop below then checks each
    // count.
    Tree.GetValues(Values);
    if (qsizetype(Values.size()) != Statistics.CatPropertiesCountExceptOf(CatNumber, QStringLiteral("0")))
        return false;
    for (const TValue &V : Values)
        if (Statistics.PropertyValue(CatNumber, QString::number(V.Val)) != V.Count)
            return false;
    // The required number of subroutines, each returned from after one line or more.
    if (TaskSubroutinesCount != 0
        && (Statistics.CatPropertiesCount(CatSubroutineCall) != TaskSubroutinesCount
            || Statistics.MinSubroutineLength() < 1))
        return false;
    return true;
}

// -----------------------------------------------------------------------------
// Games

bool Game1Complete(const TSpeedSetting &Speed)
{
    if (!GameSpeedAtMaximum(Speed))
        return false;
    const TMemoryImage Mem = MemoryImage();
    // The size test comes before indexing, so a short image answers no.
    return qint64(Mem.size()) > ButterflyCountAddress && Mem[ButterflyCountAddress] >= CaughtButterfliesToWin;
}

bool Game2Complete(const TSpeedSetting &Speed)
{
    qint32 X, Y;
    // Letter 0 anywhere on the screen is enough; X and Y are discarded.
    return GameSpeedAtMaximum(Speed) && LetterCoords(MemoryImage(), 0, X, Y);
}

bool Game3Complete(const TSpeedSetting &Speed)
{
    qint32 X, Y;
    // Both letters 0 and 1 must appear somewhere; the second call overwrites X and Y.
    return GameSpeedAtMaximum(Speed) && LetterCoords(MemoryImage(), 0, X, Y)
        && LetterCoords(MemoryImage(), 1, X, Y);
}

// -----------------------------------------------------------------------------
// Effects

bool EffectComplete()
{
    return VideoHistory.EffectShown(EffectNum);
}

// -----------------------------------------------------------------------------

bool TaskComplete(const TSpeedSetting &Speed, QString &Error)
{
    // Cleared first, so only an unknown type leaves text in Error.
    Error.clear();
    switch (CurrentTaskType) {
    case LetterInAnyCoordsID: return LetterInAnyCoordsTaskComplete();
    case LetterAtSpecifiedCoordsID: return LetterAtSpecifiedCoordsTaskComplete();
    case WordInAnyCoordsID: return WordInAnyCoordsTaskComplete();
    case WordAtSpecifiedCoordsID: return WordAtSpecifiedCoordsTaskComplete();
    case Game1ID: return Game1Complete(Speed);
    case Game2ID: return Game2Complete(Speed);
    case Game3ID: return Game3Complete(Speed);
    case EffectID: return EffectComplete();
    // LastTaskID + 1 marks that every exercise of the pass has been given.
    case LastTaskID + 1: return false; // the pass is over
    default:
        // Both arithmetic ranges share one check; any other value falls through to the error text.
        if ((CurrentTaskType >= AddID && CurrentTaskType <= LastArithmTaskID)
            || (CurrentTaskType >= NotID && CurrentTaskType <= OrID))
            return ArithmComplete();
        Error = QStringLiteral("TaskComplete: Неизвестный тип задания ") + QString::number(CurrentTaskType);
        return false;
    }
}
