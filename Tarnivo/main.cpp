// The emulator's program body: the windows are created in their fixed order,
// then the event loop runs until the main window closes. The main window's
// first showing runs the start-up sequence (settings, processor description,
// font).
#include <QApplication>

#include "Lib/uQtTranslations.h"
#include "Lib/uabout.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uMemoryForm.h"
#include "Tarnivo/uStatisticsForm.h"
#include "Tarnivo/uTaskForm.h"
#include "Tarnivo/uprintsettings.h"
#include "Tarnivo/UpdateHandOver.h"

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnivo"));
    (void)InstallQtTranslations(); // Qt's dialogs and buttons in Russian

    TMainForm TheMainForm; // the application's main window
    TTaskForm TheTaskForm;
    TStatisticsForm TheStatisticsForm;
    StatisticsForm = &TheStatisticsForm;
    TErrorMessage TheErrorMessage;
    TPrintSettingsForm ThePrintSettingsForm;
    TMemoryForm TheMemoryForm;
    MemoryForm = &TheMemoryForm;
    TAboutForm TheAboutForm;
    AboutForm = &TheAboutForm;
    // The updater will end the emulator: an unsaved program is saved first or kept.
    TheAboutForm.BeforeHandOver = [&TheMainForm] { return MayEndForUpdate(TheMainForm); };

    TheMainForm.show();
    const int Code = App.exec();

    AboutForm = nullptr;
    MemoryForm = nullptr;
    StatisticsForm = nullptr;
    return Code;
}
