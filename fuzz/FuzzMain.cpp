// A libFuzzer program: each input goes to the entry point named by
// TARNIVO_FUZZ_ENTRY (one of fuzz/FuzzTargets.h; set per program by CMake).
#include "fuzz/FuzzTargets.h"

#include "Lib/uHostResolve.h"
#include "Lib/umyip.h"
#include "Tarnivo/uStartup.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication App(*argc, *argv);
    // The settings name pages and servers: the start-up's address lookup
    // stays on this computer, and any other way to the network ends the run.
    StartupAddressLookup = [] { return TMyIPData{QString(), QStringLiteral("127.0.0.1"), QStringLiteral("Ok")}; };
    ForbidNetworkLookups();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TARNIVO_FUZZ_ENTRY(QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)));
    return 0;
}
