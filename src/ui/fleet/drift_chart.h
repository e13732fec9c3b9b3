#pragma once
// One sensor's span drift: as-found and as-left readings relative to the span
// gas over time, its wear line up to the expected replacement and the
// replacement level.

#include "history/history_analysis.h"

#include <QWidget>

#include <optional>

class QChart;
class QLineSeries;
class QScatterSeries;

class DriftChart : public QWidget
{
    Q_OBJECT
public:
    DriftChart(const SensorSpanHistory &sensor, const std::optional<SensorWear> &wear, QWidget *parent = nullptr);

    QChart *Chart() const { return m_chart; }
    // The plotted series (for tests): points in percent of the span gas.
    QLineSeries *AsFound() const { return m_asFound; }
    QLineSeries *AsLeft() const { return m_asLeft; }
    QLineSeries *WearLine() const { return m_wearLine; }   // null without a prediction

private:
    QChart *m_chart = nullptr;
    QLineSeries *m_asFound = nullptr;
    QLineSeries *m_asLeft = nullptr;
    QLineSeries *m_wearLine = nullptr;
};
