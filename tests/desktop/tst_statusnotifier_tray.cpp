// Track titles on a desktop whose tray is a StatusNotifierItem host (KDE, GNOME with its tray
// extension), on a bus of the test's own (run under dbus-run-session) with a fake watcher
// (fake_statusnotifier.py) and a fake notification server that reads body markup
// (fake_notifications.py). There Qt would hand its balloon to the notification server unescaped:
// a title's markup must reach the server escaped, and the tooltip must show the title as it is.
#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "connectionview.h"
#include "trayview.h"
#include "shellconfig.h"
#include "../support/freshprofile.h"

namespace {

bool startFake(QProcess& process, const QStringList& arguments)
{
    process.start("/usr/bin/python3", arguments);
    return process.waitForReadyRead(10000) && process.readLine().trimmed() == "READY";
}

// What a tooltip shows of `text`: Qt reads it as markup when it looks like markup.
QString shownText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

}  // namespace

class StatusNotifierTrayTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QProcess watcher;
    QProcess notifications;

    QList<QJsonObject> notified() const
    {
        QList<QJsonObject> out;
        QFile log(work.filePath("notify.jsonl"));
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run this under dbus-run-session");
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        QVERIFY(startFake(watcher, {QStringLiteral(FAKE_STATUSNOTIFIER)}));
        QVERIFY(startFake(notifications, {QStringLiteral(FAKE_NOTIFICATIONS), work.filePath("notify.jsonl")}));
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
    }

    void cleanupTestCase()
    {
        for (QProcess* fake : {&watcher, &notifications}) {
            fake->terminate();
            fake->waitForFinished(3000);
        }
    }

    void titlesReachTheNotificationServerEscapedAndTheTooltipAsTheyAre()
    {
        std::unique_ptr<MainWindow> w(new MainWindow());
        w->INITDIALOG();
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(w->tray->notificationsAction()->isChecked());
        // Qt's tray icon is a StatusNotifierItem here.
        QByteArray registered;
        QTRY_VERIFY2((registered += watcher.readAll()).contains("ITEM "), registered.constData());

        const struct {
            QString title;
            QString body;  // as the notification server gets it
        } cases[] = {
            {"<a href=\"x\">Update required</a>", "&lt;a href=&quot;x&quot;&gt;Update required&lt;/a&gt;"},
            {"Salt & Pepper - Push It", "Salt &amp; Pepper - Push It"},
            {"Tom &lt; Jerry", "Tom &amp;lt; Jerry"},
            {"<b>Bold</b> & <i>Italic</i>", "&lt;b&gt;Bold&lt;/b&gt; &amp; &lt;i&gt;Italic&lt;/i&gt;"},
        };
        int count = 0;
        for (const auto& c : cases) {
            emit w->player->trackChanged(c.title);
            ++count;
            QTRY_COMPARE(notified().size(), count);
            QCOMPARE(notified().last().value("body").toString(), c.body);
            QCOMPARE(shownText(w->tray->trayIcon()->toolTip()), c.title);
        }
    }
};

int main(int argc, char** argv) { return runInFreshProfile<StatusNotifierTrayTest>(argc, argv); }

#include "tst_statusnotifier_tray.moc"
