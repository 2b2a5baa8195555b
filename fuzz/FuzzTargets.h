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

// The exercise settings: the input as the value of every exercise type's
// key, as the word list of the word exercises and as the game program, then
// one pass of the sequence with at most a few exercises of each type (of an
// arithmetic or logic type only when the value gives it a fixed content).
void FuzzTaskSettings(const QByteArray &Input);

// A version text and a mirror's version reply body: each parsed; a version
// that parses must parse again, to the same numbers, from its own text.
void FuzzVersionReply(const QByteArray &Input);

// The classroom server's replies: a loopback server answers each command of
// the page-size question and of an empty file's transfer with the input's
// bytes as they are (block lengths included) and then stops sending. A page
// size taken as valid must be within the client's limits.
void FuzzClassroomReplies(const QByteArray &Input);

// An update archive, unpacked by the updater into a program folder that
// holds the updater itself and a symbolic link to a folder beside it.
// Nothing may be written outside the program folder, through the link or
// over the updater, and no symbolic link may be made.
void FuzzUpdateArchive(const QByteArray &Input);
