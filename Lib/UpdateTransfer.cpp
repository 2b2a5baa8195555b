/*
 * Runs one HTTP or HTTPS GET in a local event loop and streams its body into a caller's device.
 * TTransfer reads each arrival, checks the status, enforces the byte limit and writes to the sink,
 * keeping the first failure. HttpGet's timers stop it through Stop when the connection or the pace
 * is too slow. In steady-flow mode TFlowFloor turns arrival times into the next moment the pace
 * timer must fire. The testing setters replace the authorities and pace values for later calls.
 */
#include "Lib/UpdateTransfer.h"

#include "Lib/uStrings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>

namespace {

QList<QSslCertificate> TestAuthorities;
qint32 TestWindowMs = 0;
qint64 TestMinBytesPerWindow = 0;

// Test values of zero or less fall back to the Update constants.
qint32 WindowMs() { return TestWindowMs > 0 ? TestWindowMs : UpdateWindowMs; }
qint64 MinBytesPerWindow() { return TestMinBytesPerWindow > 0 ? TestMinBytesPerWindow : UpdateMinBytesPerWindow; }

QString Seconds(qint32 Milliseconds) { return QString::number(Milliseconds / 1000.0); }

// The moment by which more bytes must have arrived so that every window since
// the start holds at least MinBytes.
class TFlowFloor {
public:
    TFlowFloor(qint64 WindowMs, qint64 MinBytes) : FWindowMs(WindowMs), FMinBytes(MinBytes) {}

    void Start(qint64 Now) { FStart = Now; }

    void Add(qint64 Now, qint64 Bytes)
    {
        // Arrivals in the same millisecond are merged, so the deque stays ordered by time.
        if (!FArrivals.empty() && FArrivals.back().Time == Now)
            FArrivals.back().Bytes += Bytes;
        else
            FArrivals.push_back({Now, Bytes});
        FSum += Bytes;
        // Arrivals older than the latest ones that make up MinBytes no longer
        // matter: they leave every later window before those do.
        while (FSum - FArrivals.front().Bytes >= FMinBytes) {
            FSum -= FArrivals.front().Bytes;
            FArrivals.pop_front();
        }
    }

    // Take a 10000 ms window and 1000 bytes. With no arrivals the deadline is Start + 10000. After
    // 600 bytes at 2000 and 600 at 5000 it is 12000. A further 500 at 7000 drops the first arrival
    // and moves it to 15000.
    [[nodiscard]] qint64 Deadline() const { return (FSum >= FMinBytes ? FArrivals.front().Time : FStart) + FWindowMs; }

private:
    struct TArrival {
        qint64 Time;
        qint64 Bytes;
    };
    const qint64 FWindowMs;
    const qint64 FMinBytes;
    qint64 FStart = 0;
    std::deque<TArrival> FArrivals;
    qint64 FSum = 0;
};

QNetworkRequest MakeRequest(const QUrl &Url)
{
    QNetworkRequest Request(Url);
    Request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects are not followed, so a redirect reply arrives with its 3xx status and is reported
    // as an unexpected status.
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The cache is bypassed for both loading and saving, so every call fetches from the network.
    Request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Request.setRawHeader("Connection", "close");
    // The body as stored: the archive byte for byte, its announced length the length received.
    Request.setRawHeader("Accept-Encoding", "identity");
    if (Url.scheme() == QLatin1String("https")) {
        QSslConfiguration Config = QSslConfiguration::defaultConfiguration();
        // Test authorities replace the default set instead of adding to it; the peer is verified
        // in either case.
        if (!TestAuthorities.isEmpty())
            Config.setCaCertificates(TestAuthorities);
        Config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        Request.setSslConfiguration(Config);
    }
    return Request;
}

// One running GET: collects the body into the sink and records why it ended
// early.
class TTransfer {
public:
    TTransfer(QNetworkReply &Reply, QIODevice &Sink, const THttpGetOptions &Options)
        : FReply(Reply), FSink(Sink), FOptions(Options)
    {
    }

    // Reads what has arrived; false once the transfer has been stopped.
    bool ReadAvailable()
    {
        // After a failure or the limit, later arrivals are read and discarded so they do not pile
        // up in the reply.
        if (!Failure.isEmpty() || LimitReached) {
            (void)FReply.readAll(); // dropped
            return false;
        }
        const QVariant Status = FReply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (Status.isValid() && Status.toInt() != 200) {
            // Not aborted: the network layer reports such replies itself, and
            // the body, dropped as it arrives, ends soon or is cut off by the
            // pace limit.
            Failure = StatusText();
            (void)FReply.readAll();
            return false;
        }
        QByteArray Data = FReply.readAll();
        Arrived += Data.size();
        // Reaching the limit exactly also counts. With MaxBytes 100, 80 received and 50 arriving,
        // 20 bytes are written, LimitReached is set and the reply aborted. A negative MaxBytes
        // means no limit.
        if (FOptions.MaxBytes >= 0 && Received + Data.size() >= FOptions.MaxBytes) {
            Data.truncate(FOptions.MaxBytes - Received);
            LimitReached = true;
        }
        if (!Data.isEmpty()) {
            // A file device's own error text often says only "Unknown error"
            // while errno holds the system's reason (a full disk).
            errno = 0;
            const qint64 Written = FSink.write(Data);
            // errno is read right after the write, before any other call can change it.
            const int Error = errno;
            if (Written != Data.size()) {
                Stop(QStringLiteral("Cannot write the received data: ") +
                     (Error != 0 ? ErrnoText(Error) : FSink.errorString()));
                return false;
            }
        }
        Received += Data.size();
        // The chunk that reaches the limit is not reported; the total is -1 without a
        // Content-Length header.
        if (FOptions.Progress && !Data.isEmpty() && !LimitReached) {
            const QVariant Length = FReply.header(QNetworkRequest::ContentLengthHeader);
            FOptions.Progress(Received, Length.isValid() ? Length.toLongLong() : -1);
        }
        if (LimitReached) {
            Abort();
            return false;
        }
        return true;
    }

    void Stop(const QString &Why)
    {
        // The first reason is kept, so a later timer or write failure does not replace it.
        if (Failure.isEmpty())
            Failure = Why;
        Abort();
    }

    // Ends the transfer once; a finished reply is left alone.
    void Abort()
    {
        if (FAborted || FReply.isFinished())
            return;
        FAborted = true;
        FReply.abort();
    }

    QString StatusText() const
    {
        const QVariant Status = FReply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        QString Text = QStringLiteral("Unexpected response status code: %1").arg(Status.toInt());
        const QString Reason = FReply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (!Reason.isEmpty())
            Text += QLatin1Char(' ') + Reason;
        return Text;
    }

    QString Failure;
    bool LimitReached = false;
    qint64 Received = 0; // written into the sink
    qint64 Arrived = 0;  // read from the reply while the transfer went on

private:
    QNetworkReply &FReply;
    QIODevice &FSink;
    const THttpGetOptions &FOptions;
    bool FAborted = false;
};

} // namespace

QString HttpGet(const QString &URL, QIODevice &Sink, const THttpGetOptions &Options)
{
    const QUrl Url(URL, QUrl::StrictMode);
    const QString Scheme = Url.scheme();
    // A strictly parsed URL with a host and an http or https scheme is required before any request
    // is made.
    if (!Url.isValid() || Url.host().isEmpty() || (Scheme != QLatin1String("https") && Scheme != QLatin1String("http")))
        return QStringLiteral("Invalid URL: ") + URL;
    if (Scheme == QLatin1String("https") && !QSslSocket::supportsSsl())
        return QStringLiteral("Could not initialize OpenSSL library");

    QNetworkAccessManager Manager;
    Manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> Reply(Manager.get(MakeRequest(Url)));
    TTransfer Transfer(*Reply, Sink, Options);

    QEventLoop Loop;
    QElapsedTimer Clock;
    Clock.start();
    QTimer ConnectTimer;
    ConnectTimer.setSingleShot(true);
    QTimer PaceTimer;
    PaceTimer.setSingleShot(true);
    TFlowFloor Floor(WindowMs(), MinBytesPerWindow());
    bool Flowing = false;

    // Fires only if neither requestSent nor metaDataChanged has stopped it first.
    QObject::connect(&ConnectTimer, &QTimer::timeout, [&] {
        Transfer.Stop(QStringLiteral("Connection timed out after %1 ms").arg(UpdateConnectTimeoutMs));
    });
    QObject::connect(&PaceTimer, &QTimer::timeout, [&] {
        // In whole-within-window mode the single window runs from before the request; in
        // steady-flow mode a firing means the last window held too few bytes.
        if (Options.Pace == THttpGetOptions::WholeWithinWindow)
            Transfer.Stop(QStringLiteral("ответ зеркала не получен целиком за %1 с").arg(Seconds(WindowMs())));
        else
            Transfer.Stop(QStringLiteral("зеркало передаёт данные слишком медленно: меньше %1 КиБ за %2 с")
                              .arg(QString::number(MinBytesPerWindow() / 1024.0), Seconds(WindowMs())));
    });
    // A deadline already passed starts the timer at 0, so it fires on the next pass of the loop.
    const auto RestartFloor = [&] { PaceTimer.start(std::max<qint64>(0, Floor.Deadline() - Clock.elapsed())); };
    // The request is out: the windows of a steady transfer begin.
    const auto Sent = [&] {
        ConnectTimer.stop();
        // Starts the windows once and only in steady-flow mode; metaDataChanged calls it too, so
        // the windows start at whichever signal comes first.
        if (Flowing || Options.Pace != THttpGetOptions::SteadyFlow)
            return;
        Flowing = true;
        Floor.Start(Clock.elapsed());
        RestartFloor();
    };
    const auto Read = [&] {
        const qint64 Before = Transfer.Arrived;
        (void)Transfer.ReadAvailable();
        // The pace counts bytes as they arrive, including those cut off by the limit, but not
        // those dropped after a failure.
        if (Flowing && Transfer.Arrived > Before) {
            Floor.Add(Clock.elapsed(), Transfer.Arrived - Before);
            RestartFloor();
        }
    };
    QObject::connect(Reply.get(), &QNetworkReply::requestSent, Sent);
    QObject::connect(Reply.get(), &QNetworkReply::metaDataChanged, [&] {
        Sent();
        Read();
    });
    QObject::connect(Reply.get(), &QNetworkReply::readyRead, Read);
    // Only finished ends the loop; Stop aborts the reply, which then finishes.
    QObject::connect(Reply.get(), &QNetworkReply::finished, &Loop, &QEventLoop::quit);

    if (Options.Pace == THttpGetOptions::WholeWithinWindow)
        PaceTimer.start(WindowMs());
    ConnectTimer.start(UpdateConnectTimeoutMs);
    if (!Reply->isFinished())
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
    ConnectTimer.stop();
    PaceTimer.stop();
    if (!Reply->isFinished()) // the application is quitting and ended every event loop
        Transfer.Stop(QStringLiteral("The transfer was interrupted"));

    // Bytes that came with the end are read once more, unless the transfer already stopped or the
    // reply failed.
    if (Transfer.Failure.isEmpty() && !Transfer.LimitReached && Reply->error() == QNetworkReply::NoError)
        (void)Transfer.ReadAvailable(); // what arrived with the end
    // Results follow this order: the first recorded failure, then the limit as success, a non-200
    // status, the network error, a missing status, and otherwise "Ok".
    if (!Transfer.Failure.isEmpty())
        return Transfer.Failure;
    if (Transfer.LimitReached)
        return QStringLiteral("Ok");
    const QVariant Status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (Status.isValid() && Status.toInt() != 200)
        return Transfer.StatusText();
    if (Reply->error() != QNetworkReply::NoError)
        return Reply->errorString();
    if (!Status.isValid())
        return QStringLiteral("No HTTP status received");
    return QStringLiteral("Ok");
}

void SetUpdateCaCertificatesForTesting(const QList<QSslCertificate> &Authorities) { TestAuthorities = Authorities; }

// Values of zero or less restore the defaults at the next call.
void SetUpdatePaceForTesting(qint32 WindowMs, qint64 MinBytesPerWindow)
{
    TestWindowMs = WindowMs;
    TestMinBytesPerWindow = MinBytesPerWindow;
}
