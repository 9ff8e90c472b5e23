// The station tree's set-up, its actions, menu and keys, the commands that add, edit, rename,
// delete and export stations and folders, and the clicks that rename.
#include "stationcommands.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>

#include "delconfirmdialogcl.h"
#include "filemanager.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "radioedit.h"
#include "rtreeview.h"
#include "menulook.h"
#include "stationlookup.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"

namespace {
// Given to a station that arrives without a title: an untitled station line would read back
// with its playlist address as title.
const char* const untitledStation = "New radio";
}  // namespace

// Set-up order matters here: the actions must exist before setUpView connects signals whose slots
// use them, and updateActions needs the view with its models in place.
StationCommands::StationCommands(RTreeView* tree, QLineEdit* filterField, const QString& dataFolder,
                                 QObject* parent)
    : QObject(parent),
      tree(tree),
      filterField(filterField),
      treeModel(new TreeModel(dataFolder + "radiolist.txt", this)),
      proxyModel(new TreeSortFilterProxyModel()),
      clickTimer(new QTimer(this))
{
    // The proxy is created without a parent; this hands it to this object, which then deletes it
    // along with the model and the timer.
    proxyModel->setParent(this);
    createActions();
    setUpView();
    createShortcuts();
    // Gives the actions their starting state. The signal it emits goes out before a host can have
    // connected, so a host that needs the first value reads currentIsStation() itself.
    updateActions();
}

void StationCommands::createActions()
{
    // Actions are children of this object, so menus can borrow them freely. Without a tool tip of
    // its own, an action shows the one Qt derives from its text.
    const auto make = [this](const char* name, const QString& text, const QString& toolTip) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        return action;
    };
    insertRowAction = make("insertRowAction", tr("Add station"), QString());
    removeRowAction = make("removeRowAction", tr("Delete"), QString());
    insertChildAction = make("insertChildAction", tr("New folder"), tr("Create new folder"));
    editRadioAction = make("editRadioAction", tr("Edit radio"), tr("Edit radio"));
    renameRowAction = make("renameRowAction", tr("Rename"), QString());
    exportRowAction = make("exportRowAction", tr("Export"), tr("Export radio to pls file"));
    findStations = make("findStationsAction", tr("Find stations online..."), QString());
    findStations->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    findStations->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; the window's key does the work

    connect(insertRowAction, &QAction::triggered, this, &StationCommands::insertStation);
    connect(removeRowAction, &QAction::triggered, this, &StationCommands::removeCurrent);
    connect(insertChildAction, &QAction::triggered, this, &StationCommands::insertSubfolder);
    connect(editRadioAction, &QAction::triggered, this, &StationCommands::editStation);
    connect(renameRowAction, &QAction::triggered, this, &StationCommands::renameCurrent);
    connect(exportRowAction, &QAction::triggered, this, &StationCommands::exportCurrent);
    connect(findStations, &QAction::triggered, this, &StationCommands::findStationsRequested);
}

void StationCommands::setUpView()
{
    qDebug() << "Initializing radiolist";
    tree->setModel(treeModel);
    proxyModel->setSourceModel(treeModel);
    // A sort proxy keeps the order of its source until sort is called; from here on a row number
    // in the view need not be the row number in the model.
    proxyModel->sort(0, Qt::AscendingOrder);
    connect(filterField, &QLineEdit::textChanged, this, &StationCommands::filterChanged);
    connect(filterField, &QLineEdit::returnPressed, this, &StationCommands::playFilterMatch);
    tree->setProxyModel(proxyModel);
    for (int column = 0; column < proxyModel->columnCount(); ++column)
        tree->resizeColumnToContents(column);
    // With this policy the view emits customContextMenuRequested instead of handling the menu
    // itself; showContextMenu relies on it.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);

    // A view gets a new selection model when a model is set on it, so this connection has to
    // follow the model calls above. Made earlier, it would listen to a selection model that is no
    // longer used.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StationCommands::updateActions);
    connect(tree, &QWidget::customContextMenuRequested, this, &StationCommands::showContextMenu);
    connect(tree, &RTreeView::AddStationSig, this, &StationCommands::AddStation);

    // A click on the current item renames it, unless a second click makes it a double click
    // (which plays) or the click only made it current.
    clickTimer->setInterval(QApplication::doubleClickInterval());
    // Each click starts one wait; a repeating timer would open the editor again and again.
    clickTimer->setSingleShot(true);
    connect(clickTimer, &QTimer::timeout, this, &StationCommands::singleClickTimeout);
    connect(tree, &QAbstractItemView::clicked, this, &StationCommands::clicked);
    connect(tree, &QAbstractItemView::doubleClicked, this, &StationCommands::doubleClicked);
    connect(tree, &RTreeView::treeSelectionChanged, this, &StationCommands::selectionChanging);
    connect(tree, &QAbstractItemView::activated, this, &StationCommands::activated);

    // currentRadio points into the tree: follow a moved station and let go of a deleted one.
    connect(tree, &RTreeView::stationMoved, this, &StationCommands::stationMoved);
    // This signal comes while the items still exist, so the handler can search them for the
    // playing record before they are deleted.
    connect(treeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, &StationCommands::rowsAboutToBeRemoved);

    // The list is what a listener comes for: arrow keys move in it from the start, rather than
    // changing whatever widget happens to be first in the window.
    tree->setFocus(Qt::OtherFocusReason);
}

void StationCommands::createShortcuts()
{
    // Each entry names a member without parameters. A signal fits too: Ctrl+F is passed straight
    // on as findStationsRequested.
    const struct {
        QKeySequence key;
        void (StationCommands::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL + Qt::Key_F), &StationCommands::findStationsRequested},
        {QKeySequence(Qt::CTRL + Qt::Key_P), &StationCommands::saveModel},
        {QKeySequence(Qt::Key_Delete), &StationCommands::removeCurrent},
        {QKeySequence(Qt::Key_Insert), &StationCommands::insertStation},
        {QKeySequence(Qt::Key_Plus), &StationCommands::insertSubfolder},
    };
    // Keys of the whole window that hosts the tree, as its own keys are.
    for (const auto& s : shortcuts) {
        // The shortcut belongs to the window and not to this object. Naming this object as
        // receiver makes Qt drop the connection if it is destroyed first.
        auto* shortcut = new QShortcut(s.key, tree->window());
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }
}

QString StationCommands::titleOfStationWithUrl(const QString& url) const
{
    const QModelIndex index = indexOfStationWithUrl(*treeModel, url);
    // The lookup only returns items that have a record, so radio needs no null test once the index
    // is valid.
    return index.isValid() ? treeModel->getItem(index)->radio->title : QString();
}

QWidget* StationCommands::dialogParent() const { return tree->window(); }

// The view works with proxy indexes and treeModel with its own, so the current index is mapped
// before the model may see it. Without a current item the result is an invalid index.
QModelIndex StationCommands::currentSource() const { return proxyModel->mapToSource(tree->currentIndex()); }

bool StationCommands::currentIsStation() const
{
    const QModelIndex current = tree->currentIndex();
    // The validity test comes first, so having no current item counts as not being on a station.
    return current.isValid() && !treeModel->getItem(proxyModel->mapToSource(current))->isFolder();
}

void StationCommands::filterChanged()
{
    // The text is a regular expression, ignoring case: "rock|jazz" keeps titles with either word.
    // A lone "(" is not valid, so it is escaped to "\(" and finds titles that contain a
    // parenthesis.
    const QString pattern = filterField->text();
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // Half-typed expressions such as "(" are searched for as plain text rather than hiding
    // every station until the expression is complete.
    if (!expression.isValid())
        expression = QRegularExpression(QRegularExpression::escape(pattern), QRegularExpression::CaseInsensitiveOption);
    proxyModel->setFilterRegularExpression(expression);
    // Checked after the filter is set, because hiding rows can change the current item. A station
    // that is still current is left alone, and clearing the field moves nothing.
    if (!pattern.isEmpty() && !currentIsStation())
        highlightFirstMatch();
}

// Searches depth first in the order the view shows, so sorting and filter both count. If the first
// row is a folder with no station shown inside, the search goes on with the second row. An invalid
// viewParent means the whole tree.
QModelIndex StationCommands::firstShownStation(const QModelIndex& viewParent) const
{
    for (int row = 0; row < proxyModel->rowCount(viewParent); ++row) {
        const QModelIndex index = proxyModel->index(row, 0, viewParent);
        if (!treeModel->getItem(proxyModel->mapToSource(index))->isFolder())
            return index;
        const QModelIndex inside = firstShownStation(index);
        if (inside.isValid())
            return inside;
    }
    return QModelIndex();
}

// The station that Enter in the filter plays: made current and scrolled to (opening its folder).
void StationCommands::highlightFirstMatch()
{
    const QModelIndex match = firstShownStation(QModelIndex());
    if (!match.isValid())
        return;
    tree->setCurrentIndex(match);
    tree->scrollTo(match);
}

// Enter keeps a station that is already current and otherwise picks the first match. The second
// test is needed because the filter may show no station at all; then nothing plays.
void StationCommands::playFilterMatch()
{
    if (!currentIsStation())
        highlightFirstMatch();
    if (currentIsStation())
        playCurrent();
}

void StationCommands::updateActions()
{
    // Deleting depends on the selection, adding on the current item; Qt keeps these two apart, and
    // one can exist without the other.
    removeRowAction->setEnabled(!tree->selectionModel()->selection().isEmpty());
    insertRowAction->setEnabled(tree->currentIndex().isValid());
    // Sent on each call, even when the value is the same as before, so receivers must cope with
    // repeats.
    emit currentIsStationChanged(currentIsStation());
}

void StationCommands::showContextMenu(const QPoint& at)
{
    const QModelIndex index = proxyModel->mapToSource(tree->indexAt(at));
    QMenu menu(dialogParent());
    if (!index.isValid()) {
        // Set before the menu opens, because insertSubfolder reads it while the menu's action runs
        // to choose between the top level and the current folder.
        menuOnEmptySpace = true;
        menu.addAction(insertChildAction);
    } else {
        menuOnEmptySpace = false;
        TreeItem* item = treeModel->getItem(index);
        qDebug() << "ContextMenuRequested@" << at.x() << "," << at.y() << "  Title@pos:" << item->data(0).toString();
        if (item->isFolder()) {
            menu.addAction(insertChildAction);
        } else {
            menu.addAction(editRadioAction);
            menu.addAction(exportRowAction);
        }
        menu.addAction(insertRowAction);
        menu.addAction(renameRowAction);
        menu.addAction(removeRowAction);
    }
    menu.addSeparator();
    menu.addAction(findStations);
    menu.addActions(menuActions);
    menu.setStyleSheet(fixedMenuSheet);
    // exec returns once the menu has closed, so the menu can live on the stack. It does not own
    // the actions added to it, and they outlast it. The position is relative to the viewport, so
    // the viewport does the conversion.
    menu.exec(tree->viewport()->mapToGlobal(at));
}

void StationCommands::insertStation()
{
    qDebug() << "insertStation";
    // The editor fills this record in place. Until it is accepted the record belongs to this
    // method, which deletes it on cancel; afterwards AddStation takes it over.
    auto* radio = new RadioCL("", QString(), new QStringList);
    RadioEdit editor(radio, dialogParent());
    editor.setWindowTitle(tr("Add station"));
    if (editor.exec() != QDialog::Accepted) {
        delete radio;
        return;
    }
    AddStation(tree->currentIndex(), radio);
}

// Owns radio from the call on, whatever happens: either a tree item gets it and deletes it later,
// or it is deleted here when no row can be inserted. Callers must not touch it afterwards unless
// they know that the insertion worked.
void StationCommands::AddStation(const QModelIndex& viewParent, RadioCL* radio)
{
    qDebug() << "StationCommands::AddStation  " << radio->title;
    const QModelIndex start = proxyModel->mapToSource(viewParent);
    // A station cannot hold rows, so for a station the new row goes to its parent, making the two
    // siblings.
    const QModelIndex target = treeModel->getItem(start)->isFolder() ? start : start.parent();
    if (!treeModel->insertRows(0, 1, target)) {
        qDebug() << "Unable to add station";
        delete radio;
        return;
    }
    updateActions();

    // Text from the editor, a dropped playlist or another program must not break the lines of
    // the station list file.
    radio->cleanFields();
    // Tested after cleaning, so that the title checked is the one that gets stored.
    if (radio->title.isEmpty())
        radio->title = untitledStation;
    // The row was inserted at position 0 of the target, so this is the new item in the model,
    // wherever the proxy sorts it in the view.
    const QModelIndex added = treeModel->index(0, 0, target);
    // The record is attached before setData, because setData also writes the file; in the other
    // order the file would be written without this station's data.
    treeModel->getItem(added)->radio = radio;
    treeModel->setData(added, radio->title);
}

void StationCommands::addFoundStation(const QString& name, const QString& streamUrl)
{
    // The record starts with one stream address and no playlist address. An empty name is replaced
    // in AddStation.
    AddStation(tree->currentIndex(), new RadioCL(name, QString(), new QStringList{streamUrl}));
    treeModel->saveToDisk();
}

void StationCommands::insertSubfolder()
{
    qDebug() << "StationCommands::insertSubfolder";
    // An invalid index stands for the top level. Otherwise the folder goes into the current
    // folder, or beside the current station.
    const QModelIndex start = menuOnEmptySpace ? QModelIndex() : currentSource();
    const QModelIndex target = treeModel->getItem(start)->isFolder() ? start : start.parent();
    // A new row needs a column to hold its title, so a target that has none gets one first.
    if (treeModel->columnCount(target) == 0 && !treeModel->insertColumn(0, target))
        return;
    if (!treeModel->insertRows(0, 1, target)) {
        qDebug() << "Unable to insert row";
        return;
    }
    const QModelIndex added = treeModel->index(0, 0, target);
    treeModel->setData(added, tr("New folder"), Qt::EditRole);

    // Mapped only after the title is set, because the proxy sorts by it and the row's place in the
    // view can change.
    const QModelIndex shown = proxyModel->mapFromSource(added);
    tree->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
    // This opens the editor in the row and returns at once. The save below therefore writes the
    // folder as "New folder"; the name the user types reaches the model later.
    tree->edit(shown);

    updateActions();
    treeModel->saveToDisk();
}

void StationCommands::editStation()
{
    qDebug() << "StationCommands::editStation";
    const QModelIndex index = currentSource();
    TreeItem* item = treeModel->getItem(index);
    if (item->isFolder())
        return;
    // The editor works on the tree's own record, so the old title has to be kept aside to restore
    // it when the user leaves the field empty.
    const QString oldTitle = item->radio->title;
    RadioEdit editor(item->radio, dialogParent());
    if (editor.exec() != QDialog::Accepted)
        return;
    if (item->radio->title.isEmpty())
        item->radio->title = oldTitle;
    // Through the model, so that the view shows and sorts the new title at once; this also
    // writes the file.
    treeModel->setData(index, item->radio->title);
}

void StationCommands::renameCurrent() { tree->edit(tree->currentIndex()); }

void StationCommands::removeCurrent()
{
    qDebug() << "removeCurrent";
    const QModelIndex current = tree->currentIndex();
    const QString title = treeModel->getItem(proxyModel->mapToSource(current))->data(0).toString();
    DelConfirmDialogCL confirm(dialogParent());
    confirm.setItemTitle(title);
    // Row and parent come from the view, so the proxy must do the removal and translate them. A
    // station third in the file may be row 0 in the view; giving that 0 to treeModel would delete
    // another entry. The removal also triggers rowsAboutToBeRemoved, which stops the station if it
    // plays.
    if (confirm.exec() == QDialog::Accepted && proxyModel->removeRow(current.row(), current.parent()))
        updateActions();
    treeModel->saveToDisk();
}

void StationCommands::exportCurrent()
{
    TreeItem* item = treeModel->getItem(currentSource());
    // A folder has no record, so exporting one does nothing.
    if (item->radio)
        exportToPLS(item->radio);
}

void StationCommands::exportToPLS(RadioCL* radio)
{
    qDebug() << "exportToPLS: " << radio->title;
    const QString fileName = QFileDialog::getSaveFileName(dialogParent(), tr("Save radio"), "", tr("Playlist (*.pls)"));
    // The dialog returns an empty name when the user cancels.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    PlaylistCL playlist;
    // The file is passed on unopened. The question below is asked only after the export has
    // reported success.
    if (!playlist.exportToPLS(radio, &file))
        return;
    const auto answer = QMessageBox::question(dialogParent(), tr("Export done"),
                                              tr("Show the playlist in the file manager?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        showInFileManager(fileName);
}

void StationCommands::saveModel() { tree->saveSourceModel(); }

// The editor opens only if this wait runs out, so a rename starts one double-click interval after
// the click.
void StationCommands::clicked() { clickTimer->start(); }

void StationCommands::doubleClicked() { clickTimer->stop(); }

void StationCommands::selectionChanging() { selectionJustChanged = true; }

// Clicking another item sets selectionJustChanged, so when the timer fires the flag is cleared and
// no editor opens. A later click on that same item finds the flag false and starts the rename.
void StationCommands::singleClickTimeout()
{
    if (selectionJustChanged) {
        selectionJustChanged = false;
        return;
    }
    tree->edit(tree->currentIndex());
}
