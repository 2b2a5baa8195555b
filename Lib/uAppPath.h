#pragma once
// Where the running program lives. Settings, log files, the processor
// description, the font and the word lists are all found beside it.

#include <QString>

// Full path of the running executable (its real location, symbolic links of
// the path resolved as the platform reports them).
[[nodiscard]] QString AppExecutablePath();

// Makes AppExecutablePath() report ExecutablePath instead, so that tests can
// run a program "from" a temporary folder. An empty text restores the truth.
void SetAppExecutablePathForTesting(const QString &ExecutablePath);
