// The button that shows the spectrum picture in the control panel. It never paints its own
// caption: the picture (and an overlay text such as "No sound") is all it shows.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class graphicsButton : public QPushButton {
    Q_OBJECT
public:
    explicit graphicsButton(QWidget* parent = nullptr);

    QPixmap pixmap;
    QString overlayText;
    QImage* image = nullptr;  // not owned; the main window hands over its spectrum image

protected:
    void paintEvent(QPaintEvent* event) override;
};
