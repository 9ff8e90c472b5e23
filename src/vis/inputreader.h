// Reads what the player sends on standard input (a local packet socket, one packet per read):
// the commands "SHOW" and "HIDE", and "PCM " packets of interleaved 44100 Hz stereo float frames.
// The end of the input (the player freed the visualizer or is gone) ends the program.
#pragma once

#include <QObject>
#include <vector>

class QSocketNotifier;

class InputReader : public QObject {
    Q_OBJECT
public:
    explicit InputReader(int fd, QObject* parent = nullptr);

signals:
    void showRequested();
    void hideRequested();
    void framesArrived(const float* frames, int count);
    void inputEnded();

private:
    void readPackets();

    int fd_;
    QSocketNotifier* notifier_;
    std::vector<float> buffer_;
};
