#include "connectionprogress.h"

#include "ui_connectionprogress.h"

ConnectionProgress::ConnectionProgress(QString title, QWidget* parent)
    : QRDialog(parent), ui(new Ui::ConnectionProgress)
{
    // No frame and a see-through background: only the rounded panel and its shadow show.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    // Titles and addresses may come from a downloaded playlist: never read them as rich text.
    ui->lRadioTitle->setTextFormat(Qt::PlainText);
    ui->lURL->setTextFormat(Qt::PlainText);
    ui->lRadioTitle->setText(title);
    fitContent();
    addDropShadow(ui->pbCancel);
    addDropShadow(ui->wConnectionWidget);
}

ConnectionProgress::~ConnectionProgress() { delete ui; }

void ConnectionProgress::setURL(const QString& text)
{
    ui->lURL->setText(text);
    fitContent();
}

void ConnectionProgress::setRadioTitle(const QString& text)
{
    ui->lRadioTitle->setText(text);
    fitContent();
}

void ConnectionProgress::showEvent(QShowEvent* event)
{
    fitContent();
    QRDialog::showEvent(event);
}

// A long station title wraps onto more lines than the dialog's height holds: grow it then, so
// that the Cancel button stays in view. Sizes are only known once the style has been applied.
void ConnectionProgress::fitContent()
{
    ensurePolished();
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                      : layout()->totalSizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

void ConnectionProgress::OnConnectionProgressUpdate(int pProgress) { ui->lConnectBar->setValue(pProgress); }

void ConnectionProgress::OnConnectionEstablished() { accept(); }

// The opener reads the result after the fail-over gave up; the dialog itself stays open.
void ConnectionProgress::OnConnectionFailed() { setResult(3); }

void ConnectionProgress::on_pbCancel_clicked() { reject(); }
