#pragma once
// The updater's one window: the stage being run, the progress of the backup
// copy and the button that starts the update. The work itself is done by
// TUpdateStages; the window shows it.

#include "Updater/UpdateStages.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QPixmap;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Updater {

class TMainForm : public QWidget, public TUpdateView {
    Q_OBJECT
public:
    // Arguments: the command-line arguments after the program's name; the
    // first names the program to update.
    explicit TMainForm(const QStringList &Arguments, QWidget *Parent = nullptr);
    ~TMainForm() override;

    QLabel *StageLabel = nullptr;
    QProgressBar *UpdateProgress = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QAction *TheUpdateAction = nullptr;

    QString Target;    // the program to update, a bare file name
    QString TargetExe; // its executable; the same name

    // Start-up work, run from the event loop once the window is on screen.
    void AfterShow();
    // The update: runs the stages; closes the window when the program has
    // been started again, else shows the error and waits for another press.
    void TheUpdateActionExecute();
    // True while the stages run.
    [[nodiscard]] bool Updating() const { return FUpdating; }

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

    // TUpdateView: the label and the bar are painted at once.
    void ShowStage(const QString &Text) override;
    void ShowProgress(int Percent) override;

private:
    // A start-up failure: a plain message box, then the window closes.
    void StartupFailed(const QString &Text);

    QStringList FArguments;
    bool FShown = false;
    bool FUpdating = false;
    std::unique_ptr<TUpdateStages> FStages;
};

extern TMainForm *MainForm;

// The 20 × 20 dark check mark of the update button.
[[nodiscard]] QPixmap CheckMarkPicture();

} // namespace Updater
