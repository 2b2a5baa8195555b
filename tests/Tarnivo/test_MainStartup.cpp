// The emulator's start-up in a temporary program folder and its closing.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Lib/uIni.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uMemoryForm.h"
#include "Tarnivo/uStatisticsForm.h"
#include "Tarnivo/uTask.h"
#include "tests/Tarnivo/ShippedProgramDir.h"
#include "tests/support/NextModal.h"

namespace {

// Every test copies or changes the program folder's files first, then calls Start; TearDown undoes
// the global settings that a start-up may have changed.
class MainStartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Form.reset();
        ResetTaskSettings();
        ResetProcessorDescription();
        // Start-up may change the screen and memory sizes, so they are set back to 80 x 72 and
        // 1000 for the next test.
        SetMonitorSize(80, 72);
        (void)ResizeMemory(1000);
    }

    // Shows the window and waits for the start-up sequence to run.
    void Start()
    {
        Form = std::make_unique<TMainForm>();
        Form->show();
        // Start-up runs on the first activation; the wait ends once FirstFormActivation is false,
        // or fails after 5 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
    }

    // Starts with a start-up that fails: returns the message box's text
    // (empty when none was shown) after it is answered.
    QString StartExpectingMessageBox()
    {
        QString Text;
        // TNextModal runs the handler on the next modal widget; a message box has its text
        // recorded and must show plain text with a single button, and any modal is closed so the
        // start-up can go on.
        TNextModal Answer([&Text](QWidget *Modal) {
            if (auto *Box = qobject_cast<QMessageBox *>(Modal)) {
                Text = Box->text();
                EXPECT_EQ(Box->textFormat(), Qt::PlainText);
                EXPECT_EQ(Box->buttons().size(), 1);
            }
            Modal->close();
        });
        Start();
        // The wait ends once the handler has run; Text stays empty if that modal was not a message
        // box.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Answer.Done; }, 5000));
        return Text;
    }

    bool AnyActionEnabled() const
    {
        // std::as_const keeps the range-for loop to const access of the form's action list.
        for (QAction *Action : std::as_const(Form->ActionList1))
            if (Action->isEnabled())
                return true;
        return false;
    }
    QString Message() const { return Form->MsgMemo->toPlainText(); }

    TShippedProgramDir App;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainStartupTest, ShippedFilesStartTheProgram)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    Start();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->StartAction->isEnabled());
    EXPECT_TRUE(Form->NewProgramAction->isEnabled());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tarnivo"));
    EXPECT_FALSE(Form->NextTaskAction->isVisible());
    EXPECT_EQ(Form->ProgramEditor->toolTip(), QStringLiteral("Здесь должна быть программа"));
    EXPECT_TRUE(Form->FirstTaskTimer->isActive());
    // IniFile is a global that the start-up sets free at its end, so null here shows the sequence
    // reached its end.
    EXPECT_EQ(IniFile, nullptr); // released at the end of the start-up
    // The log of this start lies beside the program.
    ASSERT_EQ(App.LogFiles().size(), 1);
    EXPECT_TRUE(TTempAppDir::CurrentLogText().contains(QStringLiteral(": 01: Application Started")));
}

TEST_F(MainStartupTest, ShippedSettingsGenerateTheFirstExerciseASecondLater)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    Start();
    // FirstTaskTimer produces exercise 1 some time after the start-up; the wait allows up to 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return TaskNumber == 1; }, 5000));
    EXPECT_EQ(CurrentTaskType, LetterInAnyCoordsID);
    EXPECT_TRUE(TTempAppDir::CurrentLogText().contains(QStringLiteral(": 01: Задание 1 сформировано")));
    // The shipped pass: every type, the letters twice.
    EXPECT_EQ(Tasks[LetterInAnyCoordsID].Num, 2);
    for (qint32 Id = 2; Id <= LastTaskID; ++Id)
        EXPECT_EQ(Tasks[Id].Num, 1) << Id;
    EXPECT_GE(Tasks[WordInAnyCoordsID].Strings.size(), 200);
    EXPECT_EQ(Game1ProgramFileName, QStringLiteral("game1.asm"));
}

TEST_F(MainStartupTest, NoSettingsFileShowsItsPathAndCloses)
{
    // No files were copied, so the settings file is missing and its full path appears in the
    // message.
    const QString Text = StartExpectingMessageBox();
    EXPECT_EQ(Text, QStringLiteral("Файл настроек приложения ") + App.IniPath() + QStringLiteral(" не найден"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000));
    // No log file is written when the settings file is missing.
    EXPECT_TRUE(App.LogFiles().isEmpty());
}

TEST_F(MainStartupTest, BadProcessorDescriptionShowsItsTextAndCloses)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    // The shipped processor description is replaced by a two-line text that the loader refuses;
    // the message box then shows the loader's own error text.
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Pupils.cpu"), QByteArray("[Registers]\nA=8\n")));
    const QString Text = StartExpectingMessageBox();
    EXPECT_FALSE(Text.isEmpty());
    // Comparing with "Ok" makes sure the success text is not what the box showed.
    EXPECT_NE(Text, QStringLiteral("Ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000));
}

TEST_F(MainStartupTest, MissingProcessorDescriptionIsNamedAndCloses)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    ASSERT_TRUE(QFile::remove(App.FilePath(QStringLiteral("Pupils.cpu"))));
    const QString Text = StartExpectingMessageBox();
    EXPECT_EQ(Text, QStringLiteral("Файл описания процессора ") + App.FilePath(QStringLiteral("Pupils.cpu")) +
                        QStringLiteral(" не найден"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000));
}

TEST_F(MainStartupTest, SizesThatCannotWorkAreRefused)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    // WriteIni sets MonitorWidth to 84, which start-up refuses; the message starts with the
    // setting's name and value.
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[VirtualHardware]\nMonitorWidth=84\n")));
    const QString Text = StartExpectingMessageBox();
    EXPECT_TRUE(Text.startsWith(QStringLiteral("Неверная ширина экрана MonitorWidth=84"))) << qPrintable(Text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000));
}

TEST_F(MainStartupTest, FontFailuresLeaveTheWindowOpenWithEveryActionDisabled)
{
    // One font file is present but 2047 bytes long and cannot be read, the other is missing; each
    // gives its own red message.
    const struct { QByteArray Font; bool Present; const char *Message; } Cases[] = {
        {QByteArray(2047, '\x01'), true, "Не удается считать файл шрифта"},
        {QByteArray(), false, "Файл шрифта не найден"},
    };
    for (const auto &C : Cases) {
        // Each round builds the program folder again before changing the font file.
        ASSERT_TRUE(App.CopyShippedFiles());
        if (C.Present)
            ASSERT_TRUE(App.WriteFile(QStringLiteral("8X8WIN1251.FNT"), C.Font));
        else
            ASSERT_TRUE(QFile::remove(App.FilePath(QStringLiteral("8X8WIN1251.FNT"))));
        Start();
        EXPECT_TRUE(Form->isVisible());
        EXPECT_EQ(Message(), QString::fromUtf8(C.Message));
        EXPECT_EQ(Form->MsgMemo->palette().color(QPalette::Text), QColor(Qt::red));
        EXPECT_FALSE(AnyActionEnabled());
        // After a font failure no exercise timer is started, the window stays open and every
        // action in ActionList1 is disabled.
        EXPECT_FALSE(Form->FirstTaskTimer->isActive()); // no exercise is requested
        EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tarnivo"));
        // The window is destroyed and logging reset before the next round starts a new window in
        // the same test.
        Form.reset();
        ResetLoggingForTesting();
    }
}

TEST_F(MainStartupTest, TestModeShowsInTheCaptionAndTheMenu)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    // TestMode=1 adds " (Test Mode)" to the caption and shows the next-exercise action, which is
    // hidden with the shipped settings.
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Interface]\nTestMode=1\n")));
    Start();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tarnivo (Test Mode)"));
    EXPECT_TRUE(Form->NextTaskAction->isVisible());
}

TEST_F(MainStartupTest, ScreenAndMemorySizesReachTheMachineAndTheScreen)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    // Width 96 gives 12 bytes per screen row (96 / 8) and 480 bytes of video memory (12 x 40), and
    // the memory is resized to 3000 bytes.
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[VirtualHardware]\nMemorySize=3000\nMonitorWidth=96\nMonitorHeight=40\n")));
    Start();
    EXPECT_EQ(TheMemory.size(), 3000u);
    EXPECT_EQ(MonitorWidthBytes, 12);
    EXPECT_EQ(VideoMemorySize, 480);
    EXPECT_EQ(LetterTaskXMax, 11);
    // CurrentScreenState reads the sizes back as the screen shows them, matching the values
    // written to the settings file.
    const TScreenState Screen = TMainForm::CurrentScreenState();
    EXPECT_EQ(Screen.Width, 96);
    EXPECT_EQ(Screen.Height, 40);
    EXPECT_EQ(Screen.MemorySize, 3000);
}

// Closing with an unsaved program: each answer of the question.
class MainCloseTest : public MainStartupTest {
protected:
    void SetUp() override
    {
        // Each close test starts with a running window and an edited program, so closing asks
        // whether to save.
        ASSERT_TRUE(App.CopyShippedFiles());
        Start();
        Form->ProgramEditor->setText(QStringLiteral("mov a, 1\nhlt"));
        ASSERT_TRUE(Form->ProgramChanged);
    }
    // Closes the window answering the question with Answer; then acts on the
    // save dialog (if one opens) with SaveDialog. Returns the question's text.
    QString CloseAnswering(const QString &Answer, std::function<void(QWidget *)> SaveDialog = {})
    {
        QString Question;
        // The first modal is the save question: its title and text are joined with "|" for the
        // caller, "Да" must be the default button, and the button named Answer is clicked.
        TNextModal First([&](QWidget *Modal) {
            if (auto *Box = qobject_cast<QMessageBox *>(Modal)) {
                Question = Box->windowTitle() + QStringLiteral("|") + Box->text();
                EXPECT_EQ(Box->defaultButton()->text(), QStringLiteral("Да"));
            }
            ClickButton(Modal, Answer);
        });
        std::unique_ptr<TNextModal> Second;
        // A second handler for the save dialog is only set up when SaveDialog is given, and is
        // created from a zero-delay timer.
        if (SaveDialog)
            QTimer::singleShot(0, [&] { Second = std::make_unique<TNextModal>(SaveDialog); });
        // close() shows the question as a modal box and returns once the question, and any save
        // dialog, have been answered.
        Form->close();
        return Question;
    }
};

TEST_F(MainCloseTest, CancelKeepsTheWindowAndTheProgram)
{
    EXPECT_EQ(CloseAnswering(QStringLiteral("Отмена")),
              QStringLiteral("Предупреждение|Программа не сохранена! Сохранить ее?"));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->ProgramEditor->text(), QStringLiteral("mov a, 1\nhlt"));
}

TEST_F(MainCloseTest, NoClosesWithoutSaving)
{
    (void)CloseAnswering(QStringLiteral("Нет"));
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(TTempAppDir::CurrentLogText().contains(QStringLiteral(": 01: Application Closed")));
}

TEST_F(MainCloseTest, YesWithACancelledSaveDialogKeepsTheWindow)
{
    (void)CloseAnswering(QStringLiteral("Да"), [](QWidget *Dialog) { Dialog->close(); });
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->ProgramEditor->text(), QStringLiteral("mov a, 1\nhlt"));
}

TEST_F(MainCloseTest, YesSavesThenCloses)
{
    const QString Path = App.FilePath(QStringLiteral("prog.asm"));
    (void)CloseAnswering(QStringLiteral("Да"), [&Path](QWidget *Dialog) {
        auto *Files = qobject_cast<QFileDialog *>(Dialog);
        ASSERT_NE(Files, nullptr);
        Files->selectFile(Path);
        QMetaObject::invokeMethod(Files, "accept");
    });
    EXPECT_FALSE(Form->isVisible());
    // The saved file ends with a line break that the editor text lacks.
    EXPECT_EQ(App.ReadFile(QStringLiteral("prog.asm")), QByteArray("mov a, 1\nhlt\n"));
}

TEST_F(MainCloseTest, SecondaryWindowsCloseWithTheMainWindow)
{
    TMemoryForm Memory;
    TStatisticsForm Statistics;
    Memory.show();
    Statistics.show();
    (void)CloseAnswering(QStringLiteral("Отмена"));
    EXPECT_TRUE(Memory.isVisible()); // the main window stays, so do they
    (void)CloseAnswering(QStringLiteral("Нет"));
    EXPECT_FALSE(Form->isVisible());
    // Left open, either would keep the program running without its main window.
    EXPECT_FALSE(Memory.isVisible());
    // Closing the memory window also stops its Timer1.
    EXPECT_FALSE(Memory.Timer1->isActive());
    EXPECT_FALSE(Statistics.isVisible());
}

TEST_F(MainCloseTest, ExitActionGoesThroughTheQuestion)
{
    bool Asked = false;
    // ExitAction must show the same question; answering "Нет" lets the window close.
    TNextModal Answer([&Asked](QWidget *Modal) {
        Asked = true;
        ClickButton(Modal, QStringLiteral("Нет"));
    });
    Form->ExitAction->trigger();
    EXPECT_TRUE(Asked);
    EXPECT_FALSE(Form->isVisible());
}

} // namespace
