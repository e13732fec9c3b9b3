/*
 * Tests the simulated gas exposure: the text forms for mixtures, timelines and "gas" input lines,
 * and how readings respond over simulated time. GasMixture holds an optional concentration for
 * each of channels 1..5, and GasTimeline holds steps in rising time, each a mixture or off,
 * counted from pump-on. GasCommand parses one input line. The response tests apply gas to the
 * harness device, advance its clock and read "DN,R," replies. They expect a first-order approach
 * with 90 % of the step at T90, readings rounded to each channel's step and clipped to full scale,
 * and dead or slow sensors that read clean air or respond five times slower.
 */
#include "sim/gas_exposure.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kqsim;
using namespace simtest;

// ------------------------------------------------------------------ texts

TEST(SimGasText, ReadsMixturesTimelinesAndInputLines)
{
    GasMixture m;
    QString error;
    // Spaces around entries are accepted, and channels count from 1, so "4=100" lands at index 3
    // and the unnamed channel 3 stays empty; ToString writes no spaces and no trailing zeros.
    ASSERT_TRUE(GasMixture::Parse(" 1=50, 2=18 ,4=100,5=0.5", &m, &error)) << error.toStdString();
    EXPECT_EQ(m.concentration[0], 50.0);
    EXPECT_EQ(m.concentration[1], 18.0);
    EXPECT_FALSE(m.concentration[2].has_value());
    EXPECT_EQ(m.concentration[3], 100.0);
    EXPECT_EQ(m.concentration[4], 0.5);
    EXPECT_EQ(m.ToString(), QStringLiteral("1=50,2=18,4=100,5=0.5"));

    GasTimeline t;
    // Entries are SECONDS:mixture or SECONDS:off separated by ';'. Times may be fractional (230.5
    // s becomes 230500 ms), off ignores case, and spaces around parts are dropped.
    ASSERT_TRUE(GasTimeline::Parse("40:1=50,2=18,3=25,4=100;200:off; 230.5 : 3=10 ;300:OFF", &t, &error))
        << error.toStdString();
    ASSERT_EQ(t.steps.size(), 4);
    EXPECT_EQ(t.steps[0].atMs, 40000);
    EXPECT_FALSE(t.steps[0].off);
    EXPECT_EQ(t.steps[0].mixture.ToString(), QStringLiteral("1=50,2=18,3=25,4=100"));
    EXPECT_EQ(t.steps[1].atMs, 200000);
    EXPECT_TRUE(t.steps[1].off);
    EXPECT_EQ(t.steps[2].atMs, 230500);
    EXPECT_EQ(t.steps[2].mixture.ToString(), QStringLiteral("3=10"));
    EXPECT_TRUE(t.steps[3].off);
    GasTimeline again;
    ASSERT_TRUE(GasTimeline::Parse(t.ToString(), &again, &error)) << t.ToString().toStdString();
    EXPECT_EQ(again.steps, t.steps);

    struct Line
    {
        const char *text;
        bool off;
        const char *mixture;
    };
    // The "gas" keyword ignores case, and extra whitespace and a trailing \r are accepted; "off"
    // leaves the mixture empty.
    for (const Line &l : {Line{"gas 1=50,2=18", false, "1=50,2=18"}, Line{"  gas   3=12.5  \r", false, "3=12.5"},
                          Line{"gas off", true, ""}, Line{"GAS Off", true, ""}}) {
        GasCommand c;
        ASSERT_TRUE(GasCommand::Parse(QString::fromLatin1(l.text), &c, &error)) << l.text << error.toStdString();
        EXPECT_EQ(c.off, l.off) << l.text;
        EXPECT_EQ(c.mixture.ToString(), QString::fromLatin1(l.mixture)) << l.text;
    }
    // A blank line fails to parse but sets the optional blank flag, so it can be told apart from
    // bad text.
    bool blank = false;
    GasCommand c;
    EXPECT_FALSE(GasCommand::Parse("   ", &c, &error, &blank));
    EXPECT_TRUE(blank);
}

TEST(SimGasText, SpanGasIsTheSpanValueOfEveryChannelThatHasOne)
{
    // The three changes below drop channels 3, 4 and 5, which shows that a channel is left out
    // when it is disabled or when its autoCal is kNoValue or 0.
    kqsim::State s = kqsim::State::Defaults();
    EXPECT_EQ(GasMixture::SpanGas(s).ToString(), QStringLiteral("1=50,2=12,3=10,4=100,5=50"));
    s.gases[2].enabled = false;
    s.gases[3].autoCal = kqsim::kNoValue;
    s.gases[4].autoCal = 0;
    EXPECT_EQ(GasMixture::SpanGas(s).ToString(), QStringLiteral("1=50,2=12"));
}

TEST(SimGasText, RefusesBadTextAndSaysWhy)
{
    struct Case
    {
        enum { Mixture, Timeline, Line } kind;
        const char *text;
        const char *said; // part of the message
    };
    // 100000 is refused while 5000 is accepted elsewhere in this file. Timeline times must rise
    // strictly, and an empty segment between two ';' is refused like any segment without a time.
    const Case cases[] = {
        {Case::Mixture, "", "no gas"},
        {Case::Mixture, "1=50,", "is not channel=concentration"},
        {Case::Mixture, "6=10", "bad channel"},
        {Case::Mixture, "0=10", "bad channel"},
        {Case::Mixture, "x=10", "bad channel"},
        {Case::Mixture, "1=-5", "bad concentration"},
        {Case::Mixture, "1=lots", "bad concentration"},
        {Case::Mixture, "1=100000", "bad concentration"},
        {Case::Mixture, "1=nan", "bad concentration"},
        {Case::Mixture, "2=18,2=19", "given twice"},
        {Case::Timeline, "", "empty timeline"},
        {Case::Timeline, "1=50", "is not SECONDS"},
        {Case::Timeline, "soon:1=50", "bad time"},
        {Case::Timeline, "-1:1=50", "bad time"},
        {Case::Timeline, "40:1=50;40:off", "not later"},
        {Case::Timeline, "200:off;40:1=50", "not later"},
        {Case::Timeline, "40:", "no gas"},
        {Case::Timeline, "40:1=50;;200:off", "is not SECONDS"},
        {Case::Timeline, "40:9=50", "bad channel"},
        {Case::Line, "gas", "no gas"},
        {Case::Line, "gas 1=", "bad concentration"},
        {Case::Line, "gas of", "is not channel=concentration"},
        {Case::Line, "pump on", "unknown command"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        bool ok = true;
        switch (c.kind) {
        case Case::Mixture: {
            GasMixture m;
            ok = GasMixture::Parse(QString::fromLatin1(c.text), &m, &error);
            break;
        }
        case Case::Timeline: {
            GasTimeline t;
            ok = GasTimeline::Parse(QString::fromLatin1(c.text), &t, &error);
            break;
        }
        case Case::Line: {
            GasCommand g;
            ok = GasCommand::Parse(QString::fromLatin1(c.text), &g, &error);
            break;
        }
        }
        EXPECT_FALSE(ok);
        // Only a fragment of the message is checked, so wording around it may change.
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.said))) << error.toStdString();
    }
}

// ---------------------------------------------------------------- response

namespace {

// Seconds in which a step reaches 90 %, the response the device is expected to give under the
// harness's default timing.
constexpr double kT90Seconds = 20; // the delivered response time

// Where a first-order response from `from` towards `to` is after `seconds`.
double Expected(double from, double to, double seconds, double t90 = kT90Seconds)
{
    // Each T90 leaves a tenth of the gap: from 0 towards 50, 45 is expected after 20 s and 49.5
    // after 40 s.
    return to + (from - to) * std::pow(10.0, -seconds / t90);
}

} // namespace

class SimGasResponse : public DeviceTest
{
protected:
    // If the reply has fewer than five fields the mismatch is recorded, and the missing readings
    // stay 0.
    std::array<double, kqsim::kGasCount> Readings()
    {
        const Parsed p = Ask("DN,R,");
        std::array<double, kqsim::kGasCount> r{};
        EXPECT_EQ(p.fields.size(), kqsim::kGasCount);
        for (int g = 0; g < kqsim::kGasCount && g < p.fields.size(); ++g)
            r[size_t(g)] = p.fields.at(g).toDouble();
        return r;
    }
    // Seconds are rounded to whole milliseconds, so 0.7 advances the clock by 700 ms.
    void Wait(double seconds) { clock.Advance(qint64(std::llround(seconds * 1000))); }
    double Step(int g) const { return St().gases[size_t(g)].step; }
    double Air(int g) const { return St().gases[size_t(g)].air; }
    // A reading is the response, one step of noise either way, rounded to
    // the step.
    double Tolerance(int g) const { return 1.5 * Step(g) + 1e-9; }

    // A parse failure is recorded but does not stop the test; whatever was parsed is returned.
    static GasMixture Mix(const char *text)
    {
        GasMixture m;
        QString error;
        EXPECT_TRUE(GasMixture::Parse(QString::fromLatin1(text), &m, &error)) << error.toStdString();
        return m;
    }
    static GasTimeline Timeline(const char *text)
    {
        GasTimeline t;
        QString error;
        EXPECT_TRUE(GasTimeline::Parse(QString::fromLatin1(text), &t, &error)) << error.toStdString();
        return t;
    }
};

TEST_F(SimGasResponse, EveryChannelReachesNinetyPercentOfTheStepAtT90)
{
    // Before any gas each channel starts at Air(g), which is 20.9 for oxygen on channel 2. At 10 s
    // about 68 % of the step is done (1 - 10^-0.5), and at 40 s 99 %.
    const std::array<double, 5> applied = {50, 18, 25, 100, 80};
    device->ApplyGas(Mix("1=50,2=18,3=25,4=100,5=80"));
    struct Point
    {
        double seconds; // since the gas was applied
        double fraction; // of the step, for the reader of a failure
    };
    // elapsed holds the time since the gas was applied, so each Wait advances only by the
    // difference.
    double elapsed = 0;
    for (const Point &p : {Point{0, 0}, Point{10, 0.68}, Point{kT90Seconds, 0.9}, Point{40, 0.99}, Point{120, 1}}) {
        Wait(p.seconds - elapsed);
        elapsed = p.seconds;
        const auto r = Readings();
        for (int g = 0; g < 5; ++g)
            EXPECT_NEAR(r[size_t(g)], Expected(Air(g), applied[size_t(g)], p.seconds), Tolerance(g))
                << "channel " << g + 1 << " at " << p.seconds << " s (about " << p.fraction * 100 << " %)";
    }
}

TEST_F(SimGasResponse, RemovedGasDiesAwayWithTheSameResponseToTheVeryCleanAirReadings)
{
    // A twin that never saw gas, on the same clock and seed.
    kqsim::Device twin(kqsim::State::Defaults(), &clock, timing, 1);
    device->ApplyGas(Mix("1=50,2=18,4=100"));
    Wait(200);
    // Removing the gas empties the applied mixture at once, and readings decay from where they
    // stand towards air, with oxygen rising back to 20.9.
    device->RemoveGas();
    EXPECT_TRUE(device->AppliedGas().Empty());
    Wait(kT90Seconds);
    const auto r = Readings();
    EXPECT_NEAR(r[0], Expected(50, 0, kT90Seconds), Tolerance(0));
    EXPECT_NEAR(r[1], Expected(18, 20.9, kT90Seconds), Tolerance(1));
    EXPECT_NEAR(r[3], Expected(100, 0, kT90Seconds), Tolerance(3));
    // Long after, the readings are those of clean air exactly, drift and all.
    Wait(20 * kT90Seconds);
    // Each second both devices answer "DN,R," and the raw reply bytes must match exactly.
    for (int i = 0; i < 30; ++i) {
        Wait(1);
        twin.Receive(Req("DN,R,"));
        EXPECT_EQ(Send("DN,R,"), twin.TakeDue().join()) << i;
    }
}

TEST_F(SimGasResponse, OxygenFallsToTheAppliedOxygenAndStaysAtAirWhenTheMixtureHasNone)
{
    device->ApplyGas(Mix("1=50,3=25"));
    // With no oxygen in the mixture, channel 2 stays at air for a whole minute.
    for (int i = 0; i < 60; ++i) {
        Wait(1);
        EXPECT_NEAR(Readings()[1], 20.9, Tolerance(1)) << i;
    }
    device->ApplyGas(Mix("1=50,2=18,3=25")); // oxygen joins: only it moves
    Wait(kT90Seconds);
    const auto r = Readings();
    EXPECT_NEAR(r[1], Expected(20.9, 18, kT90Seconds), Tolerance(1));
    EXPECT_LT(r[1], 18.5);
    EXPECT_NEAR(r[0], 50, Tolerance(0));
    Wait(10 * kT90Seconds);
    EXPECT_NEAR(Readings()[1], 18, Tolerance(1));
}

TEST_F(SimGasResponse, DeadSensorReadsCleanAirAndSlowSensorTakesFiveTimesLonger)
{
    kqsim::Device twin(kqsim::State::Defaults(), &clock, timing, 1);
    FaultSettings faults;
    QString error;
    // Channels 3 and 5 are dead, 4 is slow, and 1 is left healthy to compare against.
    ASSERT_TRUE(FaultSettings::Parse("dead-sensor=3,slow-sensor=4,dead-sensor=5", &faults, &error));
    device->SetFaultSettings(faults);
    device->ApplyGas(Mix("1=50,3=25,4=100,5=80"));
    double elapsed = 0;
    for (double seconds : {kT90Seconds, 2 * kT90Seconds, 5 * kT90Seconds, 10 * kT90Seconds}) {
        Wait(seconds - elapsed);
        elapsed = seconds;
        const auto r = Readings();
        twin.Receive(Req("DN,R,"));
        const Parsed air = Parse(twin.TakeDue().join());
        SCOPED_TRACE(seconds);
        EXPECT_NEAR(r[0], Expected(0, 50, seconds), Tolerance(0));
        // Dead channels are compared as text with the twin's clean-air reply, formatted with one
        // decimal for channel 3 and none for channel 5.
        EXPECT_EQ(QByteArray::number(r[2], 'f', 1), air.fields.value(2)); // as in clean air
        EXPECT_EQ(QByteArray::number(r[4], 'f', 0), air.fields.value(4));
        // The slow channel follows the same curve with a T90 of 100 s.
        EXPECT_NEAR(r[3], Expected(0, 100, seconds, 5 * kT90Seconds), Tolerance(3));
    }
}

TEST_F(SimGasResponse, ResponseTimeIsASettingAndChangesCarryOnWithoutAJump)
{
    // With T90 set to 4 s, a step of 200 is expected at 180 after 4 s.
    timing.sensorT90Ms = 4000;
    Make(kqsim::State::Defaults());
    device->ApplyGas(Mix("4=200"));
    Wait(4);
    EXPECT_NEAR(Readings()[3], 180, Tolerance(3));

    // The response itself, free of noise: turning slow (and then taking a
    // longer T90) halfway leaves the level where it was.
    GasExposure exposure;
    const GasExposure::Air air = {0, 20.9, 0, 0, 0};
    const std::array<bool, 5> none{};
    std::array<bool, 5> slow{};
    slow[3] = true;
    // From here no device is used: Level gives the exposure's value without noise or rounding, by
    // channel index and time in ms.
    exposure.Configure(0, air, 20000, none, none);
    exposure.Apply(0, air, Mix("4=100"));
    const double before = exposure.Level(3, 20000, 0);
    EXPECT_NEAR(before, 90, 1e-9);
    // Reconfiguring at 20 s with channel 4 slow must keep the level continuous at 90.
    exposure.Configure(20000, air, 20000, none, slow);
    EXPECT_NEAR(exposure.Level(3, 20000, 0), before, 1e-9);
    // the rest of the step now takes five times as long
    EXPECT_NEAR(exposure.Level(3, 120000, 0), 100 - 10 * 0.1, 1e-9);
    // A T90 of 40 s slowed fivefold is 200 s, so the next 200 s cut the gap from 1 to 0.1.
    exposure.Configure(120000, air, 40000, none, slow);
    EXPECT_NEAR(exposure.Level(3, 120000, 0), 99, 1e-9);
    EXPECT_NEAR(exposure.Level(3, 320000, 0), 99.9, 1e-9);
}

TEST_F(SimGasResponse, ReadingsStayWithinRangeAndOnTheStep)
{
    // Channels 1 and 4 get more than full scale and oxygen gets 0; every reading must stay in
    // 0..fullScale and be a whole number of steps.
    device->ApplyGas(Mix("1=150,2=0,3=99.9,4=5000,5=33.3"));
    for (int i = 0; i < 200; ++i) {
        Wait(0.7);
        const auto r = Readings();
        for (int g = 0; g < 5; ++g) {
            const kqsim::GasChannel &gas = St().gases[size_t(g)];
            EXPECT_GE(r[size_t(g)], 0) << g;
            EXPECT_LE(r[size_t(g)], gas.fullScale) << g;
            const double steps = r[size_t(g)] / gas.step;
            EXPECT_NEAR(steps, std::round(steps), 1e-6) << g << " " << r[size_t(g)];
        }
    }
    const auto r = Readings();
    // After 140 s the over-range channels read exactly full scale, 100 and 500.
    EXPECT_EQ(r[0], 100); // over the range: full scale
    EXPECT_EQ(r[3], 500);
    EXPECT_NEAR(r[1], 0, Tolerance(1));
}

TEST_F(SimGasResponse, TimelineCountsFromPumpOnAndStartsAgainAtTheNextPumpOn)
{
    device->SetGasTimeline(Timeline("40:1=50,2=18,3=25,4=100;200:off"));
    // The timeline waits for pump-on, so 100 s with the pump off leaves channel 4 at 0.
    Wait(100); // no pump, no gas
    EXPECT_NEAR(Readings()[3], 0, Tolerance(3));
    // "BP,W,1" switches the pump on, and the reply echoes 1.
    EXPECT_EQ(Parse(Send("BP,W,1")).fields.value(0), QByteArray("1"));
    // 39.9 s after pump-on the 40 s step has not come yet.
    Wait(39.9);
    EXPECT_TRUE(device->AppliedGas().Empty());
    EXPECT_NEAR(Readings()[3], 0, Tolerance(3));
    // One T90 after the 40 s step, 45, 22.5 and 90 are 90 % of 50, 25 and 100.
    Wait(0.1 + kT90Seconds);
    auto r = Readings();
    EXPECT_NEAR(r[0], 45, Tolerance(0));
    EXPECT_NEAR(r[1], Expected(20.9, 18, kT90Seconds), Tolerance(1));
    EXPECT_NEAR(r[2], 22.5, Tolerance(2));
    EXPECT_NEAR(r[3], 90, Tolerance(3));
    // removed at 200 s, whenever anyone looks
    Wait(200 + kT90Seconds - (40 + kT90Seconds));
    r = Readings();
    EXPECT_NEAR(r[3], Expected(100, 0, kT90Seconds), Tolerance(3));
    EXPECT_TRUE(device->AppliedGas().Empty());

    // Off and on again: the timeline starts over.
    Send("BP,W,0");
    Wait(60);
    Send("BP,W,1");
    // After switching the pump on again, the 40 s step comes 40 s later, not at once.
    Wait(40 + kT90Seconds);
    EXPECT_NEAR(Readings()[3], 90, Tolerance(3));
    // Switching the pump off removes the timeline's gas at once.
    Send("BP,W,0");
    EXPECT_TRUE(device->AppliedGas().Empty());
    Wait(kT90Seconds);
    // The reading rose for one T90 to 90 and then fell for one T90 towards 0, giving 9.
    EXPECT_NEAR(Readings()[3], Expected(Expected(0, 100, kT90Seconds), 0, kT90Seconds), Tolerance(3));
    // and nothing more comes while it is off
    Wait(300);
    EXPECT_NEAR(Readings()[3], 0, Tolerance(3));
}

TEST_F(SimGasResponse, GasAppliedByHandOutlastsThePumpAndAStepAtZeroComesWithIt)
{
    // A step at 0 s is applied the moment the pump comes on.
    device->SetGasTimeline(Timeline("0:3=20"));
    device->ApplyGas(Mix("4=100"));
    Send("BP,W,1"); // the timeline's mixture replaces the one by hand
    EXPECT_EQ(device->AppliedGas().ToString(), QStringLiteral("3=20"));
    device->ApplyGas(Mix("4=100"));
    Send("BP,W,0"); // what was applied by hand stays
    EXPECT_EQ(device->AppliedGas().ToString(), QStringLiteral("4=100"));
    Wait(10 * kT90Seconds);
    EXPECT_NEAR(Readings()[3], 100, Tolerance(3));
}

TEST_F(SimGasResponse, SpanCalibrationUnderGasRecordsTheReadingBeforeAndFailsOnADeadSensor)
{
    FaultSettings faults;
    faults.deadSensor[2] = true;
    device->SetFaultSettings(faults);
    device->ApplyGas(Mix("1=40,3=10"));
    Wait(kT90Seconds);
    const auto r = Readings();
    const kqsim::GasChannel deadBefore = St().gases[2];
    // The dead sensor cannot be spanned; the good one records its reading.
    ASSERT_EQ(Parse(Send("S1,W,10100,50,*****,10.0,*****,*****")).fields.value(0), QByteArray("02122"));
    EXPECT_DOUBLE_EQ(St().gases[0].calBefore, r[0]); // the reading, not the span gas
    // 36 is 90 % of the 40 applied to channel 1.
    EXPECT_NEAR(St().gases[0].calBefore, 36, Tolerance(0));
    EXPECT_EQ(St().gases[2].calDate, deadBefore.calDate);
    EXPECT_EQ(St().gases[2].calBefore, deadBefore.calBefore);
    // Zeroing needs no gas: it works on the dead sensor too.
    Send("SZ,W,11111");
    EXPECT_EQ(Parse(Send("SZ,C,")).fields.value(0), QByteArray("00000"));
}

TEST_F(SimGasResponse, EveryChangeOfTheGasIsTracedInOrderEvenWhenNobodyLookedBetween)
{
    QStringList trace;
    // Only the "-- gas" lines are kept, so request and reply lines do not disturb the comparison.
    device->SetTrace([&trace](const QString &line) {
        if (line.startsWith(QLatin1String("-- gas")))
            trace << line;
    });
    device->SetGasTimeline(Timeline("40:4=100;200:off"));
    device->ApplyGas(Mix("3=10"));
    device->ApplyGas(Mix("3=10")); // no change, no line
    Send("BP,W,1");
    // Nobody reads during the 250 s, yet one "DN,R," brings out both timeline lines in order, each
    // stamped with its own time after pump-on.
    Wait(250);
    Send("DN,R,");
    EXPECT_EQ(trace, (QStringList{QStringLiteral("-- gas applied: 3=10"),
                                  QStringLiteral("-- gas applied: 4=100 (timeline, 40 s after pump-on)"),
                                  QStringLiteral("-- gas removed (timeline, 200 s after pump-on)")}));
}
