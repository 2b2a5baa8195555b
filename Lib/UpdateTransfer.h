#pragma once
// The HTTP client of the update check and download: one GET at a time,
// HTTP/1.1 only, redirects never followed, only the status 200 counts as
// success, https verified against the system's trusted roots (never
// ignored). Connecting (TLS handshake included) may take 3 s; after that a
// transfer that receives nothing for 30 s fails. While a request runs the
// windows keep painting but take no input, so nothing can re-enter the
// caller.

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QIODevice;

inline constexpr qint32 UpdateConnectTimeoutMs = 3000;
inline constexpr qint32 UpdateIdleTimeoutMs = 30000;

struct THttpGetOptions {
    // Reading stops after this many bytes of the body (the rest is not
    // fetched); negative: no limit.
    qint64 MaxBytes = -1;
    // Called as the body arrives: bytes received so far and the whole size
    // (-1 when the server did not announce it).
    std::function<void(qint64 Received, qint64 Total)> Progress;
};

// GETs URL and writes the body into Sink (open for writing): "Ok", or the
// message of what went wrong (without a routine name).
[[nodiscard]] QString HttpGet(const QString &URL, QIODevice &Sink, const THttpGetOptions &Options = {});

// Test seams, reached by no setting and no argument: the certificate
// authorities trusted instead of the system's (an empty list restores the
// system's), and the time a transfer may receive nothing (0 restores 30 s).
void SetUpdateCaCertificatesForTesting(const QList<QSslCertificate> &Authorities);
void SetUpdateIdleTimeoutForTesting(qint32 Milliseconds);
