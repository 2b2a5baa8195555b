// A test input device for the real updater program: loaded only when a test
// names it (QT_PLUGIN_PATH pointing at the test build's plugin folder and
// QT_QPA_GENERIC_PLUGINS=tarnivoupdateenter), it waits until the updater's
// window has finished its start-up and then presses Enter in it once, as a
// user would (once the file TARNIVO_TEST_PRESS_WHEN names exists, when set). It is built for the tests only and never installed.
#include <QApplication>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

class TEnterPresser : public QObject {
public:
    TEnterPresser()
    {
        FTimer.setInterval(50);
        connect(&FTimer, &QTimer::timeout, this, &TEnterPresser::Look);
        // Started from the event loop: the application is still being built now.
        QMetaObject::invokeMethod(&FTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

private:
    void Look()
    {
        for (QWidget *Window : QApplication::topLevelWidgets()) {
            if (Window->objectName() != QStringLiteral("MainForm") || !Window->isVisible())
                continue;
            // The caption names the target once the start-up has run.
            const auto *Button = Window->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
            if (!Button || !Button->isEnabled() || !Window->windowTitle().contains(QLatin1Char(' ') + QApplication::arguments().value(1)))
                continue;
            // A test may hold the press back until a file of its choice exists.
            const QString Gate = qEnvironmentVariable("TARNIVO_TEST_PRESS_WHEN");
            if (!Gate.isEmpty() && !QFileInfo::exists(Gate))
                continue;
            FTimer.stop();
            QWidget *Focus = Window->focusWidget() ? Window->focusWidget() : Window;
            QTest::keyClick(Focus, Qt::Key_Return);
            return;
        }
    }

    QTimer FTimer;
};

} // namespace

class TUpdateEnterKeyPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "UpdateEnterKey.json")
public:
    QObject *create(const QString &Key, const QString &) override
    {
        return Key.compare(QStringLiteral("tarnivoupdateenter"), Qt::CaseInsensitive) == 0 ? new TEnterPresser : nullptr;
    }
};

#include "UpdateEnterKey.moc"
