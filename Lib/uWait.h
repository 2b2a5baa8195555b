#pragma once
// Waiting on the user-interface thread without freezing the window: a
// routine that waits for something to finish processes the pending events
// and sleeps a short step in turn, until its condition holds.

#include <QtGlobal>

inline constexpr qint32 WaitStepMs = 50;

// Processes the pending events of the calling thread, then sleeps
// Milliseconds.
void ProcessEventsAndSleep(qint32 Milliseconds = WaitStepMs);
