// The visualization window: one preset renderer (libprojectM) drawing into one GL window at about
// 30 frames a second, fed with the sound the player sends. The renderer is made once, with the
// window's first paint, and is never deleted: the library's destructor is unsafe, and the program
// ends by leaving, not by tearing the renderer down.
#pragma once

#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QString>
#include <QTimer>
#include <vector>

class projectM;

class PresetWindow : public QOpenGLWindow, protected QOpenGLFunctions {
    Q_OBJECT
public:
    // presetPath: one preset file (shown alone) or a folder of presets (shuffled, one every 30 s).
    PresetWindow(const QString& presetPath, const QString& dataDir);

public slots:
    // Frames of interleaved stereo float at 44100 Hz, in the order they were played.
    void addFrames(const float* frames, int count);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void applySize();
    void feedRenderer();

    const QString presetPath_;
    const QString dataDir_;
    projectM* renderer_ = nullptr;
    QTimer frameTimer_;
    QTimer resizeTimer_;  // a resize rebuilds the renderer's textures: once the user stopped dragging

    std::vector<float> pending_;  // frames received and not yet drawn, oldest first
    QElapsedTimer sinceFed_;      // the clock that paces the frames handed to the renderer
    QElapsedTimer sinceArrival_;  // how long no sound came
    std::vector<float> silence_;
};
