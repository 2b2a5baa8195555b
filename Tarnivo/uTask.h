#pragma once
// Exercise configuration read at start-up: the test-mode switch, this
// computer's address, the coordinate ranges of the letter and word exercises,
// the word-list and game-program file names, and the raw value of each
// exercise type's key (turned into the exercise table by the exercises).

#include <QString>

#include <array>

inline constexpr qint32 LastTaskID = 22;

extern bool TestMode;
extern QString ClientIP; // "127.0.0.1" until the address lookup tells otherwise

extern qint32 LetterTaskXMin, LetterTaskXMax, LetterTaskYMin, LetterTaskYMax; // 0, 9, 0, 1
extern qint32 WordTaskXMin, WordTaskXMax, WordTaskYMin, WordTaskYMax;         // 0, 7, 0, 1
extern QString WordsFileName;        // "words.dat"
extern QString Game1ProgramFileName; // empty

// Settings key of each exercise type, index = type id (index 0 unused).
extern const std::array<QString, LastTaskID + 1> TaskSettingKeys;
// The value read for each type's key ("1" for type 1, "0" for the others by
// default), index = type id.
extern std::array<QString, LastTaskID + 1> TaskSettingValues;
// The word-list file name in force when the key of type 3 and of type 4 was
// read (empty: no list for that type). Index = type id; other entries unused.
extern std::array<QString, LastTaskID + 1> TaskWordsFiles;

extern qint32 TaskNumber;
extern qint32 TaskInBlockNumber;

// Restores every value above to its initial value (tests).
void ResetTaskSettings();
