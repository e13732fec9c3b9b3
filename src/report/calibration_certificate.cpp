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
#include <QPdfWriter>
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
h2 { font-size: 12pt; font-weight: bold; margin-top: 14pt; margin-bottom: 4pt; }
p.lead { text-align: center; margin-bottom: 10pt; }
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

// A label and value table of two pairs per line.
QString PairTable(const QList<QPair<QString, QString>> &pairs)
{
    QString html = QStringLiteral(
        "<table class=\"grid\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\">");
    for (int i = 0; i < pairs.size(); i += 2) {
        html += QStringLiteral("<tr>");
        for (int j = i; j < i + 2; ++j) {
            if (j < pairs.size())
                html += QStringLiteral("<td class=\"label\" width=\"20%\">") + Esc(pairs.at(j).first)
                        + QStringLiteral("</td><td width=\"30%\">") + Esc(pairs.at(j).second)
                        + QStringLiteral("</td>");
            else
                html += QStringLiteral("<td class=\"label\" width=\"20%\"></td><td width=\"30%\"></td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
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

QString SignatureBlock()
{
    QString html = QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" style=\"margin-top: 24pt;\">");
    const QString line = QStringLiteral("<td width=\"%1\" style=\"border-bottom: 1px solid #000;\">&nbsp;</td>");
    for (int who : {21124, 21125}) {
        html += QStringLiteral("<tr><td colspan=\"4\" style=\"padding-top: 14pt;\"><b>") + Esc(LoadMessage(who))
                + QStringLiteral("</b></td></tr><tr><td width=\"12%\" valign=\"bottom\">")
                + Esc(LoadMessage(21126)) + QStringLiteral("</td>") + line.arg(QStringLiteral("50%"))
                + QStringLiteral("<td width=\"10%\" valign=\"bottom\" align=\"right\">")
                + Esc(LoadMessage(21127)) + QStringLiteral("</td>") + line.arg(QStringLiteral("28%"))
                + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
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
    return font;
}

} // namespace

QString PcUserName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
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

    html += QStringLiteral("<br/><table class=\"grid\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                           "cellpadding=\"5\"><tr>");
    for (int id : {21102, 5648, 21103, 21119, 21120, 21105, 21121})
        html += QStringLiteral("<th>") + Esc(LoadMessage(id)) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (run.involved[size_t(g)])
            html += ResultRow(record, run, g);
    html += QStringLiteral("</table>");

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
    CalibrationCertificateDocument(record, run, pcUser)->print(device);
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
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        PrintCalibrationCertificate(&writer, record, run, pcUser);
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
