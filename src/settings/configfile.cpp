/*
 * Reads the configuration into a key table and sets up the file on disk. read() passes the bytes
 * to parse(), which skips lines it can't use instead of failing.
 */
#include "configfile.h"

#include <QDebug>
#include <QFile>

#include "listtext.h"

namespace {
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

ConfigFile ConfigFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ConfigFile();
    // At most 1 MiB is read; keys beyond that are not seen.
    return parse(file.read(1024 * 1024));
}

ConfigFile ConfigFile::parse(const QByteArray& bytes)
{
    ConfigFile config;
    for (const QString& line : listtext::decodeLines(bytes)) {
        if (line.trimmed().startsWith('#'))
            continue;
        const int eq = line.indexOf('=');
        // Covers a line without "=" (-1) and one that begins with it (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // "pass = a=b" stores " a=b" under "pass": only the key is trimmed. A repeated key keeps
        // its last value.
        if (!key.isEmpty())
            config.values.insert(key, line.mid(eq + 1));
    }
    return config;
}

void ConfigFile::createFromDefault(const QString& path, const QString& builtIn)
{
    QFile file(path);
    if (!file.exists()) {
        QFile source(builtIn);
        // The built-in text is opened first, so if that fails no empty file is created.
        if (source.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly)) {
            // Restricted while the file is still empty, so the content is never written under
            // wider permissions.
            file.setPermissions(ownerOnly);
            file.write(source.readAll());
            file.close();
        }
    }
    // Also a file from an older run or from the user's editor, which may be readable by all.
    if (file.exists() && !file.setPermissions(ownerOnly))
        qDebug() << "Unable to restrict the permissions of" << path;
}
