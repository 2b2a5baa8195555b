/*
 * Decides whether the emulator may end for the updater, asking first about an unsaved program.
 */
#include "Tarnivo/UpdateHandOver.h"

#include "Lib/uerrormessage.h"
#include "Tarnivo/uMain.h"

bool MayEndForUpdate(TMainForm &Form)
{
    if (!Form.ProgramChanged)
        return true;
    const TModalResult Answer = AskYesNoCancel(QStringLiteral("Предупреждение"),
                                               QStringLiteral("Программа не сохранена! Сохранить ее?"), mtWarning, btnYes);
    // Saving runs only on "Да"; "Отмена" or a failed save gives false.
    return Answer == mrNo || (Answer == mrYes && Form.SaveProgramActionExecute());
}
