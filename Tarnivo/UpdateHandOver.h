#pragma once
// The emulator's side of handing over to the updater, which will end this
// program: an unsaved program is saved first, or the hand-over is called off.

class TMainForm;

// Asks the unsaved-program question as closing the main window does: true to
// go on (nothing unsaved, "Нет", or "Да" and the program was saved), false to
// keep the program running ("Отмена", or the save did not happen).
[[nodiscard]] bool MayEndForUpdate(TMainForm &Form);
