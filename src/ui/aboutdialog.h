// The About box, opened from the tray menu.
#pragma once

#include "qrdialog.h"

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QRDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
    ~AboutDialog() override;

    Ui::AboutDialog* ui;

public slots:
    void onOKButtonClicked();
};
