#pragma once
// The fleet list as the fleet window, its CSV export and the due list show
// it: the columns with their headers and cell texts, in the active language.

#include "history/history_store.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace fleetlist {

enum Column { Serial, Station, User, LastSeen, LastCalibration, CalibrationDue, LastBump, BumpResult, State };
constexpr int ColumnCount = 9;

QString Header(int column);
QStringList Headers();

// The cell text of `row` in `column`; "-----" where nothing is known.
QString Text(const FleetRow &row, int column, const QDate &today, int dueWithinDays);

// "OK", "Due", "Overdue", "Unknown" in the active language.
QString StateText(DueState state);
// A stored result word ("OK", "Failed") in the active language.
QString ResultText(const QString &result);

// The database column a list column sorts by. The state follows the due
// date and the bump test's result its date, so those two sort by them.
FleetColumn SortColumn(int column);

// The rows as a CSV file for a spreadsheet: byte-order mark, the header line,
// one line per row, CR LF.
QByteArray Csv(const QList<FleetRow> &rows, const QDate &today, int dueWithinDays);

} // namespace fleetlist
