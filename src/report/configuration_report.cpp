#include "report/configuration_report.h"

#include "app/factory_tables.h"
#include "app/messages.h"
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
constexpr int kStationsPerLine = 5;

QString DaysText(double days, const QString &format = kDateTimeFormat)
{
    if (!(days > 0))
        return kNone;
    const QDateTime when = DaysToDateTime(days);
    return when.isValid() ? when.toString(format) : kNone;
}

// The instrument clock minus the PC clock at the clock read: "+00:00:05",
// "-1d 02:00:00".
QString OffsetText(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3650000.0)
        return kNone;
    const qint64 seconds = std::llround(std::fabs(days) * 86400.0);
    const QChar sign = days < 0 && seconds > 0 ? QLatin1Char('-') : QLatin1Char('+');
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
                              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const qint64 wholeDays = seconds / 86400;
    return wholeDays > 0 ? QStringLiteral("%1%2d %3").arg(sign).arg(wholeDays).arg(clock)
                         : sign + clock;
}

QString GasTable(const clsInstrument &record)
{
    QString html = QStringLiteral("<table class=\"grid small\" width=\"100%\" border=\"1\" "
                                  "cellspacing=\"0\" cellpadding=\"3\"><tr>");
    // Column titles and their share of the width.
    static const std::pair<int, int> kColumns[] = {{22316, 5},  {5648, 17}, {5649, 8},  {5650, 8},
                                                   {5651, 8},   {5652, 7},  {5653, 7},  {5654, 10},
                                                   {22305, 12}, {21119, 9}, {21120, 9}};
    for (const auto &[id, width] : kColumns)
        html += QStringLiteral("<th width=\"%1%\">").arg(width) + Esc(LoadMessage(id))
                + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const qint16 points = record.GasPoint(g);
        auto value = [points](float v) { return Cell(FormatReading(v, points, false), QStringLiteral("num")); };
        // STEL and TWA mean something for ppm channels only, as in the settings grid.
        const bool ppm = record.GasUnit(g).trimmed() == QLatin1String("ppm");
        html += QStringLiteral("<tr>") + Cell(QString::number(g + 1), QStringLiteral("num"))
                + Cell(GasCaption(record, g, true))
                + Cell(LoadMessage(record.GasEnabled(g) ? 22306 : 22307)) + value(record.Warning(g))
                + value(record.Alarm(g)) + (ppm ? value(record.Stel(g)) : Cell(kNone, QStringLiteral("num")))
                + (ppm ? value(record.Twa(g)) : Cell(kNone, QStringLiteral("num")))
                + value(record.AutoCalib(g)) + Cell(DaysText(record.CalibDate(g), kDateFormat))
                + value(record.CalibBefore(g)) + value(record.CalibAfter(g)) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + Spacer();
}

QList<QPair<QString, QString>> SettingPairs(const clsInstrument &record)
{
    QList<QPair<QString, QString>> pairs{{LoadMessage(5223), QString::number(record.Intervals())}};
    for (const factory::ParamRow &row : factory::ParameterRows())
        pairs.append({LoadMessage(row.caption), factory::ParameterText(row, record)});
    return pairs;
}

// A station name with its leading blanks shown as marks; inner blanks are
// kept and do not break the name.
QString StationNameHtml(const QString &name)
{
    const int blanks = factory::LeadingBlanks(name);
    QString html;
    if (blanks > 0)
        html += QStringLiteral("<span class=\"blank\">") + QString(kBlankMark).repeated(blanks)
                + QStringLiteral("</span>");
    return html + Esc(name.mid(blanks)).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// The non-empty entries, numbered 1..256, several to a line.
QString StationTable(const clsInstrument &record)
{
    QList<int> used;
    bool leadingBlanks = false;
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        const QString name = record.StationList(k);
        if (name.trimmed().isEmpty())
            continue;
        used.append(k);
        leadingBlanks = leadingBlanks || factory::LeadingBlanks(name) > 0;
    }
    if (used.isEmpty())
        return QStringLiteral("<p>") + Esc(LoadMessage(22309)) + QStringLiteral("</p>");

    QString html = QStringLiteral("<table class=\"grid stations\" width=\"100%\" border=\"1\" "
                                  "cellspacing=\"0\" cellpadding=\"1\">");
    for (int i = 0; i < used.size(); i += kStationsPerLine) {
        html += QStringLiteral("<tr>");
        for (int j = i; j < i + kStationsPerLine; ++j) {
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
    if (leadingBlanks)
        html += QStringLiteral("<p class=\"note\">") + Esc(LoadMessage(22310, {kBlankMark}))
                + QStringLiteral("</p>");
    return html;
}

} // namespace

QString ConfigurationReportHtml(const clsInstrument &record, const QDateTime &when,
                                const QString &pcUser)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(22300)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">") + Esc(LoadMessage(22301)) + QStringLiteral(": ")
            + Esc(when.toString(kDateTimeFormat)) + QStringLiteral("&nbsp;&nbsp;&nbsp;")
            + Esc(LoadMessage(22302)) + QStringLiteral(": ") + Esc(pcUser.isEmpty() ? kNone : pcUser) + QStringLiteral("</p>");

    html += Heading(LoadMessage(21112));
    QList<QPair<QString, QString>> identity = IdentityPairs(record);
    identity.append({{LoadMessage(5213), DaysText(record.SysDate())},
                     {LoadMessage(22303), OffsetText(record.SysDateOffset())},
                     {LoadMessage(5060), record.SUM()}});
    html += PairTable(identity);

    html += Heading(LoadMessage(22304));
    html += GasTable(record);

    html += Heading(LoadMessage(22308));
    html += PairTable(SettingPairs(record), 3, 34);

    html += Heading(LoadMessage(8062));
    html += StationTable(record);
    return html + QStringLiteral("</body></html>");
}

void PrintConfigurationReport(QPagedPaintDevice *device, const clsInstrument &record,
                              const QDateTime &when, const QString &pcUser)
{
    SetA4Page(device);
    QFont footerFont = ReportFont();
    footerFont.setPointSizeF(8);
    const QFontMetricsF metrics(footerFont, device);
    const qreal footerHeight = metrics.height() * 2;
    const auto document = PageDocument(device, ConfigurationReportHtml(record, when, pcUser), footerHeight);

    const QSizeF body = document->pageSize();
    const int pages = document->pageCount();
    const QString footerLeft = LoadMessage(22300) + QStringLiteral("  ") + record.SerialNo();
    QPainter painter(device);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device->newPage();
        painter.save();
        painter.translate(0, -p * body.height());
        document->drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
        painter.restore();
        // Footer: what the page is and "page/pages".
        const QRectF footer(0, body.height() + metrics.height(), body.width(), metrics.height());
        painter.setFont(footerFont);
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, footerLeft);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1/%2").arg(p + 1).arg(pages));
    }
}

bool WriteConfigurationReportPdf(const QString &path, const clsInstrument &record,
                                 const QDateTime &when, const QString &pcUser, QString *error)
{
    return WritePdf(path, LoadMessage(22300), [&](QPagedPaintDevice *device) {
        PrintConfigurationReport(device, record, when, pcUser);
    }, error);
}
