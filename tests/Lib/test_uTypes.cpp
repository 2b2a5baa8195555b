/*
 * Checks the two result-text helpers: MakeError joins a name and a message with a colon and a
 * space even when either one is empty, and IsOk accepts only the exact text Ok.
 */
#include "Lib/uTypes.h"
#include <gtest/gtest.h>

TEST(ResultTexts, MakeErrorJoinsNameAndMessage)
{
    struct Case { QString Name, Text, Expected; };
    const Case Cases[] = {
        {QStringLiteral("ReadAllText"), QStringLiteral("нет файла"), QStringLiteral("ReadAllText: нет файла")},
        {QString(), QStringLiteral("msg"), QStringLiteral(": msg")},
        {QStringLiteral("Proc"), QString(), QStringLiteral("Proc: ")},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(MakeError(C.Name, C.Text), C.Expected);
}

TEST(ResultTexts, OnlyExactOkIsSuccess)
{
    EXPECT_TRUE(IsOk(QStringLiteral("Ok")));
    for (const char *Text : {"ok", "OK", "Ok ", "", " Ok"})
        EXPECT_FALSE(IsOk(QString::fromLatin1(Text))) << Text;
}
