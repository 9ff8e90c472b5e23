// The history window: history.txt with the newest lines at the bottom. Older parts of the file are
// read backwards, one block at a time, only when the user scrolls near the top, so a history of
// years opens at once; the lines the player adds while the window exists arrive live, also
// while it is hidden.
#pragma once

#include <QDialog>
#include <QFile>
#include <QPoint>

namespace Ui {
class ShowHistory;
}

class ShowHistory : public QDialog {
    Q_OBJECT
public:
    ShowHistory(const QString& fileName, QWidget* parent);
    ~ShowHistory() override;

    // Puts the next older part of the file above the text shown.
    void readNextBlock();

    Ui::ShowHistory* ui;
    QPoint dragPosition;

public slots:
    void onEditScroll(int pScrollPos);
    // One new history line, without its final line end.
    void OnHistoryChanged(const QString& line);
    // Keeps the size for the next time, then hides; the window lives on with its text.
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QFile file;               // read-only; its position marks the start of the part already shown
    bool atFileEnd = true;    // the next block is the newest one
    bool showsText = false;   // something has been shown, so a live line starts a new paragraph
};
