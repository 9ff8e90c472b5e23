/*
 * Edits a private copy of the alarms through one set of fields shared by the whole list. current_
 * names the row the fields belong to: keepAlarm copies the fields into that alarm, showAlarm loads
 * another and moves current_. Every switch therefore has to keep first and show second. The
 * caller's list is not touched; after acceptance it reads the result from alarms() and
 * snoozeMinutes().
 */
#include "alarmsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QUuid>
#include <QVBoxLayout>

AlarmsDialog::AlarmsDialog(const QList<AlarmRule>& alarms, const QList<StationSource>& stations, int snoozeMinutes,
                           QWidget* parent)
    : QDialog(parent), alarms_(alarms), stations_(stations)
{
    setWindowTitle(tr("Alarms"));
    list_ = new QListWidget(this);
    auto* add = new QPushButton(tr("Add"), this);
    auto* remove = new QPushButton(tr("Remove"), this);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(add);
    listButtons->addWidget(remove);
    listButtons->addStretch();

    enabled_ = new QCheckBox(tr("On"), this);
    time_ = new QTimeEdit(this);
    time_->setDisplayFormat("HH:mm");
    auto* dayRow = new QHBoxLayout;
    const QLocale locale;
    // Qt numbers weekdays from Monday as 1 to Sunday as 7, so the box for a day sits at days_[day
    // - 1].
    for (int day = 1; day <= 7; ++day) {
        auto* box = new QCheckBox(locale.dayName(day, QLocale::ShortFormat), this);
        days_ << box;
        dayRow->addWidget(box);
    }
    station_ = new QComboBox(this);
    // Combo box entries and stations_ share their indexes; whatever extends one must extend the
    // other.
    for (const StationSource& s : stations_)
        station_->addItem(s.title);
    level_ = new QSpinBox(this);
    level_->setRange(1, 100);
    level_->setSuffix(" %");
    fade_ = new QSpinBox(this);
    fade_->setRange(0, 600);
    fade_->setSuffix(tr(" s"));
    snooze_ = new QSpinBox(this);
    snooze_->setRange(1, 60);
    snooze_->setSuffix(tr(" min"));
    snooze_->setValue(snoozeMinutes);

    auto* form = new QFormLayout;
    form->addRow(enabled_);
    form->addRow(tr("Time"), time_);
    form->addRow(tr("Days (none: once)"), dayRow);
    form->addRow(tr("Station"), station_);
    form->addRow(tr("Volume"), level_);
    form->addRow(tr("Fade in over"), fade_);
    form->addRow(tr("Snooze for"), snooze_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The alarm being edited exists only in the fields until now, so it is stored before the
    // dialog is accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        keepAlarm();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(listButtons);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, &AlarmsDialog::addAlarm);
    connect(remove, &QPushButton::clicked, this, &AlarmsDialog::removeAlarm);
    // At this point current_ still holds the row being left, so the fields go to the right alarm
    // before showAlarm overwrites them.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        keepAlarm();
        showAlarm(row);
    });
    renderList();
    if (!alarms_.isEmpty())
        list_->setCurrentRow(0);
    else
        showAlarm(-1);
}

int AlarmsDialog::snoozeMinutes() const { return snooze_->value(); }

QString AlarmsDialog::describe(const AlarmRule& alarm)
{
    return QString("%1  %2  %3%4")
        .arg(alarm.time.toString("HH:mm"), weekdaysText(alarm.weekdays), alarm.station.title,
             alarm.enabled ? QString() : tr("  (off)"));
}

void AlarmsDialog::renderList()
{
    // Clearing and refilling would emit currentRowChanged, whose handler calls keepAlarm and so
    // this method again.
    const QSignalBlocker quiet(list_);
    const int row = list_->currentRow();
    list_->clear();
    for (const AlarmRule& alarm : alarms_)
        list_->addItem(describe(alarm));
    // After the last of three alarms is removed, row 2 is cut to 1; with an empty list the result
    // is -1, meaning no selection.
    list_->setCurrentRow(qMin(row, alarms_.size() - 1));
}

void AlarmsDialog::showAlarm(int row)
{
    current_ = row;
    const bool valid = row >= 0 && row < alarms_.size();
    // The snooze length belongs to the dialog and not to one alarm, so its field stays enabled
    // when nothing is selected.
    for (QWidget* w : std::initializer_list<QWidget*>{enabled_, time_, station_, level_, fade_})
        w->setEnabled(valid);
    for (QCheckBox* box : days_)
        box->setEnabled(valid);
    if (!valid)
        return;
    const AlarmRule& alarm = alarms_.at(row);
    enabled_->setChecked(alarm.enabled);
    time_->setTime(alarm.time);
    for (int day = 1; day <= 7; ++day)
        days_[day - 1]->setChecked(alarm.onWeekday(day));
    // Stations are matched by their URLs, not by title; of several matches the last is taken.
    int index = -1;
    for (int i = 0; i < stations_.size(); ++i)
        if (stations_[i].urls == alarm.station.urls)
            index = i;
    // An alarm may name a station that is no longer listed. It is added to both lists, at index 3
    // if there were three, so that keepAlarm does not swap it for another.
    if (index < 0) {
        stations_.append(alarm.station);
        station_->addItem(alarm.station.title);
        index = stations_.size() - 1;
    }
    station_->setCurrentIndex(index);
    level_->setValue(alarm.levelPercent);
    fade_->setValue(alarm.fadeSeconds);
}

void AlarmsDialog::keepAlarm()
{
    if (current_ < 0 || current_ >= alarms_.size())
        return;
    AlarmRule& alarm = alarms_[current_];
    alarm.enabled = enabled_->isChecked();
    alarm.time = time_->time();
    // Each weekday is one bit, Monday the lowest: Monday and Wednesday give 1 + 4 = 5. No bits set
    // means the alarm rings once.
    alarm.weekdays = 0;
    for (int day = 1; day <= 7; ++day)
        if (days_[day - 1]->isChecked())
            alarm.weekdays |= 1 << (day - 1);
    if (station_->currentIndex() >= 0 && station_->currentIndex() < stations_.size())
        alarm.station = stations_.at(station_->currentIndex());
    alarm.levelPercent = level_->value();
    alarm.fadeSeconds = fade_->value();
    renderList();
}

void AlarmsDialog::addAlarm()
{
    keepAlarm();
    // A new alarm takes the first station, so without stations none can be added.
    if (stations_.isEmpty())
        return;
    AlarmRule alarm;
    alarm.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    alarm.time = QTime(7, 0);
    // The five low bits are set: Monday to Friday.
    alarm.weekdays = 0x1f;
    alarm.station = stations_.first();
    alarms_.append(alarm);
    renderList();
    // The row change runs the handler above, which loads the new alarm into the fields.
    list_->setCurrentRow(alarms_.size() - 1);
}

void AlarmsDialog::removeAlarm()
{
    if (current_ < 0 || current_ >= alarms_.size())
        return;
    alarms_.removeAt(current_);
    // The next alarm has moved into the removed one's row; with current_ left as it was, a later
    // keepAlarm could overwrite it with the removed alarm's fields. As renderList is silent, the
    // new selection is shown by hand.
    current_ = -1;
    renderList();
    showAlarm(list_->currentRow());
}
