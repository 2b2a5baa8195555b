/*
 * Covers the string helpers through case tables: fixed-width upper-case hex, 1-based helpers that
 * count whole characters, a last-occurrence search, the IsSpaceChar rule and the file name taken
 * from a download address. Each failure message names the input.
 */
#include "Lib/uStrings.h"

#include <gtest/gtest.h>

TEST(Strings, HexFormsAreUpperCaseAndFixedWidth)
{
    EXPECT_EQ(HexByte(0), QStringLiteral("00"));
    EXPECT_EQ(HexByte(10), QStringLiteral("0A"));
    EXPECT_EQ(HexByte(171), QStringLiteral("AB"));
    EXPECT_EQ(HexByte(255), QStringLiteral("FF"));
    EXPECT_EQ(HexWord(4660), QStringLiteral("1234"));
    EXPECT_EQ(HexWord(0xBEEF), QStringLiteral("BEEF"));
    EXPECT_EQ(HexWord(0), QStringLiteral("0000"));
    EXPECT_EQ(HexDWord(1), QStringLiteral("00000001"));
    EXPECT_EQ(HexDWord(0xDEADBEEF), QStringLiteral("DEADBEEF"));
}

TEST(Strings, StrRightAndSubstrFromCountCharacters)
{
    // SubstrFrom(s, n) returns the text from the n-th character on, 1-based; StrRight(s, n)
    // returns the last n characters. An n of 0, a negative n or an n beyond the length gives
    // empty. "a😀b" counts three characters, so SubstrFrom(…, 2) gives "😀b" and SubstrFrom(…, 4)
    // gives empty.
    struct Case { const char *Str; qint32 N; const char *Right; const char *From; };
    const Case Cases[] = {
        {"AH", 1, "H", "AH"},
        {"AH", 2, "AH", "H"},
        {"AH", 3, "", ""},
        {"AH", 0, "", ""},
        {"AH", -1, "", ""},
        {"ДЯ", 1, "Я", "ДЯ"},
        {"ДЯ", 2, "ДЯ", "Я"},
        {"a😀b", 2, "😀b", "😀b"}, // a character outside the basic plane counts once
        {"", 1, "", ""},
    };
    for (const Case &C : Cases) {
        const QString Str = QString::fromUtf8(C.Str);
        EXPECT_EQ(StrRight(Str, C.N), QString::fromUtf8(C.Right)) << C.Str << " " << C.N;
        EXPECT_EQ(SubstrFrom(Str, C.N), QString::fromUtf8(C.From)) << C.Str << " " << C.N;
    }
    EXPECT_EQ(SubstrFrom(QStringLiteral("a😀b"), 3), QStringLiteral("b"));
    EXPECT_EQ(SubstrFrom(QStringLiteral("a😀b"), 4), QString());
}

TEST(Strings, RPosFindsTheLastOccurrence)
{
    // The result is the 1-based position of the last match, or 0 when there is no match or the
    // pattern is empty. In "😀b", "b" is found at 2 because the emoji counts once.
    struct Case { const char *Sub, *Str; qint32 Pos; };
    const Case Cases[] = {
        {"ab", "abcab", 4}, {"b", "abc", 2}, {"c", "abc", 3}, {"x", "abc", 0},
        {"abcd", "abc", 0}, {"", "abc", 0},  {"Я", "ЯaЯ", 3}, {"b", "😀b", 2},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(RPos(QString::fromUtf8(C.Sub), QString::fromUtf8(C.Str)), C.Pos) << C.Sub << " in " << C.Str;
}

TEST(Strings, SpaceCharsAreTheControlBytesAndBlankButNotLineEnds)
{
    for (int Code = 0; Code < 256; ++Code) {
        // Only the first character matters: codes 1 to 32 count as space, except 10 (LF) and 13
        // (CR). NUL and codes of 33 and above do not count, and an empty string is not space.
        const bool Expected = Code >= 1 && Code <= 32 && Code != 10 && Code != 13;
        EXPECT_EQ(IsSpaceChar(QString(QChar(Code)) + QStringLiteral("x")), Expected) << Code;
    }
    EXPECT_FALSE(IsSpaceChar(QString()));
    EXPECT_FALSE(IsSpaceChar(QStringLiteral("Я")));
}

TEST(Strings, FileNameOfADownloadAddress)
{
    struct Case { const char *URL, *Name; };
    // The name is the last part of the path, cut before whichever of "?" or "#" comes first, so
    // "a#frag?x" gives "a". A trailing slash, a query with no path, or an empty address gives
    // "index.html". An address with no path gives the host.
    const Case Cases[] = {
        {"https://example.org/files/Tarnivo.zip?x=1&y=2#part", "Tarnivo.zip"},
        {"https://example.org/files/", "index.html"},
        {"https://example.org", "example.org"},
        {"example.org/a/b.txt", "b.txt"},
        {"https://example.org/a#frag?x", "a"},
        {"https://example.org/?q=/x.zip", "index.html"},
        {"ftp://host/dir/file.tar.gz", "file.tar.gz"},
        {"", "index.html"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(ExtractFileNameFromURL(QString::fromUtf8(C.URL)), QString::fromUtf8(C.Name)) << C.URL;
}
