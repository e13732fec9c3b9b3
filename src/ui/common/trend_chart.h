#pragma once
// A trend chart of live readings (the calibration and bump-test windows):
// each usable channel's reading over the last five minutes as % of its full
// scale, a legend with the gas, its latest value and unit, and marks where
// runs started and ended. The points live in a ReadingTrend (a fixed window).

#include "ui/common/reading_trend.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class TrendChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    struct ChannelInfo
    {
        bool usable = false;
        QString name;
        QString unit;
        float fullScale = 0;
        qint16 decimals = 0;
    };
    // Sets what each channel shows; a changed channel starts afresh.
    void Configure(int g, const ChannelInfo &info);

    // Five readings taken at `ms` (milliseconds on any steady clock).
    void AddReadings(qint64 ms, const std::array<float, 5> &readings);
    void AddMark(qint64 ms, ReadingTrend::MarkKind kind, bool start);

    const ReadingTrend &Trend() const { return m_trend; }
    // Legend text of channel g: gas, latest value and unit.
    QString LegendText(int g) const;
    // Points drawn for channel g now (bounded by the trend's window).
    int DrawnPoints(int g) const;
    int DrawnMarks() const;
    // The drawn mark lines: each one's time (seconds, 0 = now) and colour.
    QList<QPair<double, QColor>> DrawnMarkLines() const;
    // The time axis's range in seconds.
    std::pair<double, double> TimeRange() const;
    // The values (% of full scale) where horizontal gridlines are drawn.
    QList<double> HorizontalGridlines() const;
    // The titles of the time and the percentage axis.
    QStringList AxisTitles() const;
    static QColor ChannelColor(int g);
    static QColor MarkColor(ReadingTrend::MarkKind kind);

private:
    void Redraw();
    QLineSeries *MarkSeries(std::size_t index);

    ReadingTrend m_trend;
    std::array<ChannelInfo, 5> m_info{};
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QValueAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
    std::array<QLineSeries *, 5> m_series{};
    std::vector<QLineSeries *> m_markSeries;
    std::size_t m_marksShown = 0;
};
