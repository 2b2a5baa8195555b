/*
 * Turns a Qt key event into a Windows-style virtual-key code. Keypad keys are tried first, then
 * letters and digits, whose Qt codes already equal their virtual-key codes, then function keys,
 * the table of special and punctuation keys and the Russian layout. Keys still unknown fall back
 * to the native X11 scan code of the letter rows; 0 means no code.
 */
#include "Tarnivo/VirtualKeys.h"

#include <qnamespace.h>

#include <utility>

namespace {

// Keys of a US keyboard's punctuation, shifted or not, by their base key.
constexpr quint16 VkOem1 = 186;      // ; :
constexpr quint16 VkOemPlus = 187;   // = +
constexpr quint16 VkOemComma = 188;  // , <
constexpr quint16 VkOemMinus = 189;  // - _
constexpr quint16 VkOemPeriod = 190; // . >
constexpr quint16 VkOem2 = 191;      // / ?
constexpr quint16 VkOem3 = 192;      // ` ~
constexpr quint16 VkOem4 = 219;      // [ {
constexpr quint16 VkOem5 = 220;      // \ |
constexpr quint16 VkOem6 = 221;      // ] }
constexpr quint16 VkOem7 = 222;      // ' "

// Shifted and unshifted punctuation share their base key's code, and shifted digits map to the
// digit key, so both "!" and "1" give '1'.
const std::pair<int, quint16> SpecialKeys[] = {
    {Qt::Key_Backspace, 8},   {Qt::Key_Tab, 9},         {Qt::Key_Backtab, 9},      {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},     {Qt::Key_Enter, 13},      {Qt::Key_Shift, 16},       {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},        {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},      {Qt::Key_PageUp, 33},     {Qt::Key_PageDown, 34},    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},       {Qt::Key_Left, 37},       {Qt::Key_Up, 38},          {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},       {Qt::Key_Print, 44},      {Qt::Key_Insert, 45},      {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},       {Qt::Key_Menu, 93},       {Qt::Key_NumLock, 144},    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, VkOem1},  {Qt::Key_Colon, VkOem1},       {Qt::Key_Equal, VkOemPlus},
    {Qt::Key_Plus, VkOemPlus},    {Qt::Key_Comma, VkOemComma},   {Qt::Key_Less, VkOemComma},
    {Qt::Key_Minus, VkOemMinus},  {Qt::Key_Underscore, VkOemMinus}, {Qt::Key_Period, VkOemPeriod},
    {Qt::Key_Greater, VkOemPeriod}, {Qt::Key_Slash, VkOem2},     {Qt::Key_Question, VkOem2},
    {Qt::Key_QuoteLeft, VkOem3},  {Qt::Key_AsciiTilde, VkOem3},  {Qt::Key_BracketLeft, VkOem4},
    {Qt::Key_BraceLeft, VkOem4},  {Qt::Key_Backslash, VkOem5},   {Qt::Key_Bar, VkOem5},
    {Qt::Key_BracketRight, VkOem6}, {Qt::Key_BraceRight, VkOem6}, {Qt::Key_Apostrophe, VkOem7},
    {Qt::Key_QuoteDbl, VkOem7},
    // Shifted digits of a US keyboard.
    {Qt::Key_Exclam, '1'},    {Qt::Key_At, '2'},        {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},   {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// The keys of the Russian layout (Qt reports a letter key by the upper-case
// letter) and the Latin keys they share.
const std::pair<char16_t, quint16> RussianLayout[] = {
    {u'Й', 'Q'}, {u'Ц', 'W'}, {u'У', 'E'}, {u'К', 'R'}, {u'Е', 'T'}, {u'Н', 'Y'}, {u'Г', 'U'},
    {u'Ш', 'I'}, {u'Щ', 'O'}, {u'З', 'P'}, {u'Х', VkOem4}, {u'Ъ', VkOem6}, {u'Ф', 'A'}, {u'Ы', 'S'},
    {u'В', 'D'}, {u'А', 'F'}, {u'П', 'G'}, {u'Р', 'H'}, {u'О', 'J'}, {u'Л', 'K'}, {u'Д', 'L'},
    {u'Ж', VkOem1}, {u'Э', VkOem7}, {u'Я', 'Z'}, {u'Ч', 'X'}, {u'С', 'C'}, {u'М', 'V'}, {u'И', 'B'},
    {u'Т', 'N'}, {u'Ь', 'M'}, {u'Б', VkOemComma}, {u'Ю', VkOemPeriod}, {u'Ё', VkOem3},
};

// X11 key codes of the letter rows of a PC keyboard.
quint16 FromX11KeyCode(quint32 Code)
{
    static const char Rows[][13] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // X11 key codes of the first key in each row: Code 40 is 38 + 2 in the second row, giving 'D'.
    static const quint32 RowStarts[] = {24, 38, 52};
    for (int Row = 0; Row < 3; ++Row) {
        const quint32 Start = RowStarts[Row];
        for (quint32 i = 0; Rows[Row][i] != 0; ++i)
            if (Code == Start + i)
                return quint16(Rows[Row][i]);
    }
    return 0;
}

} // namespace

quint16 VirtualKeyFromQtKey(int Key, bool KeypadModifier, quint32 NativeScanCode)
{
    if (KeypadModifier) {
        // Keypad digits take codes 96..105, so keypad 5 gives 101.
        if (Key >= Qt::Key_0 && Key <= Qt::Key_9)
            return quint16(96 + (Key - Qt::Key_0));
        switch (Key) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        // The keypad decimal key may report a comma under some layouts; both give 110.
        case Qt::Key_Comma:
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            break; // arrows, Enter and the rest as on the main keyboard
        }
    }
    if (Key >= Qt::Key_A && Key <= Qt::Key_Z)
        return quint16(Key);
    if (Key >= Qt::Key_0 && Key <= Qt::Key_9)
        return quint16(Key);
    // F1..F24 map to 112..135 in order.
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24)
        return quint16(112 + (Key - Qt::Key_F1));
    // The first matching entry wins; Backtab (Shift+Tab) gives 9 like Tab.
    for (const auto &[QtKey, Code] : SpecialKeys)
        if (QtKey == Key)
            return Code;
    // A Cyrillic letter maps to the Latin key at the same place, so 'Ф' gives 'A' and 'Х' gives
    // the '[' key.
    for (const auto &[Letter, Code] : RussianLayout)
        if (int(Letter) == Key)
            return Code;
    // Last resort for layouts not covered above: the letter key is found by position, or 0 for any
    // other scan code.
    return FromX11KeyCode(NativeScanCode);
}
