// The calibration window's reading trend: the fixed window of points, the
// stability test and the run marks, with synthetic readings.

#include "messages/messages.h"
#include "instrument/formatting.h"
#include "ui/common/reading_trend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr qint64 Second = 1000;

// Channel 0 on a 100 full scale, channel 1 on 40 (oxygen), the rest unused.
ReadingTrend TwoChannels()
{
    ReadingTrend t;
    t.Configure(0, true, 100);
    t.Configure(1, true, 40);
    return t;
}

// Feeds `seconds` readings one a second from `start`; `value(s)` gives
// channel 0's reading at second s, channel 1 stays at 20.9.
template <typename F>
qint64 Feed(ReadingTrend &t, qint64 start, int seconds, F value)
{
    qint64 ms = start;
    for (int s = 0; s < seconds; ++s, ms += Second)
        t.Add(ms, {value(s), 20.9f, 0, 0, 0});
    return ms - Second;
}

} // namespace

struct StableCase
{
    const char *name;
    int seconds;       // readings, one a second
    float swing;       // peak-to-peak of channel 0 (of a 100 full scale)
    bool stable;
};

class TrendStability : public ::testing::TestWithParam<StableCase>
{
};

TEST_P(TrendStability, WithinOnePercentOverThirtySeconds)
{
    const StableCase c = GetParam();
    ReadingTrend t = TwoChannels();
    Feed(t, 0, c.seconds, [&c](int s) { return 50 + ((s % 2) ? c.swing : 0.0f); });
    EXPECT_EQ(t.IsStable(0), c.stable);
    // Oxygen held still all the time, so it is stable once 30 s are covered.
    EXPECT_EQ(t.IsStable(1), c.seconds >= 31);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrendStability,
    ::testing::Values(StableCase{"steady_long", 120, 0.0f, true},
                      StableCase{"within_band", 60, 1.0f, true},
                      StableCase{"beyond_band", 60, 1.2f, false},
                      StableCase{"history_too_short", 20, 0.0f, false},
                      StableCase{"just_thirty_seconds", 31, 0.5f, true}),
    [](const ::testing::TestParamInfo<StableCase> &info) { return std::string(info.param.name); });

TEST(ReadingTrend, StabilityOnlyLooksAtTheLastThirtySeconds)
{
    ReadingTrend t = TwoChannels();
    // A big step a minute ago, steady since.
    qint64 end = Feed(t, 0, 30, [](int) { return 10.0f; });
    end = Feed(t, end + Second, 45, [](int) { return 60.0f; });
    EXPECT_TRUE(t.IsStable(0));
    // A drift of 0.1 % a second: 3 % over 30 s.
    end = Feed(t, end + Second, 40, [](int s) { return 60.0f + 0.1f * s; });
    EXPECT_FALSE(t.IsStable(0));
}

TEST(ReadingTrend, SpecialCodesAreNotDrawnAndBreakStability)
{
    ReadingTrend t = TwoChannels();
    qint64 end = Feed(t, 0, 60, [](int) { return 50.0f; });
    const auto before = t.Points(0).size();
    t.Add(end + Second, {-107.0f /* OVER */, 20.9f, 0, 0, 0});
    EXPECT_EQ(t.Points(0).size(), before);
    EXPECT_FALSE(t.IsStable(0));
    // Thirty seconds of good readings later it settles again.
    Feed(t, end + 2 * Second, 31, [](int) { return 50.0f; });
    EXPECT_TRUE(t.IsStable(0));
}

TEST(ReadingTrend, UnusableChannelsKeepNoPointsAndAreNeverStable)
{
    ReadingTrend t = TwoChannels();
    t.Configure(2, false, 100);
    t.Configure(3, true, NoValue); // no full scale: cannot be shown in %
    Feed(t, 0, 60, [](int) { return 5.0f; });
    EXPECT_TRUE(t.Points(2).empty());
    EXPECT_TRUE(t.Points(3).empty());
    EXPECT_FALSE(t.IsStable(2));
    EXPECT_FALSE(t.IsStable(3));
}

TEST(ReadingTrend, PointsArePercentOfFullScale)
{
    ReadingTrend t = TwoChannels();
    t.Add(0, {25, 20, 0, 0, 0});
    EXPECT_DOUBLE_EQ(t.Points(0).back().percent, 25.0);
    EXPECT_DOUBLE_EQ(t.Points(1).back().percent, 50.0);
    float latest = 0;
    ASSERT_TRUE(t.Latest(1, &latest));
    EXPECT_FLOAT_EQ(latest, 20.0f);
}

TEST(ReadingTrend, AnHourOfReadingsKeepsOnlyTheWindow)
{
    ReadingTrend t = TwoChannels();
    const qint64 end = Feed(t, 0, 3600, [](int s) { return float(s % 100); });
    // Five minutes at one a second, both ends included.
    EXPECT_EQ(t.Points(0).size(), 301u);
    EXPECT_EQ(t.Points(0).front().ms, end - ReadingTrend::WindowMs);

    // Faster readings are capped by count.
    ReadingTrend fast = TwoChannels();
    for (qint64 ms = 0; ms < 3600 * Second; ms += 100)
        fast.Add(ms, {1, 2, 0, 0, 0});
    EXPECT_EQ(fast.Points(0).size(), ReadingTrend::MaxPoints);
}

TEST(ReadingTrend, MarksLeaveWithTheirWindow)
{
    ReadingTrend t = TwoChannels();
    t.AddMark(0, ReadingTrend::MarkKind::Zero, true);
    t.AddMark(5 * Second, ReadingTrend::MarkKind::Zero, false);
    t.Add(10 * Second, {1, 2, 0, 0, 0});
    EXPECT_EQ(t.Marks().size(), 2u);
    t.Add(ReadingTrend::WindowMs + 2 * Second, {1, 2, 0, 0, 0});
    ASSERT_EQ(t.Marks().size(), 1u);
    EXPECT_FALSE(t.Marks().front().start);
    for (int i = 0; i < 200; ++i)
        t.AddMark(ReadingTrend::WindowMs + 3 * Second, ReadingTrend::MarkKind::Span, i % 2 == 0);
    EXPECT_EQ(t.Marks().size(), ReadingTrend::MaxMarks);
}

// ------------------------------------------------------------------ the chart widget

#include "ui/common/trend_chart.h"

TEST(TrendChart, LegendShowsGasLatestValueAndUnitAndTheWindowStaysBounded)
{
    TrendChart chart;
    chart.Configure(1, {true, QStringLiteral("O2"), QStringLiteral("VOL%"), 40, 1});
    chart.Configure(2, {false, QStringLiteral("H2S"), QStringLiteral("ppm"), 100, 1});
    qint64 ms = 0;
    chart.AddMark(ms, ReadingTrend::MarkKind::Span, true);
    for (int s = 0; s < 1000; ++s, ms += 1000)
        chart.AddReadings(ms, {0, 20.9f, 3, 0, 0});
    chart.AddMark(ms, ReadingTrend::MarkKind::Span, false);
    EXPECT_EQ(chart.LegendText(1), QStringLiteral("O2  20.9 VOL%"));
    EXPECT_EQ(chart.DrawnPoints(1), 301);
    EXPECT_EQ(chart.DrawnPoints(2), 0);
    // The start mark has left the five minutes shown; the end mark is in.
    EXPECT_EQ(chart.DrawnMarks(), 1);
}

TEST(TrendChart, GridlinesOnZeroAndFullScaleAndTitledAxes)
{
    TrendChart chart;
    const QList<double> lines = chart.HorizontalGridlines();
    EXPECT_TRUE(lines.contains(0.0)) << "no gridline at 0 %";
    EXPECT_TRUE(lines.contains(100.0)) << "no gridline at 100 %";
    EXPECT_EQ(chart.AxisTitles(), (QStringList{LoadMessage(Msg::TimeSeconds), LoadMessage(Msg::PercentOfFullScale)}));
}

TEST(TrendChart, RunMarksTakeColoursNoGasLineUsesAndShowWhenMade)
{
    using Kind = ReadingTrend::MarkKind;
    // Hue apart from every gas line by 30 degrees at least, or grey.
    for (Kind kind : {Kind::Zero, Kind::Span, Kind::Nitrogen}) {
        const QColor mark = TrendChart::MarkColor(kind);
        for (int g = 0; g < 5; ++g) {
            const QColor line = TrendChart::ChannelColor(g);
            SCOPED_TRACE(g);
            if (mark.hslSaturation() < 30)
                continue;
            const int apart = std::abs(mark.hslHue() - line.hslHue());
            EXPECT_GE(std::min(apart, 360 - apart), 30) << int(kind);
        }
    }

    TrendChart chart;
    chart.Configure(0, {true, QStringLiteral("CH4"), QStringLiteral("%LEL"), 100, 0});
    chart.AddReadings(10000, {1, 0, 0, 0, 0});
    // A run starts and ends after the latest reading: both marks are drawn
    // inside the time axis at once, the end at "now".
    chart.AddMark(10500, Kind::Span, true);
    chart.AddMark(12000, Kind::Span, false);
    const auto range = chart.TimeRange();
    const auto marks = chart.DrawnMarkLines();
    ASSERT_EQ(marks.size(), 2);
    for (const auto &mark : marks) {
        EXPECT_GE(mark.first, range.first);
        EXPECT_LE(mark.first, range.second);
        EXPECT_EQ(mark.second, TrendChart::MarkColor(Kind::Span));
    }
    EXPECT_DOUBLE_EQ(marks[1].first, 0.0);
}
