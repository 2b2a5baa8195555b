#pragma once
// How the exercise generators reach the exercise window: after a generator
// has set up the exercise state it calls TaskPresenter().Execute(), which
// shows the window for the current exercise with its animation. The window
// registers itself at start-up; until then (and in tests that register
// nothing) a presenter that shows nothing and answers "Ok" stands in.
//
// User-interface thread only.

#include <QString>

class TTaskPresenter {
public:
    virtual ~TTaskPresenter() = default;
    // Shows the current exercise (CurrentTaskType and the exercise state of
    // Tarnivo/uTask.h). "Ok" or the text of what could not be shown.
    [[nodiscard]] virtual QString Execute() = 0;
};

// Registers the presenter the generators call; nullptr restores the default.
// The presenter must outlive its registration.
void SetTaskPresenter(TTaskPresenter *Presenter);

// The registered presenter, or the default one.
[[nodiscard]] TTaskPresenter &TaskPresenter();
