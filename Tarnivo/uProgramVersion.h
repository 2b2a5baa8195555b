#pragma once
// Product constants: the name shown in the about window, the first year of
// development, the developers' greeting and the update mirrors.

#include <QString>
#include <QStringList>

// Эмулятор "Tarnivo".
inline const QString ProgramName = QStringLiteral("Эмулятор \"Tarnivo\"");
inline const QString DevelopmentStart = QStringLiteral("2023");
// A message from the developers shown at the bottom of the about window;
// the panel is hidden while it is empty.
inline const QString GreetingsFromDevelopers;

// Base addresses of the update mirrors, asked in this order. Each serves
// "version.php" (the latest version in its first line) and the program's
// archive beside it.
inline const QStringList ProgramMirrors = {
    QStringLiteral("https://mirror1.example.org/Programs/tarnivo"),
    QStringLiteral("https://mirror2.example.net/Programs/tarnivo"),
};
