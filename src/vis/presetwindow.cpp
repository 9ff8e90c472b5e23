#include "presetwindow.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <libprojectM/projectM.hpp>

namespace {

constexpr int kRate = 44100;
constexpr int kFramesPerSecond = 30;
// Sound arrives in bursts (the player hands it over ten times a second); what is drawn lags it by
// at most this much, older frames are skipped.
constexpr size_t kMaxBacklogFrames = kRate / 4;
// After this long without sound the renderer is fed silence, so that a stopped stream's last
// sound does not stay on the screen.
constexpr qint64 kSilenceAfterMs = 400;

}  // namespace

PresetWindow::PresetWindow(const QString& presetPath, const QString& dataDir)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), presetPath_(presetPath), dataDir_(dataDir),
      silence_(kRate / kFramesPerSecond * 2, 0.0f)
{
    setTitle(tr("Sonetra visualization"));
    frameTimer_.setInterval(1000 / kFramesPerSecond);
    connect(&frameTimer_, &QTimer::timeout, this, QOverload<>::of(&PresetWindow::update));
    resizeTimer_.setSingleShot(true);
    resizeTimer_.setInterval(200);
    connect(&resizeTimer_, &QTimer::timeout, this, &PresetWindow::applySize);
    sinceFed_.start();
    sinceArrival_.start();
}

void PresetWindow::addFrames(const float* frames, int count)
{
    if (count <= 0)
        return;
    pending_.insert(pending_.end(), frames, frames + size_t(count) * 2);
    if (pending_.size() > kMaxBacklogFrames * 2)
        pending_.erase(pending_.begin(), pending_.end() - kMaxBacklogFrames * 2);
    sinceArrival_.restart();
}

void PresetWindow::initializeGL()
{
    initializeOpenGLFunctions();
    const qreal ratio = devicePixelRatio();
    projectM::Settings settings;
    settings.windowWidth = int(width() * ratio);
    settings.windowHeight = int(height() * ratio);
    settings.meshX = 32;
    settings.meshY = 24;
    settings.fps = kFramesPerSecond;
    settings.presetURL = QFile::encodeName(presetPath_).toStdString();
    settings.datadir = QFile::encodeName(dataDir_).toStdString();
    const bool onePreset = QFileInfo(presetPath_).isFile();
    settings.shuffleEnabled = !onePreset;
    settings.presetDuration = onePreset ? 3600 : 30;
    settings.smoothPresetDuration = onePreset ? 0 : 5;
    settings.hardcutEnabled = false;
    // The renderer needs the GL context, which exists only here, when the window is first drawn.
    renderer_ = new projectM(settings);
    const unsigned int presets = renderer_->getPlaylistSize();
    qDebug() << "Presets:" << presets << "in" << presetPath_;
    if (presets > 0) {
        // An index past the end would crash the renderer: only pick from what is there.
        if (onePreset)
            renderer_->selectPreset(0, true);
        else
            renderer_->selectRandom(true);
        renderer_->setPresetLock(onePreset);
    }
    frameTimer_.start();
}

void PresetWindow::resizeGL(int, int)
{
    resizeTimer_.start();
}

void PresetWindow::applySize()
{
    if (!renderer_)
        return;
    makeCurrent();
    const qreal ratio = devicePixelRatio();
    renderer_->projectM_resetGL(int(width() * ratio), int(height() * ratio));
    doneCurrent();
}

// Hands the renderer the frames that belong to the time since the last frame, so that bursts of
// sound are spread evenly over the frames drawn.
void PresetWindow::feedRenderer()
{
    const size_t due = size_t(std::min<qint64>(sinceFed_.restart(), 1000)) * kRate / 1000;
    const size_t available = pending_.size() / 2;
    const size_t frames = std::min(available, std::max<size_t>(due, 1));
    if (frames > 0) {
        renderer_->pcm()->addPCMfloat_2ch(pending_.data(), int(frames * 2));  // a count of floats
        pending_.erase(pending_.begin(), pending_.begin() + frames * 2);
    } else if (sinceArrival_.elapsed() > kSilenceAfterMs) {
        renderer_->pcm()->addPCMfloat_2ch(silence_.data(), int(silence_.size()));
    }
}

void PresetWindow::paintGL()
{
    if (!renderer_)
        return;
    feedRenderer();
    renderer_->renderFrame();
}
