#include <QApplication>

#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Lib/uapplication.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/uMain.h"

#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    TMainForm MainForm;
    TErrorMessage ErrorMessageForm;
    const QString Result = uapplication::Init();
    if (!IsOk(Result)) {
        QMessageBox Box(QMessageBox::Critical, QStringLiteral("Tarnivo"), Result, QMessageBox::Ok);
        Box.setTextFormat(Qt::PlainText);
        Box.exec();
        return 1;
    }
    MainForm.show();
    const int Code = App.exec();
    WriteToLog(1, QStringLiteral("Application Closed"));
    (void)CloseIniFile();
    return Code;
}
