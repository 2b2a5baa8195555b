#pragma once
// The HTTP client of the update check and download: one GET at a time,
// HTTP/1.1 only, redirects never followed, only the status 200 counts as
// success, https verified against the system's trusted roots (never
// ignored). Connecting (TLS handshake included) may take 3 s; after that a
// slow server is cut off by the pace the caller asks for (see
// THttpGetOptions), so no server can hold a request without end. While a
// request runs the windows keep painting but take no input, so nothing can
// re-enter the caller.

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QIODevice;

inline constexpr qint32 UpdateConnectTimeoutMs = 3000;
// The time span by which a slow server is measured.
inline constexpr qint32 UpdateWindowMs = 30000;
// A steady transfer fails when fewer bytes than this arrive within any window.
inline constexpr qint64 UpdateMinBytesPerWindow = 16 * 1024;

struct THttpGetOptions {
    // Reading stops after this many bytes of the body (the rest is not
    // fetched); negative: no limit.
    qint64 MaxBytes = -1;
    enum TPace {
        // The whole request, connecting included, ends within one window.
        WholeWithinWindow,
        // Fewer than UpdateMinBytesPerWindow bytes of the reply within any
        // window after the request was sent fail the transfer; a server that
        // keeps up may take as long as the body needs.
        SteadyFlow,
    } Pace = SteadyFlow;
    // Called as the body arrives: bytes received so far and the whole size
    // (-1 when the server did not announce it).
    std::function<void(qint64 Received, qint64 Total)> Progress;
};

// GETs URL and writes the body into Sink (open for writing): "Ok", or the
// message of what went wrong (without a routine name).
[[nodiscard]] QString HttpGet(const QString &URL, QIODevice &Sink, const THttpGetOptions &Options = {});

// Test seams, reached by no setting and no argument: the certificate
// authorities trusted instead of the system's (an empty list restores the
// system's), and the window and the bytes a steady transfer needs within it
// (0 restores UpdateWindowMs, UpdateMinBytesPerWindow respectively).
void SetUpdateCaCertificatesForTesting(const QList<QSslCertificate> &Authorities);
void SetUpdatePaceForTesting(qint32 WindowMs, qint64 MinBytesPerWindow);
