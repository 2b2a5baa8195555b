/*
 * Runs the updater's window. After the first show it opens the settings and the log, takes the
 * program to update from the first argument, checks it, and builds TUpdateStages with this window
 * as the view. It then takes the folder lock and finishes any update that was cut off. The update
 * action is enabled only if the lock was taken. The action runs the stages synchronously, and
 * ShowStage and ShowProgress pump events during the run, so FUpdating blocks a second run and
 * blocks closing. Success closes the window; failure shows the error and enables the action again.
 */
#include "Updater/uMain.h"

#include "Lib/uAppPath.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"
#include "Lib/uerrormessage.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace Updater {

// Set by the first form constructed and cleared only by that form's destructor; a second form
// leaves it unchanged.
TMainForm *MainForm = nullptr;

namespace {

// The layout in design pixels.
constexpr int ClientWidth = 535;
constexpr int ClientHeight = 91;
constexpr int DesignLeft = 360;
constexpr int DesignTop = 283;
constexpr QPoint StageLabelPos{22, 10};
constexpr QRect UpdateProgressRect{24, 32, 361, 25};
constexpr QRect BitBtn1Rect{402, 34, 118, 38};
// Distances kept to the right and bottom edges when the window is resized.
constexpr int ProgressRightGap = ClientWidth - (24 + 361);
constexpr int ButtonRightGap = ClientWidth - (402 + 118);
constexpr int ButtonBottomGap = ClientHeight - (34 + 38);

const QString Caption = QStringLiteral("Обновление программы");

} // namespace

// Draws a two-segment tick with a round-capped 3.2-pixel pen on a transparent 20 × 20 pixmap, with
// antialiasing on.
QPixmap CheckMarkPicture()
{
    QPixmap Picture(20, 20);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(QColor(0, 100, 0), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath Mark;
    Mark.moveTo(3.5, 10.5);
    Mark.lineTo(8, 15.5);
    Mark.lineTo(16.5, 4.5);
    Painter.drawPath(Mark);
    return Picture;
}

TMainForm::TMainForm(const QStringList &Arguments, QWidget *Parent) : QWidget(Parent), FArguments(Arguments)
{
    if (MainForm == nullptr)
        MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Caption);
    setGeometry(DesignLeft, DesignTop, ClientWidth, ClientHeight);

    StageLabel = new QLabel(QStringLiteral("StageLabel"), this);
    StageLabel->setObjectName(QStringLiteral("StageLabel"));
    StageLabel->setTextFormat(Qt::PlainText);
    StageLabel->move(StageLabelPos);

    UpdateProgress = new QProgressBar(this);
    UpdateProgress->setObjectName(QStringLiteral("UpdateProgress"));
    UpdateProgress->setRange(0, 100);
    UpdateProgress->setValue(0);
    UpdateProgress->setGeometry(UpdateProgressRect);

    TheUpdateAction = new QAction(QStringLiteral("Обновить"), this);
    TheUpdateAction->setObjectName(QStringLiteral("TheUpdateAction"));
    addAction(TheUpdateAction);

    // The button takes the action's text, and the changed connection below keeps its text and
    // enabled state in step, so disabling the action is enough to disable the button.
    BitBtn1 = new QPushButton(TheUpdateAction->text(), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(CheckMarkPicture());
    BitBtn1->setIconSize(QSize(20, 20));
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(BitBtn1Rect);
    BitBtn1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, TheUpdateAction, &QAction::trigger);
    connect(TheUpdateAction, &QAction::changed, this, [this] {
        BitBtn1->setText(TheUpdateAction->text());
        BitBtn1->setEnabled(TheUpdateAction->isEnabled());
    });
    connect(TheUpdateAction, &QAction::triggered, this, &TMainForm::TheUpdateActionExecute);
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (FShown)
        return;
    FShown = true;
    StageLabel->clear();
    BitBtn1->setFocus();
    // Runs only on the first show; the zero timer puts off AfterShow until the event loop turns
    // again, so the window is on screen before any startup message.
    QTimer::singleShot(0, this, &TMainForm::AfterShow);
}

void TMainForm::StartupFailed(const QString &Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QCoreApplication::applicationName(), Text, QMessageBox::Ok, this);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
    close();
}

void TMainForm::AfterShow()
{
    try {
        QString Result = OpenIniFile();
        // The log is set up only if the settings file opened; any failure in this chain ends
        // startup and closes the window.
        if (IsOk(Result))
            Result = InitLogFile();
        if (!IsOk(Result)) {
            StartupFailed(Result);
            return;
        }
        WriteToLog(1, QStringLiteral("Application Started"));
        Result = CloseIniFile();
        if (!IsOk(Result)) {
            StartupFailed(Result);
            return;
        }

        if (!FArguments.isEmpty()) {
            Target = FArguments.first();
        } else {
            ShowError(UsageText, emModal);
            Target = DefaultTarget;
        }
        setWindowTitle(Caption + QLatin1Char(' ') + Target);
        TargetExe = Target;

        const QString Checked = CheckTarget(Target);
        if (!IsOk(Checked)) {
            // Nothing can be updated under such a name.
            TheUpdateAction->setEnabled(false);
            ShowError(Checked, emModal);
            return;
        }
        // The third argument is the updater's own file name; the last is this window, through
        // which the stages report their stage and progress.
        FStages = std::make_unique<TUpdateStages>(AppDir(), Target, QFileInfo(AppExecutablePath()).fileName(), *this);
        // One updater a folder; an update cut off earlier is undone first.
        // The button waits meanwhile, also while an error is shown.
        TheUpdateAction->setEnabled(false);
        QString Ready = FStages->Lock();
        const bool Locked = IsOk(Ready);
        if (Locked)
            Ready = FStages->FinishInterrupted();
        if (!IsOk(Ready)) {
            // If the lock was taken, the failure came from undoing the interrupted update, so the
            // label names that stage; otherwise it shows the lock's own message.
            StageLabel->setText(Locked ? StageUndoing : Ready);
            StageLabel->adjustSize();
            ShowError(Ready, emModal);
        }
        // Another updater at work leaves nothing to do here; an undoing that
        // failed is tried again by the button.
        TheUpdateAction->setEnabled(Locked);
    } catch (const std::exception &E) {
        StartupFailed(QString::fromLocal8Bit(E.what()));
    }
}

void TMainForm::TheUpdateActionExecute()
{
    // ShowStage and ShowProgress call processEvents, so a click or an Enter can arrive while the
    // stages are still running; this guard drops it.
    if (FUpdating || !TheUpdateAction->isEnabled() || !FStages)
        return;
    TTraceScope Trace(1, UpdateTraceName, QString());
    FUpdating = true;
    TheUpdateAction->setEnabled(false);
    UpdateProgress->setValue(0);
    TUpdateOutcome Outcome;
    try {
        Outcome = FStages->Run();
    } catch (const std::exception &E) {
        const QString Text = QString::fromLocal8Bit(E.what());
        Outcome = {Text, Text};
    }
    // Cleared before close(), because closeEvent ignores closing while FUpdating is set.
    FUpdating = false;
    if (Outcome.Succeeded()) {
        close();
        (void)Trace.End();
        return;
    }
    ShowError(Outcome.Shown, emModal);
    TheUpdateAction->setEnabled(true);
    (void)Trace.Fail(Outcome.StageResult);
}

void TMainForm::ShowStage(const QString &Text)
{
    StageLabel->setText(Text);
    StageLabel->adjustSize();
    // Painting at once and pumping events keeps the window current while the stages run inside
    // TheUpdateActionExecute.
    StageLabel->repaint();
    QCoreApplication::processEvents();
}

void TMainForm::ShowProgress(int Percent)
{
    UpdateProgress->setValue(Percent);
    UpdateProgress->repaint();
    QCoreApplication::processEvents();
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    // The stages run to their end: a half-done update must not lose its window.
    if (FUpdating) {
        Event->ignore();
        return;
    }
    QWidget::closeEvent(Event);
}

void TMainForm::keyPressEvent(QKeyEvent *Event)
{
    // Return or Enter without modifiers clicks the button visibly, but only while the action is
    // enabled; the key is accepted either way, so the base class never gets it.
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Event->modifiers() == Qt::NoModifier) {
        if (TheUpdateAction->isEnabled())
            BitBtn1->animateClick();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TMainForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // Keeps the 150-pixel right gap: at 700 pixels wide the bar is 700 − 24 − 150 = 526; below 174
    // pixels the width stays at 0.
    UpdateProgress->resize(std::max(0, width() - UpdateProgressRect.left() - ProgressRightGap), UpdateProgressRect.height());
    // Anchors the button to the bottom-right corner: at 700 × 120 it moves to (700 − 15 − 118, 120
    // − 19 − 38) = (567, 63).
    BitBtn1->move(width() - ButtonRightGap - BitBtn1Rect.width(), height() - ButtonBottomGap - BitBtn1Rect.height());
}

} // namespace Updater
