/*
 * Builds and drives the program's main window: an editor for the pupil's program on the left, and
 * on the right a painted screen with a message line below it, together with the actions, menus,
 * tool bar and timers. TMainForm connects its actions and timers to a TRunControl made in the
 * constructor after the widgets. That control calls back through the view methods here, which lock
 * the editor, colour the current line, switch timers and swap tool buttons. Each action in
 * ActionList1 has its saved enabled state in ActionsState at the same index, so disabling and
 * restoring go through that list. Start-up runs once, on the first activation or just after the
 * first showing, and closing asks to save a changed program and closes the other top-level
 * windows.
 */
#include "Tarnivo/uMain.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
#include <utility>

#include "Lib/uCriticalSection.h"
#include "Lib/uabout.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uapplication.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/MainPictures.h"
#include "Tarnivo/VirtualKeys.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uFileDialogs.h"
#include "Tarnivo/uMemoryForm.h"
#include "Tarnivo/uStartup.h"
#include "Tarnivo/uStatistics.h"
#include "Tarnivo/uprintsettings.h"
#include "Tarnivo/uStatisticsForm.h"
#include "Tarnivo/uTask.h"

// Set by the first main window constructed and cleared by its destructor, so it is null before
// construction and after destruction.
TMainForm *MainForm = nullptr;

namespace {

// Layout in design pixels.
constexpr int ClientWidth = 647;
constexpr int ClientHeight = 561;
constexpr int ToolBarHeight = 34;
constexpr int Panel1Width = 260;
constexpr int SplitterWidth = 6;
// The paint box ends at 8 + 449 = 457, five pixels above the message line at 462, which ends at
// 522, inside the design height of Panel2.
constexpr int ScreenBoxLeft = 8, ScreenBoxTop = 8, ScreenBoxWidth = 368, ScreenBoxHeight = 449;
constexpr int MsgMemoLeft = 8, MsgMemoTop = 462, MsgMemoWidth = 363, MsgMemoHeight = 60;
// Panel2's size in the design, from which the anchored controls keep their margins.
constexpr int Panel2DesignWidth = ClientWidth - Panel1Width - SplitterWidth;
// Worked out: Panel2's design width is 647 - 260 - 6 = 381 and its height is 561 - 34 = 527.
constexpr int Panel2DesignHeight = ClientHeight - ToolBarHeight;

// Editor markers.
constexpr int BreakpointMarker = 0;
constexpr int CurrentLineMarker = 1;
constexpr int EditorFontPixels = 16;

const QColor CurrentLineColour(0x50, 0xE0, 0x50);
const QColor MessageGreen(0, 128, 0);
const QColor ErrorRed(255, 0, 0);
const QColor SpeedLineColour(0x23, 0xC0, 0x40);

// Shown as the editor's tooltip after start-up and after a new program; the first edit removes it.
const QString ProgramHint = QStringLiteral("Здесь должна быть программа");
const QString HideProgramText = QStringLiteral("Спрятать программу");
const QString ShowProgramText = QStringLiteral("Показать программу");

// Lines of a text file as a text list reads them: a line break ends a line,
// so a final line break does not start another one.
QStringList SplitFileLines(QString Text)
{
    // A leading byte-order mark would otherwise become the first character of line one.
    if (Text.startsWith(QChar(0xFEFF)))
        Text.remove(0, 1);
    // CR LF is replaced before a lone CR, so a Windows line break counts as one break, not two.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    // An empty file gives no lines at all rather than one empty line.
    if (Text.isEmpty())
        return {};
    // Example: "a\nb\n" becomes "a\nb" and splits into two lines, while "a\n\n" becomes "a\n" and
    // keeps an empty second line.
    if (Text.endsWith(u'\n'))
        Text.chop(1);
    return Text.split(u'\n');
}

// Creates an action owned by Parent and named for lookup by object name; an empty Shortcut or Hint
// leaves that property at its default.
QAction *NewAction(QObject *Parent, const char *Name, const QString &Caption, const QKeySequence &Shortcut = {},
                   const QString &Hint = {})
{
    auto *Action = new QAction(Caption, Parent);
    Action->setObjectName(QString::fromLatin1(Name));
    if (!Shortcut.isEmpty())
        Action->setShortcut(Shortcut);
    if (!Hint.isEmpty())
        Action->setToolTip(Hint);
    return Action;
}

} // namespace

// -----------------------------------------------------------------------------
// The paint box

TScreenBox::TScreenBox(TMainForm *Form, QWidget *Parent) : QWidget(Parent), FForm(Form)
{
    setObjectName(QStringLiteral("ScreenBox"));
    // Not declared opaque, so the paint code does not have to cover every pixel of the box.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Drawing is handed to the form, which paints from the current screen state of the machine.
void TScreenBox::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    FForm->ScreenBoxPaint(Painter);
}

// -----------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    // The process-wide locks exist before anything can be logged.
    InitCriticalSection();
    // Cleared by the first FormActivate, which then runs the program's start-up exactly once.
    FirstFormActivation = true;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tarnivo"));
    // Only the first form becomes the global MainForm; a second one leaves it pointing at the
    // first.
    if (!MainForm)
        MainForm = this;

    // The actions are made before the menus and tool bar that show them, and the editor before
    // CreatePanels places it in Panel1.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateEditor();
    CreatePanels();
    CreateTimers();
    // Run is made after every widget. The lambdas connected above call Run without checking it, so
    // none of them may fire before this line.
    Run = std::make_unique<TRunControl>(*this, FClock);

    // One saved state per action, index for index with ActionList1; DisableActions and
    // RestoreActions rely on the two lists having the same length.
    for (QAction *Action : std::as_const(ActionList1))
        ActionsState.append(Action->isEnabled());

    // The client area (tool bar and panels) is 647 x 561; the menu bar comes on top.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    // An application-wide filter sees the keys of every widget; eventFilter keeps only those whose
    // window is this form.
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    // Removing the filter first stops eventFilter from being called while the form is torn down.
    qApp->removeEventFilter(this);
    // The run control is told again here, whether or not closeEvent already told it.
    if (Run)
        Run->WindowClosing();
    if (MainForm == this)
        MainForm = nullptr;
    // Pairs with InitCriticalSection at the start of the constructor.
    DoneCriticalSection();
}

void TMainForm::CreateActions()
{
    NewProgramAction = NewAction(this, "NewProgramAction", QStringLiteral("Новая программа"), {},
                                 QStringLiteral("Новая программа"));
    LoadProgramAction = NewAction(this, "LoadProgramAction", QStringLiteral("Загрузить программу"),
                                  QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Загрузить программу"));
    SaveProgramAction = NewAction(this, "SaveProgramAction", QStringLiteral("Сохранить программу"),
                                  QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Сохранить программу"));
    StartAction = NewAction(this, "StartAction", QStringLiteral("Пуск"), QKeySequence(Qt::Key_F5), QStringLiteral("Пуск"));
    StopAction = NewAction(this, "StopAction", QStringLiteral("Стоп"), {}, QStringLiteral("Стоп"));
    StepAction = NewAction(this, "StepAction", QStringLiteral("Шаг"), QKeySequence(Qt::Key_F7));
    ShowTaskAction = NewAction(this, "ShowTaskAction", QStringLiteral("Показать задание"), {},
                               QStringLiteral("Показать задание"));
    AboutAction = NewAction(this, "AboutAction", QStringLiteral("О программе"));
    ExitAction = NewAction(this, "ExitAction", QStringLiteral("Выход"));
    // The caption starts as the hide text because the editor is visible at start;
    // ShowProgramActionExecute swaps it with each toggle.
    ShowProgramAction = NewAction(this, "ShowProgramAction", HideProgramText, QKeySequence(Qt::CTRL | Qt::Key_H));
    UndoAction = NewAction(this, "UndoAction", QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    StatisticsAction = NewAction(this, "StatisticsAction", QStringLiteral("StatisticsAction"),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    CopyAction = NewAction(this, "CopyAction", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteAction = NewAction(this, "PasteAction", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V));
    NextTaskAction = NewAction(this, "NextTaskAction", QStringLiteral("Следующее задание"),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    PrintScreenAction = NewAction(this, "PrintScreenAction", QStringLiteral("Печать экрана"),
                                  QKeySequence(Qt::CTRL | Qt::Key_P));
    ExportFontAction = NewAction(this, "ExportFontAction", QStringLiteral("ExportFontAction"));
    VewMemoryAction = NewAction(this, "VewMemoryAction", QStringLiteral("Оперативная память"));
    HelpAction = NewAction(this, "HelpAction", QStringLiteral("Справка"));
    ResetAction = NewAction(this, "ResetAction", QStringLiteral("Сброс"));
    PauseAction = NewAction(this, "PauseAction", QStringLiteral("Пауза"), {}, QStringLiteral("Пауза"));
    ContinueAction = NewAction(this, "ContinueAction", QStringLiteral("Продолжить после паузы"), {},
                               QStringLiteral("Продолжить выполнение"));

    NewProgramAction->setIcon(ToolPicture(tpNew));
    LoadProgramAction->setIcon(ToolPicture(tpLoad));
    SaveProgramAction->setIcon(ToolPicture(tpSave));
    StartAction->setIcon(ToolPicture(tpStart));
    StopAction->setIcon(ToolPicture(tpStop));
    ShowTaskAction->setIcon(ToolPicture(tpShowTask));
    PauseAction->setIcon(ToolPicture(tpPause));
    ContinueAction->setIcon(ToolPicture(tpContinue));

    PauseAction->setEnabled(false);
    // Shown only in test mode; WMStartProgram sets this again once the settings have been read.
    NextTaskAction->setVisible(TestMode);
    ExportFontAction->setVisible(false);

    // The order here fixes the indices into ActionsState. An action missing from this list is
    // skipped without notice by DisableAction and RestoreAction.
    ActionList1 = {NewProgramAction, LoadProgramAction, SaveProgramAction, StartAction, StopAction,
                   StepAction, ShowTaskAction, AboutAction, ExitAction, ShowProgramAction,
                   UndoAction, StatisticsAction, CopyAction, PasteAction, NextTaskAction,
                   PrintScreenAction, ExportFontAction, VewMemoryAction, HelpAction, ResetAction,
                   PauseAction, ContinueAction};
    // Shortcuts work for actions that sit in no menu too.
    addActions(ActionList1);

    connect(NewProgramAction, &QAction::triggered, this, &TMainForm::NewProgramActionExecute);
    connect(LoadProgramAction, &QAction::triggered, this, &TMainForm::LoadProgramActionExecute);
    // The success flag that the save returns matters only to closeEvent; here it is discarded.
    connect(SaveProgramAction, &QAction::triggered, this, [this] { (void)SaveProgramActionExecute(); });
    // The coloured line follows the program counter as it stands after the handler.
    connect(StartAction, &QAction::triggered, this, [this] {
        // A run started from the exercise window takes the keyboard back, so
        // that the keys the program reads (and Esc) reach it.
        if (QApplication::activeWindow() != this) {
            raise();
            activateWindow();
        }
        Run->StartActionExecute();
        ShowCurrentLine();
    });
    connect(StopAction, &QAction::triggered, this, [this] { Run->StopActionExecute(); });
    connect(StepAction, &QAction::triggered, this, [this] { Run->StepActionExecute(); });
    connect(PauseAction, &QAction::triggered, this, [this] { Run->PauseActionExecute(); });
    // As with Start, the coloured line is updated after the run control has resumed.
    connect(ContinueAction, &QAction::triggered, this, [this] {
        Run->ContinueActionExecute();
        ShowCurrentLine();
    });
    connect(ResetAction, &QAction::triggered, this, [this] { Run->ResetActionExecute(); });
    connect(ShowTaskAction, &QAction::triggered, this, &TMainForm::ShowTaskActionExecute);
    connect(AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    connect(ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(ShowProgramAction, &QAction::triggered, this, &TMainForm::ShowProgramActionExecute);
    connect(UndoAction, &QAction::triggered, this, &TMainForm::UndoActionExecute);
    connect(StatisticsAction, &QAction::triggered, this, &TMainForm::StatisticsActionExecute);
    connect(CopyAction, &QAction::triggered, this, &TMainForm::CopyActionExecute);
    connect(PasteAction, &QAction::triggered, this, &TMainForm::PasteActionExecute);
    connect(NextTaskAction, &QAction::triggered, this, &TMainForm::NextTaskActionExecute);
    connect(PrintScreenAction, &QAction::triggered, this, &TMainForm::PrintScreenActionExecute);
    connect(ExportFontAction, &QAction::triggered, this, &TMainForm::ExportFontActionExecute);
    connect(VewMemoryAction, &QAction::triggered, this, &TMainForm::VewMemoryActionExecute);
    connect(HelpAction, &QAction::triggered, this, &TMainForm::HelpActionExecute);
}

void TMainForm::CreateMenus()
{
    QMenu *File = menuBar()->addMenu(QStringLiteral("Файл"));
    File->addActions({NewProgramAction, LoadProgramAction, SaveProgramAction, PrintScreenAction, ExportFontAction});
    File->addSeparator();
    File->addAction(ExitAction);
    menuBar()->addMenu(QStringLiteral("Правка"))->addActions({UndoAction, CopyAction, PasteAction});
    menuBar()->addMenu(QStringLiteral("Вид"))->addActions({ShowProgramAction, ShowTaskAction, VewMemoryAction});
    menuBar()->addMenu(QStringLiteral("Запуск"))->addActions({StartAction, StepAction, ResetAction});
    // Show-task is one action with two entries, under this menu and under the view menu.
    menuBar()->addMenu(QStringLiteral("Задание"))->addActions({ShowTaskAction, NextTaskAction});
    menuBar()->addMenu(QStringLiteral("Справка"))->addActions({HelpAction, AboutAction});
}

void TMainForm::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setFixedHeight(ToolBarHeight);
    // The tool bar can be hidden neither through its toggle action nor through a context menu.
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    // Each button shows a single action; ShowAction later swaps the action of the Start/Stop and
    // Pause/Continue buttons in place.
    auto AddButton = [this](QAction *Action, const char *Name) {
        auto *Button = new QToolButton(ToolBar1);
        Button->setObjectName(QString::fromLatin1(Name));
        Button->setDefaultAction(Action);
        Button->setFixedSize(30, 30);
        Button->setFocusPolicy(Qt::NoFocus); // keys belong to the pupil's program
        Button->setAutoRaise(true);
        ToolBar1->addWidget(Button);
        return Button;
    };
    AddButton(NewProgramAction, "NewButton");
    AddButton(LoadProgramAction, "LoadButton");
    AddButton(SaveProgramAction, "SaveButton");
    ToolBar1->addSeparator();
    // These two buttons are kept in fields so that ShowStopOnStartStop and ShowContinueOnPause can
    // swap their actions.
    StartStopButton = AddButton(StartAction, "StartStopButton");
    PauseButton = AddButton(PauseAction, "PauseButton");
    ToolBar1->addSeparator();
    AddButton(ShowTaskAction, "ShowTaskButton");
    ToolBar1->addSeparator();

    // SpeedBar stays hidden and is not added to the tool bar; it reports its value and maximum to
    // Run directly. SpeedBar2 is the visible slider, and the one SpeedValue and SpeedMaximum read.
    SpeedBar = new QSlider(Qt::Horizontal, ToolBar1);
    SpeedBar->setObjectName(QStringLiteral("SpeedBar"));
    SpeedBar->setRange(0, 9);
    SpeedBar->setValue(4);
    SpeedBar->setToolTip(QStringLiteral("Скорость выполнения"));
    SpeedBar->setFocusPolicy(Qt::NoFocus);
    SpeedBar->setVisible(false);
    connect(SpeedBar, &QSlider::valueChanged, this, [this] { Run->SpeedChanged(SpeedBar->value(), SpeedBar->maximum()); });

    SpeedBar2 = new QSlider(Qt::Horizontal, ToolBar1);
    SpeedBar2->setObjectName(QStringLiteral("SpeedBar2"));
    SpeedBar2->setRange(0, 9);
    SpeedBar2->setValue(4);
    // A page step of 1 makes a click on the groove move one notch of the ten, 0 to 9.
    SpeedBar2->setPageStep(1);
    SpeedBar2->setFixedWidth(129);
    SpeedBar2->setFocusPolicy(Qt::NoFocus); // arrow keys reach the pupil's program
    SpeedBar2->setToolTip(QStringLiteral("Скорость выполнения"));
    QPalette Line = SpeedBar2->palette();
    Line.setColor(QPalette::Highlight, SpeedLineColour);
    SpeedBar2->setPalette(Line);
    ToolBar1->addWidget(SpeedBar2);
    connect(SpeedBar2, &QSlider::valueChanged, this, [this] { Run->SpeedBar2ChangeValue(); });
}

void TMainForm::CreateEditor()
{
    ProgramEditor = new QsciScintilla();
    ProgramEditor->setObjectName(QStringLiteral("ProgramEditor"));
    // UTF-8 and LF line ends match how LoadProgramFile decodes and joins the text and how
    // SaveProgramFile writes it.
    ProgramEditor->setUtf8(true);
    ProgramEditor->setEolMode(QsciScintilla::EolUnix);
    ProgramEditor->setWhitespaceVisibility(QsciScintilla::WsVisible);
    ProgramEditor->setFrameShape(QFrame::NoFrame);
    // Locked during a run, the editor keeps its text colours: the program
    // stays readable, also on the coloured current line.
    QPalette Colours = ProgramEditor->palette();
    for (const QPalette::ColorRole Role : {QPalette::Text, QPalette::Base})
        Colours.setColor(QPalette::Disabled, Role, Colours.color(QPalette::Active, Role));
    ProgramEditor->setPalette(Colours);

    // No antialiasing, fixed pitch, 16 pixels high (the size is kept in points).
    SetEditorFontSize(EditorFontPixels * 72.0 / std::max(1, ProgramEditor->logicalDpiY()));

    // Gutter: the mark column, line numbers, a separator and a folding column.
    ProgramEditor->setMargins(4);
    ProgramEditor->setMarginType(0, QsciScintilla::SymbolMargin);
    ProgramEditor->setMarginWidth(0, 30);
    // Only the breakpoint marker's bit is drawn in the mark column; the current-line marker is a
    // line background and no margin shows it.
    ProgramEditor->setMarginMarkerMask(0, 1 << BreakpointMarker);
    ProgramEditor->setMarginType(1, QsciScintilla::NumberMargin);
    ProgramEditor->setMarginWidth(1, 21);
    ProgramEditor->setMarginLineNumbers(1, true);
    ProgramEditor->setMarginMarkerMask(1, 0); // the mark is drawn in its own column only
    ProgramEditor->setMarginType(2, QsciScintilla::SymbolMargin);
    ProgramEditor->setMarginWidth(2, 3);
    ProgramEditor->setMarginMarkerMask(2, 0);
    ProgramEditor->setMarginType(3, QsciScintilla::SymbolMargin);
    ProgramEditor->setMarginWidth(3, 13);
    ProgramEditor->setMarginMarkerMask(3, 0);
    // All four columns report clicks, so a click anywhere in the gutter toggles the breakpoint of
    // that line.
    for (int Margin = 0; Margin < 4; ++Margin)
        ProgramEditor->setMarginSensitivity(Margin, true);
    ProgramEditor->setMarginsBackgroundColor(palette().color(QPalette::Button));
    ProgramEditor->setFoldMarginColors(palette().color(QPalette::Button), palette().color(QPalette::Button));

    ProgramEditor->markerDefine(BreakpointBall(), BreakpointMarker);
    // The current line is shown as a background colour across the whole line rather than as a
    // gutter symbol.
    ProgramEditor->markerDefine(QsciScintilla::Background, CurrentLineMarker);
    ProgramEditor->setMarkerBackgroundColor(CurrentLineColour, CurrentLineMarker);

    ProgramPopupMenu = new QMenu(this);
    ProgramPopupMenu->setObjectName(QStringLiteral("ProgramPopupMenu"));
    ProgramPopupMenu->addActions({PasteAction, CopyAction});
    // The editor's own context menu is replaced by one that offers only paste and copy.
    ProgramEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ProgramEditor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { ProgramPopupMenu->popup(ProgramEditor->mapToGlobal(At)); });

    connect(ProgramEditor, &QsciScintilla::textChanged, this, &TMainForm::ProgramEditorChange);
    connect(ProgramEditor, &QsciScintilla::marginClicked, this,
            [this](int, int Line, Qt::KeyboardModifiers) { ProgramEditorGutterClick(Line + 1); });
    // Both are filtered: key events arrive at the editor and wheel events at its viewport.
    ProgramEditor->installEventFilter(this);
    ProgramEditor->viewport()->installEventFilter(this);
}

void TMainForm::CreatePanels()
{
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setChildrenCollapsible(false);

    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *EditorLayout = new QHBoxLayout(Panel1);
    EditorLayout->setContentsMargins(0, 0, 0, 0);
    EditorLayout->addWidget(ProgramEditor);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The minimum is 8 + 368 = 376 wide and 462 + 60 = 522 high, so the paint box and the message
    // line always fit.
    Panel2->setMinimumSize(ScreenBoxLeft + ScreenBoxWidth, MsgMemoTop + MsgMemoHeight);
    ScreenBox = new TScreenBox(this, Panel2);
    MsgMemo = new QPlainTextEdit(Panel2);
    MsgMemo->setObjectName(QStringLiteral("MsgMemo"));
    MsgMemo->setReadOnly(true);
    MsgMemo->setFocusPolicy(Qt::NoFocus);
    QFont MsgFont = MsgMemo->font();
    MsgFont.setBold(true);
    MsgFont.setPixelSize(18);
    MsgMemo->setFont(MsgFont);
    // Its resize events reach eventFilter, which places its two children again.
    Panel2->installEventFilter(this);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    // When the window is resized only Panel2 grows; the editor panel keeps its width unless the
    // user drags the handle.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({Panel1Width, Panel2DesignWidth});
    setCentralWidget(Splitter1);
    // Places the children at their design geometry before the first resize event arrives.
    PlacePanel2Controls();
}

void TMainForm::PlacePanel2Controls()
{
    // The paint box keeps its top, left and bottom distances; the message
    // line its left, right and bottom distances.
    const int W = std::max(Panel2->width(), Panel2DesignWidth);
    const int H = std::max(Panel2->height(), Panel2DesignHeight);
    ScreenBox->setGeometry(ScreenBoxLeft, ScreenBoxTop, ScreenBoxWidth,
                           ScreenBoxHeight + (H - Panel2DesignHeight));
    MsgMemo->setGeometry(MsgMemoLeft, MsgMemoTop + (H - Panel2DesignHeight), MsgMemoWidth + (W - Panel2DesignWidth),
                         MsgMemoHeight);
}

void TMainForm::CreateTimers()
{
    ProgramTimer = new QTimer(this);
    ProgramTimer->setObjectName(QStringLiteral("ProgramTimer"));
    ProgramTimer->setTimerType(Qt::PreciseTimer);
    ProgramTimer->setInterval(InitialProgramTimerInterval);
    connect(ProgramTimer, &QTimer::timeout, this, [this] {
        Run->ProgramTimerTimer();
        ShowCurrentLine(); // the line to execute next
    });

    FastRunTimer = new QTimer(this);
    FastRunTimer->setObjectName(QStringLiteral("FastRunTimer"));
    // Interval 0 fires whenever the event loop is idle, so slices of machine steps take turns with
    // painting and input.
    FastRunTimer->setInterval(0);
    connect(FastRunTimer, &QTimer::timeout, this, [this] { Run->FastSliceTimer(); });

    DelayTimer = new QTimer(this);
    DelayTimer->setObjectName(QStringLiteral("DelayTimer"));
    // Single-shot: each wait restarts it through StartWakeTimer.
    DelayTimer->setSingleShot(true);
    DelayTimer->setTimerType(Qt::PreciseTimer);
    connect(DelayTimer, &QTimer::timeout, this, [this] { Run->WakeTimer(); });

    ScreenTimer = new QTimer(this);
    ScreenTimer->setObjectName(QStringLiteral("ScreenTimer"));
    // Runs for the whole life of the form; ScreenTimerTimer sets its interval again on each tick.
    ScreenTimer->setInterval(MinScreenTimerInterval);
    connect(ScreenTimer, &QTimer::timeout, this, &TMainForm::ScreenTimerTimer);
    ScreenTimer->start();

    FirstTaskTimer = new QTimer(this);
    FirstTaskTimer->setObjectName(QStringLiteral("FirstTaskTimer"));
    FirstTaskTimer->setSingleShot(true);
    // Started by WMStartProgram only once the start-up has succeeded.
    FirstTaskTimer->setInterval(1000);
    connect(FirstTaskTimer, &QTimer::timeout, this, &TMainForm::FirstTaskTimerTimer);

    AnnounceTimer = new QTimer(this);
    AnnounceTimer->setObjectName(QStringLiteral("AnnounceTimer"));
    AnnounceTimer->setSingleShot(true);
    // Stopped in closeEvent so that it cannot fire after the window has closed.
    AnnounceTimer->setInterval(1500);
    connect(AnnounceTimer, &QTimer::timeout, this, &TMainForm::AnnounceTimerTimer);
}

// -----------------------------------------------------------------------------
// Action states

void TMainForm::DisableActions()
{
    // The saved state is taken before disabling, so RestoreActions brings back these states. Two
    // calls without a RestoreActions between them would save the already disabled states.
    for (qsizetype i = 0; i < ActionList1.size(); ++i) {
        ActionsState[i] = ActionList1[i]->isEnabled();
        ActionList1[i]->setEnabled(false);
    }
}

void TMainForm::RestoreActions()
{
    for (qsizetype i = 0; i < ActionList1.size(); ++i)
        ActionList1[i]->setEnabled(ActionsState[i]);
}

void TMainForm::DisableAction(QAction *Action)
{
    // An action outside ActionList1 is ignored: nothing is saved or disabled.
    const qsizetype i = ActionList1.indexOf(Action);
    if (i < 0)
        return;
    ActionsState[i] = Action->isEnabled();
    Action->setEnabled(false);
}

void TMainForm::RestoreAction(QAction *Action)
{
    // Restores the state saved by the last DisableAction or DisableActions call for this action.
    const qsizetype i = ActionList1.indexOf(Action);
    if (i >= 0)
        Action->setEnabled(ActionsState[i]);
}

void TMainForm::DisableRunActions()
{
    if (FRunActionsDisabled)
        return; // their saved states are the ones from before the run
    FRunActionsDisabled = true;
    // The five commands that would change or replace the program while it runs.
    for (QAction *Action : {NewProgramAction, LoadProgramAction, SaveProgramAction, StepAction, UndoAction})
        DisableAction(Action);
}

void TMainForm::RestoreRunActions()
{
    if (!FRunActionsDisabled)
        return;
    FRunActionsDisabled = false;
    for (QAction *Action : {NewProgramAction, LoadProgramAction, SaveProgramAction, StepAction, UndoAction})
        RestoreAction(Action);
}

// -----------------------------------------------------------------------------
// The run control's view

qint32 TMainForm::LineCount() const
{
    // An empty editor still reports one line, so an empty text counts as zero lines here.
    return ProgramEditor->length() == 0 ? 0 : ProgramEditor->lines();
}

QStringList TMainForm::ProgramLines() const
{
    QStringList Lines;
    const qint32 Count = LineCount();
    Lines.reserve(Count);
    for (qint32 i = 0; i < Count; ++i) {
        QString Line = ProgramEditor->text(i);
        // text(i) includes the line's break; CR and LF are both stripped so that the lines carry
        // no line ends.
        while (Line.endsWith(u'\n') || Line.endsWith(u'\r'))
            Line.chop(1);
        Lines.append(Line);
    }
    return Lines;
}

void TMainForm::SetEditorLocked(bool Locked)
{
    // Read-only and disabled together; the palette set in CreateEditor keeps the text readable
    // while disabled.
    ProgramEditor->setReadOnly(Locked);
    ProgramEditor->setEnabled(!Locked);
    // Disabling the editor took the keyboard focus from it; give it back when
    // nothing else took it meanwhile, so the pupil can type on after a run.
    if (!Locked && isActiveWindow() && (QApplication::focusWidget() == nullptr || QApplication::focusWidget() == this))
        ProgramEditor->setFocus();
    ShowCurrentLine(); // the run state may have changed
}

void TMainForm::ScrollToRow(qint64 Row)
{
    // Lines and the top line counted from 1.
    qint64 Top = ProgramEditor->firstVisibleLine() + 1;
    const qint64 Visible = ProgramEditor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    if (Top > Row)
        Top = std::max<qint64>(Row - 3, 0);
    const qint64 Last = Top + Visible - 1;
    if (Row >= Last) {
        Top = Row - Visible + 3;
        if (Top > Row)
            --Top;
    }
    // setFirstVisibleLine counts from 0, hence the - 1 after Top is kept at 1 or more.
    ProgramEditor->setFirstVisibleLine(int(std::max<qint64>(Top, 1) - 1));
    RepaintEditor();
}

void TMainForm::ScrollAfterStep(qint64 Line)
{
    // Height is the number of whole text lines in the viewport; the max keeps a zero line height
    // from dividing by zero.
    const int LineHeight = std::max(1, ProgramEditor->textHeight(0));
    const int Height = ProgramEditor->viewport()->height() / LineHeight;
    // The line's row on screen counted from 0, read again after each scroll.
    auto ScreenRow = [&] { return Line - 1 - ProgramEditor->firstVisibleLine(); };
    if (LineCount() > 0) {
        // Scrolls up one line at a time until the line is on screen; if the editor does not move,
        // the loop stops.
        for (qint64 Row = ScreenRow(); Row < 0; Row = ScreenRow()) {
            const int Top = ProgramEditor->firstVisibleLine();
            ProgramEditor->setFirstVisibleLine(Top - 1);
            if (ProgramEditor->firstVisibleLine() == Top)
                break;
        }
        // Then scrolls down until at least three rows remain below the line. Example: Height 20
        // and row 18 scroll twice, to row 16.
        for (qint64 Row = ScreenRow(); Row >= Height - 3; Row = ScreenRow()) {
            const int Top = ProgramEditor->firstVisibleLine();
            ProgramEditor->setFirstVisibleLine(Top + 1);
            if (ProgramEditor->firstVisibleLine() == Top)
                break;
        }
    }
    RepaintEditor();
}

void TMainForm::ShowCurrentLine()
{
    // Without Run, or with a line outside 1 to LineCount, no line is coloured.
    const qint64 Line = Run ? Run->CurrentLineToColour() : 0;
    const int Wanted = Line >= 1 && Line <= LineCount() ? int(Line) : 0;
    // The marker is moved only when the wanted line differs from the one marked, so frequent calls
    // do no editor work when nothing has changed.
    if (Wanted == FCurrentLineMarked)
        return;
    ProgramEditor->markerDeleteAll(CurrentLineMarker);
    if (Wanted > 0)
        ProgramEditor->markerAdd(Wanted - 1, CurrentLineMarker);
    FCurrentLineMarked = Wanted;
}

void TMainForm::RepaintEditor()
{
    ShowCurrentLine();
    ProgramEditor->viewport()->update();
}

void TMainForm::RepaintWindow()
{
    RepaintEditor();
    update();
    ScreenBox->update();
}

void TMainForm::SetMessage(const QString &Text, bool IsError)
{
    QPalette Colours = MsgMemo->palette();
    // The colour goes on the memo's whole palette, so the entire text shows in one colour: red for
    // errors, green otherwise.
    Colours.setColor(QPalette::Text, IsError ? ErrorRed : MessageGreen);
    MsgMemo->setPalette(Colours);
    MsgMemo->setPlainText(Text);
    ShowCurrentLine(); // messages come with changes of the run state
}

namespace {

// Lets a tool button show Action alone (a button holding several actions
// would offer the others in a drop-down menu).
void ShowAction(QToolButton *Button, QAction *Action)
{
    for (QAction *Old : Button->actions())
        if (Old != Action)
            Button->removeAction(Old);
    Button->setDefaultAction(Action);
}

} // namespace

void TMainForm::ShowStopOnStartStop(bool ShowStop)
{
    ShowAction(StartStopButton, ShowStop ? StopAction : StartAction);
}

void TMainForm::ShowContinueOnPause(bool ShowContinue)
{
    ShowAction(PauseButton, ShowContinue ? ContinueAction : PauseAction);
}

void TMainForm::SetPauseEnabled(bool Enabled)
{
    PauseAction->setEnabled(Enabled);
}

qint32 TMainForm::SpeedValue() const
{
    return SpeedBar2->value();
}

qint32 TMainForm::SpeedMaximum() const
{
    return SpeedBar2->maximum();
}

void TMainForm::SetProgramTimerInterval(qint32 Ms)
{
    ProgramTimer->setInterval(Ms);
}

void TMainForm::SetProgramTimerOn(bool On)
{
    if (On)
        ProgramTimer->start();
    else
        ProgramTimer->stop();
}

void TMainForm::SetSliceTimerOn(bool On)
{
    // Starting it only when it is inactive keeps a running slice timer from being restarted.
    if (!On)
        FastRunTimer->stop();
    else if (!FastRunTimer->isActive())
        FastRunTimer->start();
}

void TMainForm::StartWakeTimer(qint64 Ms)
{
    // Clamped to 0 through the int maximum because QTimer takes an int; a negative wait becomes 0.
    DelayTimer->start(int(std::clamp<qint64>(Ms, 0, std::numeric_limits<int>::max())));
}

void TMainForm::StopWakeTimer()
{
    DelayTimer->stop();
}

// -----------------------------------------------------------------------------
// The editor

void TMainForm::ProgramEditorChange()
{
    // Any change, including setText from loading and clear from a new program, marks the program
    // changed; those commands clear ProgramChanged again afterwards.
    ProgramChanged = true;
    if (Run)
        Run->ProgramEditorChange();
    // The first edit removes the hint tooltip.
    ProgramEditor->setToolTip(QString());
    RepaintEditor();
}

void TMainForm::ProgramEditorGutterClick(int Line)
{
    ToggleBallMark(Line);
}

bool TMainForm::FindMarkAtLine(int Line) const
{
    // markersAtLine returns a bit mask; only the breakpoint bit counts, so the current-line marker
    // on the same line is ignored.
    return Line >= 1 && (ProgramEditor->markersAtLine(Line - 1) & (1u << BreakpointMarker)) != 0;
}

void TMainForm::BreakpointLines(std::vector<quint8> &Marks) const
{
    // Visits only the marked lines.
    const qint32 Count = LineCount();
    Marks.assign(std::size_t(std::max(Count, 0)) + 1, 0);
    // markerFindNext returns -1 when no marked line follows, which ends the loop.
    for (int Line = ProgramEditor->markerFindNext(0, 1u << BreakpointMarker); Line >= 0 && Line < Count;
         Line = ProgramEditor->markerFindNext(Line + 1, 1u << BreakpointMarker))
        Marks[std::size_t(Line) + 1] = 1;
}

void TMainForm::ToggleBallMark(int Line)
{
    // Lines below 1 come from no gutter click and are ignored.
    if (Line < 1)
        return;
    if (FindMarkAtLine(Line))
        ProgramEditor->markerDelete(Line - 1, BreakpointMarker);
    else
        ProgramEditor->markerAdd(Line - 1, BreakpointMarker);
    ProgramEditor->viewport()->update();
}

void TMainForm::SetEditorFontSize(qreal Points)
{
    FEditorFontPoints = Points;
    QFont Font(QStringLiteral("Courier New"));
    Font.setStyleHint(QFont::TypeWriter);
    Font.setFixedPitch(true);
    Font.setStyleStrategy(QFont::NoAntialias);
    Font.setPointSizeF(Points);
    ProgramEditor->setFont(Font);
    ProgramEditor->setMarginsFont(Font);
    // The editor draws with its own font quality, not the font's strategy.
    ProgramEditor->SendScintilla(QsciScintillaBase::SCI_SETFONTQUALITY, QsciScintillaBase::SC_EFF_QUALITY_NON_ANTIALIASED);
}

bool TMainForm::ProgramEditorMouseWheel(int Delta, Qt::KeyboardModifiers Modifiers)
{
    // Only Ctrl with a non-zero vertical delta zooms; any other wheel event goes on and scrolls
    // the editor.
    if (!(Modifiers & Qt::ControlModifier) || Delta == 0)
        return false;
    if (Delta > 0)
        SetEditorFontSize(FEditorFontPoints + 1);
    else if (FEditorFontPoints > 1)
        SetEditorFontSize(std::max<qreal>(FEditorFontPoints - 1, 1));
    RepaintEditor();
    return true; // the editor's own zoom must not add to it
}

// -----------------------------------------------------------------------------
// Events

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *Widget = qobject_cast<QWidget *>(Watched);
        // Only keys of widgets in this window go to the run control; those of other windows, such
        // as the memory viewer, pass untouched. The event is not consumed, so the widget still
        // gets it.
        if (!Widget || Widget->window() != this || !Run)
            break;
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (Event->type() == QEvent::KeyPress) {
            // Each press, repeats included, becomes a key-down with a virtual key built from the
            // Qt key, the keypad flag and the native scan code.
            Run->KeyDown(VirtualKeyFromQtKey(Key->key(), Key->modifiers() & Qt::KeypadModifier, Key->nativeScanCode()));
            if (Watched == ProgramEditor)
                Run->ProgramEditorKeyDown(Key->key());
        } else if (!Key->isAutoRepeat()) {
            Run->KeyUp();
        }
        break;
    }
    case QEvent::Wheel:
        // Wheel events are handled only for the editor's viewport, where ProgramEditorMouseWheel
        // may consume them.
        if (Watched == ProgramEditor->viewport()) {
            auto *Wheel = static_cast<QWheelEvent *>(Event);
            if (ProgramEditorMouseWheel(Wheel->angleDelta().y(), Wheel->modifiers()))
                return true;
        }
        break;
    case QEvent::Resize:
        // Panel2 is filtered in CreatePanels for this: its children follow each change of its
        // size.
        if (Watched == Panel2)
            PlacePanel2Controls();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// -----------------------------------------------------------------------------
// Start-up and shut-down

void TMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    // Only the first showing runs the set-up; showing the window again after a hide returns here.
    if (FShown)
        return;
    FShown = true;
    FormShow();
    // The start-up runs on the first activation; where the platform sends
    // none (an offscreen or minimised start) it runs right after the showing.
    QTimer::singleShot(0, this, &TMainForm::FormActivate);
}

void TMainForm::changeEvent(QEvent *Event)
{
    QMainWindow::changeEvent(Event);
    // FormActivate itself guards against running twice, so each later activation is harmless.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow() && FShown)
        FormActivate();
}

void TMainForm::FormShow()
{
    // Resets the machine's next line, the subroutines, the statistics and the message, and reads
    // the action states again, since they may have changed after the constructor took them.
    Run->Machine().SetNextLine(-1);
    ClearSubroutines();
    Statistics.Clear();
    ActionsState.clear();
    for (QAction *Action : std::as_const(ActionList1))
        ActionsState.append(Action->isEnabled());
    Run->ClearMsg();
}

void TMainForm::FormActivate()
{
    // Whichever comes first, showEvent's zero timer or changeEvent, runs the start-up; the other
    // returns here.
    if (!FirstFormActivation)
        return;
    FirstFormActivation = false;
    (void)WMStartProgram();
}

namespace {
// A start-up failure: a plain message box with one button.
void ShowStartupFailure(QWidget *Parent, const QString &Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QStringLiteral("Tarnivo"), Text, QMessageBox::Ok, Parent);
    Box.setObjectName(QStringLiteral("StartupMessageBox"));
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}
} // namespace

QString TMainForm::WMStartProgram()
{
    // Every action stays disabled through the set-up; only success brings them back through
    // RestoreActions.
    DisableActions();
    // The callback holds a QPointer, so a failure reported after the window is gone shows a box
    // without a parent.
    ShowAddressLookupFailure = [Form = QPointer<QWidget>(this)](const QString &Text) {
        ShowStartupFailure(Form, Text);
    };
    // The settings are read only once the application's own set-up has succeeded; either failure
    // shows a box and closes the window.
    QString Result = uapplication::Init();
    if (IsOk(Result))
        Result = ReadStartupSettings();
    if (!IsOk(Result)) {
        ShowStartupFailure(this, Result);
        close();
        return Result;
    }
    (void)CloseIniFile();

    Result = LoadFont();
    if (!IsOk(Result)) {
        // The window stays open with every action disabled; no exercise follows.
        ShowError(Result);
        return Result;
    }
    // Each start-up begins with the task counters at zero.
    TaskNumber = 0;
    TaskInBlockNumber = 0;
    RestoreActions();
    UpdateCaption();
    ProgramEditor->setToolTip(ProgramHint);
    NextTaskAction->setVisible(TestMode);
    // An action is disabled while hidden; the saved state from before the
    // test-mode switch was read must not keep it so.
    NextTaskAction->setEnabled(TestMode);
    ScreenBox->update();
    FirstTaskTimer->start();
    return Ok;
}

QString TMainForm::LoadFont()
{
    return LoadFont8x8(AppDir() + QDir::separator() + QStringLiteral("8X8WIN1251.FNT"));
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    // A changed program brings a Yes/No/Cancel question; Cancel, or Yes whose save fails, ignores
    // the close.
    if (ProgramChanged) {
        const TModalResult Answer = AskYesNoCancel(QStringLiteral("Предупреждение"),
                                                   QStringLiteral("Программа не сохранена! Сохранить ее?"), mtWarning,
                                                   btnYes);
        // "Да" whose save dialog is cancelled keeps the window: the program is not lost.
        const bool Close = Answer == mrNo || (Answer == mrYes && SaveProgramActionExecute());
        if (!Close) {
            Event->ignore();
            return;
        }
    }
    // The run is stopped and the announcement timer cancelled before the other windows close.
    Run->WindowClosing();
    AnnounceTimer->stop();
    // The program ends with its main window: a secondary window left open
    // (memory viewer, statistics, error window) must not keep it running.
    const QWidgetList Windows = QApplication::topLevelWidgets();
    // A window that refuses to close is hidden instead.
    for (QWidget *Window : Windows)
        if (Window != this && Window->isVisible() && !Window->close())
            Window->hide();
    (void)CloseIniFile();
    WriteToLog(1, QStringLiteral("Application Closed"));
    Event->accept();
}

// -----------------------------------------------------------------------------
// The screen

TScreenState TMainForm::CurrentScreenState()
{
    TScreenState State;
    // An empty memory is passed as a null pointer with size 0.
    State.Memory = TheMemory.empty() ? nullptr : TheMemory.data();
    State.MemorySize = qint64(TheMemory.size());
    State.Width = MonitorWidth;
    State.Height = MonitorHeight;
    State.WidthBytes = MonitorWidthBytes;
    State.ScreenColor = QColor::fromRgb(QRgb(ScreenColor));
    State.Registers.reserve(qsizetype(RegisterDescriptions.size()));
    // Only as many registers as both lists hold are copied; a shorter Registers leaves the later
    // descriptions out.
    for (size_t i = 0; i < RegisterDescriptions.size() && i < Registers.size(); ++i)
        State.Registers.append({RegisterDescriptions[i].Name, RegisterDescriptions[i].Bits, Registers[i]});
    for (int i = 0; i < 2; ++i) {
        State.FlagNames[i] = FlagNames[size_t(i)];
        State.Flags[i] = Flags[size_t(i)];
    }
    return State;
}

void TMainForm::ScreenBoxPaint(QPainter &Painter)
{
    PaintScreenBox(Painter, CurrentScreenState());
}

void TMainForm::ScreenTimerTimer()
{
    // Gap is the time since the last repaint, or the minimum interval on the first tick;
    // NextScreenTimerInterval turns the current interval and that gap into the next interval.
    const qint64 Gap = FScreenRefreshedTime.isValid() ? FScreenRefreshedTime.elapsed() : MinScreenTimerInterval;
    ScreenTimer->setInterval(NextScreenTimerInterval(ScreenTimer->interval(), Gap));
    // repaint paints at once rather than at a later pass of the event loop, so the screen shows
    // the machine state of this tick.
    ScreenBox->repaint();
    FScreenRefreshedTime.start();
    Port03DA = 8;
}

// -----------------------------------------------------------------------------
// Files

bool TMainForm::AskToSaveProgram()
{
    if (!ProgramChanged)
        return true;
    const TModalResult Answer = AskYesNoCancel(QStringLiteral("Предупреждение"),
                                               QStringLiteral("Программа не сохранена! Сохранить ее?"), mtWarning, btnYes);
    // Yes lets the command go on even when the save is cancelled or fails; only Cancel stops it.
    // closeEvent differs and keeps the window in that case.
    if (Answer == mrYes) {
        (void)SaveProgramActionExecute(); // the command goes on, saved or not
        return true;
    }
    return Answer == mrNo;
}

QString TMainForm::LoadProgramFile(const QString &FileName)
{
    QFile File(FileName);
    // Each failure message gives the path in native separators and Qt's error text.
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удается открыть файл ") + QDir::toNativeSeparators(FileName) + QStringLiteral(": ") +
               File.errorString();
    const QByteArray Data = File.readAll();
    if (File.error() != QFileDevice::NoError)
        return QStringLiteral("Не удается прочитать файл ") + QDir::toNativeSeparators(FileName) + QStringLiteral(": ") +
               File.errorString();
    // Decoded as UTF-8 and joined with LF only, so CR LF, lone CR and a final break all load the
    // same.
    ProgramEditor->setText(SplitFileLines(QString::fromUtf8(Data)).join(u'\n'));
    return Ok;
}

QString TMainForm::SaveProgramFile(const QString &FileName) const
{
    QByteArray Data;
    // Every line, the last one too, ends with LF; SplitFileLines drops that final break on
    // loading, so saving and loading keep the number of lines.
    for (const QString &Line : ProgramLines())
        Data += Line.toUtf8() + '\n';
    QSaveFile File(FileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size() || !File.commit())
        return QStringLiteral("Не удается записать файл ") + QDir::toNativeSeparators(FileName) + QStringLiteral(": ") +
               File.errorString();
    return Ok;
}

void TMainForm::NewProgramActionExecute()
{
    if (!AskToSaveProgram())
        return;
    // The run control is reset before the text is cleared.
    Run->ResetForNewProgram();
    ProgramEditor->clear();
    UpdateCaption();
    ProgramEditor->setToolTip(ProgramHint);
    RepaintWindow();
    // Cleared last, because clear() raised textChanged, which set it.
    ProgramChanged = false;
}

void TMainForm::LoadProgramActionExecute()
{
    if (!AskToSaveProgram())
        return;
    // Made once and kept, so later openings reuse the same dialog with its folder and sizes.
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        OpenDialog1->setNameFilter(QStringLiteral("Программы (*.asm)"));
        OpenDialog1->setDefaultSuffix(QStringLiteral("asm"));
        SizeFileDialog(*OpenDialog1);
    }
    // A cancelled dialog or an empty selection leaves the program as it was.
    if (ExecFileDialog(*OpenDialog1) != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    const QString Result = LoadProgramFile(OpenDialog1->selectedFiles().constFirst());
    // On a failure the editor keeps its old text, because setText runs only after reading
    // succeeded.
    if (!IsOk(Result)) {
        ::ShowError(Result, emModal);
        return;
    }
    Run->ResetForNewProgram();
    UpdateCaption();
    RepaintWindow();
    ProgramChanged = false;
}

bool TMainForm::SaveProgramActionExecute()
{
    if (!SaveDialog1) {
        SaveDialog1 = new QFileDialog(this);
        SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
        SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog1->setNameFilter(QStringLiteral("Программы (*.asm)"));
        SaveDialog1->setDefaultSuffix(QStringLiteral("asm"));
        SizeFileDialog(*SaveDialog1);
    }
    if (ExecFileDialog(*SaveDialog1) != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return false;
    const QString Result = SaveProgramFile(SaveDialog1->selectedFiles().constFirst());
    if (!IsOk(Result)) {
        ::ShowError(Result, emModal);
        return false;
    }
    UpdateCaption();
    // Only a successful write clears ProgramChanged and returns true, which closeEvent uses to
    // decide whether to close.
    ProgramChanged = false;
    return true;
}

void TMainForm::UpdateCaption()
{
    setWindowTitle(TestMode ? QStringLiteral("Tarnivo (Test Mode)") : QStringLiteral("Tarnivo"));
}

// -----------------------------------------------------------------------------
// Editing commands and windows

void TMainForm::UndoActionExecute()
{
    // Undo is refused during a run; otherwise the run control is reset before the text goes back.
    if (Run->RunActive())
        return;
    Run->ResetForEditing();
    ProgramEditor->undo();
}

void TMainForm::CopyActionExecute()
{
    if (ProgramEditor->hasSelectedText())
        ProgramEditor->copy();
    else
        QApplication::clipboard()->setText(QString());
}

void TMainForm::PasteActionExecute()
{
    ProgramEditor->paste();
}

void TMainForm::ShowProgramActionExecute()
{
    const bool Show = !ProgramEditor->isVisible();
    ProgramEditor->setVisible(Show);
    ShowProgramAction->setText(Show ? HideProgramText : ShowProgramText);
}

void TMainForm::HelpActionExecute()
{
    const QString Path = AppDir() + QStringLiteral("/help.htm");
    // A missing file and a missing viewer each give their own non-modal message.
    if (!QFileInfo(Path).isFile())
        ::ShowError(QStringLiteral("Не найден файл справки ") + Path, emNoModal);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Path)))
        ::ShowError(QStringLiteral("Не удается открыть файл справки ") + Path
                        + QStringLiteral(": в системе нет программы для просмотра страниц .htm"),
                    emNoModal);
}

void ShowModeless(QWidget *Window)
{
    // A null window is skipped without a message.
    if (!Window)
        return;
    Window->show();
    Window->raise();
    Window->activateWindow();
}

void TMainForm::StatisticsActionExecute()
{
    ShowModeless(StatisticsForm);
}

void TMainForm::VewMemoryActionExecute()
{
    ShowModeless(MemoryForm);
}

void TMainForm::AboutActionExecute()
{
    ShowModeless(AboutForm);
}

void TMainForm::PrintScreenActionExecute()
{
    // Without the print settings window the command does nothing.
    if (PrintSettingsForm == nullptr)
        return;
    // The screen's pixel squares as painted, without bezel or margin.
    const QImage Picture = RenderScreenPicture(CurrentScreenState());
    const QString Result = PrintSettingsForm->Execute(Picture);
    if (!IsOk(Result))
        ShowAlert(Result, QString());
}

void TMainForm::ExitActionExecute()
{
    close();
}

QString TMainForm::ExportLetter(int N) const
{
    // Letter N, from 1 to 32, names the file: N = 1 takes the first letter of the string. The
    // relative name puts the file in the current directory.
    static const QString Letters = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    QFile File(Letters.mid(N - 1, 1) + QStringLiteral(".txt"));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Не удается записать файл ") + File.fileName();
    QByteArray Text;
    // Example: N = 1 gives Code 192, whose eight rows are bytes 1536 to 1543 of Font8x8.
    const int Code = N + 191;
    for (int Row = 0; Row < 8; ++Row) {
        const quint8 Bits = Font8x8[size_t(Code * 8 + Row)];
        // Bit 0 is written first, so each row reads from the lowest bit to the highest.
        for (int Bit = 0; Bit < 8; ++Bit)
            Text += (Bits & (1u << Bit)) ? "1 " : "0 ";
        Text += '\n';
    }
    if (File.write(Text) != Text.size())
        return QStringLiteral("Не удается записать файл ") + File.fileName();
    return Ok;
}

void TMainForm::ExportFontActionExecute()
{
    // The capital letters А to Я, each into a text file named after it.
    for (int N = 1; N <= 32; ++N) {
        const QString Result = ExportLetter(N);
        if (!IsOk(Result)) {
            ::ShowError(Result, emModal);
            return;
        }
    }
    ShowAlert(QStringLiteral("Экспорт завершен"), QString());
}
