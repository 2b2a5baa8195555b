#pragma once
// The one process-wide pseudo-random generator. It is seeded from the clock
// once (Randomize, called when the about window is created); every random
// choice of the program — the register pick, the exercise generators, the
// sayings — draws from it. Tests seed it with SetRandomSeed.

#include <QtGlobal>

// Seeds the generator from the clock. Only the first call has an effect, so
// creating a window a second time does not restart the sequence; a test that
// called SetRandomSeed keeps its seed.
void Randomize();

// Seeds the generator with a fixed value (tests); later Randomize calls are
// ignored.
void SetRandomSeed(quint64 Seed);

// A uniform whole number from 0 to N - 1; 0 when N <= 0.
[[nodiscard]] qint32 Random(qint32 N);

// A uniform real number in [0, 1).
[[nodiscard]] double RandomReal();
