/*
 * Text helpers for uppercase hexadecimal forms of bytes and words, code-point substrings and
 * searches, a blank test on a text's first character, file names taken from URLs, and errno
 * messages. Positions are 1-based and counted in code points rather than UTF-16 units, so a
 * surrogate pair counts as one character, and 0 or empty text means not found or out of range.
 */
#include "Lib/uStrings.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {
const char HexDigits[] = "0123456789ABCDEF";

// Blank-like byte values: 1 to 9, 11, 12 and 14 to 32.
bool IsSpaceByte(char32_t C)
{
    return (C >= 1 && C <= 32) && C != 10 && C != 13;
}
} // namespace

QString HexByte(quint8 b)
{
    // The high nibble comes first, then the low one, so b = 0xAB gives "AB".
    const QChar Digits[2] = {QLatin1Char(HexDigits[b >> 4]), QLatin1Char(HexDigits[b & 0x0F])};
    return QString(Digits, 2);
}

QString HexWord(quint16 w)
{
    // The halves are joined, so the output always has fixed width and zero padding: 0x0102 gives
    // "0102".
    return HexByte(quint8(w >> 8)) + HexByte(quint8(w & 0xFF));
}

QString HexDWord(quint32 w)
{
    // 0x12345678 gives "12345678", so leading zero bytes stay as "00".
    return HexWord(quint16(w >> 16)) + HexWord(quint16(w & 0xFFFF));
}

QString StrRight(const QString &Str, qint32 Count)
{
    const QList<uint> CodePoints = Str.toUcs4();
    // A Count larger than the length yields empty text, not the whole string.
    if (Count <= 0 || Count > CodePoints.size())
        return QString();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(CodePoints.constData()) + (CodePoints.size() - Count), Count);
}

QString SubstrFrom(const QString &Str, qint32 From)
{
    const QList<uint> CodePoints = Str.toUcs4();
    // From is 1-based: From = 2 on "abc" gives "bc", and From = 4 gives empty text.
    if (From < 1 || From > CodePoints.size())
        return QString();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(CodePoints.constData()) + (From - 1),
                             CodePoints.size() - (From - 1));
}

qint32 RPos(const QString &Substr, const QString &Str)
{
    if (Substr.isEmpty())
        return 0; // an empty text occurs nowhere
    // lastIndexOf counts UTF-16 units, so the index is converted to code points below.
    const qsizetype Index = Str.lastIndexOf(Substr);
    if (Index < 0)
        return 0;
    // Code points before the match, plus one.
    return qint32(QStringView(Str).left(Index).toUcs4().size()) + 1;
}

bool IsSpaceChar(const QString &c)
{
    // Only the first UTF-16 unit is tested; line feed and carriage return do not count as blanks,
    // but tab does.
    return !c.isEmpty() && IsSpaceByte(c.front().unicode());
}

QString ExtractFileNameFromURL(const QString &URL)
{
    QString Rest = URL;
    const qsizetype Scheme = Rest.indexOf(QLatin1String("://"));
    if (Scheme >= 0)
        Rest = Rest.mid(Scheme + 3);
    // The query and fragment are cut before the last delimiter is sought, so a '/' inside them is
    // ignored.
    const qsizetype Query = Rest.indexOf(QLatin1Char('?'));
    if (Query >= 0)
        Rest.truncate(Query);
    const qsizetype Fragment = Rest.indexOf(QLatin1Char('#'));
    if (Fragment >= 0)
        Rest.truncate(Fragment);
#ifdef Q_OS_WIN
    qsizetype Delimiter = -1;
    // A backslash or drive colon also ends the folder part, and the rightmost of the three wins.
    for (const QChar C : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        Delimiter = std::max(Delimiter, Rest.lastIndexOf(C));
#else
    const qsizetype Delimiter = Rest.lastIndexOf(QLatin1Char('/'));
#endif
    const QString Name = Rest.mid(Delimiter + 1);
    return Name.isEmpty() ? QStringLiteral("index.html") : Name;
}

QString ErrnoText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }
