#pragma once
// The calibration certificate: one A4 page in the active language that a
// technician hands to a safety officer after a zero, span or nitrogen run.
// Built as a QTextDocument (needs a QGuiApplication); saved as a PDF here,
// printed by the calibration window through Qt Print Support.

#include "app/calibration_record.h"
#include "history/history_event.h" // PcUserName

#include <QString>

class QPagedPaintDevice;
class clsInstrument;

// The certificate's HTML: identity, date and time, technician, one table row
// per involved channel (gas, span gas concentration, before, after, result,
// next calibration due), signature lines.
QString CalibrationCertificateHtml(const clsInstrument &record, const CalibrationRun &run,
                                   const QString &pcUser);

// Writes the certificate to `path` as a one-page A4 PDF. False with the
// system's description in `error` when the file cannot be written.
bool WriteCalibrationCertificatePdf(const QString &path, const clsInstrument &record,
                                    const CalibrationRun &run, const QString &pcUser,
                                    QString *error = nullptr);

// Prints the certificate on `device` (a QPrinter or a QPdfWriter): sets the
// page to A4 portrait with 18 mm side and 15 mm top and bottom margins and
// paints one page, without a page number.
void PrintCalibrationCertificate(QPagedPaintDevice *device, const clsInstrument &record,
                                 const CalibrationRun &run, const QString &pcUser);
