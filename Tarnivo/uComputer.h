#pragma once
// The virtual computer: the register file described by the processor
// description file, the two flags, the byte memory whose first bytes are the
// monochrome screen, the hook of the screen history, input port 3DAh, the
// text cursor with the 8x8 character store, and the records of open
// subroutine calls.
//
// Plain process-wide state touched only on the user-interface thread.
// Operations that can fail return "Ok" or the message (see Lib/uTypes.h).

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "Lib/uTypes.h"

// ---------------------------------------------------------------------------
// Registers and flags

enum TRegisterAccessLevel : qint32 {
    ralWriteable = 0,
    ralReadOnly = 1,
};

struct TRegisterDescription {
    QString Name;           // exactly as the description file spells it
    QString LeftPartOfName; // Name without its last character; a one-character name keeps itself
    qint32 Bits = 0;        // width in bits
    qint32 Bytes = 0;       // (Bits - 1) div 8 + 1, truncating toward zero
    qint32 Max = 0;         // MaxPlus1 - 1 (signed 32-bit; -1 for 32 bits and more)
    qint32 MaxPlus1 = 1;    // 1 doubled Bits times in wrapping signed 32-bit arithmetic
    TRegisterAccessLevel AccessLevel = ralWriteable;
    QString Description;
    // Name and LeftPartOfName in upper case, for the lookup by name.
    QString UpperName;
    QString UpperLeftPartOfName;
    // The exact unsigned write mask: 2^Bits - 1 (all ones for 64 bits, 0 for
    // Bits <= 0). Equals Max widened with its sign below 32 bits; registers of
    // 32..64 bits behave as exact Bits-wide unsigned registers.
    quint64 Mask = 0;
};

inline constexpr qint32 biAllRegister = -1;

struct TRegisterIndex {
    qint32 RegIndex = -1;             // position in the register file; -1 = no such register
    qint32 ByteIndex = biAllRegister; // -1 whole register, 0 bits 0-7 ("L"), 1 bits 8-15 ("H")
    friend bool operator==(const TRegisterIndex &, const TRegisterIndex &) = default;
};

using TRegistersIndexes = std::vector<qint32>;

extern std::vector<TRegisterDescription> RegisterDescriptions;
extern std::vector<quint64> Registers; // parallel to RegisterDescriptions

inline constexpr qint32 FlagZIndex = 0;
inline constexpr qint32 FlagCIndex = 1;
extern std::array<bool, 2> Flags;        // Z, C
extern std::array<QString, 2> FlagNames; // display names, "Z" and "C" until loaded

extern qint32 ProgramCounterRegisterIndex; // 5 until loaded
extern qint32 StackPointerRegisterIndex;   // 4 until loaded
extern qint32 CounterRegisterIndex;        // 2 until loaded

inline constexpr qint32 RegisterAIndex = 0;
inline constexpr qint32 RegisterBIndex = 1;
inline constexpr qint32 RegisterCIndex = 2;
inline constexpr qint32 RegisterDIndex = 3;

// A processor description must define at least this many registers (the
// interrupt services address registers 0..3 by position).
inline constexpr qint32 MinRegistersCount = 4;

// Loads the processor description file (INI syntax, sections Registers,
// RegistersRoles, Flags). Nothing is cleared first. A missing or unreadable
// file is reported with its path.
[[nodiscard]] QString LoadCPUSettings(const QString &CPUFilePath);
// Splits "bits[:description]" and calls AddRegister.
[[nodiscard]] QString AddRegisterFromString(const QString &RegName, const QString &RegData);
// Defines a register, or redefines one of the same (case-sensitive) name in place.
[[nodiscard]] QString AddRegister(const QString &RegName, qint32 RegBits, const QString &RegDescr);
// "ZeroFlag" or "CarryFlag" (case-sensitive) sets that flag's display name.
[[nodiscard]] QString AddFlagFromString(const QString &FlagName, const QString &RegData);

// Finds a register ("a", "AX") or a byte part ("AL", "ah") by name, any case;
// the first match in register order wins. RegIndex -1 when none.
[[nodiscard]] TRegisterIndex RegWithNameIndex(const QString &RegName);

// The byte-number message when ByteIndex designates a byte the register does
// not have (the high byte of a one-byte register included), else "Ok".
[[nodiscard]] QString CheckByteIndex(const TRegisterIndex &RegIndex);

[[nodiscard]] QString GetRegisterData(const TRegisterIndex &RegIndex, quint64 &Value);
[[nodiscard]] QString SetRegisterData(const TRegisterIndex &RegIndex, quint64 Value);
[[nodiscard]] QString SetRegFromReg(const TRegisterIndex &ToRegIndex, const TRegisterIndex &FromRegIndex);

// Names of the registers of RegSize bits, register order, joined by ", ".
[[nodiscard]] QString RegistersNames(qint32 RegSize);
[[nodiscard]] TRegistersIndexes RegistersList(qint32 RegSize);
// -1 when none has RegSize bits, else one of them chosen uniformly.
[[nodiscard]] qint32 RandomRegIndex(qint32 RegSize);

// Every register 0, both flags false, then the stack pointer := MemorySize.
void ClearRegisters();

// Empties the register file and restores the default roles and flag names
// (start-up loads once; tests load several descriptions).
void ResetProcessorDescription();

// ---------------------------------------------------------------------------
// Memory and screen memory

using TMemory = std::vector<quint8>;

extern TMemory TheMemory;
extern quint32 MemorySize; // 1000 until configured

inline constexpr qint32 VideoMemoryStart = 0;
extern qint32 MonitorWidth;      // pixels, 80
extern qint32 MonitorWidthBytes; // MonitorWidth div 8, 10
extern qint32 MonitorHeight;     // pixel rows, 72
extern qint32 VideoMemorySize;   // MonitorWidthBytes * MonitorHeight, 720

// Background colour of the painted screen as 0xRRGGBB (red 192, green 192,
// blue 255); the render layer turns it into a colour.
extern quint32 ScreenColor;

inline constexpr qint32 MonitorX = 18;
inline constexpr qint32 MonitorY = 18;
inline constexpr qint32 MonitorScale = 4;

// While true, every store into screen memory is reported to the screen
// history (AddVideoHistory); off, stores report nothing.
extern bool SaveVideoHistory;

// Where the screen history plugs into the machine: Add is called after each
// store into screen memory while SaveVideoHistory is on (and by the
// clear-screen and put-character services), Clear whenever the memory is
// cleared. A null member is not called. The machine keeps no snapshots of
// its own: the history installs itself here.
struct TScreenHistoryHook {
    QString (*Add)() = nullptr; // "Ok" or the message
    void (*Clear)() = nullptr;
};
void SetScreenHistoryHook(const TScreenHistoryHook &Hook);

extern quint16 Port03DA; // latch of input port 3DAh (986)
inline constexpr qint32 Port03DANumber = 0x3DA;

extern qint32 CursorX; // byte column
extern qint32 CursorY; // character row (8 pixel rows)

inline constexpr qint32 FontFileSize = 2048; // 256 glyphs of 8 rows
using TFont8x8 = std::array<quint8, FontFileSize + 1>;
extern TFont8x8 Font8x8;

struct TSubroutine {
    qint32 StartLine = 0;           // 1-based line where the called subroutine starts
    qint32 StatisticsItemIndex = 0; // index of its counter in Statistics
    qint32 LinesCount = 0;          // set when it returns
};
using TSubroutines = std::vector<TSubroutine>;
extern TSubroutines Subroutines; // open calls, innermost last

inline const QString OutOfMemoryText = QStringLiteral("Выход за пределы памяти");

// Sets MemorySize and sizes TheMemory to it, cleared (history cleared too);
// the platform's message when the memory cannot be had.
[[nodiscard]] QString ResizeMemory(quint32 NewSize);
// Sets MonitorWidth and MonitorHeight with MonitorWidthBytes and VideoMemorySize.
void SetMonitorSize(qint32 Width, qint32 Height);

// Stores the low BytesNum bytes of Value little-endian.
[[nodiscard]] QString WriteToMemory(quint64 MemAddress, quint64 Value, qint32 BytesNum);
[[nodiscard]] QString WriteToMemoryW(quint64 MemAddress, quint16 Value);
[[nodiscard]] QString WriteToMemoryB(qint64 MemAddress, quint8 Value);
// Reads BytesNum bytes little-endian; Value untouched on failure.
[[nodiscard]] QString ReadFromMemory(quint64 MemAddress, quint64 &Value, qint32 BytesNum);
[[nodiscard]] QString WriteRegToMemory(const TRegisterIndex &RegIndex, quint64 MemAddress);
[[nodiscard]] QString ReadRegFromMemory(const TRegisterIndex &RegIndex, quint64 MemAddress);

// Tells the screen history that the screen may have changed: the hook's Add
// result, "Ok" without one.
[[nodiscard]] QString AddVideoHistory();
// Every byte 0, then the screen history is cleared.
void ClearMemory();
// Screen memory bytes 0 .. VideoMemorySize - 1 := 0 (those inside TheMemory).
void ClearScreen();

void ClearPorts();
// Port 3DAh returns the latch and clears it; every other port reads 0.
[[nodiscard]] quint16 GetFromPort(qint32 PortNum);

[[nodiscard]] QString DoSetCursor(qint32 X, qint32 Y);
// Draws glyph CharCode (0..255) into the 8 bytes of the cursor cell; a code
// without a glyph or a cell reaching outside memory fails with
// "Выход за пределы памяти" and writes nothing.
[[nodiscard]] QString DoPutChar(qint32 CharCode);

// Reads the first 2048 bytes of a font file into Font8x8. "Файл шрифта не
// найден" when the file is missing; a shorter or unreadable file fails.
[[nodiscard]] QString LoadFont8x8(const QString &FilePath);

void ClearSubroutines();
void AddSubroutine(qint32 StatisticsID, qint32 StartLine);
