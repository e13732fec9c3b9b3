/*
 * Turns an instrument's fleet row into two bench lines, one for calibration and one for the bump
 * test, each with a level. LookUpDueNotice is the entry point. It turns away a blank serial and an
 * unopened store, then reads the row. A store error goes to HistoryUnavailableNotice, while a
 * plain miss and a found row both go to InstrumentDueNotice.
 */
#include "history/due_notice.h"

#include "history/history_notice.h"
#include "messages/messages.h"

namespace {

// A fixed year/month/day pattern, so the text does not follow the system locale.
QString DateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

DueNotice InstrumentDueNotice(const QString &serial, const std::optional<FleetRow> &row, const QDate &today,
                              int dueWithinDays)
{
    DueNotice notice;
    // A missing row leaves both levels Normal and the bump text empty, so only the calibration
    // line speaks.
    if (!row) {
        notice.calibration = LoadMessage(Msg::BenchNotInHistory, {serial.trimmed()});
        return notice;
    }

    const QDate due = row->calibrationDue;
    switch (FleetDueState(*row, today, dueWithinDays)) {
    case DueState::Unknown:
        notice.calibration = LoadMessage(Msg::BenchDueDateUnknown);
        notice.calibrationLevel = NoticeLevel::Caution;
        break;
    case DueState::Overdue:
        notice.calibration = LoadMessage(Msg::BenchOverdueSince, {DateText(due)});
        notice.calibrationLevel = NoticeLevel::Danger;
        break;
    case DueState::Due:
    case DueState::Ok: {
        // Days left to the due date: a date one day ahead gives 1 and the tomorrow text, and two
        // or more give the count.
        const qint64 days = today.daysTo(due);
        if (days == 0)
            notice.calibration = LoadMessage(Msg::BenchDueToday, {DateText(due)});
        else if (days == 1)
            notice.calibration = LoadMessage(Msg::BenchDueTomorrow, {DateText(due)});
        else
            notice.calibration = LoadMessage(Msg::BenchDueInDays, {QString::number(days), DateText(due)});
        // Due and Ok share their wording and differ only in level: Caution inside the due window,
        // Normal beyond it.
        notice.calibrationLevel =
            FleetDueState(*row, today, dueWithinDays) == DueState::Due ? NoticeLevel::Caution : NoticeLevel::Normal;
        break;
    }
    }

    // An invalid bump time counts as no bump today, the same as a bump on another day.
    if (!row->lastBump.isValid() || row->lastBump.date() != today) {
        notice.bump = LoadMessage(Msg::BenchBumpNotToday);
        notice.bumpLevel = NoticeLevel::Caution;
    } else if (row->lastBumpResult == QLatin1String("OK")) {
        notice.bump = LoadMessage(Msg::BenchBumpPassedToday);
    } else {
        // Failed, or a result the history does not name: not a pass.
        notice.bump = LoadMessage(Msg::BenchBumpFailedToday);
        notice.bumpLevel = NoticeLevel::Danger;
    }
    return notice;
}

DueNotice HistoryUnavailableNotice(const QString &error)
{
    DueNotice notice;
    notice.calibration = LoadMessage(Msg::BenchHistoryUnavailable);
    notice.calibrationLevel = NoticeLevel::Danger;
    notice.failure = error;
    return notice;
}

DueNotice LookUpDueNotice(HistoryStore *store, const QString &openError, const QString &serial,
                          const QDate &today, int dueWithinDays)
{
    // Without a usable serial the notice reads as not in the history, with the no-serial text
    // standing in for the number.
    if (!HistorySerialKnown(serial))
        return InstrumentDueNotice(LoadMessage(Msg::NoSerialNumber), std::nullopt, today, dueWithinDays);
    if (!store)
        return HistoryUnavailableNotice(openError);
    QString error;
    const std::optional<FleetRow> row = store->Instrument(serial, &error);
    // No row and no error is a plain miss. No row with an error means the store failed, and the
    // notice says so.
    if (!row && !error.isEmpty())
        return HistoryUnavailableNotice(error);
    return InstrumentDueNotice(serial, row, today, dueWithinDays);
}
