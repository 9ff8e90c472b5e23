/*
 * Takes the BASS library from its first settings to its release. prepare() and setNetwork() set
 * library-wide options, start() opens the device, attach() applies the stream options and lets the
 * Player set itself up, and release() takes it all down again. The `started` flag ties these
 * together: it decides whether attach() touches the library and whether release() frees it.
 * Failures are reported through return values, with the library's own code available from
 * lastError().
 */
#include "audiosession.h"

#include <QDebug>

#include "bass.h"
#include "player.h"

AudioSession::~AudioSession() { release(); }

bool AudioSession::versionMatches()
{
    qDebug() << "Cheking BASS version";
    return (BASS_GetVersion() >> 16) == BASSVERSION;
}

bool AudioSession::prepare(const QString& userAgent)
{
    if (!userAgent.isEmpty()) {
        const QByteArray agent = userAgent.toLocal8Bit();
        // The library copies the agent text.
        BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, agent.constData());
    }
    // The Windows name of the AAC decoder; the Linux stand-in library maps it to its own.
    if (BASS_PluginLoad("bass_aac.dll", 0))
        return true;
    qDebug() << "Unable to load bass_aac.ddl  BassError=" << BASS_ErrorGetCode();
    return false;
}

void AudioSession::setNetwork(const NetworkSettings& settings)
{
    if (!settings.hasProxy()) {
        // Null turns the proxy off. The library lets go of the old text here, before the next line
        // frees its bytes.
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
        proxy.clear();
        return;
    }
    qDebug() << "Proxy=" << settings.proxyHost;
    if (settings.proxyUser.isEmpty() && !settings.proxyPassword.isEmpty())
        qDebug() << "proxypass is ignored without proxyuser";
    const QString logged = proxyText(settings, true);
    qDebug() << "BASSProxy=" << logged;
    qDebug() << "BASSProxy=" << logged.toLatin1();
    proxy = proxyText(settings, false).toLatin1();
    if (!BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy.constData()))
        qDebug() << "The proxy setting was refused, BassError=" << BASS_ErrorGetCode();
}

bool AudioSession::start(int device)
{
    // A device that is already open stays, whatever number is passed; switching to another one
    // takes a release() first.
    if (started)
        return true;
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        qDebug() << "BASS_Init failed, BassError=" << BASS_ErrorGetCode();
        return false;
    }
    started = true;
    return true;
}

void AudioSession::attach(Player* p)
{
    player = p;
    // Before start() the Player is only remembered: release() will shut it down, but no settings
    // are applied and setUpLibrary() is not called. It must be attached again once the device is
    // open.
    if (!player || !started)
        return;
    // The settings every stream of the Player is opened with; attaching again restores them.
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // Prebuffering is the Player's own job (it shows its progress), not the library's.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    // So is rebuffering: a stream whose sound ran out waits for the Player's word to go on.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
    // In milliseconds: a server gets three seconds to answer a connection request.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    // DSP callbacks receive 32-bit float samples whatever the format of the channel, so code that
    // processes the sound must read floats.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    // Also in milliseconds: playback buffers are refilled ten times a second.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    // Comes last, so that what the Player creates here already meets the settings above.
    player->setUpLibrary();
}

void AudioSession::release()
{
    // The Player's streams and any open still in progress go before the library does.
    if (player)
        player->shutdown();
    // Forgotten after its shutdown, so a second release(), such as the destructor's, does not shut
    // it down again. A later start() needs a new attach().
    player = nullptr;
    // Without a successful start() this object has opened no device, so there is nothing to free.
    if (started)
        BASS_Free();
    started = false;
}

// The library keeps the code per thread and a later BASS call replaces it, so read it on the same
// thread, directly after the call that failed.
int AudioSession::lastError() { return BASS_ErrorGetCode(); }

QString AudioSession::errorText(int code)
{
    // QT_TR_NOOP only marks the texts for translation. The static table keeps the source words,
    // and tr() translates at each lookup, so the result follows the language installed at that
    // moment.
    static const struct {
        int code;
        const char* text;
    } texts[] = {
        {0, QT_TR_NOOP("all is OK")},
        {1, QT_TR_NOOP("memory error")},
        {2, QT_TR_NOOP("can't open the file")},
        {3, QT_TR_NOOP("can't find a free/valid driver")},
        {4, QT_TR_NOOP("the sample buffer was lost")},
        {5, QT_TR_NOOP("invalid handle")},
        {6, QT_TR_NOOP("unsupported sample format")},
        {7, QT_TR_NOOP("invalid position")},
        {8, QT_TR_NOOP("BASS_Init has not been successfully called")},
        {9, QT_TR_NOOP("BASS_Start has not been successfully called")},
        {14, QT_TR_NOOP("already initialized/paused/whatever")},
        {18, QT_TR_NOOP("can't get a free channel")},
        {19, QT_TR_NOOP("an illegal type was specified")},
        {20, QT_TR_NOOP("an illegal parameter was specified")},
        {21, QT_TR_NOOP("no 3D support")},
        {22, QT_TR_NOOP("no EAX support")},
        {23, QT_TR_NOOP("illegal device number")},
        {24, QT_TR_NOOP("not playing")},
        {25, QT_TR_NOOP("illegal sample rate")},
        {27, QT_TR_NOOP("the stream is not a file stream")},
        {29, QT_TR_NOOP("no hardware voices available")},
        {31, QT_TR_NOOP("the MOD music has no sequence data")},
        {32, QT_TR_NOOP("no internet connection could be opened")},
        {33, QT_TR_NOOP("couldn't create the file")},
        {34, QT_TR_NOOP("effects are not available")},
        {37, QT_TR_NOOP("requested data is not available")},
        {38, QT_TR_NOOP("the channel is a \"decoding channel\"")},
        {39, QT_TR_NOOP("a sufficient DirectX version is not installed")},
        {40, QT_TR_NOOP("connection timedout")},
        {41, QT_TR_NOOP("unsupported file format")},
        {42, QT_TR_NOOP("unavailable speaker")},
        {43, QT_TR_NOOP("invalid BASS version (used by add-ons)")},
        {44, QT_TR_NOOP("codec is not available/supported")},
        {45, QT_TR_NOOP("the channel/file has ended")},
        {46, QT_TR_NOOP("the device is busy")},
        {-1, QT_TR_NOOP("some other mystery problem")},
    };
    // The codes have gaps (9 is followed by 14), so the table is searched by code and cannot be
    // indexed by it.
    for (const auto& t : texts)
        if (t.code == code)
            return tr(t.text);
    return QString();
}
