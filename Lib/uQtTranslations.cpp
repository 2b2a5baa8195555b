/*
 * Loads Qt's own Russian translation catalogue from Qt's translations folder and installs it into
 * the running application. It returns nullptr without an application, and logs and returns nullptr
 * when the catalogue cannot be loaded or installed.
 */
#include "Lib/uQtTranslations.h"

#include "Lib/uLogFiles.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator *InstallQtTranslations()
{
    QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr)
        return nullptr;
    // The translator is parented to the application so it lives as long as the application does,
    // and it is deleted below on failure.
    auto *Translator = new QTranslator(App);
    const QString Folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_ru" loads qtbase_ru and the other modules' files it names.
    if (!Translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"), QStringLiteral("_"), Folder)
        || !QCoreApplication::installTranslator(Translator)) {
        WriteToLog(1, QStringLiteral("Qt's Russian translations not found in ") + Folder);
        delete Translator;
        return nullptr;
    }
    return Translator;
}
