#pragma once
// Resolving a host to an IPv4 address within a deadline: a name is looked up
// on a worker thread, so a resolver that hangs cannot hold the caller (the
// user-interface thread) past the deadline.

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>

// The host's first IPv4 address (an IPv4 literal as it is), or a null
// address when there is none before the deadline.
[[nodiscard]] QHostAddress ResolveIPv4(const QString &Host, const QDeadlineTimer &Deadline);

// A seam for programs that must never reach the network (the fuzzing
// programs arm it when they start): once armed, resolving anything but a
// loopback address, and the address lookup of Lib/umyip.h, end the process
// at once with a message. It cannot be disarmed.
void ForbidNetworkLookups();
[[nodiscard]] bool NetworkLookupsForbidden();
