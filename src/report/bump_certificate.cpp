/*
 * Builds the bump-test certificate as one HTML string from the instrument record, a finished
 * BumpRun and the PC user. Every caption is taken from the message table in the active language
 * and escaped through the shared report layout helpers. Only channels the run marks involved get a
 * result row, and the overall line comes from BumpRun::Passed. PrintBumpCertificate sets the page
 * to A4, lays the HTML out with PageDocument and paints it, and WriteBumpCertificatePdf runs that
 * printing inside WritePdf with the certificate title.
 */
#include "report/bump_certificate.h"

#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "messages/messages.h"
#include "report/report_layout.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

using namespace report;

// A fixed pattern, so the date reads the same in both languages.
const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
// Shown in place of a value that is missing or does not apply.
const QString kNone = QStringLiteral("-----");
const QString kModel = QStringLiteral("KQ-7300");

QString ResultRow(const clsInstrument &record, const BumpRun &run, int g)
{
    const size_t i = size_t(g);
    const qint16 decimals = record.GasPoint(g);
    const QString unit = record.GasUnit(g).trimmed();
    // A reading carries the channel's unit unless it is NoValue or the unit is blank, in which
    // case FormatReading's text stands alone.
    auto value = [decimals, unit](float v) {
        const QString text = FormatReading(v, decimals, false);
        return v == NoValue || unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
    };
    // Only a passed channel with a non-negative time shows it, to one decimal (12.34 becomes
    // "12.3"); otherwise the dashes.
    const QString seconds =
        run.ok[i] && run.secondsToPass[i] >= 0 ? QString::number(run.secondsToPass[i], 'f', 1) : kNone;
    // The cells follow the order of kResultColumns, whose headings they sit under.
    return QStringLiteral("<tr>") + Cell(QString::number(g + 1), QStringLiteral("num"))
           + Cell(GasCaption(record, g, true)) + Cell(value(run.applied[i]), QStringLiteral("num"))
           + Cell(value(run.freshAir[i]), QStringLiteral("num")) + Cell(value(run.peak[i]), QStringLiteral("num"))
           + Cell(seconds, QStringLiteral("num"))
           + Cell(LoadMessage(run.ok[i] ? Msg::ResultOk : Msg::ResultFailed),
                  run.ok[i] ? QStringLiteral("ok") : QStringLiteral("failed"))
           + QStringLiteral("</tr>");
}

// A signature line and a date line for the technician and for the safety officer.
QString SignatureBlock()
{
    QString html;
    // One empty cell with a bottom border, its width filled in by arg, drawn as a writing line.
    const QString line = QStringLiteral("<td width=\"%1\" style=\"border-bottom: 1px solid #000;\">&nbsp;</td>");
    // The same block twice, headed first by the tester's caption and then by the checker's.
    for (int who : {Msg::BumpTestedBy, Msg::CheckedBy}) {
        html += QStringLiteral("<p class=\"sign\">") + Esc(LoadMessage(who)) + QStringLiteral("</p>")
                + QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                                 "<td width=\"14%\" valign=\"bottom\"><br/><br/><br/>")
                + Esc(LoadMessage(Msg::Signature)) + QStringLiteral("</td>") + line.arg(QStringLiteral("46%"))
                + QStringLiteral("<td width=\"12%\" valign=\"bottom\" align=\"right\">")
                + Esc(LoadMessage(Msg::Date)) + QStringLiteral("</td>") + line.arg(QStringLiteral("28%"))
                + QStringLiteral("</tr></table>")
                + QStringLiteral("<p style=\"font-size: 10pt; margin: 0;\">&nbsp;<br/>&nbsp;<br/>&nbsp;</p>");
    }
    return html;
}

} // namespace

QString BumpCertificateHtml(const clsInstrument &record, const BumpRun &run, const QString &pcUser)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(Msg::BumpCertificate)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">") + Esc(LoadMessage(Msg::BumpCertificateStatement))
            + QStringLiteral("</p>");

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::Instrument)) + QStringLiteral("</h2>");
    QList<QPair<QString, QString>> identity{{LoadMessage(Msg::Model), kModel}};
    identity += IdentityPairs(record);
    html += PairTable(identity);

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::BumpSection)) + QStringLiteral("</h2>");
    html += PairTable({{LoadMessage(Msg::BumpDateTime), run.when.toString(kDateTimeFormat)},
                       {LoadMessage(Msg::BumpTechnicianPcUser), pcUser},
                       {LoadMessage(Msg::BumpTimeSeconds), QString::number(run.bumpSeconds)},
                       {LoadMessage(Msg::BumpThresholdPercent), QString::number(run.thresholdPercent)}});

    html += QStringLiteral("<h2>") + Esc(LoadMessage(Msg::Result)) + QStringLiteral("</h2>");
    html += QStringLiteral("<table class=\"grid results\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                           "cellpadding=\"4\"><tr>");
    // Message number and percent width of each column; the widths add up to 100.
    static const std::pair<int, int> kResultColumns[] = {
        {Msg::Channel, 10}, {Msg::Gas, 18}, {Msg::BumpAppliedGas, 15}, {Msg::BumpFreshAirReading, 15},
        {Msg::BumpPeakReading, 15}, {Msg::BumpSecondsToPass, 15}, {Msg::Result, 12}};
    for (const auto &[id, width] : kResultColumns)
        html += QStringLiteral("<th width=\"%1%\">").arg(width) + Esc(LoadMessage(id)) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    // Uninvolved channels are skipped, so the channel numbers in the first column can jump.
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (run.involved[size_t(g)])
            html += ResultRow(record, run, g);
    html += QStringLiteral("</table>");
    // How the test ended, then the overall result: passed only when every
    // channel did.
    html += QStringLiteral("<p class=\"note\">") + Esc(LoadMessage(BumpOutcomeMessage(run.outcome)))
            + QStringLiteral("</p>");
    html += QStringLiteral("<p style=\"font-size: 11pt; margin-top: 6pt;\">") + Esc(LoadMessage(Msg::OverallResult))
            + QStringLiteral(": <b>") + Esc(LoadMessage(run.Passed() ? Msg::Pass : Msg::Fail))
            + QStringLiteral("</b></p>") + Spacer();

    html += SignatureBlock();
    html += QStringLiteral("<p class=\"footer\">") + Esc(LoadMessage(Msg::SetupProgramTitle)) + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

void PrintBumpCertificate(QPagedPaintDevice *device, const clsInstrument &record, const BumpRun &run,
                          const QString &pcUser)
{
    SetA4Page(device);
    const auto document = PageDocument(device, BumpCertificateHtml(record, run, pcUser));
    QPainter painter(device);
    // Paints the laid-out document in one pass with no newPage call.
    document->drawContents(&painter);
}

bool WriteBumpCertificatePdf(const QString &path, const clsInstrument &record, const BumpRun &run,
                             const QString &pcUser, QString *error)
{
    // The certificate title is handed to WritePdf along with the painting step, and any failure
    // text comes back through error.
    return WritePdf(path, LoadMessage(Msg::BumpCertificate), [&](QPagedPaintDevice *device) {
        PrintBumpCertificate(device, record, run, pcUser);
    }, error);
}
