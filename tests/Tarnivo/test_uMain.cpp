// The main window under the offscreen platform: actions by run state, a
// typed program run with a breakpoint set by a gutter click, drawing on the
// screen, files, the unsaved-program question and the editing commands, the
// about window and the hand-over to the updater.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <vector>

#include "Lib/uabout.h"
#include "Tarnivo/UpdateHandOver.h"
#include "Tarnivo/uComputer.h"
#include "tests/Tarnivo/ShippedMachine.h"
#include "tests/Tarnivo/ShippedProgramDir.h"
#include "tests/support/NextModal.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uMemoryForm.h"
#include "Tarnivo/uStatistics.h"
#include "Tarnivo/uStatisticsForm.h"
#include "Lib/uQtTranslations.h"
#include "Lib/uerrormessage.h"

namespace {

// Receives the addresses the desktop would open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // The last address handed to Open. It stays empty if the desktop never called it.
    QUrl Opened;
public slots:
    // QDesktopServices calls the handler by the slot's name, "Open".
    void Open(const QUrl &Url) { Opened = Url; }
};

void ChooseFile(QWidget *Dialog, const QString &Path)
{
    // Runs inside a TNextModal callback. It selects the path and then accepts through the
    // meta-object system, which ends the dialog's exec.
    auto *Files = qobject_cast<QFileDialog *>(Dialog);
    ASSERT_NE(Files, nullptr);
    Files->selectFile(Path);
    QMetaObject::invokeMethod(Files, "accept");
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads the shipped processor. A fatal failure there stops SetUp before a window is built
        // on a broken machine.
        SetUpShippedMachine();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(App.CopyShippedFiles());
        Form = std::make_unique<TMainForm>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // The start-up sequence has run with the shipped files.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
        ASSERT_TRUE(Form->StartAction->isEnabled());
    }
    void TearDown() override
    {
        // The window goes first, while the processor description it may still use is loaded. Then
        // the description is dropped for the next test.
        Form.reset();
        ResetProcessorDescription();
    }

    QsciScintilla &Editor() { return *Form->ProgramEditor; }
    static quint64 Reg(const char *Name) { return RegisterValue(Name); }
    QString Message() const { return Form->MsgMemo->toPlainText(); }

    // Types Lines into the editor, one key press per character.
    void Type(const QStringList &Lines)
    {
        // Keys only reach the editor while it has focus. Return is typed between lines, never
        // after the last, so five lines give LineCount 5.
        Editor().setFocus();
        for (qsizetype i = 0; i < Lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&Editor(), Qt::Key_Return);
            QTest::keyClicks(&Editor(), Lines[i]);
        }
    }

    // Clicks the mark column of the gutter beside Line (from 1).
    void ClickGutter(int Line)
    {
        // Halfway down the line's band, measured from the first visible line. The x of 15 relies
        // on the mark column covering that pixel.
        const int Height = Editor().textHeight(0);
        const QPoint At(15, (Line - 1 - Editor().firstVisibleLine()) * Height + Height / 2);
        QTest::mouseClick(Editor().viewport(), Qt::LeftButton, Qt::NoModifier, At);
    }

    bool Finished() const { return Form->Run->ProgramState() == psFinished; }

    TShippedProgramDir App;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(MainWindowTest, TypedProgramStopsAtTheGutterBreakpointThenFinishes)
{
    Type({QStringLiteral("MOV A, 5"), QStringLiteral("MOV B, 7"), QStringLiteral("ADD A, B"),
          QStringLiteral("MOV C, A"), QStringLiteral("HLT")});
    // Typing marks the program as changed.
    ASSERT_EQ(Form->LineCount(), 5);
    EXPECT_TRUE(Form->ProgramChanged);
    ClickGutter(3);
    EXPECT_TRUE(Form->FindMarkAtLine(3));
    EXPECT_FALSE(Form->FindMarkAtLine(2));
    // 8 is a timed speed below the slider's maximum of 9.
    Form->SpeedBar2->setValue(8);

    QTest::keyClick(Form.get(), Qt::Key_F5);
    // A mark stops the run before its line. PC 3 (counted from 1) means ADD has not run, so A and
    // B still hold 5 and 7.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() == psBreakpoint; }, 5000));
    EXPECT_EQ(Form->Run->ProgramCounter(), 3);
    EXPECT_EQ(Reg("A"), 5u);
    EXPECT_EQ(Reg("B"), 7u);
    EXPECT_EQ(Message(), QStringLiteral("Точка останова"));
    // The current line is coloured; the editor and the files are given back.
    EXPECT_TRUE(Editor().markersAtLine(2) & ~1u);
    EXPECT_TRUE(Editor().isEnabled());
    EXPECT_TRUE(Form->NewProgramAction->isEnabled());
    EXPECT_EQ(Form->StartStopButton->defaultAction(), Form->StartAction);

    // A second F5 passes the mark it stopped at: ADD gives A = 5 + 7 = 12, and C is copied from
    // it.
    QTest::keyClick(Form.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished(); }, 5000));
    EXPECT_EQ(Reg("A"), 12u);
    EXPECT_EQ(Reg("C"), 12u);
    EXPECT_EQ(Form->Run->ProgramCounter(), 5); // on the HLT line
    EXPECT_EQ(Message(), QStringLiteral("Ok"));
    EXPECT_FALSE(Editor().markersAtLine(4) & ~1u); // no line coloured after the run

    // A click on a marked line removes the mark.
    ClickGutter(3); // the mark goes again
    EXPECT_FALSE(Form->FindMarkAtLine(3));
}

// During a timed run the coloured line is the one the program counter names:
// the line to execute next, from Start on and after every tick.
TEST_F(MainWindowTest, TimedRunColoursTheLineToExecuteNext)
{
    Editor().setText(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3\nHLT"));
    // Lines counted from 1 are turned into the editor's 0-based numbering.
    const auto Coloured = [&](int Line) { return (Editor().markersAtLine(Line - 1) & ~1u) != 0; };
    // The slider's start value 4 gives the 500 ms timer checked in LayoutInDesignPixels.
    Form->StartAction->trigger(); // the untouched slider: 500 ms a line
    ASSERT_EQ(Form->Run->ProgramState(), psRunning);
    EXPECT_TRUE(Coloured(1));
    // After one tick the program counter is 2, and the colour has moved with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramCounter() == 2; }, 3000));
    EXPECT_TRUE(Coloured(2));
    EXPECT_FALSE(Coloured(1));
    Form->PauseAction->trigger();
    // Pausing leaves the line to execute next coloured.
    EXPECT_TRUE(Coloured(2));
}

namespace {

// The pixels of Image in the band of text line Line (from 1) right of the
// gutter.
std::vector<QRgb> TextLinePixels(QsciScintilla &Editor, int Line)
{
    // Pixels come from the editor viewport's grab.
    const QImage Image = Editor.viewport()->grab().toImage();
    const int Height = Editor.textHeight(0);
    // Margins 0..3 together form the gutter. Skipping them keeps line numbers and marks out of the
    // count.
    const int Gutter = Editor.marginWidth(0) + Editor.marginWidth(1) + Editor.marginWidth(2) + Editor.marginWidth(3);
    std::vector<QRgb> Pixels;
    // The band is one text height tall. The image height bounds it in case the line is only partly
    // visible.
    for (int y = (Line - 1) * Height; y < Line * Height && y < Image.height(); ++y)
        for (int x = Gutter; x < Image.width(); ++x)
            Pixels.push_back(Image.pixel(x, y));
    return Pixels;
}

} // namespace

// While a timed run goes the program stays unchangeable and readable: dark
// text on the coloured line.
TEST_F(MainWindowTest, TimedRunKeepsTheProgramReadable)
{
    // A row of M glyphs gives many dark pixels to count.
    Editor().setText(QStringLiteral("MMMMMMMM\nHLT"));
    Form->StartAction->trigger(); // 500 ms a line: line 1 stays coloured for a while
    ASSERT_EQ(Form->Run->ProgramState(), psRunning);
    ASSERT_TRUE(Editor().markersAtLine(0) & ~1u);
    EXPECT_TRUE(Editor().isReadOnly());
    const std::vector<QRgb> Pixels = TextLinePixels(Editor(), 1);
    // A gray below 80 counts as dark. Over 40 such pixels means the text is not washed out by the
    // line colour.
    const auto Dark = std::count_if(Pixels.begin(), Pixels.end(), [](QRgb P) { return qGray(P) < 80; });
    EXPECT_GT(Dark, 40) << "the text on the current line is not dark";
    // Typing while read-only changes nothing. text(0) includes the line's newline.
    QTest::keyClicks(&Editor(), QStringLiteral("X"));
    EXPECT_EQ(Editor().text(0), QStringLiteral("MMMMMMMM\n"));
}

// The editor's text is drawn without antialiasing: only the text colour and
// the paper, no shades between them.
TEST_F(MainWindowTest, EditorTextIsNotAntialiased)
{
    Editor().setText(QStringLiteral("MOWMOWMOW"));
    // A zero-width caret keeps its pixels out of the count.
    Editor().setCaretWidth(0);
    const std::vector<QRgb> Pixels = TextLinePixels(Editor(), 1);
    // Grays between 40 and 215 count as blended pixels. Zero of them means no antialiasing.
    const auto Shades = std::count_if(Pixels.begin(), Pixels.end(), [](QRgb P) { return qGray(P) > 40 && qGray(P) < 215; });
    const auto Dark = std::count_if(Pixels.begin(), Pixels.end(), [](QRgb P) { return qGray(P) <= 40; });
    EXPECT_GT(Dark, 40);
    EXPECT_EQ(Shades, 0);
}

TEST_F(MainWindowTest, ActionsFollowTheRunState)
{
    EXPECT_FALSE(Form->PauseAction->isEnabled());
    // An endless loop, so the run only ends when stopped.
    Editor().setText(QStringLiteral("L1: ADD A, 1\nJP L1"));
    Form->SpeedBar2->setValue(8);
    Form->StartAction->trigger();
    ASSERT_EQ(Form->Run->ProgramState(), psRunning);
    for (QAction *Action : {Form->NewProgramAction, Form->LoadProgramAction, Form->SaveProgramAction, Form->StepAction,
                            Form->UndoAction})
        EXPECT_FALSE(Action->isEnabled()) << Action->objectName().toStdString();
    EXPECT_TRUE(Form->PauseAction->isEnabled());
    EXPECT_EQ(Form->StartStopButton->defaultAction(), Form->StopAction);
    EXPECT_TRUE(Editor().isReadOnly());
    EXPECT_FALSE(Editor().isEnabled());
    // A rising A shows the timed run advances.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reg("A") > 3; }, 5000));

    Form->PauseAction->trigger();
    // The same button now offers Continue. A step is allowed while paused.
    EXPECT_EQ(Form->PauseButton->defaultAction(), Form->ContinueAction);
    EXPECT_EQ(Message(), QStringLiteral("Пауза"));
    EXPECT_TRUE(Form->StepAction->isEnabled());
    Form->ContinueAction->trigger();
    EXPECT_EQ(Form->PauseButton->defaultAction(), Form->PauseAction);
    EXPECT_EQ(Form->Run->ProgramState(), psRunning);

    // Moving the slider to its maximum during a run switches to the fast mode at once.
    Form->SpeedBar2->setValue(9); // full speed: slices between events
    EXPECT_EQ(Form->Run->ProgramState(), psRunningFast);
    const quint64 Before = Reg("A");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reg("A") != Before; }, 5000));
    Form->StopAction->trigger();
    // A fast run ends between its slices, so the stop is awaited rather than checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() == psStopped; }, 5000));
    for (QAction *Action : {Form->NewProgramAction, Form->LoadProgramAction, Form->SaveProgramAction, Form->StepAction,
                            Form->UndoAction})
        EXPECT_TRUE(Action->isEnabled()) << Action->objectName().toStdString();
    EXPECT_FALSE(Form->PauseAction->isEnabled());
    EXPECT_EQ(Form->StartStopButton->defaultAction(), Form->StartAction);
    EXPECT_EQ(Form->StartStopButton->actions().size(), 1); // no drop-down of the other action
    EXPECT_FALSE(Editor().isReadOnly());
    EXPECT_TRUE(Editor().isEnabled());
    EXPECT_EQ(Message(), QStringLiteral("Остановлено"));
}

TEST_F(MainWindowTest, TheEditorHasTheKeyboardAgainAfterARun)
{
    // Focus only exists in an active window, so the window is activated first.
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Type({QStringLiteral("MOV A, 1"), QStringLiteral("HLT")});
    ASSERT_TRUE(Editor().hasFocus());
    Form->SpeedBar2->setValue(9);
    // F5 is sent to the window, not the editor, yet the editor must have focus again when the run
    // ends.
    QTest::keyClick(Form.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished(); }, 5000));
    EXPECT_TRUE(Editor().hasFocus()); // the pupil types on without a click
}

TEST_F(MainWindowTest, ErrorShowsInRedAndKeepsTheEditorUsable)
{
    Editor().setText(QStringLiteral("MOV A, 1\nMOV B, 2\nFOO"));
    Form->SpeedBar2->setValue(9);
    Form->StartAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() == psError; }, 5000));
    // The error names the unknown word and its 1-based line.
    EXPECT_EQ(Message(), QStringLiteral("Неизвестная команда FOO в строке 3"));
    // Errors show in red. The next ShowMsg returns the text to green.
    EXPECT_EQ(Form->MsgMemo->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(Editor().isEnabled());
    Form->ShowMsg(QStringLiteral("x"));
    EXPECT_EQ(Form->MsgMemo->palette().color(QPalette::Text), QColor(0, 128, 0));
}

TEST_F(MainWindowTest, ProgramDrawsOnTheScreenAndTheTimerRaisesThePort)
{
    // 128 sets the high bit of byte 0, the top-left pixel. 1 sets the low bit of byte 719, the
    // bottom-right pixel (79, 71). A 10 with INT 16 draws code B at the cursor, as the Screenshot
    // program's comments show.
    Editor().setText(QStringLiteral("MOV [0], 128\nMOV [719], 1\nMOV A, 10\nMOV B, 65\nMOV D, 1\nINT 16"));
    Font8x8.fill(0);
    for (int Row = 0; Row < 8; ++Row)
        Font8x8[size_t(65 * 8 + Row)] = 0xFF; // a filled glyph for code 65
    CursorX = 1;
    CursorY = 0;
    Form->SpeedBar2->setValue(9);
    Form->StartAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished(); }, 5000));

    const QImage Screen = Form->ScreenBox->grab().toImage();
    const QRgb Green = qRgb(0, 128, 0);
    // Each screen pixel is a 4x4 block starting at 20: pixel (0,0) is at 20,20, and (79,71) is at
    // 20+79*4 = 336, 20+71*4 = 304. Pixel (1,0) is unset and shows the paper colour.
    EXPECT_EQ(Screen.pixel(20, 20), Green);
    EXPECT_EQ(Screen.pixel(336, 304), Green);
    EXPECT_EQ(Screen.pixel(24, 20), qRgb(192, 192, 255));
    // Cell (1,0) starts at pixel x 8. Its last row, 7, lies at 20+32, 20+28.
    EXPECT_EQ(Screen.pixel(20 + 4 * 8, 20 + 4 * 7), Green); // the glyph at cell (1, 0)

    Port03DA = 0;
    // The screen tick latches 8 in the port, the value a program reads once from 986.
    Form->ScreenTimerTimer();
    EXPECT_EQ(Port03DA, 8);
    EXPECT_GE(Form->ScreenTimer->interval(), MinScreenTimerInterval);
}

TEST_F(MainWindowTest, DelayKeepsTheWindowResponsive)
{
    // The test's comment gives this INT 21 call a 2 s wait. The B write after it must never
    // happen.
    Editor().setText(QStringLiteral("MOV A, 134\nMOV C, 200\nINT 21\nMOV B, 1"));
    Form->SpeedBar2->setValue(9);
    Form->StartAction->trigger();
    // The run reaches the 2 s wait within its first slices; the window's
    // events go on while it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->Waiting(); }, 1500));
    Form->StopAction->trigger();
    EXPECT_EQ(Form->Run->ProgramState(), psStopped);
    // Stopping also cancels the wait's timer.
    EXPECT_FALSE(Form->DelayTimer->isActive());
    EXPECT_EQ(Reg("B"), 0u);
}

TEST_F(MainWindowTest, HeldDownKeyFollowsKeyPressesAndReleases)
{
    QTest::keyPress(Form.get(), Qt::Key_Right);
    // 39 is the code the key mapping gives the right arrow.
    EXPECT_EQ(Form->Run->PressedKey(), 39);
    // The final true marks the release as an auto-repeat.
    QKeyEvent Repeat(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(Form.get(), &Repeat);
    EXPECT_EQ(Form->Run->PressedKey(), 39); // auto-repeat releases are ignored
    QTest::keyRelease(Form.get(), Qt::Key_Right);
    EXPECT_EQ(Form->Run->PressedKey(), 0);
    QTest::keyPress(Form.get(), Qt::Key_Space);
    EXPECT_EQ(Form->Run->PressedKey(), 32);
    QTest::keyRelease(Form.get(), Qt::Key_Space);
}

TEST_F(MainWindowTest, SaveAndLoadRoundTripInUtf8)
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("prog.asm"));
    const QString Text = QStringLiteral("; рисуем букву\nMOV A, 10\n\nHLT");
    Editor().setText(Text);
    {
        // TNextModal answers the next modal dialog, here the save dialog, with ChooseFile.
        TNextModal Save([&](QWidget *Dialog) { ChooseFile(Dialog, Path); });
        EXPECT_TRUE(Form->SaveProgramActionExecute());
    }
    EXPECT_FALSE(Form->ProgramChanged);
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    // The file holds the text as UTF-8 with one newline added at the end.
    EXPECT_EQ(File.readAll(), Text.toUtf8() + '\n');
    File.close();

    // An unchanged program clears without any question.
    Form->NewProgramActionExecute(); // unchanged: no question
    EXPECT_EQ(Editor().text(), QString());
    // The stale error must be cleared by the load.
    Form->ShowError(QStringLiteral("old"));
    {
        TNextModal Load([&](QWidget *Dialog) { ChooseFile(Dialog, Path); });
        Form->LoadProgramActionExecute();
    }
    // Loading drops the trailing newline that saving added, so the text round-trips exactly.
    EXPECT_EQ(Editor().text(), Text);
    EXPECT_FALSE(Form->ProgramChanged);
    EXPECT_EQ(Message(), QString());
    EXPECT_EQ(Form->Run->ProgramState(), psNone);
    // The title stays the bare program name.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tarnivo"));
}

TEST_F(MainWindowTest, LoadReadsWindowsLineBreaksAndReportsFailures)
{
    QTemporaryDir Dir;
    // 24 characters are the fixed prefix. The path follows.
    EXPECT_EQ(Form->LoadProgramFile(Dir.filePath(QStringLiteral("missing.asm"))).left(24),
              QStringLiteral("Не удается открыть файл "));
    const QString Path = Dir.filePath(QStringLiteral("crlf.asm"));
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // A UTF-8 byte order mark and Windows line breaks. Neither may appear in the lines read back.
    File.write("\xEF\xBB\xBFMOV A, 1\r\nHLT\r\n");
    File.close();
    ASSERT_EQ(Form->LoadProgramFile(Path), Ok);
    EXPECT_EQ(Form->ProgramLines(), (QStringList{QStringLiteral("MOV A, 1"), QStringLiteral("HLT")}));
    // A folder that does not exist makes the save fail with a message rather than Ok.
    EXPECT_NE(Form->SaveProgramFile(Dir.filePath(QStringLiteral("no/such/folder/x.asm"))), Ok);
}

TEST_F(MainWindowTest, UnsavedQuestionBeforeNew)
{
    Editor().setText(QStringLiteral("MOV A, 1"));
    ASSERT_TRUE(Form->ProgramChanged);
    QString Caption, Text;
    {
        // The question is read before Cancel is clicked, so its caption and text can be checked
        // afterwards.
        TNextModal Cancel([&](QWidget *Dialog) {
            Caption = Dialog->windowTitle();
            Text = static_cast<QMessageBox *>(Dialog)->text();
            ClickButton(Dialog, QStringLiteral("Отмена"));
        });
        Form->NewProgramActionExecute();
        // Done shows the question really came up.
        EXPECT_TRUE(Cancel.Done);
    }
    EXPECT_EQ(Caption, QStringLiteral("Предупреждение"));
    EXPECT_EQ(Text, QStringLiteral("Программа не сохранена! Сохранить ее?"));
    EXPECT_EQ(Editor().text(), QStringLiteral("MOV A, 1"));

    {
        // "Да", then the save dialog is cancelled: New goes on all the same.
        TNextModal Yes([&](QWidget *Dialog) {
            ClickButton(Dialog, QStringLiteral("Да"));
        });
        // Only the file dialog is rejected, as a guard in case another modal comes next. New still
        // clears the program when the save is cancelled.
        TNextModal CancelSave([&](QWidget *Dialog) {
            if (qobject_cast<QFileDialog *>(Dialog))
                static_cast<QFileDialog *>(Dialog)->reject();
        });
        Form->NewProgramActionExecute();
    }
    EXPECT_EQ(Editor().text(), QString());
    EXPECT_FALSE(Form->ProgramChanged);
    // The empty editor shows its tooltip hint.
    EXPECT_EQ(Editor().toolTip(), QStringLiteral("Здесь должна быть программа"));

    Editor().setText(QStringLiteral("MOV B, 2"));
    {
        // "Нет" discards the change without saving.
        TNextModal No([&](QWidget *Dialog) { ClickButton(Dialog, QStringLiteral("Нет")); });
        Form->NewProgramActionExecute();
    }
    EXPECT_EQ(Editor().text(), QString());
}

TEST_F(MainWindowTest, KeyInTheEditorEndsStepMode)
{
    Editor().setText(QStringLiteral("MOV A, 1\nMOV B, 2"));
    Editor().setFocus();
    QTest::keyClick(Form.get(), Qt::Key_F7);
    ASSERT_EQ(Form->Run->ProgramState(), psStep);
    EXPECT_TRUE(Editor().markersAtLine(1) & ~1u); // line 2 is the current one
    // Any key in the editor leaves step mode. The state returns to none, the counter to 0 and the
    // colouring goes.
    QTest::keyClick(&Editor(), Qt::Key_Down);
    EXPECT_EQ(Form->Run->ProgramState(), psNone);
    EXPECT_EQ(Form->Run->ProgramCounter(), 0);
    EXPECT_FALSE(Editor().markersAtLine(1) & ~1u);
}

TEST_F(MainWindowTest, EditingCommands)
{
    Editor().setText(QStringLiteral("MOV A, 1"));
    Editor().setSelection(0, 0, 0, 3);
    Form->CopyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MOV"));
    Editor().setSelection(0, 0, 0, 0);
    Form->CopyAction->trigger();
    // Copy with no selection still sets the clipboard, to empty text.
    EXPECT_EQ(QApplication::clipboard()->text(), QString()); // nothing selected empties the clipboard

    QApplication::clipboard()->setText(QStringLiteral("HLT\n"));
    Editor().setCursorPosition(0, 0);
    Form->PasteAction->trigger();
    EXPECT_EQ(Editor().text(), QStringLiteral("HLT\nMOV A, 1"));
    // Undo reverts the paste as a single step.
    Form->UndoAction->trigger();
    EXPECT_EQ(Editor().text(), QStringLiteral("MOV A, 1"));

    // The action hides the editor, and its text switches between "show" and "hide". The panel
    // stays visible.
    Form->ShowProgramAction->trigger();
    EXPECT_FALSE(Editor().isVisible());
    EXPECT_EQ(Form->ShowProgramAction->text(), QStringLiteral("Показать программу"));
    EXPECT_TRUE(Form->Panel1->isVisible());
    Form->ShowProgramAction->trigger();
    EXPECT_TRUE(Editor().isVisible());
    EXPECT_EQ(Form->ShowProgramAction->text(), QStringLiteral("Спрятать программу"));
}

TEST_F(MainWindowTest, CtrlWheelZoomsTheEditorFontDownToOnePoint)
{
    const auto Wheel = [&](int Delta) {
        // Wheel events at a point inside the viewport with Ctrl held. 120 is one notch.
        QWheelEvent Event(QPointF(50, 10), Editor().viewport()->mapToGlobal(QPointF(50, 10)), QPoint(),
                          QPoint(0, Delta), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Editor().viewport(), &Event);
    };
    const int Before = Editor().textHeight(0);
    Wheel(120);
    EXPECT_GT(Editor().textHeight(0), Before);
    // 40 notches down would pass any start size. The height must stop at a positive value.
    for (int i = 0; i < 40; ++i)
        Wheel(-120);
    EXPECT_GT(Editor().textHeight(0), 0); // stops at one point
}

TEST_F(MainWindowTest, HelpOpensTheProgramFoldersHelpFile)
{
    ASSERT_TRUE(App.CopyShipped(QStringLiteral("help.htm")));
    TUrlCatcher Catcher;
    // The handler catches opening a file URL in place of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &Catcher, "Open");
    Form->HelpAction->trigger();
    // The handler is removed before the checks, so a failing check does not leave it installed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(Catcher.Opened.isLocalFile());
    EXPECT_TRUE(Catcher.Opened.toLocalFile().endsWith(QStringLiteral("/help.htm")));
}

// Without a program for .htm files the pupil learns that help could not be
// opened, and which file it is.
TEST_F(MainWindowTest, HelpThatCannotBeOpenedSaysSoNamingTheFile)
{
    ASSERT_TRUE(App.CopyShipped(QStringLiteral("help.htm")));
    TErrorMessage Window;
    // ErrorMessage is a global window. A local one stands in for it and the old pointer is
    // restored.
    TErrorMessage *const Before = ErrorMessage;
    ErrorMessage = &Window;
    // Without a URL handler the offscreen platform cannot open the file. The failure goes to
    // ErrorMessage with the path.
    Form->HelpAction->trigger(); // no desktop services on this platform
    ErrorMessage = Before;
    EXPECT_TRUE(Window.isVisible());
    EXPECT_TRUE(Window.Memo1->toPlainText().contains(App.Path() + QStringLiteral("/help.htm")))
        << Window.Memo1->toPlainText().toStdString();
}

// A file picked while the name's completion list is open leaves nothing of
// the dialog on screen, and the keyboard goes back to the main window.
TEST_F(MainWindowTest, OpenDialogLeavesNoCompletionListBehind)
{
    QTemporaryDir Dir;
    // Two names sharing "fi" give the completer a list to show.
    for (const char *Name : {"first.asm", "fine.asm"}) {
        QFile File(Dir.filePath(QLatin1String(Name)));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("HLT\n");
    }
    bool ListShown = false;
    {
        TNextModal Load([&](QWidget *Dialog) {
            auto *Files = qobject_cast<QFileDialog *>(Dialog);
            ASSERT_NE(Files, nullptr);
            Files->setDirectory(Dir.path());
            auto *Model = Files->findChild<QFileSystemModel *>();
            ASSERT_NE(Model, nullptr);
            // Typing before the folder is listed would find nothing to complete, so the test waits
            // for both files first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Model->rowCount(Model->index(Dir.path())) == 2; }, 3000));
            auto *Name = Files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(Name, nullptr);
            ASSERT_NE(Name->completer(), nullptr);
            QApplication::setActiveWindow(Files);
            Name->setFocus();
            QTest::keyClicks(Name, QStringLiteral("fi"));
            // Whether the popup appeared is recorded inside the callback and asserted after the
            // dialog closes.
            ListShown = QTest::qWaitFor([&] { return Name->completer()->popup()->isVisible(); }, 3000);
            QTest::keyClicks(Name, QStringLiteral("rst.asm"));
            // Accepting with the popup still open is the case under test.
            QMetaObject::invokeMethod(Files, "accept");
        });
        Form->LoadProgramActionExecute();
    }
    ASSERT_TRUE(ListShown) << "the completion list never showed";
    EXPECT_EQ(Form->ProgramLines(), QStringList{QStringLiteral("HLT")});
    QApplication::processEvents();
    // No popup and no Open dialog may stay visible once the file is loaded.
    for (QWidget *Window : QApplication::topLevelWidgets())
        EXPECT_FALSE(Window->isVisible() && (Window->windowType() == Qt::Popup || Window == Form->OpenDialog1))
            << Window->metaObject()->className();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// With Qt's translations installed as the program does, the Open dialog
// speaks Russian, and its list shows every column whole.
TEST_F(MainWindowTest, FileDialogsSpeakRussianWithReadableColumns)
{
    // Returns the installed translator, or null when Qt's Russian translations are absent.
    QTranslator *Translator = InstallQtTranslations();
    ASSERT_NE(Translator, nullptr) << "Qt's Russian translations are not installed";
    QTemporaryDir Dir;
    QFile File(Dir.filePath(QStringLiteral("first.asm")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("HLT\n");
    File.close();
    QStringList Buttons;
    QString NameLabel;
    // Each pair holds the width shown and the larger of the header's and the contents' size hints.
    std::vector<std::pair<int, int>> Columns; // width shown, width needed
    {
        TNextModal Load([&](QWidget *Dialog) {
            auto *Files = qobject_cast<QFileDialog *>(Dialog);
            ASSERT_NE(Files, nullptr);
            auto *Model = Files->findChild<QFileSystemModel *>();
            ASSERT_NE(Model, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return Model->rowCount(Model->index(Dir.path())) == 1; }, 3000));
            for (QPushButton *Button : Files->findChildren<QPushButton *>())
                Buttons << Button->text().remove(QLatin1Char('&'));
            if (auto *Label = Files->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
                NameLabel = Label->text().remove(QLatin1Char('&'));
            auto *List = Files->findChild<QTreeView *>(QStringLiteral("treeView"));
            ASSERT_NE(List, nullptr);
            QApplication::processEvents();
            for (int Column = 0; Column < List->header()->count(); ++Column)
                if (!List->header()->isSectionHidden(Column))
                    Columns.emplace_back(List->header()->sectionSize(Column),
                                         std::max(List->header()->sectionSizeHint(Column), static_cast<QAbstractItemView *>(List)->sizeHintForColumn(Column)));
            QMetaObject::invokeMethod(Files, "reject");
        });
        const QString Current = QDir::currentPath();
        // The dialog opens on the current folder, so it lists the one file without navigation.
        QDir::setCurrent(Dir.path()); // the dialog opens on the pupil's folder
        Form->LoadProgramActionExecute();
        QDir::setCurrent(Current);
    }
    // Removing and deleting the translator keeps later tests in untranslated Qt text.
    QCoreApplication::removeTranslator(Translator);
    delete Translator;
    EXPECT_TRUE(Buttons.contains(QStringLiteral("Открыть"))) << Buttons.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(Buttons.contains(QStringLiteral("Отмена"))) << Buttons.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(NameLabel.startsWith(QStringLiteral("Имя файла"))) << NameLabel.toStdString();
    // Four columns are visible, and each must be at least as wide as it needs.
    ASSERT_EQ(Columns.size(), 4u);
    for (std::size_t Column = 0; Column < Columns.size(); ++Column)
        EXPECT_GE(Columns[Column].first, Columns[Column].second) << "column " << Column;
}

TEST_F(MainWindowTest, StatisticsAndMemoryWindowsOpenModeless)
{
    TStatisticsForm Statistics;
    TMemoryForm Memory;
    // The window reaches both forms through globals. These point at local windows and are cleared
    // before the locals are destroyed.
    StatisticsForm = &Statistics;
    MemoryForm = &Memory;
    // Ctrl+Alt+S opens statistics. Both windows stay visible after the calls return, so neither
    // was run modally.
    QTest::keyClick(Form.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(Statistics.isVisible());
    Form->VewMemoryAction->trigger();
    EXPECT_TRUE(Memory.isVisible());
    StatisticsForm = nullptr;
    MemoryForm = nullptr;
}

TEST_F(MainWindowTest, AboutActionShowsTheAboutWindowWithoutBlocking)
{
    TAboutForm About;
    // AboutForm is a global pointer set to a local window, and cleared at the end.
    AboutForm = &About;
    EXPECT_TRUE(Form->AboutAction->isEnabled());
    EXPECT_EQ(Form->AboutAction->text(), QStringLiteral("О программе"));
    Form->AboutAction->trigger();
    EXPECT_TRUE(About.isVisible());
    EXPECT_FALSE(About.isModal());
    // Opening adds one entry to History.
    EXPECT_EQ(About.History.size(), 1);
    AboutForm = nullptr;
}

TEST_F(MainWindowTest, HandOverKeepsAnUnsavedProgramUnlessSavedOrGivenUp)
{
    // An unchanged program needs no question, so the hand-over may go on.
    EXPECT_TRUE(MayEndForUpdate(*Form)) << "nothing to save, nothing asked";

    struct Case {
        const char *Answer;
        bool SaveAccepted;
        bool GoOn;
    };
    const Case Cases[] = {
        {"Отмена", false, false},
        {"Да", false, false}, // the save dialog was cancelled: the program would be lost
        {"Да", true, true},
        {"Нет", false, true},
    };
    for (const Case &C : Cases) {
        Form->ProgramEditor->setText(QStringLiteral("MOV A, 1"));
        ASSERT_TRUE(Form->ProgramChanged);
        // Answers the question, then the save dialog that "Да" opens.
        QString Question;
        // MayEndForUpdate blocks in nested modal loops. A 10 ms timer checks for the active modal
        // and answers it: the file dialog first, otherwise the question.
        QTimer User;
        User.setInterval(10);
        QObject::connect(&User, &QTimer::timeout, [&] {
            QWidget *Modal = QApplication::activeModalWidget();
            if (!Modal)
                return;
            if (auto *Files = qobject_cast<QFileDialog *>(Modal)) {
                if (C.SaveAccepted) {
                    auto *Name = Files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(Name, nullptr);
                    // Gives the full path, so the save lands in the program folder as kept.asm.
                    Name->setText(App.FilePath(QStringLiteral("kept.asm")));
                }
                QMetaObject::invokeMethod(Files, C.SaveAccepted ? "accept" : "reject");
                return;
            }
            // The caption is recorded only from the question, not from the file dialog.
            Question = Modal->windowTitle();
            ClickButton(Modal, QString::fromUtf8(C.Answer));
        });
        User.start();
        EXPECT_EQ(MayEndForUpdate(*Form), C.GoOn) << C.Answer << " " << C.SaveAccepted;
        EXPECT_EQ(Question, QStringLiteral("Предупреждение"));
    }
    // Only the accepted save wrote kept.asm, with the program's text.
    EXPECT_EQ(App.ReadFile(QStringLiteral("kept.asm")).trimmed(), QByteArray("MOV A, 1"));
}

TEST_F(MainWindowTest, LayoutInDesignPixels)
{
    EXPECT_EQ(Form->ScreenBox->pos(), QPoint(8, 8));
    EXPECT_EQ(Form->ScreenBox->width(), 368);
    EXPECT_EQ(Form->MsgMemo->x(), 8);
    EXPECT_EQ(Form->Panel1->width(), 260);
    EXPECT_EQ(Form->SpeedBar2->width(), 129);
    EXPECT_EQ(Form->SpeedBar2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Form->SpeedBar2->maximum(), 9);
    // Slider value 4 goes with the 500 ms program timer.
    EXPECT_EQ(Form->SpeedBar2->value(), 4);
    EXPECT_EQ(Form->ProgramTimer->interval(), 500);
    // SpeedBar exists but is hidden. SpeedBar2 is the one in use.
    EXPECT_FALSE(Form->SpeedBar->isVisible());
}

// Takes the window's picture after a program has drawn on the screen when
// TARNIVO_SCREENSHOT names a file (tools/screenshot.sh); skipped otherwise.
// At full speed the lines run in batches; every gutter mark still stops the
// run before its line, and each Start passes the mark it stopped at once.
TEST_F(MainWindowTest, FullSpeedStopsAtEveryGutterMark)
{
    Type({QStringLiteral("L: ADD B, 1"), QStringLiteral("JNZ L"), QStringLiteral("ADD A, 1"),
          QStringLiteral("JP L"), QStringLiteral("HLT")});
    ClickGutter(3);
    ClickGutter(4);
    Form->SpeedBar2->setValue(Form->SpeedBar2->maximum());
    // Presses F5, waits for a breakpoint stop and checks that it is before Line.
    const auto StopsAt = [&](qint64 Line) {
        QTest::keyClick(Form.get(), Qt::Key_F5);
        return QTest::qWaitFor([&] { return Form->Run->ProgramState() == psBreakpoint; }, 5000)
            && Form->Run->ProgramCounter() == Line;
    };
    // 256 ADDs have run, and A and B are both 0.
    ASSERT_TRUE(StopsAt(3)); // after 256 passes of the loop
    EXPECT_EQ(Reg("A"), 0u);
    EXPECT_EQ(Reg("B"), 0u);
    EXPECT_EQ(Statistics.PropertyValue(CatCommand, QStringLiteral("ADD")), 256);
    ASSERT_TRUE(StopsAt(4));
    EXPECT_EQ(Reg("A"), 1u);
    // JP L restarts the loop. 256 more ADDs give 257 + 256 = 513.
    ASSERT_TRUE(StopsAt(3));
    EXPECT_EQ(Reg("A"), 1u);
    EXPECT_EQ(Statistics.PropertyValue(CatCommand, QStringLiteral("ADD")), 513);
    EXPECT_EQ(Message(), QStringLiteral("Точка останова"));
}

TEST_F(MainWindowTest, Screenshot)
{
    // An empty variable skips the test, so normal runs save nothing.
    const QString Path = qEnvironmentVariable("TARNIVO_SCREENSHOT");
    if (Path.isEmpty())
        GTEST_SKIP() << "TARNIVO_SCREENSHOT not set";
    // The shipped font, so letters draw in their real shapes.
    ASSERT_EQ(LoadFont8x8(QStringLiteral(TARNIVO_SOURCE_DIR "/data/8X8WIN1251.FNT")), Ok);
    CursorX = 0;
    CursorY = 0;
    // Codes go to 900..905. For D = 2..7, [D+898] reads them back, and each is drawn with the
    // cursor at column D. The LOOP fills bytes 121..128 with 255, eight bytes for C = 8.
    Editor().setText(QStringLiteral("; Слово и линия на экране\n"
                                    "      MOV [900], 207 ; П\n"
                                    "      MOV [901], 208 ; Р\n"
                                    "      MOV [902], 200 ; И\n"
                                    "      MOV [903], 194 ; В\n"
                                    "      MOV [904], 197 ; Е\n"
                                    "      MOV [905], 210 ; Т\n"
                                    "      MOV D, 2\n"
                                    "next: MOV A, 2\n"
                                    "      INT 16 ; курсор в столбец D\n"
                                    "      MOV B, [D+898]\n"
                                    "      MOV A, 10\n"
                                    "      INT 16 ; буква\n"
                                    "      ADD D, 1\n"
                                    "      CMP D, 8\n"
                                    "      JNZ next\n"
                                    "      MOV C, 8\n"
                                    "      MOV B, 0\n"
                                    "line: MOV [B+121], 255\n"
                                    "      ADD B, 1\n"
                                    "      LOOP line\n"
                                    "      HLT"));
    Form->SpeedBar2->setValue(9);
    Form->StartAction->trigger();
    // Any state other than the fast run means the program ended, by HLT or by an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Run->ProgramState() != psRunningFast; }, 5000));
    ASSERT_TRUE(Form->grab().save(Path));
}

#include "test_uMain.moc"
