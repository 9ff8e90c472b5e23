/*
 * Builds an editable tree of folders and stations from indented text lines and writes it back in
 * the same form. The constructor reads the user's list, or the built-in default, into bytes that
 * setupModelData turns into TreeItem nodes below rootItem; serialize walks the same nodes to
 * produce the file again. rootItem has no index of its own: its data is the header, and its column
 * count holds for the whole tree. Model indexes carry a TreeItem pointer, which getItem recovers.
 * Row and column changes in range run between the begin and end calls of QAbstractItemModel, so
 * that attached views stay in step.
 */
#include "treemodel.h"

#include <QDataStream>
#include <QDir>
#include <QDebug>
#include <QMimeData>
#include <QSaveFile>

#include "listtext.h"
#include "shellconfig.h"
#include "radiocl.h"
#include "treeitem.h"

namespace {
// mimeTypes announces this type and mimeData stores under it, so both must use the same string.
const char* const stationMimeType = "application/radiotreeitem";

}  // namespace

TreeModel::TreeModel(const QString& listPath, QObject* parent) : QAbstractItemModel(parent)
{
    qDebug() << "Constructing TreeModel";
    // The number of values put in here fixes how many columns the model starts with, since
    // columnCount asks the root.
    QVector<QVariant> rootData;
    rootData << tr("Title");
    rootItem = new TreeItem(rootData, nullptr, nullptr);

    listFile.setFileName(listPath);
    QByteArray bytes;
    bool useDefault = false;
    if (!listFile.exists()) {
        qDebug() << "Unable to open " << listFile.fileName();
        QFile create(listPath);
        if (create.open(QIODevice::WriteOnly | QIODevice::Truncate))
            create.close();
        else
            qDebug() << "Unable to create " << create.fileName();
        // A missing list is a normal first start: the default is loaded and, as savingDisabled
        // stays false, also written to listPath below.
        useDefault = true;
    } else if (!readWhole(listFile, bytes)) {
        // The user's stations are in there; writing the default over them would lose them for
        // good. Work from the default in memory and leave the file alone for this run.
        loadProblem = tr("The station list %1 could not be read (%2). It is left untouched; the "
                         "default stations are shown and changes will not be saved in this session.")
                          .arg(QDir::toNativeSeparators(listFile.fileName()), listFile.errorString());
        qDebug() << "Unable to read " << listFile.fileName() << listFile.errorString()
                 << "- the file is kept and nothing is saved";
        // Has to be set before the check at the end of the constructor, which would otherwise save
        // the default over the unreadable file.
        savingDisabled = true;
        useDefault = true;
    }
    if (useDefault) {
        QFile builtIn(":/radiolist.txt");
        if (!readWhole(builtIn, bytes))
            qDebug() << "Unable to open " << builtIn.fileName();
    }

    setupModelData(listtext::decodeLines(bytes), rootItem);

    if (useDefault && !savingDisabled)
        saveToDisk();
}

// Replaces bytes with the file's content and returns false when opening or reading fails. After a
// read error bytes may hold just a part of the file, so the result has to be checked before they
// are used.
bool TreeModel::readWhole(QFile& file, QByteArray& bytes)
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll returns whatever it got without reporting failure, so the error state is what tells
    // a short read from a complete one. It is taken before close, which can reset it.
    const bool ok = file.error() == QFileDevice::NoError;
    file.close();
    return ok;
}

TreeModel::~TreeModel()
{
    delete rootItem;
}

// Keeps a stack of open parents and their indentations while reading. With "News", " A" plus TABs,
// then "Jazz", the second line pushes News at depth 1 and the third pops it, so Jazz becomes a
// sibling of News. No row signals are sent, so this must run before a view is attached, as it does
// in the constructor.
void TreeModel::setupModelData(const QStringList& lines, TreeItem* parent)
{
    qDebug() << "Setting up model data";
    QVector<TreeItem*> parents;
    QVector<int> indentations;
    parents << parent;
    indentations << 0;

    for (const QString& line : lines) {
        int position = 0;
        while (position < line.length() && line.at(position) == ' ')
            ++position;
        // Trimming also strips the TABs that end a station line: "A", TAB, TAB becomes just "A".
        // That is why the folder test looks at the untrimmed line, and why the playlist field may
        // be absent further down.
        const QString content = line.mid(position).trimmed();
        if (content.isEmpty())
            continue;
        const QStringList fields = content.split('\t');
        // Station lines always carry their TABs (the writer ends each with one); a line without
        // any is a folder, also when it has no children.
        const bool folder = !line.contains('\t');

        if (position > indentations.last()) {
            // A deeper line goes under the last item read, whatever its depth was.
            TreeItem* top = parents.last();
            // Without a previous item to hang it on, as with an indented first line, the line
            // joins the current parent and no level is pushed.
            if (top->childCount() > 0) {
                parents << top->child(top->childCount() - 1);
                indentations << position;
            }
        } else {
            // The root's own entry is never popped, so there is always a parent. A depth between
            // two known ones falls back to the shallower: with 0 and 4 on the stack, a line at 2
            // pops the 4 and lands beside the items at 0.
            while (position < indentations.last() && parents.count() > 1) {
                parents.pop_back();
                indentations.pop_back();
            }
        }

        TreeItem* top = parents.last();
        if (folder) {
            top->insertChildren(top->childCount(), 1, rootItem->columnCount());
            top->child(top->childCount() - 1)->setData(0, fields.at(0));
        } else {
            // Fields from the third on are the stream URLs; with fewer than three fields the list
            // is empty.
            auto* urls = new QStringList(fields.mid(2));
            auto* radio = new RadioCL(fields.at(0), fields.count() >= 2 ? fields.at(1) : QString(), urls);
            top->insertChildren(top->childCount(), 1, rootItem->columnCount(), radio);
        }
        // An item that has received a child cannot stay a station: its record is dropped, and
        // saveItem then writes it as a folder. For a parent without a record the delete does
        // nothing.
        delete top->radio;
        top->radio = nullptr;
    }
    qDebug() << "Model data setup completed";
}

namespace {
// Text is cleaned where it enters the model; this is the last guard for anything that reached a
// record another way, so that no field can ever split or end its line in the file.
QByteArray fieldBytes(const QString& text)
{
    // A leading blank would be counted as indentation on the next load. Text that passes this
    // check and the loop is encoded unchanged; the rest goes through cleanFieldText first.
    bool clean = text.isEmpty() || text.at(0) != ' ';
    for (int i = 0; clean && i < text.size(); ++i) {
        const QChar c = text.at(i);
        clean = c != '\t' && c != '\n' && c != '\r';
    }
    return clean ? text.toUtf8() : RadioCL::cleanFieldText(text).toUtf8();
}
}  // namespace

// Appends the item's line and then its children, each level one blank deeper. A folder News
// holding station A with no playlist and one URL u gives "News", then a blank, "A", TAB, TAB, "u",
// TAB. The empty playlist still gets its TAB, or u would be read back as the playlist.
void TreeModel::saveItem(QByteArray& out, const TreeItem* item, const QByteArray& indent)
{
    out += indent;
    if (item->radio) {
        const RadioCL* radio = item->radio;
        out += fieldBytes(radio->title);
        out += '\t';
        out += fieldBytes(radio->playlist);
        out += '\t';
        // Even with no URLs the two TABs above are in the line, so it is still recognised as a
        // station on loading.
        if (radio->urls) {
            for (const QString& url : qAsConst(*radio->urls)) {
                out += fieldBytes(url);
                out += '\t';
            }
        }
    } else {
        out += fieldBytes(item->data(0).toString());
    }
    out += '\n';
    if (item->childCount() > 0) {
        const QByteArray deeper = indent + ' ';
        for (const TreeItem* child : item->childItems)
            saveItem(out, child, deeper);
    }
}

// The root itself is left out because its text is the column header; its children start at the
// left margin.
QByteArray TreeModel::serialize() const
{
    QByteArray out;
    for (const TreeItem* child : rootItem->childItems)
        saveItem(out, child, QByteArray());
    return out;
}

void TreeModel::saveToDisk()
{
    qDebug() << "Saving model to disk";
    if (savingDisabled) {
        qDebug() << "Not saved: the station list file could not be read at start and is kept as it is";
        return;
    }
    // The list is written to a new file that then replaces the old one, so that a crash, a kill
    // or a full disk during the save never leaves the user with half a station list.
    QSaveFile file(listFile.fileName());
    // Opening creates a temporary file, so the existing list is untouched up to the commit. Each
    // early return below leaves it as it was.
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Unable to open " << listFile.fileName() << file.errorString();
        return;
    }
    const QByteArray bytes = serialize();
    // A short write counts as failure too; cancelling makes sure the incomplete file is discarded.
    if (file.write(bytes) != bytes.size()) {
        qDebug() << "Unable to write " << listFile.fileName() << file.errorString();
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        qDebug() << "Unable to write " << listFile.fileName() << file.errorString();
}

// An invalid index stands for the root, which is how Qt addresses the top level. Valid indexes
// must come from this model, since the internal pointer is cast without a check of its type; a
// proxy's index has to be mapped to the source first.
TreeItem* TreeModel::getItem(const QModelIndex& index) const
{
    if (index.isValid()) {
        auto* item = static_cast<TreeItem*>(index.internalPointer());
        if (item)
            return item;
    }
    return rootItem;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Children hang under column 0 alone, matching parent(), which answers with column 0.
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    TreeItem* parentItem = getItem(parent);
    TreeItem* childItem = parentItem->child(row);
    // The row is vetted by child() returning null, the column by the root's count.
    if (childItem && column >= 0 && column < rootItem->columnCount())
        return createIndex(row, column, childItem);
    return QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* childItem = getItem(index);
    TreeItem* parentItem = childItem->parent();
    // Top-level items report an invalid parent, so the root never leaks out as an index.
    if (!parentItem || parentItem == rootItem)
        return QModelIndex();
    return createIndex(parentItem->childNumber(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    return getItem(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const
{
    return rootItem->columnCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return getItem(index)->data(index.column());
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    TreeItem* item = getItem(index);
    QVariant stored = value;
    if (index.column() == 0) {
        // A title is the first field of its line: it must not carry a line or field break, nor
        // begin with blanks (they would read back as indentation).
        QString title = RadioCL::cleanFieldText(value.toString());
        // Only the cleaned text counts here: a title can be non-empty as typed and have nothing
        // left after cleaning.
        if (title.isEmpty()) {
            // An empty title makes the line start with the field separator or vanish, so the
            // next load shifts the fields or moves the children elsewhere: keep the old name.
            qDebug() << "Empty title refused";
            saveToDisk();
            return false;
        }
        stored = title;
    }
    const bool result = item->setData(index.column(), stored);
    // A station's title lives both in the item's data, which views read, and in its record, which
    // saveItem writes. The two must change together, and before the save, or the file would keep
    // the old name.
    if (index.column() == 0) {
        if (item->radio)
            item->radio->title = stored.toString();
        saveToDisk();
    }
    if (result)
        emit dataChanged(index, index, {});
    return result;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return rootItem->data(section);
    return QVariant();
}

bool TreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                              int role)
{
    if (role != Qt::EditRole || orientation != Qt::Horizontal)
        return false;
    const bool result = rootItem->setData(section, value);
    if (result)
        emit headerDataChanged(orientation, section, section);
    return result;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
    // Dragging and dropping is limited to items that are not folders; folders can still be
    // renamed.
    if (!getItem(index)->isFolder())
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

bool TreeModel::insertColumns(int position, int columns, const QModelIndex& parent)
{
    // An out-of-range request skips the begin and end calls, which need a valid range, and returns
    // the root's own answer. A position equal to the column count is valid and appends.
    if (columns <= 0 || position < 0 || position > rootItem->columnCount())
        return rootItem->insertColumns(position, columns);
    beginInsertColumns(parent, position, position + columns - 1);
    const bool success = rootItem->insertColumns(position, columns);
    endInsertColumns();
    return success;
}

bool TreeModel::removeColumns(int position, int columns, const QModelIndex& parent)
{
    if (columns <= 0 || position < 0 || position + columns > rootItem->columnCount())
        return rootItem->removeColumns(position, columns);
    beginRemoveColumns(parent, position, position + columns - 1);
    const bool success = rootItem->removeColumns(position, columns);
    endRemoveColumns();
    // With no columns left index() can reach no row, so the top-level rows are removed as well.
    if (rootItem->columnCount() == 0)
        removeRows(0, rowCount());
    return success;
}

// New rows get the root's column count and no station record. Neither this method nor removeRows
// calls saveToDisk, so the caller has to save once the change is complete.
bool TreeModel::insertRows(int position, int rows, const QModelIndex& parent)
{
    qDebug() << "TreeModel::insertRows";
    TreeItem* parentItem = getItem(parent);
    if (position < 0 || position > parentItem->childCount() || rows <= 0)
        return parentItem->insertChildren(position, rows, rootItem->columnCount());
    // Qt expects the last row inclusively: 3 rows at position 2 are announced as 2 to 4.
    beginInsertRows(parent, position, position + rows - 1);
    const bool success = parentItem->insertChildren(position, rows, rootItem->columnCount());
    endInsertRows();
    return success;
}

bool TreeModel::removeRows(int position, int rows, const QModelIndex& parent)
{
    TreeItem* parentItem = getItem(parent);
    // Checked before beginRemoveRows, as views act on the announced range at once.
    if (position < 0 || rows <= 0 || position + rows > parentItem->childCount())
        return false;
    beginRemoveRows(parent, position, position + rows - 1);
    const bool success = parentItem->removeChildren(position, rows);
    endRemoveRows();
    return success;
}

QStringList TreeModel::mimeTypes() const
{
    return QStringList() << stationMimeType;
}

QMimeData* TreeModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (!index.isValid())
            continue;
        // Items without a record add nothing, so a selection of folders alone yields an empty
        // payload under the type. Ownership of the returned object passes to the caller, as Qt
        // prescribes.
        const TreeItem* item = getItem(index);
        if (item->radio)
            stream << item->radio;
    }
    mime->setData(stationMimeType, encoded);
    return mime;
}

Qt::DropActions TreeModel::supportedDropActions() const
{
    qDebug() << "supportedDropActions";
    return Qt::MoveAction;
}
