// The main window's side of the exercises: the first exercise shortly after
// start-up, the check after every finished run, the announcement of a solved
// exercise and the next one after it, the all-done box, the exercise window
// on request and the test-mode skip. The exercises themselves (sequence,
// generators, window, checks) are in uTask, TaskSequence, uTaskForm and
// uTaskChecks.
#include "Tarnivo/uMain.h"

#include <QAction>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <exception>
#include <utility>

#include "Lib/uRandom.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskChecks.h"
#include "Tarnivo/uTaskForm.h"

void TMainForm::CheckTaskComplete()
{
    // A run that ends while the exercise changes is not checked against it.
    if (FTaskChanging) {
        ShowMsg(Ok);
        return;
    }
    QString Error;
    const bool Solved = TaskComplete({SpeedBar2->value(), SpeedBar2->maximum()}, Error);
    if (!Error.isEmpty())
        ::ShowError(Error, emModal);
    if (!Solved) {
        ShowMsg(Ok);
        return;
    }
    FTaskChanging = true;
    FTaskActionsDisabled = true;
    DisableActions();
    ShowMsg(QStringLiteral("Задание №") + QString::number(TaskNumber) + QStringLiteral(" выполнено!"));
    AnnounceTimer->start();
}

void TMainForm::FirstTaskTimerTimer()
{
    FirstTaskTimer->stop();
    Randomize(); // a no-op once the generator is seeded
    if (!FTaskChanging)
        RunNextTask(false);
}

void TMainForm::AnnounceTimerTimer()
{
    RunNextTask(true);
}

void TMainForm::RunNextTask(bool Announced)
{
    FTaskChanging = true;
    // While a run goes on its own actions stay as they are; nothing can ask
    // for another exercise meanwhile all the same.
    if (!Announced && !Run->RunActive()) {
        FTaskActionsDisabled = true;
        DisableActions();
    }
    if (TaskForm) {
        connect(TaskForm, &TTaskForm::PresentationFinished, this, &TMainForm::TaskPresentationFinished,
                Qt::UniqueConnection);
        // A new exercise's window takes the keyboard; running the program
        // and skipping the exercise still work from there.
        TaskForm->addActions({StartAction, StepAction, NextTaskAction});
        // The exercise (a dialog-type window) stays in sight above the main
        // window while the pupil types the program.
        TaskForm->winId();
        winId();
        if (TaskForm->windowHandle() && windowHandle())
            TaskForm->windowHandle()->setTransientParent(windowHandle());
    }
    try {
        FNextTaskResult = NextTask();
    } catch (const std::exception &E) {
        FNextTaskResult = QString::fromLocal8Bit(E.what());
    } catch (...) {
        FNextTaskResult = QStringLiteral("Непредвиденная ошибка");
    }
    if (!TaskForm || !TaskForm->Presenting())
        EndTaskChange();
}

void TMainForm::TaskPresentationFinished()
{
    if (FTaskChanging && !AnnounceTimer->isActive())
        EndTaskChange();
}

void TMainForm::EndTaskChange()
{
    FTaskChanging = false;
    if (FTaskActionsDisabled) {
        FTaskActionsDisabled = false;
        RestoreActions();
    }
    HandleNextTaskResult(std::exchange(FNextTaskResult, QString()));
}

void TMainForm::HandleNextTaskResult(const QString &Result)
{
    if (IsOk(Result))
        return;
    if (Result == AllTasksCompleteMessage) {
        auto *Box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Tarnivo"), Result, QMessageBox::Ok, this);
        Box->setObjectName(QStringLiteral("AllTasksCompleteBox"));
        Box->setTextFormat(Qt::PlainText);
        Box->setAttribute(Qt::WA_DeleteOnClose);
        Box->open();
        return;
    }
    ShowTaskAction->setEnabled(false);
    ShowError(Result);
}

void TMainForm::ShowTaskActionExecute()
{
    ShowModeless(TaskForm);
}

void TMainForm::NextTaskActionExecute()
{
    // The shortcut reaches here even while the action is invisible.
    if (!TestMode || FTaskChanging)
        return;
    RunNextTask(false);
}
