#pragma once
// The live readings of the calibration window over a fixed time window,
// kept as a percentage of each channel's full scale, with the marks where a
// calibration run started and ended. Widget-free, so the chart and the
// "stable" indication can be checked with synthetic readings.

#include <QtGlobal>
#include <array>
#include <deque>
#include <vector>

class ReadingTrend
{
public:
    static constexpr int ChannelCount = 5;
    // Span of the chart and of the stability test, in milliseconds.
    static constexpr qint64 WindowMs = 5 * 60 * 1000;
    static constexpr qint64 StableMs = 30 * 1000;
    // Largest spread, in % of full scale, that still counts as stable.
    static constexpr double StableBand = 1.0;
    // Points kept per channel at most, whatever the reading rate: two a
    // second over the window. Older points are dropped first.
    static constexpr std::size_t MaxPoints = 600;
    static constexpr std::size_t MaxMarks = 64;

    struct Point
    {
        qint64 ms = 0;      // time of the reading
        double percent = 0; // reading as % of full scale
        float value = 0;    // the reading itself
    };

    enum class MarkKind { Zero, Span, Nitrogen };
    struct Mark
    {
        qint64 ms = 0;
        MarkKind kind = MarkKind::Zero;
        bool start = true;
    };

    // Which channels are drawn, and their full scale (> 0).
    void Configure(int g, bool usable, float fullScale);
    bool Usable(int g) const;

    // One set of five readings taken at `ms`. Readings of channels that are
    // not usable, and special codes (no value, over range, faults), add no
    // point; a special code breaks the channel's stability.
    void Add(qint64 ms, const std::array<float, 5> &readings);
    void AddMark(qint64 ms, MarkKind kind, bool start);
    // Forgets every point and mark.
    void Clear();

    const std::deque<Point> &Points(int g) const;
    const std::deque<Mark> &Marks() const { return m_marks; }
    // Time of the last Add.
    qint64 LatestMs() const { return m_latestMs; }
    // The latest reading of channel g; false when there is none.
    bool Latest(int g, float *value) const;

    // True when channel g has readings covering the last StableMs (up to
    // its latest reading) and they all lie within StableBand % of full
    // scale of each other.
    bool IsStable(int g) const;

private:
    struct Channel
    {
        bool usable = false;
        float fullScale = 0;
        std::deque<Point> points;
        qint64 brokenMs = -1; // last special code seen
    };

    void Trim(Channel &c, qint64 now);

    std::array<Channel, ChannelCount> m_channels{};
    std::deque<Mark> m_marks;
    qint64 m_latestMs = 0;
};
