/*
 * Fills a TApplicationVersion from the running program's version block in the constructor, or from
 * text in FromString, and orders two versions number by number.
 */
#include "Lib/ApplicationVersion.h"

#include "Lib/uAppVersion.h"
#include "Lib/uTypes.h"

#include <QRegularExpression>

std::unique_ptr<TApplicationVersion> ApplicationVersion;

namespace {

const QString FromStringName = QStringLiteral("TApplicationVersion.FromString");

// A whole decimal number, optionally signed, that fits 32 bits.
bool ToNumber(const QString &Text, qint32 &Number)
{
    // The pattern admits only digits with an optional sign, so blanks and other characters fail
    // before toInt is tried.
    static const QRegularExpression Decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!Decimal.match(Text).hasMatch())
        return false;
    bool Fits = false;
    const qint32 Value = Text.toInt(&Fits, 10);
    // A value outside 32 bits such as "2147483648" matches the pattern but fails toInt, and Number
    // then keeps its old value.
    if (Fits)
        Number = Value;
    return Fits;
}

} // namespace

TApplicationVersion::TApplicationVersion()
{
    TVersionInfo Info;
    Info.Load();
    const TVersionFixedInfo &Fixed = Info.GetFixedInfo();
    MajorNum = Fixed.FileVersion[0];
    MinorNum = Fixed.FileVersion[1];
    RevisionNum = Fixed.FileVersion[2];
    BuildNum = Fixed.FileVersion[3];
    FileDate = double(Fixed.FileDate);
}

QString TApplicationVersion::AsString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(MajorNum).arg(MinorNum).arg(RevisionNum).arg(BuildNum);
}

QString TApplicationVersion::FromString(const QString &Str)
{
    struct TPart {
        qint32 *Number;
        const char *Name;
    };
    const TPart Parts[] = {{&MajorNum, "Major"}, {&MinorNum, "Minor"}, {&RevisionNum, "Revision"}};
    qsizetype From = 0;
    for (const TPart &Part : Parts) {
        const qsizetype Point = Str.indexOf(QLatin1Char('.'), From);
        if (Point < 0)
            return MakeError(FromStringName, QStringLiteral("\".\" not found in ") + Str);
        const QString Digits = Str.mid(From, Point - From);
        if (!ToNumber(Digits, *Part.Number))
            return MakeError(FromStringName, QStringLiteral("Bad %1 version number ").arg(QLatin1String(Part.Name)) + Digits);
        From = Point + 1;
    }
    const QString Digits = Str.mid(From);
    if (!ToNumber(Digits, BuildNum))
        return MakeError(FromStringName, QStringLiteral("Bad Build version number ") + Digits);
    return Ok;
}

void TApplicationVersion::Assign(const TApplicationVersion &Source)
{
    MajorNum = Source.MajorNum;
    MinorNum = Source.MinorNum;
    RevisionNum = Source.RevisionNum;
    BuildNum = Source.BuildNum;
    FileDate = Source.FileDate;
}

bool operator>(const TApplicationVersion &A, const TApplicationVersion &B)
{
    // FileDate is not compared, so two equal versions give false both ways.
    if (A.MajorNum != B.MajorNum)
        return A.MajorNum > B.MajorNum;
    if (A.MinorNum != B.MinorNum)
        return A.MinorNum > B.MinorNum;
    if (A.RevisionNum != B.RevisionNum)
        return A.RevisionNum > B.RevisionNum;
    return A.BuildNum > B.BuildNum;
}
