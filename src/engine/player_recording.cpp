// Recording the playing stream to MP3 files through the lame encoder, one file per track: the
// metadata step toggles the recording off and on again around every title change. A recording
// the user started goes on until the user ends it: a lost station closes its file, and the
// recording resumes in a new one when the station plays again. Files are closed in the
// background, so that the window never waits for the encoder.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include "player.h"
#include "recordingname.h"

namespace {
// The recording format in use: MP3 through lame.
const int CurrentEncoder = 1;
}  // namespace

void Player::on_ClickRecord()
{
    qDebug() << "MainWindow::on_ClickRecord";
    if (encoderRunning || recordingWanted) {
        qDebug() << "stopping the record... m_Encoder=" << m_Encoder.load();
        stopRecording();
        return;
    }
    startRecording();
}

void Player::stopRecording()
{
    recordingWanted = false;
    closeEncoder();
}

void Player::closeEncoder()
{
    const HENCODE encoder = m_Encoder.exchange(0);
    // An encoder that went with its stream has nothing left to stop.
    if (encoder != 0 && !BASS_Encode_StopEx(encoder, TRUE) && BASS_ErrorGetCode() != BASS_ERROR_HANDLE)
        emit errorOccurred(tr("\n BASS_Encode_Stop Failed \n"), BASS_ErrorGetCode(), true);
    if (encoderRunning) {
        encoderRunning = false;
        emit recordingChanged(false);
    }
}

void Player::startRecording()
{
    const HSTREAM source = currentStream;
    // Only a station whose sound plays is recorded: during prebuffering the title would still be
    // the previous one's.
    if (source == 0 || state_ != State::Playing) {
        qDebug() << "nothing to record";
        emit recordingChanged(encoderRunning);
        return;
    }

    QString track, title, artist;
    {
        QMutexLocker lock(&trackMutex);
        track = trackInfo;
        title = trackTitle;
        artist = trackArtist;
    }
    if (!QDir().mkpath(recordingPath))
        qDebug() << "Unable to create the recordings folder" << recordingPath;
    const QString filePath =
        recordingFilePath(recordingPath, recordingBaseName(track, currentRadio.title, QDateTime::currentDateTime()),
                          ".mp3", [](const QString& path) { return QFile::exists(path); });

    qDebug() << "CurrentEncoder=" << CurrentEncoder;
    const QString comment = "Recorded from " + currentRadio.title + " using Sonetra player";
    const QString commandLine =
        lameCommandLine(QCoreApplication::applicationDirPath(), title, artist, comment, filePath);
    qDebug() << "Recording file:" << "\"" + commandLine + "\"";

    // File names and tags are UTF-8 on Linux whatever the locale says.
#ifdef Q_OS_WIN
    const QByteArray bytes = commandLine.toLocal8Bit();
#else
    const QByteArray bytes = commandLine.toUtf8();
#endif
    m_Encoder = BASS_Encode_Start(source, bytes.constData(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr,
                                  nullptr);
    if (m_Encoder != 0) {
        encoderRunning = true;
        recordingWanted = true;
        qDebug() << "Recording started m_Encoder=" << m_Encoder.load();
        emit recordingChanged(true);
    } else {
        emit errorOccurred(tr("  Couldn't start encoding ... "), BASS_ErrorGetCode(), true);
        encoderRunning = false;
        recordingWanted = false;
        emit recordingChanged(false);
    }
}
