/*
 * Draws the live readings of five channels as coloured lines over a fixed time window, with
 * vertical lines where calibration runs started (solid) or ended (dashed). Configure, AddReadings
 * and AddMark each pass their data to the trend object m_trend and then call Redraw, which
 * rebuilds every series from that object, so the chart holds no history of its own. The time axis
 * is relative: the latest reading sits at 0 seconds and older ones at negative seconds. Mark lines
 * come from a pool of series that grows on demand and never shrinks.
 */
#include "ui/calibration/trend_chart.h"

#include "instrument/formatting.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// Line colours of the five channels, readable on the chart's white ground.
const QColor ChannelColors[5] = {QColor(230, 120, 0), QColor(0, 110, 230), QColor(150, 70, 40),
                                 QColor(210, 0, 0), QColor(0, 150, 70)};

// A value outside the three kinds falls out of the switch and is drawn black.
QColor MarkColor(clsReadingTrend::MarkKind kind)
{
    switch (kind) {
    case clsReadingTrend::MarkKind::Zero: return QColor(90, 90, 90);
    case clsReadingTrend::MarkKind::Span: return QColor(0, 0, 160);
    case clsReadingTrend::MarkKind::Nitrogen: return QColor(140, 0, 160);
    }
    return Qt::black;
}

// The value axis reaches 5 percent past 0 and 100 of full scale, so readings slightly below zero
// or above full scale stay in view; mark lines span this whole height.
constexpr double AxisLow = -5;
constexpr double AxisHigh = 105;

} // namespace

clsTrendChart::clsTrendChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trendChart"));
    m_chart = new QChart;
    m_chart->setBackgroundRoundness(0);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_chart->setAnimationOptions(QChart::NoAnimation);

    m_axisX = new QValueAxis;
    // The window in milliseconds becomes seconds: a window of 300000 ms gives an axis from -300 to
    // 0.
    m_axisX->setRange(-double(clsReadingTrend::WindowMs) / 1000.0, 0);
    m_axisX->setTickCount(6);
    m_axisX->setLabelFormat(QStringLiteral("%d s"));
    m_axisY = new QValueAxis;
    m_axisY->setRange(AxisLow, AxisHigh);
    m_axisY->setTickCount(12);
    m_axisY->setLabelFormat(QStringLiteral("%d %%"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);

    for (int g = 0; g < 5; ++g) {
        auto *series = new QLineSeries;
        QPen pen(ChannelColors[g]);
        pen.setWidthF(2);
        series->setPen(pen);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        series->setVisible(false);
        m_series[size_t(g)] = series;
    }
    // All five legend entries start hidden; Configure shows the entry of each channel the trend
    // reports usable.
    for (QLegendMarker *marker : m_chart->legend()->markers())
        marker->setVisible(false);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(220);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void clsTrendChart::Configure(int g, const ChannelInfo &info)
{
    if (g < 0 || g >= 5)
        return;
    m_info[size_t(g)] = info;
    m_trend.Configure(g, info.usable, info.fullScale);
    QLineSeries *series = m_series[size_t(g)];
    // Visibility follows m_trend.Usable rather than info.usable, so the chart shows the channels
    // the trend actually keeps points for.
    series->setVisible(m_trend.Usable(g));
    for (QLegendMarker *marker : m_chart->legend()->markers(series))
        marker->setVisible(m_trend.Usable(g));
    Redraw();
}

void clsTrendChart::AddReadings(qint64 ms, const std::array<float, 5> &readings)
{
    m_trend.Add(ms, readings);
    Redraw();
}

void clsTrendChart::AddMark(qint64 ms, clsReadingTrend::MarkKind kind, bool start)
{
    m_trend.AddMark(ms, kind, start);
    Redraw();
}

QString clsTrendChart::LegendText(int g) const
{
    if (g < 0 || g >= 5)
        return QString();
    const ChannelInfo &info = m_info[size_t(g)];
    // If the channel has no reading yet, Latest leaves latest at NoValue and that value is what
    // gets formatted.
    float latest = NoValue;
    m_trend.Latest(g, &latest);
    return QStringLiteral("%1  %2 %3")
        .arg(info.name.trimmed(), FormatReading(latest, info.decimals, false), info.unit.trimmed());
}

int clsTrendChart::DrawnPoints(int g) const
{
    return (g >= 0 && g < 5) ? m_series[size_t(g)]->count() : 0;
}

int clsTrendChart::DrawnMarks() const
{
    return int(m_marksShown);
}

QLineSeries *clsTrendChart::MarkSeries(std::size_t index)
{
    // Grows the pool until index exists; Redraw asks for indexes 0, 1, 2 in order, so each call
    // adds at most one series. With three series in the pool, index 3 creates one more, its legend
    // entry hidden so mark lines never appear in the legend.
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

void clsTrendChart::Redraw()
{
    // The time axis runs from -5 min to the latest reading (0).
    const qint64 now = m_trend.LatestMs();
    QList<QPointF> points;
    for (int g = 0; g < 5; ++g) {
        QLineSeries *series = m_series[size_t(g)];
        if (!m_trend.Usable(g)) {
            // An already empty series of an unused channel is left untouched on every redraw.
            if (series->count() > 0)
                series->clear();
            continue;
        }
        const auto &trend = m_trend.Points(g);
        points.clear();
        points.reserve(qsizetype(trend.size()));
        for (const clsReadingTrend::Point &p : trend)
            points.append(QPointF(double(p.ms - now) / 1000.0, p.percent));
        series->replace(points);
        const QString legend = LegendText(g);
        // The series name is the legend text with the latest value; it is set only when it
        // changed, not on each redraw.
        if (series->name() != legend)
            series->setName(legend);
    }

    std::size_t shown = 0;
    for (const clsReadingTrend::Mark &mark : m_trend.Marks()) {
        const double x = double(mark.ms - now) / 1000.0;
        // Marks older than the window's left edge are skipped and take no series from the pool.
        if (x < m_axisX->min())
            continue;
        QLineSeries *series = MarkSeries(shown++);
        QPen pen(MarkColor(mark.kind));
        pen.setWidthF(1.5);
        // Solid for the start of a run, dashed for its end.
        pen.setStyle(mark.start ? Qt::SolidLine : Qt::DashLine);
        series->setPen(pen);
        series->replace(QList<QPointF>{QPointF(x, AxisLow), QPointF(x, AxisHigh)});
    }
    // Unused mark lines stay in the chart, empty, for the next runs.
    for (std::size_t i = shown; i < m_markSeries.size(); ++i)
        if (m_markSeries[i]->count() > 0)
            m_markSeries[i]->clear();
    // The count of mark lines drawn, as reported by DrawnMarks.
    m_marksShown = shown;
}
