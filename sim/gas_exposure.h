// The gas at the simulated instrument's sensors and how they answer it.
// Each channel follows the gas applied to it with a first-order response
// (90 % of a step in T90), from and back to its clean-air reading. Gas is
// applied and removed by hand or by a timeline that starts when the pump is
// switched on. Times are the simulator clock's milliseconds; every reading
// is computed in closed form for the moment asked, so the answer does not
// depend on how often anyone looks.
#pragma once

#include "instrument_state.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace kqsim {

// Highest concentration a mixture may name (readings stop at full scale).
constexpr double kMaxConcentration = 99999;
// Longest response time accepted, in seconds.
constexpr double kMaxT90Seconds = 3600;

// Concentrations per channel (index 0 is channel 1); a channel without one
// sees clean air.
struct GasMixture
{
    std::array<std::optional<double>, kGasCount> concentration{};

    bool Empty() const;
    bool operator==(const GasMixture &other) const { return concentration == other.concentration; }
    bool operator!=(const GasMixture &other) const { return !(*this == other); }

    // "1=50,2=18,4=100": channel (1..5) = concentration (0..99999), each
    // channel once, at least one pair; spaces around the parts allowed.
    static bool Parse(const QString &text, GasMixture *out, QString *error);
    QString ToString() const;

    // The instrument's span gas: every enabled channel that has a span gas
    // concentration, at that concentration.
    static GasMixture SpanGas(const State &state);
};

// Gas applied (a mixture) or removed ("off") at a time after pump-on.
struct GasStep
{
    qint64 atMs = 0;
    bool off = false;
    GasMixture mixture;

    bool operator==(const GasStep &o) const { return atMs == o.atMs && off == o.off && mixture == o.mixture; }
};

struct GasTimeline
{
    QList<GasStep> steps; // in strictly increasing time

    bool Empty() const { return steps.isEmpty(); }
    // "40:1=50,2=18;200:off": entries "SECONDS:mixture" or "SECONDS:off"
    // separated by ";", seconds (0..86400, decimals allowed) counted from
    // pump-on and strictly increasing.
    static bool Parse(const QString &text, GasTimeline *out, QString *error);
    QString ToString() const;
    static QString SyntaxHelp();
};

// A line of the stand-alone simulator's standard input: "gas 1=50,2=18"
// applies a mixture at once, "gas off" removes it.
struct GasCommand
{
    bool off = false;
    GasMixture mixture;

    // False with a message for anything else; `*blank` tells an empty line
    // (nothing to do) from a bad one.
    static bool Parse(const QString &line, GasCommand *out, QString *error, bool *blank = nullptr);
};

// Sensor faults: a dead sensor reads clean air whatever gas it gets, a slow
// one takes five times the response time.
constexpr double kSlowSensorFactor = 5;

class GasExposure
{
public:
    using Air = std::array<double, kGasCount>;

    // The response of every channel: its T90 and whether it is dead or slow.
    // A change takes effect at `now` without a jump in the readings.
    void Configure(qint64 now, const Air &air, double t90Ms, const std::array<bool, kGasCount> &dead,
                   const std::array<bool, kGasCount> &slow);

    // Applies a mixture (replacing the one applied) or removes the gas.
    void Apply(qint64 now, const Air &air, const GasMixture &mixture);
    void Remove(qint64 now, const Air &air);
    // The mixture now applied (empty in clean air).
    GasMixture Applied() const { return applied_; }

    // Every change of the applied mixture since the last call, in order.
    struct Change
    {
        GasMixture mixture;     // empty: removed
        qint64 timelineMs = -1; // a timeline step: its time after pump-on
    };
    QList<Change> TakeChanges();

    // The timeline runs from every pump-on; switching the pump off ends the
    // run and removes the gas the timeline applied. A timeline set while the
    // pump runs starts at once.
    void SetTimeline(qint64 now, const Air &air, const GasTimeline &timeline, bool pumpOn);
    const GasTimeline &Timeline() const { return timeline_; }
    void PumpOn(qint64 now, const Air &air);
    void PumpOff(qint64 now, const Air &air);

    // Applies the timeline's steps due by `now`, each at its own time. Call
    // before Level() for the same moment.
    void CatchUp(qint64 now, const Air &air);

    // The sensor's response on channel g at `now` (before noise and steps).
    double Level(int g, qint64 now, double air) const;
    // In clean air with nothing left of earlier gas: the reading is the
    // clean-air reading exactly.
    bool Settled(int g) const;
    // Whether the applied mixture names channel g.
    bool Exposed(int g) const { return applied_.concentration[size_t(g)].has_value(); }

private:
    struct Segment
    {
        qint64 sinceMs = 0;
        bool fromAir = true; // the start is the clean-air value
        double from = 0;
        bool toAir = true;   // heading for the clean-air value
        double to = 0;
        double tauMs = 0;
    };

    double TauMs(int g) const;
    // Restarts channel g's response at `now` from where it is, towards what
    // the applied mixture and its sensor state ask.
    void Retarget(int g, qint64 now, double air);
    void RetargetAll(qint64 now, const Air &air);
    void SetApplied(qint64 now, const Air &air, const GasMixture &mixture, qint64 timelineMs = -1);

    std::array<Segment, kGasCount> segments_{};
    double t90Ms_ = 20000;
    std::array<bool, kGasCount> dead_{};
    std::array<bool, kGasCount> slow_{};
    GasMixture applied_;
    bool appliedByTimeline_ = false;
    QList<Change> changes_;

    GasTimeline timeline_;
    qint64 runStartMs_ = -1; // pump-on time of the running timeline; -1: none
    int nextStep_ = 0;
};

} // namespace kqsim
