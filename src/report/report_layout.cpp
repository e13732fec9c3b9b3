/*
 * Provides the pieces every printed document shares: HTML builders with escaping, the style sheet,
 * the report font, the A4 page set-up, a paginated QTextDocument sized to the device, and PDF
 * output. A report's print function calls SetA4Page, then PageDocument, which reads that layout,
 * then paints the document page by page. WritePdf runs such a function against an in-memory PDF
 * writer and saves the bytes.
 */
#include "report/report_layout.h"

#include "report/report_font.h"

#include "messages/messages.h"
#include "instrument/instrument.h"
#include "instrument/output_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

namespace report {

namespace {

// Noto Sans CJK covers Latin and Japanese alike; a PDF embeds the glyphs used.
const QString kReportFamily = QStringLiteral("Noto Sans CJK JP");

const char *const kStyleSheet = R"(
body { font-size: 10pt; color: #000; }
h1 { font-size: 20pt; font-weight: bold; text-align: center; margin-bottom: 4pt; }
h2 { font-size: 12pt; font-weight: bold; margin-top: 8pt; margin-bottom: 5pt; }
p.lead { text-align: center; margin-bottom: 6pt; }
table.results { font-size: 9pt; }
table.small { font-size: 8pt; }
table.stations { font-size: 7.5pt; }
p.sign { font-weight: bold; margin-top: 14pt; margin-bottom: 0pt; }
table.grid { border-collapse: collapse; border-color: #555; }
table.grid th { background-color: #e4e4e4; font-weight: bold; }
td.label { background-color: #f2f2f2; }
td.num { text-align: right; }
td.ok { font-weight: bold; }
td.failed { font-weight: bold; color: #b00000; }
span.blank { color: #888; }
p.note { font-size: 8pt; color: #555; margin-top: 2pt; }
p.footer { font-size: 8pt; color: #555; margin-top: 18pt; }
)";

} // namespace

QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// `text` is escaped and `cls` is not; an empty class gives a bare <td>.
QString Cell(const QString &text, const QString &cls)
{
    return (cls.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td class=\"%1\">").arg(cls))
           + Esc(text) + QStringLiteral("</td>");
}

QString Spacer()
{
    return QStringLiteral("<p style=\"font-size: 6pt; margin: 0;\">&nbsp;</p>");
}

QString Heading(const QString &text)
{
    return QStringLiteral("<h2>") + Esc(text) + QStringLiteral("</h2>");
}

QString PairTable(const QList<QPair<QString, QString>> &pairs, int cellPadding, int labelPercent)
{
    // The four columns fill the row: with labelPercent 27 each value column gets 23%, and
    // 27+23+27+23 = 100.
    const QString label = QStringLiteral("<td class=\"label\" width=\"%1%\">").arg(labelPercent);
    const QString value = QStringLiteral("<td width=\"%1%\">").arg(50 - labelPercent);
    QString html = QStringLiteral("<table class=\"grid\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                                  "cellpadding=\"%1\">").arg(cellPadding);
    for (int i = 0; i < pairs.size(); i += 2) {
        html += QStringLiteral("<tr>");
        // With an odd count, the last row's second pair is written as empty cells, so every row
        // has four.
        for (int j = i; j < i + 2; ++j) {
            if (j < pairs.size())
                html += label + Esc(pairs.at(j).first) + QStringLiteral("</td>") + value
                        + Esc(pairs.at(j).second) + QStringLiteral("</td>");
            else
                html += label + QStringLiteral("</td>") + value + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + Spacer();
}

QList<QPair<QString, QString>> IdentityPairs(const clsInstrument &record)
{
    return {{LoadMessage(Msg::SerialNo), record.SerialNo()},
            {LoadMessage(Msg::ProgramNumber), QStringLiteral("%1").arg(record.RomNumber(), 5, 10, QLatin1Char('0'))},
            {LoadMessage(Msg::StationId), record.StationID()},
            {LoadMessage(Msg::UserId), record.UserID()}};
}

QString StyleSheet()
{
    return QString::fromLatin1(kStyleSheet);
}

QFont ReportFont()
{
    // Checked once per process. If the family is not installed, each collection file that exists
    // is added, and the result says whether the family is now known.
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
    // The copy whose text extracts as shown, where it could be made.
    const QString extractable = ExtractableCjkFamily();
    // The order of preference is the extractable copy, then the installed family, then the
    // application's default family.
    QFont font(!extractable.isEmpty() ? extractable : loaded ? kReportFamily : QFont().family());
    font.setPointSizeF(10);
    // Without shaping, Latin text keeps the font's plain glyphs, which the
    // PDF maps back to their characters (text search and extraction).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QString FileNamePart(const QString &text)
{
    QString part = text.trimmed();
    // Surrounding spaces are removed first, and each other disallowed character becomes one '_': "
    // A 12/3 " becomes "A_12_3".
    part.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return part;
}

void SetA4Page(QPagedPaintDevice *device)
{
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter));
}

std::unique_ptr<QTextDocument> PageDocument(QPagedPaintDevice *device, const QString &html,
                                            qreal reservedHeight)
{
    // Laid out on the device itself: the page's own margins only, no page
    // number (QTextDocument::print adds both to an unpaginated document).
    auto document = std::make_unique<QTextDocument>();
    // With the device set, layout uses the device's resolution, so page sizes and painting share
    // device pixels.
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    document->setDefaultFont(ReportFont());
    document->setDefaultStyleSheet(StyleSheet());
    document->setHtml(html);
    QSizeF page = device->pageLayout().paintRectPixels(device->logicalDpiX()).size();
    page.setHeight(page.height() - reservedHeight);
    // Setting a page size makes the document paginate, and pageCount() then counts the pages.
    document->setPageSize(page);
    return document;
}

bool WritePdf(const QString &path, const QString &title,
              const std::function<void(QPagedPaintDevice *)> &print, QString *error)
{
    // Made in memory, then written as every whole file is: through a
    // temporary file that replaces the old one only when complete.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own scope: its destruction finishes the PDF in the buffer before
        // the buffer is closed and read.
        QPdfWriter writer(&pdf);
        writer.setTitle(title);
        writer.setCreator(LoadMessage(Msg::SetupProgramTitle));
        // Set before print runs, so the page layout and document sizes come out in 300 dpi pixels.
        writer.setResolution(300);
        print(&writer);
    }
    pdf.close();
    return WriteWholeFile(path, pdf.data(), error);
}

} // namespace report
