/*
 * Shows the current exercise in a dialog window and plays a short animation when one is presented.
 * Execute stops any animation, remembers the type, shows the window (a non-spontaneous showEvent
 * runs FormShow) and starts an animation. FormShow picks a Show*Task method that fills five
 * labels, sets the width and chooses the letter box, the memo or the effect button. One
 * AnimationTimer drives three animations through FAnimation and FStep: a letter box that grows, a
 * labels panel that slides in, or effect phases. EndAnimation stops the timer and emits
 * PresentationFinished once for each presentation Execute started. The first instance created
 * registers itself as TaskForm and as the task presenter.
 */
#include "Tarnivo/uTaskForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "Lib/uerrormessage.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"

// Set by the first form constructed and cleared by that form's destructor.
TTaskForm *TaskForm = nullptr;

namespace {

// Layout in design pixels.
constexpr int DesignWidth = 400;
constexpr int DesignHeight = 391;
constexpr int PanelDesignHeight = 112;
constexpr int LabelLeft = 21;
constexpr int LabelHeight = 20;
constexpr std::array<int, 5> LabelTops{5, 24, 42, 62, 80};
constexpr int ButtonLeft = 120, ButtonTop = 38, ButtonWidth = 176, ButtonHeight = 38;
constexpr int BoxLeft = 21, BoxTop = 120, BoxWidth = 361, BoxHeight = 257;
// A further letter of a word widens the window (and the letter box) by one box width.
constexpr int LetterWidth = BoxWidth;

// Animation frames.
constexpr int LetterSteps = 20;
// 20 letter frames at 50 ms give a one-second growth, and 10 description frames take half a
// second. Effect phases change every 500 ms.
constexpr int DescriptionSteps = 10;
constexpr int FrameMs = 50;
constexpr int EffectFrameMs = 500;

// Points of the 120 dots-per-inch design as pixels.
constexpr double DesignDpi = 120.0;
// Dynamic property holding a label's size in points, because its font carries only a pixel size.
const char *const PointsProperty = "DesignPoints";

const QColor SetCellColour(128, 128, 128);

QString Dec(qint32 Value)
{
    return QString::number(Value);
}

// The picture of the effect button, 24 x 24: a smiley in a sparkle of rays.
QIcon EffectPicture()
{
    QPixmap Picture(24, 24);
    Picture.fill(Qt::transparent);
    QPainter P(&Picture);
    P.setRenderHint(QPainter::Antialiasing);
    // Rays.
    P.setPen(QPen(QColor(0xE0, 0x90, 0x10), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // A steps by 45 degrees; each ray runs from radius 8.5 to 11 around the centre (12, 12).
        const double A = i * M_PI / 4;
        P.drawLine(QPointF(12 + 8.5 * std::cos(A), 12 + 8.5 * std::sin(A)),
                   QPointF(12 + 11 * std::cos(A), 12 + 11 * std::sin(A)));
    }
    // Face.
    P.setPen(QPen(QColor(0x80, 0x50, 0x00), 1.2));
    P.setBrush(QColor(0xFF, 0xD8, 0x30));
    P.drawEllipse(QPointF(12, 12), 7, 7);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0x40, 0x28, 0x00));
    P.drawEllipse(QPointF(9.5, 10), 1.1, 1.3);
    P.drawEllipse(QPointF(14.5, 10), 1.1, 1.3);
    P.setPen(QPen(QColor(0x40, 0x28, 0x00), 1.2, Qt::SolidLine, Qt::RoundCap));
    P.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: 200 to 340 degrees passes 270, the bottom, so the arc
    // curves below the eyes.
    P.drawArc(QRectF(8.5, 9.5, 7, 6), 200 * 16, 140 * 16);
    P.end();
    return QIcon(Picture);
}

} // namespace

// -----------------------------------------------------------------------------
// The paint box

TLetterBox::TLetterBox(TTaskForm *Form, QWidget *Parent) : QWidget(Parent), FForm(Form)
{
    setObjectName(QStringLiteral("LetterBox"));
}

void TLetterBox::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    // Painting is delegated so the box draws from the form's state.
    FForm->LetterBoxPaint(Painter);
}

// -----------------------------------------------------------------------------
// Creation

TTaskForm::TTaskForm(QWidget *Parent) : QWidget(Parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("TaskForm"));
    setWindowTitle(QStringLiteral("Задание"));
    // Later instances leave the global pointer and the presenter untouched.
    if (!TaskForm) {
        TaskForm = this;
        SetTaskPresenter(this); // the generators show their exercises here
    }

    LabelsPanel = new QWidget(this);
    LabelsPanel->setObjectName(QStringLiteral("LabelsPanel"));
    LabelsPanel->setGeometry(0, 0, DesignWidth, PanelDesignHeight);

    QLabel **Labels[] = {&TaskLabel1, &TaskLabel2, &TaskLabel3, &TaskLabel4, &TaskLabel5};
    for (int i = 0; i < 5; ++i) {
        auto *Label = new QLabel(LabelsPanel);
        Label->setObjectName(QStringLiteral("TaskLabel") + QString::number(i + 1));
        Label->setTextFormat(Qt::PlainText);
        Label->setWordWrap(false);
        // Width 0 for now; CorrectTaskLabelWidth sizes each label to its text.
        Label->setGeometry(LabelLeft, LabelTops[size_t(i)], 0, LabelHeight);
        SetLabelFontSize(Label, DefaultTaskLabelFontSize);
        *Labels[i] = Label;
    }

    StartEffectAction = new QAction(EffectPicture(), QStringLiteral("Запустить эффект"), this);
    StartEffectAction->setObjectName(QStringLiteral("StartEffectAction"));
    connect(StartEffectAction, &QAction::triggered, this, &TTaskForm::StartEffectActionExecute);
    CopyAction = new QAction(QStringLiteral("Копировать"), this);
    CopyAction->setObjectName(QStringLiteral("CopyAction"));
    CopyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(CopyAction, &QAction::triggered, this, &TTaskForm::CopyActionExecute);
    // The actions are added to the window so the Ctrl+C shortcut works while it has focus.
    addActions({StartEffectAction, CopyAction});

    // The button shows the action: its caption, its picture and its state.
    StartEffectButton = new QPushButton(StartEffectAction->icon(), StartEffectAction->text(), LabelsPanel);
    StartEffectButton->setObjectName(QStringLiteral("StartEffectButton"));
    StartEffectButton->setIconSize(QSize(24, 24));
    connect(StartEffectButton, &QPushButton::clicked, StartEffectAction, &QAction::trigger);
    // Keeps the button's enabled state in step with the action, which StartEffectActionExecute and
    // EndAnimation switch.
    connect(StartEffectAction, &QAction::changed, StartEffectButton,
            [this] { StartEffectButton->setEnabled(StartEffectAction->isEnabled()); });
    // The picture to the right of the caption.
    StartEffectButton->setLayoutDirection(Qt::RightToLeft);
    StartEffectButton->setGeometry(ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight);
    // Hidden until an effect exercise shows it.
    StartEffectButton->hide();

    LetterBox = new TLetterBox(this, this);
    LetterBox->setGeometry(BoxLeft, BoxTop, BoxWidth, BoxHeight);

    TaskMemo = new QPlainTextEdit(this);
    TaskMemo->setObjectName(QStringLiteral("TaskMemo"));
    // Shares the letter box's rectangle; each Show*Task method decides which of the two is
    // visible.
    TaskMemo->setGeometry(BoxLeft, BoxTop, BoxWidth, BoxHeight);
    TaskMemo->setReadOnly(true);
    TaskMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TaskMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    TaskMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TaskMemo->hide();

    AnimationTimer = new QTimer(this);
    AnimationTimer->setObjectName(QStringLiteral("AnimationTimer"));
    AnimationTimer->setTimerType(Qt::PreciseTimer);
    connect(AnimationTimer, &QTimer::timeout, this, &TTaskForm::AnimationStep);

    resize(DesignWidth, DesignHeight);
    // Baseline for ApplyAnchors, which measures later size changes from it.
    FAnchorSize = size();
    // Until the first exercise places it, the window stands in the middle of the screen.
    if (const QScreen *Screen = screen()) {
        const QRect Area = Screen->availableGeometry();
        move(Area.x() + (Area.width() - DesignWidth) / 2, Area.y() + (Area.height() - DesignHeight) / 2);
    }
}

TTaskForm::~TTaskForm()
{
    // Stopped so no frame runs while the window is destroyed.
    AnimationTimer->stop();
    // Only the registered instance unregisters itself.
    if (TaskForm == this) {
        SetTaskPresenter(nullptr);
        TaskForm = nullptr;
    }
}

// -----------------------------------------------------------------------------
// Showing an exercise

QString TTaskForm::Execute()
{
    StopAnimation(); // a new exercise ends whatever was still playing
    // Kept for ShownTaskType once the pass is over.
    FExecutedTaskType = CurrentTaskType;
    setWindowTitle(QStringLiteral("Задание ") + Dec(TaskNumber));
    // A hidden window gets FormShow through showEvent and a visible one directly, so the layout is
    // built in both cases.
    if (isVisible())
        FormShow();
    else
        show(); // runs FormShow
    raise();
    activateWindow();

    switch (CurrentTaskType) {
    case LetterInAnyCoordsID:
    case LetterAtSpecifiedCoordsID:
    case WordInAnyCoordsID:
    case WordAtSpecifiedCoordsID:
    case Game2ID:
    case Game3ID:
        // Set before the animation starts, so EndAnimation emits PresentationFinished for this
        // exercise.
        FPresenting = true;
        ShowTaskLetter();
        break;
    case EffectID:
        FPresenting = true;
        StartEffectActionExecute();
        break;
    default:
        // The range AddID..Game1ID, plus NotID..OrID, slides the labels panel in.
        if ((CurrentTaskType >= AddID && CurrentTaskType <= Game1ID)
            || (CurrentTaskType >= NotID && CurrentTaskType <= OrID)) {
            FPresenting = true;
            ShowTaskDescription();
        } else {
            ::ShowError(QStringLiteral("Execute: Неизвестный тип задания ") + Dec(CurrentTaskType), emModal);
        }
        break;
    }
    return Ok;
}

qint32 TTaskForm::ShownTaskType() const
{
    // Once the pass is over the window goes on showing the last exercise.
    return CurrentTaskType == LastTaskID + 1 && FExecutedTaskType != 0 ? FExecutedTaskType : CurrentTaskType;
}

void TTaskForm::FormShow()
{
    const qint32 TaskType = ShownTaskType();
    switch (TaskType) {
    case LetterInAnyCoordsID: ShowLetterInAnyCoordsTask(); break;
    case LetterAtSpecifiedCoordsID: ShowLetterAtSpecifiedCoordsTask(); break;
    case WordInAnyCoordsID: ShowWordInAnyCoordsTask(); break;
    case WordAtSpecifiedCoordsID: ShowWordAtSpecifiedCoordsTask(); break;
    case Game1ID: ShowGame1Task(); break;
    case Game2ID: ShowGame2Task(); break;
    case Game3ID: ShowGame3Task(); break;
    case EffectID: ShowEffectTask(); break;
    default:
        if ((TaskType >= AddID && TaskType <= LastArithmTaskID) || (TaskType >= NotID && TaskType <= OrID))
            ShowArithmTask();
        else
            ::ShowError(QStringLiteral("FormShow: Неизвестный тип задания ") + Dec(TaskType), emModal);
        break;
    }
}

void TTaskForm::SetLabels(const QString &L1, const QString &L2, const QString &L3, const QString &L4,
                          const QString &L5)
{
    TaskLabel1->setText(L1);
    TaskLabel2->setText(L2);
    TaskLabel3->setText(L3);
    TaskLabel4->setText(L4);
    TaskLabel5->setText(L5);
}

void TTaskForm::FinishTaskLayout(bool ShowLetterBox, int Width)
{
    StartEffectButton->hide();
    resize(Width, height());
    ApplyAnchors();
    MoveTaskFormToCenter();
    SetLabelsPanelHeight();
    LetterBox->setVisible(ShowLetterBox);
}

namespace {
QString FirstLetter()
{
    // Empty when TaskChars is empty.
    return TaskChars.left(1);
}

// The window width of a word exercise: one box width for each further letter.
int WordFormWidth()
{
    // Three letters give 2 * 361 + InitialTaskFormWidth; an empty word counts as one letter.
    return (std::max<qsizetype>(TaskChars.size(), 1) - 1) * LetterWidth + InitialTaskFormWidth;
}

QString CoordsText()
{
    return QStringLiteral("в координатах: x=") + Dec(TaskX) + QStringLiteral(", y=") + Dec(TaskY);
}
} // namespace

void TTaskForm::ShowLetterInAnyCoordsTask()
{
    SetLabels(QStringLiteral("Напишите программу,"),
              QStringLiteral("изображающую букву ") + FirstLetter() + QStringLiteral(" построчно"));
    FinishTaskLayout(true, InitialTaskFormWidth);
}

void TTaskForm::ShowLetterAtSpecifiedCoordsTask()
{
    SetLabels(QStringLiteral("Напишите программу,"),
              QStringLiteral("изображающую букву ") + FirstLetter() + QStringLiteral(" построчно"), CoordsText());
    FinishTaskLayout(true, InitialTaskFormWidth);
}

void TTaskForm::ShowWordInAnyCoordsTask()
{
    SetLabels(QStringLiteral("Напишите программу, изображающую слово ") + TaskChars,
              QStringLiteral("Буквы нужно вывести построчно"));
    FinishTaskLayout(true, WordFormWidth());
}

void TTaskForm::ShowWordAtSpecifiedCoordsTask()
{
    SetLabels(QStringLiteral("Напишите программу, изображающую слово ") + TaskChars, CoordsText(),
              QStringLiteral("Буквы нужно вывести построчно"));
    FinishTaskLayout(true, WordFormWidth());
}

void TTaskForm::ShowArithmTask()
{
    // With no expression, or a result register outside RegisterDescriptions, the line is left
    // empty.
    const QString Expression = ArithmExpression ? ArithmExpression->AsString() : QString();
    const QString ResultReg = TaskResultReg >= 0 && size_t(TaskResultReg) < RegisterDescriptions.size()
        ? RegisterDescriptions[size_t(TaskResultReg)].Name
        : QString();
    SetLabels(QStringLiteral("Вычислите значение выражения:"), Expression,
              QStringLiteral("Можно использовать регистры ") + RegistersNames(8) + QStringLiteral("."),
              QStringLiteral("Результат поместите в регистр ") + ResultReg + QStringLiteral("."),
              TaskSubroutinesCount >= 1 ? QStringLiteral("Использовать подпрограмм: ") + Dec(TaskSubroutinesCount)
                                        : QString());
    FinishTaskLayout(false, InitialTaskFormWidth);
}

void TTaskForm::ShowGame1Task()
{
    SetLabels(QStringLiteral("Скопируйте программный код игры"), QStringLiteral("в окно для программ."),
              QStringLiteral("Поставьте скорость работы на максимум."),
              QStringLiteral("Запустите игру и поймайте 10 бабочек."), QStringLiteral("Затем остановите игру."));
    const QString Program = Game1ProgramLines.join(u'\n');
    // Replaced only when it differs, so reshowing keeps the pupil's selection and scroll position.
    if (TaskMemo->toPlainText() != Program)
        TaskMemo->setPlainText(Program);
    TaskMemo->show();
    FinishTaskLayout(false, InitialTaskFormWidth);
}

void TTaskForm::ShowGame2Task()
{
    TaskMemo->hide();
    SetLabels(QStringLiteral("Измените программный код так,"),
              QStringLiteral("чтобы главный герой стал буквой ") + FirstLetter());
    FinishTaskLayout(true, InitialTaskFormWidth);
}

void TTaskForm::ShowGame3Task()
{
    TaskMemo->hide();
    SetLabels(QStringLiteral("Измените программный код так,"),
              QStringLiteral("чтобы главный герой стал буквой ") + FirstLetter() + QStringLiteral(","),
              QStringLiteral("а бабочка - буквой ") + TaskChars.mid(1, 1));
    FinishTaskLayout(true, InitialTaskFormWidth);
}

void TTaskForm::ShowEffectTask()
{
    SetLabels(QStringLiteral("Напишите программу, изображающую эффект:"), {}, {}, {}, QStringLiteral(" "));
    resize(InitialTaskFormWidth, height());
    ApplyAnchors();
    MoveTaskFormToCenter();
    // Shown before SetLabelsPanelHeight, which makes the panel reach below a visible button.
    StartEffectButton->show();
    SetLabelsPanelHeight();
    SetSmileToRaster();
    LetterBox->show();
    LetterBox->update();
}

// -----------------------------------------------------------------------------
// Layout

void TTaskForm::MoveTaskFormToCenter()
{
    // Clears minimized, maximized and full-screen states so the size and position below take
    // effect.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const QScreen *Screen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!Screen)
        return;
    const QRect Area = Screen->geometry();
    // A window wider than the screen minus 10 pixels is narrowed and re-anchored.
    if (width() > Area.width() - 10) {
        resize(Area.width() - 10, height());
        ApplyAnchors();
    }
    // Centres only horizontally; the vertical position is kept.
    move(Area.x() + (Area.width() - width()) / 2, pos().y());
}

int TTaskForm::LabelFontSize(const QLabel *Label)
{
    return Label->property(PointsProperty).toInt();
}

void TTaskForm::SetLabelFontSize(QLabel *Label, int Points)
{
    QFont Font = Label->font();
    // Points become pixels at 120 dpi: 10 points give 10 * 120 / 72 = 16.67, rounded to 17 pixels,
    // and never less than 1.
    Font.setPixelSize(std::max(1, int(std::lround(Points * DesignDpi / 72.0))));
    Label->setProperty(PointsProperty, Points);
    Label->setFont(Font);
}

namespace {
int TextWidth(const QLabel *Label)
{
    return QFontMetrics(Label->font()).horizontalAdvance(Label->text());
}
} // namespace

void TTaskForm::CorrectTaskLabelWidth(QLabel *Label)
{
    SetLabelFontSize(Label, DefaultTaskLabelFontSize);
    // Starting again from the default size each time lets a label grow back. It then shrinks by
    // one point until its right edge fits the panel or it reaches 1 point.
    while (LabelFontSize(Label) > 1 && Label->x() + TextWidth(Label) > LabelsPanel->width())
        SetLabelFontSize(Label, LabelFontSize(Label) - 1);
    Label->resize(TextWidth(Label), LabelHeight); // the label's width follows its text
}

void TTaskForm::SetLabelsPanelHeight()
{
    for (QLabel *Label : {TaskLabel5, TaskLabel4, TaskLabel3, TaskLabel2, TaskLabel1})
        CorrectTaskLabelWidth(Label);
    // Without text the panel is 4 high. With the button at 38 + 38 + 12 it is 88; a text in label
    // 5 (top 80, height 20) gives 102. Only the lowest label with text counts.
    int Height = 4;
    if (!StartEffectButton->isHidden()) {
        Height = StartEffectButton->y() + StartEffectButton->height() + 12;
    } else {
        for (QLabel *Label : {TaskLabel5, TaskLabel4, TaskLabel3, TaskLabel2, TaskLabel1})
            if (!Label->text().isEmpty()) {
                Height = Label->y() + Label->height() + 2;
                break;
            }
    }
    LabelsPanel->resize(LabelsPanel->width(), Height);
}

void TTaskForm::ApplyAnchors()
{
    // The labels panel follows the window's width; the letter box and the
    // memo keep their distances to all four edges.
    const QSize Delta = size() - FAnchorSize;
    FAnchorSize = size();
    // The panel's width is updated even when the size has not changed.
    LabelsPanel->resize(width(), LabelsPanel->height());
    if (Delta.isNull())
        return;
    for (QWidget *Child : {static_cast<QWidget *>(LetterBox), static_cast<QWidget *>(TaskMemo)})
        Child->setGeometry(Child->geometry().adjusted(0, 0, Delta.width(), Delta.height()));
}

// -----------------------------------------------------------------------------
// Painting

void TTaskForm::LetterBoxPaint(QPainter &Painter)
{
    const qsizetype N = qsizetype(TaskCharRasters.size());
    const double W = LetterBox->width();
    const double H = LetterBox->height();
    if (N == 0 || W <= 0 || H <= 0)
        return;
    // One letter in a 361 x 257 box gives cells 45.125 wide and 32.125 high.
    const double CellWidth = W / (8.0 * double(N));
    const double CellHeight = H / 8.0;
    const QColor Background = palette().color(QPalette::Window);
    Painter.setPen(QPen(Qt::black, 0));
    for (qsizetype i = 0; i < N; ++i) {
        const TTaskCharRaster &Raster = TaskCharRasters[size_t(i)];
        for (int j = 0; j < 8; ++j) {
            const double Y = j * CellHeight;
            // Starts at the rightmost cell of letter i, X = (8(i+1) - 1) * CellWidth, then moves
            // left one cell per bit.
            double X = 8 * CellWidth * double(i + 1) - CellWidth; // bit 0: the rightmost column
            quint8 Bits = Raster[size_t(j)];
            for (int Bit = 0; Bit < 8; ++Bit) {
                // Rounded edges are shared by neighbouring cells, so no gaps open; cells that
                // round to zero size in a tiny box are skipped.
                const int X1 = int(std::lround(X)), Y1 = int(std::lround(Y));
                const int X2 = int(std::lround(X + CellWidth)), Y2 = int(std::lround(Y + CellHeight));
                if (X2 > X1 && Y2 > Y1) {
                    // A cell covers X1..X2-1 and Y1..Y2-1, its outline included.
                    const QRect Cell(X1, Y1, X2 - X1, Y2 - Y1);
                    Painter.fillRect(Cell, (Bits & 1) ? SetCellColour : Background);
                    // The outline is shrunk by one so it stays within the cell's pixels.
                    Painter.drawRect(Cell.adjusted(0, 0, -1, -1));
                }
                Bits >>= 1;
                X -= CellWidth;
            }
        }
    }
}

// -----------------------------------------------------------------------------
// Animations

void TTaskForm::StartAnimation(TAnimation Animation)
{
    FAnimation = Animation;
    // Each animation counts its frames from zero.
    FStep = 0;
}

void TTaskForm::ShowTaskLetter()
{
    StartAnimation(TAnimation::Letter);
    GridWidth = LetterBox->width();
    // Scale grows by 0.05 per frame and reaches 1.0 after 20 frames.
    Scale = 0;
    // The first frame is drawn at once; the timer supplies the rest.
    LetterStep();
    AnimationTimer->start(FrameMs);
}

void TTaskForm::LetterStep()
{
    ++FStep;
    Scale += 0.05;
    const int PanelHeight = LabelsPanel->height();
    GridHeight = height() - PanelHeight - 30;
    const int BoxH = int(std::lround(GridHeight * Scale));
    const int Left = (width() - LetterBox->width()) / 2;
    // With a height of 391, a panel 112 high and Scale 0.5: GridHeight 249, BoxH 125, Top (391 -
    // 112 - 10 - 125) / 2 + 112 = 184.
    const int Top = (height() - PanelHeight - 10 - BoxH) / 2 + PanelHeight;
    LetterBox->setGeometry(Left, Top, LetterBox->width(), std::max(BoxH, 0));
    update();
}

void TTaskForm::ShowTaskDescription()
{
    StartAnimation(TAnimation::Description);
    FPanelX = width();
    // The panel starts at the bottom-right corner and moves a tenth of the window per frame
    // towards the origin.
    FPanelY = height();
    DescriptionStep();
    AnimationTimer->start(FrameMs);
}

void TTaskForm::DescriptionStep()
{
    ++FStep;
    FPanelX -= width() / 10.0;
    FPanelY -= height() / 10.0;
    QPoint At(int(std::lround(FPanelX)), int(std::lround(FPanelY)));
    // The last frame snaps to (0, 0), so rounding leaves no offset.
    if (FStep >= DescriptionSteps)
        At = QPoint(0, 0);
    LabelsPanel->move(At);
}

void TTaskForm::StartEffectActionExecute()
{
    // A second click during the effect does nothing.
    if (FAnimation == TAnimation::Effect)
        return;
    // Any other animation is finished first, which may emit PresentationFinished.
    if (FAnimation != TAnimation::None)
        StopAnimation();
    // The button follows through the action's changed signal.
    StartEffectAction->setEnabled(false);
    StartAnimation(TAnimation::Effect);
    SetSmileToRaster();
    // repaint draws at once, so the first picture appears before the first timer tick.
    LetterBox->repaint();
    AnimationTimer->start(EffectFrameMs);
}

void TTaskForm::EffectStep()
{
    // Builds phase FStep before the increment, so phases 0 to Phases - 1 are shown.
    BuildEffectFase(FStep);
    ++FStep;
    LetterBox->repaint();
}

void TTaskForm::AnimationStep()
{
    switch (FAnimation) {
    case TAnimation::Letter:
        if (FStep < LetterSteps)
            LetterStep();
        else
            EndAnimation();
        break;
    case TAnimation::Description:
        if (FStep < DescriptionSteps)
            DescriptionStep();
        else
            EndAnimation();
        break;
    case TAnimation::Effect: {
        // An EffectNum outside 0..LastEffectNum has no phases, so the effect ends at the next
        // tick.
        const qint32 Phases = EffectNum >= 0 && EffectNum <= LastEffectNum ? EffectFasesNum[size_t(EffectNum)] : 0;
        if (FStep < Phases)
            EffectStep();
        else
            EndAnimation();
        break;
    }
    case TAnimation::None:
        // A tick with no animation just stops the timer.
        AnimationTimer->stop();
        break;
    }
}

void TTaskForm::StopAnimation()
{
    switch (FAnimation) {
    case TAnimation::Letter:
        // Runs the remaining frames at once, so the box reaches its full size.
        while (FStep < LetterSteps)
            LetterStep();
        break;
    case TAnimation::Description:
        // The panel jumps to its final place.
        LabelsPanel->move(0, 0);
        break;
    // The effect simply ends, leaving its current frame on screen.
    case TAnimation::Effect:
    case TAnimation::None:
        break;
    }
    if (FAnimation != TAnimation::None)
        EndAnimation();
}

void TTaskForm::EndAnimation()
{
    AnimationTimer->stop();
    // Lets the effect be replayed.
    if (FAnimation == TAnimation::Effect)
        StartEffectAction->setEnabled(true);
    FAnimation = TAnimation::None;
    // Cleared before emitting, so a presentation is reported only once.
    if (FPresenting) {
        FPresenting = false;
        emit PresentationFinished();
    }
}

// -----------------------------------------------------------------------------
// Events

void TTaskForm::CopyActionExecute()
{
    // Copies only from a visible memo that has a selection.
    if (TaskMemo->isVisible() && TaskMemo->textCursor().hasSelection())
        TaskMemo->copy();
}

void TTaskForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Spontaneous show events, such as a restore by the window system, do not rebuild the layout.
    if (!Event->spontaneous())
        FormShow();
}

void TTaskForm::closeEvent(QCloseEvent *Event)
{
    StopAnimation();
    Event->accept(); // the window only hides
}

void TTaskForm::keyPressEvent(QKeyEvent *Event)
{
    // Only a plain Escape closes; any other key goes to the base class.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TTaskForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // Every resize, including one by the user, moves the anchored children.
    ApplyAnchors();
}
