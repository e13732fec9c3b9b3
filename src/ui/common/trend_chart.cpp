/*
 * Draws the readings held in a ReadingTrend as five coloured line series on a QChart, with one
 * vertical line series for each mark that falls inside the time range. Configure, AddReadings and
 * AddMark each hand their data to the trend and then call Redraw. Redraw rebuilds every series
 * from the trend, measuring time in seconds relative to the latest reading or mark. Mark lines
 * come from a pool of series that MarkSeries grows on demand and never shrinks. The read-back
 * accessors report what the most recent Redraw left on the chart.
 */
#include "ui/common/trend_chart.h"

#include "messages/messages.h"
#include "instrument/formatting.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Line colours of the five channels, readable on the chart's white ground.
const QColor ChannelColors[5] = {QColor(230, 120, 0), QColor(0, 110, 230), QColor(150, 70, 40),
                                 QColor(210, 0, 0), QColor(0, 150, 70)};

// Vertical range of the percentage axis, which every mark line also spans; it leaves 5 % of room
// below 0 % and above 100 % of full scale.
constexpr double AxisLow = -5;
constexpr double AxisHigh = 105;
// Horizontal gridlines every 10 %, on 0 % and 100 % among them.
constexpr double GridStep = 10;

} // namespace

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trendChart"));
    // The chart has no parent until the QChartView at the end of the constructor takes it over.
    m_chart = new QChart;
    m_chart->setBackgroundRoundness(0);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_chart->setAnimationOptions(QChart::NoAnimation);

    m_axisX = new QValueAxis;
    // The trend's window in milliseconds becomes negative seconds ending at 0, the same unit
    // Redraw uses for every x value.
    m_axisX->setRange(-double(ReadingTrend::WindowMs) / 1000.0, 0);
    // Six ticks divide the time range into five equal parts.
    m_axisX->setTickCount(6);
    m_axisX->setLabelFormat(QStringLiteral("%d"));
    m_axisX->setTitleText(LoadMessage(Msg::TimeSeconds));
    m_axisY = new QValueAxis;
    m_axisY->setRange(AxisLow, AxisHigh);
    // Dynamic ticks anchored at 0 put the gridlines on 0, 10, … 100 rather than on the axis ends
    // at -5 and 105; HorizontalGridlines repeats this computation.
    m_axisY->setTickType(QValueAxis::TicksDynamic);
    m_axisY->setTickAnchor(0);
    m_axisY->setTickInterval(GridStep);
    m_axisY->setLabelFormat(QStringLiteral("%d"));
    m_axisY->setTitleText(LoadMessage(Msg::PercentOfFullScale));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);

    // One series per channel, indexed by the channel number g, and each hidden until Configure
    // finds the channel usable.
    for (int g = 0; g < 5; ++g) {
        auto *series = new QLineSeries;
        QPen pen(ChannelColor(g));
        pen.setWidthF(2);
        series->setPen(pen);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        series->setVisible(false);
        m_series[size_t(g)] = series;
    }
    // The legend markers exist only once the series have been added, so they are hidden here;
    // Configure shows those of usable channels.
    for (QLegendMarker *marker : m_chart->legend()->markers())
        marker->setVisible(false);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(220);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void TrendChart::Configure(int g, const ChannelInfo &info)
{
    // A channel number outside 0..4 is ignored.
    if (g < 0 || g >= 5)
        return;
    m_info[size_t(g)] = info;
    m_trend.Configure(g, info.usable, info.fullScale);
    QLineSeries *series = m_series[size_t(g)];
    // The line and its legend entry follow the trend's usable flag as it stands after Configure,
    // not info.usable directly.
    series->setVisible(m_trend.Usable(g));
    for (QLegendMarker *marker : m_chart->legend()->markers(series))
        marker->setVisible(m_trend.Usable(g));
    Redraw();
}

void TrendChart::AddReadings(qint64 ms, const std::array<float, 5> &readings)
{
    // Every call redraws all five series from the whole window of points, not just the new
    // readings.
    m_trend.Add(ms, readings);
    Redraw();
}

void TrendChart::AddMark(qint64 ms, ReadingTrend::MarkKind kind, bool start)
{
    m_trend.AddMark(ms, kind, start);
    Redraw();
}

QColor TrendChart::ChannelColor(int g)
{
    // Any channel outside 0..4 gets black.
    return (g >= 0 && g < 5) ? ChannelColors[g] : QColor(Qt::black);
}

QColor TrendChart::MarkColor(ReadingTrend::MarkKind kind)
{
    // Hues no channel line uses: grey, magenta and violet.
    switch (kind) {
    case ReadingTrend::MarkKind::Zero: return QColor(110, 110, 110);
    case ReadingTrend::MarkKind::Span: return QColor(210, 0, 210);
    case ReadingTrend::MarkKind::Nitrogen: return QColor(110, 40, 220);
    }
    // Reached only for a MarkKind value that the switch does not list.
    return Qt::black;
}

// Recomputes the gridline positions from the axis settings instead of asking the chart for them.
QList<double> TrendChart::HorizontalGridlines() const
{
    QList<double> lines;
    if (m_axisY->tickType() == QValueAxis::TicksDynamic) {
        const double step = m_axisY->tickInterval();
        const double anchor = m_axisY->tickAnchor();
        // In the dynamic case this is the first multiple of the step from the anchor at or above
        // the minimum: with anchor 0, step 10 and min -5, ceil(-0.5) is 0, so the lines run 0, 10,
        // … 100, and 110 exceeds 105. The 1e-9 keeps a last line lying exactly on the maximum
        // despite rounding in the repeated additions.
        double first = anchor + std::ceil((m_axisY->min() - anchor) / step) * step;
        for (double y = first; y <= m_axisY->max() + 1e-9; y += step)
            lines << y;
    } else {
        const int count = m_axisY->tickCount();
        // Fixed ticks are evenly spaced and include both ends; a count of 1 or less yields no
        // lines.
        for (int i = 0; i < count && count > 1; ++i)
            lines << m_axisY->min() + (m_axisY->max() - m_axisY->min()) * i / (count - 1);
    }
    return lines;
}

QStringList TrendChart::AxisTitles() const
{
    return {m_axisX->titleText(), m_axisY->titleText()};
}

QList<QPair<double, QColor>> TrendChart::DrawnMarkLines() const
{
    QList<QPair<double, QColor>> lines;
    // Only the first m_marksShown pool entries are drawn; each line's time is its first point.
    for (std::size_t i = 0; i < m_marksShown; ++i) {
        const QLineSeries *series = m_markSeries[i];
        if (series->count() > 0)
            lines << qMakePair(series->at(0).x(), series->pen().color());
    }
    return lines;
}

std::pair<double, double> TrendChart::TimeRange() const
{
    return {m_axisX->min(), m_axisX->max()};
}

QString TrendChart::LegendText(int g) const
{
    if (g < 0 || g >= 5)
        return QString();
    const ChannelInfo &info = m_info[size_t(g)];
    // Starts as NoValue, which is what gets formatted unless Latest writes another value.
    float latest = NoValue;
    m_trend.Latest(g, &latest);
    return QStringLiteral("%1  %2 %3")
        .arg(info.name.trimmed(), FormatReading(latest, info.decimals, false), info.unit.trimmed());
}

int TrendChart::DrawnPoints(int g) const
{
    return (g >= 0 && g < 5) ? m_series[size_t(g)]->count() : 0;
}

int TrendChart::DrawnMarks() const
{
    return int(m_marksShown);
}

QLineSeries *TrendChart::MarkSeries(std::size_t index)
{
    // Grows the pool until `index` exists, so a call may add several series at once; series are
    // never removed, and Redraw sets their pen and points.
    while (m_markSeries.size() <= index) {
        auto *series = new QLineSeries;
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        for (QLegendMarker *marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
        m_markSeries.push_back(series);
    }
    return m_markSeries[index];
}

void TrendChart::Redraw()
{
    // The time axis runs from -5 min to now (0): the latest reading, or a
    // mark made after it, so a run's marks show as soon as they are made.
    qint64 now = m_trend.LatestMs();
    // A mark made after the latest reading moves "now" forward, so that mark sits at x = 0 rather
    // than off the right edge.
    for (const ReadingTrend::Mark &mark : m_trend.Marks())
        now = std::max(now, mark.ms);
    QList<QPointF> points;
    for (int g = 0; g < 5; ++g) {
        QLineSeries *series = m_series[size_t(g)];
        // An unusable channel is cleared only when it still holds points, so repeated redraws
        // leave it untouched.
        if (!m_trend.Usable(g)) {
            if (series->count() > 0)
                series->clear();
            continue;
        }
        const auto &trend = m_trend.Points(g);
        points.clear();
        points.reserve(qsizetype(trend.size()));
        for (const ReadingTrend::Point &p : trend)
            points.append(QPointF(double(p.ms - now) / 1000.0, p.percent));
        // replace swaps in the whole point list in one step rather than appending point by point.
        series->replace(points);
        const QString legend = LegendText(g);
        // The name, which is the legend text, is reset only when the text actually changed.
        if (series->name() != legend)
            series->setName(legend);
    }

    std::size_t shown = 0;
    for (const ReadingTrend::Mark &mark : m_trend.Marks()) {
        const double x = double(mark.ms - now) / 1000.0;
        // A mark outside the time axis takes no pool slot, so `shown` counts only the visible
        // marks.
        if (x < m_axisX->min() || x > m_axisX->max())
            continue;
        QLineSeries *series = MarkSeries(shown++);
        QPen pen(MarkColor(mark.kind));
        pen.setWidthF(1.5);
        // A start mark is drawn solid and an end mark dashed, in its kind's colour.
        pen.setStyle(mark.start ? Qt::SolidLine : Qt::DashLine);
        series->setPen(pen);
        // Two points at the same x give a vertical line over the full height of the percentage
        // axis.
        series->replace(QList<QPointF>{QPointF(x, AxisLow), QPointF(x, AxisHigh)});
    }
    // Unused mark lines stay in the chart, empty, for the next runs.
    for (std::size_t i = shown; i < m_markSeries.size(); ++i)
        if (m_markSeries[i]->count() > 0)
            m_markSeries[i]->clear();
    // DrawnMarks and DrawnMarkLines read this count.
    m_marksShown = shown;
}
