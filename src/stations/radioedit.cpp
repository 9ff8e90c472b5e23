/*
 * Shows one station's title, playlist address and stream list in a dialog and writes the fields
 * back into the same record only after the dialog is accepted. Loading a playlist puts its streams
 * into the text box, so these too reach the record only through exec. The record is borrowed: it
 * must outlive the dialog, and nothing here deletes it.
 */
#include "radioedit.h"
#include "windowdrag.h"

#include <QDebug>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

#include "playlistcl.h"
#include "radiocl.h"
#include "ui_radioedit.h"

namespace {
// An address typed without a scheme is taken as a user means it: a path names a local file,
// anything else a web address. Text that carries its scheme is kept as typed.
QString withScheme(const QString& text)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty() || typed.contains("://"))
        return typed;
    const QUrl url = QUrl::fromUserInput(typed);
    return url.isValid() ? url.toString() : typed;
}
}  // namespace

RadioEdit::RadioEdit(RadioCL* radio, QWidget* parent, const NetworkSettings& network)
    : QRDialog(parent), ui(new Ui::RadioEdit), radio(radio), dragPosition(0, 0), network(network)
{
    ui->setupUi(this);
    connect(ui->pbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pbCancel, &QPushButton::clicked, this, &QDialog::reject);

    ui->eRadioTitle->setText(radio->title);
    ui->ePlaylist->setText(radio->playlist);
    // Set by hand because setText on an empty field with an empty text emits no textChanged, so
    // the slot that normally keeps the button in step would not run.
    ui->pbLoadURLs->setEnabled(!radio->playlist.isEmpty());
    ui->eStreams->clear();
    if (radio->urls) {
        for (const QString& url : qAsConst(*radio->urls))
            ui->eStreams->appendPlainText(url);
    }

    addDropShadow(ui->pbOk);
    addDropShadow(ui->pbCancel);
    addDropShadow(ui->pbLoadURLs);
}

RadioEdit::~RadioEdit()
{
    delete ui;
}

int RadioEdit::exec()
{
    const int result = QRDialog::exec();
    if (result != QDialog::Accepted)
        return result;

    // These texts become fields of the station list file; cleanFieldText keeps them from
    // breaking its lines.
    radio->title = RadioCL::cleanFieldText(ui->eRadioTitle->text());
    radio->playlist = RadioCL::cleanFieldText(withScheme(ui->ePlaylist->text()));
    QStringList urls;
    for (const QString& line : ui->eStreams->toPlainText().split('\n'))
        urls.append(RadioCL::cleanFieldText(withScheme(line)));
    radio->setURLs(urls);
    return result;
}

void RadioEdit::on_pbLoadURLs_clicked()
{
    qDebug() << "RadioEdit::on_pbLoadURLs_clicked";
    const QUrl url = QUrl::fromUserInput(ui->ePlaylist->text().trimmed());
    PlaylistCL playlist(network);
    // Parse returns only when the download has ended, so a local PlaylistCL lives long enough.
    RadioCL* parsed = url.isValid() ? playlist.Parse(url) : nullptr;
    if (!parsed) {
        const QString why = url.isValid() ? playlist.errorText : tr("This is not an address.");
        QMessageBox::warning(this, tr("Get streams"),
                             tr("No streams could be read from %1.\n%2").arg(ui->ePlaylist->text().trimmed(), why));
        return;
    }
    // A title already entered wins over the playlist's, while the loaded streams go below those
    // already in the box.
    if (ui->eRadioTitle->text().isEmpty())
        ui->eRadioTitle->setText(parsed->title);
    if (parsed->urls) {
        for (const QString& streamUrl : qAsConst(*parsed->urls))
            ui->eStreams->appendPlainText(streamUrl);
    }
    // The widgets hold their own copies of the texts by now.
    delete parsed;
}

void RadioEdit::on_ePlaylist_textChanged(const QString& arg1)
{
    ui->pbLoadURLs->setEnabled(!arg1.isEmpty());
}

void RadioEdit::mousePressEvent(QMouseEvent* event) { windowDragPress(this, event, dragPosition); }

void RadioEdit::mouseMoveEvent(QMouseEvent* event) { windowDragMove(this, event, dragPosition); }
