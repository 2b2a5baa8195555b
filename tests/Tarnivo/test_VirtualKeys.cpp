#include <gtest/gtest.h>

#include <qnamespace.h>

#include <ostream>

#include "Tarnivo/VirtualKeys.h"

struct VirtualKeyCase {
    int Key;
    bool Keypad;
    quint32 ScanCode;
    quint16 Expected;
};

// Names the case in test listings: "Qt key 0x1000012 -> 37".
void PrintTo(const VirtualKeyCase &C, std::ostream *Out)
{
    *Out << "Qt key 0x" << std::hex << C.Key << std::dec << (C.Keypad ? " keypad" : "") << " scan " << C.ScanCode
         << " -> " << C.Expected;
}

class VirtualKeys : public ::testing::TestWithParam<VirtualKeyCase> {};

TEST_P(VirtualKeys, ClassicCodes)
{
    const VirtualKeyCase C = GetParam();
    EXPECT_EQ(VirtualKeyFromQtKey(C.Key, C.Keypad, C.ScanCode), C.Expected) << std::hex << C.Key;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeys,
    ::testing::Values(VirtualKeyCase{Qt::Key_Left, false, 0, 37}, VirtualKeyCase{Qt::Key_Up, false, 0, 38},
                      VirtualKeyCase{Qt::Key_Right, false, 0, 39}, VirtualKeyCase{Qt::Key_Down, false, 0, 40},
                      VirtualKeyCase{Qt::Key_Left, true, 0, 37}, // keypad arrows are arrows
                      VirtualKeyCase{Qt::Key_Space, false, 0, 32}, VirtualKeyCase{Qt::Key_Return, false, 0, 13},
                      VirtualKeyCase{Qt::Key_Enter, true, 0, 13}, VirtualKeyCase{Qt::Key_Escape, false, 0, 27},
                      VirtualKeyCase{Qt::Key_0, false, 0, 48}, VirtualKeyCase{Qt::Key_9, false, 0, 57},
                      VirtualKeyCase{Qt::Key_5, true, 0, 101}, VirtualKeyCase{Qt::Key_A, false, 0, 65},
                      VirtualKeyCase{Qt::Key_Z, false, 0, 90}, VirtualKeyCase{Qt::Key_F1, false, 0, 112},
                      VirtualKeyCase{Qt::Key_F12, false, 0, 123}, VirtualKeyCase{Qt::Key_Exclam, false, 0, 49},
                      // A Russian layout: the key of Ф is the key of A, of Ц the key of W.
                      VirtualKeyCase{0x0424, false, 0, 65}, VirtualKeyCase{0x0426, false, 0, 87},
                      VirtualKeyCase{0x042F, false, 0, 90},
                      // Another layout's letter: the X11 key code tells the key.
                      VirtualKeyCase{0x00C4, false, 38, 65}, VirtualKeyCase{0x00C4, false, 0, 0},
                      VirtualKeyCase{Qt::Key_unknown, false, 0, 0}));
