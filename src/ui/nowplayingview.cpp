#include "nowplayingview.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "weblink.h"

NowPlayingView::NowPlayingView(const Widgets& widgets, Player* player, QObject* parent)
    : QObject(parent), w(widgets), player(player)
{
    connect(player, &Player::stateChanged, this, &NowPlayingView::render);
    connect(player, &Player::stationInfoChanged, this, &NowPlayingView::showStation);
    connect(w.webSite, &QLabel::linkActivated, this, &NowPlayingView::openWebSite);
    connect(player, &Player::trackChanged, w.track, &QLabel::setText);
    // Said where the listener looks, without a box to dismiss, until the next start or stop.
    connect(player, &Player::connectionFailed, w.track, &QLabel::setText);
    connect(player, &Player::prebufferProgress, this, &NowPlayingView::showPrebuffer);
    connect(player, &Player::bufferFillChanged, w.buffer, &QProgressBar::setValue);
    connect(player, &Player::bufferingChanged, this, &NowPlayingView::showBuffering);
    connect(player, &Player::netRateChanged, this,
            [this](int kbitsPerSecond) { w.netRate->setText(QString::number(kbitsPerSecond)); });
    resetRates();
    render(player->state());
}

void NowPlayingView::render(Player::State state)
{
    switch (state) {
    case Player::State::Connecting:
        w.play->setText(tr("Stop"));
        break;
    case Player::State::Prebuffering:
        resetRates();
        break;
    case Player::State::Playing:
        break;
    case Player::State::Reconnecting:
        clearLabels();
        // Until the station is back or the user stops it; Stop ends the attempts.
        w.track->setText(tr("Reconnecting…"));
        w.play->setText(tr("Stop"));
        resetRates();
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        clearLabels();
        w.play->setText(tr("Play"));
        resetRates();
        break;
    }
}

// The name, genre and bit rate are the server's words and shown as plain text (the form says
// so); the web site becomes a link only when it is an http or https address.
void NowPlayingView::showStation(const QString& title, const QString& webAddress, const QString& genre,
                                 const QString& bitrate)
{
    w.station->setText(title);
    w.webSite->setText(
        "<html><head><style type=text/css>a:link {color:green; text-decoration:underline;}"
        "a:hover {color:green; text-decoration:underline}</style></head><body>" +
        webLinkHtml(webAddress) + "</a></body></html>");
    w.genre->setText(genre);
    w.bitrate->setText(bitrate);
}

void NowPlayingView::openWebSite(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!isOpenableWebLink(url)) {
        qDebug() << "Station link not opened, not an http or https address:" << link.left(200);
        return;
    }
    QDesktopServices::openUrl(url);
}

void NowPlayingView::showPrebuffer(int tenthsOfPercent)
{
    // Rebuffering has no dialog: the buffer bar shows how far it has come.
    if (player->isBuffering())
        w.buffer->setValue(tenthsOfPercent / 10);
}

// The sound ran out and waits for the buffer: said in the track line until it goes on, then the
// track is shown again.
void NowPlayingView::showBuffering(bool buffering) { w.track->setText(buffering ? tr("Buffering…") : player->track()); }

void NowPlayingView::clearLabels()
{
    w.netRate->setText(QString());
    w.track->setText(QString());
    w.station->setText(QString());
    w.webSite->setText(QString());
    w.genre->setText(QString());
}

void NowPlayingView::resetRates()
{
    w.netRate->setText("-");
    w.bitrate->setText("-");
}
