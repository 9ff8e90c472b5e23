/*
 * Downloads the links of one drop side by side and hands the stations over in drop order. start
 * launches the first fetches; each fetchFinished files its result under the link's index, passes
 * on what is ready and launches the next. finish is reached when all links are settled or on
 * cancel, and the over flag makes it emit finished() just once.
 */
#include "dropimport.h"

#include <QDebug>
#include <QProgressDialog>
#include <QTimer>

#include "playlistcl.h"
#include "radiocl.h"

DropImport::DropImport(const QList<QUrl>& links, QWidget* dialogParent, const NetworkSettings& network)
    : QObject(dialogParent), network(network), links(links), results(links.size(), nullptr),
      settled(links.size(), false),
      dialogParent(dialogParent)
{
}

DropImport::~DropImport()
{
    // Fetches still running and stations not yet handed over belong to the import. Slots already
    // handed over are null, which deletion passes over.
    qDeleteAll(running);
    qDeleteAll(results);
    delete progress;
}

void DropImport::start()
{
    // With no links no fetch would ever reach finish. finished() is emitted inside start() here,
    // so connect to it beforehand.
    if (links.isEmpty()) {
        finish();
        return;
    }
    progress = new QProgressDialog(tr("Reading the dropped links..."), tr("Cancel"), 0, links.size(), dialogParent);
    progress->setObjectName("dropProgress");
    // Not modal: a modal progress dialog runs the event loop inside setValue, which would call
    // fetchFinished from within itself.
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(INT_MAX);  // shown by the timer below, not by its own guess
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, &DropImport::cancel);
    QTimer::singleShot(dialogDelayMs, this, [this]() {
        if (!over && progress)
            progress->show();
    });
    launchMore();
}

void DropImport::launchMore()
{
    while (!over && running.size() < parallelDownloads && nextToStart < links.size()) {
        const int index = nextToStart++;
        auto* fetch = new PlaylistCL(network);
        running << fetch;
        // The index is captured by value because nextToStart has moved on by the time the answer
        // comes.
        connect(fetch, &PlaylistCL::finished, this, [this, fetch, index]() { fetchFinished(fetch, index); });
        fetch->start(links.at(index));
    }
}

void DropImport::fetchFinished(PlaylistCL* fetch, int index)
{
    running.removeOne(fetch);
    results[index] = fetch->takeResult();
    if (!results[index])
        failures << QString("%1: %2").arg(links.at(index).toDisplayString(), fetch->errorText);
    // Not deleted directly, because the fetch is still emitting the signal that led here.
    fetch->deleteLater();
    settled[index] = true;
    ++settledCount;
    if (progress)
        progress->setValue(settledCount);
    handOverInOrder();
    if (settledCount == links.size()) {
        finish();
        return;
    }
    launchMore();
}

void DropImport::handOverInOrder()
{
    // Stops at the first unsettled link. If link 1 answers before link 0, nothing goes out; once
    // link 0 settles, both go out, 0 first.
    while (nextToHandOver < links.size() && settled[nextToHandOver]) {
        RadioCL* radio = results[nextToHandOver];
        // Cleared before the signal, so that the destructor cannot delete a station the receiver
        // now owns.
        results[nextToHandOver] = nullptr;
        ++nextToHandOver;
        if (radio)
            emit stationReady(radio);
    }
}

void DropImport::cancel()
{
    if (over)
        return;
    qDebug() << "Drop import cancelled;" << running.size() << "downloads ended," << links.size() - nextToStart
             << "not started";
    for (PlaylistCL* fetch : qAsConst(running)) {
        // A fetch that ends before its deferred deletion must not reach fetchFinished any more.
        fetch->disconnect(this);
        fetch->deleteLater();
    }
    running.clear();
    // What had arrived is kept; what had not is simply not added.
    for (int i = nextToHandOver; i < links.size(); ++i)
        settled[i] = true;
    // Stations that were waiting behind a slower link go out now; links without a result have null
    // slots and are skipped.
    handOverInOrder();
    finish();
}

void DropImport::finish()
{
    if (over)
        return;
    over = true;
    if (progress) {
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
        progress = nullptr;
    }
    emit finished(failures);
}
