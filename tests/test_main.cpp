// Test entry point: a QApplication on the offscreen platform (set before the
// application object exists, also when CTest lists the tests at build time).
#include <QApplication>
#include <gtest/gtest.h>

#include "Lib/umyip.h"
#include "Tarnivo/uStartup.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    // The shipped settings name a public page: the start-up's address lookup
    // stays on this computer unless a test points it at a loopback page.
    StartupAddressLookup = [] { return TMyIPData{QString(), QStringLiteral("127.0.0.1"), QStringLiteral("Ok")}; };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
