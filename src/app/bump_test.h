#pragma once
// The guided bump test, shared by the bump-test window and the tool: pump on,
// fresh-air check, gas applied, each selected channel watched until it comes
// within its threshold of the applied concentration or the bump time ends,
// then pump off. Driven by the link's live readings and counted on the link's
// time base (ticks of 100 ms), so it runs the same on a fast test clock.

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

class clsInstrument;
class uclKqif;

namespace BumpLimits {
// Seconds of steady clean-air readings before the gas is asked for.
constexpr int FreshAirSeconds = 10;
// Longest wait for steady clean-air readings.
constexpr int FreshAirLimitSeconds = 60;
// Longest wait for the gas to appear after it was asked for.
constexpr int GasWaitSeconds = 120;
// Longest gap between two sets of readings (they come once a second).
constexpr int ReadingGapSeconds = 10;
} // namespace BumpLimits

// The instrument's bump settings as numbers: time index 0..3 -> 30/45/60/90 s,
// threshold index 0..4 -> 10..50 %; 0 for an index out of range.
int BumpTimeSeconds(qint16 index);
int BumpThresholdPercent(qint16 index);
// The clean-air reading of channel g: 20.9 for oxygen, 0 for the others.
float CleanAirReading(int g);

// How a bump test ended.
enum class BumpOutcome {
    Passed,           // every selected channel passed
    Failed,           // the bump time ended with a channel short of its threshold
    NoGasSeen,        // nothing left clean air within GasWaitSeconds
    FreshAirUnsteady, // no steady clean-air readings within FreshAirLimitSeconds
    PumpFailed,       // the pump could not be switched on
    ReadingsStopped,  // the link went away during the test
    Cancelled,
};

// One bump test: its settings and its result per channel.
struct BumpRun {
    QDateTime when;                 // PC time the test started
    int bumpSeconds = 0;
    int thresholdPercent = 0;
    std::array<bool, 5> involved{};
    std::array<float, 5> applied{-101, -101, -101, -101, -101};
    std::array<float, 5> freshAir{-101, -101, -101, -101, -101};
    std::array<float, 5> peak{-101, -101, -101, -101, -101};
    std::array<double, 5> secondsToPass{-1, -1, -1, -1, -1}; // -1: did not pass
    std::array<bool, 5> ok{};
    BumpOutcome outcome = BumpOutcome::Cancelled;

    bool Passed() const { return outcome == BumpOutcome::Passed; }
    // The band a channel must reach: threshold x |applied - fresh air|.
    float Band(int g) const;
};

// The message number that says how the test ended.
int BumpOutcomeMessage(BumpOutcome outcome);

enum class BumpStep { Idle, PumpOn, FreshAir, ApplyGas, Exposure, RemoveGas, Finished };

class clsBumpTest : public QObject
{
    Q_OBJECT
public:
    // When the bump time starts: when the user says the gas is applied
    // (GasApplied), or at the first reading of a selected channel that
    // leaves its fresh-air value by more than its band.
    enum class GasStart { Declared, Detected };

    // `record` gives the bump settings (BumpTime, BumpThreshold) already read.
    clsBumpTest(uclKqif *link, const clsInstrument &record, QObject *parent = nullptr);
    ~clsBumpTest() override;

    // False with the message in `error` when a selected channel's applied
    // concentration equals its clean-air reading, or nothing is selected.
    bool Check(const std::array<bool, 5> &channels, const std::array<float, 5> &applied,
               QString *error) const;
    // Switches the pump on (blocking) and starts watching the readings.
    // False when Check refuses the channels (nothing is sent then).
    bool Start(const std::array<bool, 5> &channels, const std::array<float, 5> &applied, GasStart start,
               QString *error = nullptr);
    // The user says the gas is at the sensors: the bump time counts from now.
    void GasApplied();
    // Stops at any step; the pump goes off.
    void Cancel();

    BumpStep Step() const { return m_step; }
    const BumpRun &Run() const { return m_run; }
    // Seconds of the bump time left (the exposure step), else the bump time.
    int SecondsLeft() const;
    // Seconds since the test started, on the link's time base.
    double Elapsed() const;

signals:
    void StepChanged(BumpStep step);
    // A set of live readings, with the seconds since the test started.
    void Reading(const std::array<float, 5> &values, double seconds);
    void Finished(const BumpRun &run);

private:
    void OnReading(float a, float b, float c, float d, float e);
    void FreshAirReading(const std::array<float, 5> &v, double t);
    void WaitingReading(const std::array<float, 5> &v, double t);
    void ExposureReading(const std::array<float, 5> &v, double t);
    void BeginExposure(double t);
    void SetStep(BumpStep step);
    // Pump off and the result, after the reading being handled.
    void Finish(BumpOutcome outcome);
    // Says "remove the gas", switches the pump off, reports the result.
    void Conclude();
    double Now() const;

    uclKqif *m_link;
    int m_bumpSeconds;
    int m_thresholdPercent;
    std::array<qint16, 5> m_decimals{}; // display decimals per channel
    GasStart m_start = GasStart::Detected;
    BumpStep m_step = BumpStep::Idle;
    BumpRun m_run;
    quint64 m_startTicks = 0;
    double m_phaseStart = 0;    // seconds: start of the current step
    double m_steadySince = -1;  // fresh air: first of the current steady readings
    std::array<double, 5> m_freshSum{};
    int m_freshCount = 0;
    double m_exposureStart = -1;
    bool m_finishing = false;
    double m_lastReading = 0;
    QTimer m_watchdog;
    QMetaObject::Connection m_readings;
    QMetaObject::Connection m_disconnect;
};

Q_DECLARE_METATYPE(BumpRun)
