// The audio library's life in this process: the checks and settings it needs before it opens the
// output (version, user agent, the AAC decoder, the proxy), the output device, the settings every
// stream shares, the Player that plays through it, its release, and the words for its error codes.
// The window, the tests and anything else that plays sound start the library through this one
// object, so the order rules below hold everywhere.
//
// Order: prepare() and setNetwork() before start(); attach() the Player after start(); release()
// (or the destructor) shuts the attached Player's streams down before BASS_Free. The Player itself
// is deleted only after the release (see player.h).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include "networksettings.h"

class Player;

class AudioSession {
    Q_DECLARE_TR_FUNCTIONS(AudioSession)
public:
    AudioSession() = default;
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // False when the loaded library is of another version than the one built against.
    static bool versionMatches();
    // The user agent the library sends (none given: the library's own) and its AAC decoder; false
    // when the decoder is missing (AAC and HLS stations then fail to open, everything else plays).
    bool prepare(const QString& userAgent);
    // The proxy the library connects through; the text stays alive here as long as the library
    // may read it. The password never reaches the log.
    void setNetwork(const NetworkSettings& settings);
    // Opens the output device (-1 the system's default, 0 no sound). False (lastError() says why)
    // when the device cannot be opened.
    bool start(int device = -1);
    bool isStarted() const { return started; }
    // The Player whose streams must go before the library does: the settings its streams are
    // opened with are applied and its mixer made. Attaching it again restores them.
    void attach(Player* player);
    // The attached Player's streams and opens first, then the library. Safe to call twice.
    void release();

    static int lastError();
    // The library's error code in words for the user; unknown codes get an empty text.
    static QString errorText(int code);

private:
    bool started = false;
    QPointer<Player> player;  // a Player deleted first has shut itself down
    QByteArray proxy;  // the library keeps the pointer it is given
};
