#pragma once
// The sequence of exercises and the generators of the letter, word, game and
// effect exercises. NextTask walks the exercise types in the order of their
// identifiers, gives each type as many exercises as its Num says and runs the
// type's generator, which draws the exercise's content from the process-wide
// random generator (Lib/uRandom.h), leaves it in the exercise state
// (Tarnivo/uTask.h), logs it and shows it through the presenter
// (Tarnivo/TaskPresenter.h). The arithmetic and logic generators are in
// Tarnivo/ArithmTasks.h.
//
// Every operation answers "Ok" or the failure text and lets no exception out.
// User-interface thread only.

#include <QString>

// Moves to the next exercise and generates it: "Ok", AllTasksCompleteMessage
// once the pass is over, or the generator's failure text. A failed generator
// still uses up its place and its number in the sequence.
[[nodiscard]] QString NextTask();

// The generator of exercise type TaskType (1..LastTaskID).
[[nodiscard]] QString GenerateTask(qint32 TaskType);

[[nodiscard]] QString NextLetterInAnyCoordsTask();
[[nodiscard]] QString NextLetterAtSpecifiedCoordsTask();
[[nodiscard]] QString NextWordInAnyCoordsTask();
[[nodiscard]] QString NextWordAtSpecifiedCoordsTask();
[[nodiscard]] QString NextGame1Task();
[[nodiscard]] QString NextGame2Task();
[[nodiscard]] QString NextGame3Task();
[[nodiscard]] QString NextEffectTask();

// Appends the raster of each letter of Letters (from Alphabet) to
// TaskCharRasters; a letter outside Alphabet ends it with
// "Буква <letter> не найдена в алфавите.".
[[nodiscard]] QString AddLettersToTaskCharRasters(const QString &Letters);
// Appends to TaskChars (and its raster to TaskCharRasters) a random letter
// of Alphabet that does not occur in ExceptOf. When ExceptOf holds every
// letter, nothing is appended and the answer says so.
[[nodiscard]] QString AddLetterToTask(const QString &ExceptOf);

// The texts the generators answer with.
inline const QString NotImplementedText = QStringLiteral("Не реализовано");
inline const QString EmptyWordListText3 =
    QStringLiteral("Не удается сформировать задание \"Слово в произвольных координатах\" - словарь пуст");
inline const QString EmptyWordListText4 =
    QStringLiteral("Не удается сформировать задание \"Слово в указанных координатах\" - словарь пуст");
