/*
 * Covers the random helpers: one seed repeats the same sequence, Randomize leaves an already set
 * seed alone, Random(n) stays within [0, n), RandomReal stays within [0, 1), and a range of one or
 * less gives 0.
 */
#include "Lib/uRandom.h"

#include <gtest/gtest.h>

#include <vector>

TEST(uRandom, SameSeedGivesSameSequenceAndRandomizeKeepsIt)
{
    auto Draw = [] {
        std::vector<qint32> V;
        for (int i = 0; i < 50; ++i)
            V.push_back(Random(1000));
        return V;
    };
    SetRandomSeed(42);
    const auto First = Draw();
    SetRandomSeed(42);
    Randomize(); // already seeded: no effect
    EXPECT_EQ(Draw(), First);
}

TEST(uRandom, StaysInRangeAndEmptyRangeGivesZero)
{
    SetRandomSeed(7);
    // 2000 draws over five values make a missing value very unlikely, so every slot of Seen is
    // expected to be set.
    bool Seen[5] = {};
    for (int i = 0; i < 2000; ++i) {
        const qint32 R = Random(5);
        ASSERT_GE(R, 0);
        ASSERT_LT(R, 5);
        Seen[R] = true;
        const double X = RandomReal();
        ASSERT_GE(X, 0.0);
        ASSERT_LT(X, 1.0);
    }
    for (bool S : Seen)
        EXPECT_TRUE(S);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-3), 0);
    EXPECT_EQ(Random(1), 0);
}
