#include "aboutdialog.h"

#include <QDebug>
#include <QUrl>

#include "shellconfig.h"
#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QRDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->lVersion->setText(QString::asprintf("Sonetra v.%s", SONETRA_VERSION));
    const QUrl home(QStringLiteral(SONETRA_SERVER_URL "/"));
    ui->label_2->setText(QString("<a href=\"%1\"><span style=\"color:green;\">%2</span></a>")
                             .arg(home.toString(QUrl::FullyEncoded).toHtmlEscaped(), home.host().toHtmlEscaped()));
    connect(ui->bOk, &QPushButton::clicked, this, &AboutDialog::onOKButtonClicked);
    addDropShadow(ui->bOk);
    addDropShadow(ui->wAboutWidget);
}

AboutDialog::~AboutDialog() { delete ui; }

void AboutDialog::onOKButtonClicked()
{
    qDebug() << "AboutDialog::onOKButtonClicked";
    close();
}
