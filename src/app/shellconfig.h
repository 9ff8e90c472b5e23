// The player's identity and the configuration helpers that more than one part of it uses:
// the settings store's names, the proxy for the audio library and for Qt's network access,
// the recordings folder and the installation identifier.
#pragma once

#include <QString>

class QNetworkAccessManager;

// The per-user data folder, native separators, ending in a separator.
extern QString appDataPath;

// Proxy values read once from sonetra.cfg while the main window is built.
extern QString proxyHost;
extern QString proxyPort;
extern QString proxyUser;
extern QString proxyPassword;

#define SONETRA_AGENT "Sonetra player 2.0.4"

// Native settings store: QSettings(settingsOrganization(), settingsApplication()).
QString settingsOrganization();
QString settingsApplication();

// The built-in default of sonetra.cfg and the default visualization plug-in it names.
QString defaultVisualPlugin();

// The proxy text the audio library gets: user:password@host:port, user@host:port or host:port,
// with "socks5://" in front when the proxy key names a SOCKS5 proxy ("socks5://host").
// With forLog the password part is left out, so the text can be logged.
QString proxyText(const QString& host, const QString& port, const QString& user, const QString& password,
                  bool forLog);

// Gives the manager the configured HTTP or SOCKS5 proxy; with no proxy host Qt's default applies.
void applyNetworkProxy(QNetworkAccessManager* manager);

// The recordings folder from the recpath value: always ends with one separator; empty means the
// user's music folder.
QString normaliseRecordingPath(const QString& recpath);

// 20 random capital letters, seeded from the time of day.
QString makeRadioUID();
