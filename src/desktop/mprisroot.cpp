#include "mprisroot.h"

#include "mpris.h"

MprisRoot::MprisRoot(Mpris* service) : QDBusAbstractAdaptor(service), service(service) {}

QString MprisRoot::identity() const { return QStringLiteral("Sonetra"); }

// The name of the installed .desktop file, without its suffix.
QString MprisRoot::desktopEntry() const { return QStringLiteral("sonetra"); }

QStringList MprisRoot::supportedUriSchemes() const { return {"http", "https"}; }

// The streams the audio library decodes and the playlists it follows.
QStringList MprisRoot::supportedMimeTypes() const
{
    return {"audio/mpeg",     "audio/aac",      "audio/aacp",  "audio/ogg",
            "application/ogg", "audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls"};
}

void MprisRoot::Raise() { emit service->raiseRequested(); }

void MprisRoot::Quit() { emit service->quitRequested(); }
