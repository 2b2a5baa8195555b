#include "Tarnivo/uTask.h"

bool TestMode = false;
QString ClientIP;
qint32 LetterTaskXMin, LetterTaskXMax, LetterTaskYMin, LetterTaskYMax;
qint32 WordTaskXMin, WordTaskXMax, WordTaskYMin, WordTaskYMax;
QString WordsFileName;
QString Game1ProgramFileName;
std::array<QString, LastTaskID + 1> TaskSettingValues;
std::array<QString, LastTaskID + 1> TaskWordsFiles;
qint32 TaskNumber = 0;
qint32 TaskInBlockNumber = 0;

const std::array<QString, LastTaskID + 1> TaskSettingKeys = {
    QString(),
    QStringLiteral("LetterInAnyCoords"),
    QStringLiteral("LetterAtSpecifiedCoords"),
    QStringLiteral("WordInAnyCoords"),
    QStringLiteral("WordAtSpecifiedCoords"),
    QStringLiteral("Add"),
    QStringLiteral("Sub"),
    QStringLiteral("Mul"),
    QStringLiteral("Div"),
    QStringLiteral("Operations2NoSubDiv"),
    QStringLiteral("Operations2SubDiv"),
    QStringLiteral("Operations2"),
    QStringLiteral("Operations3"),
    QStringLiteral("Operations4"),
    QStringLiteral("Operations5"),
    QStringLiteral("Operations6"),
    QStringLiteral("Game1"),
    QStringLiteral("Game2"),
    QStringLiteral("Game3"),
    QStringLiteral("Not"),
    QStringLiteral("And"),
    QStringLiteral("Or"),
    QStringLiteral("Effect"),
};

void ResetTaskSettings()
{
    TestMode = false;
    ClientIP = QStringLiteral("127.0.0.1");
    LetterTaskXMin = 0; LetterTaskXMax = 9; LetterTaskYMin = 0; LetterTaskYMax = 1;
    WordTaskXMin = 0; WordTaskXMax = 7; WordTaskYMin = 0; WordTaskYMax = 1;
    WordsFileName = QStringLiteral("words.dat");
    Game1ProgramFileName.clear();
    for (qint32 Id = 1; Id <= LastTaskID; ++Id)
        TaskSettingValues[Id] = Id == 1 ? QStringLiteral("1") : QStringLiteral("0");
    TaskWordsFiles.fill(QString());
    TaskNumber = 0;
    TaskInBlockNumber = 0;
}

namespace {
// The initial values are those of ResetTaskSettings.
const bool TaskSettingsInitialised = (ResetTaskSettings(), true);
} // namespace
