#pragma once
// A print server of its own for one test: cupsd with a temporary
// configuration, listening only on a socket in a temporary folder, with a
// PDF queue whose documents land in that folder. Qt's print support and the
// CUPS tools are pointed at it while the object lives. The daemon is stopped
// and everything it was given is removed afterwards. Every wait is bounded.
//
// The daemon runs its backends as root, so this needs root (CI runs as root).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

// Points the CUPS client library at a server (a socket path), also when it
// has already been used in this process; an empty Server restores the default.
inline void UseCupsServer(const QByteArray &Server)
{
    if (Server.isEmpty())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", Server);
    // The library keeps the server it first used; tell it again.
    if (void *Cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using TSetServer = void (*)(const char *);
        if (auto SetServer = reinterpret_cast<TSetServer>(dlsym(Cups, "cupsSetServer")))
            SetServer(Server.isEmpty() ? nullptr : Server.constData());
        dlclose(Cups);
    }
}

class TCupsTestServer {
public:
    static constexpr int StartWaitMs = 10000;

    TCupsTestServer() { Start(); }
    ~TCupsTestServer()
    {
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.terminate();
            if (!FDaemon.waitForFinished(5000)) {
                FDaemon.kill();
                FDaemon.waitForFinished(5000);
            }
        }
        if (!FInstanceConfig.isEmpty())
            QFile::remove(FInstanceConfig);
        UseCupsServer(QByteArray());
    }
    TCupsTestServer(const TCupsTestServer &) = delete;
    TCupsTestServer &operator=(const TCupsTestServer &) = delete;

    // Empty when the daemon runs; otherwise why it could not start.
    QString NotStarted;

    [[nodiscard]] QString Socket() const { return FDir.filePath(QStringLiteral("cups.sock")); }
    [[nodiscard]] QString OutDir() const { return FDir.filePath(QStringLiteral("out")); }
    [[nodiscard]] QString ErrorLog() const
    {
        QFile Log(FDir.filePath(QStringLiteral("log/error_log")));
        return Log.open(QIODevice::ReadOnly) ? QString::fromUtf8(Log.readAll()) : QString();
    }

    // Adds an enabled queue whose documents become PDF files in OutDir():
    // an empty text, or what went wrong.
    QString AddPdfQueue(const QString &Name)
    {
        const QString Ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (!QFileInfo::exists(Ppd) || !QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
            return QStringLiteral("the PDF printer driver (printer-driver-cups-pdf) is not installed");
        QProcess Admin;
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("CUPS_SERVER"), Socket());
        Admin.setProcessEnvironment(Environment);
        Admin.setProcessChannelMode(QProcess::MergedChannels);
        Admin.start(QStringLiteral("/usr/sbin/lpadmin"),
                    {QStringLiteral("-p"), Name, QStringLiteral("-E"), QStringLiteral("-v"),
                     QStringLiteral("cups-pdf:/") + FInstance, QStringLiteral("-P"), Ppd});
        if (!Admin.waitForFinished(10000) || Admin.exitStatus() != QProcess::NormalExit || Admin.exitCode() != 0)
            return QStringLiteral("lpadmin failed: ") + QString::fromUtf8(Admin.readAll());
        return QString();
    }

    // The PDF files that have arrived.
    [[nodiscard]] QStringList Pdfs() const
    {
        QStringList Files;
        for (const QString &Name : QDir(OutDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
            Files.append(QDir(OutDir()).filePath(Name));
        return Files;
    }

private:
    void Start()
    {
        const QString Daemon = QStringLiteral("/usr/sbin/cupsd");
        if (!QFileInfo(Daemon).isExecutable()) {
            NotStarted = QStringLiteral("cupsd is not installed (package cups)");
            return;
        }
        if (geteuid() != 0) {
            NotStarted = QStringLiteral("cupsd runs its backends as root: the test needs root");
            return;
        }
        if (!FDir.isValid()) {
            NotStarted = QStringLiteral("no temporary folder");
            return;
        }
        // The daemon's filters run as the user lp and must reach its folders.
        QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        for (const char *Sub : {"root/ppd", "spool/tmp", "cache", "state", "log", "out", "pdfspool"})
            QDir().mkpath(FDir.filePath(QString::fromLatin1(Sub)));
        const QString D = FDir.path();
        WriteText(QStringLiteral("cupsd.conf"),
                  QStringLiteral("Listen %1/cups.sock\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                 "Printcap %1/printcap\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                      .arg(D));
        WriteText(QStringLiteral("cups-files.conf"),
                  QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                                 "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                 "PageLog %1/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n")
                      .arg(D));
        // The PDF backend reads its settings for the instance named in the
        // queue's address from the system's CUPS folder: a file of its own.
        FInstance = QStringLiteral("tarnivotest%1").arg(getpid());
        const QString Config = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(FInstance);
        QFile Instance(Config);
        if (!Instance.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            NotStarted = QStringLiteral("cannot write ") + Config + QStringLiteral(": ") + Instance.errorString();
            return;
        }
        FInstanceConfig = Config;
        Instance.write(QStringLiteral("Out %1/out\nAnonDirName %1/out\nSpool %1/pdfspool\nLog %1/log\nGrp root\n")
                           .arg(D)
                           .toUtf8());
        Instance.close();

        FDaemon.setProcessChannelMode(QProcess::MergedChannels);
        // The daemon ends with the test, also when the test is killed.
        FDaemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        FDaemon.start(Daemon, {QStringLiteral("-f"), QStringLiteral("-c"), D + QStringLiteral("/cupsd.conf"),
                               QStringLiteral("-s"), D + QStringLiteral("/cups-files.conf")});
        if (!FDaemon.waitForStarted(StartWaitMs)) {
            NotStarted = QStringLiteral("cupsd did not start: ") + FDaemon.errorString();
            return;
        }
        for (int Waited = 0; !QFileInfo::exists(Socket()); Waited += 20) {
            if (FDaemon.state() == QProcess::NotRunning || Waited >= StartWaitMs) {
                NotStarted = QStringLiteral("cupsd did not open its socket: ") + QString::fromUtf8(FDaemon.readAll()) +
                             ErrorLog();
                return;
            }
            QThread::msleep(20);
        }
        UseCupsServer(Socket().toLocal8Bit());
    }

    void WriteText(const QString &Name, const QString &Text)
    {
        QFile File(FDir.filePath(Name));
        if (File.open(QIODevice::WriteOnly))
            File.write(Text.toUtf8());
    }

    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FInstance;
    QString FInstanceConfig;
};
