/*
 * Builds the multi-page configuration report for an instrument record at a given report time. It
 * opens with the report time, the PC user and any warning notes, followed by identity and clock,
 * the gas channel table, the general settings taken from the setting record columns, the station
 * list and a checked-by line. Missing or meaningless values show as dashes throughout.
 * PrintConfigurationReport lets PageDocument split the HTML into pages, paints each page's slice
 * and adds a footer with the title, serial number and page count, and WriteConfigurationReportPdf
 * runs it through WritePdf.
 */
#include "report/configuration_report.h"

#include "app/factory_tables.h"
#include "messages/messages.h"
#include "app/setting_record.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "report/report_layout.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {

using namespace report;

const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
const QString kNone = QStringLiteral("-----");
// Stands for a leading blank of a station name, which would not show otherwise.
const QString kBlankMark = QStringLiteral("\u00B7");
// Five number-and-name pairs per station table row.
constexpr int kStationsPerLine = 5;

QString DaysText(double days, const QString &format = kDateTimeFormat)
{
    // Zero, negative and NaN day counts all fail this test and show the dashes, as does a count
    // DaysToDateTime cannot turn into a valid time.
    if (!(days > 0))
        return kNone;
    const QDateTime when = DaysToDateTime(days);
    return when.isValid() ? when.toString(format) : kNone;
}

// The instrument clock minus the PC clock at the clock read: "+00:00:05",
// "-1d 02:00:00".
QString OffsetText(double days)
{
    // An infinite or NaN value, or one beyond 3,650,000 days in size, gives the dashes.
    if (!std::isfinite(days) || std::fabs(days) > 3650000.0)
        return kNone;
    // The size is rounded to whole seconds first: -1.083333 days is 93600 seconds, giving hours 26
    // mod 24 = 2, one whole day and "-1d 02:00:00".
    const qint64 seconds = std::llround(std::fabs(days) * 86400.0);
    // An offset that rounds to zero seconds shows "+" even when slightly negative.
    const QChar sign = days < 0 && seconds > 0 ? QLatin1Char('-') : QLatin1Char('+');
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
                              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const qint64 wholeDays = seconds / 86400;
    return wholeDays > 0 ? QStringLiteral("%1%2d %3").arg(sign).arg(wholeDays).arg(clock)
                         : sign + clock;
}

// A column heading: one without a blank (a Japanese word) is kept on one
// line, since the layout would break it between any two of its characters.
QString ColumnHeading(const QString &text, int width)
{
    // "Gas name" keeps normal wrapping, while a heading with no inner blank gets nowrap.
    const bool oneWord = !text.trimmed().contains(QLatin1Char(' '));
    return QStringLiteral("<th width=\"%1%\"%2>").arg(width).arg(
               oneWord ? QStringLiteral(" style=\"white-space: nowrap;\"") : QString())
           + Esc(text) + QStringLiteral("</th>");
}

// The next calibration of channel g: its last calibration plus the
// calibration interval in days.
QString DueText(const clsInstrument &record, int g)
{
    // A disabled channel, a non-positive interval or no recorded calibration date gives the
    // dashes.
    if (!record.GasEnabled(g) || record.CalLimit() <= 0 || !(record.CalibDate(g) > 0))
        return kNone;
    const QDateTime last = DaysToDateTime(record.CalibDate(g));
    return last.isValid() ? last.date().addDays(record.CalLimit()).toString(kDateFormat) : kNone;
}

QString GasTable(const clsInstrument &record)
{
    QString html = QStringLiteral("<table class=\"grid small\" width=\"100%\" border=\"1\" "
                                  "cellspacing=\"0\" cellpadding=\"3\"><tr>");
    // Column titles and their share of the width.
    static const std::pair<int, int> kColumns[] = {{Msg::Number, 4},  {Msg::Gas, 14}, {Msg::Enable, 6},  {Msg::Warning, 7},
                                                   {Msg::Alarm, 6},   {Msg::Stel, 6},  {Msg::Twa, 6},  {Msg::AutoCal, 8},
                                                   {Msg::LastCalibration, 12}, {Msg::Before, 7}, {Msg::After, 7}, {Msg::NextCalibrationDue, 17}};
    // The widths add up to 100, and each row below emits its cells in this order.
    for (const auto &[id, width] : kColumns)
        html += ColumnHeading(LoadMessage(id), width);
    html += QStringLiteral("</tr>");
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const qint16 points = record.GasPoint(g);
        // Values are formatted with the channel's decimals but, unlike the certificates, without
        // its unit.
        auto value = [points](float v) { return Cell(FormatReading(v, points, false), QStringLiteral("num")); };
        // STEL and TWA mean something for ppm channels only, as in the settings grid.
        const bool ppm = record.GasUnit(g).trimmed() == QLatin1String("ppm");
        // Twelve cells per row, matching kColumns one for one.
        html += QStringLiteral("<tr>") + Cell(QString::number(g + 1), QStringLiteral("num"))
                + Cell(GasCaption(record, g, true))
                + Cell(LoadMessage(record.GasEnabled(g) ? Msg::On : Msg::Off)) + value(record.Warning(g))
                + value(record.Alarm(g)) + (ppm ? value(record.Stel(g)) : Cell(kNone, QStringLiteral("num")))
                + (ppm ? value(record.Twa(g)) : Cell(kNone, QStringLiteral("num")))
                + value(record.AutoCalib(g)) + Cell(DaysText(record.CalibDate(g), kDateFormat))
                + value(record.CalibBefore(g)) + value(record.CalibAfter(g)) + Cell(DueText(record, g))
                + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + Spacer();
}

// The general settings as the setting record shows them (its columns from
// the alarm pattern to the bump test, and the confirmation beep), after the
// "Spec No" column, which the record does not hold.
QList<QPair<QString, QString>> SettingPairs(const clsInstrument &record, const QDateTime &when)
{
    constexpr int kFirstSetting = 8;   // "Alarm pattern"
    constexpr int kLastSetting = 26;   // "Calibration after Bump Test Failed"
    constexpr int kBeep = SettingRecordColumns - 1;
    // Captions and texts come from the setting record itself; value() yields an empty string for
    // any column either list lacks.
    const QStringList header = SettingRecordHeader();
    const QStringList row = SettingRecordRow(record, SettingRecordKind::Read, when);
    QList<QPair<QString, QString>> pairs;
    // Parameter row 1 leads the list when the factory table has it; a null result leaves it out.
    if (const factory::ParamRow *spec = factory::ParameterRow(1))
        pairs.append({LoadMessage(spec->caption), factory::ParameterText(*spec, record)});
    for (int column = kFirstSetting; column <= kLastSetting; ++column)
        pairs.append({header.value(column).trimmed(), row.value(column)});
    // The beep setting, the record's last column, follows the range.
    pairs.append({header.value(kBeep).trimmed(), row.value(kBeep)});
    return pairs;
}

// An entry that holds no name: blank, or the run of "-" the instrument
// keeps for an unused one.
bool UnusedStation(const QString &name)
{
    const QString trimmed = name.trimmed();
    // "----" counts as unused, while "A-1" does not.
    return trimmed.isEmpty() || trimmed.count(QLatin1Char('-')) == trimmed.size();
}

// Notes the reader must see before the values: edits not written, an
// instrument that may have changed since it was read.
QString NotesHtml(const QStringList &notes)
{
    QString html;
    // Each note gets its own red-bordered box and a spacer; no notes add nothing.
    for (const QString &note : notes)
        html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\" "
                               "style=\"border-color: #b00000;\"><tr><td style=\"color: #b00000; "
                               "font-weight: bold;\">")
                + Esc(note) + QStringLiteral("</td></tr></table>") + Spacer();
    return html;
}

// The line for the one who checks the report: name, signature, date.
QString CheckedByHtml()
{
    const QString line = QStringLiteral("<td width=\"%1\" style=\"border-bottom: 1px solid #000;\">&nbsp;</td>");
    return QStringLiteral("<p style=\"font-weight: bold; margin-top: 12pt; margin-bottom: 0pt;\">")
           + Esc(LoadMessage(Msg::CheckedBy)) + QStringLiteral("</p>")
           + QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                            "<td width=\"14%\" valign=\"bottom\"><br/>")
           + Esc(LoadMessage(Msg::Signature)) + QStringLiteral("</td>") + line.arg(QStringLiteral("46%"))
           + QStringLiteral("<td width=\"12%\" valign=\"bottom\" align=\"right\">") + Esc(LoadMessage(Msg::Date))
           + QStringLiteral("</td>") + line.arg(QStringLiteral("28%")) + QStringLiteral("</tr></table>");
}

// A station name with its leading blanks shown as marks; inner blanks are
// kept and do not break the name.
QString StationNameHtml(const QString &name)
{
    const int blanks = factory::LeadingBlanks(name);
    QString html;
    // Each leading blank becomes one mark, inside a span with class blank.
    if (blanks > 0)
        html += QStringLiteral("<span class=\"blank\">") + QString(kBlankMark).repeated(blanks)
                + QStringLiteral("</span>");
    // Escaping runs before the blanks become &nbsp;, so the inserted entities are not escaped
    // again.
    return html + Esc(name.mid(blanks)).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// The entries in use, numbered 1..256, several to a line.
QString StationTable(const clsInstrument &record)
{
    QList<int> used;
    bool leadingBlanks = false;
    // One pass collects the positions of used entries and notes whether any shown name starts with
    // blanks.
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        const QString name = record.StationList(k);
        if (UnusedStation(name))
            continue;
        used.append(k);
        leadingBlanks = leadingBlanks || factory::LeadingBlanks(name) > 0;
    }
    // With no names in use, the table is replaced by a single sentence.
    if (used.isEmpty())
        return QStringLiteral("<p>") + Esc(LoadMessage(Msg::NoStationNames)) + QStringLiteral("</p>");

    QString html = QStringLiteral("<table class=\"grid stations\" width=\"100%\" border=\"1\" "
                                  "cellspacing=\"0\" cellpadding=\"1\">");
    // Seven used entries make two rows: five pairs, then two pairs and three empty ones, so every
    // row has ten cells.
    for (int i = 0; i < used.size(); i += kStationsPerLine) {
        html += QStringLiteral("<tr>");
        for (int j = i; j < i + kStationsPerLine; ++j) {
            // The number shown is the entry's own position from 1, not its rank among used ones:
            // entries 0 and 3 show as 1 and 4.
            if (j < used.size())
                html += QStringLiteral("<td class=\"label num\" width=\"4%\">%1</td><td width=\"16%\">")
                            .arg(used.at(j) + 1)
                        + StationNameHtml(record.StationList(used.at(j))) + QStringLiteral("</td>");
            else
                html += QStringLiteral("<td class=\"label\" width=\"4%\"></td><td width=\"16%\"></td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // The mark is passed as argument 1 of the note's text.
    if (leadingBlanks)
        html += QStringLiteral("<p class=\"note\">") + Esc(LoadMessage(Msg::LeadingBlankMark, {kBlankMark}))
                + QStringLiteral("</p>");
    return html;
}

} // namespace

QString ConfigurationReportHtml(const clsInstrument &record, const QDateTime &when,
                                const QString &pcUser, const QStringList &notes)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(Msg::ConfigurationReport)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">") + Esc(LoadMessage(Msg::ReportDate)) + QStringLiteral(": ")
            + Esc(when.toString(kDateTimeFormat)) + QStringLiteral("&nbsp;&nbsp;&nbsp;")
            + Esc(LoadMessage(Msg::PcUser)) + QStringLiteral(": ") + Esc(pcUser.isEmpty() ? kNone : pcUser) + QStringLiteral("</p>");
    html += NotesHtml(notes);

    html += Heading(LoadMessage(Msg::Instrument));
    QList<QPair<QString, QString>> identity = IdentityPairs(record);
    // The instrument's clock, its offset from the PC clock and the SUM value follow the identity
    // rows.
    identity.append({{LoadMessage(Msg::InstrumentDateTime), DaysText(record.SysDate())},
                     {LoadMessage(Msg::ClockOffset), OffsetText(record.SysDateOffset())},
                     {LoadMessage(Msg::Sum), record.SUM()}});
    html += PairTable(identity);

    html += Heading(LoadMessage(Msg::GasChannels));
    html += GasTable(record);

    html += Heading(LoadMessage(Msg::GeneralSettings));
    html += PairTable(SettingPairs(record, when), 3, 34);

    html += Heading(LoadMessage(Msg::StationList));
    html += StationTable(record);
    html += CheckedByHtml();
    return html + QStringLiteral("</body></html>");
}

void PrintConfigurationReport(QPagedPaintDevice *device, const clsInstrument &record,
                              const QDateTime &when, const QString &pcUser, const QStringList &notes)
{
    SetA4Page(device);
    // Footer font: the report font at 8 points.
    QFont footerFont = ReportFont();
    footerFont.setPointSizeF(8);
    const QFontMetricsF metrics(footerFont, device);
    // Two lines of footer font are passed to PageDocument as footerHeight; the footer below sits
    // one such line under the body and is one line high.
    const qreal footerHeight = metrics.height() * 2;
    const auto document = PageDocument(device, ConfigurationReportHtml(record, when, pcUser, notes), footerHeight);

    // The document's own pagination gives the body size and page count used below.
    const QSizeF body = document->pageSize();
    const int pages = document->pageCount();
    const QString footerLeft = LoadMessage(Msg::ConfigurationReport) + QStringLiteral("  ") + record.SerialNo();
    QPainter painter(device);
    for (int p = 0; p < pages; ++p) {
        // Every page after the first starts with newPage; the first is already open.
        if (p > 0)
            device->newPage();
        // Saving and restoring keeps the page shift off the footer drawn afterwards.
        painter.save();
        // Shifting up by p body heights and clipping to page p's rect puts only that slice at the
        // top: with a body 700 high, page 2 draws document y 1400 to 2100 at 0 to 700.
        painter.translate(0, -p * body.height());
        document->drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
        painter.restore();
        // Footer: what the page is and "page/pages".
        const QRectF footer(0, body.height() + metrics.height(), body.width(), metrics.height());
        painter.setFont(footerFont);
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, footerLeft);
        // The right side reads like "2/5", counted from 1.
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1/%2").arg(p + 1).arg(pages));
    }
}

bool WriteConfigurationReportPdf(const QString &path, const clsInstrument &record,
                                 const QDateTime &when, const QString &pcUser, QString *error,
                                 const QStringList &notes)
{
    // The report title goes to WritePdf with the painting step, and a failure's text comes back
    // through error.
    return WritePdf(path, LoadMessage(Msg::ConfigurationReport), [&](QPagedPaintDevice *device) {
        PrintConfigurationReport(device, record, when, pcUser, notes);
    }, error);
}
