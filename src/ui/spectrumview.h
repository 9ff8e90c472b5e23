// The spectrum area of the control panel: every 50 ms one picture of the playing stream in the
// chosen display, and "No sound" over it after about a second of silence. The drawing itself is
// in spectrumdraw.cpp; this view decides when a tick is worth drawing at all. A picture nobody
// can see, or one that cannot change any more, costs no FFT, no image work and no repaint: the
// timer rests, and showing the window (or the next start of sound) wakes it.
#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>

#include "player.h"

class graphicsButton;

class SpectrumView : public QObject {
    Q_OBJECT
public:
    // Draws into `button` (the form's spectrum button) what `player` plays; a click on the
    // button shows the next display.
    SpectrumView(graphicsButton* button, Player* player);
    ~SpectrumView() override;

    enum Mode { Bars = 0, Bands = 1, Spectrogram = 2, Waveform = 3 };
    int mode() const { return mode_; }
    void setMode(int mode) { mode_ = mode; }
    const QImage& image() const { return image_; }
    QImage& image() { return image_; }
    bool isTicking() const { return timer.isActive(); }
    quint64 framesDrawn() const { return frames; }  // shows that a picture nobody sees costs nothing
    unsigned silentTickCount() const { return silentTicks; }
    int spectrogramColumn() const { return column; }

    // One picture, as the timer draws it.
    void tick();
    // Back to the panel's grey.
    void clear();

protected:
    // The window's showing and un-minimising wake the timer.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(Player::State state);
    void nextMode();
    bool seen() const;
    void resume();

    graphicsButton* button;
    Player* player;
    QImage image_;
    QTimer timer;
    int mode_ = Bands;
    int column = 0;            // the column the spectrogram writes next
    unsigned silentTicks = 0;  // ticks in a row without sound
    quint64 frames = 0;
};
