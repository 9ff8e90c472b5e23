// The "Even loudness" switch in the real window: one action that the tray menu and the station
// tree's menu both show, on by default, driving the Player, and what the next start finds.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "shellconfig.h"
#include "stationcommands.h"
#include "trayview.h"
#include "../support/freshprofile.h"

class LevellingSwitchTest : public QObject {
    Q_OBJECT

    MainWindow* build()
    {
        auto* w = new MainWindow();
        w->INITDIALOG();
        return w;
    }

    static bool remembered()
    {
        return QSettings(settingsOrganization(), settingsApplication()).value("levelling", true).toBool();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
    }

    void switchFollowsThePlayerAndSurvivesARestart()
    {
        std::unique_ptr<MainWindow> w(build());
        QAction* action = w->tray->levellingAction();
        QVERIFY(action->isChecked());
        QVERIFY(w->player->levellingOn());

        action->trigger();  // what either menu's entry does
        QVERIFY(!w->player->levellingOn());
        QVERIFY(!remembered());

        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        QVERIFY(!w->player->levellingOn());
        QVERIFY(!w->tray->levellingAction()->isChecked());

        // Turned on from elsewhere (the Player), the menus follow.
        w->player->setLevellingOn(true);
        QVERIFY(w->tray->levellingAction()->isChecked());
        QVERIFY(remembered());
    }

    void stationMenuShowsTheSameSwitch()
    {
        std::unique_ptr<MainWindow> w(build());
        QAction* levelling = w->tray->levellingAction();
        bool shown = false;
        QTimer::singleShot(100, [&shown, levelling]() {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = menu->actions().contains(levelling);
            menu->close();  // before anything is compared: a menu left open would hold the test
        });
        w->stations()->showContextMenu(QPoint(1, 1));
        QVERIFY(shown);
    }
};

int main(int argc, char** argv) { return runInFreshProfile<LevellingSwitchTest>(argc, argv); }

#include "tst_levelling_switch.moc"
