// Cost of the calibration window's trend chart per reading, with the window
// open for an hour and more: readings arrive once a second, so one reading's
// work (trend, series update and, in the "render" case, a full repaint of
// the chart) must stay far below 1 s and must not grow with the time the
// window has been open. Time is driven (one reading = one second on the
// trend's clock), nothing sleeps. Run with bench/run.sh
// --benchmark_filter=Chart; not part of the tests.
#include "ui/common/reading_trend.h"
#include "ui/common/trend_chart.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cmath>

namespace {

constexpr int HourOfReadings = 3600;

std::array<float, 5> Readings(qint64 second)
{
    const double t = double(second);
    return {float(50 + 5 * std::sin(t / 60)), float(20.9 + 0.2 * std::sin(t / 7)),
            float(std::fmod(t, 30) / 3), float(10 + std::fmod(t, 17)), float(49 + std::cos(t / 90))};
}

void Configure(TrendChart &chart)
{
    const char *names[5] = {"CH4", "O2", "H2S", "CO", "CH4"};
    const char *units[5] = {"%LEL", "VOL%", "ppm", "ppm", "vol%"};
    const float scales[5] = {100, 40, 100, 500, 100};
    for (int g = 0; g < 5; ++g)
        chart.Configure(g, {true, QString::fromLatin1(names[g]), QString::fromLatin1(units[g]), scales[g],
                            qint16(g == 1 ? 1 : 0)});
}

// One reading into the chart after an hour of readings; argument 1 also
// renders the chart as the window's repaint would.
void BM_ChartReading(benchmark::State &state)
{
    const bool render = state.range(0) != 0;
    TrendChart chart;
    chart.resize(880, 360);
    Configure(chart);
    qint64 second = 0;
    for (; second < HourOfReadings; ++second) {
        chart.AddReadings(second * 1000, Readings(second));
        if (second % 600 == 0)
            chart.AddMark(second * 1000, ReadingTrend::MarkKind::Span, true);
    }
    for (auto _ : state) {
        chart.AddReadings(second * 1000, Readings(second));
        ++second;
        if (render) {
            QPixmap picture = chart.grab();
            benchmark::DoNotOptimize(picture);
        }
    }
    state.counters["readings_per_channel"] = double(second);
    state.counters["points_drawn_ch0"] = chart.DrawnPoints(0);
    state.counters["points_kept_ch0"] = double(chart.Trend().Points(0).size());
}
BENCHMARK(BM_ChartReading)->Arg(0)->Arg(1)->Iterations(HourOfReadings)->Unit(benchmark::kMicrosecond);

// The widget-free trend alone, over two hours of readings.
void BM_TrendReading(benchmark::State &state)
{
    ReadingTrend trend;
    const float scales[5] = {100, 40, 100, 500, 100};
    for (int g = 0; g < 5; ++g)
        trend.Configure(g, true, scales[g]);
    qint64 second = 0;
    for (auto _ : state) {
        trend.Add(second * 1000, Readings(second));
        ++second;
        bool stable = false;
        for (int g = 0; g < 5; ++g)
            stable = trend.IsStable(g) || stable;
        benchmark::DoNotOptimize(stable);
    }
    state.counters["points_kept_ch0"] = double(trend.Points(0).size());
}
BENCHMARK(BM_TrendReading)->Iterations(2 * HourOfReadings)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
