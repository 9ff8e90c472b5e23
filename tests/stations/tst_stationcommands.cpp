// The station commands on a bare tree view and filter field, offscreen, without the main window:
// filtering, the add/folder/rename/delete/edit/export commands, moving stations by drag and drop,
// drops of playlists and links, activation and the desktop's choices that ask for playback, and
// the playing record that follows moves, deletions and new URLs.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

#include "delconfirmdialogcl.h"
#include "httpfixture.h"
#include "laststation.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "radioedit.h"
#include "rtreeview.h"
#include "stationcommands.h"
#include "stationtest.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"

using namespace stationtest;

// Each test writes a small station list to a temporary folder, builds a window around it, drives
// the commands with synthetic keys, clicks and drops, and then checks the result in up to three
// places: the sorted view, the model in memory and the list file read back. Dialogs run their own
// event loops and block the test, so the code that answers one is queued before the key or click
// that opens it. Indexes from the view belong to the sorting proxy and must be mapped to the
// source model before the commands take them. The folder and the local web server outlive single
// tests.
Q_DECLARE_METATYPE(StationSource)

namespace {
// One leading blank per level of depth, then tab-separated title, playlist address and stream
// addresses; a line with only a title is a folder. Smooth Jazz FM stands before Blues Club on
// purpose: the file keeps this order while the view sorts by title, so file and view expectations
// differ. Many tests rely on these titles, on their being unique and on the three top-level
// folders.
const QByteArray fixtureList =
    "Jazz\n"
    " Smooth Jazz FM\thttp://j/p.pls\thttp://127.0.0.1:19199/jazz\t\n"
    " Blues Club\thttp://j/b.pls\thttp://127.0.0.1:19199/blues\t\n"
    "Rock\n"
    " Classic Rock\thttp://r/p.pls\thttp://r/1\thttp://r/2\thttp://r/3\t\n"
    " Jazz Rock Fusion\thttp://r/f.pls\thttp://r/f\t\n"
    " Sub\n"
    "  Deep jazz\thttp://d/p.pls\thttp://d/1\t\n"
    "Talk\n"
    " News 24\thttp://t/p.pls\thttp://t/1\t\n";

// Writes the rows in the order the model shows them, with children in braces, for example
// "Rock{Classic Rock,Sub{Deep jazz}}". Only titles appear, so a folder without visible children
// looks like a station here; addresses are compared through dumpTree instead.
QString dumpView(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList parts;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        if (model->rowCount(index) > 0)
            text += "{" + dumpView(model, index) + "}";
        parts << text;
    }
    return parts.join(",");
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every data row.
// A slot ending in _data only supplies the rows for the slot of the same name, and it runs before
// init(), so it must not touch the window, the tree or the commands.
class StationCommandsTest : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run. init() rewrites the station list in it for every row, but
    // other files the tests put here stay, so each test uses its own file names.
    QTemporaryDir dir;
    // Shared by all tests, so its list of requests keeps growing; a test that counts requests
    // clears it first.
    HttpFixture http;
    // What hosts the commands in the player: a window holding the tree and the filter field.
    QWidget* window = nullptr;
    RTreeView* tree = nullptr;
    StationCommands* commands = nullptr;
    std::unique_ptr<QObject> watchers;  // pending whenModal watchers; gone with each test

    // Runs act on the first modal dialog of type T that shows up within ten seconds, and again
    // every 300 ms while that dialog stays open (a file dialog may still be loading its folder
    // and ignore the first accept).
    template <typename T>
    void whenModal(std::function<void(T*)> act)
    {
        // A timer is needed because the caller is about to block in the dialog's event loop, and
        // only events delivered by that loop can reach the dialog. As a child of the watchers
        // object it dies in cleanup(), so its callback cannot run later with references to locals
        // of a finished test.
        auto* timer = new QTimer(watchers.get());
        timer->setInterval(20);
        auto clock = std::make_shared<QElapsedTimer>();
        // Held through a shared pointer because the lambda is not mutable yet has to remember the
        // dialog between ticks. The inner QPointer turns null when the dialog is deleted, so no
        // stale address is ever compared or passed on.
        auto acted = std::make_shared<QPointer<T>>();
        clock->start();
        connect(timer, &QTimer::timeout, timer, [timer, clock, acted, act]() {
            T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (*acted) {
                // Once the dialog acted on is no longer the active modal one, whether closed or
                // covered by another, the watcher has done its job and removes itself.
                if (dialog != acted->data()) {
                    timer->stop();
                    timer->deleteLater();
                } else if (clock->elapsed() > 300) {
                    clock->restart();
                    act(dialog);
                }
                return;
            }
            if (!dialog) {
                // The clock has run since whenModal() was called, so it measures the wait for the
                // dialog here. Giving up is silent: a test notices only through the values its
                // callback did not set.
                if (clock->elapsed() > 10000) {
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
            *acted = dialog;
            // From here on the clock measures the time since the last action, which is what the
            // 300 ms check above needs.
            clock->restart();
            act(dialog);
        });
        timer->start();
    }

    QString dataFolder() const { return dir.path() + "/"; }
    QString listPath() const { return dataFolder() + "radiolist.txt"; }
    RTreeView* view() const { return tree; }
    // This is the proxy, so rows are sorted and those filtered out are missing. Its indexes must
    // not be handed to the source model unmapped.
    QAbstractItemModel* shown() const { return view()->model(); }

    // The view (proxy) index of the first item with this title, searched depth first.
    QModelIndex find(const QString& title, const QModelIndex& parent = QModelIndex()) const
    {
        // A folder is compared before its children and the match is on the exact title, so "Jazz"
        // gives the folder and not Smooth Jazz FM. An item hidden by the filter is not found, and
        // the answer is then an invalid index.
        for (int row = 0; row < shown()->rowCount(parent); ++row) {
            const QModelIndex index = shown()->index(row, 0, parent);
            if (index.data().toString() == title)
                return index;
            const QModelIndex below = find(title, index);
            if (below.isValid())
                return below;
        }
        return QModelIndex();
    }

    TreeItem* item(const QModelIndex& viewIndex) const
    {
        // Gives the item of the live model, not a copy, so its radio pointer can be compared with
        // the playing record by address.
        return commands->model()->getItem(commands->proxy()->mapToSource(viewIndex));
    }

    // The tree as the file on disk reads back.
    QString fileTree() const
    {
        // A second model is loaded from disk, so this sees only what has really been saved. A
        // change made in memory but not written shows up as a difference.
        TreeModel reread(listPath());
        return dumpTree(reread.rootItem);
    }

    void select(const QString& title)
    {
        // An empty title stands for no current item at all, the state the rows with an empty
        // "current" column test.
        if (title.isEmpty()) {
            view()->selectionModel()->clear();
            view()->setCurrentIndex(QModelIndex());
            return;
        }
        const QModelIndex index = find(title);
        // A failing check leaves only this helper, not the test that called it. The test is marked
        // as failed but its next lines still run.
        QVERIFY2(index.isValid(), qPrintable("no item " + title));
        view()->setCurrentIndex(index);
    }

    // A drag entering the tree and dropped at a point of its viewport, as the platform's drag
    // delivers it (the drop goes to the widget that accepted the entering drag).
    void drop(QMimeData* mime, const QPoint& at)
    {
        // Both actions are offered, so the tree can accept an internal move as well as files and
        // links from outside. The events are sent straight to the viewport, without a QDrag, so no
        // drag loop blocks the test.
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &enter);
        // If the entering drag is refused, the platform would never deliver the drop, so going on
        // would test something that cannot happen.
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &move);
        QDropEvent event(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
        QVERIFY(event.isAccepted());
    }

    // The play command takes an index of the source model while find() returns one of the proxy;
    // this bridges the two.
    QModelIndex sourceOf(const QModelIndex& viewIndex) const { return commands->proxy()->mapToSource(viewIndex); }

    // Works only for rows that are laid out, which is why init() expands every folder: an item in
    // a collapsed folder has an empty rectangle.
    QPoint centreOf(const QString& title) { return view()->visualRect(find(title)).center(); }
    // Five pixels above the lower edge. The fixture fills only ten rows of a window 700 pixels
    // high, so this point lies below the last one; a much longer list or a smaller window would
    // put an item here.
    QPoint emptySpace() { return QPoint(20, view()->viewport()->height() - 5); }

    // The open in-place editor of the tree, if any.
    QLineEdit* editor() const
    {
        // The view creates its editors as children of the viewport. A closed one can linger until
        // its deferred deletion is carried out, so hidden editors are passed over.
        for (QLineEdit* edit : view()->viewport()->findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }

    void typeIntoEditor(const QString& text)
    {
        // Waits because the editor may open only after the event loop has run. The text is
        // selected first so that typing replaces the old title, and Return commits it; the last
        // wait makes sure the view has closed the editor before the caller looks at the model.
        QTRY_VERIFY2(editor(), "no in-place editor opened");
        QLineEdit* edit = editor();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(!editor());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // QSignalSpy can record an argument of this type only when the type is known to the
        // meta-object system.
        qRegisterMetaType<StationSource>();
        QVERIFY(http.listen());
        // Forty small playlists, /p0.m3u to /p39.m3u, each with one stream whose number matches
        // its path. That is more than the 32 links a drop takes, so the limit can be seen, and the
        // numbers tell which link a station came from.
        for (int n = 0; n < 40; ++n)
            http.answer("/p" + QByteArray::number(n) + ".m3u", 200,
                        "#EXTM3U\nhttp://s.example/" + QByteArray::number(n) + "\n");
    }

    // The order matters: the list file has to be on disk before the commands are created, since
    // they take their stations from that folder, and the tree must have its final settings by then
    // as well.
    void init()
    {
        watchers.reset(new QObject);
        writeFile(listPath(), fixtureList);
        window = new QWidget();
        auto* layout = new QVBoxLayout(window);
        tree = new RTreeView(window);
        tree->setObjectName("radioTree");
        // As the player's form sets the tree up.
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // These settings decide how the view reacts to drags and clicks. If the form of the player
        // changes them, they have to be changed here too, or the tests exercise a tree that no
        // user sees.
        tree->setDragDropMode(QAbstractItemView::DragDrop);
        tree->setDefaultDropAction(Qt::MoveAction);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setHeaderHidden(true);
        auto* filter = new QLineEdit(window);
        filter->setObjectName("filterPatternLineEdit");
        layout->addWidget(tree);
        layout->addWidget(filter);
        commands = new StationCommands(tree, filter, dataFolder(), window);
        window->resize(800, 700);
        window->show();
        QApplication::setActiveWindow(window);
        // Shortcuts and keyboard focus depend on the active window, so keys sent before activation
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(window));
        view()->expandAll();
    }

    void cleanup()
    {
        // Goes first, so that no waiting callback can fire while the window is being torn down.
        watchers.reset();
        // The tree and the filter field are children of the window and are deleted with it. The
        // member pointers are cleared afterwards so that nothing keeps an address from the
        // previous row.
        delete window;
        window = nullptr;
        tree = nullptr;
        commands = nullptr;
        // The remembered station is kept outside the window and would survive into the next test,
        // where playFromDesktop() or playNext() could pick it up. An empty source wipes it.
        rememberLastStation(StationSource());
    }

    void filter_field_filters_the_tree_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("visible");
        // Matching ignores case. A folder stays when something below it matches, as Rock and Sub
        // do for Deep jazz, but a matching folder does not bring its other stations along: Blues
        // Club is hidden although its folder is called Jazz.
        QTest::newRow("lower case word")
            << "jazz" << "Jazz{Smooth Jazz FM},Rock{Jazz Rock Fusion,Sub{Deep jazz}}";
        QTest::newRow("caret and a letter") << "^b" << "Jazz{Blues Club}";
        QTest::newRow("expression") << "news|classic" << "Rock{Classic Rock},Talk{News 24}";
        // A lone parenthesis is no valid expression, so it is searched for literally. No title
        // contains one, hence the empty view.
        QTest::newRow("unfinished expression is plain text") << "(" << "";
        QTest::newRow("nothing") << "zzz" << "";
    }
    void filter_field_filters_the_tree()
    {
        QFETCH(QString, typed);
        QFETCH(QString, visible);
        auto* field = window->findChild<QLineEdit*>("filterPatternLineEdit");
        // The keys arrive one at a time, so the filter also passes through every shorter pattern,
        // such as "news|" on the way to "news|classic", and must cope with each.
        QTest::keyClicks(field, typed);
        QCOMPARE(dumpView(shown()), visible);
        field->clear();
        // Clearing the field brings everything back, in sorted order: Blues Club before Smooth
        // Jazz FM, the reverse of the file.
        QCOMPARE(dumpView(shown()),
                 QString("Jazz{Blues Club,Smooth Jazz FM},Rock{Classic Rock,Jazz Rock Fusion,"
                         "Sub{Deep jazz}},Talk{News 24}"));
    }

    void insert_key_adds_a_station_data()
    {
        // The new station comes first in its folder; "where" is what must stand just before it.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("where");
        // This column is a regular expression. The caret ties the new station to the very start of
        // the dump, which means the first place at the top level, and the braces in the rows below
        // are escaped because they are special characters there.
        QTest::newRow("no current item: top level") << "" << "^";
        QTest::newRow("folder current: into the folder") << "Jazz" << "Jazz\\{";
        QTest::newRow("station current: into its folder") << "Deep jazz" << "Sub\\{";
    }
    void insert_key_adds_a_station()
    {
        QFETCH(QString, current);
        QFETCH(QString, where);
        select(current);
        bool opened = false;
        // The editor opens without a playlist address, so there is nothing to load and the button
        // has to be disabled. The addresses typed here lack a scheme in two places and have an
        // empty line between the streams, to show how each is stored.
        whenModal<RadioEdit>([&opened](RadioEdit* editor) {
            opened = true;
            QVERIFY(!editor->findChild<QPushButton*>("pbLoadURLs")->isEnabled());
            editor->findChild<QLineEdit*>("eRadioTitle")->setText("Added");
            editor->findChild<QLineEdit*>("ePlaylist")->setText("pl.example/x.pls");
            editor->findChild<QPlainTextEdit*>("eStreams")->setPlainText("host/a\n\nhttp://b");
            editor->findChild<QPushButton*>("pbOk")->click();
        });
        // Returns only after the dialog has closed, so the flag can be checked right away without
        // waiting.
        QTest::keyClick(window, Qt::Key_Insert);
        QVERIFY(opened);
        const QString tree = fileTree();
        const QString added = "Added[http://pl.example/x.pls|http://host/a||http://b]";
        QVERIFY2(QRegularExpression(where + QRegularExpression::escape(added)).match(tree).hasMatch(), qPrintable(tree));
        QCOMPARE(tree.count("Added["), 1);
        QVERIFY(find("Added").isValid());
    }

    void cancelled_new_station_adds_nothing()
    {
        whenModal<RadioEdit>([](RadioEdit* editor) {
            editor->findChild<QLineEdit*>("eRadioTitle")->setText("Never");
            editor->findChild<QPushButton*>("pbCancel")->click();
        });
        // Taken from disk before the key press, so any write caused by the cancelled dialog would
        // show.
        const QString before = fileTree();
        QTest::keyClick(window, Qt::Key_Insert);
        QCOMPARE(fileTree(), before);
        QVERIFY(!find("Never").isValid());
    }

    void plus_key_adds_a_folder_and_names_it_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("menuOnEmptySpace");
        QTest::addColumn<QString>("expected");
        // An empty folder reads back from the file as a station without addresses.
        QTest::newRow("no current item") << "" << false << "Podcasts,Jazz";
        QTest::newRow("folder current") << "Rock" << false << "Rock{Podcasts,";
        QTest::newRow("station current") << "News 24" << false << "Talk{Podcasts,";
        // News 24 is still the current item here, yet the folder must land at the top level: a
        // menu opened on empty space counts for more than the current item.
        QTest::newRow("after a menu on empty space") << "News 24" << true << "Podcasts,Jazz";
    }
    void plus_key_adds_a_folder_and_names_it()
    {
        QFETCH(QString, current);
        QFETCH(bool, menuOnEmptySpace);
        QFETCH(QString, expected);
        select(current);
        if (menuOnEmptySpace) {
            // Queued before the menu is opened because showContextMenu() does not return until the
            // menu closes. The delay gives the popup time to become the active one.
            QTimer::singleShot(100, []() {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QStringList texts;
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        texts << action->text();
                // Closed before anything is compared: a menu left open would hold the test.
                menu->close();
                // On empty space: a new folder, and the directory; nothing about a station.
                QCOMPARE(texts.size(), 2);
                QVERIFY2(texts.last().startsWith("Find stations online"), qPrintable(texts.join('|')));
            });
            commands->showContextMenu(emptySpace());
        }
        QTest::keyClick(window, Qt::Key_Plus);
        // The folder is already in the tree under its default title before the user has typed
        // anything; the in-place editor then only renames it.
        QVERIFY(find("New folder").isValid());
        typeIntoEditor("Podcasts");
        QVERIFY(find("Podcasts").isValid());
        // Checked on the live item, because the file alone cannot tell an empty folder from a
        // station without addresses.
        QVERIFY(item(find("Podcasts"))->isFolder());
        const QString tree = fileTree();
        QVERIFY2(tree.contains(expected), qPrintable(tree));
    }

    void context_menu_offers_the_commands_of_the_item_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("actions");
        // The directory comes last, after a separator, on every menu.
        QTest::newRow("folder") << "Rock"
                                << QStringList{"New folder", "Add station", "Rename", "Delete", "",
                                               "Find stations online..."};
        // A separator has an empty text, which is the "" before the last entry. Edit and Export
        // are offered only for a station, New folder only for a folder.
        QTest::newRow("station") << "Classic Rock"
                                 << QStringList{"Edit radio", "Export", "Add station", "Rename", "Delete", "",
                                                "Find stations online..."};
    }
    void context_menu_offers_the_commands_of_the_item()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, actions);
        QStringList seen;
        QTimer::singleShot(100, [&seen]() {
            // Without a popup the list stays empty and the comparison after the menu fails, so a
            // menu that never opened does not pass unnoticed.
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                seen << action->text();
            menu->close();
        });
        commands->showContextMenu(centreOf(title));
        QCOMPARE(seen, actions);
        // A menu on an item must leave this flag off, or the next new folder would go to the top
        // level instead of next to the item.
        QVERIFY(!commands->menuWasOnEmptySpace());
    }

    void rename_changes_title_and_file()
    {
        select("Classic Rock");
        window->findChild<QAction*>("renameRowAction")->trigger();
        typeIntoEditor("Classic Rock 2");
        QVERIFY(find("Classic Rock 2").isValid());
        // The title is held in the station's own record as well as shown by the view, and a rename
        // has to reach both, besides the file.
        QCOMPARE(item(find("Classic Rock 2"))->radio->title, QString("Classic Rock 2"));
        QVERIFY(fileTree().contains("Classic Rock 2[http://r/p.pls|http://r/1|http://r/2|http://r/3]"));
    }

    void click_on_the_current_item_starts_renaming()
    {
        const QPoint at = centreOf("Blues Club");
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        // Waits longer than the double-click interval for two reasons: a rename started by the
        // first click would have opened its editor by now, and the second click can no longer be
        // taken as half of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QVERIFY(!editor());  // that click only made it current
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(editor());
    }

    void delete_asks_first_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("after");
        // Built from the fixture rather than written out, so the expectation follows when the list
        // changes. The order is that of the file, which is why the row below removes Blues Club
        // together with the comma before it.
        const QString all = fileTreeOf(fixtureList);
        QTest::newRow("cancel keeps the station") << "Blues Club" << false << "Blues Club" << all;
        QTest::newRow("station removed")
            << "Blues Club" << true << "Blues Club"
            << QString(all).replace(",Blues Club[http://j/b.pls|http://127.0.0.1:19199/blues]", "");
        QTest::newRow("folder removed with its stations")
            << "Rock" << true << "Rock"
            << "Jazz{Smooth Jazz FM[http://j/p.pls|http://127.0.0.1:19199/jazz],Blues "
               "Club[http://j/b.pls|http://127.0.0.1:19199/blues]},Talk{News 24[http://t/p.pls|http://t/1]}";
        // With nothing current the dialog still opens, showing the header's text, and confirming
        // it must leave the list as it is.
        QTest::newRow("no current item asks about the header") << "" << true << "Title" << all;
    }
    void delete_asks_first()
    {
        QFETCH(QString, current);
        QFETCH(bool, confirm);
        QFETCH(QString, label);
        QFETCH(QString, after);
        select(current);
        QString shownLabel;
        whenModal<DelConfirmDialogCL>([&](DelConfirmDialogCL* dialog) {
            shownLabel = dialog->findChild<QLabel*>("lItemTitle")->text();
            dialog->findChild<QPushButton*>(confirm ? "pbOk" : "pbCancel")->click();
        });
        QTest::keyClick(window, Qt::Key_Delete);
        QCOMPARE(shownLabel, label);
        QCOMPARE(fileTree(), after);
        // The dialog must not stay behind as a hidden child of the window, where repeated
        // deletions would pile them up.
        QVERIFY(!window->findChild<DelConfirmDialogCL*>());
    }

    void deleting_the_playing_station_stops_playback_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing: stop asked for") << true;
        QTest::newRow("stopped already: nothing to stop") << false;
    }
    void deleting_the_playing_station_stops_playback()
    {
        QFETCH(bool, playing);
        QSignalSpy stops(commands, &StationCommands::stopRequested);
        // The station is deleted through its folder, Jazz, and not directly, so the check for the
        // playing record has to look below the deleted item too.
        commands->play(sourceOf(find("Smooth Jazz FM")));
        commands->setPlaybackIdle(!playing);
        select("Jazz");
        whenModal<DelConfirmDialogCL>([](DelConfirmDialogCL* dialog) { dialog->accept(); });
        QTest::keyClick(window, Qt::Key_Delete);
        QVERIFY(!find("Smooth Jazz FM").isValid());
        // The record goes away with its tree item, so the pointer has to be cleared whether or not
        // anything is playing; only the stop request depends on the playback state.
        QVERIFY(commands->playingRecord() == nullptr);
        QCOMPARE(stops.count(), playing ? 1 : 0);
    }

    void deleting_another_station_keeps_the_playing_one()
    {
        QSignalSpy stops(commands, &StationCommands::stopRequested);
        commands->play(sourceOf(find("Classic Rock")));
        commands->setPlaybackIdle(false);
        select("Talk");
        whenModal<DelConfirmDialogCL>([](DelConfirmDialogCL* dialog) { dialog->accept(); });
        QTest::keyClick(window, Qt::Key_Delete);
        QVERIFY(!find("News 24").isValid());
        // Compares addresses, not titles: the commands must still point to the very record the
        // tree holds.
        QCOMPARE(commands->playingRecord(), item(find("Classic Rock"))->radio);
        QCOMPARE(stops.count(), 0);
    }

    void new_urls_of_the_playing_station_are_kept_in_its_record_and_file()
    {
        commands->play(sourceOf(find("Blues Club")));
        commands->replaceStationUrls({"http://new/1", "http://new/2"});
        QCOMPARE(*item(find("Blues Club"))->radio->urls, (QStringList{"http://new/1", "http://new/2"}));
        QVERIFY2(fileTree().contains("Blues Club[http://j/b.pls|http://new/1|http://new/2]"), qPrintable(fileTree()));

        // Something outside the tree plays now: no record takes what the player finds for it.
        const QString before = fileTree();
        commands->forgetPlayingRecord();
        commands->replaceStationUrls({"http://other/1"});
        QCOMPARE(fileTree(), before);
    }

    void edit_changes_the_station_everywhere()
    {
        select("News 24");
        whenModal<RadioEdit>([](RadioEdit* editor) {
            QCOMPARE(editor->findChild<QLineEdit*>("eRadioTitle")->text(), QString("News 24"));
            QCOMPARE(editor->findChild<QPlainTextEdit*>("eStreams")->toPlainText(), QString("http://t/1"));
            // The tab becomes a blank when stored. A tab separates the fields of the list file, so
            // one kept in the title would shift everything after it when the file is read back.
            editor->findChild<QLineEdit*>("eRadioTitle")->setText("Alpha News\t24");
            editor->findChild<QPlainTextEdit*>("eStreams")->setPlainText("http://t/1\nhttp://t/2");
            editor->findChild<QPushButton*>("pbOk")->click();
        });
        window->findChild<QAction*>("editRadioAction")->trigger();
        QVERIFY(find("Alpha News 24").isValid());
        QVERIFY(fileTree().contains("Talk{Alpha News 24[http://t/p.pls|http://t/1|http://t/2]}"));
    }

    void export_writes_the_playlist_and_offers_to_show_it()
    {
        select("Classic Rock");
        const QString target = dir.path() + "/classic.pls";
        QString question;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            // The question appears only after the file dialog has been accepted, while the export
            // command is still running, so its watcher has to be in place before accept().
            // Answering No keeps the test from opening a file manager.
            whenModal<QMessageBox>([&](QMessageBox* box) {
                question = box->text();
                box->button(QMessageBox::No)->click();
            });
            // Typed as a user would: selectFile alone is at times undone while the dialog is
            // still reading the folder.
            dialog->setDirectory(QFileInfo(target).path());
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // has no such child.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(target);
            // accept() is protected in QFileDialog but public in QDialog, so the call goes through
            // the base class; being virtual, it still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        });
        window->findChild<QAction*>("exportRowAction")->trigger();
        QCOMPARE(question, QString("Show the playlist in the file manager?"));
        // Each address gets its own numbered entry and every entry repeats the station's title, so
        // three streams give NumberOfEntries=3.
        QCOMPARE(readFile(target),
                 QByteArray("[playlist]\nNumberOfEntries=3\nTitle1=Classic Rock\nFile1=http://r/1\n"
                            "Title2=Classic Rock\nFile2=http://r/2\nTitle3=Classic Rock\nFile3=http://r/3\n"));
    }

    void dragged_station_moves_once_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QString>("expected");
        // A moved station comes first in its new folder. Dropped on a station it goes into that
        // station's folder, and dropped on empty space it goes to the top level, ahead of Jazz.
        QTest::newRow("onto a folder") << "Classic Rock" << "Talk"
                                       << "Talk{Classic Rock[http://r/p.pls|http://r/1|http://r/2|http://r/3],News";
        QTest::newRow("onto a station") << "Classic Rock" << "Deep jazz"
                                        << "Sub{Classic Rock[http://r/p.pls|http://r/1|http://r/2|http://r/3],Deep";
        QTest::newRow("onto empty space") << "Deep jazz" << ""
                                          << "Deep jazz[http://d/p.pls|http://d/1],Jazz{";
    }
    void dragged_station_moves_once()
    {
        QFETCH(QString, station);
        QFETCH(QString, onto);
        QFETCH(QString, expected);
        const QModelIndex dragged = find(station);
        view()->setCurrentIndex(dragged);
        // The caller owns the data returned by mimeData(), hence the unique_ptr; it has to live
        // until the drop has been handled.
        std::unique_ptr<QMimeData> mime(shown()->mimeData({dragged}));
        const QPoint at = onto.isEmpty() ? emptySpace() : centreOf(onto);
        // Guards the test itself: the point must hit an item exactly when the row names one,
        // otherwise a change in layout would silently test another case.
        QVERIFY(!view()->indexAt(at).isValid() == onto.isEmpty());

        // These two calls stand in for the start and the end of a real drag, and the drop must
        // come between them. Reporting a move at the end must not remove the station a second
        // time.
        view()->beginStationMove(dragged);
        drop(mime.get(), at);
        view()->endStationMove(Qt::MoveAction);

        const QString tree = fileTree();
        QVERIFY2(tree.contains(expected), qPrintable(tree));
        // The bracket limits the count to stations with exactly this title at the end of the name.
        // One hit on disk and one in memory show that the move neither lost the station nor left a
        // copy.
        QCOMPARE(tree.count(station + "["), 1);
        QCOMPARE(dumpTree(commands->model()->rootItem).count(station + "["), 1);
    }

    void moving_the_playing_station_keeps_it_playing()
    {
        commands->play(sourceOf(find("Classic Rock")));
        const QModelIndex dragged = find("Classic Rock");
        std::unique_ptr<QMimeData> mime(shown()->mimeData({dragged}));
        view()->beginStationMove(dragged);
        drop(mime.get(), centreOf("Talk"));
        view()->endStationMove(Qt::MoveAction);
        // After the move the playing record must be the one that now sits in Talk. Reading its
        // third address, index 2, shows that the record still has its whole content.
        QCOMPARE(commands->playingRecord(), item(find("Classic Rock"))->radio);
        QCOMPARE(commands->playingRecord()->getURL(2), QString("http://r/3"));
    }

    void folders_cannot_be_dragged()
    {
        // Only stations may be moved by dragging; a folder lacks the drag flag, so the view never
        // starts a drag for it.
        QVERIFY(!(shown()->flags(find("Rock")) & Qt::ItemIsDragEnabled));
        QVERIFY(shown()->flags(find("News 24")) & Qt::ItemIsDragEnabled);
    }

    void dropped_pls_file_becomes_a_station()
    {
        const QString path = dir.path() + "/dropped.pls";
        // The title comes from Title1, and the file's own URL is stored as the playlist address,
        // so the station can be traced back to the file it came from.
        writeFile(path, "[playlist]\nNumberOfEntries=2\nFile1=http://x/1\nTitle1=Dropped FM\nFile2=http://x/2\n");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        drop(&mime, centreOf("Rock"));
        const QString url = QUrl::fromLocalFile(path).toString();
        QVERIFY2(fileTree().contains(QString("Rock{Dropped FM[%1|http://x/1|http://x/2],").arg(url)),
                 qPrintable(fileTree()));
    }

    void dropped_links_use_the_first_32()
    {
        QList<QUrl> links;
        for (int n = 0; n < 40; ++n)
            links << QUrl(http.url(QString("/p%1.m3u").arg(n)));
        QMimeData mime;
        mime.setUrls(links);
        // Requests of earlier tests would otherwise count towards the 32.
        http.requests.clear();
        drop(&mime, emptySpace());
        const TreeItem* root = commands->model()->rootItem;
        // The downloads go on after the drop has returned, so the test waits for the stations: the
        // three folders of the fixture plus 32 new ones make 35.
        QTRY_COMPARE_WITH_TIMEOUT(root->childCount(), 3 + 32, 20000);
        QCOMPARE(http.requests.count(), 32);
        // A few run side by side, so they may arrive in any order.
        QStringList asked;
        // Cuts the request line down to method and path, for example "GET /p1.m3u". Whole entries
        // are compared, so /p1 cannot be mistaken for /p10.
        for (const QByteArray& request : qAsConst(http.requests))
            asked << QString::fromLatin1(request.left(request.indexOf(" HTTP")));
        for (int n = 0; n < 32; ++n)
            QVERIFY(asked.contains(QString("GET /p%1.m3u").arg(n)));
        // Each went to the top of the top level, so the last link is first.
        for (int n = 0; n < 32; ++n) {
            // Link 0 was inserted first and pushed down by the 31 after it, so it sits in row 31,
            // while link 31 is in row 0. This order has to hold even though the answers may arrive
            // in another one.
            const RadioCL* radio = root->child(31 - n)->radio;
            QVERIFY(radio);
            // The playlists served here carry no title, so each station gets the default one.
            QCOMPARE(radio->title, QString("New radio"));
            QCOMPARE(radio->getURL(0), QString("http://s.example/%1").arg(n));
        }
        const QString tree = fileTree();
        QCOMPARE(tree.count("New radio["), 32);
        for (int n = 0; n < 32; ++n)
            QVERIFY(tree.contains(QString("New radio[%1|http://s.example/%2]")
                                      .arg(http.url(QString("/p%1.m3u").arg(n))).arg(n)));
    }

    void editor_stores_what_was_typed_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("streams");
        QTest::addColumn<QString>("storedPlaylist");
        QTest::addColumn<QStringList>("storedUrls");
        QTest::newRow("no scheme gets http")
            << "host.example/p.pls" << "a.example/1\n\nhttp://b.example/2"
            << "http://host.example/p.pls"
            << QStringList{"http://a.example/1", "", "http://b.example/2"};
        QTest::newRow("any scheme kept, blanks trimmed")
            << "  mms://host/p " << "  rtsp://x/1  " << "mms://host/p" << QStringList{"rtsp://x/1"};
        QTest::newRow("leading blank before the prefix")
            << " host/p" << "" << "http://host/p" << QStringList{""};
        QTest::newRow("tab inside a stream") << "" << "http://x/1\tjunk" << ""
                                             << QStringList{"http://x/1 junk"};
    }
    void editor_stores_what_was_typed()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, streams);
        QFETCH(QString, storedPlaylist);
        QFETCH(QStringList, storedUrls);
        RadioCL radio("Old", "http://old/p.pls", new QStringList{"http://old/1"});
        RadioEdit editor(&radio, window);
        whenModal<RadioEdit>([&](RadioEdit* dialog) {
            // The leading tab disappears and the inner one becomes a blank, which gives "New
            // title".
            dialog->findChild<QLineEdit*>("eRadioTitle")->setText("\tNew\ttitle");
            dialog->findChild<QLineEdit*>("ePlaylist")->setText(playlist);
            // The load button follows the text of the playlist field as it changes, without any
            // further event.
            QCOMPARE(dialog->findChild<QPushButton*>("pbLoadURLs")->isEnabled(), !playlist.isEmpty());
            dialog->findChild<QPlainTextEdit*>("eStreams")->setPlainText(streams);
            dialog->findChild<QPushButton*>("pbOk")->click();
        });
        QCOMPARE(editor.exec(), int(QDialog::Accepted));
        QCOMPARE(radio.title, QString("New title"));
        QCOMPARE(radio.playlist, storedPlaylist);
        QCOMPARE(*radio.urls, storedUrls);
    }

    void editor_gets_streams_and_cancel_keeps_the_record()
    {
        const QString path = dir.path() + "/streams.pls";
        writeFile(path, "[playlist]\nNumberOfEntries=2\nFile1=http://g/1\nTitle1=Got\nFile2=http://g/2\n");
        RadioCL radio("", QString(), new QStringList);
        RadioEdit editor(&radio, window);
        QString title;
        QString streams;
        whenModal<RadioEdit>([&](RadioEdit* dialog) {
            dialog->findChild<QLineEdit*>("ePlaylist")->setText(QUrl::fromLocalFile(path).toString());
            dialog->findChild<QPushButton*>("pbLoadURLs")->click();
            // The second click shows that loaded streams are added to those in the field and do
            // not replace them, so both addresses appear twice. The text can be read at once
            // because the click returns only when loading is done.
            dialog->findChild<QPushButton*>("pbLoadURLs")->click();
            title = dialog->findChild<QLineEdit*>("eRadioTitle")->text();
            streams = dialog->findChild<QPlainTextEdit*>("eStreams")->toPlainText();
            dialog->findChild<QPushButton*>("pbCancel")->click();
        });
        QCOMPARE(editor.exec(), int(QDialog::Rejected));
        QCOMPARE(title, QString("Got"));
        QCOMPARE(streams, QString("http://g/1\nhttp://g/2\nhttp://g/1\nhttp://g/2"));
        QCOMPARE(radio.title, QString(""));
        // Null and not merely empty, exactly as constructed: the editor writes to the record on
        // acceptance only, so Cancel leaves even this difference alone.
        QVERIFY(radio.playlist.isNull());
        QVERIFY(radio.urls->isEmpty());
    }

    void editor_keeps_long_titles_and_addresses()
    {
        const QString title = QString("T").repeated(512);
        // The prefix is 20 characters long, so the whole address has 4096.
        const QString playlist = "http://long.example/" + QString("p").repeated(4096 - 20);
        RadioCL radio("Old", "http://old/p.pls", new QStringList);
        RadioEdit editor(&radio, window);
        whenModal<RadioEdit>([&](RadioEdit* dialog) {
            auto* titleEdit = dialog->findChild<QLineEdit*>("eRadioTitle");
            auto* playlistEdit = dialog->findChild<QLineEdit*>("ePlaylist");
            titleEdit->clear();
            // Typed and inserted text is cut at a line edit's maximum length, so a limit set too
            // low on either field would show up as a shorter string in the record.
            QTest::keyClicks(titleEdit, title);
            playlistEdit->clear();
            playlistEdit->insert(playlist);  // as a paste would
            dialog->findChild<QPushButton*>("pbOk")->click();
        });
        QCOMPARE(editor.exec(), int(QDialog::Accepted));
        QCOMPARE(radio.title, title);
        QCOMPARE(radio.playlist, playlist);
    }

    void get_streams_takes_the_text_as_the_user_means_it_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("streams");
        // Only the name is needed here; the file itself is written by the test, after init().
        const QString path = dir.path() + "/typed.pls";
        QTest::newRow("a path") << path << QUrl::fromLocalFile(path).toString() << "http://typed/1";
        // The port is known only once the server listens. That has happened by now, because
        // initTestCase() runs before any data function.
        const QString address = QString("127.0.0.1:%1/p7.m3u").arg(http.port());
        QTest::newRow("an address without a scheme") << address << "http://" + address
                                                     << "http://s.example/7";
    }
    void get_streams_takes_the_text_as_the_user_means_it()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, streams);
        writeFile(dir.path() + "/typed.pls", "[playlist]\nNumberOfEntries=1\nFile1=http://typed/1\nTitle1=Typed\n");
        RadioCL radio("", QString(), new QStringList);
        RadioEdit editor(&radio, window);
        QString got;
        whenModal<RadioEdit>([&](RadioEdit* dialog) {
            dialog->findChild<QLineEdit*>("ePlaylist")->setText(typed);
            dialog->findChild<QPushButton*>("pbLoadURLs")->click();
            got = dialog->findChild<QPlainTextEdit*>("eStreams")->toPlainText();
            dialog->findChild<QPushButton*>("pbOk")->click();
        });
        QCOMPARE(editor.exec(), int(QDialog::Accepted));
        // Loading already has to understand the typed text as a path or an address without a
        // scheme; the stored form is checked separately on the next line.
        QCOMPARE(got, streams);
        QCOMPARE(radio.playlist, stored);
    }

    void get_streams_says_why_nothing_came()
    {
        http.answer("/page.html", 200, "<!DOCTYPE html><html><body>Hi</body></html>", "Content-Type: text/html\r\n");
        RadioCL radio("", QString(), new QStringList);
        RadioEdit editor(&radio, window);
        QString message;
        // A value the editor would never produce, so the final comparison with an empty text also
        // proves that the callback ran to the point where it reads the field.
        QString streams = "untouched";
        whenModal<RadioEdit>([&](RadioEdit* dialog) {
            // Set up before the click, which does not return until the message has been closed.
            whenModal<QMessageBox>([&](QMessageBox* box) {
                message = box->text();
                box->accept();
            });
            dialog->findChild<QLineEdit*>("ePlaylist")->setText(http.url("/page.html"));
            dialog->findChild<QPushButton*>("pbLoadURLs")->click();
            streams = dialog->findChild<QPlainTextEdit*>("eStreams")->toPlainText();
            dialog->findChild<QPushButton*>("pbCancel")->click();
        });
        editor.exec();
        QVERIFY2(message.contains("web page"), qPrintable(message));
        QCOMPARE(streams, QString());
    }

    void dropped_web_page_makes_no_station_and_says_so()
    {
        http.answer("/site", 200, "<html><head><title>Radio</title></head><body>Listen</body></html>\n",
                    "Content-Type: text/html\r\n");
        const QString before = fileTree();
        QMimeData mime;
        mime.setUrls({QUrl(http.url("/site"))});
        drop(&mime, emptySpace());
        QMessageBox* box = nullptr;
        // This message does not block and belongs to the tree, so it is looked up by its object
        // name instead of being awaited with whenModal(). It comes only after the page has been
        // downloaded, hence the wait.
        QTRY_VERIFY((box = view()->findChild<QMessageBox*>("dropFailures")) && box->isVisible());
        QVERIFY2(box->text().contains("web page"), qPrintable(box->text()));
        QVERIFY2(box->text().contains(http.url("/site")), qPrintable(box->text()));
        QCOMPARE(fileTree(), before);
        QCOMPARE(commands->model()->rootItem->childCount(), 3);
        box->close();
    }

    void drop_of_silent_links_runs_side_by_side_and_can_be_cancelled()
    {
        // Paths without an answer: the server keeps each connection open and says nothing.
        QList<QUrl> links;
        for (int n = 0; n < 12; ++n)
            links << QUrl(http.url(QString("/silent%1.m3u").arg(n)));
        QMimeData mime;
        mime.setUrls(links);
        http.requests.clear();
        QElapsedTimer clock;
        clock.start();
        // No answer will ever come, so a drop that waited for its downloads would stay in this
        // call until they timed out.
        drop(&mime, emptySpace());
        // The window is not held up by the drop, and several downloads run at once.
        QVERIFY(clock.elapsed() < 2000);
        // None of the requests has been answered, so three of them can only have arrived if the
        // downloads overlap.
        QTRY_VERIFY(http.requests.count() >= 3);
        QProgressDialog* progress = nullptr;
        QTRY_VERIFY((progress = view()->findChild<QProgressDialog*>("dropProgress")) && progress->isVisible());
        // Staying below the timeout of a single download shows that the progress window appeared
        // while the first ones were still waiting, not because one had given up.
        QVERIFY(clock.elapsed() < PlaylistCL::downloadTimeoutMs);
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The window has to be deleted, not just hidden, since findChild() also finds hidden
        // children.
        QTRY_VERIFY(!view()->findChild<QProgressDialog*>("dropProgress"));
        QVERIFY(clock.elapsed() < PlaylistCL::downloadTimeoutMs);
        // No more downloads start after the cancel, and nothing was added.
        const int asked = http.requests.count();
        QTest::qWait(500);
        QCOMPARE(http.requests.count(), asked);
        // Fewer than the twelve links were requested, so the number of parallel downloads is
        // limited and the cancel really had waiting links to drop.
        QVERIFY(asked < links.size());
        QCOMPARE(commands->model()->rootItem->childCount(), 3);
        if (auto* box = view()->findChild<QMessageBox*>("dropFailures"))
            box->close();
    }

    void enter_plays_a_station_but_not_a_folder()
    {
        QSignalSpy plays(commands, &StationCommands::playRequested);
        view()->setFocus();
        select("Rock");
        QTest::keyClick(view(), Qt::Key_Return);
        // Both checks matter for a folder: no request to play, and no record left behind as the
        // playing one.
        QCOMPARE(plays.count(), 0);
        QVERIFY(commands->playingRecord() == nullptr);

        select("Blues Club");
        QTest::keyClick(view(), Qt::Key_Return);
        QCOMPARE(plays.count(), 1);
        // The request carries title, playlist and streams by value, so all of them can be compared
        // with the fixture without going back to the tree.
        const auto asked = plays.takeFirst().at(0).value<StationSource>();
        QCOMPARE(asked.title, QString("Blues Club"));
        QCOMPARE(asked.playlist, QString("http://j/b.pls"));
        QCOMPARE(asked.urls, QStringList{"http://127.0.0.1:19199/blues"});
        QCOMPARE(commands->playingRecord(), item(find("Blues Club"))->radio);
    }

    void double_click_plays_and_does_not_rename()
    {
        QSignalSpy plays(commands, &StationCommands::playRequested);
        const QPoint at = centreOf("News 24");
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        // Lets the first click run out, so the item is current when the double click comes. That
        // is the state in which a click starts renaming, and the double click must not do so.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(plays.count(), 1);
        // A rename may start with a delay, so the absence of an editor means something only after
        // this second wait.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QVERIFY(!editor());
        QCOMPARE(plays.takeFirst().at(0).value<StationSource>().title, QString("News 24"));
    }

    void play_from_the_desktop_picks_a_station_data()
    {
        // What is selected, what played last in this run, what was remembered from an earlier
        // one; what gets played, and whether the tree's record of it is kept as the playing one.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("playedBefore");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<QString>("played");
        QTest::addColumn<bool>("fromTree");
        QTest::newRow("selected station") << "News 24" << "Blues Club" << "" << true << "News 24" << true;
        // A selected folder is no station to play, so the choice falls back to the station played
        // earlier in this run.
        QTest::newRow("folder selected: the one played before") << "Rock" << "Blues Club" << "" << true << "Blues Club"
                                                                << true;
        QTest::newRow("nothing played: the one remembered in the tree") << "" << "" << "Deep jazz" << true
                                                                        << "Deep jazz" << true;
        QTest::newRow("remembered, gone from the tree: played as it was") << "" << "" << "Gone FM" << true << "Gone FM"
                                                                          << false;
        QTest::newRow("nothing at all") << "" << "" << "" << true << "" << false;
        // Even with a station selected nothing is requested, because playback is not idle.
        QTest::newRow("something plays: nothing more") << "News 24" << "" << "" << false << "" << false;
    }
    void play_from_the_desktop_picks_a_station()
    {
        QFETCH(QString, selected);
        QFETCH(QString, playedBefore);
        QFETCH(QString, remembered);
        QFETCH(bool, idle);
        QFETCH(QString, played);
        QFETCH(bool, fromTree);
        if (!playedBefore.isEmpty())
            commands->play(sourceOf(find(playedBefore)));
        if (remembered == "Gone FM")
            rememberLastStation(StationSource{"Gone FM", {"http://gone/1"}, QString()});
        else if (!remembered.isEmpty())
            rememberLastStation(StationSource{remembered, *item(find(remembered))->radio->urls, QString()});
        select(selected);
        commands->setPlaybackIdle(idle);
        // Created after the earlier play() call, so the spy counts only what playFromDesktop()
        // asks for.
        QSignalSpy plays(commands, &StationCommands::playRequested);
        commands->playFromDesktop();
        if (played.isEmpty()) {
            QCOMPARE(plays.count(), 0);
            return;
        }
        QCOMPARE(plays.count(), 1);
        QCOMPARE(plays.at(0).at(0).value<StationSource>().title, played);
        if (fromTree) {
            QCOMPARE(commands->playingRecord(), item(find(played))->radio);
            if (selected.isEmpty() && playedBefore.isEmpty())  // the remembered one is shown as current
                QCOMPARE(view()->currentIndex(), find(played));
        } else {
            // A station that is no longer in the tree plays from its remembered data, so there is
            // no record in the tree for playback to follow.
            QVERIFY(commands->playingRecord() == nullptr);
        }
    }

    void next_and_previous_stay_in_the_folder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("played");
        QTest::newRow("next") << "Blues Club" << 1 << "Smooth Jazz FM";
        QTest::newRow("next wraps around") << "Smooth Jazz FM" << 1 << "Blues Club";
        // The order is that of the view: Classic Rock, Jazz Rock Fusion, Sub. Going back from the
        // first wraps to the end, where the folder Sub is passed over, which leaves Jazz Rock
        // Fusion.
        QTest::newRow("previous skips the subfolder") << "Classic Rock" << -1 << "Jazz Rock Fusion";
        // The only station of a folder is its own neighbour and is asked for again, instead of
        // nothing happening.
        QTest::newRow("alone in its folder") << "News 24" << 1 << "News 24";
    }
    void next_and_previous_stay_in_the_folder()
    {
        QFETCH(QString, from);
        QFETCH(int, step);
        QFETCH(QString, played);
        commands->play(sourceOf(find(from)));
        QSignalSpy plays(commands, &StationCommands::playRequested);
        if (step > 0)
            commands->playNext();
        else
            commands->playPrevious();
        QCOMPARE(plays.count(), 1);
        QCOMPARE(plays.at(0).at(0).value<StationSource>().title, played);
        QCOMPARE(commands->playingRecord(), item(find(played))->radio);
        // The selection follows to the station now playing, so the tree shows where stepping has
        // led.
        QCOMPARE(view()->currentIndex(), find(played));
    }

    void next_without_a_station_played_starts_from_the_remembered_one()
    {
        rememberLastStation(StationSource{"Classic Rock", *item(find("Classic Rock"))->radio->urls, QString()});
        QSignalSpy plays(commands, &StationCommands::playRequested);
        commands->playNext();
        QCOMPARE(plays.count(), 1);
        // The remembered station is only the starting point: the one after it in the same folder
        // is played, not Classic Rock itself.
        QCOMPARE(plays.at(0).at(0).value<StationSource>().title, QString("Jazz Rock Fusion"));
    }

    void found_station_goes_into_the_selected_folder_and_the_file_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("where");
        // The playlist address is empty, so nothing stands before the bar. The new station comes
        // first in its folder, and the tab in the title passed in below is stored as a blank.
        QTest::newRow("folder selected") << "Talk" << "Talk{Found FM[|http://found/1],News 24";
        QTest::newRow("station selected: beside it") << "Deep jazz" << "Sub{Found FM[|http://found/1],Deep jazz";
    }
    void found_station_goes_into_the_selected_folder_and_the_file()
    {
        QFETCH(QString, current);
        QFETCH(QString, where);
        select(current);
        commands->addFoundStation("Found\tFM", "http://found/1");
        QVERIFY(find("Found FM").isValid());
        QVERIFY2(fileTree().contains(where), qPrintable(fileTree()));
    }

private:
    // Used by a data function, which runs before init() has written the list, so it works in a
    // folder of its own and leaves the shared one alone. It goes through the same reader as
    // fileTree(), which makes the two dumps comparable.
    static QString fileTreeOf(const QByteArray& bytes)
    {
        QTemporaryDir other;
        writeFile(other.path() + "/radiolist.txt", bytes);
        TreeModel model(other.path() + "/radiolist.txt");
        return dumpTree(model.rootItem);
    }
};

int main(int argc, char** argv)
{
    // Settings and data of the window go to a throw-away place, and sound to no device.
    QTemporaryDir home;
    // The environment must be set before the application object exists, because settings paths and
    // the audio driver may be looked up from then on. The temporary folder is declared first so
    // that it outlives the application and is removed last.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    StationCommandsTest test;
    // The result is zero only when every test passed, so it serves directly as the exit code.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stationcommands.moc"
