/*
 * Tests for the updater's main window, TMainForm. Each test builds a temporary program folder and
 * creates the window with an argument list. `ShowAndStart` shows the window and waits for its
 * start-up to finish. The tests then check the error windows, labels, files, backups and log
 * records that start-up and the update action leave behind. `TNextModal` handlers catch the modal
 * windows that start-up or an update opens and close them. A handler that must catch a start-up
 * error is therefore created before the window is shown.
 */
#include "Updater/uMain.h"

#include "Lib/uTypes.h"
#include "Lib/uerrormessage.h"
#include "tests/support/NextModal.h"
#include "tests/support/TempAppDir.h"
#include "tests/Updater/ZipBuilder.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Updater;

namespace {

// This is the window title before start-up. `ShowAndStart` treats any other title as proof that
// start-up ran, because start-up adds the target name, as in `Caption` + " Quorvel".
const QString Caption = QStringLiteral("Обновление программы");
// A shell script that, when run, writes a file named started next to itself. The successful-update
// test packs it as the new program, so the appearance of that file shows the updated program was
// launched.
const QByteArray StartMarker = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

// The program folder of the updater, with its shipped settings file.
struct TUpdaterDir : TTempAppDir {
    // The settings file is copied from the source tree so start-up can find it. The
    // missing-settings test uses a bare `TTempAppDir` instead to get the failure.
    TUpdaterDir() : TTempAppDir(QStringLiteral("Update"))
    {
        QFile Shipped(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Update.ini"));
        EXPECT_TRUE(Shipped.open(QIODevice::ReadOnly));
        EXPECT_TRUE(WriteFile(QStringLiteral("Update.ini"), Shipped.readAll()));
    }
};

// Reads and closes the next error window: its text.
struct TNextError {
    QString Text;
    // Runs on the next modal window. If the window is not a `TErrorMessage`, `ASSERT_NE` fails and
    // returns only from this lambda, leaving `Text` empty. `accept()` closes the window so the
    // updater's code can go on.
    TNextModal Modal{[this](QWidget *W) {
        auto *Window = qobject_cast<TErrorMessage *>(W);
        ASSERT_NE(Window, nullptr) << W->metaObject()->className();
        Text = Window->Memo1->toPlainText();
        Window->accept();
    }};
};

// Shows the window and waits until its start-up has run.
void ShowAndStart(TMainForm &Form)
{
    Form.show();
    // The title changes only after start-up, which runs once the window is shown. The test stops
    // if that takes more than 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.windowTitle() != Caption; }, 5000)) << "start-up did not run";
}

} // namespace

TEST(UpdaterWindow, WithoutArgumentShowsTheUsageAndUpdatesQuorvel)
{
    TUpdaterDir App;
    TNextError Error;
    // With no arguments, the constructor keeps `Caption` and the label's placeholder text until
    // start-up runs.
    TMainForm Form({});
    EXPECT_EQ(Form.windowTitle(), Caption);
    EXPECT_EQ(Form.StageLabel->text(), QStringLiteral("StageLabel"));

    ShowAndStart(Form);

    // Start-up reports the usage error but still falls back to the target Quorvel and leaves the
    // update action enabled.
    EXPECT_TRUE(Error.Modal.Done);
    EXPECT_EQ(Error.Text, QStringLiteral("Usage: Plivorn <target_exe>"));
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Обновление программы Quorvel"));
    EXPECT_EQ(Form.Target, QStringLiteral("Quorvel"));
    EXPECT_EQ(Form.TargetExe, QStringLiteral("Quorvel"));
    EXPECT_TRUE(Form.TheUpdateAction->isEnabled());
    EXPECT_EQ(Form.StageLabel->text(), QString());
    EXPECT_TRUE(App.CurrentLogRecords().contains(QStringLiteral("01: Application Started")));
}

TEST(UpdaterWindow, LayoutAndButton)
{
    TUpdaterDir App;
    TMainForm Form({QStringLiteral("Tarnivo")});
    ShowAndStart(Form);
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Обновление программы Tarnivo"));
    // The fixed layout gives later resizes a known starting point.
    EXPECT_EQ(Form.size(), QSize(535, 91));
    EXPECT_EQ(Form.StageLabel->pos(), QPoint(22, 10));
    EXPECT_EQ(Form.UpdateProgress->geometry(), QRect(24, 32, 361, 25));
    EXPECT_EQ(Form.UpdateProgress->minimum(), 0);
    EXPECT_EQ(Form.UpdateProgress->maximum(), 100);
    EXPECT_EQ(Form.BitBtn1->geometry(), QRect(402, 34, 118, 38));
    EXPECT_EQ(Form.BitBtn1->text(), QStringLiteral("Обновить"));
    EXPECT_FALSE(Form.BitBtn1->icon().isNull());
    EXPECT_EQ(Form.BitBtn1->iconSize(), QSize(20, 20));

    // Anchors: the bar grows to the right, the button keeps to the right and bottom.
    Form.resize(635, 131);
    // Growing the window by 100 by 40 widens the bar from 361 to 461 while its left edge stays at
    // 24.
    EXPECT_EQ(Form.UpdateProgress->geometry(), QRect(24, 32, 461, 25));
    // The button moves by the same amounts, from (402, 34) to (502, 74), keeping its size.
    EXPECT_EQ(Form.BitBtn1->geometry(), QRect(502, 74, 118, 38));

    // The check mark is dark and drawn on a clear ground.
    const QImage Mark = CheckMarkPicture().toImage();
    EXPECT_EQ(Mark.size(), QSize(20, 20));
    // The corner pixel is fully transparent. Pixel (8, 15) lies on the stroke of the check mark.
    EXPECT_EQ(qAlpha(Mark.pixel(0, 0)), 0);
    EXPECT_LT(qGray(Mark.pixel(8, 15)), 100);
    EXPECT_GT(qAlpha(Mark.pixel(8, 15)), 200);
}

TEST(UpdaterWindow, MissingSettingsFileEndsTheProgramWithAMessage)
{
    // No Update.ini is written, so start-up must fail on the missing settings.
    TTempAppDir App(QStringLiteral("Update"));
    QString Shown;
    TNextModal Box([&](QWidget *W) {
        auto *MessageBox = qobject_cast<QMessageBox *>(W);
        ASSERT_NE(MessageBox, nullptr) << W->metaObject()->className();
        Shown = MessageBox->text();
        MessageBox->accept();
    });
    TMainForm Form({QStringLiteral("Tarnivo")});
    Form.show();
    // Start-up ends the program after the message box is accepted, so the window hides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 5000));
    EXPECT_EQ(Shown, QStringLiteral("Файл настроек приложения ") + App.FilePath(QStringLiteral("Update.ini")) +
                         QStringLiteral(" не найден"));
}

TEST(UpdaterWindow, TargetWithAFolderIsRefusedAndNothingRuns)
{
    TUpdaterDir App;
    TNextError Error;
    // The argument carries a folder part, so `CheckTarget` rejects it and the error shows the same
    // text.
    TMainForm Form({QStringLiteral("../Tarnivo")});
    ShowAndStart(Form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Error.Modal.Done; }, 5000));
    EXPECT_EQ(Error.Text, Updater::CheckTarget(QStringLiteral("../Tarnivo")));
    EXPECT_FALSE(Form.TheUpdateAction->isEnabled());
    EXPECT_FALSE(Form.BitBtn1->isEnabled());
    // Pressing Return must not start an update. The missing backups folder below proves nothing
    // ran.
    QTest::keyClick(&Form, Qt::Key_Return);
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(UpdateBackupsDir)));
}

TEST(UpdaterWindow, FailedStageShowsTheErrorAndWaitsForAnotherPress)
{
    TUpdaterDir App;
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "old"));
    // The archive passes the checks before the program is ended; its data
    // turns out damaged while it is unpacked.
    const QByteArray Data(300000, 'd');
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("data.bin"), Data}}));
    // The 300000 bytes of data are large enough to be damaged inside the archive, while the checks
    // done before the program is ended still pass.
    ASSERT_TRUE(DamageStoredData(App.FilePath(QStringLiteral("Tarnivo.zip")), Data));
    TMainForm Form({QStringLiteral("Tarnivo")});
    ShowAndStart(Form);

    QString ErrorText;
    bool EnabledDuringError = true;
    // Created after start-up so that it catches the update's error rather than a start-up one. It
    // records whether the action was disabled while the error was on screen.
    TNextModal Error([&](QWidget *W) {
        EnabledDuringError = Form.TheUpdateAction->isEnabled();
        ErrorText = static_cast<TErrorMessage *>(W)->Memo1->toPlainText();
        static_cast<TErrorMessage *>(W)->accept();
    });
    QTest::keyClick(Form.BitBtn1, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Error.Done; }, 5000));

    const QString Archive = App.FilePath(QStringLiteral("Tarnivo.zip"));
    EXPECT_TRUE(ErrorText.startsWith(QStringLiteral("TMainForm.TheUpdateActionExecute: TMainForm.ExtractFiles: "
                                                    "Не удается распаковать архив ") + Archive + QStringLiteral(". ")))
        << ErrorText.toStdString();
    // The action is disabled while a stage runs and enabled again after the error, so the user can
    // press once more.
    EXPECT_FALSE(EnabledDuringError);
    EXPECT_TRUE(Form.TheUpdateAction->isEnabled());
    EXPECT_TRUE(Form.BitBtn1->isEnabled());
    EXPECT_TRUE(Form.isVisible());
    // The label and bar keep the stage that failed and the progress of the finished backup stage.
    EXPECT_EQ(Form.StageLabel->text(), QStringLiteral("Распаковка новых файлов"));
    EXPECT_EQ(Form.UpdateProgress->value(), 100) << "the backup's progress stays";

    const QStringList Log = App.CurrentLogRecords();
    const QString ErrorRecord = QStringLiteral("00: TMainForm.TheUpdateActionExecute: Error!!! TMainForm.ExtractFiles: "
                                               "Не удается распаковать архив ");
    EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [&](const QString &Line) { return Line.startsWith(ErrorRecord); }))
        << Log.join(QLatin1Char('\n')).toStdString();
    // The record for waiting on the target to end is indented by two spaces under the action's own
    // records.
    EXPECT_TRUE(Log.contains(QStringLiteral("01:   TMainForm.TheUpdateActionExecuteWaitForProcessTerminate(Tarnivo)")))
        << Log.join(QLatin1Char('\n')).toStdString();
}

TEST(UpdaterWindow, SuccessfulUpdateStartsTheProgramAndClosesTheWindow)
{
    TUpdaterDir App;
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "old"));
    // The entry is stored with mode 0644, without execute bits, yet the test expects the started
    // file. The updated program must therefore be launched anyway.
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0644}}));
    TMainForm Form({QStringLiteral("Tarnivo")});
    ShowAndStart(Form);

    // Enter on the keypad starts the update, as Return does in the other tests.
    QTest::keyClick(&Form, Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 10000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(App.FilePath(QStringLiteral("started"))); }, 5000));
    // The old program is kept in the backups folder, and the archive is left in place after the
    // update.
    EXPECT_EQ(App.ReadFile(QStringLiteral("UpdateBackups/Tarnivo")), QByteArray("old"));
    EXPECT_EQ(App.ReadFile(QStringLiteral("Tarnivo")), StartMarker);
    EXPECT_TRUE(QFileInfo::exists(App.FilePath(QStringLiteral("Tarnivo.zip"))));
    const QStringList Log = App.CurrentLogRecords();
    ASSERT_FALSE(Log.isEmpty());
    // The last record is the action's finish line with its duration.
    EXPECT_TRUE(Log.last().startsWith(QStringLiteral("01: TMainForm.TheUpdateActionExecute finished in ")))
        << Log.join(QLatin1Char('\n')).toStdString();
}

TEST(UpdaterWindow, StartUpRefusesAFolderAnotherUpdaterHoldsAndUndoesACutOffUpdate)
{
    {
        TUpdaterDir App;
        // A second lock on the same folder stands for another updater. It is held until the end of
        // the block, so start-up finds the folder taken.
        TUpdateLock Other;
        ASSERT_EQ(Other.Acquire(App.Path()), Ok);
        TNextError Error;
        TMainForm Form({QStringLiteral("Tarnivo")});
        ShowAndStart(Form);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Error.Modal.Done; }, 5000));
        EXPECT_EQ(Error.Text, UpdateRunningText);
        EXPECT_EQ(Form.StageLabel->text(), UpdateRunningText);
        // With the folder held, the button stays disabled during start-up.
        EXPECT_FALSE(Form.BitBtn1->isEnabled()) << "a second update could be started";
    }
    {
        // An update cut off after it had put a new data file in place.
        TUpdaterDir App;
        ASSERT_TRUE(QDir(App.Path()).mkdir(UpdateBackupsDir));
        ASSERT_TRUE(App.WriteFile(QStringLiteral("data.txt"), "new"));
        ASSERT_TRUE(App.WriteFile(QStringLiteral("data.txt.0000abcd.old"), "old"));
        // The journal lists a replaced file, data.txt, with its kept old copy. Start-up reads it,
        // restores data.txt from the copy and deletes the copy.
        ASSERT_TRUE(App.WriteFile(UpdateBackupsDir + QLatin1Char('/') + TUnpackJournal::RecordName,
                                  "UpdateRecord 1\nR data.txt data.txt.0000abcd.old\n"));
        TMainForm Form({QStringLiteral("Tarnivo")});
        ShowAndStart(Form);
        EXPECT_EQ(Form.StageLabel->text(), QStringLiteral("Прерванное обновление отменено, прежние файлы восстановлены."));
        EXPECT_EQ(App.ReadFile(QStringLiteral("data.txt")), QByteArray("old"));
        EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("data.txt.0000abcd.old"))));
        // After undoing the cut-off update, start-up still allows a new one.
        EXPECT_TRUE(Form.BitBtn1->isEnabled());
    }
}
