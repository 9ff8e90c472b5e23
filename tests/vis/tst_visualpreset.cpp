// Where the `visual` setting points: absolute paths, paths in the data folder, the system's
// presets, and what a missing preset resolves to.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "visualpreset.h"

class TestVisualPreset : public QObject {
    Q_OBJECT
private slots:
    void resolves_data();
    void resolves();
};

void TestVisualPreset::resolves_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");  // "DATA/" stands for the data folder, "SYSTEM/" for the system's presets
    QTest::newRow("absolute, even when missing") << "/nowhere/x.milk" << "/nowhere/x.milk";
    QTest::newRow("in the data folder") << "mine/own.milk" << "DATA/mine/own.milk";
    QTest::newRow("a collection of the system") << "presets_milkdrop" << "SYSTEM/presets_milkdrop";
    QTest::newRow("a preset of the system")
        << "presets_milkdrop/Aderrasi - Agitator.milk" << "SYSTEM/presets_milkdrop/Aderrasi - Agitator.milk";
    QTest::newRow("the default's missing preset names the data folder")
        << "plugins/vis_spectrum.milk" << "DATA/plugins/vis_spectrum.milk";
    QTest::newRow("nothing set") << "" << "";
}

void TestVisualPreset::resolves()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    QVERIFY2(QFileInfo(systemPresetFolder()).isDir(), "the system's presets (projectm-data) are not installed");
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath("mine"));
    QFile own(data.path() + "/mine/own.milk");
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();
    // A preset of the data folder wins over the system's one of the same name.
    QVERIFY(QDir(data.path()).mkpath("presets_stock"));
    QCOMPARE(resolveVisualPreset("presets_stock", data.path() + "/"), data.path() + "/presets_stock");

    expected.replace("DATA/", data.path() + "/").replace("SYSTEM/", systemPresetFolder() + "/");
    QCOMPARE(resolveVisualPreset(setting, data.path() + "/"), expected);
}

QTEST_GUILESS_MAIN(TestVisualPreset)
#include "tst_visualpreset.moc"
