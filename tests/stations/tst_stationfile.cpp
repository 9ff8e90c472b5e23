// The station record, the tree and the station list file: records and their drag encoding,
// the file grammar read and written back byte for byte, the model and its filter proxy under
// the toolkit's model checker, and saves that survive a kill.
#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

#include "radiocl.h"
#include "stationtest.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"

using namespace stationtest;

namespace {
// Walks the model through rowCount, index and data alone, as a view would, so it shows what the
// proxy lets through. Siblings are joined with commas and children put in braces, as in
// "Rock{Sub{Deep jazz}}". An item without visible rows gets no braces, so here an empty folder and
// a station look alike.
QString dumpProxy(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList parts;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        if (model->rowCount(index) > 0)
            text += "{" + dumpProxy(model, index) + "}";
        parts << text;
    }
    return parts.join(",");
}

// The word "jazz" occurs in a top folder, in stations and one level further down, so a filter test
// can tell a match on the item itself from a match below it. The stations under Jazz are
// deliberately out of alphabetical order, which lets the same fixture show that sorting works.
const QByteArray filterFixture =
    "Jazz\n"
    " Smooth Jazz FM\tp\t\n"
    " Blues Club\tp\t\n"
    "Rock\n"
    " Classic Rock\tp\t\n"
    " Jazz Rock Fusion\tp\t\n"
    " Sub\n"
    "  Deep jazz\tp\t\n"
    "Talk\n"
    " News 24\tp\t\n";
}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The tests share nothing but the temporary directory, and init() clears the
// list file from it.
class StationFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString listPath() const { return dir.path() + "/radiolist.txt"; }

private slots:
    // Runs before every test and every data row. Without a file, a new TreeModel starts from the
    // default list, so a test that needs other contents must write them first.
    void init()
    {
        QVERIFY(dir.isValid());
        // The result is ignored because the file is usually absent already.
        QFile::remove(listPath());
    }

    void record_survives_drag_encoding_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("full") << "Radio One" << "http://a/p.pls"
                              << QStringList{"http://a/1", "http://a/2"};
        // A null string and an empty one are different values in a QDataStream, so the null
        // playlist gets its own row beside the empty one below.
        QTest::newRow("no urls, null playlist") << "Bare" << QString() << QStringList();
        QTest::newRow("non-ascii and empty url") << QString::fromUtf8("Café Ω") << ""
                                                 << QStringList{"", "http://x/ü"};
    }
    void record_survives_drag_encoding()
    {
        QFETCH(QString, title);
        QFETCH(QString, playlist);
        QFETCH(QStringList, urls);
        RadioCL original(title, playlist, new QStringList(urls));
        // The writing stream lives in its own block, so it is closed before the bytes are read.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << &original;
        }
        RadioCL copy;
        QDataStream in(&bytes, QIODevice::ReadOnly);
        in >> &copy;
        QCOMPARE(copy.title, title);
        QCOMPARE(copy.playlist, playlist);
        // QCOMPARE treats a null and an empty QString as equal, so nullness has to be compared
        // separately.
        QCOMPARE(copy.playlist.isNull(), playlist.isNull());
        QCOMPARE(*copy.urls, urls);
        // The reader must consume exactly what the writer produced. Drag payloads put records one
        // after another, and a single byte left over would shift each record behind it.
        QVERIFY(in.atEnd());
    }

    void record_read_from_a_lying_payload_stays_small()
    {
        // Another program may offer our drag type with a count it does not deliver.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Written by hand in the record's stream order: title, playlist, URL count, then the
            // URLs. The count announces 4294967280 entries while only one follows, so a reader
            // that reserved memory by the count would ask for gigabytes.
            out << QString("T") << QString("P") << quint32(0xFFFFFFF0u) << QString("only one");
        }
        RadioCL radio;
        QDataStream in(&bytes, QIODevice::ReadOnly);
        in >> &radio;
        QCOMPARE(radio.title, QString("T"));
        // The reader stops where the data ends and keeps the URL it did receive, with no empty
        // entries added to reach the count.
        QCOMPARE(*radio.urls, QStringList{"only one"});
    }

    void url_list_stays_valid_after_its_donor_is_destroyed()
    {
        RadioCL playing("Playing", "p", new QStringList{"old"});
        auto* parsed = new RadioCL("Parsed", "p", new QStringList{"new1", "new2"});
        // The argument is the donor's own list. If the record kept its address instead of the
        // contents, the checks after the delete would read freed memory.
        playing.setURLs(*parsed->urls);
        delete parsed;
        QCOMPARE(*playing.urls, (QStringList{"new1", "new2"}));
        QCOMPARE(playing.getURL(1), QString("new2"));
        // Indexes start at 0, so 2 is one past the end of two URLs. That yields an empty string
        // that is not null, which the next line checks because QCOMPARE cannot see the difference.
        QCOMPARE(playing.getURL(2), QString(""));
        QVERIFY(!playing.getURL(2).isNull());
    }

    void tree_item_inserts_children_where_asked()
    {
        TreeItem root({QVariant("Title")}, nullptr);
        // The arguments are position, number of children, number of columns and record. A null
        // record makes a folder, any other makes a station.
        QVERIFY(root.insertChildren(0, 1, 1, nullptr));
        auto* radio = new RadioCL("Station", "pl", new QStringList);
        // A position equal to the child count is allowed and appends.
        QVERIFY(root.insertChildren(root.childCount(), 1, 1, radio));
        QCOMPARE(root.child(1)->data(0).toString(), QString("Station"));
        QVERIFY(!root.child(1)->isFolder());

        // Two folders go in front of the existing folder and station, so the count rises from 2 to
        // 4 and the station moves from row 1 to row 3.
        QVERIFY(root.insertChildren(0, 2, 1, nullptr));
        QCOMPARE(root.childCount(), 4);
        QCOMPARE(root.child(0)->data(0).toString(), QString(""));
        QVERIFY(root.child(0)->isFolder());
        QCOMPARE(root.child(3)->radio, radio);
        QCOMPARE(root.child(3)->childNumber(), 3);

        // With four children the valid insert positions are 0 to 4. Removing two from row 3 would
        // reach row 4, which does not exist, so the whole call is refused and nothing is removed.
        QVERIFY(!root.insertChildren(5, 1, 1, nullptr));
        QVERIFY(!root.insertChildren(-1, 1, 1, nullptr));
        QVERIFY(!root.removeChildren(3, 2));
        QCOMPARE(root.childCount(), 4);
        QVERIFY(root.child(4) == nullptr && root.child(-1) == nullptr);

        // setData on column 0 keeps the record's title in step.
        QVERIFY(root.child(3)->setData(0, "Renamed"));
        QCOMPARE(radio->title, QString("Renamed"));
        // The item has a single column, so column 1 is refused.
        QVERIFY(!root.child(3)->setData(1, "x"));
    }

    void destroying_a_folder_destroys_every_record_below()
    {
        int destroyed = 0;
        auto* folder = new TreeItem({QVariant("F")}, nullptr);
        folder->insertChildren(0, 1, 1, nullptr);  // a nested folder
        for (int i = 0; i < 3; ++i) {
            auto* radio = new RadioCL(QString("S%1").arg(i), "p", new QStringList{"u"});
            // The record is a QObject, so its destroyed signal counts real destructions without
            // touching freed memory.
            connect(radio, &QObject::destroyed, this, [&destroyed]() { ++destroyed; });
            // The first record goes directly into the folder and the other two into the nested
            // one, so both depths are covered. Appending at the end keeps the nested folder at row
            // 0 for the later rounds.
            TreeItem* target = i == 0 ? folder : folder->child(0);
            target->insertChildren(target->childCount(), 1, 1, radio);
        }
        delete folder;
        QCOMPARE(destroyed, 3);
    }

    // Each row gives the bytes on disk, the tree they must produce and the bytes a save must
    // write. In the tree text, braces hold a folder's children and brackets hold a station's
    // playlist and URLs, separated by bars.
    void list_file_reads_and_writes_back_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QByteArray>("saved");

        QTest::newRow("folder with two stations")
            << QByteArray("Jazz\n A\thttp://p\thttp://u1\thttp://u2\t\n B\tp2\t\n")
            << "Jazz{A[http://p|http://u1|http://u2],B[p2]}"
            << QByteArray("Jazz\n A\thttp://p\thttp://u1\thttp://u2\t\n B\tp2\t\n");
        // The tab after the last URL may be missing on input, but a save always writes it.
        QTest::newRow("default grammar without trailing tab")
            << QByteArray("Ambient\n S\tpl\tu1\tu2\n") << "Ambient{S[pl|u1|u2]}"
            << QByteArray("Ambient\n S\tpl\tu1\tu2\t\n");
        QTest::newRow("CR LF line ends")
            << QByteArray("Jazz\r\n A\tp\tu1\t\r\n B\tp\r\n") << "Jazz{A[p|u1],B[p]}"
            << QByteArray("Jazz\n A\tp\tu1\t\n B\tp\t\n");
        // A tab after the title is what makes a line a station. "Solo" alone is a folder, while
        // "Solo" with two tabs is a station with an empty playlist and no URLs, and each must come
        // back as the same kind.
        QTest::newRow("title only is a folder")
            << QByteArray("Solo\n") << "Solo" << QByteArray("Solo\n");
        QTest::newRow("title and its TABs is a station")
            << QByteArray("Solo\t\t\n") << "Solo[~]" << QByteArray("Solo\t\t\n");
        // Empty fields keep their place: the gap between u1 and u2 remains a URL of its own, so
        // the URLs behind it do not move up.
        QTest::newRow("empty playlist and empty middle url")
            << QByteArray("T\t\tu1\t\tu2\n") << "T[|u1||u2]" << QByteArray("T\t\tu1\t\tu2\t\n");
        // Y has the same indentation as X and still lands below it. X thereby becomes a folder,
        // and its playlist is not written back.
        QTest::newRow("first line indented joins the top level")
            << QByteArray("  X\tp\t\n  Y\tp\t\n") << "X{Y[p]}" << QByteArray("X\n Y\tp\t\n");
        // An item with children is a folder, so S1 loses its playlist and URL once S2 is placed
        // under it.
        QTest::newRow("station under a station turns it into a folder")
            << QByteArray("F\n S1\tp\tu\t\n  S2\tp2\tu2\t\n") << "F{S1{S2[p2|u2]}}"
            << QByteArray("F\n S1\n  S2\tp2\tu2\t\n");
        // B is three blanks deeper than A but only one level down. C is one blank shallower than B
        // and climbs one level, to the top. E is two blanks shallower than D and also stops at the
        // top. The save then uses one blank per level.
        QTest::newRow("odd indentation")
            << QByteArray("A\n   B\n  C\n   D\n E\n") << "A{B},C{D},E"
            << QByteArray("A\n B\nC\n D\nE\n");
        // Lines holding only blanks or tabs are skipped, and a tab before the title is dropped
        // instead of starting an empty field. The NUL counts as one blank of indentation, so Z
        // goes under Y, which becomes a folder and loses its playlist.
        QTest::newRow("blank lines, tabs before the title, NUL reads as a blank")
            << QByteArray("\n   \n\tX\tp\t\n\t\n") + QByteArray("Y\tp\t\n") + QByteArray(1, '\0') +
                   QByteArray("Z\tp\t\n")
            << "X[p],Y{Z[p]}" << QByteArray("X\tp\t\nY\n Z\tp\t\n");
        QTest::newRow("UTF-8 titles")
            << QByteArray("Caf\xc3\xa9\n \xce\xa9 FM\thttp://x\t\n")
            << QString::fromUtf8("Café{Ω FM[http://x]}")
            << QByteArray("Caf\xc3\xa9\n \xce\xa9 FM\thttp://x\t\n");
        // An existing empty file means an empty tree. Only a missing file brings in the default
        // list.
        QTest::newRow("empty user file stays empty") << QByteArray("") << "" << QByteArray("");
    }
    void list_file_reads_and_writes_back()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, tree);
        QFETCH(QByteArray, saved);
        writeFile(listPath(), input);
        {
            TreeModel model(listPath());
            QCOMPARE(dumpTree(model.rootItem), tree);
            model.saveToDisk();
        }
        // Read after the model is gone, so anything its destruction might write is covered as
        // well.
        QCOMPARE(readFile(listPath()), saved);
        // What was written reads back as the same tree and the same bytes.
        TreeModel again(listPath());
        QCOMPARE(dumpTree(again.rootItem), tree);
        again.saveToDisk();
        QCOMPARE(readFile(listPath()), saved);
    }

    void missing_list_starts_from_the_default_and_keeps_it()
    {
        QVERIFY(!QFile::exists(listPath()));
        TreeModel model(listPath());
        // These totals describe the built-in default list: 11 top folders holding 82 stations.
        // They must change with it, as must the 11 in the unreadable list test.
        QCOMPARE(model.rowCount(), 11);
        int stations = 0;
        for (const TreeItem* folder : model.rootItem->childItems) {
            QVERIFY(folder->isFolder());
            for (const TreeItem* station : folder->childItems) {
                QVERIFY(!station->isFolder());
                QVERIFY(!station->radio->playlist.isEmpty());
                QVERIFY(station->radio->urls->count() >= 1);
                ++stations;
            }
        }
        QCOMPARE(stations, 82);
        // No save was requested, so loading the default list must itself have created the file.
        QVERIFY(QFile::exists(listPath()));
        TreeModel reloaded(listPath());
        QCOMPARE(dumpTree(reloaded.rootItem), dumpTree(model.rootItem));
    }

    void empty_folder_survives_a_restart()
    {
        // An empty file gives an empty tree. Without it the model would load the default list and
        // the exact comparison below would fail.
        writeFile(listPath(), "");
        {
            TreeModel model(listPath());
            QVERIFY(model.insertRows(0, 1));
            model.setData(model.index(0, 0), "New folder");
            QVERIFY(model.getItem(model.index(0, 0))->isFolder());
        }
        // The test never calls saveToDisk, so the edit must have reached the disk by the time the
        // model is destroyed.
        QCOMPARE(readFile(listPath()), QByteArray("New folder\n"));
        TreeModel reloaded(listPath());
        const TreeItem* item = reloaded.getItem(reloaded.index(0, 0));
        QCOMPARE(item->data(0).toString(), QString("New folder"));
        QVERIFY(item->isFolder());
        QCOMPARE(item->childCount(), 0);
    }

    // A list from an older editor or another system: NUL bytes, Latin-1 or Windows-1252 lines
    // among UTF-8 ones, CR line ends. Nothing after a NUL is lost, and the save is UTF-8.
    void odd_bytes_in_the_list_survive_a_save_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QByteArray>("saved");
        // The NUL is appended as a separate one-byte array, because a QByteArray built from a
        // plain literal ends at the first NUL.
        QTest::newRow("NUL inside a title")
            << QByteArray("Jazz\n A") + QByteArray(1, '\0') + QByteArray("B\tp\t\n C\tp\t\n")
            << "Jazz{A B[p],C[p]}" << QByteArray("Jazz\n A B\tp\t\n C\tp\t\n");
        // The encoding is chosen line by line. The second line is not valid UTF-8 and is read as
        // Windows-1252, where 0x92 is a curly apostrophe and 0x96 a dash, while the lines around
        // it stay UTF-8.
        QTest::newRow("Windows-1252 line among UTF-8 ones")
            << QByteArray("Caf\xc3\xa9\n Don\x92t \x96 Stop\tp\t\n \xc3\x89t\xc3\xa9\tp\t\n")
            << QString::fromUtf8("Café{Don’t – Stop[p],Été[p]}")
            << QByteArray("Caf\xc3\xa9\n Don\xe2\x80\x99t \xe2\x80\x93 Stop\tp\t\n \xc3\x89t\xc3\xa9\tp\t\n");
        QTest::newRow("Latin-1 title")
            << QByteArray("M\xfcnchen\tp\t\n") << QString::fromUtf8("München[p]")
            << QByteArray("M\xc3\xbc" "nchen\tp\t\n");
        QTest::newRow("CR line ends")
            << QByteArray("F\r S\tp\tu\t\r") << "F{S[p|u]}" << QByteArray("F\n S\tp\tu\t\n");
    }
    void odd_bytes_in_the_list_survive_a_save()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, tree);
        QFETCH(QByteArray, saved);
        writeFile(listPath(), input);
        TreeModel model(listPath());
        QCOMPARE(dumpTree(model.rootItem), tree);
        model.saveToDisk();
        QCOMPARE(readFile(listPath()), saved);
    }

    // The user's list exists but cannot be read: the default list is shown, the user is told,
    // and the file is never written over.
    void unreadable_list_is_never_overwritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read error") << "read error";
        QTest::newRow("no permission") << "no permission";
    }
    void unreadable_list_is_never_overwritten()
    {
        QFETCH(QString, how);
        QFile::remove(listPath());
        if (how == "read error") {
            // Reading the first page of a process's memory fails with an I/O error.
            QVERIFY(QFile::link("/proc/self/mem", listPath()));
        } else {
            // Root ignores file permissions, so the file would be readable and the case could not
            // arise.
            if (::geteuid() == 0)
                QSKIP("root reads files without permission");
            writeFile(listPath(), "Mine\n S\tp\tu\t\n");
            // The file stays writable for its owner, so an attempt to overwrite it in place would
            // succeed and show up in the comparison below.
            QVERIFY(QFile::setPermissions(listPath(), QFileDevice::WriteOwner));
        }
        const QFileInfo before(listPath());
        {
            TreeModel model(listPath());
            QVERIFY2(!model.loadProblem.isEmpty(), "the user is not told");
            QCOMPARE(model.rowCount(), 11);  // the default list, in memory
            // The edit and the explicit save give the model every reason to write. The file must
            // survive both, and the model's destruction too.
            QVERIFY(model.insertRows(0, 1));
            model.setData(model.index(0, 0), "Added");
            model.saveToDisk();
        }
        const QFileInfo after(listPath());
        if (how == "read error") {
            // A save that renames a new file into place would replace the link with a regular
            // file, so the link itself is checked as well as its target.
            QVERIFY(after.isSymLink());
            QCOMPARE(after.symLinkTarget(), QString("/proc/self/mem"));
        } else {
            // Read permission has to come back before the test can look at the contents.
            QVERIFY(QFile::setPermissions(listPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(readFile(listPath()), QByteArray("Mine\n S\tp\tu\t\n"));
        }
        QFile::remove(listPath());
    }

    // Tabs and line ends separate fields and records in the file, and leading blanks mean depth,
    // so none of these may enter a title as typed.
    void text_entering_the_model_cannot_break_the_file_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("tab") << "Evil\tTitle" << "Evil Title";
        // CR and LF each become one blank, hence the two blanks between the words.
        QTest::newRow("line feed and CR") << "Two\r\nLines" << "Two  Lines";
        QTest::newRow("leading blanks") << "   Indented" << "Indented";
        QTest::newRow("leading tab") << "\t Tabbed" << "Tabbed";
        // Once the blanks are stripped nothing is left, and a line without a title would be
        // skipped on reading, so the old title stays.
        QTest::newRow("blanks only keep the old title") << "  \t " << "Old";
    }
    void text_entering_the_model_cannot_break_the_file()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The station after the edited one would show a line that was split or moved to another
        // depth.
        writeFile(listPath(), "F\n Old\tp\tu\t\n Next\tp\t\n");
        {
            TreeModel model(listPath());
            const QModelIndex station = model.index(0, 0, model.index(0, 0));
            model.setData(station, typed);
            QCOMPARE(station.data().toString(), stored);
            // The title is held both in the tree item and in the record, and the two must agree.
            QCOMPARE(model.getItem(station)->radio->title, stored);
        }
        TreeModel reloaded(listPath());
        QCOMPARE(dumpTree(reloaded.rootItem), QString("F{%1[p|u],Next[p]}").arg(stored));
    }

    void record_changed_behind_the_model_still_saves_whole()
    {
        // The fail-over refresh hands new URL lists straight to the playing record.
        writeFile(listPath(), "F\n Old\tp\tu\t\n Next\tp\t\n");
        {
            TreeModel model(listPath());
            RadioCL* radio = model.getItem(model.index(0, 0, model.index(0, 0)))->radio;
            radio->setURLs({"http://a/1\tx", " http://a/2\r\n"});
            radio->playlist = "\thttp://p";
            model.saveToDisk();
        }
        TreeModel reloaded(listPath());
        // The tab inside the first URL becomes a blank, while the blanks and line ends around the
        // second are trimmed away.
        QCOMPARE(dumpTree(reloaded.rootItem), QString("F{Old[http://p|http://a/1 x|http://a/2],Next[p]}"));
    }

    void drag_payload_holds_each_station_in_order()
    {
        writeFile(listPath(), "F\n A\tpa\tua\t\n B\tpb\t\n");
        TreeModel model(listPath());
        const QModelIndex folder = model.index(0, 0);
        QCOMPARE(model.mimeTypes(), QStringList{"application/radiotreeitem"});
        QVERIFY(!(model.flags(folder) & Qt::ItemIsDragEnabled));
        QVERIFY(model.flags(model.index(0, 0, folder)) & Qt::ItemIsDragEnabled);
        QCOMPARE(model.supportedDropActions(), Qt::MoveAction);
        // The rows are passed in reverse on purpose: the payload follows the order of the given
        // indexes, not the order in the tree. The caller owns the returned object, hence the
        // unique_ptr.
        std::unique_ptr<QMimeData> mime(
            model.mimeData({model.index(1, 0, folder), model.index(0, 0, folder)}));
        QByteArray bytes = mime->data("application/radiotreeitem");
        QDataStream in(&bytes, QIODevice::ReadOnly);
        RadioCL first, second;
        in >> &first >> &second;
        QCOMPARE(first.title, QString("B"));
        QCOMPARE(second.title, QString("A"));
        QCOMPARE(*second.urls, QStringList{"ua"});
        // No count precedes the records, so a reader continues until the stream ends.
        QVERIFY(in.atEnd());
    }

    void model_keeps_its_invariants_through_edits()
    {
        TreeModel model(listPath());  // the default list
        // The tester listens to the model's signals and checks its structure around each change,
        // so the edits below are tested beyond their return values.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex folder = model.index(2, 0);
        QVERIFY(model.insertRows(0, 2, folder));
        QVERIFY(model.setData(model.index(0, 0, folder), "Sub"));
        QVERIFY(model.insertRows(0, 1, model.index(0, 0, folder)));
        // Removes the second new folder and the first two of the original rows, so one call spans
        // fresh and loaded items. "Sub" at row 0 stays, with its child.
        QVERIFY(model.removeRows(1, 3, folder));
        // A range that runs past the last row is refused as a whole, not cut down to the rows that
        // exist.
        QVERIFY(!model.removeRows(0, 1000, folder));
        QVERIFY(!model.insertRows(-1, 1, folder));
        QVERIFY(model.removeRows(0, 1));
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole), QVariant());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Title"));
        QVERIFY(!model.index(0, 1).isValid());
    }

    void filter_keeps_folders_above_matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("visible");
        // An empty pattern hides nothing, so this row shows the sorting alone: Blues Club moves
        // ahead of Smooth Jazz FM.
        QTest::newRow("none") << ""
                              << "Jazz{Blues Club,Smooth Jazz FM},Rock{Classic Rock,Jazz Rock "
                                 "Fusion,Sub{Deep jazz}},Talk{News 24}";
        // The folder Jazz matches, yet Blues Club is hidden, so a match does not extend to the
        // children. Rock does not match and stays only because of the matches below it.
        QTest::newRow("lower case word") << "jazz"
                                         << "Jazz{Smooth Jazz FM},Rock{Jazz Rock Fusion,Sub{Deep jazz}}";
        QTest::newRow("upper case word") << "ROCK" << "Rock{Classic Rock,Jazz Rock Fusion}";
        // Sub matches by its own title while Deep jazz does not, so it remains visible as a folder
        // without rows.
        QTest::newRow("caret and letter") << "^s" << "Jazz{Smooth Jazz FM},Rock{Sub}";
        QTest::newRow("alternation") << "news|blues" << "Jazz{Blues Club},Talk{News 24}";
        QTest::newRow("no match") << "xyz" << "";
    }
    void filter_keeps_folders_above_matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, visible);
        writeFile(listPath(), filterFixture);
        // The proxy and the tester are declared after the model, so they are destroyed before the
        // objects they refer to.
        TreeModel model(listPath());
        TreeSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.sort(0, Qt::AscendingOrder);
        proxy.setFilterRegularExpression(
            QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
        QCOMPARE(dumpProxy(&proxy), visible);
    }

    void filtered_proxy_follows_source_changes()
    {
        writeFile(listPath(), filterFixture);
        TreeModel model(listPath());
        TreeSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.sort(0, Qt::AscendingOrder);
        proxy.setFilterRegularExpression(QRegularExpression("jazz", QRegularExpression::CaseInsensitiveOption));
        dumpProxy(&proxy);  // build the proxy's mappings as an expanded view would

        const QModelIndex talk = model.index(2, 0);
        // The new row has no title yet, so neither it nor Talk matches. The rename then has to
        // bring both into view, although Talk itself did not change.
        QVERIFY(model.insertRows(0, 1, talk));
        model.setData(model.index(0, 0, talk), "Jazz Talk");
        QCOMPARE(dumpProxy(&proxy),
                 QString("Jazz{Smooth Jazz FM},Rock{Jazz Rock Fusion,Sub{Deep jazz}},Talk{Jazz Talk}"));
        // Source row 0 under Jazz is Smooth Jazz FM, its only visible child. Jazz stays because
        // its own title matches.
        QVERIFY(model.removeRows(0, 1, model.index(0, 0)));
        // Classic Rock was hidden. Its new title matches, so it must appear and be sorted in
        // behind Sub.
        model.setData(model.index(0, 0, model.index(1, 0)), "Zeta jazz");
        QCOMPARE(dumpProxy(&proxy),
                 QString("Jazz,Rock{Jazz Rock Fusion,Sub{Deep jazz},Zeta jazz},Talk{Jazz Talk}"));
        proxy.setFilterRegularExpression(QRegularExpression());
        QCOMPARE(proxy.rowCount(), 3);
    }

    void killed_save_leaves_a_whole_list()
    {
        // A list of a few megabytes, so that every save takes a while, and a child process that
        // saves it over and over, switching one title between two values. Whenever it is killed,
        // the file must be one of the two complete versions.
        QByteArray base;
        for (int f = 0; f < 200; ++f) {
            base += "Folder " + QByteArray::number(f) + "\n";
            for (int s = 0; s < 100; ++s)
                base += " Station " + QByteArray::number(f * 100 + s) +
                        "\thttp://example.net/p.pls\thttp://example.net:8000/stream\thttp://"
                        "example.net:8002/stream\t\n";
        }
        // The versions differ by one letter in the first line, which shifts all later bytes by
        // one. A file half overwritten in place would therefore equal neither of them.
        const QByteArray versionA = "Toggle\tpa\t\n" + base;
        const QByteArray versionB = "Toggled\tpa\t\n" + base;
        writeFile(listPath(), versionA);

        // The list is not rewritten between rounds, so each child starts from whatever the
        // previous kill left behind.
        for (int round = 0; round < 8; ++round) {
            QProcess child;
            // The build supplies the path of the saving program as a macro. The program gets only
            // the directory.
            child.start(STATION_SAVE_CHILD, {dir.path()});
            QVERIFY2(child.waitForStarted(), "the saving child did not start");
            // Wait for a few complete saves, then kill at some moment of the next ones.
            int saves = 0;
            while (saves < 2) {
                QVERIFY2(child.waitForReadyRead(20000), "the saving child fell silent");
                // The child reports each finished save with a line, and one read may deliver
                // several, so line feeds are counted instead of reads.
                saves += child.readAll().count('\n');
            }
            // Waits 1 to 39 ms, since the upper bound is exclusive, so the kill falls at a
            // different point of a save in each round. SIGKILL cannot be caught, so the child gets
            // no chance to tidy up.
            QTest::qSleep(QRandomGenerator::global()->bounded(1, 40));
            ::kill(pid_t(child.processId()), SIGKILL);
            // The child must be gone before the file is read, or it could still be writing during
            // the comparison.
            QVERIFY(child.waitForFinished(5000));
            const QByteArray now = readFile(listPath());
            QVERIFY2(now == versionA || now == versionB,
                     qPrintable(QString("round %1: the list is damaged (%2 bytes)").arg(round).arg(now.size())));
        }
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(StationFileTest)
#include "tst_stationfile.moc"
