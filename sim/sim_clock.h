// Time source of the simulated instrument. Every time-based behaviour (the
// instrument clock, calibration and log-clear durations, delayed replies)
// reads this clock, so tests drive time by hand instead of sleeping.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>

namespace kqsim {

class SimClock
{
public:
    virtual ~SimClock() = default;
    // Milliseconds since 1970-01-01 UTC; never goes backwards.
    virtual qint64 NowMs() const = 0;
};

// Real time: the wall clock at construction, advanced by a monotonic timer so
// a system clock change cannot make durations jump.
class SystemSimClock : public SimClock
{
public:
    SystemSimClock();
    qint64 NowMs() const override;

private:
    qint64 startMs_;
    QElapsedTimer elapsed_;
};

// Hand-driven time: tests, and the in-process simulator when it follows the
// link's ticks. May be advanced from another thread than the one reading it.
class ManualSimClock : public SimClock
{
public:
    explicit ManualSimClock(qint64 startMs = 1709647629000LL /* 2024-03-05 14:07:09 UTC */)
        : nowMs_(startMs) {}
    qint64 NowMs() const override { return nowMs_.load(); }
    void Advance(qint64 ms) { nowMs_ += ms; }
    void Set(qint64 ms) { nowMs_ = ms; }

private:
    std::atomic<qint64> nowMs_;
};

} // namespace kqsim
