// The simulated instrument's response to gas, as the program's link sees it
// in the live readings, on the link's ticks.

#include "e2e_harness.h"

#include "sim/gas_exposure.h"

#include <cmath>

using namespace e2e;

namespace {

constexpr double kT90Seconds = 20;

// A first-order response from `from` towards `to` after `seconds`.
double Expected(double from, double to, double seconds, double t90 = kT90Seconds)
{
    return seconds <= 0 ? from : to + (from - to) * std::pow(10.0, -seconds / t90);
}

// Readings stamped with the simulator's time.
struct Sample
{
    double seconds = 0; // since the moment of reference
    std::array<float, 5> value{};
};

} // namespace

class e2eGas : public LinkSimTest
{
protected:
    // Polls the live readings until `seconds` of simulator time have passed
    // since `fromMs`.
    QList<Sample> Watch(qint64 fromMs, double seconds)
    {
        QList<Sample> samples;
        m_record.ClearDatas();
        Link().Instrument(&m_record);
        const QMetaObject::Connection c = QObject::connect(
            &Link(), &uclKqif::Densty, &Link(), [&](float a, float b, float d, float e, float f) {
                samples.append(Sample{(Sim().NowMs() - fromMs) / 1000.0, {a, b, d, e, f}});
            });
        Link().RunDensty(true);
        EXPECT_TRUE(WaitUntil([&] { return Sim().NowMs() - fromMs >= qint64(seconds * 1000); }, 20 * seconds));
        Link().RunDensty(false);
        QObject::disconnect(c);
        return samples;
    }

    static kqsim::GasMixture Mix(const char *text)
    {
        kqsim::GasMixture m;
        QString error;
        EXPECT_TRUE(kqsim::GasMixture::Parse(QString::fromLatin1(text), &m, &error)) << error.toStdString();
        return m;
    }
};

TEST_F(e2eGas, TimelineGasAppearsInTheLiveReadingsAfterPumpOn)
{
    StartSimulator();
    kqsim::GasTimeline timeline;
    QString error;
    ASSERT_TRUE(kqsim::GasTimeline::Parse(QStringLiteral("40:1=50,2=18,3=25,4=100;200:off"), &timeline, &error));
    Sim().SetGasTimeline(timeline);
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // Connected a while before the pump starts: nothing yet.
    for (const Sample &s : Watch(Sim().NowMs(), 50))
        EXPECT_LE(s.value[3], 1.0f) << s.seconds;

    ASSERT_TRUE(Link().SetPump(true));
    const qint64 pumpOn = Sim().NowMs();
    const QList<Sample> samples = Watch(pumpOn, 80);
    ASSERT_GE(samples.size(), 70);
    struct Channel
    {
        int index;
        double air, applied, tolerance; // a step of noise either way, rounded
    };
    const Channel channels[] = {{0, 0, 50, 1.5}, {1, 20.9, 18, 0.15}, {2, 0, 25, 0.75}, {3, 0, 100, 1.5}};
    bool sawNinety = false;
    for (const Sample &s : samples) {
        for (const Channel &c : channels)
            EXPECT_NEAR(s.value[size_t(c.index)], Expected(c.air, c.applied, s.seconds - 40), c.tolerance + 1e-4)
                << "channel " << c.index + 1 << " at " << s.seconds << " s after pump-on";
        if (std::abs(s.seconds - (40 + kT90Seconds)) < 1.01) {
            sawNinety = true;
            EXPECT_NEAR(s.value[3], 90, 1.5 + 100 * 0.012) << s.seconds; // within a second of T90
        }
    }
    EXPECT_TRUE(sawNinety);
    EXPECT_NEAR(samples.last().value[3], 100, 5.0);
    EXPECT_EQ(Sim().AppliedGas().ToString(), QStringLiteral("1=50,2=18,3=25,4=100"));

    // The pump off takes the timeline's gas away.
    ASSERT_TRUE(Link().SetPump(false));
    EXPECT_TRUE(Sim().AppliedGas().Empty());
}

TEST_F(e2eGas, DeadAndSlowSensorsSetWhileConnected)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    kqsim::FaultSettings faults = Sim().Faults();
    faults.deadSensor[2] = true;
    faults.slowSensor[3] = true;
    Sim().SetFaults(faults);
    const qint64 applied = Sim().NowMs();
    Sim().ApplyGas(Mix("1=50,3=25,4=100"));
    const QList<Sample> samples = Watch(applied, 2 * kT90Seconds);
    ASSERT_GE(samples.size(), 35);
    for (const Sample &s : samples) {
        EXPECT_NEAR(s.value[0], Expected(0, 50, s.seconds), 1.5 + 1e-4) << s.seconds;
        EXPECT_LE(s.value[2], 0.5f) << s.seconds; // dead: clean air
        EXPECT_NEAR(s.value[3], Expected(0, 100, s.seconds, 5 * kT90Seconds), 1.5 + 1e-4) << s.seconds;
    }
    // At twice T90 the good sensor is all but there (99 %), the slow one
    // only at 60 %.
    EXPECT_GE(samples.last().value[0], 48.0f);
    EXPECT_LE(samples.last().value[3], 65.0f);

    Sim().RemoveGas();
    EXPECT_TRUE(Sim().AppliedGas().Empty());
}
