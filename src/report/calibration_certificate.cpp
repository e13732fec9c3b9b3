/*
 * Builds the calibration certificate HTML for a zero, span or nitrogen run from the instrument
 * record, the CalibrationRun and the PC user, in the active language. Each involved channel gets a
 * row with span gas, before and after readings, result and next due date. The overall line is Pass
 * only when at least one channel took part and all of them passed. PrintCalibrationCertificate
 * sets A4, lays the HTML out with PageDocument and paints it, and WriteCalibrationCertificatePdf
 * wraps that in WritePdf.
 */
#include "report/calibration_certificate.h"

#include "messages/messages.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "report/report_layout.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

using namespace report;

// Fixed patterns, the same in both languages.
const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
const QString kNone = QStringLiteral("-----");
// The model the certificate names.
const QString kModel = QStringLiteral("KQ-7300");

QString KindText(CalibrationKind kind)
{
    switch (kind) {
    case CalibrationKind::Span: return LoadMessage(Msg::SpanCalibration);
    case CalibrationKind::Nitrogen: return LoadMessage(Msg::N2Calibration);
    // Any kind other than span or nitrogen is named a zero calibration.
    default: return LoadMessage(Msg::ZeroCalibration);
    }
}

QString ResultRow(const clsInstrument &record, const CalibrationRun &run, int g)
{
    // GasPoint gives the decimals FormatReading uses, and the unit is trimmed so a padded blank
    // counts as none.
    const size_t i = size_t(g);
    const qint16 decimals = record.GasPoint(g);
    const QString unit = record.GasUnit(g).trimmed();
    // Every value with the channel's unit; a missing one as the dashes alone.
    auto value = [decimals, unit](float v) {
        const QString text = FormatReading(v, decimals, false);
        return v == NoValue || unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
    };

    // Before and after mean the same for every row and every kind of run:
    // the live readings just before the run (as found) and just after it
    // (as left).
    const float before = run.before[i];
    const float after = run.after[i];

    // The due date is the run's date plus CalLimit days, shown only for a channel that passed, a
    // positive interval and a valid run time; a 30-day interval gives the date 30 days after the
    // run.
    QString due = kNone;
    if (run.ok[i] && record.CalLimit() > 0 && run.when.isValid())
        due = run.when.date().addDays(record.CalLimit()).toString(kDateFormat);

    // Span gas concentration applies only to span runs; other kinds show the dashes in that
    // column.
    return QStringLiteral("<tr>") + Cell(QString::number(g + 1), QStringLiteral("num"))
           + Cell(GasCaption(record, g, true))
           + Cell(run.kind == CalibrationKind::Span ? value(run.spanGas[i]) : kNone, QStringLiteral("num"))
           + Cell(value(before), QStringLiteral("num")) + Cell(value(after), QStringLiteral("num"))
           + Cell(LoadMessage(run.ok[i] ? Msg::ResultOk : Msg::ResultFailed),
                  run.ok[i] ? QStringLiteral("ok") : QStringLiteral("failed"))
           + Cell(due) + QStringLiteral("</tr>");
}

// A signature line and a date line for the technician and for the safety officer.
QString SignatureBlock()
{
    QString html;
    const QString line = QStringLiteral("<td width=\"%1\" style=\"border-bottom: 1px solid #000;\">&nbsp;</td>");
    // The same block twice: calibrated-by first, checked-by second.
    for (int who : {Msg::CalibratedBy, Msg::CheckedBy}) {
        html += QStringLiteral("<p class=\"sign\">") + Esc(LoadMessage(who)) + QStringLiteral("</p>")
                + QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                                 "<td width=\"14%\" valign=\"bottom\"><br/><br/><br/>")
                + Esc(LoadMessage(Msg::Signature)) + QStringLiteral("</td>") + line.arg(QStringLiteral("46%"))
                + QStringLiteral("<td width=\"12%\" valign=\"bottom\" align=\"right\">")
                + Esc(LoadMessage(Msg::Date)) + QStringLiteral("</td>") + line.arg(QStringLiteral("28%"))
                + QStringLiteral("</tr></table>")
                // Room below each line for a stamp or a remark.
                + QStringLiteral("<p style=\"font-size: 10pt; margin: 0;\">&nbsp;<br/>&nbsp;<br/>&nbsp;</p>");
    }
    return html;
}

} // namespace

QString CalibrationCertificateHtml(const clsInstrument &record, const CalibrationRun &run,
                                   const QString &pcUser)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(Msg::CalibrationCertificate)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">") + Esc(LoadMessage(Msg::CertificateStatement)) + QStringLiteral("</p>");

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::Instrument)) + QStringLiteral("</h2>");
    QList<QPair<QString, QString>> identity{{LoadMessage(Msg::Model), kModel}};
    identity += IdentityPairs(record);
    html += PairTable(identity);

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::CalibrationSection)) + QStringLiteral("</h2>");
    // The interval row shows CalLimit as a bare number, the same day count ResultRow adds to the
    // run date.
    html += PairTable({{LoadMessage(Msg::CalibrationType), KindText(run.kind)},
                       {LoadMessage(Msg::CalibrationDateTime), run.when.toString(kDateTimeFormat)},
                       {LoadMessage(Msg::TechnicianPcUser), pcUser},
                       {LoadMessage(Msg::CalInterval), QString::number(record.CalLimit())}});

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::Result)) + QStringLiteral("</h2>");
    html += QStringLiteral("<table class=\"grid results\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                           "cellpadding=\"4\"><tr>");
    // Column titles and their share of the width.
    static const std::pair<int, int> kResultColumns[] = {
        {Msg::Channel, 12}, {Msg::Gas, 18}, {Msg::SpanGasConcentration, 15}, {Msg::Before, 12}, {Msg::After, 12}, {Msg::Result, 10}, {Msg::NextCalibrationDue, 21}};
    // The widths sum to 100, and ResultRow emits its cells in this order.
    for (const auto &[id, width] : kResultColumns)
        html += QStringLiteral("<th width=\"%1%\">").arg(width) + Esc(LoadMessage(id))
                + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    // any stays false when no channel was involved, so an empty run reports Fail rather than Pass.
    bool any = false;
    bool passed = true;
    // Channels are visited in order; only involved ones add a row and count toward the result.
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        if (!run.involved[size_t(g)])
            continue;
        html += ResultRow(record, run, g);
        any = true;
        passed = passed && run.ok[size_t(g)];
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p class=\"note\">") + Esc(LoadMessage(Msg::BeforeAfterNote)) + QStringLiteral("</p>");
    // One line for the whole run: it passed only when every channel did.
    const bool overall = any && passed;
    html += QStringLiteral("<p style=\"font-size: 11pt; margin-top: 6pt;\">") + Esc(LoadMessage(Msg::OverallResult)) + QStringLiteral(": <b>")
            + Esc(LoadMessage(overall ? Msg::Pass : Msg::Fail)) + QStringLiteral("</b></p>") + Spacer();

    html += SignatureBlock();
    html += QStringLiteral("<p class=\"footer\">") + Esc(LoadMessage(Msg::SetupProgramTitle)) + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

void PrintCalibrationCertificate(QPagedPaintDevice *device, const clsInstrument &record,
                                 const CalibrationRun &run, const QString &pcUser)
{
    SetA4Page(device);
    const auto document = PageDocument(device, CalibrationCertificateHtml(record, run, pcUser));
    QPainter painter(device);
    // Paints the laid-out document in one pass with no newPage call.
    document->drawContents(&painter);
}

bool WriteCalibrationCertificatePdf(const QString &path, const clsInstrument &record,
                                    const CalibrationRun &run, const QString &pcUser, QString *error)
{
    // The certificate title is handed to WritePdf along with the painting step, and any failure
    // text comes back through error.
    return WritePdf(path, LoadMessage(Msg::CalibrationCertificate), [&](QPagedPaintDevice *device) {
        PrintCalibrationCertificate(device, record, run, pcUser);
    }, error);
}
