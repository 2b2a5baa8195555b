// The exercises driven from the main window, end to end: the first exercise
// a second after start-up, a pupil's program typed into the editor and run
// with F5, the announcement of a solved exercise, the next exercise, the
// all-done message; unsolved runs, skipping in test mode and a failing
// exercise.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <memory>

#include "Lib/uRandom.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskForm.h"
#include "tests/Tarnivo/ShippedProgramDir.h"

namespace {

class TaskDrivingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TaskWindow.reset();
        Form.reset();
        ResetTaskSettings();
        ResetProcessorDescription();
        SetMonitorSize(80, 72);
        (void)ResizeMemory(1000);
    }

    // Starts the program with the shipped settings, no exercises but those
    // given, and the [Tasks] and [Interface] keys replaced as given
    // ("Key=Value" lines).
    void Start(QStringList Keys)
    {
        ASSERT_TRUE(App.CopyShippedFiles());
        ASSERT_TRUE(App.CopyShipped(QStringLiteral("words.dat")));
        QString Ini = QString::fromUtf8(App.ReadFile(QStringLiteral("Tarnivo.ini")));
        for (qint32 Type = LastTaskID; Type >= 1; --Type)
            Keys.prepend(TaskSettingKeys[size_t(Type)] + QStringLiteral("=0"));
        for (const QString &Key : Keys) {
            const QString Name = Key.section(u'=', 0, 0);
            const qsizetype At = Ini.indexOf(QStringLiteral("\n") + Name + QStringLiteral("="));
            ASSERT_GE(At, 0) << Name.toStdString();
            const qsizetype End = Ini.indexOf(u'\n', At + 1);
            Ini.replace(At + 1, End - At - 1, Key);
        }
        ASSERT_TRUE(App.WriteIni(Ini));
        SetRandomSeed(1217);
        Form = std::make_unique<TMainForm>();
        TaskWindow = std::make_unique<TTaskForm>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
        ASSERT_TRUE(Form->StartAction->isEnabled());
    }

    QsciScintilla &Editor() { return *Form->ProgramEditor; }
    QString Message() const { return Form->MsgMemo->toPlainText(); }
    bool MessageIsRed() const { return Form->MsgMemo->palette().color(QPalette::Text) == QColor(255, 0, 0); }

    // Waits until exercise Number is shown and its presentation has ended.
    void WaitForExercise(qint32 Number)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TaskNumber == Number && !TaskWindow->Presenting() && !Form->TaskChanging(); }, 10000))
            << "exercise " << Number;
        EXPECT_TRUE(TaskWindow->isVisible());
        EXPECT_EQ(TaskWindow->windowTitle(), QStringLiteral("Задание ") + QString::number(Number));
    }

    // The pupil clicks into the editor, replaces its text by typing Lines and
    // presses F5; waits for the run to finish.
    void TypeAndRun(const QStringList &Lines)
    {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Editor().setFocus();
        QTest::keyClick(&Editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&Editor(), Qt::Key_Delete);
        for (qsizetype i = 0; i < Lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&Editor(), Qt::Key_Return);
            QTest::keyClicks(&Editor(), Lines[i]);
        }
        ASSERT_EQ(Form->ProgramLines(), Lines);
        QTest::keyClick(Form.get(), Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() == psFinished; }, 10000));
    }

    // A program drawing the current letter byte by byte at column 4, row 10.
    static QStringList LetterProgram()
    {
        QStringList Lines;
        for (int r = 0; r < 8; ++r)
            Lines << QStringLiteral("MOV [%1], %2").arg((10 + r) * 10 + 4).arg(TaskCharRasters.at(0)[size_t(r)]);
        Lines << QStringLiteral("HLT");
        return Lines;
    }

    // A program computing the current two-number expression.
    static QStringList AdditionProgram()
    {
        const QString Reg = RegisterDescriptions.at(size_t(TaskResultReg)).Name;
        return {QStringLiteral("MOV %1, %2").arg(Reg).arg(ArithmExpression->Operand1->Value),
                QStringLiteral("ADD %1, %2").arg(Reg).arg(ArithmExpression->Operand2->Value), QStringLiteral("HLT")};
    }

    bool AnyActionEnabled() const
    {
        for (QAction *Action : std::as_const(Form->ActionList1))
            if (Action->isEnabled() && Action->isVisible())
                return true;
        return false;
    }

    TShippedProgramDir App;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TTaskForm> TaskWindow;
};

} // namespace

TEST_F(TaskDrivingTest, PassOfALetterAndAnAddition)
{
    Start({QStringLiteral("LetterInAnyCoords=1"), QStringLiteral("Add=1")});
    EXPECT_EQ(TaskNumber, 0) << "the first exercise comes a second after start-up";
    WaitForExercise(1);
    ASSERT_EQ(CurrentTaskType, LetterInAnyCoordsID);
    EXPECT_TRUE(Form->StartAction->isEnabled());
    Form->SpeedBar2->setValue(9);

    // An unsolved run first: "Ok" in green, and the exercise stays.
    TypeAndRun({QStringLiteral("MOV A, 1"), QStringLiteral("HLT")});
    EXPECT_EQ(Message(), QStringLiteral("Ok"));
    EXPECT_FALSE(MessageIsRed());
    EXPECT_EQ(TaskNumber, 1);

    TypeAndRun(LetterProgram());
    EXPECT_EQ(Message(), QStringLiteral("Задание №1 выполнено!"));
    EXPECT_FALSE(MessageIsRed());
    EXPECT_TRUE(Form->TaskChanging());
    EXPECT_FALSE(AnyActionEnabled()) << "nothing can start while the exercise changes";
    WaitForExercise(2);
    ASSERT_EQ(CurrentTaskType, AddID);
    EXPECT_TRUE(Form->StartAction->isEnabled());
    EXPECT_TRUE(Form->ShowTaskAction->isEnabled());
    EXPECT_EQ(TaskWindow->TaskLabel2->text(), ArithmExpression->AsString());

    TypeAndRun(AdditionProgram());
    EXPECT_EQ(Message(), QStringLiteral("Задание №2 выполнено!"));
    QMessageBox *Box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (Box = Form->findChild<QMessageBox *>("AllTasksCompleteBox")); }, 5000));
    EXPECT_EQ(Box->text(), QStringLiteral("Все задания выполнены!"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->TaskChanging(); }, 5000));
    EXPECT_TRUE(Form->StartAction->isEnabled());
    EXPECT_TRUE(Form->ShowTaskAction->isEnabled()) << "it shows the last exercise";
    Box->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->findChild<QMessageBox *>("AllTasksCompleteBox"); }, 5000));

    // After the pass a solving run is answered with "Ok" and no second box.
    TypeAndRun(AdditionProgram());
    EXPECT_EQ(Message(), QStringLiteral("Ok"));
    QTest::qWait(1700);
    EXPECT_EQ(Form->findChild<QMessageBox *>("AllTasksCompleteBox"), nullptr);
    EXPECT_EQ(TaskNumber, 2);

    // The exercise window comes back on request, without its animation.
    TaskWindow->close();
    Form->ShowTaskAction->trigger();
    EXPECT_TRUE(TaskWindow->isVisible());
    EXPECT_FALSE(TaskWindow->Presenting());
    EXPECT_EQ(TaskWindow->TaskLabel2->text(), ArithmExpression->AsString());
}

TEST_F(TaskDrivingTest, CtrlAltNSkipsOnlyInTestMode)
{
    for (const bool Test : {false, true}) {
        SCOPED_TRACE(Test);
        Start({QStringLiteral("TestMode=") + (Test ? QStringLiteral("1") : QStringLiteral("0")),
               QStringLiteral("LetterInAnyCoords=2")});
        WaitForExercise(1);
        EXPECT_EQ(Form->NextTaskAction->isVisible(), Test);
        EXPECT_EQ(Form->NextTaskAction->isEnabled(), Test);
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        QTest::keyClick(Form.get(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        if (!Test)
            Form->NextTaskActionExecute(); // the shortcut may reach the handler while the action is hidden
        if (Test) {
            WaitForExercise(2);
            EXPECT_NE(Message(), QStringLiteral("Задание №1 выполнено!")) << "no announcement";
        } else {
            QTest::qWait(300);
            EXPECT_EQ(TaskNumber, 1);
        }
        TearDown();
    }
}

TEST_F(TaskDrivingTest, RunAndSkipKeysWorkWhileTheExerciseWindowIsActive)
{
    // A new exercise's window takes the keyboard; F5 and, in test mode,
    // Ctrl+Alt+N still reach the main window's actions from there.
    Start({QStringLiteral("TestMode=1"), QStringLiteral("LetterInAnyCoords=2")});
    WaitForExercise(1);
    TypeAndRun({QStringLiteral("MOV A, 1"), QStringLiteral("HLT")});
    ASSERT_EQ(Message(), QStringLiteral("Ok"));
    Form->MsgMemo->clear();

    TaskWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(TaskWindow.get()));
    QTest::keyClick(TaskWindow.get(), Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Message() == QStringLiteral("Ok"); }, 10000)) << "the program ran again";

    TaskWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(TaskWindow.get()));
    QTest::keyClick(TaskWindow.get(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    WaitForExercise(2);
}

TEST_F(TaskDrivingTest, ARunStartedFromTheExerciseWindowGetsTheKeyboard)
{
    // A game is started with F5 while the exercise window has the keyboard:
    // the keys it reads must reach it, and Esc must end it rather than hide
    // the exercise.
    Start({QStringLiteral("LetterInAnyCoords=1")});
    WaitForExercise(1);
    Editor().setText(QStringLiteral("wait: INT 22\nCMP A, 27\nJNZ wait\nHLT"));
    Form->SpeedBar2->setValue(8); // a timed run, so that F5 returns
    TaskWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(TaskWindow.get()));
    QTest::keyClick(TaskWindow.get(), Qt::Key_F5);
    // (The main window's handle counts as active while its exercise window is.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Form.get(); }, 5000));
    ASSERT_EQ(Form->Run->ProgramState(), psRunning);

    // Pressed where the keyboard now is.
    QTest::keyPress(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    EXPECT_EQ(Form->Run->PressedKey(), 27);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() == psFinished; }, 5000));
    QTest::keyRelease(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    EXPECT_TRUE(TaskWindow->isVisible());
}

TEST_F(TaskDrivingTest, TheExerciseWindowStaysAboveTheMainWindow)
{
    // The window manager keeps a window above the one it belongs to, so the
    // exercise stays in sight while the pupil types in the main window.
    Start({QStringLiteral("LetterInAnyCoords=1")});
    WaitForExercise(1);
    ASSERT_NE(TaskWindow->windowHandle(), nullptr);
    EXPECT_EQ(TaskWindow->windowHandle()->transientParent(), Form->windowHandle());
}

TEST_F(TaskDrivingTest, AFailingExerciseShowsItsTextInRedAndDisablesShowTask)
{
    // A word exercise without a word list.
    Start({QStringLiteral("LetterInAnyCoords=0"), QStringLiteral("WordInAnyCoords=1"),
           QStringLiteral("WordInAnyCoordsFile="), QStringLiteral("WordAtSpecifiedCoordsFile=")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return TaskNumber == 1 && !Form->TaskChanging(); }, 5000));
    EXPECT_EQ(Message(),
              QStringLiteral("Не удается сформировать задание \"Слово в произвольных координатах\" - словарь пуст"));
    EXPECT_TRUE(MessageIsRed());
    EXPECT_FALSE(Form->ShowTaskAction->isEnabled());
    EXPECT_TRUE(Form->StartAction->isEnabled());
}
