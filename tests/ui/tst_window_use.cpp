// The main window driven as a listener drives it, on the X display and the Icecast tone of
// services.sh: from the keyboard alone (play, stop, record, the filter's Enter), with every
// focused widget showing its focus; a long title that moves nothing; the buffer bar after a
// stop or a failure; the tray's entries, middle click and wheel.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "elidedlabel.h"
#include "graphicsbutton.h"
#include "mainwindow.h"
#include "rtreeview.h"
#include "stationcommands.h"
#include "trayview.h"
#include "treemodel.h"
#include "ui_mainwindow.h"
#include "../support/freshprofile.h"

namespace {

const char* const toneTitle = "Keyboard Tone";

// A port nothing listens on: taken from the system, then let go.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

class WindowUseTest : public QObject {
    Q_OBJECT

    QString icecast;
    std::unique_ptr<MainWindow> w;

    bool waitForState(Player::State state, int ms = 30000)
    {
        return QTest::qWaitFor([this, state] { return w->player->state() == state; }, ms);
    }

    // Presses Tab until `target` has the focus (at most once round the window).
    bool tabTo(QWidget* target)
    {
        // The connection dialog came and went; with no window manager on the test display
        // nothing hands the activation back, as a desktop would.
        QApplication::setActiveWindow(w.get());
        for (int i = 0; i < 20 && !target->hasFocus() && QApplication::focusWidget(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return target->hasFocus();
    }

private slots:
    void initTestCase()
    {
        icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "run tests/tools/services.sh start and source its env file");
        w = std::make_unique<MainWindow>();
        w->INITDIALOG();
        w->player->setRecordingFolder(QDir::homePath() + "/Recordings/");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // No window manager runs on the test display: the window is made the active one by hand.
        QApplication::setActiveWindow(w.get());
        QTest::qWait(200);
    }

    void cleanupTestCase()
    {
        if (w)
            w->player->stop();
        w.reset();
    }

    void focus_starts_on_the_station_tree() { QCOMPARE(QApplication::focusWidget(), w->ui->radioTree); }

    // A listener who cannot see where the focus is cannot use the keyboard.
    void every_focusable_widget_shows_its_focus()
    {
        Ui::MainWindow* ui = w->ui;
        ui->pbPlay->setEnabled(true);
        const QList<QWidget*> focusable = {ui->radioTree, ui->filterPatternLineEdit, ui->slVolume, ui->pbPlay,
                                           ui->pbQuit,    ui->specButton,            ui->bnShowHistory};
        for (QWidget* widget : focusable) {
            QWidget* other = widget == ui->pbQuit ? ui->pbPlay : ui->pbQuit;
            other->setFocus();
            QApplication::processEvents();
            const QImage unfocused = widget->grab().toImage();
            widget->setFocus();
            QApplication::processEvents();
            QVERIFY2(widget->hasFocus(), qPrintable(widget->objectName()));
            QVERIFY2(widget->grab().toImage() != unfocused,
                     qPrintable(widget->objectName() + " looks the same with and without the focus"));
        }
        ui->radioTree->setFocus();
    }

    void the_keyboard_plays_records_and_stops()
    {
        Ui::MainWindow* ui = w->ui;
        w->stations()->addFoundStation(toneTitle, icecast + "/test.mp3");

        // Enter in the filter plays the station it highlights.
        ui->filterPatternLineEdit->setFocus();
        QTest::keyClicks(ui->filterPatternLineEdit, "keyboard t");
        QCOMPARE(ui->radioTree->currentIndex().data().toString(), QString(toneTitle));
        QTest::keyClick(ui->filterPatternLineEdit, Qt::Key_Return);
        QVERIFY(waitForState(Player::State::Playing));
        QCOMPARE(w->player->station().title, QString(toneTitle));

        // Enter on the focused Rec records and stops recording; playback goes on.
        QVERIFY(tabTo(ui->pbRecord));
        QTest::keyClick(ui->pbRecord, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w->player->isRecording(), 10000);
        // The listener is told where the file goes.
        const QString folder = QDir::toNativeSeparators(QDir::homePath() + "/Recordings/");
        QVERIFY2(w->tray->lastNotice().contains(folder), qPrintable(w->tray->lastNotice()));
        QVERIFY2(ui->pbRecord->toolTip().contains(folder), qPrintable(ui->pbRecord->toolTip()));
        QTest::keyClick(ui->pbRecord, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!w->player->isRecording(), 10000);
        QCOMPARE(w->player->state(), Player::State::Playing);

        // Enter on the focused Play (now Stop) stops, and starts the station again.
        QVERIFY(tabTo(ui->pbPlay));
        QTest::keyClick(ui->pbPlay, Qt::Key_Return);
        QVERIFY(waitForState(Player::State::Stopped, 10000));
        QTest::keyClick(ui->pbPlay, Qt::Key_Return);
        QVERIFY(waitForState(Player::State::Playing));

        // The window's Space still stops from anywhere.
        QApplication::setActiveWindow(w.get());
        ui->radioTree->setFocus();
        QTest::keyClick(ui->radioTree, Qt::Key_Space);
        QVERIFY(waitForState(Player::State::Stopped, 10000));
        ui->filterPatternLineEdit->clear();
    }

    void the_buffer_bar_empties_after_a_stop_and_a_failure()
    {
        QProgressBar* bar = w->ui->pbBufferStatus;
        w->player->play({toneTitle, {icecast + "/test.mp3"}, {}});
        QVERIFY(waitForState(Player::State::Playing));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
        w->player->stop();
        QVERIFY(waitForState(Player::State::Stopped, 10000));
        QCOMPARE(bar->value(), 0);

        w->player->play({toneTitle, {icecast + "/test.mp3"}, {}});
        QVERIFY(waitForState(Player::State::Playing));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
        w->player->play({"Nowhere", {QString("http://127.0.0.1:%1/none.mp3").arg(closedPort())}, {}});
        QVERIFY(waitForState(Player::State::Failed, 60000));
        QCOMPARE(bar->value(), 0);
    }

    void a_long_title_moves_nothing_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "Artist - Title" << false;
        QTest::newRow("two lines") << "Orchestra of the Age of Enlightenment - Symphony No. 9, fourth movement" << false;
        QTest::newRow("300 characters") << QString("Artist Name - A Very Long Title ").repeated(10).left(300) << true;
        QTest::newRow("300 without a space") << QString(300, QChar('X')) << true;
        QTest::newRow("right to left") << QString::fromUtf8("فيروز - ").repeated(40) << true;
    }
    void a_long_title_moves_nothing()
    {
        QFETCH(QString, title);
        QFETCH(bool, elided);
        Ui::MainWindow* ui = w->ui;
        ui->lTrackNameTxt->setText(QString());
        QApplication::processEvents();
        const QRect label = ui->lTrackNameTxt->geometry();
        const QRect tree = ui->radioTree->geometry();
        const QRect spectrum = ui->specButton->geometry();
        const int twoLines = 2 * ui->lTrackNameTxt->fontMetrics().lineSpacing();

        ui->lTrackNameTxt->setText(title);
        QApplication::processEvents();
        QCOMPARE(ui->lTrackNameTxt->geometry(), label);
        QCOMPARE(ui->radioTree->geometry(), tree);
        QCOMPARE(ui->specButton->geometry(), spectrum);
        QVERIFY(label.height() >= twoLines);
        QCOMPARE(ui->lTrackNameTxt->text(), title);
        QCOMPARE(ui->lTrackNameTxt->isElided(), elided);
        QCOMPARE(ui->lTrackNameTxt->toolTip(), elided ? title : QString());
        // What is shown of a cut title fits the label: two lines, none wider than it.
        const QString shown = static_cast<QLabel*>(ui->lTrackNameTxt)->text();
        QVERIFY(shown.count('\n') <= 1);
        for (const QString& line : elided ? shown.split('\n') : QStringList())
            QVERIFY2(ui->lTrackNameTxt->fontMetrics().horizontalAdvance(line) <= ui->lTrackNameTxt->contentsRect().width(),
                     qPrintable(line));
        ui->lTrackNameTxt->setText(QString());
    }

    void the_tray_menu_plays_stops_shows_and_hides()
    {
        QMenu* menu = w->tray->trayIcon()->contextMenu();
        QStringList entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text();
        QCOMPARE(entries, QStringList({"Play", "Hide", "About", "Notifications", "Even loudness", "Sleep timer and alarm", "Quit"}));

        // Play asks for the selected station; the entry then says Stop, and stops.
        w->ui->radioTree->setCurrentIndex(w->ui->radioTree->currentIndex());
        w->tray->playStopAction()->trigger();
        QVERIFY(waitForState(Player::State::Playing));
        QCOMPARE(w->player->station().title, QString(toneTitle));
        QCOMPARE(w->tray->playStopAction()->text(), QString("Stop"));
        // The tooltip names the station and what it plays.
        emit w->player->trackChanged("Artist - Song");
        QCOMPARE(w->tray->trayIcon()->toolTip(), QString(toneTitle) + "\nArtist - Song");
        w->tray->playStopAction()->trigger();
        QVERIFY(waitForState(Player::State::Stopped, 10000));
        QCOMPARE(w->tray->playStopAction()->text(), QString("Play"));

        w->tray->showHideAction()->trigger();
        QVERIFY(!w->isVisible());
        emit menu->aboutToShow();
        QCOMPARE(w->tray->showHideAction()->text(), QString("Show"));
        w->tray->showHideAction()->trigger();
        QVERIFY(w->isVisible());
        emit menu->aboutToShow();
        QCOMPARE(w->tray->showHideAction()->text(), QString("Hide"));
    }

    void the_tray_icon_toggles_on_middle_click_and_sets_the_volume_by_wheel()
    {
        QSystemTrayIcon* icon = w->tray->trayIcon();
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(waitForState(Player::State::Playing));
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(waitForState(Player::State::Stopped, 10000));

        auto wheel = [icon](int delta) {
            QWheelEvent event(QPointF(), QPointF(), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(icon, &event);
        };
        w->ui->slVolume->setValue(50);
        wheel(120);
        QCOMPARE(w->ui->slVolume->value(), 55);
        QVERIFY(qAbs(w->player->volume() - 0.55f) < 0.011f);
        wheel(-240);
        QCOMPARE(w->ui->slVolume->value(), 45);
        for (int i = 0; i < 30; ++i)
            wheel(120);
        QCOMPARE(w->ui->slVolume->value(), 100);
    }
};

int main(int argc, char** argv)
{
    return runInFreshProfile<WindowUseTest>(argc, argv);
}

#include "tst_window_use.moc"
