#pragma once
// The emulator's start-up settings: every key is read once from the open
// settings file, in a fixed order, and handed to the part that owns it.

#include <QString>

#include <functional>

struct TMyIPData;

// Largest memory the emulator accepts, in bytes.
inline constexpr qint64 MaxMemorySize = 16 * 1024 * 1024;

// Reads [Logging] CommandParsingLogLevel, [VirtualHardware] MemorySize,
// MonitorWidth, MonitorHeight and CPU, [Network], [Interface] TestMode and
// [Tasks] from IniFile in that order; sizes the memory and the screen, loads
// the processor description from the program's folder and clears registers
// and ports. Sizes that cannot work are refused before anything is
// allocated. "Ok" or the first failure's text.
[[nodiscard]] QString ReadStartupSettings();

// The address lookup that runs right after the [Network] keys of the address
// lookup are read (GetClientIP when unset); its address becomes ClientIP.
extern std::function<TMyIPData()> StartupAddressLookup;
// Shows a failed lookup's text; the start-up goes on either way.
extern std::function<void(const QString &Text)> ShowAddressLookupFailure;
