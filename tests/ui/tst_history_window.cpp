// The history window on the X display of services.sh: a history file shown newest first and
// loaded backwards block by block as the user scrolls up, until the whole file is on screen
// exactly once and no character is broken; the lines the Player adds while the window exists;
// its size across a close and a restart; dragging; a file that is not there.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "shellconfig.h"
#include "showhistory.h"
#include "ui_showhistory.h"
#include "../support/freshprofile.h"

namespace {

const int blockSize = 10240;

QByteArray stamp(int i)
{
    return QString::asprintf("%02d.%02d.24 %02d:%02d", 1 + i % 28, 1 + i / 28 % 12, i / 60 % 24, i % 60).toUtf8();
}

// Lines as the player writes them: a station line after an empty line, then its tracks, with
// titles in several scripts so that block boundaries fall inside multi-byte characters.
QByteArray historyLines(int minBytes)
{
    static const char* const stations[] = {"Radio Ñandú", "Jazz FM", "東京ラジオ"};
    static const char* const tracks[] = {"Café Tacvba - Él", "Motörhead - Ace of Spades",
                                         "坂本龍一 - 戦場のメリークリスマス", "Sigur Rós - Hoppípolla",
                                         "Björk - Jóga", "Nena - 99 Luftballons 🎈"};
    QByteArray out;
    for (int i = 0; out.size() < minBytes; ++i) {
        if (i % 7 == 0)
            out += "\n" + stamp(i) + "     " + stations[i / 7 % 3] + "\n";
        else
            out += stamp(i) + "          " + tracks[i % 6] + "\n";
    }
    return out;
}

// A first line padded so that the file is exactly `total` bytes long.
QByteArray historyOfSize(int total)
{
    const QByteArray rest = historyLines(total - 200);
    const QByteArray head = stamp(0) + "     Start ";
    return head + QByteArray(total - rest.size() - head.size() - 1, '-') + "\n" + rest;
}

// What the window shows for a whole file: the text without the newest line's end, with the NUL
// bytes a damaged file may hold left out.
QString shownText(QByteArray file)
{
    file.replace(QByteArray(1, '\0'), QByteArray());
    if (file.endsWith('\n'))
        file.chop(1);
    const QString text = QString::fromUtf8(file);
    return text.isNull() ? QString("") : text;  // a null text never ends with the window's empty one
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString textOf(ShowHistory* dialog) { return dialog->ui->teHistory->toPlainText(); }

// Scrolls the history to the top as a user would (down first when the view is already near
// the top) and reports whether that brought more text.
bool scrollToTop(ShowHistory* dialog)
{
    QScrollBar* bar = dialog->ui->teHistory->verticalScrollBar();
    const QString before = textOf(dialog);
    if (bar->value() < 20)
        bar->setValue(bar->maximum());
    bar->setValue(0);
    return textOf(dialog) != before;
}

// The view shows the junction of the text just loaded and the text shown before it.
void checkAtJunction(ShowHistory* dialog, int junction)
{
    QTextEdit* edit = dialog->ui->teHistory;
    QCOMPARE(edit->textCursor().position(), junction);
    QTRY_VERIFY(edit->viewport()->rect().intersects(edit->cursorRect()));
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

    QString historyPath() const { return standardDataFolder() + "history.txt"; }

    // A line as the Player adds it while a station plays: appended to the file, then announced.
    void addPlayerLine(MainWindow* w, const QString& text, bool gap)
    {
        const QString line = QString(gap ? "\n" : "") + "17.12.26 08:30     " + text;
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write((line + "\n").toUtf8());
        file.close();
        emit w->player->historyLineAdded(line);
    }

    MainWindow* buildMainWindow()
    {
        auto* w = new MainWindow();
        w->INITDIALOG();
        return w;
    }

    ShowHistory* openHistory(MainWindow* w)
    {
        w->showHistory();
        ShowHistory* dialog = w->historyDialog;
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), "the audio library cannot open the null sink");
        BASS_Free();
    }

    void init()
    {
        QDir(standardDataFolder()).removeRecursively();
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
    }

    void loadsBackwardsUntilTheWholeFileIsShown_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("scrollLoads");  // -1: as many as the file needs
        QTest::addColumn<bool>("wholeLines");

        QTest::newRow("25000 bytes in several scripts") << historyLines(25000) << 2 << true;
        QTest::newRow("under a block") << historyLines(2000) << 0 << true;
        QTest::newRow("exactly a block") << historyOfSize(blockSize) << 0 << true;
        QTest::newRow("a block and one byte") << historyOfSize(blockSize + 1) << 1 << true;
        QTest::newRow("empty") << QByteArray() << 0 << true;

        // Invalid UTF-8, a run of NUL bytes, a line of 42000 bytes of three-byte characters (no
        // line start in several blocks), and a last line without its end.
        const QByteArray broken = historyLines(3000) + stamp(1) + "     \xff\xfe bad bytes\n" + stamp(2) +
                                  "     cut \xe2\x82\n" + QByteArray(300, '\0') + "\n" + stamp(3) + "     " +
                                  QByteArray("語").repeated(14000) + "\n" + historyLines(3000) + stamp(4) +
                                  "     no line end";
        QTest::newRow("damaged file") << broken << -1 << false;
    }

    void loadsBackwardsUntilTheWholeFileIsShown()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, scrollLoads);
        QFETCH(bool, wholeLines);
        writeFile(historyPath(), file);
        const QString whole = shownText(file);

        std::unique_ptr<ShowHistory> dialog(new ShowHistory(historyPath(), nullptr));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QString shown = textOf(dialog.get());
        QVERIFY2(whole.endsWith(shown), "the newest block is not the end of the file");
        QVERIFY(shown.toUtf8().size() <= blockSize);
        checkAtJunction(dialog.get(), shown.size());
        if (QTest::currentTestFailed())
            return;

        int loads = 0;
        while (scrollToTop(dialog.get())) {
            const QString before = shown;
            shown = textOf(dialog.get());
            ++loads;
            QVERIFY2(shown.endsWith(before), "an older block changed the text already shown");
            QVERIFY2(whole.endsWith(shown), qPrintable(QString("load %1 is not the file's text").arg(loads)));
            if (wholeLines) {
                QVERIFY(shown.toUtf8().size() - before.toUtf8().size() <= blockSize);
                QVERIFY2(shown.size() == whole.size() || whole.at(whole.size() - shown.size() - 1) == '\n',
                         "a block starts inside a line");
            }
            checkAtJunction(dialog.get(), shown.size() - before.size());
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(loads < 100, "loading does not come to an end");
        }
        QCOMPARE(shown, whole);
        if (scrollLoads >= 0)
            QCOMPARE(loads, scrollLoads);

        dialog->readNextBlock();
        QCOMPARE(textOf(dialog.get()), whole);
    }

    // Lines the Player adds while the window is open or hidden land at its end, exactly as in the
    // file (the station line after its empty line); a title that looks like markup stays text.
    void playerLinesAppearAtTheEnd()
    {
        writeFile(historyPath(), historyLines(15000));
        std::unique_ptr<MainWindow> w(buildMainWindow());
        ShowHistory* dialog = openHistory(w.get());
        QVERIFY(dialog);

        addPlayerLine(w.get(), "Radio Ñandú", true);
        addPlayerLine(w.get(), "     Café Tacvba - Él", false);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        addPlayerLine(w.get(), "     <b>Salt & Pepper</b> - 東京", false);
        w->showHistory();
        QCOMPARE(w->historyDialog, dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        const QString whole = shownText(readFile(historyPath()));
        QVERIFY2(whole.endsWith(textOf(dialog)), qPrintable(textOf(dialog).right(300)));
        QVERIFY(textOf(dialog).endsWith("          <b>Salt & Pepper</b> - 東京"));
        while (scrollToTop(dialog)) {
        }
        QCOMPARE(textOf(dialog), whole);
    }

    void missingFileShowsLiveLinesOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.txt");
        std::unique_ptr<ShowHistory> dialog(new ShowHistory(path, nullptr));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(textOf(dialog.get()), QString());

        dialog->OnHistoryChanged("\n01.01.25 10:00     Jazz FM");
        dialog->OnHistoryChanged("01.01.25 10:01          Björk - Jóga");
        const QString live = "\n01.01.25 10:00     Jazz FM\n01.01.25 10:01          Björk - Jóga";
        QCOMPARE(textOf(dialog.get()), live);

        // The file appearing later brings nothing twice and breaks nothing.
        writeFile(path, historyLines(30000));
        scrollToTop(dialog.get());
        dialog->readNextBlock();
        QCOMPARE(textOf(dialog.get()), live);
    }

    void sizeSurvivesCloseAndRestart_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("window closed") << false;
    }

    void sizeSurvivesCloseAndRestart()
    {
        QFETCH(bool, byEscape);
        std::unique_ptr<MainWindow> w(buildMainWindow());
        ShowHistory* dialog = openHistory(w.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(397, 328));

        dialog->resize(560, 430);
        if (byEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        QVERIFY(!dialog->isVisible());
        w->showHistory();
        QCOMPARE(dialog->size(), QSize(560, 430));

        w.reset();  // one player at a time: the library is started once
        w.reset(buildMainWindow());
        dialog = openHistory(w.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(560, 430));
    }

    void dragMovesTheWindow()
    {
        writeFile(historyPath(), historyLines(500));
        ShowHistory dialog(historyPath(), nullptr);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        const QPoint grip(2, 2);  // the frame around the text
        QCOMPARE(dialog.childAt(grip), nullptr);
        sendMouse(&dialog, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&dialog, QEvent::MouseMove, grip + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        sendMouse(&dialog, QEvent::MouseButtonRelease, grip + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
        QTRY_COMPARE(dialog.pos(), start + QPoint(40, 30));
    }
};

int main(int argc, char** argv) { return runInFreshProfile<HistoryWindowTest>(argc, argv); }

#include "tst_history_window.moc"
