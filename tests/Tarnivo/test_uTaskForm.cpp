// The exercise window under the offscreen platform: the texts of every kind
// of exercise, the layout in design pixels (word width and centring, the
// labels panel's height, shrinking fonts), Esc, re-showing, Execute on a
// visible window, the letter grid and the three animations.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QPushButton>

#include <memory>

#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskForm.h"
#include "tests/Tarnivo/ShippedMachine.h"

namespace {

std::unique_ptr<TArithmNode> Leaf(qint32 Value)
{
    return std::make_unique<TArithmNode>(opValue, Value);
}

// Takes ownership of both subtrees, hangs them under a node of the given operation and runs
// Calculate on it, discarding the returned value, before handing the tree back.
std::unique_ptr<TArithmNode> Node(qint32 Operation, std::unique_ptr<TArithmNode> A, std::unique_ptr<TArithmNode> B)
{
    auto N = std::make_unique<TArithmNode>(Operation, 0);
    N->Operand1 = std::move(A);
    N->Operand2 = std::move(B);
    (void)N->Calculate();
    return N;
}

// Every test gets a new form over the shipped machine. The globals the tests set (CurrentTaskType,
// TaskChars, TaskX and the rest) are state shared with the form, so they are reset on both sides
// of each test.
class TaskFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpShippedMachine();
        ResetTaskSettings();
        // The form is built only after the machine and the task settings are in place.
        Form = std::make_unique<TTaskForm>();
    }
    void TearDown() override
    {
        // Destroying the form before resetting the globals again leaves nothing of this test for
        // the next SetUp.
        Form.reset();
        ResetTaskSettings();
        ResetProcessorDescription();
    }

    // The five task lines in screen order, compared as a whole list against the expected texts.
    QStringList Labels() const
    {
        return {Form->TaskLabel1->text(), Form->TaskLabel2->text(), Form->TaskLabel3->text(),
                Form->TaskLabel4->text(), Form->TaskLabel5->text()};
    }
    // The height doubles as the panel's bottom edge, because after the presentation the panel
    // stands at (0, 0), as InstructionsSlideInFromTheBottomRight checks.
    int PanelBottom() const { return Form->LabelsPanel->height(); }
    // The width of the screen the window is on, which limits how wide a word exercise can make it.
    int ScreenWidth() const { return Form->screen()->geometry().width(); }

    // Shows the window for the current exercise and waits for its animation.
    void ExecuteAndWait()
    {
        // ASSERT in a void helper only leaves the helper, so the calling test goes on after a
        // failure here.
        ASSERT_EQ(Form->Execute(), Ok);
        // Runs the event loop until the presentation ends, or fails after 10 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Presenting(); }, 10000));
    }

    std::unique_ptr<TTaskForm> Form;
};

} // namespace

// The five lines of every kind of exercise, byte for byte.
TEST_F(TaskFormTest, TextsOfEveryKindOfExercise)
{
    // Letter and game texts show only the first character, Ж, while word texts show both.
    TaskChars = QStringLiteral("ЖФ");
    TaskX = 4;
    TaskY = 1;
    // 7+(3*7) is printed as 7+3*7: the product binds tighter, so no brackets appear.
    ArithmExpression = Node(opAdd, Leaf(7), Node(opMul, Leaf(3), Leaf(7)));
    // The result register is stored as an index, looked up by its name B, which the arithmetic
    // texts echo.
    TaskResultReg = RegWithNameIndex(QStringLiteral("B")).RegIndex;
    struct TCase {
        qint32 Type;
        qint32 Subroutines;
        QStringList Texts;
    };
    // Built from RegistersNames(8) rather than spelled out, so the expectation follows whatever
    // register names the machine has.
    const QString Registers = QStringLiteral("Можно использовать регистры ") + RegistersNames(8) + QStringLiteral(".");
    // Only Operations4ID, with three subroutines, fills the fifth arithmetic line. With zero
    // subroutines AddID and OrID leave it empty, and EffectID holds a single space there.
    const TCase Cases[] = {
        {LetterInAnyCoordsID, 0, {"Напишите программу,", "изображающую букву Ж построчно", "", "", ""}},
        {LetterAtSpecifiedCoordsID,
         0,
         {"Напишите программу,", "изображающую букву Ж построчно", "в координатах: x=4, y=1", "", ""}},
        {WordInAnyCoordsID, 0, {"Напишите программу, изображающую слово ЖФ", "Буквы нужно вывести построчно", "", "", ""}},
        {WordAtSpecifiedCoordsID,
         0,
         {"Напишите программу, изображающую слово ЖФ", "в координатах: x=4, y=1", "Буквы нужно вывести построчно", "",
          ""}},
        {AddID, 0, {"Вычислите значение выражения:", "7+3*7", Registers, "Результат поместите в регистр B.", ""}},
        {Operations4ID,
         3,
         {"Вычислите значение выражения:", "7+3*7", Registers, "Результат поместите в регистр B.",
          "Использовать подпрограмм: 3"}},
        {OrID, 0, {"Вычислите значение выражения:", "7+3*7", Registers, "Результат поместите в регистр B.", ""}},
        {Game1ID,
         0,
         {"Скопируйте программный код игры", "в окно для программ.", "Поставьте скорость работы на максимум.",
          "Запустите игру и поймайте 10 бабочек.", "Затем остановите игру."}},
        {Game2ID, 0, {"Измените программный код так,", "чтобы главный герой стал буквой Ж", "", "", ""}},
        {Game3ID,
         0,
         {"Измените программный код так,", "чтобы главный герой стал буквой Ж,", "а бабочка - буквой Ф", "", ""}},
        {EffectID, 0, {"Напишите программу, изображающую эффект:", "", "", "", " "}},
    };
    // FormShow is called directly for each case, so one form is refilled eleven times.
    // SCOPED_TRACE puts the type number into any failure.
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Type);
        CurrentTaskType = C.Type;
        TaskSubroutinesCount = C.Subroutines;
        Form->FormShow();
        EXPECT_EQ(Labels(), C.Texts);
    }
}

TEST_F(TaskFormTest, LabelsPanelEndsBelowTheLastLineOrTheButton)
{
    ArithmExpression = Node(opAdd, Leaf(7), Leaf(3));
    struct TCase {
        qint32 Type;
        qint32 Subroutines;
        int Bottom;
    };
    // Each bottom is the top of the last non-empty label plus its height 20 plus 2. For EffectID
    // it is the button's top 38 plus its height 38 plus 12.
    const TCase Cases[] = {
        {LetterInAnyCoordsID, 0, 24 + 20 + 2},  // TaskLabel2
        {AddID, 0, 62 + 20 + 2},                // TaskLabel4: no subroutines, the fifth line empty
        {Operations5ID, 2, 80 + 20 + 2},        // TaskLabel5
        {EffectID, 0, 38 + 38 + 12},            // the button, whatever the labels hold
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Type);
        CurrentTaskType = C.Type;
        TaskSubroutinesCount = C.Subroutines;
        Form->FormShow();
        EXPECT_EQ(PanelBottom(), C.Bottom);
        // The panel always spans the window's full width.
        EXPECT_EQ(Form->LabelsPanel->width(), Form->width());
        // The start button shows only for the effect exercise.
        EXPECT_EQ(!Form->StartEffectButton->isHidden(), C.Type == EffectID);
    }
    // Nothing to show at all.
    CurrentTaskType = EffectID;
    // After the button is hidden and every label cleared, SetLabelsPanelHeight has nothing to
    // measure and falls back to a height of 4.
    Form->FormShow();
    Form->StartEffectButton->hide();
    for (QLabel *Label : Form->findChildren<QLabel *>())
        Label->clear();
    Form->SetLabelsPanelHeight();
    EXPECT_EQ(PanelBottom(), 4);
}

TEST_F(TaskFormTest, DesignLayout)
{
    CurrentTaskType = LetterInAnyCoordsID;
    TaskChars = QStringLiteral("Ж");
    Form->FormShow();
    // Design size for a single letter. The letter box and the memo share one rectangle 21 px from
    // the left and 120 px down, and only one of them is shown.
    EXPECT_EQ(Form->size(), QSize(400, 391));
    EXPECT_EQ(Form->TaskLabel1->geometry().topLeft(), QPoint(21, 5));
    EXPECT_EQ(Form->TaskLabel5->geometry().topLeft(), QPoint(21, 80));
    EXPECT_EQ(Form->StartEffectButton->geometry(), QRect(120, 38, 176, 38));
    EXPECT_EQ(Form->LetterBox->geometry(), QRect(21, 120, 361, 257));
    EXPECT_EQ(Form->TaskMemo->geometry(), QRect(21, 120, 361, 257));
    EXPECT_TRUE(Form->TaskMemo->isHidden());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Задание"));
    EXPECT_EQ(Form->StartEffectButton->text(), QStringLiteral("Запустить эффект"));
    EXPECT_EQ(Form->StartEffectButton->iconSize(), QSize(24, 24));
    EXPECT_FALSE(Form->StartEffectAction->icon().pixmap(24, 24).isNull());
    EXPECT_EQ(Form->CopyAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(Form->LabelFontSize(Form->TaskLabel1), DefaultTaskLabelFontSize);
}

// A five-letter word: one box width more per further letter, at most the
// screen's width less 10, centred.
TEST_F(TaskFormTest, WordWidensAndCentresTheWindow)
{
    for (const QString &Word : {QStringLiteral("КОШКА"), QStringLiteral("КОТ")}) {
        SCOPED_TRACE(Word.toStdString());
        CurrentTaskType = WordInAnyCoordsID;
        TaskChars = Word;
        Form->FormShow();
        // For КОШКА the wanted width is 4 * 361 + 400 = 1844, and for КОТ it is 2 * 361 + 400 =
        // 1122. Either is clipped to the screen's width less 10.
        const int Wanted = int(Word.size() - 1) * 361 + 400;
        const int Expected = std::min(Wanted, ScreenWidth() - 10);
        EXPECT_EQ(Form->width(), Expected);
        // Centring uses integer division, so an odd remainder leaves the window one pixel nearer
        // the left.
        EXPECT_EQ(Form->x(), (ScreenWidth() - Expected) / 2);
        // The letter box keeps its distances to the window's edges.
        EXPECT_EQ(Form->LetterBox->width(), Expected - 400 + 361);
        EXPECT_EQ(Form->LabelsPanel->width(), Expected);
    }
    // A letter exercise afterwards brings the window back to its width.
    CurrentTaskType = LetterInAnyCoordsID;
    Form->FormShow();
    EXPECT_EQ(Form->width(), 400);
    EXPECT_EQ(Form->LetterBox->width(), 361);
    EXPECT_EQ(Form->x(), (ScreenWidth() - 400) / 2);
    // An empty word keeps the window at its width.
    CurrentTaskType = WordInAnyCoordsID;
    // For an empty word, size() - 1 would be -1, but the window still stays at 400.
    TaskChars.clear();
    Form->FormShow();
    EXPECT_EQ(Form->width(), 400);
}

TEST_F(TaskFormTest, LongTextsShrinkTheirFontUntilTheyFit)
{
    // A long expression: ((..(1+2)*3..)) with many brackets.
    auto Tree = Leaf(2);
    // Fourteen levels alternate subtraction and multiplication of the values 100 to 113 around the
    // leaf 2, giving a bracketed line too wide for the panel at the default size.
    for (int i = 0; i < 14; ++i)
        Tree = Node(i % 2 ? opMul : opSub, Leaf(100 + i), std::move(Tree));
    ArithmExpression = std::move(Tree);
    CurrentTaskType = Operations6ID;
    Form->FormShow();
    QLabel *Label = Form->TaskLabel2;
    const int Size = Form->LabelFontSize(Label);
    EXPECT_LT(Size, DefaultTaskLabelFontSize);
    EXPECT_GE(Size, 1);
    // A text fits when its advance, measured from the label's left edge, does not pass the panel's
    // right edge.
    auto Fits = [&] {
        return Label->x() + QFontMetrics(Label->font()).horizontalAdvance(Label->text()) <= Form->LabelsPanel->width();
    };
    EXPECT_TRUE(Fits());
    // Size is the largest size that fits, so one point more must overflow.
    TTaskForm::SetLabelFontSize(Label, Size + 1);
    EXPECT_FALSE(Fits()) << "one point more would not fit";
    // Short lines keep the default size.
    EXPECT_EQ(Form->LabelFontSize(Form->TaskLabel1), DefaultTaskLabelFontSize);

    // A text that fits at no size stops at one point.
    Form->TaskLabel3->setText(QString(3000, u'Ш'));
    // 3000 letters fit at no size; the shrinking stops at 1 instead of going to zero or below.
    Form->CorrectTaskLabelWidth(Form->TaskLabel3);
    EXPECT_EQ(Form->LabelFontSize(Form->TaskLabel3), 1);
}

TEST_F(TaskFormTest, EscHidesAndShowingAgainRestoresTheTexts)
{
    CurrentTaskType = LetterAtSpecifiedCoordsID;
    // The number appears in the window title as "Задание 3".
    TaskNumber = 3;
    TaskChars = QStringLiteral("Ю");
    // TaskY is left at its reset value, which shows as y=0 in the third line.
    TaskX = 2;
    ExecuteAndWait();
    ASSERT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Задание 3"));
    const QStringList Texts = Labels();
    // Esc hides the window but leaves the current exercise unchanged.
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(CurrentTaskType, LetterAtSpecifiedCoordsID);
    // The labels are wiped by hand, so a plain show() can only pass the next check by refilling
    // them from the globals.
    for (QLabel *Label : Form->findChildren<QLabel *>())
        Label->clear();
    Form->show();
    EXPECT_EQ(Labels(), Texts);
    EXPECT_EQ(Labels()[2], QStringLiteral("в координатах: x=2, y=0"));
    EXPECT_FALSE(Form->Presenting()) << "showing again plays no animation";
}

TEST_F(TaskFormTest, ExecuteOnAVisibleWindowRefreshesItsTexts)
{
    CurrentTaskType = LetterInAnyCoordsID;
    TaskChars = QStringLiteral("А");
    TaskNumber = 1;
    ExecuteAndWait();
    TaskChars = QStringLiteral("Я");
    TaskNumber = 2;
    // Execute on an open window restarts the presentation and rewrites the title and the letter
    // line from the new globals.
    ASSERT_EQ(Form->Execute(), Ok);
    EXPECT_TRUE(Form->Presenting());
    EXPECT_EQ(Form->TaskLabel2->text(), QStringLiteral("изображающую букву Я построчно"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Задание 2"));
}

namespace {

// The colour at the centre of cell (Column, Row) of a one-raster grid.
QColor CellColour(const QImage &Image, int Column, int Row, int Rasters = 1)
{
    // A cell is 1/8 of the height tall and 1/(8 * Rasters) of the width wide, sampled at its
    // centre. With 361 px and two rasters a cell is 22.5625 px wide, so column 8 samples x =
    // int(8.5 * 22.5625) = 191.
    const double W = Image.width() / (8.0 * Rasters), H = Image.height() / 8.0;
    return Image.pixelColor(int((Column + 0.5) * W), int((Row + 0.5) * H));
}

} // namespace

TEST_F(TaskFormTest, LetterGridLightsTheCellsOfSetBits)
{
    // Lit cells are this grey; unlit cells take the window's background colour.
    const QColor Grey(128, 128, 128);
    const QColor Background = Form->palette().color(QPalette::Window);
    TaskCharRasters = {{0x80, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}};
    Form->LetterBox->resize(361, 257);
    // Painting into a white RGB32 image instead of onto the widget lets the test read the pixels
    // back directly.
    QImage Image(Form->LetterBox->size(), QImage::Format_RGB32);
    Image.fill(Qt::white);
    {
        QPainter P(&Image);
        Form->LetterBoxPaint(P);
    }
    // Raster 0: 80h lights the leftmost cell, 01h the rightmost.
    EXPECT_EQ(CellColour(Image, 0, 0, 2), Grey);
    for (int Column = 1; Column < 8; ++Column)
        EXPECT_EQ(CellColour(Image, Column, 0, 2), Background) << Column;
    EXPECT_EQ(CellColour(Image, 7, 1, 2), Grey);
    EXPECT_EQ(CellColour(Image, 6, 1, 2), Background);
    for (int Column = 0; Column < 8; ++Column)
        EXPECT_EQ(CellColour(Image, Column, 2, 2), Grey) << Column;
    // Raster 1 stands to the right of raster 0.
    EXPECT_EQ(CellColour(Image, 8, 7, 2), Grey);
    EXPECT_EQ(CellColour(Image, 15, 7, 2), Grey);
    EXPECT_EQ(CellColour(Image, 9, 7, 2), Background);
    // Every cell is outlined in black: the box's top-left pixel and a cell border.
    EXPECT_EQ(Image.pixelColor(0, 0), QColor(Qt::black));
    // x = 10 lies inside column 0, and y = int(257 / 8.0) = 32 is the border between rows 0 and 1.
    EXPECT_EQ(Image.pixelColor(10, int(257 / 8.0)), QColor(Qt::black));
}

TEST_F(TaskFormTest, LetterGridWithoutRastersOrSpaceDrawsNothing)
{
    // No rasters with a full-size box, and one full raster with a zero width, height or both, must
    // each leave the image untouched.
    const std::pair<QSize, bool> Cases[] = {
        {QSize(361, 257), false}, {QSize(0, 0), true}, {QSize(361, 0), true}, {QSize(0, 257), true}};
    for (const auto &[Size, Rasters] : Cases) {
        TaskCharRasters.clear();
        if (Rasters)
            TaskCharRasters.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        Form->LetterBox->resize(Size);
        // The image is always 361 x 257, so a zero-size box cannot hide a drawing by giving a
        // zero-size image.
        QImage Image(361, 257, QImage::Format_RGB32);
        Image.fill(Qt::white);
        {
            QPainter P(&Image);
            Form->LetterBoxPaint(P);
        }
        QImage White(361, 257, QImage::Format_RGB32);
        White.fill(Qt::white);
        EXPECT_EQ(Image, White) << Size.width() << "x" << Size.height() << " rasters " << Rasters;
    }
}

TEST_F(TaskFormTest, LetterBoxGrowsToTheSpaceBelowTheLabels)
{
    CurrentTaskType = WordAtSpecifiedCoordsID;
    TaskChars = QStringLiteral("ДОМ");
    // Counts PresentationFinished so the test can wait for the end of the animation.
    QSignalSpy Finished(Form.get(), &TTaskForm::PresentationFinished);
    ASSERT_EQ(Form->Execute(), Ok);
    EXPECT_TRUE(Form->Presenting());
    // Right after Execute the box is only a small fraction of its final height.
    EXPECT_LT(Form->LetterBox->height(), 40) << "it starts at a twentieth";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, 5000));
    EXPECT_FALSE(Form->Presenting());
    const int Panel = PanelBottom();
    // The grid takes what is left below the panel less 30. With the box at Panel + 10, that leaves
    // 20 px below it.
    EXPECT_EQ(Form->GridHeight, Form->height() - Panel - 30);
    EXPECT_EQ(Form->LetterBox->height(), Form->GridHeight);
    EXPECT_EQ(Form->LetterBox->y(), Panel + 10);
    EXPECT_EQ(Form->LetterBox->x(), (Form->width() - Form->LetterBox->width()) / 2);
    // At the end of the growth animation the scale is back to exactly 1.
    EXPECT_DOUBLE_EQ(Form->Scale, 1.0);
}

TEST_F(TaskFormTest, InstructionsSlideInFromTheBottomRight)
{
    CurrentTaskType = AddID;
    ArithmExpression = Node(opAdd, Leaf(1), Leaf(2));
    QSignalSpy Finished(Form.get(), &TTaskForm::PresentationFinished);
    ASSERT_EQ(Form->Execute(), Ok);
    // At the start the panel stands at x 360 and y round(391 * 0.9) = 352, near the bottom-right
    // corner, before it slides to (0, 0).
    EXPECT_EQ(Form->LabelsPanel->pos(), QPoint(360, qRound(391 * 0.9)));
    // Arithmetic exercises have no letter grid.
    EXPECT_TRUE(Form->LetterBox->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, 5000));
    EXPECT_EQ(Form->LabelsPanel->pos(), QPoint(0, 0));
}

TEST_F(TaskFormTest, EffectPlaysItsPhasesAndCanBeReplayed)
{
    CurrentTaskType = EffectID;
    EffectNum = EffectInversion; // two phases: 1.5 s in all
    QSignalSpy Finished(Form.get(), &TTaskForm::PresentationFinished);
    ASSERT_EQ(Form->Execute(), Ok);
    // The start action stays disabled while the effect plays, so it cannot be restarted mid-run.
    EXPECT_FALSE(Form->StartEffectAction->isEnabled());
    EXPECT_EQ(TaskCharRasters, TTaskCharRasters{SmileRaster});
    // The first phase has run once the first byte becomes the bitwise complement of the smiley's
    // first byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TaskCharRasters[0][0] == quint8(~SmileRaster[0]); }, 2000));
    EXPECT_TRUE(Form->Presenting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Finished.count() == 1; }, 3000));
    EXPECT_TRUE(Form->StartEffectAction->isEnabled());
    EXPECT_EQ(TaskCharRasters, TTaskCharRasters{SmileRaster}) << "inverted twice";

    // The button plays it again, not as a presentation.
    EffectNum = EffectZero12345678;
    // A button click replays the effect without a presentation, so Presenting stays false and no
    // further PresentationFinished is emitted.
    Form->StartEffectButton->click();
    EXPECT_TRUE(Form->Animating());
    EXPECT_FALSE(Form->Presenting());
    EXPECT_FALSE(Form->StartEffectButton->isEnabled());
    // Closing the window ends it at once.
    Form->close();
    EXPECT_FALSE(Form->Animating());
    EXPECT_TRUE(Form->StartEffectAction->isEnabled());
    EXPECT_EQ(Finished.count(), 1);
}

TEST_F(TaskFormTest, ClosingDuringThePresentationEndsIt)
{
    CurrentTaskType = LetterInAnyCoordsID;
    TaskChars = QStringLiteral("Б");
    QSignalSpy Finished(Form.get(), &TTaskForm::PresentationFinished);
    ASSERT_EQ(Form->Execute(), Ok);
    ASSERT_TRUE(Form->Presenting());
    // Closing mid-presentation emits PresentationFinished once and jumps the animation to its
    // final state.
    Form->close();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->Presenting());
    EXPECT_EQ(Finished.count(), 1);
    EXPECT_EQ(Form->LetterBox->height(), Form->GridHeight) << "left in its final state";
    // The 120 ms wait gives any leftover timer a chance to emit a second signal, which must not
    // happen.
    QTest::qWait(120);
    EXPECT_EQ(Finished.count(), 1);
}

TEST_F(TaskFormTest, GameProgramShowsInPlaceOfTheLetterBoxAndCopies)
{
    // The memo shows these three lines joined by newlines.
    Game1ProgramLines = {QStringLiteral("MOV A, 1"), QStringLiteral("; бабочка"), QStringLiteral("HLT")};
    CurrentTaskType = Game1ID;
    ExecuteAndWait();
    EXPECT_TRUE(Form->TaskMemo->isVisible());
    EXPECT_FALSE(Form->LetterBox->isVisible());
    EXPECT_EQ(Form->TaskMemo->toPlainText(), QStringLiteral("MOV A, 1\n; бабочка\nHLT"));
    Form->TaskMemo->selectAll();
    // The clipboard is cleared first, so any text in it afterwards can only come from CopyAction.
    QApplication::clipboard()->clear();
    Form->CopyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MOV A, 1\n; бабочка\nHLT"));

    // The program stays in view through other exercises until a game changes it.
    CurrentTaskType = AddID;
    ArithmExpression = Node(opAdd, Leaf(1), Leaf(2));
    Form->FormShow();
    EXPECT_TRUE(Form->TaskMemo->isVisible());
    CurrentTaskType = Game2ID;
    TaskChars = QStringLiteral("Ж");
    Form->FormShow();
    EXPECT_FALSE(Form->TaskMemo->isVisible());
    EXPECT_TRUE(Form->LetterBox->isVisible());
}
