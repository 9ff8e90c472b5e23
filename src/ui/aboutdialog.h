// The About box, opened from the tray menu.
#pragma once

#include "qrdialog.h"

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QRDialog {
    Q_OBJECT
public:
    // homePage: the link it shows; none when empty.
    explicit AboutDialog(QWidget* parent, const QString& homePage = QString());
    ~AboutDialog() override;

    Ui::AboutDialog* ui;

public slots:
    void onOKButtonClicked();
};
