#include "app/bump_test.h"

#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "link/kqif.h"
#include "messages/messages.h"

#include <cmath>

namespace {

// The link's time base: a tick is 100 ms of protocol time, whatever the
// interval its timer runs at.
constexpr double kTicksPerSecond = 10.0;
// Oxygen is the instrument's second channel.
constexpr int kOxygenChannel = 1;
constexpr float kOxygenInAir = 20.9f;

std::array<float, 5> NoValues()
{
    return {NoValue, NoValue, NoValue, NoValue, NoValue};
}

} // namespace

int BumpTimeSeconds(qint16 index)
{
    static const int seconds[] = {30, 45, 60, 90};
    return index >= 0 && index < 4 ? seconds[index] : 0;
}

int BumpThresholdPercent(qint16 index)
{
    return index >= 0 && index < 5 ? 10 * (index + 1) : 0;
}

float CleanAirReading(int g)
{
    return g == kOxygenChannel ? kOxygenInAir : 0.0f;
}

float BumpRun::Band(int g) const
{
    const size_t i = size_t(g);
    const float from = freshAir[i] == NoValue ? CleanAirReading(g) : freshAir[i];
    return float(thresholdPercent) / 100.0f * std::fabs(applied[i] - from);
}

int BumpOutcomeMessage(BumpOutcome outcome)
{
    switch (outcome) {
    case BumpOutcome::Passed: return Msg::BumpPassed;
    case BumpOutcome::Failed: return Msg::BumpFailed;
    case BumpOutcome::NoGasSeen: return Msg::BumpNoGasSeen;
    case BumpOutcome::FreshAirUnsteady: return Msg::BumpFreshAirNotSteady;
    case BumpOutcome::PumpFailed: return Msg::BumpPumpFailed;
    case BumpOutcome::ReadingsStopped: return Msg::BumpReadingsStopped;
    case BumpOutcome::Cancelled: return Msg::BumpCancelled;
    }
    return Msg::BumpFailed;
}

clsBumpTest::clsBumpTest(uclKqif *link, const clsInstrument &record, QObject *parent)
    : QObject(parent), m_link(link), m_bumpSeconds(BumpTimeSeconds(record.BumpTime())),
      m_thresholdPercent(BumpThresholdPercent(record.BumpThreshold()))
{
    for (int g = 0; g < 5; ++g)
        m_decimals[size_t(g)] = qint16(qBound(0, int(record.GasPoint(g)), 3));
    qRegisterMetaType<BumpRun>();
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_finishing && Now() - m_lastReading > BumpLimits::ReadingGapSeconds)
            Finish(BumpOutcome::ReadingsStopped);
    });
}

clsBumpTest::~clsBumpTest()
{
    QObject::disconnect(m_readings);
    QObject::disconnect(m_disconnect);
}

bool clsBumpTest::Check(const std::array<bool, 5> &channels, const std::array<float, 5> &applied,
                        QString *error) const
{
    bool any = false;
    for (int g = 0; g < 5; ++g) {
        const size_t i = size_t(g);
        if (!channels[i])
            continue;
        any = true;
        // A concentration equal to clean air gives a band of zero: no
        // reading could tell the gas from the air.
        if (applied[i] == NoValue || std::fabs(applied[i] - CleanAirReading(g)) < 1e-6f) {
            if (error)
                *error = LoadMessage(Msg::BumpAppliedInvalid,
                                     {QString::number(g + 1), QString::number(double(CleanAirReading(g)))});
            return false;
        }
    }
    if (!any && error)
        *error = LoadMessage(Msg::NoSensorsSelected);
    return any && m_bumpSeconds > 0 && m_thresholdPercent > 0;
}

bool clsBumpTest::Start(const std::array<bool, 5> &channels, const std::array<float, 5> &applied, GasStart start,
                        QString *error)
{
    if (m_step != BumpStep::Idle || !Check(channels, applied, error))
        return false;
    m_start = start;
    m_run = BumpRun();
    m_run.when = QDateTime::currentDateTime();
    m_run.bumpSeconds = m_bumpSeconds;
    m_run.thresholdPercent = m_thresholdPercent;
    m_run.involved = channels;
    for (int g = 0; g < 5; ++g)
        m_run.applied[size_t(g)] = channels[size_t(g)] ? applied[size_t(g)] : NoValue;
    m_startTicks = m_link->TotalTicks();

    SetStep(BumpStep::PumpOn);
    const bool pumpOn = m_link->SetPump(true);
    if (!pumpOn)
        Finish(BumpOutcome::PumpFailed);
    if (m_finishing) { // the pump failed, or the test was cancelled meanwhile
        Conclude();
        return true;
    }
    m_readings = QObject::connect(m_link, &uclKqif::Densty, this, &clsBumpTest::OnReading);
    m_disconnect = QObject::connect(m_link, &uclKqif::OnDisconnect, this,
                                    [this] { Finish(BumpOutcome::ReadingsStopped); });
    m_phaseStart = Now();
    m_lastReading = m_phaseStart;
    SetStep(BumpStep::FreshAir);
    m_link->RunDensty(true);
    // Readings that stop coming (replies lost while the link stays
    // connected) end the test; looked at on the link's time base.
    m_watchdog.setInterval(qBound(1, m_link->TickInterval() * 10, 1000));
    m_watchdog.start();
    return true;
}

void clsBumpTest::GasApplied()
{
    if (m_step == BumpStep::ApplyGas)
        BeginExposure(Now());
}

void clsBumpTest::Cancel()
{
    if (m_step == BumpStep::Idle || m_step == BumpStep::Finished)
        return;
    // An operation under way (the pump being switched on) gives up first.
    m_link->Cancel(true);
    Finish(BumpOutcome::Cancelled);
}

int clsBumpTest::SecondsLeft() const
{
    if (m_step != BumpStep::Exposure)
        return m_bumpSeconds;
    const double left = m_bumpSeconds - (Now() - m_exposureStart);
    return left > 0 ? int(std::ceil(left - 1e-9)) : 0;
}

double clsBumpTest::Elapsed() const
{
    return Now();
}

double clsBumpTest::Now() const
{
    return double(m_link->TotalTicks() - m_startTicks) / kTicksPerSecond;
}

void clsBumpTest::SetStep(BumpStep step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit StepChanged(step);
}

void clsBumpTest::OnReading(float a, float b, float c, float d, float e)
{
    if (m_finishing)
        return;
    const std::array<float, 5> v{a, b, c, d, e};
    const double t = Now();
    m_lastReading = t;
    emit Reading(v, t);
    switch (m_step) {
    case BumpStep::FreshAir: FreshAirReading(v, t); break;
    case BumpStep::ApplyGas: WaitingReading(v, t); break;
    case BumpStep::Exposure: ExposureReading(v, t); break;
    default: break;
    }
}

void clsBumpTest::FreshAirReading(const std::array<float, 5> &v, double t)
{
    // Near clean air: within the channel's band around its clean-air reading.
    bool near = true;
    for (int g = 0; g < 5; ++g) {
        const size_t i = size_t(g);
        if (m_run.involved[i]
            && (v[i] == NoValue || std::fabs(v[i] - CleanAirReading(g)) > m_run.Band(g)))
            near = false;
    }
    if (!near) {
        m_steadySince = -1;
        if (t - m_phaseStart >= BumpLimits::FreshAirLimitSeconds)
            Finish(BumpOutcome::FreshAirUnsteady);
        return;
    }
    if (m_steadySince < 0) {
        m_steadySince = t;
        m_freshSum = {};
        m_freshCount = 0;
    }
    for (size_t i = 0; i < 5; ++i)
        m_freshSum[i] += double(v[i]);
    ++m_freshCount;
    if (t - m_steadySince + 1e-9 < BumpLimits::FreshAirSeconds)
        return;
    // The fresh-air value is the mean of the steady readings, on the
    // channel's display step.
    for (size_t i = 0; i < 5; ++i) {
        if (!m_run.involved[i])
            continue;
        const double scale = std::pow(10.0, m_decimals[i]);
        m_run.freshAir[i] = float(std::round(m_freshSum[i] / m_freshCount * scale) / scale);
    }
    m_phaseStart = t;
    SetStep(BumpStep::ApplyGas);
}

void clsBumpTest::WaitingReading(const std::array<float, 5> &v, double t)
{
    if (m_start == GasStart::Detected) {
        for (int g = 0; g < 5; ++g) {
            const size_t i = size_t(g);
            if (m_run.involved[i] && v[i] != NoValue && std::fabs(v[i] - m_run.freshAir[i]) > m_run.Band(g)) {
                BeginExposure(t);
                ExposureReading(v, t);
                return;
            }
        }
    }
    if (t - m_phaseStart >= BumpLimits::GasWaitSeconds)
        Finish(BumpOutcome::NoGasSeen);
}

void clsBumpTest::BeginExposure(double t)
{
    m_exposureStart = t;
    for (size_t i = 0; i < 5; ++i)
        if (m_run.involved[i])
            m_run.peak[i] = m_run.freshAir[i];
    SetStep(BumpStep::Exposure);
}

void clsBumpTest::ExposureReading(const std::array<float, 5> &v, double t)
{
    const double since = t - m_exposureStart;
    if (since > m_bumpSeconds + 1e-9) {
        Finish(BumpOutcome::Failed);
        return;
    }
    bool all = true;
    for (int g = 0; g < 5; ++g) {
        const size_t i = size_t(g);
        if (!m_run.involved[i])
            continue;
        if (v[i] != NoValue) {
            // The peak is the reading farthest from fresh air towards the gas
            // (the lowest for oxygen falling to the applied oxygen).
            const float towards = m_run.applied[i] >= m_run.freshAir[i] ? 1.0f : -1.0f;
            if ((v[i] - m_run.peak[i]) * towards > 0)
                m_run.peak[i] = v[i];
            if (!m_run.ok[i] && std::fabs(v[i] - m_run.applied[i]) <= m_run.Band(g) + 1e-4f) {
                m_run.ok[i] = true;
                m_run.secondsToPass[i] = since;
            }
        }
        all = all && m_run.ok[i];
    }
    if (all)
        Finish(BumpOutcome::Passed);
    else if (since + 1e-9 >= m_bumpSeconds)
        Finish(BumpOutcome::Failed);
}

void clsBumpTest::Finish(BumpOutcome outcome)
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_run.outcome = outcome;
    // Only a test that ran its course has channels that passed.
    if (outcome != BumpOutcome::Passed && outcome != BumpOutcome::Failed)
        m_run.ok = {};
    QObject::disconnect(m_readings);
    QObject::disconnect(m_disconnect);
    m_watchdog.stop();
    // Start concludes a test cancelled while the pump was being switched on.
    if (m_step == BumpStep::PumpOn)
        return;
    // Called from within the link's reply handling: the pump is switched off
    // once that has returned.
    QMetaObject::invokeMethod(this, [this] { Conclude(); }, Qt::QueuedConnection);
}

void clsBumpTest::Conclude()
{
    // Outside the link's reply handling: stopping the poll may wait for a
    // reply under way.
    m_link->RunDensty(false);
    if (m_step == BumpStep::Exposure || m_step == BumpStep::ApplyGas)
        SetStep(BumpStep::RemoveGas);
    if (m_link->Connected())
        m_link->SetPump(false);
    SetStep(BumpStep::Finished);
    emit Finished(m_run);
}
