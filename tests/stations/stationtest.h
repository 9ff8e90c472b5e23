// Small helpers shared by the station library's tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "shellconfig.h"
#include "radiocl.h"
#include "treeitem.h"

namespace stationtest {

// Moves bytes to and from disk and turns a station tree into one comparable line of text. dumpTree
// starts below the root, whose own title is left out, and dumpItem recurses through the children.
// A write that cannot open its file ends the test program, while a failed read returns a marker
// that shows up in the comparison.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// The tree as one line: folders as Title{...}, stations as Title[playlist|url|url],
// a null playlist as ~.
inline QString dumpItem(const TreeItem* item)
{
    QString out = item->data(0).toString();
    if (item->radio) {
        // An empty playlist that is not null prints as nothing, so A[|u] and A[~|u] stay distinct.
        out += "[" + (item->radio->playlist.isNull() ? QString("~") : item->radio->playlist);
        for (const QString& url : *item->radio->urls)
            out += "|" + url;
        out += "]";
    }
    if (item->childCount() > 0) {
        QStringList children;
        for (const TreeItem* child : item->childItems)
            children << dumpItem(child);
        out += "{" + children.join(",") + "}";
    }
    return out;
}

inline QString dumpTree(const TreeItem* root)
{
    QStringList top;
    for (const TreeItem* child : root->childItems)
        top << dumpItem(child);
    return top.join(",");
}

}  // namespace stationtest
