#pragma once
// The bump-test certificate: one A4 page in the active language, laid out as
// the calibration certificate, saying which channels answered their gas.
// Built as a QTextDocument (needs a QGuiApplication); saved as a PDF here,
// printed by the bump-test window through Qt Print Support.

#include "app/bump_test.h"

#include <QString>

class QPagedPaintDevice;
class clsInstrument;

// The certificate's HTML: identity, date and time, technician, bump time and
// threshold, one table row per involved channel (gas, applied gas, fresh air,
// peak, seconds to pass, result), the overall result, signature lines.
QString BumpCertificateHtml(const clsInstrument &record, const BumpRun &run, const QString &pcUser);

// Writes the certificate to `path` as a one-page A4 PDF. False with the
// system's description in `error` when the file cannot be written.
bool WriteBumpCertificatePdf(const QString &path, const clsInstrument &record, const BumpRun &run,
                             const QString &pcUser, QString *error = nullptr);

// Prints the certificate on `device` (a QPrinter or a QPdfWriter), one A4 page.
void PrintBumpCertificate(QPagedPaintDevice *device, const clsInstrument &record, const BumpRun &run,
                          const QString &pcUser);
