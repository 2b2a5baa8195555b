// Replays the fuzzing seed corpus and every past finding through the entry
// points the libFuzzer programs use (fuzz/FuzzTargets.h): none may crash,
// hang or draw a sanitizer report.
#include "fuzz/FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct TTarget {
    const char *Name; // the folder under fuzz/corpus and fuzz/findings
    void (*Run)(const QByteArray &);
};

const TTarget Targets[] = {
    {"program", FuzzProgramRun},
    {"settings", FuzzStartupSettings},
    {"cpu", FuzzProcessorDescription},
    {"tasks", FuzzTaskSettings},
    {"version", FuzzVersionReply},
    {"classroom", FuzzClassroomReplies},
    {"unzip", FuzzUpdateArchive},
};

// The files of fuzz/<Kind>/<Target>, sorted.
QStringList InputFiles(const char *Kind, const char *Target)
{
    const QDir Dir(QStringLiteral(TARNIVO_SOURCE_DIR "/fuzz/") + QLatin1String(Kind) + QLatin1Char('/') + QLatin1String(Target));
    QStringList Files;
    for (const QString &Name : Dir.entryList(QDir::Files, QDir::Name))
        Files << Dir.filePath(Name);
    return Files;
}

class FuzzReplay : public ::testing::TestWithParam<TTarget> {};

TEST_P(FuzzReplay, SeedsAndFindingsRunCleanly)
{
    const TTarget &Target = GetParam();
    const QStringList Seeds = InputFiles("corpus", Target.Name);
    EXPECT_FALSE(Seeds.isEmpty()) << "no seeds for " << Target.Name;
    for (const QString &Path : Seeds + InputFiles("findings", Target.Name)) {
        SCOPED_TRACE(Path.toStdString());
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        Target.Run(File.readAll());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(Targets),
                         [](const ::testing::TestParamInfo<TTarget> &Info) { return std::string(Info.param.Name); });

} // namespace
