#include "report/calibration_certificate.h"

#include "app/messages.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QSaveFile>
#include <QTextDocument>

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
const QString kNone = QStringLiteral("-----");

// Noto Sans CJK covers Latin and Japanese alike; a PDF embeds the glyphs used.
const QString kReportFamily = QStringLiteral("Noto Sans CJK JP");

const char *const kStyleSheet = R"(
body { font-size: 10pt; color: #000; }
h1 { font-size: 20pt; font-weight: bold; text-align: center; margin-bottom: 4pt; }
h2 { font-size: 12pt; font-weight: bold; margin-top: 8pt; margin-bottom: 5pt; }
p.lead { text-align: center; margin-bottom: 6pt; }
table.results { font-size: 9pt; }
p.sign { font-weight: bold; margin-top: 14pt; margin-bottom: 0pt; }
table.grid { border-collapse: collapse; border-color: #555; }
table.grid th { background-color: #e4e4e4; font-weight: bold; }
td.label { background-color: #f2f2f2; }
td.num { text-align: right; }
td.ok { font-weight: bold; }
td.failed { font-weight: bold; color: #b00000; }
p.footer { font-size: 8pt; color: #555; margin-top: 18pt; }
)";

QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString Cell(const QString &text, const QString &cls = QString())
{
    return (cls.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td class=\"%1\">").arg(cls))
           + Esc(text) + QStringLiteral("</td>");
}

QString KindText(int kind)
{
    switch (kind) {
    case CalibrationKind::Span: return LoadMessage(21117);
    case CalibrationKind::Nitrogen: return LoadMessage(21118);
    default: return LoadMessage(21116);
    }
}

// Vertical space after a table (a block's top margin there is not applied).
QString Spacer()
{
    return QStringLiteral("<p style=\"font-size: 6pt; margin: 0;\">&nbsp;</p>");
}

// A label and value table of two pairs per line.
QString PairTable(const QList<QPair<QString, QString>> &pairs)
{
    QString html = QStringLiteral(
        "<table class=\"grid\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\">");
    for (int i = 0; i < pairs.size(); i += 2) {
        html += QStringLiteral("<tr>");
        for (int j = i; j < i + 2; ++j) {
            if (j < pairs.size())
                html += QStringLiteral("<td class=\"label\" width=\"27%\">") + Esc(pairs.at(j).first)
                        + QStringLiteral("</td><td width=\"23%\">") + Esc(pairs.at(j).second)
                        + QStringLiteral("</td>");
            else
                html += QStringLiteral("<td class=\"label\" width=\"27%\"></td><td width=\"23%\"></td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + Spacer();
}

QString ResultRow(const clsInstrument &record, const CalibrationRun &run, int g)
{
    const size_t i = size_t(g);
    const qint16 decimals = record.GasPoint(g);
    auto value = [decimals](float v) { return FormatReading(v, decimals, false); };

    // After a successful span the instrument's own last-calibration values
    // (read back after the run) are this run's before and after; otherwise
    // the readings the run took around it.
    const bool fromHistory = run.kind == CalibrationKind::Span && run.historyRead && run.ok[i];
    const float before = fromHistory ? record.CalibBefore(g) : run.before[i];
    const float after = fromHistory ? record.CalibAfter(g) : run.after[i];

    QString due = kNone;
    if (run.ok[i] && record.CalLimit() > 0 && run.when.isValid())
        due = run.when.date().addDays(record.CalLimit()).toString(kDateFormat);

    return QStringLiteral("<tr>") + Cell(QString::number(g + 1), QStringLiteral("num"))
           + Cell(GasCaption(record, g, true))
           + Cell(run.kind == CalibrationKind::Span ? value(run.spanGas[i]) : kNone, QStringLiteral("num"))
           + Cell(value(before), QStringLiteral("num")) + Cell(value(after), QStringLiteral("num"))
           + Cell(LoadMessage(run.ok[i] ? 21122 : 21123),
                  run.ok[i] ? QStringLiteral("ok") : QStringLiteral("failed"))
           + Cell(due) + QStringLiteral("</tr>");
}

// A signature line and a date line for the technician and for the safety officer.
QString SignatureBlock()
{
    QString html;
    const QString line = QStringLiteral("<td width=\"%1\" style=\"border-bottom: 1px solid #000;\">&nbsp;</td>");
    for (int who : {21124, 21125}) {
        html += QStringLiteral("<p class=\"sign\">") + Esc(LoadMessage(who)) + QStringLiteral("</p>")
                + QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                                 "<td width=\"14%\" valign=\"bottom\"><br/><br/>")
                + Esc(LoadMessage(21126)) + QStringLiteral("</td>") + line.arg(QStringLiteral("46%"))
                + QStringLiteral("<td width=\"12%\" valign=\"bottom\" align=\"right\">")
                + Esc(LoadMessage(21127)) + QStringLiteral("</td>") + line.arg(QStringLiteral("28%"))
                + QStringLiteral("</tr></table>");
    }
    return html;
}

QFont ReportFont()
{
    static const bool loaded = [] {
        if (QFontDatabase::families().contains(kReportFamily))
            return true;
        // Without fontconfig (offscreen platform builds) load Debian's file directly.
        for (const char *path : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"})
            if (QFile::exists(QLatin1String(path)))
                QFontDatabase::addApplicationFont(QLatin1String(path));
        return QFontDatabase::families().contains(kReportFamily);
    }();
    QFont font(loaded ? kReportFamily : QFont().family());
    font.setPointSizeF(10);
    // Without shaping, Latin text keeps the font's plain glyphs, which the
    // PDF maps back to their characters (text search and extraction).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

QString PcUserName()
{
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty())
            return user;
    }
    return QString();
}

QString CalibrationCertificateHtml(const clsInstrument &record, const CalibrationRun &run,
                                   const QString &pcUser)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(21110)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">") + Esc(LoadMessage(21111)) + QStringLiteral("</p>");

    html += QStringLiteral("<h2>") + Esc(LoadMessage(21112)) + QStringLiteral("</h2>");
    html += PairTable({{LoadMessage(5608), record.SerialNo()},
                       {LoadMessage(5056), QStringLiteral("%1").arg(record.RomNumber(), 5, 10, QLatin1Char('0'))},
                       {LoadMessage(5609), record.StationID()},
                       {LoadMessage(5610), record.UserID()}});

    html += QStringLiteral("<h2>") + Esc(LoadMessage(21113)) + QStringLiteral("</h2>");
    html += PairTable({{LoadMessage(21101), KindText(run.kind)},
                       {LoadMessage(21114), run.when.toString(kDateTimeFormat)},
                       {LoadMessage(21115), pcUser},
                       {LoadMessage(5655), QString::number(record.CalLimit())}});

    html += QStringLiteral("<h2>") + Esc(LoadMessage(21105)) + QStringLiteral("</h2>");
    html += QStringLiteral("<table class=\"grid results\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                           "cellpadding=\"4\"><tr>");
    // Column titles and their share of the width.
    static const std::pair<int, int> kResultColumns[] = {
        {21102, 11}, {5648, 20}, {21103, 16}, {21119, 10}, {21120, 10}, {21105, 10}, {21121, 23}};
    for (const auto &[id, width] : kResultColumns)
        html += QStringLiteral("<th width=\"%1%\">").arg(width) + Esc(LoadMessage(id))
                + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (run.involved[size_t(g)])
            html += ResultRow(record, run, g);
    html += QStringLiteral("</table>") + Spacer();

    html += SignatureBlock();
    html += QStringLiteral("<p class=\"footer\">") + Esc(LoadMessage(5001)) + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

std::unique_ptr<QTextDocument> CalibrationCertificateDocument(const clsInstrument &record,
                                                              const CalibrationRun &run,
                                                              const QString &pcUser)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(ReportFont());
    document->setDefaultStyleSheet(QString::fromLatin1(kStyleSheet));
    document->setHtml(CalibrationCertificateHtml(record, run, pcUser));
    return document;
}

void PrintCalibrationCertificate(QPagedPaintDevice *device, const clsInstrument &record,
                                 const CalibrationRun &run, const QString &pcUser)
{
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter));
    // Laid out on the device itself: the page's own margins only, no page
    // number (QTextDocument::print adds both to an unpaginated document).
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    document->setDefaultFont(ReportFont());
    document->setDefaultStyleSheet(QString::fromLatin1(kStyleSheet));
    document->setHtml(CalibrationCertificateHtml(record, run, pcUser));
    document->setPageSize(device->pageLayout().paintRectPixels(device->logicalDpiX()).size());
    QPainter painter(device);
    document->drawContents(&painter);
}

bool WriteCalibrationCertificatePdf(const QString &path, const clsInstrument &record,
                                    const CalibrationRun &run, const QString &pcUser, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(LoadMessage(21110));
        writer.setCreator(LoadMessage(5001));
        writer.setResolution(300);
        PrintCalibrationCertificate(&writer, record, run, pcUser);
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
