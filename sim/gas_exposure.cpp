/*
 * Parses the text forms of gas mixtures, pump-on timelines and standard-input gas commands, and
 * computes each channel's first-order sensor response. Each channel keeps one segment (start
 * level, target, time constant, start time), and Level evaluates its exponential in closed form
 * for any moment. Every public change first calls CatchUp, so timeline steps already due are
 * applied at their own times. SetApplied then records the change and restarts every channel from
 * its current level, so readings never jump. A clean-air start or target is held as a flag rather
 * than a number, so it follows whatever clean-air value the caller passes.
 */
#include "gas_exposure.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kqsim {

namespace {

// Upper bound for a timeline entry's seconds; ParseNumber rejects anything above it.
constexpr double kMaxTimelineSeconds = 86400;

// Past this many time constants what is left of a step is far below any
// reading step: the response counts as settled.
constexpr double kSettledTaus = 40;

// Stores the message only when `error` is non-null and always returns false, so callers can write
// `return Fail(...)`.
bool Fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Accepts only finite numbers within [low, high], bounds included, after trimming; on failure
// `*out` is left untouched.
bool ParseNumber(const QString &text, double low, double high, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    *out = v;
    return true;
}

QString Number(double v)
{
    // Up to ten significant digits with no trailing zeros: 50 prints "50", 0.5 prints "0.5".
    return QString::number(v, 'g', 10);
}

} // namespace

// ------------------------------------------------------------------ texts

bool GasMixture::Empty() const
{
    // Tests whether each optional holds a value, not the value itself, so a channel given 0 still
    // makes the mixture non-empty.
    for (const auto &c : concentration)
        if (c)
            return false;
    return true;
}

bool GasMixture::Parse(const QString &text, GasMixture *out, QString *error)
{
    // Built in a local copy so `*out` is written only when the whole text parses.
    GasMixture m;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Fail(error, QStringLiteral("no gas given (expected channel=concentration pairs such as 1=50,2=18)"));
    // A trailing or doubled comma yields an empty piece with no '=', which fails.
    for (const QString &rawPair : trimmed.split(QLatin1Char(','))) {
        const QString pair = rawPair.trimmed();
        const int eq = int(pair.indexOf(QLatin1Char('=')));
        if (eq < 0)
            return Fail(error, QStringLiteral("\"%1\" is not channel=concentration").arg(pair));
        bool ok = false;
        const int channel = pair.left(eq).trimmed().toInt(&ok);
        if (!ok || channel < 1 || channel > kGasCount)
            return Fail(error, QStringLiteral("bad channel in \"%1\" (channels are 1 to %2)").arg(pair).arg(kGasCount));
        double value = 0;
        if (!ParseNumber(pair.mid(eq + 1), 0, kMaxConcentration, &value))
            return Fail(error, QStringLiteral("bad concentration in \"%1\" (a number from 0 to %2)")
                                   .arg(pair, Number(kMaxConcentration)));
        // The duplicate check looks at whether the slot is set, so "1=0,1=5" is also refused.
        auto &slot = m.concentration[size_t(channel - 1)];
        if (slot)
            return Fail(error, QStringLiteral("channel %1 given twice").arg(channel));
        slot = value;
    }
    *out = m;
    return true;
}

QString GasMixture::ToString() const
{
    QStringList pairs;
    for (int g = 0; g < kGasCount; ++g)
        if (const auto &c = concentration[size_t(g)])
            pairs << QStringLiteral("%1=%2").arg(g + 1).arg(Number(*c));
    return pairs.join(QLatin1Char(','));
}

GasMixture GasMixture::SpanGas(const State &state)
{
    GasMixture m;
    for (int g = 0; g < kGasCount; ++g) {
        const GasChannel &gas = state.gases[size_t(g)];
        // Disabled channels and channels with no positive span concentration stay at clean air.
        if (gas.enabled && gas.autoCal > 0)
            m.concentration[size_t(g)] = gas.autoCal;
    }
    return m;
}

bool GasTimeline::Parse(const QString &text, GasTimeline *out, QString *error)
{
    GasTimeline t;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Fail(error, QStringLiteral("empty timeline (expected entries such as 40:1=50,2=18;200:off)"));
    for (const QString &rawEntry : trimmed.split(QLatin1Char(';'))) {
        const QString entry = rawEntry.trimmed();
        const int colon = int(entry.indexOf(QLatin1Char(':')));
        if (colon < 0)
            return Fail(error, QStringLiteral("\"%1\" is not SECONDS:gas or SECONDS:off").arg(entry));
        double seconds = 0;
        if (!ParseNumber(entry.left(colon), 0, kMaxTimelineSeconds, &seconds))
            return Fail(error, QStringLiteral("bad time in \"%1\" (seconds after pump-on, 0 to %2)")
                                   .arg(entry, Number(kMaxTimelineSeconds)));
        GasStep step;
        // Seconds are rounded to whole milliseconds: 1.5 becomes 1500.
        step.atMs = std::llround(seconds * 1000);
        // Ordering is checked after rounding, so 1.0001 and 1.0004 both become 1000 and the second
        // entry is refused.
        if (!t.steps.isEmpty() && step.atMs <= t.steps.last().atMs)
            return Fail(error, QStringLiteral("\"%1\" is not later than the entry before it").arg(entry));
        const QString what = entry.mid(colon + 1).trimmed();
        // "off" matches in any case; anything else must parse as a mixture, and its error is
        // prefixed with the entry.
        if (what.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
            step.off = true;
        } else {
            QString why;
            if (!GasMixture::Parse(what, &step.mixture, &why))
                return Fail(error, QStringLiteral("in \"%1\": %2").arg(entry, why));
        }
        t.steps.append(step);
    }
    *out = t;
    return true;
}

QString GasTimeline::ToString() const
{
    QStringList entries;
    for (const GasStep &s : steps)
        entries << QStringLiteral("%1:%2").arg(Number(s.atMs / 1000.0),
                                                s.off ? QStringLiteral("off") : s.mixture.ToString());
    return entries.join(QLatin1Char(';'));
}

QString GasTimeline::SyntaxHelp()
{
    return QStringLiteral(
        "Gas timeline, entries separated by \";\", the seconds counted from each time the\n"
        "pump is switched on (the timeline starts again at every pump-on; switching the\n"
        "pump off ends it and removes the gas it applied):\n"
        "  SECONDS:CH=CONC,...  apply gas: channel 1..5 = concentration in the channel's unit\n"
        "                       (channels not named see clean air, oxygen included)\n"
        "  SECONDS:off          remove the gas\n"
        "Example: 40:1=50,2=18,3=25,4=100;200:off\n"
        "Lines on standard input act at once: \"gas 1=50,2=18\" applies gas, \"gas off\"\n"
        "removes it.");
}

bool GasCommand::Parse(const QString &line, GasCommand *out, QString *error, bool *blank)
{
    const QString text = line.trimmed();
    // Set before any other check so the caller can tell an empty line from a bad one.
    if (blank)
        *blank = text.isEmpty();
    if (text.isEmpty())
        return Fail(error, QStringLiteral("empty line"));
    // The first space-separated word must be "gas" in any case.
    const QString word = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (word.compare(QLatin1String("gas"), Qt::CaseInsensitive) != 0)
        return Fail(error, QStringLiteral("unknown command \"%1\" (expected \"gas CH=CONC,...\" or \"gas off\")").arg(word));
    // A bare "gas" leaves `rest` empty, which GasMixture::Parse refuses with its "no gas given"
    // message.
    const QString rest = text.mid(word.size()).trimmed();
    GasCommand c;
    if (rest.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        c.off = true;
    } else if (!GasMixture::Parse(rest, &c.mixture, error)) {
        return false;
    }
    *out = c;
    return true;
}

// --------------------------------------------------------------- response

double GasExposure::TauMs(int g) const
{
    // T90 = tau * ln 10 for a first-order response.
    const double t90 = t90Ms_ * (slow_[size_t(g)] ? kSlowSensorFactor : 1.0);
    // Example: T90 of 20000 ms gives tau of about 8686 ms, and a slow sensor gets about 43429 ms.
    return t90 / std::log(10.0);
}

double GasExposure::Level(int g, qint64 now, double air) const
{
    const Segment &s = segments_[size_t(g)];
    // Clean-air ends take the `air` value passed now, so they follow any change in it.
    const double from = s.fromAir ? air : s.from;
    const double to = s.toAir ? air : s.to;
    // A time constant that is not positive means the step is taken at once.
    if (!(s.tauMs > 0))
        return to; // no response time: the step is there at once
    if (now <= s.sinceMs)
        return from;
    // Example: going from 0 to 50, one tau in gives about 31.6, and T90 in gives 45.
    return to + (from - to) * std::exp(-double(now - s.sinceMs) / s.tauMs);
}

bool GasExposure::Settled(int g) const
{
    const Segment &s = segments_[size_t(g)];
    // Only both ends at clean air count; a decay towards air that has not yet been flagged done is
    // not settled.
    return s.fromAir && s.toAir;
}

void GasExposure::Retarget(int g, qint64 now, double air)
{
    Segment &s = segments_[size_t(g)];
    const auto &c = applied_.concentration[size_t(g)];
    // A dead sensor, or a channel the mixture does not name, heads for clean air.
    const bool toAir = dead_[size_t(g)] || !c;
    const double to = toAir ? 0.0 : *c;
    const double tau = TauMs(g);
    // Leaving the segment alone keeps the running curve's own start time.
    if (s.toAir == toAir && (toAir || s.to == to) && s.tauMs == tau)
        return; // nothing changes for this channel
    Segment next;
    next.sinceMs = now;
    // A settled channel keeps a clean-air start so it still follows air; otherwise the current
    // level is frozen as the new start, which keeps the reading continuous.
    if (Settled(g)) {
        next.fromAir = true;
    } else {
        next.fromAir = false;
        next.from = Level(g, now, air);
    }
    next.toAir = toAir;
    next.to = to;
    next.tauMs = tau;
    s = next;
}

void GasExposure::RetargetAll(qint64 now, const Air &air)
{
    for (int g = 0; g < kGasCount; ++g)
        Retarget(g, now, air[size_t(g)]);
}

void GasExposure::Configure(qint64 now, const Air &air, double t90Ms, const std::array<bool, kGasCount> &dead,
                            const std::array<bool, kGasCount> &slow)
{
    // Steps due before `now` are applied under the old response settings before these change.
    CatchUp(now, air);
    // A negative T90 is clamped to 0, so the response becomes instant.
    t90Ms_ = std::max(0.0, t90Ms);
    dead_ = dead;
    slow_ = slow;
    RetargetAll(now, air);
}

void GasExposure::SetApplied(qint64 now, const Air &air, const GasMixture &mixture, qint64 timelineMs)
{
    // Only real changes are logged, but the retarget below always runs.
    if (mixture != applied_)
        changes_.append({mixture, timelineMs});
    applied_ = mixture;
    // Timeline steps pass their time (0 or more), hand changes pass -1. A hand-applied mixture
    // therefore survives PumpOff, and a timeline "off" step leaves nothing for PumpOff to remove.
    appliedByTimeline_ = timelineMs >= 0 && !mixture.Empty();
    RetargetAll(now, air);
}

QList<GasExposure::Change> GasExposure::TakeChanges()
{
    QList<Change> out;
    // Swapping hands over the log and leaves `changes_` empty.
    out.swap(changes_);
    return out;
}

void GasExposure::Apply(qint64 now, const Air &air, const GasMixture &mixture)
{
    CatchUp(now, air);
    SetApplied(now, air, mixture);
}

void GasExposure::Remove(qint64 now, const Air &air)
{
    CatchUp(now, air);
    SetApplied(now, air, GasMixture());
}

void GasExposure::SetTimeline(qint64 now, const Air &air, const GasTimeline &timeline, bool pumpOn)
{
    CatchUp(now, air);
    timeline_ = timeline;
    // The new timeline waits for PumpOn unless the pump runs; the mixture now applied is kept.
    runStartMs_ = -1;
    nextStep_ = 0;
    if (pumpOn)
        PumpOn(now, air);
}

void GasExposure::PumpOn(qint64 now, const Air &air)
{
    CatchUp(now, air);
    // With no timeline, no run starts and `runStartMs_` stays -1.
    if (timeline_.Empty())
        return;
    runStartMs_ = now;
    nextStep_ = 0;
    CatchUp(now, air); // a step at 0 s comes with the pump
}

void GasExposure::PumpOff(qint64 now, const Air &air)
{
    CatchUp(now, air);
    runStartMs_ = -1;
    nextStep_ = 0;
    // Gas applied by hand is left in place.
    if (appliedByTimeline_)
        SetApplied(now, air, GasMixture());
}

void GasExposure::CatchUp(qint64 now, const Air &air)
{
    // Each due step is applied at its own due time, not at `now`. Example: pump on at 1000, a step
    // at 40 s, caught up at 50000: applied at 41000, with 9 s of response already run.
    while (runStartMs_ >= 0 && nextStep_ < timeline_.steps.size()) {
        const GasStep &step = timeline_.steps.at(nextStep_);
        const qint64 at = runStartMs_ + step.atMs;
        if (at > now)
            break;
        ++nextStep_;
        SetApplied(at, air, step.off ? GasMixture() : step.mixture, step.atMs);
    }
    // A response back in clean air that has died away reads the clean-air
    // value exactly again (and follows it should it change).
    for (int g = 0; g < kGasCount; ++g) {
        Segment &s = segments_[size_t(g)];
        // Past 40 time constants (about 347 s for tau 8686 ms), or at once with no time constant,
        // the start is flagged as clean air so Settled becomes true.
        if (s.toAir && !s.fromAir && (!(s.tauMs > 0) || double(now - s.sinceMs) >= kSettledTaus * s.tauMs))
            s.fromAir = true;
    }
}

} // namespace kqsim
