/*
 * Fills the About box with the version and an optional home page link, and closes it on OK.
 */
#include "aboutdialog.h"

#include <QDebug>
#include <QUrl>

#include "shellconfig.h"
#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent, const QString& homePage) : QRDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->lVersion->setText(QString::asprintf("Sonetra v.%s", SONETRA_VERSION));
    const QUrl home(homePage);
    // The link shows just the host while its target is the full encoded address. Both are escaped
    // because the label reads them as markup.
    if (homePage.isEmpty())
        ui->label_2->hide();
    else
        ui->label_2->setText(QString("<a href=\"%1\"><span style=\"color:rgb(0,100,0);\">%2</span></a>")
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
