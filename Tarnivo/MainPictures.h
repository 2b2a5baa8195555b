#pragma once
// The main window's artwork: the tool-bar pictures and the breakpoint ball,
// drawn in code so that no picture files need to ship.

#include <QIcon>
#include <QPixmap>

// The tool-bar pictures, 24 x 24.
enum TToolPicture : int {
    tpStart = 0,
    tpStop = 1,
    tpNew = 2,
    tpLoad = 3,
    tpSave = 4,
    tpShowTask = 5,
    tpPause = 6,
    tpContinue = 7,
};

[[nodiscard]] QIcon ToolPicture(TToolPicture Picture);

// The breakpoint mark of the editor's gutter, 20 x 20.
[[nodiscard]] QPixmap BreakpointBall();
