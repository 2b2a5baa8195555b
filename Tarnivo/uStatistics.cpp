/*
 * Keeps run counters in one flat vector, found by a linear search on the pair of category and
 * name. SetProperty appends only when that search misses, so each pair occurs once. Clear empties
 * the vector and bumps a generation number, which voids every TCounterSlot filled before it, so
 * slot holders fall back to a search on their next increment.
 */
#include "Tarnivo/uStatistics.h"

#include <algorithm>

TStatistics Statistics;

void TStatistics::Clear()
{
    Data.clear();
    ++FGeneration;
}

qint32 TStatistics::PropertyIndex(qint32 PropCat, const QString &PropName) const
{
    for (qsizetype i = 0; i < qsizetype(Data.size()); ++i)
        if (Data[i].Category == PropCat && Data[i].Name == PropName)
            return qint32(i);
    return -1;
}

qint64 TStatistics::PropertyValue(qint32 PropCat, const QString &PropName) const
{
    const qint32 Index = PropertyIndex(PropCat, PropName);
    return Index < 0 ? 0 : Data[Index].Value;
}

qint32 TStatistics::CatPropertiesCount(qint32 PropCat) const
{
    return qint32(std::count_if(Data.begin(), Data.end(), [PropCat](const TProperty &P) {
        return PropCat == 0 || P.Category == PropCat;
    }));
}

qint32 TStatistics::CatPropertiesCountExceptOf(qint32 PropCat, const QString &PropName) const
{
    return qint32(std::count_if(Data.begin(), Data.end(), [PropCat, &PropName](const TProperty &P) {
        return (PropCat == 0 || P.Category == PropCat) && P.Name != PropName;
    }));
}

qint32 TStatistics::SetProperty(qint32 PropCat, const QString &PropName, qint64 PropValue)
{
    const qint32 Index = PropertyIndex(PropCat, PropName);
    if (Index >= 0) {
        Data[Index].Value = PropValue;
        return Index;
    }
    // A new counter starts with empty comments.
    Data.push_back({PropCat, PropName, PropValue, QString()});
    return qint32(Data.size() - 1);
}

qint32 TStatistics::IncProperty(qint32 PropCat, const QString &PropName)
{
    const qint32 Index = PropertyIndex(PropCat, PropName);
    if (Index >= 0) {
        ++Data[Index].Value;
        return Index;
    }
    return SetProperty(PropCat, PropName, 1);
}

qint32 TStatistics::FindAndIncrement(qint32 PropCat, const QString &PropName, TCounterSlot &Slot)
{
    Slot.FIndex = IncProperty(PropCat, PropName);
    // Stamping the current generation keeps the slot valid until the next Clear.
    Slot.FGeneration = FGeneration;
    return Slot.FIndex;
}

qint64 TStatistics::MinSubroutineLength() const
{
    qint64 Result = NoSubroutineLength;
    for (const TProperty &P : Data) {
        if (P.Category != CatSubroutineCall)
            continue;
        bool Valid = false;
        // Example: call counters commented "12", "5" and "x" give min(12, 5, 0) = 0; with no call
        // counter the start value 2147483647 is returned.
        qint64 Length = P.Comments.toLongLong(&Valid, 10);
        if (!Valid)
            Length = 0;
        Result = std::min(Result, Length);
    }
    return Result;
}
