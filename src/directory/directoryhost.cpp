/*
 * Builds the search window the first time it is asked for and converts its two result signals into
 * types the receivers know. A play request leaves as a StationSource with one address, an add
 * request as a plain name and address. The signals are connected only at creation, so showing the
 * window again never doubles them.
 */
#include "directoryhost.h"

#include <QLineEdit>

#include "directorydialog.h"
#include "radiocl.h"

DirectoryHost::DirectoryHost(const QString& configuredServer, const NetworkSettings& network, QWidget* dialogParent)
    : QObject(dialogParent), server(configuredServer), network(network), dialogParent(dialogParent)
{
}

DirectoryDialog* DirectoryHost::dialog() const { return window; }

void DirectoryHost::show()
{
    // The QPointer turns null when the window is deleted, so the next call builds a new one.
    if (!window) {
        window = new DirectoryDialog(server, network, dialogParent);
        connect(window, &DirectoryDialog::playRequested, this, &DirectoryHost::play);
        connect(window, &DirectoryDialog::addRequested, this, &DirectoryHost::add);
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->leName->setFocus();
}

void DirectoryHost::play(const DirectoryStation& station)
{
    // The name came from strangers and becomes the title the history file keeps.
    emit playRequested(StationSource{RadioCL::cleanFieldText(station.name), QStringList{station.streamUrl}, QString()});
}

void DirectoryHost::add(const DirectoryStation& station) { emit addRequested(station.name, station.streamUrl); }
