// "Show in file manager" on a bus of the test's own (run under dbus-run-session) with a file
// manager that takes seconds to answer: the call returns at once, and the file manager gets the
// file's address.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "filemanager.h"

class FileManagerTest : public QObject {
    Q_OBJECT

private slots:
    void slowFileManagerDoesNotBlockTheCaller()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run this under dbus-run-session");
        QTemporaryDir dir;
        const QString log = dir.filePath("calls.txt");
        const QString shown = dir.filePath("Station One.pls");
        QFile(shown).open(QIODevice::WriteOnly);

        QProcess manager;
        manager.start("/usr/bin/python3", {QStringLiteral(FAKE_FILEMANAGER), log, "3"});
        QVERIFY(manager.waitForReadyRead(10000));
        QCOMPARE(manager.readLine().trimmed(), QByteArray("READY"));
        QVERIFY(bus.interface()->isServiceRegistered("org.freedesktop.FileManager1"));

        QElapsedTimer clock;
        clock.start();
        showInFileManager(shown);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString("the call took %1 ms").arg(clock.elapsed())));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
        QFile calls(log);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(calls.readAll()).trimmed(), QUrl::fromLocalFile(shown).toString());
        // The late answer arrives while the event loop runs; nothing is opened instead.
        QTest::qWait(3500);

        manager.terminate();
        manager.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(FileManagerTest)
#include "tst_filemanager.moc"
