// The player's MPRIS2 face on the session bus (org.mpris.MediaPlayer2.sonetra at
// /org/mpris/MediaPlayer2): what desktops, media keys, lock screens and playerctl use to see and
// drive it. It watches the Player's signals, answers property reads from the Player's state and
// sends PropertiesChanged whenever an answer would change. What only the window can do (show
// itself, pick a station, move the volume slider, quit) it asks for through its signals.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

class Player;

// The adaptors' callers are seen here: the bus gives a call's context to the object adapted.
class Mpris : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static const char* const serviceName;
    static const char* const objectPath;

    explicit Mpris(Player* player, QObject* parent = nullptr);

    // Exports the object and takes the bus name; false, with a log line, when the bus refuses.
    bool registerOn(const QDBusConnection& bus);

    // ---- what the adaptors answer
    QString playbackStatus() const;  // "Playing" from the start of a connection on, else "Stopped"
    QVariantMap metadata() const;
    double volume() const;
    qlonglong position() const;  // microseconds since the current track began

    // ---- what the adaptors do
    void stop();
    void playPause();
    // http and https addresses only: anything else is refused, with an error to the caller.
    bool openUri(const QString& uri);
    void requestVolume(double volume);

signals:
    void raiseRequested();
    void quitRequested();
    void playRequested();  // the selected station, else the last one played
    void nextRequested();
    void previousRequested();
    void openUriRequested(const QUrl& uri);
    void volumeRequested(double volume);  // 0..1; for the Player, whose volumeChanged follows

private slots:
    void stationStarted();
    void trackChanged(const QString& track);
    void publishChanges();

private:
    Player* player;
    QDBusConnection bus{QString()};  // not connected until registerOn
    bool registered = false;

    // The track of the station now playing; cleared when a station starts or stops.
    QString trackText;
    QString trackArtist;
    QString trackTitle;
    int trackNumber = 0;  // part of the track id: a new one per track
    QElapsedTimer trackClock;

    // What the bus was last told, so that only real changes are sent.
    QString sentStatus;
    QVariantMap sentMetadata;
    double sentVolume = -1;
};
