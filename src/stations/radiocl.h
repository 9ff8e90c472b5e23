// One radio station: its title, the address of its playlist and the stream URLs that playback
// tries one after another.
#pragma once

#include <QDataStream>
#include <QObject>
#include <QString>
#include <QStringList>

class RadioCL : public QObject {
    Q_OBJECT
public:
    // A record takes the list it is given and deletes it when it goes: give each a new one.
    RadioCL();
    RadioCL(QString title, QStringList* urls);
    RadioCL(QString title, QString playlist, QStringList* urls);
    ~RadioCL() override;

    // Entry i of the URL list, or an empty string when there is no such entry.
    QString getURL(int i) const;
    // Copies the list in: each record owns its list alone, so a record handing its URLs over
    // may be destroyed afterwards.
    void setURLs(const QStringList& list);

    // Cleans text that is about to become a field of the station list file: TAB, CR and LF would
    // split or end a line and leading blanks would read back as indentation, so the first are
    // turned into blanks and the second dropped.
    static QString cleanFieldText(const QString& text);
    // Cleans the title, the playlist address and every URL of this record.
    void cleanFields();

    QString title;
    QStringList* urls;
    QString playlist;
};

QDataStream& operator<<(QDataStream& out, const RadioCL* radio);
QDataStream& operator>>(QDataStream& in, RadioCL* radio);
