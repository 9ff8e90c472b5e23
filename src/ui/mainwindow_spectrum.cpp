// The spectrum area of the control panel: every 50 ms one picture of the playing stream in the
// chosen display, and "No sound" over it after about a second of silence. The drawing itself is
// in spectrumdraw.cpp; this file decides when a tick is worth drawing at all. A picture nobody
// can see, or one that cannot change any more, costs no FFT, no image work and no repaint: the
// timer rests, and showing the window (or the next start of sound) wakes it.
#include <QEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "graphicsbutton.h"
#include "mainwindow.h"
#include "spectrumdraw.h"
#include "ui_mainwindow.h"

namespace {

// From the 21st silent tick in a row, about a second.
constexpr unsigned silentTicksBeforeNotice = 20;
constexpr float soundLevel = 0.01f;
constexpr int tickMs = 50;

}  // namespace

bool MainWindow::spectrumSeen() const { return ui->specButton->isVisible() && !isMinimized(); }

void MainWindow::resumeSpectrum()
{
    if (specTimer && player && player->state() == Player::State::Playing && spectrumSeen() && !specTimer->isActive())
        specTimer->start(tickMs);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    resumeSpectrum();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        resumeSpectrum();
}

void MainWindow::specTimeout()
{
    graphicsButton* button = ui->specButton;
    const QString noSound = tr("No sound");
    const HSTREAM stream = player->stream();
    const bool playing = stream != 0 && player->state() == Player::State::Playing;
    if (!spectrumSeen() || (!playing && button->overlayText == noSound)) {
        specTimer->stop();
        return;
    }
    // Unmapped by the desktop (another workspace, say): no event tells us of its return, so the
    // timer goes on ticking, idle.
    if (windowHandle() && !windowHandle()->isExposed())
        return;

    using namespace SpectrumDraw;
    if (spectrumMode != Spectrogram)
        spectrumImage->fill(background);
    if (spectrumMode == Waveform) {
        BASS_CHANNELINFO info;
        if (BASS_ChannelGetInfo(stream, &info) && info.chans > 0) {
            std::vector<float> samples(size_t(info.chans) * waveFrames, 0.0f);
            BASS_ChannelGetData(stream, samples.data(), DWORD(samples.size() * sizeof(float)) | BASS_DATA_FLOAT);
            waveform(*spectrumImage, samples.data(), int(info.chans), player->peak());
        }
    } else {
        float fft[fftBins] = {};  // stays zero when the request fails, which draws nothing
        BASS_ChannelGetData(stream, fft, BASS_DATA_FFT2048);
        if (spectrumMode == Bars)
            bars(*spectrumImage, fft);
        else if (spectrumMode == Bands)
            bands(*spectrumImage, fft);
        else
            spectrumColumn = spectrogramColumn(*spectrumImage, fft, spectrumColumn);
    }

    if (player->signal() >= soundLevel && stream != 0) {
        if (!button->overlayText.isEmpty())
            button->overlayText.clear();
        silentTicks = 0;
    } else if (++silentTicks > silentTicksBeforeNotice) {
        button->overlayText = noSound;
    }
    ++spectrumFrames;
    button->repaint();
}

// The next tick draws the new display; the spectrogram starts on black.
void MainWindow::on_specButton_clicked()
{
    spectrumMode = (spectrumMode + 1) % 4;
    spectrumImage->fill(0);
}
