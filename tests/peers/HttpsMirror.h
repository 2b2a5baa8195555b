#pragma once
// An update mirror for tests: an HTTPS server on 127.0.0.1 (port chosen by
// the system) with a certificate of a test authority. It answers GET
// requests from a table of paths, records the paths asked for, and can
// misbehave on purpose (stall in the middle of a body, break the connection
// midway, send a body slowly). Runs on the calling thread's event loop.

#include "tests/peers/TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslServer>
#include <QString>
#include <QStringList>

class QSslSocket;

class THttpsMirror {
public:
    // What the server sends for one path.
    struct TResponse {
        QByteArray Head; // status line and headers, ending with an empty line
        QByteArray Body;
        enum TEnd { Complete, StallAfterBody, CloseAfterBody } End = Complete;
        // Dripping: after Head and Body, DripBytes more bytes every DripMs
        // until the body reaches DripTotal bytes (0: no drip).
        qint64 DripTotal = 0;
        qint64 DripBytes = 0;
        qint32 DripMs = 0;
    };

    explicit THttpsMirror(const TTestAuthority &Authority = TrustedTestAuthority());
    ~THttpsMirror();
    THttpsMirror(const THttpsMirror &) = delete;
    THttpsMirror &operator=(const THttpsMirror &) = delete;

    // "https://127.0.0.1:<port>" + Path.
    [[nodiscard]] QString Url(const QString &Path = QString()) const;
    // The base address of the mirror's program folder.
    [[nodiscard]] QString Base() const { return Url(QStringLiteral("/Programs/tarnivo")); }

    // 200 with Body (and its length).
    void Serve(const QString &Path, const QByteArray &Body);
    // Any status with an empty body and extra header lines ("Location: ...").
    void ServeStatus(const QString &Path, int Code, const QByteArray &Reason, const QByteArray &ExtraHeaders = {});
    // 200 announcing AnnouncedLength bytes, of which Sent arrives; then the
    // connection stalls or closes.
    void ServePartial(const QString &Path, qint64 AnnouncedLength, const QByteArray &Sent, TResponse::TEnd End);
    // 200 announcing Length bytes that arrive Bytes at a time every Ms
    // milliseconds, the first piece at once; then the connection closes.
    void ServeDripping(const QString &Path, qint64 Length, qint64 Bytes, qint32 Ms);
    // The version reply of a mirror: Version, a line end and a second line.
    void ServeVersion(const QString &Version);

    // Paths of the requests received, in order.
    [[nodiscard]] QStringList Requests() const { return FRequests; }
    // Request lines (method, path, protocol) received, in order.
    [[nodiscard]] QStringList RequestLines() const { return FRequestLines; }

private:
    void Answer(QSslSocket *Socket);

    QSslServer FServer;
    QHash<QString, TResponse> FResponses;
    QHash<QSslSocket *, QByteArray> FPending;
    QStringList FRequests;
    QStringList FRequestLines;
};
