#include "Lib/ApplicationVersion.h"

#include <gtest/gtest.h>

namespace {

// Records a non-fatal failure, labelled with the input text, when FromString does not return "Ok",
// and returns the value either way so one bad case does not stop the loop.
TApplicationVersion Parsed(const QString &Text)
{
    TApplicationVersion V;
    EXPECT_EQ(V.FromString(Text), QStringLiteral("Ok")) << Text.toStdString();
    return V;
}

} // namespace

TEST(ApplicationVersion, CreateReadsTheRunningProgramsVersionBlock)
{
    // The test executable carries 2.2.0.114 with the file date 0x0123456789ABCDEF.
    const TApplicationVersion V;
    EXPECT_EQ(V.AsString(), QStringLiteral("2.2.0.114"));
    // 0x0123456789ABCDEF is 81985529216486895, and FileDate holds it as a double.
    EXPECT_EQ(V.FileDate, double(81985529216486895ULL));
}

TEST(ApplicationVersion, LaterVersionComparesGreater)
{
    struct Case {
        const char *A;
        const char *B;
        bool Greater;
    };
    const Case Cases[] = {
        {"2.2.0.114", "2.1.5.0", true},   {"2.1.5.0", "2.2.0.114", false}, {"3.0.0.0", "2.9.9.9", true},
        {"2.2.0.114", "2.2.0.114", false}, {"2.2.1.0", "2.2.0.999", true}, {"2.2.0.115", "2.2.0.114", true},
        {"2.2.0.9", "2.2.0.10", false},    {"10.0.0.0", "9.99.99.99", true},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(Parsed(QString::fromLatin1(C.A)) > Parsed(QString::fromLatin1(C.B)), C.Greater) << C.A << " > " << C.B;
}

TEST(ApplicationVersion, FromStringParsesOrNamesTheBadPart)
{
    struct Case {
        const char *Text;
        const char *Result;
        qint32 Major, Minor, Revision, Build; // afterwards; the running version is 2.2.0.114
    };
    const QString Own = QStringLiteral("TApplicationVersion.FromString: ");
    const Case Cases[] = {
        {"2.3.1.120", "Ok", 2, 3, 1, 120},
        {"-1.+2.0.7", "Ok", -1, 2, 0, 7},
        {"3.4.0", "\".\" not found in 3.4.0", 3, 4, 0, 114},
        {"2.3", "\".\" not found in 2.3", 2, 2, 0, 114},
        {"5.3", "\".\" not found in 5.3", 5, 2, 0, 114},
        {"7", "\".\" not found in 7", 2, 2, 0, 114},
        {"2.x.0.1", "Bad Minor version number x", 2, 2, 0, 114},
        {".2.0.1", "Bad Major version number ", 2, 2, 0, 114},
        {"3.3.r.1", "Bad Revision version number r", 3, 3, 0, 114},
        {"2.2.0.114.5", "Bad Build version number 114.5", 2, 2, 0, 114},
        {"2.2.0.", "Bad Build version number ", 2, 2, 0, 114},
        {"2.2.0.4294967297", "Bad Build version number 4294967297", 2, 2, 0, 114},
        {" 2.2.0.1", "Bad Major version number  2", 2, 2, 0, 114},
    };
    for (const Case &C : Cases) {
        TApplicationVersion V;
        const QString Result = V.FromString(QString::fromLatin1(C.Text));
        const QString Expected = QString::fromLatin1(C.Result);
        // Only failure texts carry the "TApplicationVersion.FromString: " prefix.
        EXPECT_EQ(Result, Expected == QLatin1String("Ok") ? Expected : Own + Expected) << C.Text;
        EXPECT_EQ(V.MajorNum, C.Major) << C.Text;
        EXPECT_EQ(V.MinorNum, C.Minor) << C.Text;
        EXPECT_EQ(V.RevisionNum, C.Revision) << C.Text;
        EXPECT_EQ(V.BuildNum, C.Build) << C.Text;
    }
}

TEST(ApplicationVersion, AssignCopiesNumbersAndFileDate)
{
    TApplicationVersion Source = Parsed(QStringLiteral("5.6.7.8"));
    Source.FileDate = 42;
    TApplicationVersion Target = Parsed(QStringLiteral("1.1.1.1"));
    Target.Assign(Source);
    EXPECT_EQ(Target.AsString(), QStringLiteral("5.6.7.8"));
    EXPECT_EQ(Target.FileDate, 42);
}
