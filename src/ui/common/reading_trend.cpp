/*
 * Keeps, for each of five channels, a time-ordered deque of readings converted to percent of full
 * scale, plus one deque of run marks. Add appends one point per usable channel and drops points
 * older than the window or beyond MaxPoints; IsStable looks back over the newest points. A channel
 * keeps readings only after Configure made it usable, and changing its usability or full scale
 * drops its history.
 */
#include "ui/common/reading_trend.h"

#include "instrument/formatting.h"

#include <algorithm>

namespace {
const std::deque<ReadingTrend::Point> &NoPoints()
{
    static const std::deque<ReadingTrend::Point> none;
    return none;
}

bool IsSpecial(float value)
{
    return !SpecialValueText(value).isEmpty();
}
} // namespace

void ReadingTrend::Configure(int g, bool usable, float fullScale)
{
    if (g < 0 || g >= ChannelCount)
        return;
    Channel &c = m_channels[size_t(g)];
    // A full scale of 0 or below never makes a channel usable, which also keeps the percent
    // conversion from dividing by zero.
    const bool valid = usable && fullScale > 0;
    // Existing points were computed with the old settings, so they are dropped.
    if (c.usable != valid || c.fullScale != fullScale) {
        c.points.clear();
        c.brokenMs = -1;
    }
    c.usable = valid;
    c.fullScale = fullScale;
}

bool ReadingTrend::Usable(int g) const
{
    return g >= 0 && g < ChannelCount && m_channels[size_t(g)].usable;
}

void ReadingTrend::Add(qint64 ms, const std::array<float, 5> &readings)
{
    m_latestMs = ms;
    for (int g = 0; g < ChannelCount; ++g) {
        Channel &c = m_channels[size_t(g)];
        if (!c.usable)
            continue;
        const float v = readings[size_t(g)];
        if (IsSpecial(v)) {
            c.brokenMs = ms;
        } else {
            // A reading of 12.5 with full scale 50 is stored as 25 percent.
            c.points.push_back({ms, double(v) * 100.0 / c.fullScale, v});
            if (c.points.size() > MaxPoints)
                c.points.pop_front();
        }
        // Trimming also runs after a special code, so a channel reporting only special codes still
        // loses points older than the window.
        Trim(c, ms);
    }
    // Marks age against the same window as the points, and only when readings arrive.
    while (!m_marks.empty() && m_marks.front().ms < ms - WindowMs)
        m_marks.pop_front();
}

void ReadingTrend::AddMark(qint64 ms, MarkKind kind, bool start)
{
    m_marks.push_back({ms, kind, start});
    if (m_marks.size() > MaxMarks)
        m_marks.pop_front();
}

void ReadingTrend::Clear()
{
    // Usability and full scale stay as configured; only history is forgotten.
    for (Channel &c : m_channels) {
        c.points.clear();
        c.brokenMs = -1;
    }
    m_marks.clear();
    m_latestMs = 0;
}

void ReadingTrend::Trim(Channel &c, qint64 now)
{
    while (!c.points.empty() && c.points.front().ms < now - WindowMs)
        c.points.pop_front();
}

const std::deque<ReadingTrend::Point> &ReadingTrend::Points(int g) const
{
    if (g < 0 || g >= ChannelCount)
        return NoPoints();
    return m_channels[size_t(g)].points;
}

bool ReadingTrend::Latest(int g, float *value) const
{
    if (g < 0 || g >= ChannelCount || m_channels[size_t(g)].points.empty())
        return false;
    if (value)
        *value = m_channels[size_t(g)].points.back().value;
    return true;
}

bool ReadingTrend::IsStable(int g) const
{
    if (!Usable(g))
        return false;
    const Channel &c = m_channels[size_t(g)];
    if (c.points.empty())
        return false;
    const qint64 end = c.points.back().ms;
    // With the latest point at 100000 ms and a 30000 ms span, from is 70000; a special code at
    // 70000 or later, or an oldest point after 70000, means not stable.
    const qint64 from = end - StableMs;
    // A special code in the span, or a gap in the history, is not stable.
    if (c.brokenMs >= from)
        return false;
    if (c.points.front().ms > from)
        return false;
    double low = c.points.back().percent;
    double high = low;
    // The newest points first; the one at or just before the span's start
    // belongs to it, since the reading held from then on.
    for (auto it = c.points.rbegin(); it != c.points.rend(); ++it) {
        low = std::min(low, it->percent);
        high = std::max(high, it->percent);
        // Stops after taking in the first point at or before from.
        if (it->ms <= from)
            break;
    }
    // The small epsilon keeps a spread of exactly StableBand, give or take rounding, counted as
    // stable.
    return high - low <= StableBand + 1e-9;
}
