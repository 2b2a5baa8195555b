#include "Lib/uHostResolve.h"
#include "Lib/umyip.h"

#include <gtest/gtest.h>

#include <unistd.h>

// The guard cannot be disarmed: each case arms it in a child process of its
// own (the test program re-run for that case alone).

TEST(NetworkLookupGuard, ArmedGuardEndsTheProcessOnEveryWayToTheNetwork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *Host : {"192.0.2.1", "localhost", "example.invalid"}) {
        SCOPED_TRACE(Host);
        EXPECT_DEATH(
            {
                ForbidNetworkLookups();
                (void)ResolveIPv4(QString::fromLatin1(Host), QDeadlineTimer(1000));
            },
            "forbids it");
    }
    // The address lookup is refused before it looks at its page, loopback or not.
    EXPECT_DEATH(
        {
            ForbidNetworkLookups();
            InternetPageAddress = QStringLiteral("http://127.0.0.1:9/index.php");
            (void)GetClientIP();
        },
        "forbids it");
}

TEST(NetworkLookupGuard, LoopbackAddressesStillResolveWhenArmed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForbidNetworkLookups();
            const bool Resolved = ResolveIPv4(QStringLiteral("127.0.0.2"), QDeadlineTimer(1000)) ==
                                  QHostAddress(QStringLiteral("127.0.0.2"));
            ::_exit(Resolved ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
