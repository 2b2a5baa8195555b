#pragma once
// Qt's own texts (standard dialogs and buttons) in the program's language.

class QTranslator;

// Installs Qt's Russian translations from Qt's translations folder into the
// application. The installed translator (owned by the application), or
// nullptr when the translations are not installed on this system.
QTranslator *InstallQtTranslations();
