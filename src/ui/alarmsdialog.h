// The alarms, listed and edited: time, weekdays (none: once), station, the level to wake at and
// how long the sound takes to rise to it.
#pragma once

#include <QDialog>

#include "alarmrule.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QTimeEdit;

class AlarmsDialog : public QDialog {
    Q_OBJECT
public:
    AlarmsDialog(const QList<AlarmRule>& alarms, const QList<StationSource>& stations, int snoozeMinutes,
                 QWidget* parent);

    QList<AlarmRule> alarms() const { return alarms_; }
    int snoozeMinutes() const;

private:
    void showAlarm(int row);
    void keepAlarm();
    void addAlarm();
    void removeAlarm();
    void renderList();
    static QString describe(const AlarmRule& alarm);

    QList<AlarmRule> alarms_;
    QList<StationSource> stations_;
    int current_ = -1;
    QListWidget* list_;
    QCheckBox* enabled_;
    QTimeEdit* time_;
    QList<QCheckBox*> days_;
    QComboBox* station_;
    QSpinBox* level_;
    QSpinBox* fade_;
    QSpinBox* snooze_;
};
