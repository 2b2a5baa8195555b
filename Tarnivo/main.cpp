#include <QApplication>

#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Tarnivo/uMain.h"

#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    TMainForm MainForm;
    QString Result = OpenIniFile();
    if (IsOk(Result))
        Result = InitLogFile();
    if (!IsOk(Result)) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarnivo"), Result);
        return 1;
    }
    WriteToLog(1, QStringLiteral("Application Started"));
    MainForm.show();
    const int Code = App.exec();
    WriteToLog(1, QStringLiteral("Application Closed"));
    (void)CloseIniFile();
    return Code;
}
