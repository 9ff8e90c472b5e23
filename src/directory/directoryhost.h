// The "Find stations" window as the player hosts it: made on first use, kept until its parent
// goes, and its Play and Add turned into what the player and the station tree take.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "networksettings.h"
#include "stationsource.h"

class QWidget;
class DirectoryDialog;
struct DirectoryStation;

class DirectoryHost : public QObject {
    Q_OBJECT
public:
    // `configuredServer`: sonetra.cfg "directoryurl"; empty, the servers are looked up.
    DirectoryHost(const QString& configuredServer, const NetworkSettings& network, QWidget* dialogParent);

    // The window, or null before it was first shown.
    DirectoryDialog* dialog() const;

public slots:
    void show();

signals:
    // A result to play at once; the tree does not keep it.
    void playRequested(const StationSource& station);
    // A result to keep in the station tree.
    void addRequested(const QString& name, const QString& streamUrl);

private:
    void play(const DirectoryStation& station);
    void add(const DirectoryStation& station);

    QString server;
    NetworkSettings network;
    QWidget* dialogParent;
    QPointer<DirectoryDialog> window;
};
