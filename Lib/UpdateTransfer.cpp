#include "Lib/UpdateTransfer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QList<QSslCertificate> TestAuthorities;
qint32 TestIdleTimeoutMs = 0;

qint32 IdleTimeoutMs() { return TestIdleTimeoutMs > 0 ? TestIdleTimeoutMs : UpdateIdleTimeoutMs; }

QNetworkRequest MakeRequest(const QUrl &Url)
{
    QNetworkRequest Request(Url);
    Request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    Request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Request.setRawHeader("Connection", "close");
    // The body as stored: the archive byte for byte, its announced length the length received.
    Request.setRawHeader("Accept-Encoding", "identity");
    if (Url.scheme() == QLatin1String("https")) {
        QSslConfiguration Config = QSslConfiguration::defaultConfiguration();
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
        if (!Failure.isEmpty() || LimitReached) {
            (void)FReply.readAll(); // dropped
            return false;
        }
        const QVariant Status = FReply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (Status.isValid() && Status.toInt() != 200) {
            // Not aborted: the network layer reports such replies itself, and
            // the body, dropped as it arrives, ends soon or stalls into the
            // idle time.
            Failure = StatusText();
            (void)FReply.readAll();
            return false;
        }
        QByteArray Data = FReply.readAll();
        if (FOptions.MaxBytes >= 0 && Received + Data.size() >= FOptions.MaxBytes) {
            Data.truncate(FOptions.MaxBytes - Received);
            LimitReached = true;
        }
        if (!Data.isEmpty() && FSink.write(Data) != Data.size()) {
            Stop(QStringLiteral("Cannot write the received data: ") + FSink.errorString());
            return false;
        }
        Received += Data.size();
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
    qint64 Received = 0;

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
    if (!Url.isValid() || Url.host().isEmpty() || (Scheme != QLatin1String("https") && Scheme != QLatin1String("http")))
        return QStringLiteral("Invalid URL: ") + URL;
    if (Scheme == QLatin1String("https") && !QSslSocket::supportsSsl())
        return QStringLiteral("Could not initialize OpenSSL library");

    QNetworkAccessManager Manager;
    Manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> Reply(Manager.get(MakeRequest(Url)));
    TTransfer Transfer(*Reply, Sink, Options);

    QEventLoop Loop;
    QTimer ConnectTimer;
    ConnectTimer.setSingleShot(true);
    QTimer IdleTimer;
    IdleTimer.setSingleShot(true);
    IdleTimer.setInterval(IdleTimeoutMs());

    QObject::connect(&ConnectTimer, &QTimer::timeout, [&] {
        Transfer.Stop(QStringLiteral("Connection timed out after %1 ms").arg(UpdateConnectTimeoutMs));
    });
    QObject::connect(&IdleTimer, &QTimer::timeout, [&] {
        Transfer.Stop(QStringLiteral("Nothing received for %1 s").arg(IdleTimeoutMs() / 1000.0));
    });
    QObject::connect(Reply.get(), &QNetworkReply::requestSent, [&] {
        ConnectTimer.stop();
        IdleTimer.start();
    });
    QObject::connect(Reply.get(), &QNetworkReply::metaDataChanged, [&] {
        ConnectTimer.stop();
        IdleTimer.start();
        (void)Transfer.ReadAvailable();
    });
    QObject::connect(Reply.get(), &QNetworkReply::readyRead, [&] {
        IdleTimer.start();
        (void)Transfer.ReadAvailable();
    });
    QObject::connect(Reply.get(), &QNetworkReply::finished, &Loop, &QEventLoop::quit);

    ConnectTimer.start(UpdateConnectTimeoutMs);
    if (!Reply->isFinished())
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
    ConnectTimer.stop();
    IdleTimer.stop();
    if (!Reply->isFinished()) // the application is quitting and ended every event loop
        Transfer.Stop(QStringLiteral("The transfer was interrupted"));

    if (Transfer.Failure.isEmpty() && !Transfer.LimitReached && Reply->error() == QNetworkReply::NoError)
        (void)Transfer.ReadAvailable(); // what arrived with the end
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

void SetUpdateIdleTimeoutForTesting(qint32 Milliseconds) { TestIdleTimeoutMs = Milliseconds; }
