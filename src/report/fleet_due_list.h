#pragma once
// The calibration due list: the fleet list's instruments in a table with
// their due dates and states (overdue red, due amber), on A4 landscape pages
// in the active language. Needs a QGuiApplication.

#include "history/history_store.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class QPagedPaintDevice;

struct DueListHeading {
    QDate today;             // the day the states are worked out for
    int dueWithinDays = 7;   // "due" this many days before the due date
    QDateTime made;          // when the list was made
    QString source;          // the database it came from
};

QString FleetDueListHtml(const QList<FleetRow> &rows, const DueListHeading &heading);

// Prints the list on `device`: A4 landscape, "page/pages" at each foot.
void PrintFleetDueList(QPagedPaintDevice *device, const QList<FleetRow> &rows, const DueListHeading &heading);

// Writes the list to `path` as a PDF. False with the reason in `error`.
bool WriteFleetDueListPdf(const QString &path, const QList<FleetRow> &rows, const DueListHeading &heading,
                          QString *error = nullptr);
