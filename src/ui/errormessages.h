// Telling the user about failures in a message box: audio-library errors with their code and the
// audio session's description of it, system errors with the system's own text. One box at a
// time: a new message replaces a box that is still up but hidden.
#pragma once

#include <QObject>
#include <QString>

class QMessageBox;
class QWidget;

class ErrorMessages : public QObject {
    Q_OBJECT
public:
    explicit ErrorMessages(QWidget* window);
    ~ErrorMessages() override;

    // An audio-library error: -1234 stands for the library's last one.
    void Error(const char* es, int ec, bool bModal = true);
    // A system error; with useLastError, errno's. Gives the code shown.
    int showWindowsError(const char* es, int ec, bool useLastError = false);
    void showMessageBox(const QString& text, const QString& title, bool bModal, int x = -1, int y = -1,
                        bool parented = true);

    QMessageBox* messageBox = nullptr;  // the box up now, if it is not modal

private:
    QWidget* window;
};
