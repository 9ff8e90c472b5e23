// The main window's station tree: model and filter set-up, actions and context menu, the
// commands that add, edit, rename, delete and export stations and folders, and the clicks and
// activations that start playback.
#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include "delconfirmdialogcl.h"
#include "shellconfig.h"
#include "filemanager.h"
#include "mainwindow.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "radioedit.h"
#include "rtreeview.h"
#include "treeitem.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"
#include "ui_mainwindow.h"

namespace {
// Given to a station that arrives without a title: an untitled station line would read back
// with its playlist address as title.
const char* const untitledStation = "New radio";

// Compares addresses rather than contents, so two stations with the same title stay distinct. The
// item itself counts as well as everything below it, so a station deep inside nested folders is
// found from the outermost one.
bool subtreeHolds(const TreeItem* item, const RadioCL* radio)
{
    if (item->radio == radio)
        return true;
    for (const TreeItem* child : item->childItems) {
        if (subtreeHolds(child, radio))
            return true;
    }
    return false;
}
}  // namespace

// Builds the tree from the bottom up: source model, proxy, view, then the connections. The player
// must exist before this is called, because the closing updateActions() asks for its state.
void MainWindow::setupRadioTree()
{
    qDebug() << "Initializing radiolist";
    // Both belong to the window and go with it.
    treeModel = new TreeModel(dataFolder + "radiolist.txt", this);
    ui->radioTree->setModel(treeModel);
    if (!treeModel->loadProblem.isEmpty())
        showMessageBox(treeModel->loadProblem, tr("Sonetra"), false, -1, -1, true);

    // The view's indexes belong to the proxy, whose rows are sorted and filtered, while getItem()
    // and setData() of treeModel need source indexes. Map with mapToSource() on the way in and
    // with mapFromSource() before giving an index to the view.
    proxyModel = new TreeSortFilterProxyModel();
    proxyModel->setParent(this);
    proxyModel->setSourceModel(treeModel);
    proxyModel->sort(0, Qt::AscendingOrder);

    connect(ui->filterPatternLineEdit, &QLineEdit::textChanged, this,
            &MainWindow::filterRegExpChanged);
    ui->radioTree->setProxyModel(proxyModel);
    for (int column = 0; column < proxyModel->columnCount(); ++column)
        ui->radioTree->resizeColumnToContents(column);
    ui->radioTree->setContextMenuPolicy(Qt::CustomContextMenu);

    // Connected after the models are set, because a view gets a new selection model together with
    // a new model, and a connection to the earlier one would no longer fire.
    connect(ui->radioTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateActions);
    connect(ui->radioTree, &QTreeView::doubleClicked, this, &MainWindow::radioDoubleClicked);
    connect(ui->radioTree, &QWidget::customContextMenuRequested, this,
            &MainWindow::contextMenuRequest);
    connect(ui->insertRowAction, &QAction::triggered, this, &MainWindow::insertStation);
    connect(ui->removeRowAction, &QAction::triggered, this, &MainWindow::removeRow);
    connect(ui->insertChildAction, &QAction::triggered, this, &MainWindow::insertSubfolder);
    connect(ui->editRadioAction, &QAction::triggered, this, &MainWindow::editRadio);
    findStationsAction = new QAction(tr("Find stations online..."), this);
    findStationsAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    findStationsAction->setShortcutContext(Qt::WidgetShortcut);  // the window's shortcut does the work
    connect(findStationsAction, &QAction::triggered, this, &MainWindow::showDirectory);

    // currentRadio points into the tree: follow a moved station and let go of a deleted one.
    connect(ui->radioTree, &RTreeView::stationMoved, this, &MainWindow::stationMoved);
    connect(treeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &MainWindow::stationRowsAboutToBeRemoved);

    // Nothing has been selected yet, so the actions are brought into line once by hand.
    updateActions();
}

void MainWindow::filterRegExpChanged()
{
    // The text is a regular expression, so "jazz|rock" finds either word. If it does not compile,
    // it is escaped: "(" becomes "\(" and matches a literal bracket.
    const QString pattern = ui->filterPatternLineEdit->text();
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // Half-typed expressions such as "(" are searched for as plain text rather than hiding
    // every station until the expression is complete.
    if (!expression.isValid())
        expression = QRegularExpression(QRegularExpression::escape(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    proxyModel->setFilterRegularExpression(expression);
}

// Removing depends on the selection, but inserting and playing depend on the current index. A view
// keeps these two apart, so one can be there without the other.
void MainWindow::updateActions()
{
    const bool hasSelection = !ui->radioTree->selectionModel()->selection().isEmpty();
    ui->removeRowAction->setEnabled(hasSelection);
    const QModelIndex current = ui->radioTree->currentIndex();
    ui->insertRowAction->setEnabled(current.isValid());
    bool playable = false;
    if (current.isValid())
        playable = !treeModel->getItem(proxyModel->mapToSource(current))->isFolder();
    const Player::State state = player->state();
    // Play is enabled for a current station, and also in any player state other than Stopped or
    // Failed, even when a folder is current.
    ui->pbPlay->setEnabled(playable || (state != Player::State::Stopped && state != Player::State::Failed));
}

void MainWindow::contextMenuRequest(QPoint pReqPos)
{
    // indexAt() expects viewport coordinates and gives an invalid index over empty space; the menu
    // position below is mapped from the viewport for the same reason.
    const QModelIndex index = proxyModel->mapToSource(ui->radioTree->indexAt(pReqPos));
    QMenu menu(this);
    if (!index.isValid()) {
        // insertSubfolder reads this flag. A click on empty space can leave an earlier item
        // current, and without the flag the new folder would go to that item instead of the top
        // level.
        menuOnEmptySpace = true;
        menu.addAction(ui->insertChildAction);
    } else {
        menuOnEmptySpace = false;
        TreeItem* item = treeModel->getItem(index);
        qDebug() << "ContextMenuRequested@" << pReqPos.x() << "," << pReqPos.y()
                 << "  Title@pos:" << item->data(0).toString();
        // A folder can take a subfolder but has nothing to edit or export; a station is the other
        // way round. The three actions after this block fit both.
        if (item->isFolder()) {
            menu.addAction(ui->insertChildAction);
        } else {
            menu.addAction(ui->editRadioAction);
            menu.addAction(ui->exportRowAction);
        }
        menu.addAction(ui->insertRowAction);
        menu.addAction(ui->renameRowAction);
        menu.addAction(ui->removeRowAction);
    }
    menu.addSeparator();
    menu.addAction(findStationsAction);
    menu.setStyleSheet("QMenu { background-color: rgb(212, 208, 200); border: 2px solid #555; }"
                       "QMenu::item:selected { color: green; background-color: white; }");
    // exec() returns only when the menu has closed, which is why the menu can live on the stack.
    menu.exec(ui->radioTree->viewport()->mapToGlobal(pReqPos));
}

void MainWindow::insertStation()
{
    qDebug() << "insertStation";
    // The station is created first and the editor fills it in. Until AddStation takes it, it
    // belongs to this method, so a cancelled editor means deleting it here.
    auto* radio = new RadioCL("", QString(), new QStringList);
    RadioEdit editor(radio, this, network);
    if (editor.exec() != QDialog::Accepted) {
        delete radio;
        return;
    }
    AddStation(ui->radioTree->currentIndex(), radio);
}

// Takes ownership of pRadio: it ends up in the tree, or is deleted when no row can be inserted, so
// a caller must not count on the pointer afterwards. pParent is a proxy index. A folder receives
// the station as its child; for a station, the new one goes into the same folder beside it.
void MainWindow::AddStation(QModelIndex pParent, RadioCL* pRadio)
{
    qDebug() << "MainWindow::AddStation  " << pRadio->title;
    const QModelIndex start = proxyModel->mapToSource(pParent);
    QModelIndex target;
    if (treeModel->getItem(start)->isFolder()) {
        qDebug() << "Adding to this position";
        target = start;
    } else {
        qDebug() << "Adding to parent";
        target = start.parent();
    }
    qDebug() << "IndexToIns row=" << target.row() << " column=" << target.column();

    if (!treeModel->insertRows(0, 1, target)) {
        qDebug() << "Unable to add station";
        delete pRadio;
        return;
    }
    updateActions();

    // Text from the editor, a dropped playlist or another program must not break the lines of
    // the station list file.
    pRadio->cleanFields();
    // Tested after the cleaning, so that a title which cleaning left empty gets the placeholder
    // too.
    if (pRadio->title.isEmpty())
        pRadio->title = untitledStation;
    // The row was inserted at 0 of the source model, so it is found there whatever place the
    // sorted proxy gives it.
    const QModelIndex added = treeModel->index(0, 0, target);
    // Attached before setData(), so that whatever reacts to the changed title finds an item that
    // already has its station.
    treeModel->getItem(added)->radio = pRadio;
    treeModel->setData(added, pRadio->title);
}

void MainWindow::insertSubfolder()
{
    qDebug() << "MainWindow::insertSubfolder";
    QModelIndex start;
    // An untouched start is an invalid index, which stands for the top level of the model.
    if (menuOnEmptySpace)
        qDebug() << "Parent should be root";
    else
        start = proxyModel->mapToSource(ui->radioTree->currentIndex());

    QModelIndex target;
    if (treeModel->getItem(start)->isFolder()) {
        qDebug() << "Adding subfolder to this position";
        target = start;
    } else {
        qDebug() << "Adding to parent";
        target = start.parent();
    }

    // A view shows no rows below a parent without columns, so a folder that has none gets one
    // first.
    if (treeModel->columnCount(target) == 0) {
        if (!treeModel->insertColumn(0, target))
            return;
    }
    if (!treeModel->insertRows(0, 1, target)) {
        qDebug() << "Unable to insert row";
        return;
    }
    const QModelIndex added = treeModel->index(0, 0, target);
    treeModel->setData(added, tr("New folder"), Qt::EditRole);

    // Mapped only after the folder has its name, because the proxy sorts by title and a new title
    // can move the row.
    const QModelIndex shown = proxyModel->mapFromSource(added);
    ui->radioTree->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
    // Opens the inline editor on the name and returns at once, so the save below runs while the
    // user may still be typing and sees the provisional name.
    ui->radioTree->edit(shown);

    updateActions();
    treeModel->saveToDisk();
}

void MainWindow::editRadio()
{
    qDebug() << "MainWindow::editRadio";
    const QModelIndex index = proxyModel->mapToSource(ui->radioTree->currentIndex());
    TreeItem* item = treeModel->getItem(index);
    if (item->isFolder())
        return;
    // The editor works on the station in the tree itself, not on a copy. The old title is kept so
    // that an emptied title field can be filled again.
    const QString oldTitle = item->radio->title;
    RadioEdit editor(item->radio, this, network);
    if (editor.exec() != QDialog::Accepted)
        return;
    if (item->radio->title.isEmpty())
        item->radio->title = oldTitle;
    // Through the model, so that the view shows and sorts the new title at once; this also
    // writes the file.
    treeModel->setData(index, item->radio->title);
}

void MainWindow::on_renameRowAction_triggered()
{
    qDebug() << "MainWindow::renameRow";
    // Goes through the view's inline editor, the same one that singleClickTimeout opens.
    ui->radioTree->edit(ui->radioTree->currentIndex());
}

void MainWindow::removeRow()
{
    qDebug() << "removeRow";
    const QModelIndex current = ui->radioTree->currentIndex();
    const QString title = treeModel->getItem(proxyModel->mapToSource(current))->data(0).toString();
    if (!delConfirmDialog)
        delConfirmDialog = new DelConfirmDialogCL(this);
    delConfirmDialog->setItemTitle(title);
    if (delConfirmDialog->exec() == QDialog::Accepted) {
        // The row and parent are the proxy's, so the removal goes through the proxy; the same row
        // number in treeModel can be another station. stationRowsAboutToBeRemoved runs during this
        // call, while the item still exists.
        if (proxyModel->removeRow(current.row(), current.parent()))
            updateActions();
    }
    treeModel->saveToDisk();
    delete delConfirmDialog;
    // The dialog is made anew for each question, and the null pointer tells the next call to do
    // so.
    delConfirmDialog = nullptr;
}

void MainWindow::on_exportRowAction_triggered()
{
    qDebug() << "MainWindow::exportRow";
    TreeItem* item = treeModel->getItem(proxyModel->mapToSource(ui->radioTree->currentIndex()));
    // A folder has no station attached, so there is nothing to export.
    if (item->radio)
        exportToPLS(item->radio);
}

void MainWindow::exportToPLS(RadioCL* radio)
{
    qDebug() << "exportToPLS: " << radio->title;
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Save radio"), "", tr("Playlist (*.pls)"));
    // Cancelling the file dialog gives an empty name.
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    PlaylistCL playlist;
    // False means that the file could not be opened for writing, so there is nothing to show in
    // the file manager.
    if (!playlist.exportToPLS(radio, &file))
        return;
    const auto answer = QMessageBox::question(this, tr("Export done"),
                                              tr("Show the playlist in the file manager?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        qDebug() << "Yes was clicked";
        showInFileManager(fileName);
    } else {
        qDebug() << "Yes was *not* clicked";
    }
}

void MainWindow::saveModel()
{
    qDebug() << "MainWindow::saveModel";
    ui->radioTree->saveSourceModel();
}

void MainWindow::on_radioTree_clicked(const QModelIndex&)
{
    qDebug() << "MainWindow::on_radioTree_clicked";
    // The reaction is put off, because a first click may turn out to be half of a double click;
    // radioDoubleClicked then stops the timer.
    clickTimer->start();
}

void MainWindow::radioDoubleClicked(QModelIndex)
{
    qDebug() << "MainWindow::radioDoubleClicked";
    clickTimer->stop();
}

void MainWindow::radioTreeSelectionChanges(const QModelIndex&, const QModelIndex&)
{
    qDebug() << "selection changed";
    // Tells singleClickTimeout that the click chose another item and was not meant to rename it.
    selectionJustChanged = true;
}

void MainWindow::singleClickTimeout()
{
    // A click that selects must not rename. The first click on a station changes the selection, so
    // the flag is set, cleared here, and no editor opens. A second click on it changes nothing,
    // the flag is still false, and the editor opens.
    if (selectionJustChanged) {
        selectionJustChanged = false;
        return;
    }
    ui->radioTree->edit(ui->radioTree->currentIndex());
}

void MainWindow::on_radioTree_activated(const QModelIndex& index)
{
    qDebug() << "MainWindow::on_radioTree_activated";
    if (!index.isValid())
        return;
    const QModelIndex source = proxyModel->mapToSource(index);
    // Activating a folder starts nothing. playTreeItem expects an index of the source model, hence
    // the mapping above.
    if (!treeModel->getItem(source)->isFolder())
        playTreeItem(source);
}

void MainWindow::playTreeItem(const QModelIndex& index)
{
    TreeItem* item = treeModel->getItem(index);
    if (item->isFolder())
        return;
    qDebug() << "Row=" << item->data(0);
    // StartPlayback() takes no argument, so the station has to be set first. The pointer refers to
    // the tree's own object, which stationMoved and stationRowsAboutToBeRemoved keep valid.
    currentRadio = item->radio;
    qDebug() << "playTreeItem->Starting playback:" << currentRadio->getURL(0);
    StartPlayback();
}

void MainWindow::stationMoved(RadioCL* movedFrom, RadioCL* movedTo)
{
    // A move leaves the station in a different object. Only the pointer is changed and the player
    // is left alone, so playback carries on. Other stations can move without any effect here.
    if (currentRadio && currentRadio == movedFrom) {
        qDebug() << "Playing station moved:" << movedTo->title;
        currentRadio = movedTo;
    }
}

// Runs before the rows go, while their items can still be examined. The indexes come from
// treeModel and need no mapping. When a playing station is moved, stationMoved must have switched
// currentRadio before the old row is removed, or this method would take the move for a deletion
// and stop playback.
void MainWindow::stationRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (!currentRadio)
        return;
    const TreeItem* parentItem = treeModel->getItem(parent);
    // Both ends of the range belong to it: first 2 and last 4 mean the three rows 2, 3 and 4.
    for (int row = first; row <= last; ++row) {
        const TreeItem* item = parentItem->child(row);
        if (item && subtreeHolds(item, currentRadio)) {
            qDebug() << "The playing station is being deleted; stopping playback";
            const Player::State state = player->state();
            if (state != Player::State::Stopped && state != Player::State::Failed)
                player->stop();
            // Cleared whether or not the player was running, since the object is about to
            // disappear. The remaining rows need no look, as the station has been found.
            currentRadio = nullptr;
            return;
        }
    }
}
