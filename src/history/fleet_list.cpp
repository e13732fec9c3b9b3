/*
 * Maps the nine list columns to their header, cell text and sort key. It writes the whole list as
 * CSV from the same cell texts, so the window and the export use the same wording. Every word
 * comes from the message catalogue. The state column is not stored: it is worked out from the due
 * date, today and the due window.
 */
#include "history/fleet_list.h"

#include "app/csv_record.h"
#include "messages/messages.h"

namespace fleetlist {

namespace {

// Shown for any unknown time, due date, station, user or bump result.
const QString kNone = QStringLiteral("-----");

QString TimeText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : kNone;
}

QString Or(const QString &text)
{
    return text.isEmpty() ? kNone : text;
}

} // namespace

QString Header(int column)
{
    switch (column) {
    case Serial: return LoadMessage(Msg::SerialNo);
    case Station: return LoadMessage(Msg::StationId);
    case User: return LoadMessage(Msg::UserId);
    case LastSeen: return LoadMessage(Msg::FleetLastSeen);
    case LastCalibration: return LoadMessage(Msg::FleetLastCalibration);
    case CalibrationDue: return LoadMessage(Msg::FleetCalibrationDue);
    case LastBump: return LoadMessage(Msg::FleetLastBump);
    case BumpResult: return LoadMessage(Msg::FleetBumpResult);
    case State: return LoadMessage(Msg::FleetState);
    // A column number outside the enum gives an empty header, as Text does for cells.
    default: return QString();
    }
}

QStringList Headers()
{
    QStringList headers;
    for (int c = 0; c < ColumnCount; ++c)
        headers << Header(c);
    return headers;
}

QString StateText(DueState state)
{
    switch (state) {
    case DueState::Ok: return LoadMessage(Msg::FleetStateOk);
    case DueState::Due: return LoadMessage(Msg::FleetStateDue);
    case DueState::Overdue: return LoadMessage(Msg::FleetStateOverdue);
    case DueState::Unknown: break;
    }
    // Unknown, and any value the switch does not name, gets the unknown text.
    return LoadMessage(Msg::FleetStateUnknown);
}

QString ResultText(const QString &result)
{
    // Only the two exact stored words are translated. Any other word is shown as stored, and an
    // empty one as the dash mark.
    if (result == QLatin1String("OK"))
        return LoadMessage(Msg::ResultOk);
    if (result == QLatin1String("Failed"))
        return LoadMessage(Msg::ResultFailed);
    return Or(result);
}

QString Text(const FleetRow &row, int column, const QDate &today, int dueWithinDays)
{
    switch (column) {
    // The serial is shown as it is, never as the dash mark.
    case Serial: return row.serial;
    case Station: return Or(row.station);
    case User: return Or(row.user);
    case LastSeen: return TimeText(row.lastSeen);
    case LastCalibration: return TimeText(row.lastCalibration);
    case CalibrationDue:
        return row.calibrationDue.isValid() ? row.calibrationDue.toString(QStringLiteral("yyyy/MM/dd")) : kNone;
    case LastBump: return TimeText(row.lastBump);
    // With no bump time the result is hidden, even if a word is stored.
    case BumpResult: return row.lastBump.isValid() ? ResultText(row.lastBumpResult) : kNone;
    case State: return StateText(FleetDueState(row, today, dueWithinDays));
    default: return QString();
    }
}

FleetColumn SortColumn(int column)
{
    switch (column) {
    case Station: return FleetColumn::Station;
    case User: return FleetColumn::User;
    case LastSeen: return FleetColumn::LastSeen;
    case LastCalibration: return FleetColumn::LastCalibration;
    case CalibrationDue:
    case State: return FleetColumn::CalibrationDue;
    case LastBump:
    case BumpResult: return FleetColumn::LastBump;
    // Serial, and any unknown column, sorts by serial.
    default: return FleetColumn::Serial;
    }
}

QByteArray Csv(const QList<FleetRow> &rows, const QDate &today, int dueWithinDays)
{
    // Headers go through CsvLine like the rows, so both are quoted the same way.
    QString text = QStringLiteral("\uFEFF") + CsvLine(Headers()) + QStringLiteral("\r\n");
    for (const FleetRow &row : rows) {
        QStringList fields;
        for (int c = 0; c < ColumnCount; ++c)
            fields << Text(row, c, today, dueWithinDays);
        text += CsvLine(fields) + QStringLiteral("\r\n");
    }
    // Encoded as UTF-8, matching the mark at the start.
    return text.toUtf8();
}

} // namespace fleetlist
