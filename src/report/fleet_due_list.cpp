/*
 * Builds the calibration due list as HTML and paints it on A4 landscape pages, or writes it as a
 * PDF. FleetDueListHtml writes the heading lines and one table row per instrument, colouring the
 * state and due-date cells from FleetDueState. PrintFleetDueList lays that HTML out with
 * PageDocument, keeping two lines free at each foot, then paints each page's slice of the document
 * and its footer. WriteFleetDueListPdf passes PrintFleetDueList to WritePdf, which supplies the
 * device.
 */
#include "report/fleet_due_list.h"

#include "history/fleet_list.h"
#include "messages/messages.h"
#include "report/report_layout.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

using namespace report;

// Share of the width of each column, in the list's column order.
constexpr int kWidths[fleetlist::ColumnCount] = {13, 11, 10, 12, 12, 10, 12, 11, 9};

// Gives the extra attribute text for a cell; any state but Overdue and Due gives an empty string,
// so those cells get no style attribute.
QString StateStyle(DueState state)
{
    switch (state) {
    case DueState::Overdue: return QStringLiteral(" style=\"background-color: #ff9b9b; font-weight: bold;\"");
    case DueState::Due: return QStringLiteral(" style=\"background-color: #ffd27a;\"");
    default: return QString();
    }
}

} // namespace

QString FleetDueListHtml(const QList<FleetRow> &rows, const DueListHeading &heading)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>") + Esc(LoadMessage(Msg::DueListTitle)) + QStringLiteral("</h1>");
    html += QStringLiteral("<p class=\"lead\">")
            + Esc(LoadMessage(Msg::DueListPrinted,
                              {heading.made.toString(QStringLiteral("yyyy/MM/dd HH:mm")), heading.source}))
            + QStringLiteral("<br>") + Esc(LoadMessage(Msg::DueListLegend, {QString::number(heading.dueWithinDays)}))
            + QStringLiteral("&nbsp;&nbsp;&nbsp;") + Esc(LoadMessage(Msg::FleetCount, {QString::number(rows.size())}))
            + QStringLiteral("</p>");
    html += QStringLiteral("<table class=\"grid small\" width=\"100%\" border=\"1\" cellspacing=\"0\" "
                           "cellpadding=\"3\"><thead><tr>");
    // The shares add up to 100 (13+11+10+12+12+10+12+11+9), so each header width is a percentage
    // of the full table width.
    for (int c = 0; c < fleetlist::ColumnCount; ++c)
        html += QStringLiteral("<th class=\"label\" width=\"%1%\">").arg(kWidths[c]) + Esc(fleetlist::Header(c))
                + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead>");
    for (const FleetRow &row : rows) {
        // Worked out once per row, for the heading's day and due window, and shared by the two
        // coloured cells.
        const DueState state = FleetDueState(row, heading.today, heading.dueWithinDays);
        html += QStringLiteral("<tr>");
        for (int c = 0; c < fleetlist::ColumnCount; ++c) {
            const QString style =
                c == fleetlist::State || c == fleetlist::CalibrationDue ? StateStyle(state) : QString();
            html += QStringLiteral("<td") + style + QStringLiteral(">")
                    + Esc(fleetlist::Text(row, c, heading.today, heading.dueWithinDays)) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    return html + QStringLiteral("</body></html>");
}

void PrintFleetDueList(QPagedPaintDevice *device, const QList<FleetRow> &rows, const DueListHeading &heading)
{
    SetA4Page(device);
    // Must come after SetA4Page, which replaces the whole layout with a portrait one. Both must
    // come before PageDocument, which reads the page's paint area.
    device->setPageOrientation(QPageLayout::Landscape);
    QFont footerFont = ReportFont();
    footerFont.setPointSizeF(8);
    const QFontMetricsF metrics(footerFont, device);
    // Two lines are kept free below the body: the first is left blank as a gap and the second
    // holds the footer.
    const qreal footerHeight = metrics.height() * 2;
    const auto document = PageDocument(device, FleetDueListHtml(rows, heading), footerHeight);

    const QSizeF body = document->pageSize();
    const int pages = document->pageCount();
    const QString footerLeft = LoadMessage(Msg::DueListTitle) + QStringLiteral("  ")
                               + heading.made.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    QPainter painter(device);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device->newPage();
        painter.save();
        // Page p shows the document from p times the body height downwards. Shifting the painter
        // up by that amount puts the slice at the top of the page, and the clip rectangle keeps
        // the next slice off it. With a body 3000 px high, the second page (p = 1) paints document
        // y 3000 to 6000.
        painter.translate(0, -p * body.height());
        document->drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
        painter.restore();
        // Placed in the second reserved line, with the title and time on the left and "page/pages"
        // on the right.
        const QRectF footer(0, body.height() + metrics.height(), body.width(), metrics.height());
        painter.setFont(footerFont);
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, footerLeft);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1/%2").arg(p + 1).arg(pages));
    }
}

bool WriteFleetDueListPdf(const QString &path, const QList<FleetRow> &rows, const DueListHeading &heading,
                          QString *error)
{
    return WritePdf(path, LoadMessage(Msg::DueListTitle),
                    [&](QPagedPaintDevice *device) { PrintFleetDueList(device, rows, heading); }, error);
}
