#pragma once
// The key codes a pupil's program sees (INT 22): the classic PC virtual-key
// codes, whatever the keyboard layout. Letters keep their Latin code on a
// Russian layout (the key of "Ф" is 65, as "A"), so a program written for
// arrow keys, letters and digits works on every pupil's keyboard.

#include <QtGlobal>

// The virtual-key code of a key event: Key is the Qt key code (Qt::Key),
// KeypadModifier whether it came from the numeric keypad, NativeScanCode the
// platform's scan code (X11 key code), used for letters of other layouts.
// 0 for a key without a code.
[[nodiscard]] quint16 VirtualKeyFromQtKey(int Key, bool KeypadModifier = false, quint32 NativeScanCode = 0);
