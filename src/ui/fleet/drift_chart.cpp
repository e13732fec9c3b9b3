/*
 * Charts one sensor's span responses against time: each calibration's as-found ratio and, where it
 * is finite, its as-left ratio, in percent of the span gas, with x in milliseconds since the
 * epoch. An optional wear prediction adds a dashed line from its origin and intercept to the
 * replacement date at SensorReplacementRatio, and a dotted line marks that ratio across the time
 * range shown. While points are added, a local lambda widens the time range and the low and high
 * values, which then set both axes; every series is attached to both axes.
 */
#include "ui/fleet/drift_chart.h"

#include "messages/messages.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Ratios arrive as fractions, so each is multiplied by 100 for the percent axis.
constexpr double kPercent = 100.0;

// Each series is handed to the chart with addSeries, which takes ownership of it.
QLineSeries *Series(const QString &name, const QColor &color, Qt::PenStyle style, bool markers)
{
    auto *series = new QLineSeries;
    series->setName(name);
    QPen pen(color);
    pen.setWidthF(2);
    pen.setStyle(style);
    series->setPen(pen);
    series->setPointsVisible(markers);
    return series;
}

} // namespace

DriftChart::DriftChart(const SensorSpanHistory &sensor, const std::optional<SensorWear> &wear, QWidget *parent)
    : QWidget(parent)
{
    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setTitle(LoadMessage(Msg::HistoryChartTitle, {QString::number(sensor.channel), sensor.gas}));
    m_chart->legend()->setAlignment(Qt::AlignBottom);

    m_asFound = Series(LoadMessage(Msg::HistoryAsFound), QColor(200, 40, 40), Qt::SolidLine, true);
    m_asLeft = Series(LoadMessage(Msg::HistoryAsLeft), QColor(30, 110, 200), Qt::SolidLine, true);
    QDateTime first, last;
    // Starting both at 100 keeps 100 percent, the span gas itself, inside the y range.
    double low = 100, high = 100;
    auto extend = [&](const QDateTime &when, double percent) {
        if (!first.isValid() || when < first)
            first = when;
        if (!last.isValid() || when > last)
            last = when;
        low = std::min(low, percent);
        high = std::max(high, percent);
    };
    for (const SpanResponsePoint &p : sensor.points) {
        const qreal x = qreal(p.when.toMSecsSinceEpoch());
        m_asFound->append(x, p.BeforeRatio() * kPercent);
        extend(p.when, p.BeforeRatio() * kPercent);
        // A non-finite as-left ratio is left out of both the as-left line and the ranges.
        if (std::isfinite(p.AfterRatio())) {
            m_asLeft->append(x, p.AfterRatio() * kPercent);
            extend(p.when, p.AfterRatio() * kPercent);
        }
    }
    m_chart->addSeries(m_asFound);
    m_chart->addSeries(m_asLeft);

    if (wear) {
        // From the first calibration to the expected replacement.
        m_wearLine = Series(LoadMessage(Msg::HistoryWearLine), QColor(120, 120, 120), Qt::DashLine, false);
        m_wearLine->append(qreal(wear->origin.toMSecsSinceEpoch()), wear->intercept * kPercent);
        m_wearLine->append(qreal(wear->replacement.toMSecsSinceEpoch()), SensorReplacementRatio * kPercent);
        // Only the replacement end widens the ranges; the origin point is not passed to extend.
        extend(wear->replacement, SensorReplacementRatio * kPercent);
        m_chart->addSeries(m_wearLine);
    }
    // The replacement level always lies inside the y range, even when every reading is above it.
    low = std::min(low, SensorReplacementRatio * kPercent);
    // One date alone would give an empty time axis, so a day is added on either side.
    if (first.isValid() && first == last) {
        first = first.addDays(-1);
        last = last.addDays(1);
    }
    auto *level = Series(LoadMessage(Msg::HistoryReplacementLevel), QColor(230, 150, 0), Qt::DotLine, false);
    level->append(qreal(first.toMSecsSinceEpoch()), SensorReplacementRatio * kPercent);
    level->append(qreal(last.toMSecsSinceEpoch()), SensorReplacementRatio * kPercent);
    m_chart->addSeries(level);

    auto *x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("yyyy-MM"));
    x->setTitleText(LoadMessage(Msg::HistoryTime));
    x->setRange(first, last);
    x->setTickCount(6);
    auto *y = new QValueAxis;
    y->setTitleText(LoadMessage(Msg::HistoryResponseAxis));
    // Low is rounded down and high up to a multiple of ten, with 5 more either side; e.g. low 72
    // and high 104 give 65 to 115.
    y->setRange(std::floor(low / 10.0) * 10.0 - 5, std::ceil(high / 10.0) * 10.0 + 5);
    y->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    // Three series without a wear line, four with one, plus the level line's axes come from this
    // loop too.
    for (QAbstractSeries *series : m_chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }

    auto *view = new QChartView(m_chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}
