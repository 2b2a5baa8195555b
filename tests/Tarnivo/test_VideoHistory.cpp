// The screen history follows the effects as the snapshots arrive. Its answers
// are compared with the plain scan over every snapshot of the run, kept in
// full by the test, on random runs that draw the smiley, effect phases and
// other bytes at a few nearby places.
#include <gtest/gtest.h>

#include <random>

#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskChecks.h"

namespace {

class VideoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMonitorSize(80, 72);
        ASSERT_EQ(ResizeMemory(1000), Ok);
    }
    void TearDown() override { ClearMemory(); }

    // Stores a byte into the screen as a program does, keeping every snapshot.
    void Store(qint64 Address, quint8 Byte)
    {
        TheMemory[size_t(Address)] = Byte;
        ASSERT_EQ(AddVideoHistory(), Ok);
        const TMemory Screen(TheMemory.begin(), TheMemory.begin() + VideoMemorySize);
        if (Full.empty() || Full.back() != Screen)
            Full.push_back(Screen);
    }

    void DrawPicture(const TTaskCharRaster &Picture, qint32 X, qint32 Y)
    {
        for (qint32 r = 0; r < 8; ++r)
            Store((Y + r) * MonitorWidthBytes + X, Picture[size_t(r)]);
    }

    std::vector<TMemory> Full;
};

TTaskCharRaster Phase(TTaskCharRaster Picture, qint32 Effect, qint32 F)
{
    for (quint8 &Byte : Picture) {
        const quint8 Mask = EffectMasks[size_t(Effect)][size_t(F)];
        Byte = Effect == 0 ? quint8(~Byte) : Effect <= 4 ? quint8(Byte & Mask) : quint8(Byte | Mask);
    }
    return Picture;
}

// The scan over the whole history: the smiley's first place, then each phase
// in a snapshot from the previous match on, the newest snapshot included.
bool ScanShowsEffect(const std::vector<TMemory> &History, qint32 Effect, qint32 &X, qint32 &Y)
{
    size_t Current = 0;
    X = Y = -1;
    for (; Current < History.size(); ++Current)
        if (RasterCoords(TMemoryImage(History[Current]), SmileRaster, X, Y))
            break;
    if (Current == History.size())
        return false;
    TTaskCharRaster Picture = SmileRaster;
    for (qint32 F = 0; F < EffectFasesNum[size_t(Effect)]; ++F) {
        Picture = Phase(Picture, Effect, F);
        while (Current < History.size() && !RasterAt(TMemoryImage(History[Current]), Picture, X, Y))
            ++Current;
        if (Current == History.size())
            return false;
    }
    return true;
}

TEST_F(VideoHistoryTest, AnswersAsTheScanOfTheWholeHistory)
{
    std::mt19937 Gen(20261217);
    auto Pick = [&](int N) { return int(Gen() % unsigned(N)); };
    const std::pair<qint32, qint32> Places[] = {{3, 20}, {3, 21}, {4, 20}, {0, 0}, {9, 64}};
    int Solved = 0;
    for (int Run = 0; Run < 300; ++Run) {
        SCOPED_TRACE(Run);
        ClearMemory();
        Full.clear();
        for (int Step = 0; Step < 40; ++Step) {
            const auto [X, Y] = Places[Pick(2) == 0 ? 0 : Pick(5)];
            switch (Pick(4)) {
            case 0: // the smiley
                DrawPicture(SmileRaster, X, Y);
                break;
            case 1: { // an effect's phases in order, from a random one on
                const qint32 Effect = Pick(9);
                TTaskCharRaster Picture = SmileRaster;
                const qint32 From = Pick(3);
                for (qint32 F = 0; F < EffectFasesNum[size_t(Effect)]; ++F) {
                    Picture = Phase(Picture, Effect, F);
                    if (F >= From)
                        DrawPicture(Picture, X, Y);
                }
                break;
            }
            case 2: // a stray byte
                Store(Pick(VideoMemorySize), quint8(Gen()));
                break;
            default: // a clear screen
                std::fill_n(TheMemory.begin(), VideoMemorySize, 0);
                ASSERT_EQ(AddVideoHistory(), Ok);
                if (Full.empty() || Full.back() != TMemory(VideoMemorySize, 0))
                    Full.emplace_back(VideoMemorySize, 0);
                break;
            }
        }
        ASSERT_EQ(VideoHistory.size(), Full.size());
        ASSERT_EQ(VideoHistory.back(), Full.back());
        for (qint32 Effect = 0; Effect <= LastEffectNum; ++Effect) {
            qint32 X, Y, HX, HY;
            const bool Expected = ScanShowsEffect(Full, Effect, X, Y);
            EXPECT_EQ(VideoHistory.EffectShown(Effect), Expected) << "effect " << Effect;
            EXPECT_EQ(VideoHistory.SmileCoords(HX, HY), X >= 0);
            EXPECT_EQ(HX, X);
            EXPECT_EQ(HY, Y);
            Solved += Expected;
        }
    }
    EXPECT_GT(Solved, 50) << "the random runs solve effects often enough to test both answers";
}

TEST_F(VideoHistoryTest, ClearingForgetsTheSmileyAndThePhases)
{
    DrawPicture(SmileRaster, 2, 2);
    DrawPicture(Phase(SmileRaster, 0, 0), 2, 2);
    qint32 X, Y;
    ASSERT_TRUE(VideoHistory.SmileCoords(X, Y));
    EXPECT_EQ(VideoHistory.EffectPhasesShown(0), 1);
    ClearMemory();
    EXPECT_TRUE(VideoHistory.empty());
    EXPECT_FALSE(VideoHistory.SmileCoords(X, Y));
    EXPECT_EQ(X, -1);
    EXPECT_EQ(VideoHistory.EffectPhasesShown(0), 0);
    EXPECT_FALSE(VideoHistory.EffectShown(0));
    EXPECT_FALSE(VideoHistory.EffectShown(-1));
    EXPECT_FALSE(VideoHistory.EffectShown(9));
}

} // namespace
