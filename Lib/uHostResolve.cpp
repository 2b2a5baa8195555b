/*
 * Resolves a host to one IPv4 address without letting a stalled lookup hold the caller past a
 * deadline. A literal address is answered at once. A name goes to a detached thread, which stores
 * its first IPv4 result in a block it shares with the caller. The caller waits on that block's
 * condition variable only until the deadline.
 */
#include "Lib/uHostResolve.h"

#include <QHostInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Set once by ForbidNetworkLookups and never cleared. It is atomic so that a resolve on any thread
// sees it.
std::atomic<bool> LookupsForbidden = false;

} // namespace

void ForbidNetworkLookups() { LookupsForbidden = true; }

bool NetworkLookupsForbidden() { return LookupsForbidden; }

QHostAddress ResolveIPv4(const QString &Host, const QDeadlineTimer &Deadline)
{
    QHostAddress Literal;
    const bool IsLiteral = Literal.setAddress(Host);
    // Only a loopback literal passes while lookups are forbidden; any name, even one that would
    // resolve to loopback, ends the process.
    if (LookupsForbidden && !(IsLiteral && Literal.isLoopback()))
        qFatal("Network lookup of \"%s\" in a program that forbids it", qUtf8Printable(Host));
    if (IsLiteral)
        return Literal.protocol() == QAbstractSocket::IPv4Protocol ? Literal : QHostAddress();
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Ready;
        bool Done = false;
        QHostAddress Address;
    };
    // Shared ownership lets the detached thread still write its result safely after the caller has
    // given up and returned.
    auto Shared = std::make_shared<TShared>();
    std::thread([Shared, Host] {
        const QHostInfo Info = QHostInfo::fromName(Host);
        QHostAddress Found;
        for (const QHostAddress &Address : Info.addresses())
            if (Address.protocol() == QAbstractSocket::IPv4Protocol) {
                Found = Address;
                break;
            }
        std::lock_guard<std::mutex> Lock(Shared->Mutex);
        Shared->Address = Found;
        Shared->Done = true;
        Shared->Ready.notify_all();
    }).detach();
    std::unique_lock<std::mutex> Lock(Shared->Mutex);
    const std::chrono::milliseconds Wait(qMax<qint64>(0, Deadline.remainingTime()));
    Shared->Ready.wait_for(Lock, Wait, [&] { return Shared->Done; });
    return Shared->Done ? Shared->Address : QHostAddress();
}
