// The virtual computer: processor descriptions, register access, memory,
// screen snapshots, the port, the text output and the shipped font.
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include "Tarnivo/uComputer.h"
#include "Tarnivo/VideoHistory.h"

namespace {

// A fresh machine of the default size with no registers.
class ComputerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProcessorDescription();
        // At 80 by 72 pixels and one bit a pixel the screen takes 10 bytes a row and 720 bytes in
        // all, starting at address 0. The snapshot, clipping and PutChar tests below rely on these
        // numbers.
        SetMonitorSize(80, 72);
        // 1000 bytes gives addresses 0..999. ClearRegisters puts the stack pointer at 1000, and
        // every bounds case below is measured against that end.
        ASSERT_EQ(ResizeMemory(1000), Ok);
        // Snapshots stay off unless a test turns them on, so ordinary stores leave VideoHistory
        // empty.
        SaveVideoHistory = false;
        Port03DA = 0;
        CursorX = 0;
        CursorY = 0;
        // A zeroed font makes any glyph a test needs appear only where that test fills it.
        Font8x8.fill(0);
        ClearSubroutines();
    }
    void TearDown() override
    {
        // The machine is global state shared with every later test, including the main window
        // suite. Switching history off and dropping the registers keeps one test's description
        // from leaking into the next.
        SaveVideoHistory = false;
        ResetProcessorDescription();
    }

    static void Define(const QString &Name, qint32 Bits)
    {
        // The failure message carries the register name, so a failing case in a loop can be
        // identified.
        ASSERT_EQ(AddRegister(Name, Bits, QString()), Ok) << Name.toStdString();
    }
    // Resolves whole names and byte-part names such as AH or BL, case-insensitively. RegIndex -1
    // means no match; ByteIndex -1 means the whole register, 0 the low byte and 1 the high byte.
    static TRegisterIndex Reg(const QString &Name) { return RegWithNameIndex(Name); }

    // Loads a processor description written into a temporary file.
    QString LoadText(const QByteArray &Text)
    {
        // A single fixed file name is reused for every case.
        const QString Path = Dir.filePath(QStringLiteral("test.cpu"));
        QFile File(Path);
        // Truncate makes a shorter description fully replace a longer one written before it.
        EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text);
        File.close();
        // Returns Ok on success, or the exact error text, which the tests compare word for word.
        return LoadCPUSettings(Path);
    }

    // Holds the description, font and folder files the tests create. It is removed with the
    // fixture.
    QTemporaryDir Dir;
};

// The build defines TARNIVO_SOURCE_DIR, so the shipped data files are read from the source tree
// rather than from an installed copy.
const QString SourceDir = QStringLiteral(TARNIVO_SOURCE_DIR);

// ---------------------------------------------------------------------------
// Processor description

TEST_F(ComputerTest, ShippedDescriptionLoads)
{
    ASSERT_EQ(LoadCPUSettings(SourceDir + QStringLiteral("/data/Pupils.cpu")), Ok);
    // Six registers, both as descriptions and as value slots. The two vectors must stay the same
    // length.
    ASSERT_EQ(RegisterDescriptions.size(), 6u);
    ASSERT_EQ(Registers.size(), 6u);
    const char *Names[] = {"A", "B", "C", "D", "SP", "PC"};
    const qint32 Bits[] = {8, 8, 8, 16, 16, 16};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(RegisterDescriptions[i].Name, QLatin1String(Names[i]));
        EXPECT_EQ(RegisterDescriptions[i].Bits, Bits[i]);
        EXPECT_FALSE(RegisterDescriptions[i].Description.isEmpty()) << Names[i];
        // Only the register given the program-counter role, index 5, becomes read-only. Every
        // other register stays writeable.
        EXPECT_EQ(RegisterDescriptions[i].AccessLevel, i == 5 ? ralReadOnly : ralWriteable);
    }
    // The Cyrillic word for accumulator only matches if the file's text was read in the right
    // encoding.
    EXPECT_TRUE(RegisterDescriptions[0].Description.contains(QStringLiteral("Аккумулятор")));
    EXPECT_EQ(ProgramCounterRegisterIndex, 5);
    EXPECT_EQ(StackPointerRegisterIndex, 4);
    EXPECT_EQ(CounterRegisterIndex, 2);
    EXPECT_EQ(FlagNames[0], QStringLiteral("Z"));
    EXPECT_EQ(FlagNames[1], QStringLiteral("C"));
    // The stack pointer and the program counter hold values up to MemorySize.
    EXPECT_GE(RegisterDescriptions[4].Mask, MemorySize);
    EXPECT_GE(RegisterDescriptions[5].Mask, MemorySize);

    Registers[0] = 7;
    Flags = {true, true};
    // Registers and both flags are cleared, except the stack pointer, which is set to MemorySize.
    ClearRegisters();
    EXPECT_EQ(Registers[0], 0u);
    EXPECT_EQ(Registers[StackPointerRegisterIndex], 1000u);
    EXPECT_FALSE(Flags[FlagZIndex] || Flags[FlagCIndex]);
}

TEST_F(ComputerTest, DescriptionErrorsAreReportedExactly)
{
    // Role names for the cases that must get past the role checks, so that a later check (flags)
    // is the one that fails.
    const QByteArray Roles = "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n";
    // Five registers, enough to pass the at-least-four rule.
    const QByteArray Four = "[Registers]\nA=8\nB=8\nC=8\nSP=16\nPC=16\n";
    const struct {
        QByteArray Text;
        QString Expected;
    } Cases[] = {
        {"[Registers]\nA=65\n",
         QStringLiteral("Превышение максимального размера для регистра A. Максимальный размер регистра = 8")},
        {"[Registers]\nA=8 :text\n",
         QStringLiteral("Неверный формат количества бит с позиции 2 в строке 8 :text для регистра A")},
        {"[Registers]\nA=:empty\n",
         QStringLiteral("Неверный формат количества бит с позиции 1 в строке :empty для регистра A")},
        {"[Registers]\nA=1x6:b\n",
         QStringLiteral("Неверный формат количества бит с позиции 2 в строке 1x6:b для регистра A")},
        {"", QStringLiteral("LoadCPUSettings: ProgramCounter PC не найден")},
        {"[Registers]\nA=8\nPC=16\n", QStringLiteral("LoadCPUSettings: StackPointer SP не найден")},
        {"[Registers]\nA=8\nSP=16\nPC=16\n", QStringLiteral("LoadCPUSettings: Counter C не найден")},
        {"[Registers]\nC=8\nSP=16\nPC=16\n",
         QStringLiteral("LoadCPUSettings: В описании процессора должно быть не менее 4 регистров, а задано 3")},
        {Four + "[RegistersRoles]\nCounter=Q\n", QStringLiteral("LoadCPUSettings: Counter Q не найден")},
        {Four + Roles + "[Flags]\nzeroflag=Z\n", QStringLiteral("AddFlagFromString: Неизвестный флаг zeroflag")},
    };
    // The position is 1-based and points at the first character that is not part of the bit count.
    // For "8 :text" that is the space at 2, for ":empty" the colon at 1, and for "1x6:b" the x at
    // 2. The order of the checks shows: the program counter, stack pointer and counter roles fail
    // before the register count, and PC, SP and C are the defaults without a [RegistersRoles]
    // section. The flag key is case-sensitive, since "zeroflag" is refused here while "ZeroFlag"
    // loads in the next test.
    for (const auto &Case : Cases) {
        // Each case starts empty. Otherwise the registers of the previous case would survive,
        // because redefinition keeps existing entries.
        ResetProcessorDescription();
        EXPECT_EQ(LoadText(Case.Text), Case.Expected) << Case.Text.toStdString();
    }
}

TEST_F(ComputerTest, DescriptionThatCannotBeReadIsNamed)
{
    const QString Absent = Dir.filePath(QStringLiteral("absent.cpu"));
    // A missing file is reported with its path, and nothing of the description is kept.
    EXPECT_EQ(LoadCPUSettings(Absent), QStringLiteral("Файл описания процессора ") + Absent + QStringLiteral(" не найден"));
    EXPECT_TRUE(RegisterDescriptions.empty());

    // A folder in place of the file exists but cannot be read; the system's reason follows.
    const QString Folder = Dir.filePath(QStringLiteral("folder.cpu"));
    // A folder passes the existence check but fails to open. This takes the second error path,
    // whose text ends with the system's reason after " - ".
    ASSERT_TRUE(QDir().mkdir(Folder));
    const QString Result = LoadCPUSettings(Folder);
    const QString Start = QStringLiteral("Не удается прочитать файл описания процессора ") + Folder + QStringLiteral(" - ");
    EXPECT_TRUE(Result.startsWith(Start)) << Result.toStdString();
    // The message is longer than the prefix, so the system's reason is not empty.
    EXPECT_GT(Result.size(), Start.size());
}

TEST_F(ComputerTest, DescriptionRolesFlagsAndDescriptions)
{
    // The description is everything after the first colon, further colons included. Role values
    // match names case-insensitively ("ip", "cx"). An empty flag value gives an empty flag name.
    const QByteArray Text = "[Registers]\n"
                            "AX=16:первый: с двоеточием\n"
                            "BX=16\nCX=16\nDX=16\nS=16\nIP=16\n"
                            "[RegistersRoles]\nProgramCounter=ip\nStackPointer=sl\nCounter=cx\n"
                            "[Flags]\nZeroFlag=\nCarryFlag=П\n";
    ASSERT_EQ(LoadText(Text), Ok);
    EXPECT_EQ(RegisterDescriptions[0].Description, QStringLiteral("первый: с двоеточием"));
    EXPECT_EQ(RegisterDescriptions[1].Description, QString());
    // "ip" finds IP at index 5 although the file spells it in capitals.
    EXPECT_EQ(ProgramCounterRegisterIndex, 5);
    // Taking the program-counter role makes IP read-only, as it does for PC.
    EXPECT_EQ(RegisterDescriptions[5].AccessLevel, ralReadOnly);
    EXPECT_EQ(StackPointerRegisterIndex, 4); // a byte-part name designates its register
    EXPECT_EQ(CounterRegisterIndex, 2);
    EXPECT_EQ(FlagNames[0], QString());
    EXPECT_EQ(FlagNames[1], QStringLiteral("П"));
}

TEST_F(ComputerTest, WidthsAndLimits)
{
    // Max and MaxPlus1 are qint32, so widths of 31 bits and more no longer fit. At 31 bits
    // MaxPlus1 wraps to Min32. From 32 bits on, Max reads -1 and MaxPlus1 reads 0. Mask is 64-bit
    // and stays exact up to 64 bits.
    const qint32 Min32 = std::numeric_limits<qint32>::min();
    const struct {
        qint32 Bits, Bytes, Max, MaxPlus1;
        quint64 Mask;
    } Cases[] = {
        {8, 1, 255, 256, 0xFF},
        {16, 2, 65535, 65536, 0xFFFF},
        {30, 4, 0x3FFFFFFF, 0x40000000, 0x3FFFFFFF},
        {31, 4, 2147483647, Min32, 0x7FFFFFFF},
        {32, 4, -1, 0, 0xFFFFFFFFull},
        {33, 5, -1, 0, 0x1FFFFFFFFull},
        {63, 8, -1, 0, 0x7FFFFFFFFFFFFFFFull},
        {64, 8, -1, 0, ~0ull},
        {0, 1, 0, 1, 0},
        {-3, 1, 0, 1, 0},
    };
    for (const auto &Case : Cases) {
        ResetProcessorDescription();
        Define(QStringLiteral("R"), Case.Bits);
        const TRegisterDescription &D = RegisterDescriptions[0];
        EXPECT_EQ(D.Bytes, Case.Bytes) << Case.Bits;
        EXPECT_EQ(D.Max, Case.Max) << Case.Bits;
        EXPECT_EQ(D.MaxPlus1, Case.MaxPlus1) << Case.Bits;
        EXPECT_EQ(D.Mask, Case.Mask) << Case.Bits;
    }
    // The limit is reported as 8, which matches the 64 bits accepted above when counted in bytes.
    EXPECT_EQ(AddRegister(QStringLiteral("R"), 65, QString()),
              QStringLiteral("Превышение максимального размера для регистра R. Максимальный размер регистра = 8"));
    // The refused definition leaves the earlier one, the -3-bit R, untouched.
    EXPECT_EQ(RegisterDescriptions[0].Bits, -3);
}

TEST_F(ComputerTest, RedefinitionKeepsPositionAndValue)
{
    Define(QStringLiteral("A"), 8);
    Define(QStringLiteral("B"), 8);
    Registers[0] = 5;
    RegisterDescriptions[0].AccessLevel = ralReadOnly;
    // Redefining an existing name replaces its width and description and resets the access level
    // to writeable. It keeps the index and the stored value 5.
    ASSERT_EQ(AddRegister(QStringLiteral("A"), 16, QStringLiteral("новое")), Ok);
    ASSERT_EQ(RegisterDescriptions.size(), 2u);
    EXPECT_EQ(RegisterDescriptions[0].Bits, 16);
    EXPECT_EQ(RegisterDescriptions[0].Description, QStringLiteral("новое"));
    EXPECT_EQ(RegisterDescriptions[0].AccessLevel, ralWriteable);
    EXPECT_EQ(Registers[0], 5u);
    // AddRegister compares names case-sensitively, so "a" is a new third register, even though
    // lookups by name ignore case.
    Define(QStringLiteral("a"), 8);
    EXPECT_EQ(RegisterDescriptions.size(), 3u);
}

// Lookup tries registers in definition order, and the first match wins. "AH" is the high byte of A
// (index 0), not the register named AH (index 4). "SL" and "PH" are formed from the first letter
// of SP and PC. "AXL" matches nothing, because a byte suffix only follows a single first letter.
// Cyrillic names match regardless of case.
TEST_F(ComputerTest, NamesAndBytePartsFirstMatchWins)
{
    Define(QStringLiteral("A"), 8);
    Define(QStringLiteral("SP"), 16);
    Define(QStringLiteral("PC"), 16);
    Define(QStringLiteral("AX"), 16);
    Define(QStringLiteral("AH"), 8);
    Define(QStringLiteral("Я"), 8);
    const struct {
        const char *Name;
        TRegisterIndex Expected;
    } Cases[] = {
        {"a", {0, -1}},  {"AH", {0, 1}},  {"al", {0, 0}},  {"SL", {1, 0}},  {"sp", {1, -1}},
        {"PH", {2, 1}},  {"ax", {3, -1}}, {"X", {-1, -1}}, {"AXL", {-1, -1}}, {"я", {5, -1}},
        {"ЯL", {5, 0}},  {"", {-1, -1}},
    };
    for (const auto &Case : Cases) {
        const TRegisterIndex Found = RegWithNameIndex(QString::fromUtf8(Case.Name));
        EXPECT_EQ(Found.RegIndex, Case.Expected.RegIndex) << Case.Name;
        // The byte index is only meaningful when a register was found.
        if (Case.Expected.RegIndex >= 0) {
            EXPECT_EQ(Found.ByteIndex, Case.Expected.ByteIndex) << Case.Name;
        }
    }

    // With only a two-letter register its bytes are named by its first letter.
    ResetProcessorDescription();
    Define(QStringLiteral("AX"), 16);
    EXPECT_EQ(Reg(QStringLiteral("ah")), (TRegisterIndex{0, 1}));
    EXPECT_EQ(Reg(QStringLiteral("AL")), (TRegisterIndex{0, 0}));
    EXPECT_EQ(Reg(QStringLiteral("A")).RegIndex, -1);
}

TEST_F(ComputerTest, BytePartsReadAndWrite)
{
    Define(QStringLiteral("A"), 16);
    Registers[0] = 0x1234;
    quint64 Value = 0;
    // 0x1234 splits into a high byte 0x12 and a low byte 0x34.
    ASSERT_EQ(GetRegisterData(Reg(QStringLiteral("AH")), Value), Ok);
    EXPECT_EQ(Value, 0x12u);
    ASSERT_EQ(GetRegisterData(Reg(QStringLiteral("AL")), Value), Ok);
    EXPECT_EQ(Value, 0x34u);
    // A byte write keeps only the low 8 bits of the value: 0x1FF goes in as 0xFF, and the high
    // byte 0x12 is kept.
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("AL")), 0x1FF), Ok);
    EXPECT_EQ(Registers[0], 0x12FFu);
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("AH")), 0xAB), Ok);
    EXPECT_EQ(Registers[0], 0xABFFu);
}

// The high byte of a one-byte register is refused by every access.
TEST_F(ComputerTest, HighByteOfOneByteRegisterIsRefused)
{
    Define(QStringLiteral("A"), 16);
    Define(QStringLiteral("B"), 8);
    Registers[0] = 0x1234;
    Registers[1] = 0x56;
    TheMemory[10] = 0x77;
    const QString Expected = QStringLiteral("Номер байта 1 превышает размер регистра B( 1)");
    // The name resolves, since B exists and H is a valid suffix. The refusal comes from each
    // access checking the byte index against the register's byte count.
    const TRegisterIndex BH = Reg(QStringLiteral("BH"));
    ASSERT_EQ(BH, (TRegisterIndex{1, 1}));
    quint64 Value = 99;
    EXPECT_EQ(GetRegisterData(BH, Value), Expected);
    // A refused read leaves the output variable untouched.
    EXPECT_EQ(Value, 99u);
    EXPECT_EQ(SetRegisterData(BH, 1), Expected);
    EXPECT_EQ(SetRegFromReg(BH, Reg(QStringLiteral("A"))), Expected);
    EXPECT_EQ(SetRegFromReg(Reg(QStringLiteral("A")), BH), Expected);
    EXPECT_EQ(WriteRegToMemory(BH, 20), Expected);
    EXPECT_EQ(ReadRegFromMemory(BH, 10), Expected);
    // None of the six calls changed a register or memory. Byte 20 stays 0.
    EXPECT_EQ(Registers[0], 0x1234u);
    EXPECT_EQ(Registers[1], 0x56u);
    EXPECT_EQ(TheMemory[20], 0);
    // The low byte of a one-byte register passes.
    ASSERT_EQ(GetRegisterData(Reg(QStringLiteral("BL")), Value), Ok);
    EXPECT_EQ(Value, 0x56u);
}

TEST_F(ComputerTest, WritesMaskAndHonourAccess)
{
    Define(QStringLiteral("A"), 8);
    Define(QStringLiteral("W"), 33);
    Define(QStringLiteral("Q"), 64);
    Define(QStringLiteral("PC"), 16);
    RegisterDescriptions[3].AccessLevel = ralReadOnly;
    // Writes are masked to the register width: 300 becomes 300 & 0xFF = 44.
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("A")), 300), Ok);
    EXPECT_EQ(Registers[0], 44u);
    // 2^40 + 5 masked with the 33-bit mask 0x1FFFFFFFF leaves 5.
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("W")), (1ull << 40) + 5), Ok);
    EXPECT_EQ(Registers[1], 5u);
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("W")), 0x1FFFFFFFFull), Ok);
    EXPECT_EQ(Registers[1], 0x1FFFFFFFFull);
    // A 64-bit register keeps every bit.
    ASSERT_EQ(SetRegisterData(Reg(QStringLiteral("Q")), ~0ull), Ok);
    EXPECT_EQ(Registers[2], ~0ull);

    Registers[3] = 7;
    const QString ReadOnly = QStringLiteral("Запись в регистр PC запрещена.");
    // Read-only blocks writes by the whole name, by a byte part (PL), and as a copy destination.
    // The stored 7 stays.
    EXPECT_EQ(SetRegisterData(Reg(QStringLiteral("PC")), 1), ReadOnly);
    EXPECT_EQ(SetRegisterData(Reg(QStringLiteral("PL")), 1), ReadOnly);
    EXPECT_EQ(SetRegFromReg(Reg(QStringLiteral("PC")), Reg(QStringLiteral("A"))), ReadOnly);
    EXPECT_EQ(Registers[3], 7u);

    // 7 is none of the access levels. Each writing function names itself in the message and
    // changes nothing.
    RegisterDescriptions[0].AccessLevel = TRegisterAccessLevel(7);
    EXPECT_EQ(SetRegisterData(Reg(QStringLiteral("A")), 1),
              QStringLiteral("SetRegisterData: Неизвестный уровень доступа №7 для регистра A"));
    EXPECT_EQ(SetRegFromReg(Reg(QStringLiteral("A")), Reg(QStringLiteral("W"))),
              QStringLiteral("SetRegFromReg: Неизвестный уровень доступа №7 для регистра A"));
    EXPECT_EQ(ReadRegFromMemory(Reg(QStringLiteral("A")), 0),
              QStringLiteral("ReadRegFromMemory: Неизвестный уровень доступа №7 для регистра A"));
    EXPECT_EQ(Registers[0], 44u);
}

TEST_F(ComputerTest, CopyBetweenRegistersAndByteParts)
{
    Define(QStringLiteral("AX"), 16);
    Define(QStringLiteral("BX"), 16);
    Define(QStringLiteral("C"), 8);
    Registers[0] = 0x1234;
    // A byte-part source gives only that byte: AH of 0x1234 is 0x12, stored into the whole of BX.
    ASSERT_EQ(SetRegFromReg(Reg(QStringLiteral("BX")), Reg(QStringLiteral("AH"))), Ok);
    EXPECT_EQ(Registers[1], 0x12u);
    Registers[1] = 0xFF00;
    // The source is taken down to the destination byte, 0x34. Only the low byte of BX changes, so
    // 0xFF00 becomes 0xFF34.
    ASSERT_EQ(SetRegFromReg(Reg(QStringLiteral("BL")), Reg(QStringLiteral("AX"))), Ok);
    EXPECT_EQ(Registers[1], 0xFF34u);
    ASSERT_EQ(SetRegFromReg(Reg(QStringLiteral("C")), Reg(QStringLiteral("AX"))), Ok);
    EXPECT_EQ(Registers[2], 0x34u); // masked by the destination's width
}

TEST_F(ComputerTest, RegisterListsAndRandomPick)
{
    // With no registers of the width, the pick is -1.
    EXPECT_EQ(RandomRegIndex(8), -1);
    Define(QStringLiteral("X"), 16);
    Define(QStringLiteral("SP"), 16);
    Define(QStringLiteral("PC"), 16);
    Define(QStringLiteral("Y"), 32);
    Define(QStringLiteral("A"), 8);
    // The only 8-bit register is at index 4, so the pick is always 4.
    EXPECT_EQ(RandomRegIndex(8), 4);
    // Names of the given width, in definition order, joined by ", ". The result is empty when none
    // match.
    EXPECT_EQ(RegistersNames(16), QStringLiteral("X, SP, PC"));
    EXPECT_EQ(RegistersNames(7), QString());
    EXPECT_EQ(RegistersList(16), (TRegistersIndexes{0, 1, 2}));
    // 50 picks at 16 bits all land among indexes 0..2.
    for (int i = 0; i < 50; ++i) {
        const qint32 Pick = RandomRegIndex(16);
        EXPECT_TRUE(Pick >= 0 && Pick <= 2) << Pick;
    }
}

// ---------------------------------------------------------------------------
// Memory

TEST_F(ComputerTest, MemoryIsLittleEndianAndBounded)
{
    // Values are stored little-endian: 0x1234 at 998 puts 0x34 at 998 and 0x12 at 999.
    ASSERT_EQ(WriteToMemory(998, 0x1234, 2), Ok);
    EXPECT_EQ(TheMemory[998], 0x34);
    EXPECT_EQ(TheMemory[999], 0x12);
    // Two bytes at 999 would reach address 1000. The whole write is refused, and byte 999 keeps
    // 0x12.
    EXPECT_EQ(WriteToMemory(999, 0xABCD, 2), OutOfMemoryText);
    EXPECT_EQ(TheMemory[999], 0x12);
    quint64 Value = 0;
    ASSERT_EQ(ReadFromMemory(998, Value, 2), Ok);
    EXPECT_EQ(Value, 0x1234u);
    Value = 77;
    // A refused read leaves the output at 77.
    EXPECT_EQ(ReadFromMemory(999, Value, 2), OutOfMemoryText);
    EXPECT_EQ(Value, 77u);
    ASSERT_EQ(ReadFromMemory(999, Value, 1), Ok);
    EXPECT_EQ(Value, 0x12u);
    // A zero-length read at 1000 ends exactly at the end of memory and is allowed. It yields 0.
    ASSERT_EQ(ReadFromMemory(1000, Value, 0), Ok);
    EXPECT_EQ(Value, 0u);

    EXPECT_EQ(WriteToMemoryW(998, 0x5678), Ok);
    EXPECT_EQ(TheMemory[998], 0x78);
    EXPECT_EQ(WriteToMemoryW(999, 1), OutOfMemoryText);
    EXPECT_EQ(WriteToMemoryB(999, 9), Ok);
    EXPECT_EQ(WriteToMemoryB(1000, 9), OutOfMemoryText);
    // A negative address is refused rather than wrapped.
    EXPECT_EQ(WriteToMemoryB(-1, 9), OutOfMemoryText);

    // All 8 bytes round-trip, so reads and writes agree on byte order over the full 64 bits.
    ASSERT_EQ(WriteToMemory(0, 0x0807060504030201ull, 8), Ok);
    ASSERT_EQ(ReadFromMemory(0, Value, 8), Ok);
    EXPECT_EQ(Value, 0x0807060504030201ull);
}

// Addresses are checked on their full 64-bit value: nothing aliases into memory.
TEST_F(ComputerTest, WideAddressesNeverAlias)
{
    // Truncated to 32 bits, 2^32+5 would be address 5. ~0ull-1 plus a size of 2 wraps to 0 in
    // 64-bit arithmetic. Each of these must still be refused.
    const quint64 Addresses[] = {(1ull << 32) + 5, (1ull << 32), ~0ull, ~0ull - 1, 1ull << 63};
    for (const quint64 Address : Addresses) {
        quint64 Value = 3;
        EXPECT_EQ(WriteToMemory(Address, 0xFF, 2), OutOfMemoryText) << Address;
        EXPECT_EQ(WriteToMemoryW(Address, 0xFF), OutOfMemoryText) << Address;
        EXPECT_EQ(ReadFromMemory(Address, Value, 2), OutOfMemoryText) << Address;
        EXPECT_EQ(Value, 3u);
    }
    EXPECT_EQ(WriteToMemoryB(std::numeric_limits<qint64>::min(), 1), OutOfMemoryText);
    // No case wrote anything: all 1000 bytes are still 0.
    for (const quint8 Byte : TheMemory)
        ASSERT_EQ(Byte, 0);
}

TEST_F(ComputerTest, RegistersToAndFromMemory)
{
    Define(QStringLiteral("A"), 16);
    Define(QStringLiteral("PC"), 16);
    RegisterDescriptions[1].AccessLevel = ralReadOnly;
    Registers[0] = 0x1234;
    // A 16-bit register stores its 2 bytes little-endian.
    ASSERT_EQ(WriteRegToMemory(Reg(QStringLiteral("A")), 10), Ok);
    EXPECT_EQ(TheMemory[10], 0x34);
    EXPECT_EQ(TheMemory[11], 0x12);
    // A byte part stores one byte only, and byte 21 stays 0.
    ASSERT_EQ(WriteRegToMemory(Reg(QStringLiteral("AH")), 20), Ok);
    EXPECT_EQ(TheMemory[20], 0x12);
    EXPECT_EQ(TheMemory[21], 0);
    EXPECT_EQ(WriteRegToMemory(Reg(QStringLiteral("A")), 999), OutOfMemoryText);

    TheMemory[30] = 0xAA;
    // A byte-part load replaces only that byte: 0x1234 with 0xAA into AH gives 0xAA34.
    ASSERT_EQ(ReadRegFromMemory(Reg(QStringLiteral("AH")), 30), Ok);
    EXPECT_EQ(Registers[0], 0xAA34u);
    TheMemory[31] = 0xBB;
    // A whole load reads bytes 30 and 31 as 0xAA and 0xBB, giving 0xBBAA.
    ASSERT_EQ(ReadRegFromMemory(Reg(QStringLiteral("A")), 30), Ok);
    EXPECT_EQ(Registers[0], 0xBBAAu);
    EXPECT_EQ(ReadRegFromMemory(Reg(QStringLiteral("A")), 1000), OutOfMemoryText);
    // Even a single byte at 1000 is past the end. The register keeps 0xBBAA.
    EXPECT_EQ(ReadRegFromMemory(Reg(QStringLiteral("AL")), 1000), OutOfMemoryText);
    EXPECT_EQ(Registers[0], 0xBBAAu);
    // Loading into a read-only register gives the same refusal as a direct write.
    EXPECT_EQ(ReadRegFromMemory(Reg(QStringLiteral("PC")), 30), QStringLiteral("Запись в регистр PC запрещена."));

    // A byte index of 2 cannot come from a name lookup. Both functions reject it with their own
    // name in the message.
    const TRegisterIndex Odd{0, 2};
    EXPECT_EQ(WriteRegToMemory(Odd, 0), QStringLiteral("WriteRegToMemory: Недопустимый номер байта 2 для регистра A"));
    EXPECT_EQ(ReadRegFromMemory(Odd, 0), QStringLiteral("ReadRegFromMemory: Недопустимый номер байта 2 для регистра A"));
}

TEST_F(ComputerTest, ScreenSnapshotsFollowStoresIntoScreenMemory)
{
    // With history off, a store into the screen takes no snapshot.
    ASSERT_EQ(WriteToMemory(0, 1, 1), Ok);
    EXPECT_TRUE(VideoHistory.empty());
    SaveVideoHistory = true;
    // The store covers bytes 719 and 720. One byte inside the screen is enough for a snapshot of
    // all 720 bytes, which also shows the earlier value at byte 0.
    ASSERT_EQ(WriteToMemory(719, 0x0201, 2), Ok);
    ASSERT_EQ(VideoHistory.size(), 1u);
    EXPECT_EQ(VideoHistory.back().size(), 720u);
    EXPECT_EQ(VideoHistory.back()[719], 0x01);
    EXPECT_EQ(VideoHistory.back()[0], 0x01);
    // Byte 720 lies past the screen, so no snapshot is taken.
    ASSERT_EQ(WriteToMemory(720, 5, 1), Ok);
    EXPECT_EQ(VideoHistory.size(), 1u);
    // An unchanged screen is not stored again.
    ASSERT_EQ(WriteToMemory(719, 0x01, 1), Ok);
    EXPECT_EQ(VideoHistory.size(), 1u);
    // Both stores change screen bytes, so each adds one snapshot, bringing the count from 1 to 3.
    ASSERT_EQ(WriteToMemoryW(5, 0x0101), Ok);
    ASSERT_EQ(WriteToMemoryB(6, 0), Ok);
    EXPECT_EQ(VideoHistory.size(), 3u);
    EXPECT_EQ(VideoHistory.back()[5], 0x01);
    EXPECT_EQ(VideoHistory.back()[6], 0x00);

    // Clearing memory zeroes every byte and also drops all snapshots.
    ClearMemory();
    EXPECT_TRUE(VideoHistory.empty());
    for (const quint8 Byte : TheMemory)
        ASSERT_EQ(Byte, 0);
}

// However many snapshots a run adds, the newest is the one kept.
TEST_F(ComputerTest, ScreenSnapshotsHaveNoCap)
{
    // Each i writes a different low byte into byte 0, so no two consecutive snapshots are equal.
    // 70000 is more than a 16-bit count could hold.
    for (quint32 i = 1; i <= 70000; ++i) {
        TheMemory[0] = quint8(i);
        TheMemory[1] = quint8(i >> 8);
        ASSERT_EQ(AddVideoHistory(), Ok);
    }
    EXPECT_EQ(VideoHistory.size(), 70000u);
    ASSERT_EQ(VideoHistory.back().size(), 720u);
    // 70000 is 0x11170, so byte 0 holds 0x70 and byte 1 holds 0x11.
    EXPECT_EQ(VideoHistory.back()[0], quint8(70000 & 0xFF));
    EXPECT_EQ(VideoHistory.back()[1], quint8(70000 >> 8));
}

// A screen larger than the memory is clipped wherever screen memory is used.
TEST_F(ComputerTest, ScreenLargerThanMemoryIsClipped)
{
    // 100 bytes of memory is less than the 720-byte screen.
    ASSERT_EQ(ResizeMemory(100), Ok);
    std::fill(TheMemory.begin(), TheMemory.end(), 0xFF);
    // Only the 100 existing bytes are zeroed, with nothing written past the end.
    ClearScreen();
    for (const quint8 Byte : TheMemory)
        ASSERT_EQ(Byte, 0);
    TheMemory[99] = 3;
    ASSERT_EQ(AddVideoHistory(), Ok);
    ASSERT_EQ(VideoHistory.size(), 1u);
    // The snapshot keeps the full screen size. Bytes beyond memory read as 0.
    EXPECT_EQ(VideoHistory.back().size(), 720u);
    EXPECT_EQ(VideoHistory.back()[99], 3);
    EXPECT_EQ(VideoHistory.back()[100], 0);
}

TEST_F(ComputerTest, PortLatchReadsOnce)
{
    // 986 is 0x03DA. Reading it returns the latched 8 once, then 0. Port 60 is not latched and
    // reads 0.
    Port03DA = 8;
    EXPECT_EQ(GetFromPort(60), 0);
    EXPECT_EQ(GetFromPort(986), 8);
    EXPECT_EQ(GetFromPort(986), 0);
    Port03DA = 8;
    // ClearPorts drops a value that has not been read yet.
    ClearPorts();
    EXPECT_EQ(GetFromPort(986), 0);
}

TEST_F(ComputerTest, PutCharDrawsGlyphRowsOneScreenRowApart)
{
    // A glyph is 8 bytes, one per pixel row, starting at code*8.
    for (int Row = 0; Row < 8; ++Row)
        Font8x8[65 * 8 + Row] = quint8(0x10 + Row);
    std::fill(TheMemory.begin(), TheMemory.end(), 0xEE);
    // The cursor counts in 8x8 cells: column 2, cell row 1. The first byte is 1*8 rows * 10 bytes
    // + 2 = 82, and each glyph row lies 10 bytes below the previous one.
    ASSERT_EQ(DoSetCursor(2, 1), Ok);
    ASSERT_EQ(DoPutChar(65), Ok);
    for (int Row = 0; Row < 8; ++Row)
        EXPECT_EQ(TheMemory[82 + 10 * Row], 0x10 + Row) << Row;
    // Bytes 81 and 83 beside the cell are untouched. So is 162 = 82 + 8*10, the first row below
    // it.
    EXPECT_EQ(TheMemory[81], 0xEE);
    EXPECT_EQ(TheMemory[83], 0xEE);
    EXPECT_EQ(TheMemory[162], 0xEE);
    EXPECT_EQ(CursorX, 2); // the cursor does not move
}

// Text output never touches a byte outside memory or the character store.
TEST_F(ComputerTest, PutCharOutsideMemoryFails)
{
    // With every glyph bit set, any stray write would show in memory, which SetUp zeroed.
    Font8x8.fill(0xFF);
    const struct {
        qint32 X, Y, Code;
    } Cases[] = {
        {0, 12, 65},      // rows 96..103: the cell starts inside, ends outside
        {50, 11, 65},     // the 8th row would be byte 1000, one past the end
        {-1, 0, 65},
        {0, -1, 65},
        {0, 0, 256},
        {0, 0, -1},
        {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max(), 65},
    };
    // Every case fails before writing anything. No partial glyph reaches memory, as the loop below
    // checks.
    for (const auto &Case : Cases) {
        ASSERT_EQ(DoSetCursor(Case.X, Case.Y), Ok);
        EXPECT_EQ(DoPutChar(Case.Code), OutOfMemoryText) << Case.X << "," << Case.Y << "," << Case.Code;
    }
    for (const quint8 Byte : TheMemory)
        ASSERT_EQ(Byte, 0);
    // The last cell that fits: its 8th row is the last byte of memory.
    ASSERT_EQ(DoSetCursor(9, 0), Ok);
    ASSERT_EQ(ResizeMemory(80), Ok);
    ASSERT_EQ(DoPutChar(255), Ok);
    EXPECT_EQ(TheMemory[79], 0xFF);
}

TEST_F(ComputerTest, SubroutineRecords)
{
    // The first argument is kept as the statistics index and the second as the start line. The
    // line count starts at 0.
    AddSubroutine(7, 12);
    AddSubroutine(9, 30);
    ASSERT_EQ(Subroutines.size(), 2u);
    EXPECT_EQ(Subroutines[0].StartLine, 12);
    EXPECT_EQ(Subroutines[0].StatisticsItemIndex, 7);
    EXPECT_EQ(Subroutines[0].LinesCount, 0);
    EXPECT_EQ(Subroutines[1].StartLine, 30);
    ClearSubroutines();
    EXPECT_TRUE(Subroutines.empty());
}

// ---------------------------------------------------------------------------
// Font

TEST_F(ComputerTest, ShippedFontHasTheExpectedGlyphs)
{
    const QString Path = SourceDir + QStringLiteral("/data/8X8WIN1251.FNT");
    // 2048 bytes is 256 glyphs of 8 bytes each.
    EXPECT_EQ(QFile(Path).size(), 2048);
    ASSERT_EQ(LoadFont8x8(Path), Ok);
    auto Glyph = [](int Code) { return std::vector<quint8>(&Font8x8[Code * 8], &Font8x8[Code * 8 + 8]); };
    // Codes follow Windows-1251, as the file name says. Code 192 must be a real letter shape, not
    // blank.
    EXPECT_EQ(Glyph(192), Glyph(65)); // Cyrillic А looks like Latin A
    EXPECT_EQ(Glyph(32), std::vector<quint8>(8, 0));
    for (int Code = 192; Code <= 223; ++Code) {
        const std::vector<quint8> Rows = Glyph(Code);
        // Codes 192..223 must each have at least one set pixel.
        EXPECT_TRUE(std::any_of(Rows.begin(), Rows.end(), [](quint8 b) { return b != 0; })) << Code;
    }
    EXPECT_NE(Glyph(198), Glyph(65)); // Ж has its own shape
    // Russian letters are letters, not box-drawing pieces: each has its own
    // shape and leaves the rightmost column free as the font's letters do.
    std::set<std::vector<quint8>> Shapes;
    for (int Code = 192; Code <= 255; ++Code) {
        const std::vector<quint8> Rows = Glyph(Code);
        Shapes.insert(Rows);
        // Bit 0 of each row is the rightmost column. All 64 letters leave it clear, and the set
        // size shows that all 64 shapes differ.
        EXPECT_TRUE(std::none_of(Rows.begin(), Rows.end(), [](quint8 b) { return (b & 1) != 0; })) << Code;
    }
    EXPECT_EQ(Shapes.size(), 64u);
    // The byte past the 256 glyphs stays 0, so the array is longer than what loading writes.
    EXPECT_EQ(Font8x8[2048], 0);
}

TEST_F(ComputerTest, FontFileErrors)
{
    EXPECT_EQ(LoadFont8x8(Dir.filePath(QStringLiteral("none.FNT"))), QStringLiteral("Файл шрифта не найден"));
    auto Write = [this](const QString &Name, const QByteArray &Data) {
        QFile File(Dir.filePath(Name));
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Data);
        return File.fileName();
    };
    Font8x8[0] = 0x42;
    // A file of 2047 bytes is refused and leaves the font as it was: byte 0 keeps 0x42.
    EXPECT_EQ(LoadFont8x8(Write(QStringLiteral("short.FNT"), QByteArray(2047, '\x11'))),
              QStringLiteral("Не удается считать файл шрифта"));
    EXPECT_EQ(Font8x8[0], 0x42);
    QByteArray Long(2048, '\x22');
    Long += QByteArray(2048, '\x33');
    // Only the first 2048 bytes of a longer file are taken. The byte after them stays 0.
    ASSERT_EQ(LoadFont8x8(Write(QStringLiteral("long.FNT"), Long)), Ok);
    EXPECT_EQ(Font8x8[2047], 0x22);
    EXPECT_EQ(Font8x8[2048], 0);
}

} // namespace
