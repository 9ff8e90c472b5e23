// The tray's notification switch on the X display of services.sh, where trayer is the tray host
// and Qt draws its own balloon next to the icon: a new title shows the balloon only while the
// switch is on, and the switch is what the next start of the player finds.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "connectionview.h"
#include "trayview.h"
#include "shellconfig.h"
#include "../support/freshprofile.h"

namespace {

// Collects the message of every balloon that comes on screen.
class BalloonWatcher : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qstrcmp(watched->metaObject()->className(), "QBalloonTip") == 0) {
            for (const QLabel* label : watched->findChildren<QLabel*>())
                if (label->text().startsWith("Next track: "))
                    shown << label->text();
        }
        return false;
    }
};

}  // namespace

class TrayNotificationsTest : public QObject {
    Q_OBJECT

    BalloonWatcher balloons;

    MainWindow* build()
    {
        auto* w = new MainWindow();
        w->INITDIALOG();
        return w;
    }

    // The balloon is drawn next to the icon, so the icon has to sit in the tray first.
    static bool docked(MainWindow* w)
    {
        return QTest::qWaitFor(
            [w] { return QSystemTrayIcon::isSystemTrayAvailable() && !w->tray->trayIcon()->geometry().isEmpty(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), "the audio library cannot open the null sink");
        BASS_Free();
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
        qApp->installEventFilter(&balloons);
    }

    void cleanupTestCase() { qApp->removeEventFilter(&balloons); }

    void balloonFollowsTheSwitchAcrossRestarts()
    {
        std::unique_ptr<MainWindow> w(build());
        QVERIFY(docked(w.get()));
        QVERIFY(w->tray->notificationsAction()->isChecked());

        emit w->player->trackChanged("Salt & Pepper - First Song");
        QCOMPARE(balloons.shown, QStringList{"Next track: Salt & Pepper - First Song"});

        w->tray->notificationsAction()->trigger();  // what the tray menu's "Notifications" entry does
        QVERIFY(!w->tray->notificationsAction()->isChecked());
        emit w->player->trackChanged("Artist Two - Second Song");

        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        QVERIFY(docked(w.get()));
        QVERIFY(!w->tray->notificationsAction()->isChecked());
        emit w->player->trackChanged("Artist Three - Third Song");

        w->tray->notificationsAction()->trigger();
        w.reset();
        w.reset(build());
        QVERIFY(docked(w.get()));
        QVERIFY(w->tray->notificationsAction()->isChecked());
        emit w->player->trackChanged("Motörhead - Ace of Spades");

        QTRY_COMPARE(balloons.shown, (QStringList{"Next track: Salt & Pepper - First Song",
                                                  "Next track: Motörhead - Ace of Spades"}));
    }
};

int main(int argc, char** argv) { return runInFreshProfile<TrayNotificationsTest>(argc, argv); }

#include "tst_tray_notifications.moc"
