#pragma once
// The fuzzing entry points. The libFuzzer programs (FuzzMain.cpp, built with
// clang) and the replay test (tests/Fuzz) call the same functions, so every
// input the fuzzer found once is replayed by the normal test suite.
//
// Each entry point takes one input as the program would meet it, runs it
// through the program's own code, and leaves the process-wide state (machine,
// settings, logging, the program folder) as it found it. A crash, a hang or
// a sanitizer report is a finding; results and error texts are not.

#include <QByteArray>

// A pupil's program (the editor's text) run at full speed through run
// control on the shipped processor, for a bounded number of slices.
void FuzzProgramRun(const QByteArray &Input);

// The settings file, opened and read as the start-up reads it.
void FuzzStartupSettings(const QByteArray &Input);

// A processor description, loaded, then a program that uses every register
// (every arithmetic command, the stack, its byte halves) run through run
// control.
void FuzzProcessorDescription(const QByteArray &Input);
