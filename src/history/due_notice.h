#pragma once
// What the bench shows of an instrument's history when it is read: whether
// its calibration is due or overdue and whether it had its bump test today,
// each as a text in the active language with how urgent it is. An
// instrument the history does not hold, or a history that cannot be read,
// is said as such and never as in order.

#include "history/history_store.h"

#include <QDate>
#include <QString>

#include <optional>

enum class NoticeLevel { Normal, Caution, Danger };

struct DueNotice
{
    QString calibration;
    NoticeLevel calibrationLevel = NoticeLevel::Normal;
    QString bump;   // empty when the calibration line says it all
    NoticeLevel bumpLevel = NoticeLevel::Normal;
    QString failure; // why the history could not be read; empty when it was
};

// From the instrument's fleet row (none: not in the history).
DueNotice InstrumentDueNotice(const QString &serial, const std::optional<FleetRow> &row, const QDate &today,
                              int dueWithinDays);

// The history could not be opened or read: `error` says why.
DueNotice HistoryUnavailableNotice(const QString &error);

// Looks the instrument up in `store` (null: not opened, `openError` says why).
DueNotice LookUpDueNotice(HistoryStore *store, const QString &openError, const QString &serial,
                          const QDate &today, int dueWithinDays);
