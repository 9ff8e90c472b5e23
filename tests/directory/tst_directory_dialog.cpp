// The "Find stations" window on a real main window, against a local directory server
// (directoryserver.py) named by the sonetra.cfg key directoryurl: search and paging, playing a
// result (sound through the null sink, one click request with the player's user agent), adding
// it to the selected folder (the station list file holds it), every kind of failure shown in the
// window while the player stays usable, and hostile records shown as plain text.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include "directorydialog.h"
#include "directoryhost.h"
#include "directorymodel.h"
#include "mainwindow.h"
#include "shellconfig.h"
#include "radiocl.h"
#include "stationcommands.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"
#include "ui_mainwindow.h"
#include "../support/freshprofile.h"
#include "../support/testports.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class DirectoryDialogTest : public QObject {
    Q_OBJECT

    QProcess server;
    QTemporaryDir dir;
    QString serverLog;
    std::unique_ptr<MainWindow> window;
    DirectoryDialog* dialog = nullptr;

    // Searches for `name` in the window as a user does: type it, press Enter.
    void searchFor(const QString& name)
    {
        dialog->leName->clear();
        QTest::keyClicks(dialog->leName, name);
        QTest::keyClick(dialog->leName, Qt::Key_Return);
    }

    bool statusIsError() const { return dialog->lStatus->property("error").toBool(); }

    int requestsMatching(const QString& text) const
    {
        int count = 0;
        for (const QByteArray& line : readAll(serverLog).split('\n'))
            count += QString::fromUtf8(line).contains(text) ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        const QString icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "run tests/tools/services.sh start and source its env file");
        const int port = freePort();
        QVERIFY(port);
        serverLog = dir.filePath("directory.log");
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start("python3", {QFINDTESTDATA("directoryserver.py"), QString::number(port), serverLog,
                                 icecast + "/test.mp3", "600"});
        QVERIFY(server.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [port] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                return s.waitForConnected(200);
            },
            10000));

        // The configuration as the user would write it: the built-in file plus the server's key.
        QDir().mkpath(standardDataFolder());
        QFile builtIn(":/sonetra.cfg");
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        QFile cfg(standardDataFolder() + "sonetra.cfg");
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(builtIn.readAll() + "\ndirectoryurl=http://127.0.0.1:" + QByteArray::number(port) + "\n");
        cfg.close();

        window = std::make_unique<MainWindow>();
        window->INITDIALOG();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // No window manager runs on the test display: the window is made the active one by hand.
        QApplication::setActiveWindow(window.get());
        QTest::qWait(200);

        // Ctrl+F opens the window.
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([this] { return window->directory()->dialog() && window->directory()->dialog()->isVisible(); }, 5000));
        dialog = window->directory()->dialog();
        QVERIFY(!dialog->isModal());
    }

    void cleanupTestCase()
    {
        if (window)
            window->player->stop();
        window.reset();
        server.kill();
        server.waitForFinished(5000);
    }

    void searches_pages_plays_and_adds_a_station()
    {
        searchFor("Test");
        QVERIFY(QTest::qWaitFor([this] { return dialog->model()->rowCount() == 50; }, 12000));
        QCOMPARE(dialog->model()->index(0, DirectoryModel::Name).data().toString(), QString("Test Station 000"));
        QVERIFY(dialog->pbMore->isEnabled());
        QTest::mouseClick(dialog->pbMore, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return dialog->model()->rowCount() == 100; }, 12000));
        QTest::mouseClick(dialog->pbMore, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return dialog->model()->rowCount() == 120; }, 12000));
        QVERIFY(!dialog->pbMore->isEnabled());  // the last page was short
        QCOMPARE(dialog->model()->index(119, DirectoryModel::Name).data().toString(), QString("Test Station 119"));
        // For a look at the window: SONETRA_SCREENSHOT_DIR=/some/folder keeps a picture of it.
        if (qEnvironmentVariableIsSet("SONETRA_SCREENSHOT_DIR"))
            dialog->grab().save(qEnvironmentVariable("SONETRA_SCREENSHOT_DIR") + "/directory-dialog.png");
        QCOMPARE(requestsMatching("offset=100"), 1);
        QCOMPARE(requestsMatching("order=clickcount&reverse=true&hidebroken=true&limit=50"), 3);
        QCOMPARE(requestsMatching("ua=Sonetra/2.0.5"), 3);

        // Play the third result: it plays at once, the directory hears of it once, the tree is
        // not changed.
        const int stationsBefore = window->stations()->model()->rowCount();
        dialog->tvResults->selectRow(2);
        QTest::mouseClick(dialog->pbPlay, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [this] {
                return window->player->state() == Player::State::Playing && window->player->signal() >= 0.01f;
            },
            30000));
        QCOMPARE(window->player->station().title, QString("Test Station 002"));
        QCOMPARE(window->stations()->model()->rowCount(), stationsBefore);
        QTest::qWait(500);
        QCOMPARE(requestsMatching("REQ /json/url/00000000-0000-0000-0000-000000000002 ua=Sonetra/2.0.5"), 1);
        QCOMPARE(requestsMatching("REQ /json/url/"), 1);

        // Add it to the first folder of the tree: the folder holds it and so does the file.
        QModelIndex folder;
        for (int row = 0; row < window->stations()->model()->rowCount() && !folder.isValid(); ++row) {
            const QModelIndex index = window->stations()->model()->index(row, 0);
            if (window->stations()->model()->getItem(index)->isFolder())
                folder = index;
        }
        QVERIFY(folder.isValid());
        const int childrenBefore = window->stations()->model()->rowCount(folder);
        window->ui->radioTree->setCurrentIndex(window->stations()->proxy()->mapFromSource(folder));
        QTest::mouseClick(dialog->pbAdd, Qt::LeftButton);
        QCOMPARE(window->stations()->model()->rowCount(folder), childrenBefore + 1);
        bool found = false;
        for (int row = 0; row < window->stations()->model()->rowCount(folder); ++row) {
            const TreeItem* item = window->stations()->model()->getItem(window->stations()->model()->index(row, 0, folder));
            if (item->radio && item->radio->title == "Test Station 002") {
                found = true;
                QCOMPARE(item->radio->getURL(0), qEnvironmentVariable("SONETRA_ICECAST") + "/test.mp3");
            }
        }
        QVERIFY(found);
        const QByteArray list = readAll(standardDataFolder() + "radiolist.txt");
        QVERIFY2(list.contains("Test Station 002"), list.right(400).constData());
        QVERIFY(list.contains(qEnvironmentVariable("SONETRA_ICECAST").toUtf8() + "/test.mp3"));
        window->player->stop();
    }

    void failures_show_in_the_window_and_the_player_stays_usable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("500") << "fail" << "error 500" << 12000;
        QTest::newRow("not JSON") << "garbage" << "did not send a station list" << 12000;
        QTest::newRow("slow answer") << "slow" << "did not answer within 10 s" << 14000;
    }

    void failures_show_in_the_window_and_the_player_stays_usable()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(int, waitMs);
        QElapsedTimer clock;
        clock.start();
        searchFor(name);
        // While the request runs the main window takes input.
        window->ui->filterPatternLineEdit->clear();
        QTest::keyClicks(window->ui->filterPatternLineEdit, "jazz");
        QCOMPARE(window->ui->filterPatternLineEdit->text(), QString("jazz"));
        window->ui->filterPatternLineEdit->clear();
        QVERIFY2(QTest::qWaitFor([this] { return statusIsError(); }, waitMs), qPrintable(dialog->lStatus->text()));
        QVERIFY2(dialog->lStatus->text().contains(shown), qPrintable(dialog->lStatus->text()));
        QCOMPARE(dialog->model()->rowCount(), 0);
        QVERIFY(!dialog->pbPlay->isEnabled());
        if (name == "slow")
            QVERIFY2(clock.elapsed() >= 9000 && clock.elapsed() < 13000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(window->isEnabled() && dialog->isVisible());
    }

    void hostile_records_are_plain_text_and_only_web_addresses_are_kept()
    {
        searchFor("markup");
        QVERIFY(QTest::qWaitFor([this] { return !dialog->client()->busy(); }, 12000));
        // The record whose addresses are file: and javascript: is left out.
        QCOMPARE(dialog->model()->rowCount(), 1);
        const QString name = dialog->model()->index(0, DirectoryModel::Name).data().toString();
        QCOMPARE(name, QString("<b>Bold</b><img src=x> &amp; <a href='http://x'>link</a>"));
        QVERIFY(!dialog->model()->index(0, DirectoryModel::Name).data(Qt::ToolTipRole).isValid());
        QCOMPARE(dialog->lStatus->textFormat(), Qt::PlainText);
        dialog->tvResults->selectRow(0);
        QTest::mouseClick(dialog->pbPlay, Qt::LeftButton);
        QVERIFY(dialog->lStatus->text().contains("<b>Bold</b>"));  // shown as typed, not rendered
        window->player->stop();
    }

    void ten_thousand_records_at_once_are_listed()
    {
        searchFor("flood");
        QVERIFY(QTest::qWaitFor([this] { return dialog->model()->rowCount() == 10000; }, 20000));
        QVERIFY(!statusIsError());
        QCOMPARE(dialog->model()->index(9999, DirectoryModel::Name).data().toString(), QString("Flood 09999"));
    }
};

int main(int argc, char** argv)
{
    return runInFreshProfile<DirectoryDialogTest>(argc, argv);
}

#include "tst_directory_dialog.moc"
