/*
 * Implements the virtual computer's state and the operations on it: a register file built from a
 * processor description, two flags, a byte memory whose start is the screen, a port latch, a text
 * cursor with 8x8 glyph drawing, and records of subroutine calls. LoadCPUSettings fills
 * RegisterDescriptions and Registers through AddRegisterFromString and AddRegister, then resolves
 * the register roles by name, so the registers must exist before the roles are looked up. Register
 * access passes ValidRegister, then CheckWriteAccess and CheckByteIndex. Memory access passes
 * RangeInside, bounded by the smaller of MemorySize and the real buffer size. Writes through the
 * WriteToMemory functions that start inside screen memory notify the screen history hook.
 */
#include "Tarnivo/uComputer.h"

#include "Lib/uRandom.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>

#include "Lib/uIni.h"

// ---------------------------------------------------------------------------
// State

std::vector<TRegisterDescription> RegisterDescriptions;
// Kept the same length as RegisterDescriptions by AddRegister; while the two lengths differ,
// ValidRegister rejects every index.
std::vector<quint64> Registers;
std::array<bool, 2> Flags{false, false};
std::array<QString, 2> FlagNames{QStringLiteral("Z"), QStringLiteral("C")};

// Role defaults, overwritten by LoadCPUSettings from names in the description and restored to
// these same values by ResetProcessorDescription.
qint32 ProgramCounterRegisterIndex = 5;
qint32 StackPointerRegisterIndex = 4;
qint32 CounterRegisterIndex = 2;

TMemory TheMemory;
// TheMemory starts empty while this says 1000, so every bounds check uses the smaller of the two
// until ResizeMemory makes them agree.
quint32 MemorySize = 1000;
qint32 MonitorWidth = 80;
// Derived by SetMonitorSize: 80 / 8 = 10 bytes per row, and 10 * 72 = 720 bytes of screen.
qint32 MonitorWidthBytes = 10;
qint32 MonitorHeight = 72;
qint32 VideoMemorySize = 720;
quint32 ScreenColor = 0xC0C0FF;

bool SaveVideoHistory = false;
// Constant-initialised, so a hook installed while the program's statics are
// set up is never overwritten.
static constinit TScreenHistoryHook ScreenHistoryHook;

// Cleared by every read of port 3DAh in GetFromPort and by ClearPorts.
quint16 Port03DA = 0;

qint32 CursorX = 0;
qint32 CursorY = 0;

// One byte longer than a font file; LoadFont8x8 fills the first 2048, and DoPutChar reads at most
// index 255 * 8 + 7 = 2047.
TFont8x8 Font8x8{};

TSubroutines Subroutines;

namespace {

// ---------------------------------------------------------------------------
// Text helpers (characters are code points)

qsizetype CodePointCount(const QString &S)
{
    // Counts UTF-16 units but skips a low surrogate that follows a high one, so "A" plus one
    // surrogate-pair character (3 units) counts 2.
    qsizetype Count = 0;
    for (qsizetype i = 0; i < S.size(); ++i)
        if (!S.at(i).isLowSurrogate() || i == 0 || !S.at(i - 1).isHighSurrogate())
            ++Count;
    return Count;
}

// S without its last code point.
QString WithoutLastCodePoint(const QString &S)
{
    // Drops one unit, or two when the last two form a surrogate pair; an empty string gives Cut
    // -1, clamped to 0, so the result is empty.
    qsizetype Cut = S.size() - 1;
    if (Cut > 0 && S.at(Cut).isLowSurrogate() && S.at(Cut - 1).isHighSurrogate())
        --Cut;
    return S.left(std::max<qsizetype>(Cut, 0));
}

QString LastCodePoint(const QString &S)
{
    // The rest of S after WithoutLastCodePoint, e.g. "H" for "AH".
    return S.mid(WithoutLastCodePoint(S).size());
}

// A whole text as a signed 32-bit decimal number with an optional sign. On
// failure ErrorPos is the 1-based position (in code points) of the first
// character that stopped the conversion.
bool ParseInt32(const QString &Text, qint32 &Value, qint32 &ErrorPos)
{
    // Working on UCS-4 makes each index a code point, so ErrorPos counts characters as the user
    // sees them.
    const QList<uint> Chars = Text.toUcs4();
    qsizetype i = 0;
    bool Negative = false;
    if (i < Chars.size() && (Chars[i] == '+' || Chars[i] == '-')) {
        Negative = Chars[i] == '-';
        ++i;
    }
    // Empty text or a lone sign fails at the position after it: "" gives ErrorPos 1, "-" gives 2.
    if (i >= Chars.size()) {
        ErrorPos = qint32(i + 1);
        return false;
    }
    // A negative number may reach a magnitude of 2147483648, so "-2147483648" parses while
    // "2147483648" fails at its tenth digit.
    const qint64 Limit = Negative ? qint64(std::numeric_limits<qint32>::max()) + 1
                                  : qint64(std::numeric_limits<qint32>::max());
    qint64 Accum = 0;
    for (; i < Chars.size(); ++i) {
        const uint c = Chars[i];
        if (c < '0' || c > '9') {
            ErrorPos = qint32(i + 1);
            return false;
        }
        Accum = Accum * 10 + (c - '0');
        // Checked after every digit, so Accum stays at most about ten times the limit and never
        // overflows qint64.
        if (Accum > Limit) {
            ErrorPos = qint32(i + 1);
            return false;
        }
    }
    // For the magnitude 2147483648 the negation gives exactly the qint32 minimum.
    Value = qint32(Negative ? -Accum : Accum);
    return true;
}

// ---------------------------------------------------------------------------
// Register helpers

bool ValidRegister(qint32 RegIndex)
{
    // The index must be in range and the two register vectors equal in length, so a half-built
    // register file rejects every access.
    return RegIndex >= 0 && quint64(RegIndex) < Registers.size()
        && Registers.size() == RegisterDescriptions.size();
}

QString NoRegisterText(const QString &ProcName, qint32 RegIndex)
{
    return MakeError(ProcName, QStringLiteral("Регистр №") + QString::number(RegIndex)
                                   + QStringLiteral(" не существует"));
}

QString ReadOnlyText(const TRegisterDescription &D)
{
    return QStringLiteral("Запись в регистр ") + D.Name + QStringLiteral(" запрещена.");
}

QString UnknownLevelText(const QString &ProcName, const TRegisterDescription &D)
{
    return MakeError(ProcName, QStringLiteral("Неизвестный уровень доступа №")
                                   + QString::number(qint32(D.AccessLevel))
                                   + QStringLiteral(" для регистра ") + D.Name);
}

// "Ok" when the register may be written, else the access message.
QString CheckWriteAccess(const QString &ProcName, const TRegisterDescription &D)
{
    // Any stored level outside the two enum values falls through to the unknown-level message.
    switch (D.AccessLevel) {
    case ralWriteable:
        return Ok;
    case ralReadOnly:
        return ReadOnlyText(D);
    }
    return UnknownLevelText(ProcName, D);
}

QString BadByteNumberText(const QString &ProcName, const TRegisterIndex &RegIndex)
{
    return MakeError(ProcName, QStringLiteral("Недопустимый номер байта ") + QString::number(RegIndex.ByteIndex)
                                   + QStringLiteral(" для регистра ")
                                   + RegisterDescriptions[RegIndex.RegIndex].Name);
}

// ByteIndex 1 gives 0xFF00; callers pass only indexes already checked against the register's byte
// count.
inline quint64 ByteMask(qint32 ByteIndex)
{
    return quint64(0xFF) << (8 * ByteIndex);
}

inline quint64 ReplaceByte(quint64 Old, qint32 ByteIndex, quint64 Byte)
{
    // Only the low byte of Byte is used: Old 0x1234, ByteIndex 0, Byte 0x5678 gives 0x1278.
    return (Old & ~ByteMask(ByteIndex)) | ((Byte & 0xFF) << (8 * ByteIndex));
}

// ---------------------------------------------------------------------------
// Memory helpers

inline quint64 MemoryLimit()
{
    return std::min<quint64>(MemorySize, TheMemory.size());
}

// True when the Count bytes from Address all lie inside the memory.
inline bool RangeInside(quint64 Address, quint64 Count)
{
    const quint64 Limit = MemoryLimit();
    // Compared without computing Address + Count, so the sum cannot wrap: Address 990, Count 20,
    // limit 1000 fails on 20 <= 10, while Count 0 at Address == limit passes.
    return Address <= Limit && Count <= Limit - Address;
}

inline QString AfterStore(quint64 FirstAddress)
{
    // Only the first address is judged: a multi-byte store that starts just below VideoMemorySize
    // is reported, one starting at it is not; a negative size counts as 0, so nothing is reported.
    if (SaveVideoHistory && FirstAddress < quint64(std::max(VideoMemorySize, 0)))
        return AddVideoHistory();
    return Ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Registers

QString LoadCPUSettings(const QString &CPUFilePath)
{
    // The settings class reads a missing file as an empty one; a missing
    // description would then only show as a missing program counter.
    if (!QFileInfo::exists(CPUFilePath))
        return QStringLiteral("Файл описания процессора ") + CPUFilePath + QStringLiteral(" не найден");
    // One prefix shared by the open failure and the settings-reader failure.
    const QString ReadError = QStringLiteral("Не удается прочитать файл описания процессора ") + CPUFilePath +
                              QStringLiteral(" - ");
    {
        // Opened in its own scope only to test that the file is readable; it is closed again
        // before TMemIni reads it.
        QFile File(CPUFilePath);
        if (!File.open(QIODevice::ReadOnly))
            return ReadError + File.errorString();
    }
    // std::optional lets construction sit inside the try block while Ini stays usable after it.
    std::optional<TMemIni> Loaded;
    try {
        Loaded.emplace(CPUFilePath);
    } catch (const std::exception &E) {
        return ReadError + QString::fromUtf8(E.what());
    }
    TMemIni &Ini = *Loaded;
    const QString RegistersSection = QStringLiteral("Registers");
    // Each key becomes a register, defaulting to 8 bits; the first failure stops loading and
    // leaves the registers already added.
    for (const QString &Key : Ini.ReadSection(RegistersSection)) {
        const QString Result = AddRegisterFromString(Key, Ini.ReadString(RegistersSection, Key, QStringLiteral("8")));
        if (!IsOk(Result))
            return Result;
    }

    struct TRole {
        QString Key;
        QString Default;
        qint32 *Index;
    };
    // The program counter role also makes its register read-only, so SetRegisterData,
    // SetRegFromReg and ReadRegFromMemory refuse to write it.
    const TRole Roles[] = {
        {QStringLiteral("ProgramCounter"), QStringLiteral("PC"), &ProgramCounterRegisterIndex},
        {QStringLiteral("StackPointer"), QStringLiteral("SP"), &StackPointerRegisterIndex},
        {QStringLiteral("Counter"), QStringLiteral("C"), &CounterRegisterIndex},
    };
    for (const TRole &Role : Roles) {
        const QString Name = Ini.ReadString(QStringLiteral("RegistersRoles"), Role.Key, Role.Default);
        // Only the register position is kept: a role named "AL" with a register "A" resolves to
        // A's position and drops the byte part.
        const qint32 Position = RegWithNameIndex(Name).RegIndex;
        if (Position < 0)
            return MakeError(QStringLiteral("LoadCPUSettings"), Role.Key + QLatin1Char(' ') + Name + QStringLiteral(" не найден"));
        *Role.Index = Position;
        if (Role.Index == &ProgramCounterRegisterIndex)
            RegisterDescriptions[Position].AccessLevel = ralReadOnly;
    }

    // Checked after the roles, so a missing role is reported before a register file that is too
    // small.
    if (qsizetype(Registers.size()) < MinRegistersCount)
        return MakeError(QStringLiteral("LoadCPUSettings"),
                         QStringLiteral("В описании процессора должно быть не менее %1 регистров, а задано %2")
                             .arg(MinRegistersCount)
                             .arg(Registers.size()));

    const QString FlagsSection = QStringLiteral("Flags");
    // Any key other than ZeroFlag or CarryFlag stops loading with an error.
    for (const QString &Key : Ini.ReadSection(FlagsSection)) {
        const QString Result = AddFlagFromString(Key, Ini.ReadString(FlagsSection, Key, QString()));
        if (!IsOk(Result))
            return Result;
    }
    return Ok;
}

QString AddRegisterFromString(const QString &RegName, const QString &RegData)
{
    // Split at the first colon: "16:Accumulator" gives bits "16" and description "Accumulator";
    // without a colon the whole text is the bit count and the description is empty.
    const qsizetype Colon = RegData.indexOf(QLatin1Char(':'));
    const QString BitsText = Colon < 0 ? RegData : RegData.left(Colon);
    const QString Description = Colon < 0 ? QString() : RegData.mid(Colon + 1);
    qint32 Bits = 0;
    qint32 ErrorPos = 0;
    if (!ParseInt32(BitsText, Bits, ErrorPos))
        return QStringLiteral("Неверный формат количества бит с позиции ") + QString::number(ErrorPos)
            + QStringLiteral(" в строке ") + RegData + QStringLiteral(" для регистра ") + RegName;
    return AddRegister(RegName, Bits, Description);
}

QString AddRegister(const QString &RegName, qint32 RegBits, const QString &RegDescr)
{
    // Integer division truncates toward zero: 16 bits gives 2 bytes, 64 gives 8, 65 gives 9 and
    // fails, and 0 bits gives 1 byte.
    const qint64 RegBytes = (qint64(RegBits) - 1) / 8 + 1;
    if (RegBytes > 8)
        return QStringLiteral("Превышение максимального размера для регистра ") + RegName
            + QStringLiteral(". Максимальный размер регистра = ") + QStringLiteral("8");

    qsizetype Position = 0;
    // The name search is case-sensitive; a redefinition keeps the register's position and its
    // current value in Registers.
    while (Position < qsizetype(RegisterDescriptions.size()) && RegisterDescriptions[Position].Name != RegName)
        ++Position;
    if (Position == qsizetype(RegisterDescriptions.size())) {
        RegisterDescriptions.emplace_back();
        Registers.push_back(0);
    }

    TRegisterDescription &D = RegisterDescriptions[Position];
    D.Name = RegName;
    // "AX" gives "A"; the left part lets RegWithNameIndex find the byte names "AL" and "AH".
    D.LeftPartOfName = CodePointCount(RegName) > 1 ? WithoutLastCodePoint(RegName) : RegName;
    D.Bits = RegBits;
    D.Bytes = qint32(RegBytes);
    // Doubling stops once Power wraps to 0: 8 bits gives MaxPlus1 256 and Max 255, 31 bits gives a
    // negative MaxPlus1, and 32 or more bits give MaxPlus1 0 and Max -1.
    quint32 Power = 1; // wrapping unsigned arithmetic, read back as signed 32-bit
    for (qint32 i = 0; i < RegBits && Power != 0; ++i)
        Power <<= 1;
    D.MaxPlus1 = qint32(Power);
    D.Max = qint32(Power - 1);
    D.AccessLevel = ralWriteable;
    D.Description = RegDescr;
    D.UpperName = RegName.toUpper();
    D.UpperLeftPartOfName = D.LeftPartOfName.toUpper();
    if (RegBits <= 0)
        D.Mask = 0;
    else if (RegBits >= 64)
        D.Mask = ~quint64(0);
    else
        D.Mask = (quint64(1) << RegBits) - 1;
    return Ok;
}

QString AddFlagFromString(const QString &FlagName, const QString &RegData)
{
    if (FlagName == QLatin1String("ZeroFlag")) {
        FlagNames[FlagZIndex] = RegData;
        return Ok;
    }
    if (FlagName == QLatin1String("CarryFlag")) {
        FlagNames[FlagCIndex] = RegData;
        return Ok;
    }
    return MakeError(QStringLiteral("AddFlagFromString"), QStringLiteral("Неизвестный флаг ") + FlagName);
}

TRegisterIndex RegWithNameIndex(const QString &RegName)
{
    // Trace for "al" with register "AX": Left "A" matches AX's upper left part, "AX" is not "AL",
    // and Right "L" returns byte 0. A one-character name has an empty Right, so it never gives a
    // byte part.
    const QString U = RegName.toUpper();
    QString Left = U;
    QString Right;
    if (CodePointCount(RegName) >= 2) {
        Left = WithoutLastCodePoint(U);
        Right = LastCodePoint(U);
    }
    for (qsizetype i = 0; i < qsizetype(RegisterDescriptions.size()); ++i) {
        const TRegisterDescription &D = RegisterDescriptions[i];
        if (D.UpperLeftPartOfName != Left)
            continue;
        // A register literally named "AH" placed after "AX" is never found by this search, because
        // AX matches first and returns its byte 1.
        if (D.UpperName == U)
            return {qint32(i), biAllRegister};
        if (Right == QLatin1String("H"))
            return {qint32(i), 1};
        if (Right == QLatin1String("L"))
            return {qint32(i), 0};
    }
    return {-1, biAllRegister};
}

QString CheckByteIndex(const TRegisterIndex &RegIndex)
{
    // The register index is not checked here; each caller validates it before calling.
    if (RegIndex.ByteIndex == biAllRegister)
        return Ok;
    const TRegisterDescription &D = RegisterDescriptions[RegIndex.RegIndex];
    // An 8-bit register has Bytes 1, so its byte index 1 (the "H" part) is rejected.
    if (RegIndex.ByteIndex < 0 || RegIndex.ByteIndex >= D.Bytes)
        return QStringLiteral("Номер байта ") + QString::number(RegIndex.ByteIndex)
            + QStringLiteral(" превышает размер регистра ") + D.Name + QStringLiteral("( ")
            + QString::number(D.Bytes) + QStringLiteral(")");
    return Ok;
}

QString GetRegisterData(const TRegisterIndex &RegIndex, quint64 &Value)
{
    if (!ValidRegister(RegIndex.RegIndex))
        return NoRegisterText(QStringLiteral("GetRegisterData"), RegIndex.RegIndex);
    // Byte read example: Whole 0x1234 with ByteIndex 1 gives 0x12.
    const quint64 Whole = Registers[RegIndex.RegIndex];
    if (RegIndex.ByteIndex == biAllRegister) {
        Value = Whole;
        return Ok;
    }
    QString Result = CheckByteIndex(RegIndex);
    if (IsOk(Result))
        Value = (Whole >> (8 * RegIndex.ByteIndex)) & 0xFF;
    return Result;
}

QString SetRegisterData(const TRegisterIndex &RegIndex, quint64 Value)
{
    if (!ValidRegister(RegIndex.RegIndex))
        return NoRegisterText(QStringLiteral("SetRegisterData"), RegIndex.RegIndex);
    const TRegisterDescription &D = RegisterDescriptions[RegIndex.RegIndex];
    // Access is checked before the byte index, so a read-only register reports the access message
    // even when the byte number is also bad.
    QString Result = CheckWriteAccess(QStringLiteral("SetRegisterData"), D);
    if (!IsOk(Result))
        return Result;
    quint64 &Reg = Registers[RegIndex.RegIndex];
    if (RegIndex.ByteIndex == biAllRegister) {
        // The mask trims the value to the register's width: 0x1FF into an 8-bit register stores
        // 0xFF.
        Reg = Value & D.Mask;
        return Ok;
    }
    Result = CheckByteIndex(RegIndex);
    if (IsOk(Result))
        Reg = ReplaceByte(Reg, RegIndex.ByteIndex, Value) & D.Mask;
    return Result;
}

QString SetRegFromReg(const TRegisterIndex &ToRegIndex, const TRegisterIndex &FromRegIndex)
{
    if (!ValidRegister(ToRegIndex.RegIndex))
        return NoRegisterText(QStringLiteral("SetRegFromReg"), ToRegIndex.RegIndex);
    // The destination is checked before the source is read, so a read-only target fails without
    // touching the source; SetRegisterData checks it again.
    QString Result = CheckWriteAccess(QStringLiteral("SetRegFromReg"), RegisterDescriptions[ToRegIndex.RegIndex]);
    if (!IsOk(Result))
        return Result;
    quint64 Value = 0;
    // A whole source written to a byte destination keeps only its low byte; a byte source written
    // to a whole register is zero-extended.
    Result = GetRegisterData(FromRegIndex, Value);
    if (!IsOk(Result))
        return Result;
    return SetRegisterData(ToRegIndex, Value);
}

QString RegistersNames(qint32 RegSize)
{
    QStringList Names;
    for (const TRegisterDescription &D : RegisterDescriptions)
        if (D.Bits == RegSize)
            Names << D.Name;
    return Names.join(QStringLiteral(", "));
}

// Bits must equal RegSize exactly; registers of any other width are left out.
TRegistersIndexes RegistersList(qint32 RegSize)
{
    TRegistersIndexes List;
    for (qsizetype i = 0; i < qsizetype(RegisterDescriptions.size()); ++i)
        if (RegisterDescriptions[i].Bits == RegSize)
            List.push_back(qint32(i));
    return List;
}

qint32 RandomRegIndex(qint32 RegSize)
{
    const TRegistersIndexes List = RegistersList(RegSize);
    if (List.empty())
        return -1;
    // A single candidate is returned without calling Random.
    if (List.size() == 1)
        return List.front();
    return List[Random(qint32(List.size()))];
}

void ClearRegisters()
{
    std::fill(Registers.begin(), Registers.end(), 0);
    Flags = {false, false};
    // Written directly to MemorySize, one past the last byte, bypassing the register's mask and
    // access level.
    if (ValidRegister(StackPointerRegisterIndex))
        Registers[StackPointerRegisterIndex] = MemorySize;
}

void ResetProcessorDescription()
{
    RegisterDescriptions.clear();
    Registers.clear();
    Flags = {false, false};
    FlagNames = {QStringLiteral("Z"), QStringLiteral("C")};
    ProgramCounterRegisterIndex = 5;
    StackPointerRegisterIndex = 4;
    CounterRegisterIndex = 2;
}

// ---------------------------------------------------------------------------
// Memory

QString ResizeMemory(quint32 NewSize)
{
    try {
        // shrink_to_fit releases spare capacity left from a larger earlier size.
        TheMemory.assign(NewSize, 0);
        TheMemory.shrink_to_fit();
    } catch (const std::exception &E) {
        // On failure both sizes become 0, so MemoryLimit is 0 and every later memory access fails
        // until a successful resize.
        TheMemory.clear();
        MemorySize = 0;
        ClearMemory();
        return QString::fromLocal8Bit(E.what());
    }
    MemorySize = NewSize;
    ClearMemory();
    return Ok;
}

void SetMonitorSize(qint32 Width, qint32 Height)
{
    MonitorWidth = Width;
    // Integer division drops leftover pixels: a width of 84 gives 10 bytes per row.
    MonitorWidthBytes = Width / 8;
    MonitorHeight = Height;
    const qint64 Size = qint64(MonitorWidthBytes) * Height;
    VideoMemorySize = qint32(std::clamp<qint64>(Size, std::numeric_limits<qint32>::min(),
                                                std::numeric_limits<qint32>::max()));
}

QString WriteToMemory(quint64 MemAddress, quint64 Value, qint32 BytesNum)
{
    // A negative count writes nothing; bytes past the eighth are written as 0, e.g.
    // WriteToMemory(100, 0x0102, 3) stores 02 01 00.
    const qint32 Count = std::max(BytesNum, 0);
    if (!RangeInside(MemAddress, quint64(Count)))
        return OutOfMemoryText;
    quint8 *Bytes = TheMemory.data() + MemAddress;
    for (qint32 i = 0; i < Count; ++i)
        Bytes[i] = i < 8 ? quint8(Value >> (8 * i)) : 0;
    return AfterStore(MemAddress);
}

QString WriteToMemoryW(quint64 MemAddress, quint16 Value)
{
    if (!RangeInside(MemAddress, 2))
        return OutOfMemoryText;
    TheMemory[MemAddress] = quint8(Value);
    TheMemory[MemAddress + 1] = quint8(Value >> 8);
    return AfterStore(MemAddress);
}

QString WriteToMemoryB(qint64 MemAddress, quint8 Value)
{
    // The address is signed here, so a negative one is rejected before it is converted.
    if (MemAddress < 0 || !RangeInside(quint64(MemAddress), 1))
        return OutOfMemoryText;
    TheMemory[MemAddress] = Value;
    return AfterStore(quint64(MemAddress));
}

QString ReadFromMemory(quint64 MemAddress, quint64 &Value, qint32 BytesNum)
{
    // The whole range is checked, but only the first 8 bytes go into the value.
    const qint32 Count = std::max(BytesNum, 0);
    if (!RangeInside(MemAddress, quint64(Count)))
        return OutOfMemoryText;
    const quint8 *Bytes = TheMemory.data() + MemAddress;
    quint64 Result = 0;
    for (qint32 i = 0; i < Count && i < 8; ++i)
        Result |= quint64(Bytes[i]) << (8 * i);
    Value = Result;
    return Ok;
}

QString WriteRegToMemory(const TRegisterIndex &RegIndex, quint64 MemAddress)
{
    const QString ProcName = QStringLiteral("WriteRegToMemory");
    if (!ValidRegister(RegIndex.RegIndex))
        return NoRegisterText(ProcName, RegIndex.RegIndex);
    const quint64 Whole = Registers[RegIndex.RegIndex];
    if (RegIndex.ByteIndex == biAllRegister)
        return WriteToMemory(MemAddress, Whole, RegisterDescriptions[RegIndex.RegIndex].Bytes);
    // Only bytes 0 and 1 are accepted here; CheckByteIndex then also rejects byte 1 of a one-byte
    // register.
    if (RegIndex.ByteIndex != 0 && RegIndex.ByteIndex != 1)
        return BadByteNumberText(ProcName, RegIndex);
    const QString Result = CheckByteIndex(RegIndex);
    if (!IsOk(Result))
        return Result;
    return WriteToMemory(MemAddress, (Whole >> (8 * RegIndex.ByteIndex)) & 0xFF, 1);
}

QString ReadRegFromMemory(const TRegisterIndex &RegIndex, quint64 MemAddress)
{
    const QString ProcName = QStringLiteral("ReadRegFromMemory");
    if (!ValidRegister(RegIndex.RegIndex))
        return NoRegisterText(ProcName, RegIndex.RegIndex);
    const TRegisterDescription &D = RegisterDescriptions[RegIndex.RegIndex];
    QString Result = CheckWriteAccess(ProcName, D);
    if (!IsOk(Result))
        return Result;
    quint64 &Reg = Registers[RegIndex.RegIndex];
    // D.Bytes bytes are read straight into the register; on failure ReadFromMemory leaves the
    // register unchanged.
    if (RegIndex.ByteIndex == biAllRegister)
        return ReadFromMemory(MemAddress, Reg, D.Bytes);
    if (RegIndex.ByteIndex != 0 && RegIndex.ByteIndex != 1)
        return BadByteNumberText(ProcName, RegIndex);
    Result = CheckByteIndex(RegIndex);
    if (!IsOk(Result))
        return Result;
    quint64 Byte = 0;
    Result = ReadFromMemory(MemAddress, Byte, 1);
    // The byte is merged into the register only after a successful read.
    if (IsOk(Result))
        Reg = ReplaceByte(Reg, RegIndex.ByteIndex, Byte);
    return Result;
}

void SetScreenHistoryHook(const TScreenHistoryHook &Hook)
{
    ScreenHistoryHook = Hook;
}

QString AddVideoHistory()
{
    return ScreenHistoryHook.Add != nullptr ? ScreenHistoryHook.Add() : Ok;
}

void ClearMemory()
{
    std::fill(TheMemory.begin(), TheMemory.end(), 0);
    // Called after the bytes are zeroed, including from ResizeMemory, even when memory has just
    // been emptied.
    if (ScreenHistoryHook.Clear != nullptr)
        ScreenHistoryHook.Clear();
}

void ClearScreen()
{
    // Limited to the buffer size so a screen larger than memory cannot overrun; unlike the store
    // functions, this does not notify the screen history.
    const std::size_t Count = std::min(std::size_t(std::max(VideoMemorySize, 0)), TheMemory.size());
    std::fill_n(TheMemory.begin(), Count, 0);
}

void ClearPorts()
{
    Port03DA = 0;
}

quint16 GetFromPort(qint32 PortNum)
{
    // Any other port reads 0 and leaves the latch untouched.
    if (PortNum != Port03DANumber)
        return 0;
    const quint16 Value = Port03DA;
    Port03DA = 0;
    return Value;
}

QString DoSetCursor(qint32 X, qint32 Y)
{
    CursorX = X;
    CursorY = Y;
    return Ok;
}

QString DoPutChar(qint32 CharCode)
{
    if (CharCode < 0 || CharCode > 255)
        return OutOfMemoryText;
    // Example: CursorY 2, width 10 bytes, CursorX 3 gives byte 163, and the glyph rows go to bytes
    // 163, 173, ..., 233.
    const qint64 First = qint64(CursorY) * 8 * MonitorWidthBytes + CursorX;
    const qint64 Limit = qint64(MemoryLimit());
    // All eight addresses are checked before any byte is written, so a failure leaves memory
    // unchanged.
    for (qint64 Row = 0; Row < 8; ++Row) {
        const qint64 Address = First + Row * MonitorWidthBytes;
        if (Address < 0 || Address >= Limit)
            return OutOfMemoryText;
    }
    // Each glyph occupies 8 consecutive bytes, one per pixel row.
    const qint32 Glyph = CharCode * 8;
    for (qint64 Row = 0; Row < 8; ++Row)
        TheMemory[First + Row * MonitorWidthBytes] = Font8x8[Glyph + Row];
    return Ok;
}

QString LoadFont8x8(const QString &FilePath)
{
    QFile File(FilePath);
    if (!File.exists())
        return QStringLiteral("Файл шрифта не найден");
    const QString ReadError = QStringLiteral("Не удается считать файл шрифта");
    if (!File.open(QIODevice::ReadOnly))
        return ReadError;
    // A longer file is accepted and only its first 2048 bytes are used; the extra byte of Font8x8
    // is never written.
    const QByteArray Data = File.read(FontFileSize);
    if (Data.size() != FontFileSize)
        return ReadError;
    std::memcpy(Font8x8.data(), Data.constData(), FontFileSize);
    return Ok;
}

// ---------------------------------------------------------------------------
// Subroutine records

void ClearSubroutines()
{
    Subroutines.clear();
}

void AddSubroutine(qint32 StatisticsID, qint32 StartLine)
{
    // The parameters arrive in a different order from the fields: StartLine goes first, then the
    // statistics index; LinesCount starts at 0.
    Subroutines.push_back({StartLine, StatisticsID, 0});
}
