// The application object that keeps one player per user and executable. The first process
// holds a lock file and listens on a local socket; a later one finds the lock taken, hands its
// message to the first over the socket and can then end. A lock or socket left behind by a
// crashed process is noticed and taken over.
#pragma once

#include <QApplication>
#include <QPointer>

class QLocalServer;
class QLockFile;

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    QtSingleApplication(int& argc, char** argv, bool GUIenabled = true);
    ~QtSingleApplication() override;

    // True when another instance is running (this one did not get the lock).
    bool isRunning() const;

    // Delivers the text to the running instance; true once that instance has acknowledged it
    // within timeout milliseconds. False when this is the only instance.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The window that a received message brings to the front (un-minimised, raised, activated).
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

    QString serverName() const { return socketPath; }

signals:
    void messageReceived(const QString& message);

public slots:
    void activateWindow();

private:
    void startServer();
    void receiveConnection();

    QString lockPath;
    QString socketPath;
    QLockFile* lock = nullptr;
    QLocalServer* server = nullptr;
    bool primary = false;
    QPointer<QWidget> actWin;
    bool activateOnMessage = false;
};
