/*
 * Turns the preset setting into a path by trying the data folder before the system's collection;
 * an empty setting gives an empty path.
 */
#include "visualpreset.h"

#include <QDir>
#include <QFileInfo>

QString systemPresetFolder()
{
    return QStringLiteral(SONETRA_PROJECTM_PRESETS);
}

QString resolveVisualPreset(const QString& setting, const QString& dataFolder)
{
    if (setting.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(setting))
        return setting;
    // Plain joining: "/data/" and "a.milk" give "/data/a.milk", so dataFolder must bring its own
    // separator.
    const QString inData = dataFolder + setting;
    if (QFileInfo::exists(inData))
        return inData;
    const QString system = systemPresetFolder();
    if (!system.isEmpty() && QFileInfo::exists(system + "/" + setting))
        return system + "/" + setting;
    return inData;
}
