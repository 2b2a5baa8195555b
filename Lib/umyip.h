#pragma once
// This computer's network address: the local end of an HTTP connection to a
// configured page (through a proxy when one is configured). The page's
// contents are not used. The settings are read from [Network] at start-up.

#include <QString>

extern QString InternetPageAddress;   // the page whose connection gives the address
extern QString InternetPageProxy;     // empty: a direct connection
extern QString InternetPageProxyPort; // "3128"
extern QString InternetPageProxyUser; // no setting: always empty
extern QString InternetPageProxyPass; // no setting: always empty
// The whole lookup (name resolution, connect, request and reply) gives up
// after this many milliseconds.
extern qint32 InternetPageTimeout; // 10000

struct TMyIPData {
    QString ServerIP; // the far end (the page's server or the proxy); empty when the lookup failed
    QString ClientIP; // this computer's end; "127.0.0.1" when the lookup failed
    QString Status;   // "Ok" or the failure text
};

// Fetches InternetPageAddress with an HTTP/1.0 GET and takes the IPv4
// addresses of both ends of the connection. Any reply the server ends counts
// as success, whatever its status and even when it is not HTTP; only
// connecting, sending or receiving can fail, and so can a reply that has not
// ended by the deadline. Never throws.
[[nodiscard]] TMyIPData GetClientIP();
