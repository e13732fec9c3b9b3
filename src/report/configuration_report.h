#pragma once
// The configuration report: everything the instrument record holds (identity,
// clock, gas channels with their levels and last calibration, the general
// settings, the station list) on one or two A4 pages in the active language,
// for a technician's files. Needs a QGuiApplication; saved as a PDF here,
// printed by the main window through Qt Print Support.

#include <QDateTime>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class clsInstrument;

// The report's HTML; `when` is the date of the report, `pcUser` the PC user.
// `notes` (edits not written, an instrument that may have changed since it
// was read) stand out on the first page.
QString ConfigurationReportHtml(const clsInstrument &record, const QDateTime &when,
                                const QString &pcUser, const QStringList &notes = {});

// Prints the report on `device` (a QPrinter or a QPdfWriter): A4 portrait,
// as many pages as it needs, each with "page/pages" at its foot.
void PrintConfigurationReport(QPagedPaintDevice *device, const clsInstrument &record,
                              const QDateTime &when, const QString &pcUser,
                              const QStringList &notes = {});

// Writes the report to `path` as a PDF. False with the system's description
// in `error` when the file cannot be written.
bool WriteConfigurationReportPdf(const QString &path, const clsInstrument &record,
                                 const QDateTime &when, const QString &pcUser,
                                 QString *error = nullptr, const QStringList &notes = {});
