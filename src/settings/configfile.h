// The hand-edited configuration file sonetra.cfg: one "key=value" per line, lines starting with
// "#" are comments. Read by hand rather than with an INI reader: INI readers split values at
// commas, cut them at semicolons and eat backslashes, and a proxy password or a folder name may
// hold any of those. A value is exactly the bytes after the first "=" up to the line end.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

class ConfigFile {
public:
    // The file at path; a missing or unreadable file reads as one without keys.
    static ConfigFile read(const QString& path);
    // The same from the file's bytes.
    static ConfigFile parse(const QByteArray& bytes);

    bool contains(const QString& key) const { return values.contains(key); }
    // Shaped like QSettings::value, so that reading a key reads the same either way.
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? fallback : QVariant(it.value());
    }

    // Creates the file from the built-in default when it is missing, readable and writable by
    // its owner only (it holds the proxy password); an existing file gets the same permissions.
    static void createFromDefault(const QString& path, const QString& builtIn);

private:
    QHash<QString, QString> values;
};
