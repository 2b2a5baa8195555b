#pragma once
// The emulator's start-up settings: every key is read once from the open
// settings file, in a fixed order, and handed to the part that owns it.

#include <QString>

// Largest memory the emulator accepts, in bytes.
inline constexpr qint64 MaxMemorySize = 16 * 1024 * 1024;

// Reads [Logging] CommandParsingLogLevel, [VirtualHardware] MemorySize,
// MonitorWidth, MonitorHeight and CPU, [Network], [Interface] TestMode and
// [Tasks] from IniFile in that order; sizes the memory and the screen, loads
// the processor description from the program's folder and clears registers
// and ports. Sizes that cannot work are refused before anything is
// allocated. "Ok" or the first failure's text.
[[nodiscard]] QString ReadStartupSettings();
