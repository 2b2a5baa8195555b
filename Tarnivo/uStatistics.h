#pragma once
// Counters of what one run of a pupil's program used: the commands executed,
// the number operands, the labels used as operands and the subroutines
// called. Emptied when a run starts; read by the exercise checks and shown by
// the statistics window. User-interface thread only.

#include <QString>

#include <array>
#include <vector>

inline constexpr qint32 CatCommand = 1;        // executed commands, by mnemonic ("INT 16" for services)
inline constexpr qint32 CatNumber = 2;         // number operands, as unsigned decimal text
inline constexpr qint32 CatLabel = 3;          // labels used as line operands, upper case
inline constexpr qint32 CatSubroutineCall = 4; // successful calls, by upper-cased parameter text

// Captions of the categories, indexed 1..4 (element 0 is unused).
inline const std::array<QString, 5> CatNames{
    QString(),
    QStringLiteral("команда"),
    QStringLiteral("число"),
    QStringLiteral("метка"),
    QStringLiteral("вызов подпрограммы"),
};

// The result of MinSubroutineLength when no subroutine was called.
inline constexpr qint64 NoSubroutineLength = 2147483647;

struct TProperty {
    qint32 Category = 0;
    QString Name; // unique within its category, case-sensitive
    qint64 Value = 0;
    QString Comments; // for calls: the length in lines of the latest completed call
};

class TStatistics;

// Where a counter stands in the list, found by name once and then reached by
// its index until the list is cleared. Lines keep one per counted item, so
// that counting while a program runs costs an increment.
class TCounterSlot {
private:
    friend class TStatistics;
    qint32 FIndex = -1;
    quint64 FGeneration = 0; // of the list when FIndex was found
};

class TStatistics {
public:
    // Counters in the order they were first created; indexes stay valid
    // until the next Clear.
    std::vector<TProperty> Data;

    void Clear();
    // Index of the counter (PropCat, PropName), -1 when there is none.
    [[nodiscard]] qint32 PropertyIndex(qint32 PropCat, const QString &PropName) const;
    // Its value, 0 when there is none.
    [[nodiscard]] qint64 PropertyValue(qint32 PropCat, const QString &PropName) const;
    // Number of counters of the category (0 = all).
    [[nodiscard]] qint32 CatPropertiesCount(qint32 PropCat) const;
    // Number of counters of the category (0 = all) whose name is not PropName.
    [[nodiscard]] qint32 CatPropertiesCountExceptOf(qint32 PropCat, const QString &PropName) const;
    // Sets the value (comments kept) or appends a new counter; its index.
    qint32 SetProperty(qint32 PropCat, const QString &PropName, qint64 PropValue);
    // Adds 1 (a new counter starts at 1); its index.
    qint32 IncProperty(qint32 PropCat, const QString &PropName);
    // IncProperty through a slot: the same counter, found by name only the
    // first time after each Clear.
    Q_ALWAYS_INLINE qint32 IncProperty(qint32 PropCat, const QString &PropName, TCounterSlot &Slot)
    {
        const std::size_t Index = std::size_t(Slot.FIndex);
        if (Slot.FGeneration == FGeneration && Index < Data.size()) {
            ++Data[Index].Value;
            return Slot.FIndex;
        }
        return FindAndIncrement(PropCat, PropName, Slot);
    }
    // Smallest length in the comments of the call counters (a comment that
    // is not a number reads as 0); NoSubroutineLength when there is none.
    [[nodiscard]] qint64 MinSubroutineLength() const;

private:
    qint32 FindAndIncrement(qint32 PropCat, const QString &PropName, TCounterSlot &Slot);

    quint64 FGeneration = 1; // grows with every Clear; slots of older ones are void
};

extern TStatistics Statistics;
