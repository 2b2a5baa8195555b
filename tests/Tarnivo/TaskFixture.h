#pragma once
// The exercises on the shipped machine: processor description, font, a
// temporary program folder (the log's message cache is read for the log
// lines), a fixed random seed and a presenter that counts what it is asked
// to show.

#include <gtest/gtest.h>

#include "Lib/uLogFiles.h"
#include "Lib/uRandom.h"
#include "Tarnivo/TaskPresenter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"
#include "tests/Tarnivo/ShippedMachine.h"
#include "tests/Tarnivo/ShippedProgramDir.h"

class TCountingPresenter final : public TTaskPresenter {
public:
    [[nodiscard]] QString Execute() override
    {
        ++Shown;
        ShownTypes.push_back(CurrentTaskType);
        return Answer;
    }
    int Shown = 0;
    std::vector<qint32> ShownTypes;
    QString Answer = QStringLiteral("Ok");
};

class TaskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpShippedMachine();
        ASSERT_EQ(LoadFont8x8(QStringLiteral(TARNIVO_SOURCE_DIR "/data/8X8WIN1251.FNT")), Ok);
        ResetTaskSettings();
        for (TTask &Task : Tasks)
            Task.Num = 0;
        SetRandomSeed(20261217);
        SetTaskPresenter(&Presenter);
    }
    void TearDown() override
    {
        SetTaskPresenter(nullptr);
        ResetTaskSettings();
        ResetProcessorDescription();
        SaveVideoHistory = false;
    }

    // The log lines written since the fixture started, oldest first.
    static QStringList LogLines() { return LogCacheContents(); }
    static QString LastLogLine()
    {
        const QStringList Lines = LogLines();
        return Lines.isEmpty() ? QString() : Lines.last();
    }

    // The font raster of letter Letter of Alphabet.
    static TTaskCharRaster FontLetter(QChar Letter)
    {
        const qint32 Code = 192 + qint32(Alphabet.indexOf(Letter));
        TTaskCharRaster R{};
        for (int Row = 0; Row < 8; ++Row)
            R[size_t(Row)] = Font8x8[size_t(Code * 8 + Row)];
        return R;
    }

    TShippedProgramDir App;
    TCountingPresenter Presenter;
};
