// What the listener sees of the sleep timer and the alarms: the menu's entries in the tray's menu
// and behind the window's button, the time left on the button, and the status line under the tray's
// tooltip, where a station's text from the network still shows literally.
#include <QtTest>

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

#include "alarmclock.h"
#include "player.h"
#include "sleepalarmview.h"
#include "sleeptimer.h"
#include "trayview.h"

class TestSleepAlarmView : public QObject {
    Q_OBJECT

    static QStringList texts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }

private slots:
    void menu_button_and_tooltip()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        Player player;
        TrayView tray(&player, &window);
        SleepAlarmView view(&player, &window);
        view.addToWindow(row);
        tray.addMenu(view.menu());
        QObject::connect(&view, &SleepAlarmView::statusChanged, &tray, &TrayView::setStatusLine);

        QCOMPARE(texts(view.menu()),
                 QStringList({"Sleep in 15 minutes", "Sleep in 30 minutes", "Sleep in 45 minutes", "Sleep in 60 minutes",
                              "Sleep in 90 minutes", "Sleep in…", "Cancel the sleep timer",
                              "Quit when the sleep timer ends", "Alarms…", "Snooze", "Stop the alarm"}));
        // In the tray's menu above Quit.
        const QStringList trayEntries = texts(tray.trayIcon()->contextMenu());
        QCOMPARE(trayEntries.mid(trayEntries.size() - 2), QStringList({"Sleep timer and alarm", "Quit"}));

        auto* button = window.findChild<QToolButton*>("sleepAlarmButton");
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Timer"));
        QVERIFY(!view.menu()->actions().at(6)->isEnabled());  // nothing to cancel yet

        // A station's title that looks like markup, then the sleep timer.
        tray.setToolTip("<b>Evil</b> FM");
        view.menu()->actions().at(0)->trigger();
        QVERIFY(view.sleepTimer()->isRunning());
        QVERIFY(view.menu()->actions().at(6)->isEnabled());
        QCOMPARE(button->text(), QString("15:00"));
        const QString tip = tray.trayIcon()->toolTip();
        QVERIFY2(tip.contains("Sleep in 15:00"), qPrintable(tip));
        QVERIFY2(!tip.contains("<b>Evil</b>"), qPrintable(tip));
        QVERIFY2(tip.contains("&lt;b&gt;Evil&lt;/b&gt;"), qPrintable(tip));

        view.menu()->actions().at(6)->trigger();  // cancel
        QVERIFY(!view.sleepTimer()->isRunning());
        QCOMPARE(button->text(), QString("Timer"));
        QVERIFY2(!tray.trayIcon()->toolTip().contains("Sleep in"), qPrintable(tray.trayIcon()->toolTip()));
    }
};

QTEST_MAIN(TestSleepAlarmView)
#include "tst_sleep_alarm_view.moc"
