#pragma once
// The program's Open and Save dialogs: a size at which their columns are
// readable, and nothing of them left on screen once they have closed.

class QFileDialog;

// Gives a new file dialog a size at which the name, size, type and date
// columns of its list show whole.
void SizeFileDialog(QFileDialog &Dialog);

// Runs Dialog modally and returns its result. Whatever the user did, nothing
// of the dialog stays on screen or keeps the keyboard afterwards (the file
// name's completion list closes with it).
[[nodiscard]] int ExecFileDialog(QFileDialog &Dialog);
