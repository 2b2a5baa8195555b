#pragma once
// The emulator's one-call initialisation of the shared library.

#include <QString>

namespace uapplication {

// Installs a waiting updater ("Update.new"), opens the settings file, starts
// the log and records "Application Started". "Ok", or the unchanged text of
// the first step that failed (later steps are not run).
[[nodiscard]] QString Init();

} // namespace uapplication
