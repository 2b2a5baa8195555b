#pragma once
// The exercises' configuration and shared state: the 22 exercise types, the
// table Tasks that says how many exercises of each type one pass holds (and,
// per computer, a fixed content), the word lists, the coordinate ranges of
// the letter and word exercises, the test-mode switch, this computer's
// address, and the globals in which the generators leave the current
// exercise for the checks and the exercise window. The sequence and the
// generators are in Tarnivo/TaskSequence.h and Tarnivo/ArithmTasks.h.
//
// The start-up reads the [Tasks] keys in a fixed order and hands each value
// to ParseTaskData and each word-list file to ReadWordsFile; nothing else
// writes the configuration afterwards. User-interface thread only.

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "Tarnivo/ArithmNode.h"

// ---------------------------------------------------------------------------
// Exercise types, visited in the order of their identifiers.

inline constexpr qint32 LetterInAnyCoordsID = 1;
inline constexpr qint32 LetterAtSpecifiedCoordsID = 2;
inline constexpr qint32 WordInAnyCoordsID = 3;
inline constexpr qint32 WordAtSpecifiedCoordsID = 4;
inline constexpr qint32 AddID = 5;
inline constexpr qint32 SubID = 6;
inline constexpr qint32 MulID = 7;
inline constexpr qint32 DivID = 8;
inline constexpr qint32 Operations2NoSubDivID = 9;
inline constexpr qint32 Operations2SubDivID = 10;
inline constexpr qint32 Operations2ID = 11;
inline constexpr qint32 Operations3ID = 12;
inline constexpr qint32 Operations4ID = 13;
inline constexpr qint32 Operations5ID = 14;
inline constexpr qint32 Operations6ID = 15;
inline constexpr qint32 Game1ID = 16;
inline constexpr qint32 Game2ID = 17;
inline constexpr qint32 Game3ID = 18;
inline constexpr qint32 NotID = 19;
inline constexpr qint32 AndID = 20;
inline constexpr qint32 OrID = 21;
inline constexpr qint32 EffectID = 22;

inline constexpr qint32 LastArithmTaskID = Operations6ID;
inline constexpr qint32 LastTaskID = EffectID;

using TTaskStrings = QStringList;

struct TTask {
    qint32 Num = 0;        // exercises of this type in one pass; 0 or less skips the type
    QString IniName;       // the type's name in the failure texts
    QString Data;          // fixed content for this computer (per-computer value), else empty
    TTaskStrings Strings;  // the word list of types 3 and 4
};
// Indexed by the type id; entry 0 is unused.
using TTasks = std::array<TTask, LastTaskID + 1>;
extern TTasks Tasks;

// The settings key of each type ([Tasks]), index = type id.
extern const std::array<QString, LastTaskID + 1> TaskSettingKeys;

// ---------------------------------------------------------------------------
// Configuration, set once by the start-up.

extern bool TestMode;
extern QString ClientIP; // "127.0.0.1" until the address lookup tells otherwise

extern qint32 LetterTaskXMin, LetterTaskXMax, LetterTaskYMin, LetterTaskYMax; // 0, 9, 0, 1
extern qint32 WordTaskXMin, WordTaskXMax, WordTaskYMin, WordTaskYMax;         // 0, 7, 0, 1
extern QString WordsFileName;        // "words.dat"
extern QString Game1ProgramFileName; // empty; a relative name is looked up in the program's folder

inline const QString AllTasksCompleteMessage = QStringLiteral("Все задания выполнены!");
// The 32 capital letters the exercises use; letter k (from 1) is font code 191 + k.
inline const QString Alphabet = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
inline constexpr qint32 AlphabetFirstCode = 192;
inline constexpr qint32 InitialTaskFormWidth = 400;
inline constexpr qint32 DefaultTaskLabelFontSize = 9;

// ---------------------------------------------------------------------------
// Letter pictures and screen effects

// Eight pixel rows of a character cell, top first; bit 7 is the leftmost pixel.
using TTaskCharRaster = std::array<quint8, 8>;
using TTaskCharRasters = std::vector<TTaskCharRaster>;

inline constexpr TTaskCharRaster SmileRaster{0x3C, 0x42, 0x81, 0xA5, 0x81, 0x99, 0x42, 0x3C};

inline constexpr qint32 EffectInversion = 0;
inline constexpr qint32 EffectZero12345678 = 1;
inline constexpr qint32 EffectZero87654321 = 2;
inline constexpr qint32 EffectZero12344321 = 3;
inline constexpr qint32 EffectZero43211234 = 4;
inline constexpr qint32 EffectSet12345678 = 5;
inline constexpr qint32 EffectSet87654321 = 6;
inline constexpr qint32 EffectSet12344321 = 7;
inline constexpr qint32 EffectSet43211234 = 8;
inline constexpr qint32 LastEffectNum = 8;

// Phases of each effect.
inline constexpr std::array<qint32, LastEffectNum + 1> EffectFasesNum{2, 8, 8, 4, 4, 8, 8, 4, 4};
// The mask of phase f of each effect is byte f (effects 1-4 AND it, 5-8 OR it).
inline constexpr std::array<std::array<quint8, 8>, LastEffectNum + 1> EffectMasks{{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00},
    {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00},
    {0x7E, 0x3C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xE7, 0xC3, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF},
    {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF},
    {0x81, 0xC3, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
}};

// TaskCharRasters := the smiley alone.
void SetSmileToRaster();
// Applies phase F of effect EffectNum to raster 0 of TaskCharRasters, in
// place (so phases called in turn after SetSmileToRaster build on one
// another). Nothing happens without a raster.
void BuildEffectFase(qint32 F);
// Applies phase F of effect Effect to Raster in place (BuildEffectFase on any raster).
void ApplyEffectFase(TTaskCharRaster &Raster, qint32 Effect, qint32 F);
// B in binary, most significant bit first: "00000101" for 5.
[[nodiscard]] QString BinByte(quint8 B);

// ---------------------------------------------------------------------------
// The current exercise

extern qint32 CurrentTaskType;      // 1; LastTaskID + 1 once the pass is over
extern qint32 TaskNumber;           // running number of the exercise, from 1
extern qint32 TaskInBlockNumber;    // position within its type's block, from 1
extern QString TaskChars;           // the letter(s) or the word (game 3: hero, then butterfly)
extern TTaskCharRasters TaskCharRasters; // one raster per letter of TaskChars, or the smiley
extern qint32 TaskX;                // target byte column (types 2 and 4)
extern qint32 TaskY;                // target text row; the pixel row is TaskY * 8
extern std::unique_ptr<TArithmNode> ArithmExpression; // the expression to compute
extern qint32 TaskResultReg;        // register that must hold the result
extern qint32 TaskSubroutinesCount; // required distinct subroutines; 0: none required
extern qint32 EffectNum;            // the effect of type 22, 0..LastEffectNum
extern QStringList Game1ProgramLines; // the game program shown by the first game exercise

// ---------------------------------------------------------------------------
// Reading the configuration

// Sets Num of Tasks[TaskID] from a whole number, or, for a list of
// "address:content" entries separated by ";", Num 1 and Data := the content
// of the entry whose address is ClientIP. "Ok" or the failure text.
[[nodiscard]] QString ParseTaskData(qint32 TaskID, const QString &Data);

// The largest word-list file ReadWordsFile accepts.
inline constexpr qint64 MaxWordsFileSize = 4 * 1024 * 1024;

// Replaces Strings of Tasks[TaskID] with the words of the word-list file
// FileName (UTF-8, optional byte-order mark; a line is a word, or an
// address, ":" and a word that counts only when the address is ClientIP).
// Words are trimmed and upper-cased; a line left empty gives no word. A file
// larger than MaxWordsFileSize is refused unread. "Ok" or the failure text.
[[nodiscard]] QString ReadWordsFile(qint32 TaskID, const QString &FileName);

// Restores the configuration and the exercise state to their initial values
// (tests).
void ResetTaskSettings();
