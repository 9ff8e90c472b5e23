// Text a listener can read whatever the desktop's palette: the real window, its menus, the
// station editor and the "Find stations" window, rendered under a light and a dark palette on the
// X display of services.sh. Each text is measured in the grabbed picture against the background
// it is drawn on, and must reach a contrast of 4.5:1.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "aboutdialog.h"
#include "delconfirmdialogcl.h"
#include "directorydialog.h"
#include "mainwindow.h"
#include "radiocl.h"
#include "radioedit.h"
#include "rtreeview.h"
#include "stationcommands.h"
#include "trayview.h"
#include "treesortfilterproxymodel.h"
#include "ui_mainwindow.h"
#include "ui_radioedit.h"
#include "../support/contrast.h"
#include "../support/freshprofile.h"

namespace {

// What a dark desktop theme hands a program (the colours of qt5ct's dark scheme).
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(42, 42, 42), text(Qt::white), off(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::LinkVisited, QColor(120, 90, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, text);
    // The two-argument setColor() calls above write a role for the active, inactive and disabled
    // groups alike, so the disabled greys have to come after them. Set first, these four roles
    // would be overwritten with white.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, off);
    return p;
}

// A widget's rectangle in its window's picture.
QRect inWindow(QWidget* widget)
{
    // mapTo() adds up the offsets of all parents between the widget and its window, so this also
    // works for a nested child such as a text edit's viewport. The result fits a picture from
    // window()->grab(), whose (0, 0) is the same corner, while the device pixel ratio is 1.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The region counts in the pixels of its own picture. Tree rows are paired with a grab of the
// tree's viewport, labels and fields with a grab of their window, and mixing the two would measure
// the wrong place.
struct Sample {
    QString name;
    QImage picture;
    QRect region;
};

// Every sample is measured, and every one below 4.5:1 is named.
void checkReadable(const QList<Sample>& samples)
{
    QStringList unreadable;
    for (const Sample& s : samples) {
        const RenderedText seen = renderedText(s.picture, s.region);
        // A ratio of exactly 4.5 passes. The message rounds to two decimals, so 4.497 fails
        // although it is printed as 4.50:1.
        if (seen.ratio < 4.5)
            unreadable << QString("%1: text %2 on %3 reaches only %4:1")
                              .arg(s.name, seen.text.name(), seen.background.name())
                              .arg(seen.ratio, 0, 'f', 2);
    }
    // A failing QVERIFY2 returns from this helper only. The test is marked as failed, but the
    // calling function runs on to its next samples.
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("; ")));
}

// Runs `open`, which shows a popup and waits in its own loop, and grabs the popup meanwhile.
QImage grabPopup(const std::function<void()>& open)
{
    QImage picture;
    // The timer is armed before open(), because open() does not return while the popup is up; the
    // lambda runs inside the popup's own event loop. open() must keep waiting for those 300 ms, as
    // the lambda writes to a local variable of this function.
    QTimer::singleShot(300, [&picture] {
        // With no popup on screen the picture stays null, which the callers check with isNull().
        if (QWidget* popup = QApplication::activePopupWidget()) {
            picture = popup->grab().toImage();
            // Closing the popup ends the loop that open() waits in; without it the test would hang
            // there.
            popup->close();
        }
    });
    open();
    return picture;
}

}  // namespace

// Each test runs once per palette row and sets the application palette before it builds its
// windows, so the widgets are created under the palette being measured.
class ReadabilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here keeps QtTest from running the tests at all. It looks only at whether the
        // variable is set, not at whether a server answers.
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
    }

    // QtTest calls this after each data row, also when a check failed and left the test early, so
    // the dark palette does not leak into the next test.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    // The ending _data keeps QtTest from running this as a test of its own; each test's _data slot
    // forwards to it. The row names also end up in the picture names, as in main-dark.png.
    void palettes_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << QApplication::style()->standardPalette();
        QTest::newRow("dark") << darkPalette();
    }

    void main_window_text_is_readable_on_any_palette_data() { palettes_data(); }
    void main_window_text_is_readable_on_any_palette()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        std::unique_ptr<MainWindow> w(new MainWindow());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Ui::MainWindow* ui = w->ui;

        RTreeView* tree = ui->radioTree;
        tree->setAnimated(false);  // the picture shows the rows where visualRect says they are
        tree->expand(tree->model()->index(0, 0));
        const QModelIndex folder = tree->model()->index(0, 0);
        const QModelIndex first = tree->model()->index(0, 0, folder);
        const QModelIndex second = tree->model()->index(1, 0, folder);
        // One station becomes the highlighted row while the other keeps the ordinary text colours,
        // so both pairs of colours are measured.
        tree->setCurrentIndex(second);
        // Nothing is playing, so the labels are filled by hand to have text to measure. The track
        // text is 40 characters repeated to 160.
        ui->lTrackNameTxt->setText(QString("Orchestra of the Age of Enlightenment - ").repeated(4));
        ui->lStationNameTxt->setText("SomaFM Groove Salad");
        ui->lGenreTxt->setText("Ambient");
        // Lets pending layout and style changes take effect before the pictures are taken and the
        // rectangles are read.
        QApplication::processEvents();

        // The text of a row, right of the branch and any icon.
        const QImage rows = tree->viewport()->grab().toImage();
        // The rectangle is in viewport coordinates and loses the icon width plus 8 pixels on its
        // left: with 16 pixel icons the text is taken from 24 pixels on. It is worked out after
        // the grab, so nothing in between may scroll, expand or filter the tree.
        auto textOfRow = [tree](const QModelIndex& index) {
            const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
            const QRect row = tree->visualRect(index).adjusted(icon + 8, 0, 0, 0);
            return tree->viewport()->rect().contains(row) ? row : QRect(-10, -10, 1, 1);  // off screen: measures nothing
        };
        const QImage window = w->grab().toImage();
        // For a look at the window: SONETRA_SCREENSHOT_DIR=/some/folder keeps its pictures.
        const QString shots = qEnvironmentVariable("SONETRA_SCREENSHOT_DIR");
        const QString tag = QTest::currentDataTag();
        if (!shots.isEmpty())
            window.save(shots + "/main-" + tag + ".png");
        // The button is trimmed by 4 pixels on each side to keep its border out of the
        // measurement.
        checkReadable({
            {"folder row", rows, textOfRow(folder)},
            {"station row", rows, textOfRow(first)},
            {"selected row", rows, textOfRow(second)},
            {"Filter label", window, inWindow(ui->lFilter)},
            {"Station: label", window, inWindow(ui->lStationName)},
            {"Track: label", window, inWindow(ui->lTrackName)},
            {"track text", window, inWindow(ui->lTrackNameTxt)},
            {"Buffer label", window, inWindow(ui->lBufferStatus)},
            {"Network label", window, inWindow(ui->lNetUsage)},
            {"Quit", window, inWindow(ui->pbQuit).adjusted(4, 4, -4, -4)},
        });

        QTest::keyClicks(ui->filterPatternLineEdit, "Soma");
        checkReadable({{"filter text", w->grab().toImage(), inWindow(ui->filterPatternLineEdit).adjusted(12, 3, -3, -3)}});
        ui->filterPatternLineEdit->clear();
        // Filtering changes the rows of the model, and a plain QModelIndex is not kept up to date
        // through that. The folder is therefore expanded again and the indexes are looked up
        // afresh instead of reusing folder and first.
        tree->expand(tree->model()->index(0, 0));

        const QRect row = tree->visualRect(tree->model()->index(0, 0, tree->model()->index(0, 0)));
        const QImage stationMenu = grabPopup([&] { w->stations()->showContextMenu(row.center()); });
        QVERIFY(!stationMenu.isNull());
        if (!shots.isEmpty())
            stationMenu.save(shots + "/station-menu-" + tag + ".png");
        checkReadable({{"station menu", stationMenu, stationMenu.rect().adjusted(3, 3, -3, -3)}});

        // The menu is taken from the tray icon and run directly, so the test does not depend on a
        // desktop that shows a tray.
        QMenu* trayMenu = w->tray->trayIcon()->contextMenu();
        const QImage trayPicture = grabPopup([&] { trayMenu->exec(QPoint(100, 100)); });
        QVERIFY(!trayPicture.isNull());
        checkReadable({{"tray menu", trayPicture, trayPicture.rect().adjusted(3, 3, -3, -3)}});
    }

    void station_editor_text_is_readable_on_any_palette_data() { palettes_data(); }
    void station_editor_text_is_readable_on_any_palette()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        RadioCL radio("Jazz FM", QString(), new QStringList{"http://127.0.0.1/jazz"});
        // The editor is declared after the station it is given, so it is destroyed first, while
        // the station still exists.
        RadioEdit editor(&radio, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QImage picture = editor.grab().toImage();
        if (qEnvironmentVariableIsSet("SONETRA_SCREENSHOT_DIR"))
            picture.save(qEnvironmentVariable("SONETRA_SCREENSHOT_DIR") + "/editor-" + QTest::currentDataTag() + ".png");
        // The addresses are measured in the viewport, which already lies inside the text edit's
        // frame, so a smaller trim does.
        checkReadable({
            {"title field", picture, inWindow(editor.ui->eRadioTitle).adjusted(4, 4, -4, -4)},
            {"addresses field", picture, inWindow(editor.ui->eStreams->viewport()).adjusted(2, 2, -2, -2)},
        });
    }

    // The small windows of fixed look: every label with text in them.
    void about_and_delete_windows_are_readable_on_any_palette_data() { palettes_data(); }
    void about_and_delete_windows_are_readable_on_any_palette()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        AboutDialog about(nullptr, "http://sonetra.example/");
        DelConfirmDialogCL confirm(nullptr);
        confirm.setItemTitle("Jazz FM");
        for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&confirm)}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QImage picture = dialog->grab().toImage();
            QList<Sample> samples;
            // isVisible() is false for the children of a hidden dialog, so the labels can be
            // collected only after show(). Labels that are empty or hold a picture have no text to
            // measure.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty() && !label->pixmap())
                    samples.append({dialog->metaObject()->className() + QString(" ") + label->objectName(), picture,
                                    inWindow(label)});
            // An empty list would pass checkReadable() without measuring anything.
            QVERIFY(!samples.isEmpty());
            checkReadable(samples);
            dialog->hide();
        }
    }

    void directory_text_is_readable_on_any_palette_data() { palettes_data(); }
    void directory_text_is_readable_on_any_palette()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        DirectoryDialog dialog("http://127.0.0.1:9/", NetworkSettings(), nullptr);
        // The country is filled in and the name is left empty, so one field shows ordinary text
        // and the other its placeholder, which has a palette colour of its own.
        dialog.leCountry->setText("DE");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage picture = dialog.grab().toImage();
        if (qEnvironmentVariableIsSet("SONETRA_SCREENSHOT_DIR"))
            picture.save(qEnvironmentVariable("SONETRA_SCREENSHOT_DIR") + "/directory-" + QTest::currentDataTag() + ".png");
        checkReadable({
            {"name placeholder", picture, inWindow(dialog.leName).adjusted(4, 4, -4, -4)},
            {"country field", picture, inWindow(dialog.leCountry).adjusted(4, 4, -4, -4)},
            {"Search", picture, inWindow(dialog.pbSearch).adjusted(4, 4, -4, -4)},
        });
    }
};

int main(int argc, char** argv)
{
    return runInFreshProfile<ReadabilityTest>(argc, argv);
}

#include "tst_readability.moc"
