// The player's identity and the configuration helpers that more than one part of it uses:
// the settings store's names, the data folder, what sonetra.cfg says (as a value the start-up
// hands to the objects that need it), the recordings folder and the installation identifier.
#pragma once

#include <QString>

#include "networksettings.h"

#define SONETRA_AGENT "Sonetra player 2.0.4"

// Native settings store: QSettings(settingsOrganization(), settingsApplication()).
QString settingsOrganization();
QString settingsApplication();

// The built-in default of sonetra.cfg and the default visualization plug-in it names.
QString defaultVisualPlugin();

// The per-user data folder of the application named by settingsOrganization() and
// settingsApplication(): native separators, ending in a separator.
QString standardDataFolder();

// What sonetra.cfg in the data folder says; the file is made from the built-in default when it
// is missing. Read once at start-up and handed on: nothing keeps it process-wide.
struct ShellSettings {
    QString dataFolder;  // native separators, ending in a separator
    NetworkSettings network;
    QString visualPlugin;
    QString recordingPath;  // ends with a separator
    // Empty turns that service off (see src/online/).
    QString versionServer;
    QString pingServer;
    QString homePage;
    QString directoryServer;  // empty: the servers are looked up
    QString loudness;  // the levelling's target in LUFS, "off", or empty for the default
};
ShellSettings readShellSettings(const QString& dataFolder);

// The recordings folder from the recpath value: always ends with one separator; empty means the
// user's music folder.
QString normaliseRecordingPath(const QString& recpath);

// 20 random capital letters, seeded from the time of day.
QString makeRadioUID();
