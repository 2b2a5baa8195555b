/*
 * One lazily built 64-bit Mersenne Twister feeds every function here. Once either seeding call has
 * run, Randomize does nothing, while SetRandomSeed always reseeds; unseeded runs repeat one fixed
 * sequence.
 */
#include "Lib/uRandom.h"

#include <QDateTime>

#include <random>

namespace {

struct TGenerator {
    std::mt19937_64 Engine{0x5eed5eedULL};
    bool Seeded = false;
};

TGenerator &Generator()
{
    static TGenerator G;
    return G;
}

} // namespace

void Randomize()
{
    TGenerator &G = Generator();
    if (G.Seeded)
        return;
    G.Engine.seed(quint64(QDateTime::currentMSecsSinceEpoch()));
    G.Seeded = true;
}

void SetRandomSeed(quint64 Seed)
{
    TGenerator &G = Generator();
    G.Engine.seed(Seed);
    G.Seeded = true;
}

qint32 Random(qint32 N)
{
    if (N <= 0)
        return 0;
    // The qint64 bounds keep N - 1 exact, so N = 6 gives 0 to 5.
    return qint32(std::uniform_int_distribution<qint64>(0, N - 1)(Generator().Engine));
}

double RandomReal()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(Generator().Engine);
}
