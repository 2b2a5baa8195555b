// The updater's program body: the window and the shared error window, then
// the event loop until the window closes. The updater works in its own
// folder, so the program it starts again runs there too.
#include <QApplication>
#include <QDir>

#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uerrormessage.h"
#include "Updater/uMain.h"

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    QDir::setCurrent(AppDir());

    Updater::TMainForm TheMainForm(QApplication::arguments().mid(1));
    TErrorMessage TheErrorMessage;

    TheMainForm.show();
    return App.exec();
}
