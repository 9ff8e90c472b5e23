// Turns the web links of one drop into stations: a few downloads run side by side, a progress
// dialog shows how far they got, and its Cancel ends the ones still running. The stations are
// handed over in the order of the drop, whatever order the servers answer in.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include "networksettings.h"

class PlaylistCL;
class QProgressDialog;
class QWidget;
class RadioCL;

class DropImport : public QObject {
    Q_OBJECT
public:
    // The dialog appears over dialogParent once the downloads take longer than a moment; the
    // import belongs to dialogParent and ends with it.
    // The downloads go through the network's proxy.
    DropImport(const QList<QUrl>& links, QWidget* dialogParent, const NetworkSettings& network);
    ~DropImport() override;

    void start();

    static constexpr int parallelDownloads = 4;
    static constexpr int dialogDelayMs = 400;

signals:
    // A new station, owned by the receiver from now on.
    void stationReady(RadioCL* radio);
    // Everything is over (done or cancelled); each failure reads "address: reason".
    void finished(const QStringList& failures);

private:
    void launchMore();
    void fetchFinished(PlaylistCL* fetch, int index);
    void handOverInOrder();
    void cancel();
    void finish();

    const NetworkSettings network;
    QList<QUrl> links;
    QVector<RadioCL*> results;
    QVector<bool> settled;
    QList<PlaylistCL*> running;
    int nextToStart = 0;
    int nextToHandOver = 0;
    int settledCount = 0;
    bool over = false;
    QStringList failures;
    QPointer<QWidget> dialogParent;
    QPointer<QProgressDialog> progress;
};
