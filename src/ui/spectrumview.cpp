#include "spectrumview.h"

#include <QEvent>
#include <QWindow>
#include <vector>

#include "graphicsbutton.h"
#include "soundprobe.h"
#include "spectrumdraw.h"

namespace {

// From the 21st silent tick in a row, about a second.
constexpr unsigned silentTicksBeforeNotice = 20;
constexpr float soundLevel = 0.01f;
constexpr int tickMs = 50;

// 180 x 127 indexed pixels; the palette runs green to red for the bars, black through blue,
// magenta and yellow to white for the spectrogram, and ends with the control panel's grey as
// background (index 255).
QImage spectrumImage()
{
    QImage image(SpectrumDraw::width, SpectrumDraw::height, QImage::Format_Indexed8);
    QVector<QRgb> palette(256, qRgb(0, 0, 0));
    for (int i = 1; i < 128; ++i)
        palette[i] = qRgb(2 * i, 256 - 2 * i, 0);
    for (int a = 0; a < 32; ++a) {
        palette[128 + a] = qRgb(0, 0, 8 * a);
        palette[160 + a] = qRgb(8 * a, 0, 255);
        palette[192 + a] = qRgb(255, 8 * a, 248 - 8 * a);
    }
    for (int a = 0; a <= 28; ++a)
        palette[224 + a] = qRgb(255, 255, 8 * a);
    palette[253] = qRgb(255, 128, 128);
    palette[254] = qRgb(112, 112, 255);
    palette[255] = qRgb(212, 208, 200);
    image.setColorTable(palette);
    image.fill(SpectrumDraw::background);
    return image;
}

}  // namespace

SpectrumView::SpectrumView(graphicsButton* button, Player* player)
    : QObject(button), button(button), player(player), image_(spectrumImage())
{
    button->image = &image_;
    connect(&timer, &QTimer::timeout, this, &SpectrumView::tick);
    connect(player, &Player::stateChanged, this, &SpectrumView::follow);
    connect(button, &QPushButton::clicked, this, &SpectrumView::nextMode);
    button->window()->installEventFilter(this);
}

SpectrumView::~SpectrumView()
{
    if (button->image == &image_)
        button->image = nullptr;
}

void SpectrumView::follow(Player::State state)
{
    switch (state) {
    case Player::State::Playing:
        timer.start(tickMs);
        break;
    case Player::State::Reconnecting:
        timer.stop();
        break;
    case Player::State::Stopped:
    case Player::State::Failed:
        timer.stop();
        clear();
        break;
    default:
        break;
    }
}

bool SpectrumView::seen() const { return button->isVisible() && !button->window()->isMinimized(); }

void SpectrumView::resume()
{
    if (player->state() == Player::State::Playing && seen() && !timer.isActive())
        timer.start(tickMs);
}

bool SpectrumView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)
        resume();
    return QObject::eventFilter(watched, event);
}

void SpectrumView::tick()
{
    const QString noSound = tr("No sound");
    const bool playing = player->stream() != 0 && player->state() == Player::State::Playing;
    if (!seen() || (!playing && button->overlayText == noSound)) {
        timer.stop();
        return;
    }
    // Unmapped by the desktop (another workspace, say): no event tells us of its return, so the
    // timer goes on ticking, idle.
    const QWindow* window = button->window()->windowHandle();
    if (window && !window->isExposed())
        return;

    using namespace SpectrumDraw;
    if (mode_ != Spectrogram)
        image_.fill(background);
    if (mode_ == Waveform) {
        std::vector<float> samples;
        if (const int channels = SoundProbe::waveform(*player, samples, waveFrames))
            SpectrumDraw::waveform(image_, samples.data(), channels, player->peak());
    } else {
        float fft[fftBins] = {};  // stays zero when there is no sound, which draws nothing
        SoundProbe::spectrum(*player, fft);
        if (mode_ == Bars)
            bars(image_, fft);
        else if (mode_ == Bands)
            bands(image_, fft);
        else
            column = SpectrumDraw::spectrogramColumn(image_, fft, column);
    }

    if (player->signal() >= soundLevel && player->stream() != 0) {
        if (!button->overlayText.isEmpty())
            button->overlayText.clear();
        silentTicks = 0;
    } else if (++silentTicks > silentTicksBeforeNotice) {
        button->overlayText = noSound;
    }
    ++frames;
    button->repaint();
}

// The next tick draws the new display; the spectrogram starts on black.
void SpectrumView::nextMode()
{
    mode_ = (mode_ + 1) % 4;
    image_.fill(0);
}

void SpectrumView::clear()
{
    image_.fill(SpectrumDraw::background);
    button->update();
}
