/*
 * Builds the station search window and ties its form, result table and buttons to a
 * DirectoryClient and a DirectoryModel. A search empties the model and asks for the first page;
 * More asks for the next one with the same query, and arriving pages are appended. Play and Add
 * act on the selected row and hand a copy of its station out through signals. updateButtons runs
 * after every step that changes the selection or the search, so the buttons follow both.
 */
#include "directorydialog.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "directorymodel.h"

namespace {

// The player's green dialog look: the dark green frame and the light panel inside it.
const char* const kDialogSheet =
    "QDialog { background-color: rgba(0, 125, 0, 255); }"
    "QLabel { color: green; }"
    "QPushButton { color: black; border: 1px outset #555; border-radius: 11px; padding: 5px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(224, 255, 224), stop:1 rgb(133, 255, 133)); }"
    "QPushButton:hover { color: white; border: 2px solid #555;"
    " background: qradialgradient(cx: 0.3, cy: -0.4, fx: 0.3, fy: -0.4, radius: 1.35, stop: 0 #28ff28, stop: 1 #3ec43e); }"
    "QPushButton:pressed { border: 2px solid #555;"
    " background: qradialgradient(cx: 0.4, cy: -0.1, fx: 0.4, fy: -0.1, radius: 1.35, stop: 0 #fff, stop: 1 #ddd); }";

// The selectors rely on the object names wDirectoryWidget and lStatus and on the "error" property
// that showStatus sets; renaming one of them silently loses its style.
const char* const kPanelSheet =
    "#wDirectoryWidget { border: 2px inset black; border-radius: 18px; background-color: rgb(231, 231, 231); }"
    "QLabel { border: none; color: rgb(0, 90, 0); }"
    "QLabel#lStatus[error=\"true\"] { color: rgb(170, 0, 0); }"
    "QPushButton { color: black; border: 1px outset #555; border-radius: 11px; padding: 3px 10px;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(224, 255, 224), stop:1 rgb(133, 255, 133)); }"
    "QPushButton:hover { color: white; border: 1px solid #555;"
    " background: qradialgradient(cx: 0.3, cy: -0.4, fx: 0.3, fy: -0.4, radius: 1.35, stop: 0 #28ff28, stop: 1 #3ec43e); }"
    "QPushButton:pressed { border: 1px solid #555;"
    " background: qradialgradient(cx: 0.4, cy: -0.1, fx: 0.4, fy: -0.1, radius: 1.35, stop: 0 #fff, stop: 1 #ddd); }"
    "QPushButton:disabled { background: rgb(224, 255, 224); color: rgb(149, 149, 149); }";

QLabel* fieldLabel(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // The buddy turns the letter after & in the text into a shortcut that moves the focus to the
    // field.
    label->setBuddy(buddy);
    return label;
}

}  // namespace

DirectoryDialog::DirectoryDialog(const QString& configuredBase, const NetworkSettings& network, QWidget* parent)
    : QRDialog(parent),
      client_(new DirectoryClient(configuredBase, network, this)),
      model_(new DirectoryModel(this))
{
    // The form comes first: updateButtons and the client's answers use widgets that exist only
    // after it.
    buildForm();
    connect(client_, &DirectoryClient::pageArrived, this, &DirectoryDialog::pageArrived);
    connect(client_, &DirectoryClient::searchFailed, this, &DirectoryDialog::searchFailed);
    updateButtons();
}

void DirectoryDialog::buildForm()
{
    setObjectName("DirectoryDialog");
    setWindowTitle(tr("Find stations"));
    setModal(false);
    setStyleSheet(kDialogSheet);
    resize(760, 480);

    auto* panel = new QWidget(this);
    panel->setObjectName("wDirectoryWidget");
    // Lets a plain QWidget draw the border and background its style sheet asks for.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(kPanelSheet);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);
    outer->addWidget(panel);

    leName = new QLineEdit;
    leName->setPlaceholderText(tr("Station name"));
    leTag = new QLineEdit;
    leTag->setPlaceholderText(tr("for example jazz"));
    leCountry = new QLineEdit;
    leCountry->setPlaceholderText(tr("for example DE"));
    leCountry->setMaxLength(2);
    // Zero letters are accepted because the country is optional; the pattern allows letters only,
    // in either case, and searchPath turns them into capitals.
    leCountry->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z]{0,2}"), leCountry));
    leCodec = new QLineEdit;
    leCodec->setPlaceholderText(tr("for example MP3"));
    pbSearch = new QPushButton(tr("Search"));
    pbSearch->setAutoDefault(true);
    pbSearch->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(fieldLabel(tr("&Name"), leName), 0, 0);
    // The name field spans columns 1 to 3, above the country field, the codec label and the codec
    // field.
    fields->addWidget(leName, 0, 1, 1, 3);
    fields->addWidget(fieldLabel(tr("&Tag"), leTag), 0, 4);
    fields->addWidget(leTag, 0, 5);
    fields->addWidget(fieldLabel(tr("C&ountry"), leCountry), 1, 0);
    fields->addWidget(leCountry, 1, 1);
    fields->addWidget(fieldLabel(tr("&Codec"), leCodec), 1, 2);
    fields->addWidget(leCodec, 1, 3);
    fields->addWidget(pbSearch, 1, 5);
    fields->setColumnStretch(3, 1);
    fields->setColumnStretch(5, 1);

    tvResults = new QTableView;
    // Setting the model also creates the selection model that is connected at the end of this
    // method, so this has to come first.
    tvResults->setModel(model_);
    tvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvResults->setSelectionMode(QAbstractItemView::SingleSelection);
    tvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvResults->setWordWrap(false);
    tvResults->setTextElideMode(Qt::ElideRight);
    tvResults->verticalHeader()->hide();
    tvResults->horizontalHeader()->setStretchLastSection(false);
    tvResults->horizontalHeader()->setSectionResizeMode(DirectoryModel::Name, QHeaderView::Stretch);
    tvResults->horizontalHeader()->setSectionResizeMode(DirectoryModel::Tags, QHeaderView::Stretch);

    lStatus = new QLabel;
    lStatus->setObjectName("lStatus");
    // The status shows station names and error texts from the network; as plain text, any markup
    // in them is displayed and not interpreted.
    lStatus->setTextFormat(Qt::PlainText);
    lStatus->setWordWrap(true);
    lStatus->setText(tr("Type a name (or a tag, a country, a codec) and press Enter."));

    pbMore = new QPushButton(tr("More"));
    pbPlay = new QPushButton(tr("Play"));
    pbAdd = new QPushButton(tr("Add"));
    pbClose = new QPushButton(tr("Close"));
    // In a dialog, a focused auto-default button takes over Enter; without this, Enter could press
    // one of these instead of Search.
    for (QPushButton* button : {pbMore, pbPlay, pbAdd, pbClose})
        button->setAutoDefault(false);
    pbAdd->setToolTip(tr("Adds the station to the selected folder"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pbMore);
    buttons->addStretch(1);
    buttons->addWidget(pbPlay);
    buttons->addWidget(pbAdd);
    buttons->addWidget(pbClose);

    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(11, 10, 11, 9);
    inner->addLayout(fields);
    // The table gets all spare height; the rows around it keep their own.
    inner->addWidget(tvResults, 1);
    inner->addWidget(lStatus);
    inner->addLayout(buttons);

    // Enter in any field presses Search, the dialog's default button.
    connect(pbSearch, &QPushButton::clicked, this, &DirectoryDialog::search);
    connect(pbMore, &QPushButton::clicked, this, &DirectoryDialog::more);
    connect(pbPlay, &QPushButton::clicked, this, &DirectoryDialog::playSelected);
    connect(pbAdd, &QPushButton::clicked, this, &DirectoryDialog::addSelected);
    connect(pbClose, &QPushButton::clicked, this, &QDialog::close);
    connect(tvResults, &QTableView::doubleClicked, this, &DirectoryDialog::playSelected);
    connect(tvResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DirectoryDialog::updateButtons);
}

void DirectoryDialog::search()
{
    // The terms are kept, so More continues this search even if the fields have been edited since.
    query_ = DirectoryQuery{leName->text(), leTag->text(), leCountry->text(), leCodec->text()};
    model_->clear();
    nextOffset_ = 0;
    morePages_ = false;
    showStatus(tr("Searching..."), false);
    // Started before updateButtons, which asks the client whether it is busy. A search still
    // running is replaced by this one.
    client_->search(query_, 0);
    updateButtons();
}

void DirectoryDialog::more()
{
    // The client drops a running search when a new one starts, so a second request for more must
    // not get through while a page is on its way.
    if (!morePages_ || client_->busy())
        return;
    showStatus(tr("Searching..."), false);
    // nextOffset_ moves on only when a page arrives, so after a failure More asks for the same
    // page again.
    client_->search(query_, nextOffset_);
    updateButtons();
}

void DirectoryDialog::pageArrived(const QVector<DirectoryStation>& stations, int offset, int received)
{
    const bool firstPage = offset == 0;
    model_->append(stations);
    // Counts the records received, not the stations kept: at offset 50 with 50 records of which 47
    // are playable, the next page starts at 100. Counting 47 would fetch three records twice.
    nextOffset_ = offset + received;
    // A page with fewer records than asked for is the last one: 32 ends the list, while a full 50
    // may have more behind it.
    morePages_ = received >= DirectoryClient::kPageSize;
    if (model_->rowCount() == 0)
        showStatus(tr("No station found."), false);
    else
        showStatus(tr("%n station(s)", nullptr, model_->rowCount()) +
                       (morePages_ ? tr("; \"More\" shows the next %1.").arg(DirectoryClient::kPageSize) : QString()),
                   false);
    // Only the first page selects a row and fits the columns; later pages leave the user's
    // selection and the widths as they are.
    if (firstPage && model_->rowCount() > 0) {
        tvResults->selectRow(0);
        tvResults->resizeColumnToContents(DirectoryModel::Country);
        tvResults->resizeColumnToContents(DirectoryModel::Codec);
        tvResults->resizeColumnToContents(DirectoryModel::Bitrate);
        tvResults->resizeColumnToContents(DirectoryModel::Popularity);
    }
    updateButtons();
}

void DirectoryDialog::searchFailed(const QString& reason)
{
    // The rows already found and morePages_ stay untouched, so a failed further page can be asked
    // for again.
    showStatus(reason, true);
    updateButtons();
}

void DirectoryDialog::showStatus(const QString& text, bool isError)
{
    lStatus->setText(text);
    // Stored as a dynamic property because the panel's sheet picks the red text by it.
    lStatus->setProperty("error", isError);
    // The sheet's error colour depends on the property; it is applied again.
    lStatus->style()->unpolish(lStatus);
    lStatus->style()->polish(lStatus);
}

void DirectoryDialog::updateButtons()
{
    const bool selected = selectedStation() != nullptr;
    pbPlay->setEnabled(selected);
    pbAdd->setEnabled(selected);
    // More needs both a further page and an idle client, so it is disabled while a request runs.
    pbMore->setEnabled(morePages_ && !client_->busy());
}

const DirectoryStation* DirectoryDialog::selectedStation() const
{
    // Single selection of whole rows means there is at most one entry; null stands for no
    // selection, and the callers check for it.
    const QModelIndexList rows = tvResults->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_->station(rows.first().row());
}

void DirectoryDialog::playSelected()
{
    const DirectoryStation* station = selectedStation();
    if (!station)
        return;
    // A copy, so that the station stays usable while the status is set and the connected slots
    // run, whatever happens to the model or the selection meanwhile.
    const DirectoryStation chosen = *station;
    qDebug() << "Directory station played:" << chosen.name << chosen.streamUrl;
    // Only playing is reported to the directory as a click; addSelected sends none.
    client_->countClick(chosen.uuid);
    showStatus(tr("Playing %1").arg(chosen.name), false);
    emit playRequested(chosen);
}

void DirectoryDialog::addSelected()
{
    const DirectoryStation* station = selectedStation();
    if (!station)
        return;
    const DirectoryStation chosen = *station;
    emit addRequested(chosen);
    showStatus(tr("%1 was added to the station list.").arg(chosen.name), false);
}
