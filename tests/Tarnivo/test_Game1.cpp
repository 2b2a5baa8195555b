// The shipped game of the game exercises: played through the interpreter
// with held keys that steer the hero toward the butterfly, one screen
// repaint (port 3DAh) every few hundred lines as at full speed.
#include "tests/Tarnivo/InterpreterMachine.h"

#include <QFile>

namespace {

QStringList ShippedGame()
{
    QFile File(QStringLiteral(TARNIVO_SOURCE_DIR "/data/game1.asm"));
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    return QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'));
}

constexpr quint32 HeroX = 900, HeroY = 901, FlyX = 902, FlyY = 903, Caught = 904;
constexpr quint16 KeyLeft = 37, KeyUp = 38, KeyRight = 39, KeyDown = 40, KeyEsc = 27;

class Game1 : public InterpreterMachine, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        InterpreterMachine::SetUp();
        QFile Font(QStringLiteral(TARNIVO_SOURCE_DIR "/data/8X8WIN1251.FNT"));
        ASSERT_TRUE(Font.open(QIODevice::ReadOnly));
        const QByteArray Glyphs = Font.read(FontFileSize);
        ASSERT_EQ(Glyphs.size(), FontFileSize);
        std::copy(Glyphs.cbegin(), Glyphs.cend(), Font8x8.begin());
        Load(GetParam());
        ASSERT_EQ(SetProgram(ShippedGame()), QStringLiteral("Ok"));
    }

    // Runs Lines lines; false when the run ended (Halted tells how).
    bool RunLines(int Lines)
    {
        for (int i = 0; i < Lines; ++i) {
            const qint64 Pc = qint64(Reg(ProgramCounterRegisterIndex));
            EXPECT_TRUE(Pc >= 1 && Pc <= Interp.TheProgram().size()) << Pc;
            const TCommandResult R = Interp.DoCommand(qint32(Pc - 1));
            EXPECT_EQ(R.Result, QStringLiteral("Ok")) << "line " << Pc;
            if (!R.IsOk())
                return false;
            if (R.Outcome == TLineOutcome::Halt) {
                Halted = true;
                return false;
            }
            Reg(ProgramCounterRegisterIndex) = quint64(Interp.NextLNum);
        }
        return true;
    }
    // One frame: the game waits with the key held, the screen is repainted,
    // and the game draws the next picture.
    bool Frame()
    {
        if (!RunLines(50))
            return false;
        Port03DA = 8;
        return RunLines(250);
    }
    // The key a player holds to walk toward the butterfly.
    static quint16 Steer()
    {
        const quint8 Hx = TheMemory[HeroX], Hy = TheMemory[HeroY], Fx = TheMemory[FlyX], Fy = TheMemory[FlyY];
        if (Fx != Hx)
            return Fx > Hx ? KeyRight : KeyLeft;
        if (Fy != Hy)
            return Fy > Hy ? KeyDown : KeyUp;
        return 0;
    }
    // The glyph of Code stands at byte column X, pixel row Y of the screen.
    static bool GlyphAt(qint32 Code, qint32 X, qint32 Y)
    {
        for (qint32 Row = 0; Row < 8; ++Row)
            if (TheMemory[size_t((Y + Row) * MonitorWidthBytes + X)] != Font8x8[size_t(Code * 8 + Row)])
                return false;
        return true;
    }
    // The cell row the game draws in: 0 when D has one byte.
    static qint32 CellRow(quint32 Address)
    {
        return RegisterDescriptions[RegisterDIndex].Bytes > 1 ? TheMemory[Address] * 8 : 0;
    }

    bool Halted = false;
};

TEST_P(Game1, SteeringTheHeroCatchesButterfliesAndEscEndsTheGame)
{
    Prepare();
    int Frames = 0;
    quint8 Last = 0;
    int Increments = 0;
    while (TheMemory[Caught] < 10 && Frames < 2000) {
        Host.Key = Steer();
        ASSERT_TRUE(Frame());
        ++Frames;
        if (TheMemory[Caught] != Last) {
            EXPECT_EQ(TheMemory[Caught], Last + 1); // one catch at a time
            Last = TheMemory[Caught];
            ++Increments;
        }
        ASSERT_LE(TheMemory[HeroX], 9);
        ASSERT_LE(TheMemory[HeroY], 7);
        ASSERT_LE(TheMemory[FlyX], 9);
        ASSERT_LE(TheMemory[FlyY], 7);
    }
    EXPECT_EQ(TheMemory[Caught], 10);
    EXPECT_EQ(Increments, 10);
    // About ten frames a second: ten catches well within two minutes.
    EXPECT_LT(Frames, 1200);

    // The last frame shows the hero Ж, the butterfly Б and the count.
    EXPECT_TRUE(GlyphAt(198, TheMemory[HeroX], CellRow(HeroY)));
    EXPECT_TRUE(GlyphAt(193, TheMemory[FlyX], CellRow(FlyY)));
    if (RegisterDescriptions[RegisterDIndex].Bytes > 1) {
        EXPECT_TRUE(GlyphAt('1', 8, 64));
        EXPECT_TRUE(GlyphAt('0', 9, 64));
    }

    Host.Key = KeyEsc;
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(Halted);
}

TEST_P(Game1, KeysMoveTheHeroAroundTheEdges)
{
    Prepare();
    ASSERT_TRUE(Frame()); // the first frame: hero at 0, 0
    const struct { quint16 Key; quint8 X, Y; } Moves[] = {
        {KeyLeft, 9, 0}, {KeyRight, 0, 0}, {KeyUp, 0, 7}, {KeyDown, 0, 0}, {KeyDown, 0, 1}, {0, 0, 1},
    };
    for (const auto &M : Moves) {
        TheMemory[FlyX] = 5; // keep the butterfly out of the hero's way
        TheMemory[FlyY] = 4;
        Host.Key = M.Key;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(TheMemory[HeroX], M.X) << M.Key;
        EXPECT_EQ(TheMemory[HeroY], M.Y) << M.Key;
    }
    EXPECT_EQ(TheMemory[Caught], 0);
}

TEST_P(Game1, ShortTapBetweenTwoRepaintsMovesTheHeroOnce)
{
    Prepare();
    ASSERT_TRUE(Frame());
    TheMemory[FlyX] = 5;
    TheMemory[FlyY] = 4;
    Host.Key = KeyRight; // pressed and released while the game waits
    ASSERT_TRUE(RunLines(20));
    Host.Key = 0;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(TheMemory[HeroX], 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(TheMemory[HeroX], 1);
}

INSTANTIATE_TEST_SUITE_P(
    DWidths, Game1,
    ::testing::Values("[Registers]\nA=8\nB=8\nC=8\nD=8\nSP=16\nPC=16\n"
                      "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n",
                      "[Registers]\nA=8\nB=8\nC=8\nD=16\nSP=16\nPC=16\n"
                      "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n"),
    [](const ::testing::TestParamInfo<const char *> &Info) {
        return Info.index == 0 ? std::string("D8") : std::string("D16");
    });

} // namespace
