// Where the `visual` setting of sonetra.cfg points. The setting names a MilkDrop preset (.milk,
// .prjm) or a folder of presets; a relative one is looked for in the data folder, then among the
// presets the system ships.
#pragma once

#include <QString>

// The system's preset collection (a folder), empty when the build found none.
QString systemPresetFolder();

// The path the setting means: an absolute path as it is; a relative one in the data folder (which
// ends with a separator) when it is there, else in the system's collection when it is there, else
// the data folder's (missing) path, so that a failure names the place the user would look first.
QString resolveVisualPreset(const QString& setting, const QString& dataFolder);
