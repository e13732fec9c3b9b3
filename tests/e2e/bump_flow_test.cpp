// The guided bump test against the simulated instrument, its gas timeline
// and sensor faults, on the link's ticks.

#include "e2e_harness.h"

#include "app/bump_test.h"
#include "sim/gas_exposure.h"

using namespace e2e;

namespace {

// Channels 1 to 4 of the simulated instrument (CH4 %LEL, O2, H2S, CO).
constexpr std::array<bool, 5> kFour{true, true, true, true, false};
// A cylinder of 50 %LEL, 12 % O2, 25 ppm H2S, 100 ppm CO.
constexpr std::array<float, 5> kCylinder{50, 12, 25, 100, -101};
constexpr const char *kCylinderGas = "1=50,2=12,3=25,4=100";

// With T90 = 20 s a channel reaches 80 % of its step (threshold 20 %) after
// 20 * log10(5) = 14 s; readings come once a second.
constexpr double kSecondsTo80 = 13.98;

struct Outcome {
    BumpRun run;
    std::vector<BumpStep> steps;
    double exposureAt = -1; // seconds after the start the exposure step began
};

} // namespace

class e2eBump : public LinkSimTest
{
protected:
    // Starts the simulator with the bump settings (indices) and `faults`,
    // the gas timeline `gas` after pump-on, connects and reads everything.
    void Prepare(const char *gas, int timeIndex = 2, int thresholdIndex = 1, const char *faults = "")
    {
        StartSimulator([&](kqsim::State &s) {
            s.bumpTime = timeIndex;
            s.bumpThreshold = thresholdIndex;
        });
        if (*gas) {
            kqsim::GasTimeline timeline;
            QString error;
            ASSERT_TRUE(kqsim::GasTimeline::Parse(QString::fromLatin1(gas), &timeline, &error)) << error.toStdString();
            Sim().SetGasTimeline(timeline);
        }
        if (*faults) {
            kqsim::FaultSettings f;
            QString error;
            ASSERT_TRUE(kqsim::FaultSettings::Parse(QString::fromLatin1(faults), &f, &error)) << error.toStdString();
            Sim().SetFaults(f);
        }
        ConnectAndReadAll();
    }

    // Runs a bump test to its end; `during` is called on every reading.
    Outcome RunBump(clsBumpTest::GasStart start, const std::function<void(clsBumpTest &, double)> &during = {},
                    std::array<bool, 5> channels = kFour, std::array<float, 5> applied = kCylinder)
    {
        Outcome outcome;
        clsBumpTest test(&Link(), m_record);
        bool finished = false;
        QObject::connect(&test, &clsBumpTest::StepChanged, [&](BumpStep step) {
            outcome.steps.push_back(step);
            if (step == BumpStep::Exposure)
                outcome.exposureAt = test.Elapsed();
        });
        QObject::connect(&test, &clsBumpTest::Finished, [&](const BumpRun &run) {
            outcome.run = run;
            finished = true;
        });
        if (during)
            QObject::connect(&test, &clsBumpTest::Reading,
                             [&](const std::array<float, 5> &, double t) { during(test, t); });
        QString error;
        EXPECT_TRUE(test.Start(channels, applied, start, &error)) << error.toStdString();
        // Fresh air (at most 60 s), the gas wait (at most 120 s) and the
        // longest bump time (90 s), in ticks, with room to spare.
        EXPECT_TRUE(WaitUntil([&] { return finished; }, 3000));
        return outcome;
    }

    bool PumpOn() { return Sim().Snapshot().pump; }
};

TEST_F(e2eBump, EveryChannelPassesWhenItsGasArrives)
{
    Prepare("20:1=50,2=12,3=25,4=100");
    ASSERT_FALSE(HasFatalFailure());
    const Outcome o = RunBump(clsBumpTest::GasStart::Detected);
    const BumpRun &r = o.run;
    EXPECT_EQ(r.outcome, BumpOutcome::Passed);
    EXPECT_EQ(r.bumpSeconds, 60);
    EXPECT_EQ(r.thresholdPercent, 20);
    const std::vector<BumpStep> steps{BumpStep::PumpOn,   BumpStep::FreshAir,  BumpStep::ApplyGas,
                                      BumpStep::Exposure, BumpStep::RemoveGas, BumpStep::Finished};
    EXPECT_EQ(o.steps, steps);
    for (int g = 0; g < 4; ++g) {
        const size_t i = size_t(g);
        EXPECT_TRUE(r.ok[i]) << "channel " << g + 1;
        EXPECT_NEAR(r.freshAir[i], CleanAirReading(g), 0.6) << "channel " << g + 1;
        // Every channel moves alike: the first reading within 20 % of its
        // step, counted from the reading that showed the gas (up to three
        // seconds after it arrived), a step of noise either way.
        EXPECT_GE(r.secondsToPass[i], kSecondsTo80 - 4) << "channel " << g + 1;
        EXPECT_LE(r.secondsToPass[i], kSecondsTo80 + 1.5) << "channel " << g + 1;
        // The peak is on the gas's side of the band.
        EXPECT_LE(std::fabs(r.peak[i] - r.applied[i]), r.Band(g) + 1e-3) << "channel " << g + 1;
    }
    EXPECT_LT(r.peak[1], 14.0f); // oxygen's peak is its lowest reading
    EXPECT_FALSE(r.involved[4]);
    EXPECT_FALSE(PumpOn());
    EXPECT_TRUE(Sim().AppliedGas().Empty()); // the pump off ended the timeline's gas
}

TEST_F(e2eBump, DeadOrSlowSensorFailsItsChannelOnly)
{
    struct Case {
        const char *faults;
        int timeIndex;
        bool passes;       // channel 1
        double minSeconds; // channel 1, when it passes
    } cases[] = {
        // A dead sensor never leaves clean air.
        {"dead-sensor=1", 2, false, 0},
        // A slow sensor (T90 100 s) needs 70 s: too slow for 60 s ...
        {"slow-sensor=1", 2, false, 0},
        // ... in time for 90 s (a step of noise on its slow slope moves the
        // pass by some seconds; it stays beyond 60 s).
        {"slow-sensor=1", 3, true, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " bump time index " + std::to_string(c.timeIndex));
        TearDown();
        Prepare("20:1=50,2=12,3=25,4=100", c.timeIndex, 1, c.faults);
        ASSERT_FALSE(HasFatalFailure());
        const BumpRun r = RunBump(clsBumpTest::GasStart::Detected).run;
        EXPECT_EQ(r.outcome, c.passes ? BumpOutcome::Passed : BumpOutcome::Failed);
        EXPECT_EQ(r.ok[0], c.passes);
        for (size_t i = 1; i < 4; ++i)
            EXPECT_TRUE(r.ok[i]) << "channel " << i + 1;
        if (c.passes) {
            EXPECT_GE(r.secondsToPass[0], c.minSeconds);
            EXPECT_LE(r.secondsToPass[0], 90);
        } else {
            EXPECT_EQ(r.secondsToPass[0], -1);
            EXPECT_LT(r.peak[0], 50 - r.Band(0));
        }
        if (std::string(c.faults) == "dead-sensor=1")
            EXPECT_LE(r.peak[0], 1.0f);
        EXPECT_FALSE(PumpOn());
    }
}

TEST_F(e2eBump, NoGasWithinTwoMinutesFails)
{
    // The gas comes too late: 10 s of fresh air, then 120 s of waiting.
    Prepare("150:1=50,2=12,3=25,4=100");
    ASSERT_FALSE(HasFatalFailure());
    const Outcome o = RunBump(clsBumpTest::GasStart::Detected);
    EXPECT_EQ(o.run.outcome, BumpOutcome::NoGasSeen);
    EXPECT_EQ(o.run.ok, (std::array<bool, 5>{}));
    EXPECT_LT(o.exposureAt, 0);
    EXPECT_FALSE(PumpOn());
}

TEST_F(e2eBump, GasFromTheStartLeavesNoSteadyFreshAir)
{
    Prepare("0:1=50,2=12,3=25,4=100");
    ASSERT_FALSE(HasFatalFailure());
    const Outcome o = RunBump(clsBumpTest::GasStart::Detected);
    EXPECT_EQ(o.run.outcome, BumpOutcome::FreshAirUnsteady);
    EXPECT_FALSE(PumpOn());
}

TEST_F(e2eBump, BumpTimeStartsWhenTheGasIsSeenOrDeclared)
{
    // Detected: the first reading beyond a channel's band after the gas
    // arrives 40 s after pump-on (within two readings: CO's band is 20 ppm,
    // reached after 2 s).
    Prepare("40:1=50,2=12,3=25,4=100");
    ASSERT_FALSE(HasFatalFailure());
    const Outcome detected = RunBump(clsBumpTest::GasStart::Detected);
    EXPECT_EQ(detected.run.outcome, BumpOutcome::Passed);
    EXPECT_GE(detected.exposureAt, 40.0);
    EXPECT_LE(detected.exposureAt, 43.0);

    // Declared: the gas arriving changes nothing until the user says so,
    // here 30 s after the gas: the channels are all but there by then.
    const Outcome declared = RunBump(clsBumpTest::GasStart::Declared, [](clsBumpTest &test, double t) {
        if (t >= 70 && test.Step() == BumpStep::ApplyGas)
            test.GasApplied();
    });
    EXPECT_EQ(declared.run.outcome, BumpOutcome::Passed);
    EXPECT_GE(declared.exposureAt, 70.0);
    EXPECT_LE(declared.exposureAt, 71.5);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(declared.run.secondsToPass[i], 0.0) << "channel " << i + 1;
}

TEST_F(e2eBump, CancelSwitchesThePumpOffAtEveryStep)
{
    Prepare("20:1=50,2=12,3=25,4=100");
    ASSERT_FALSE(HasFatalFailure());
    for (BumpStep at : {BumpStep::FreshAir, BumpStep::ApplyGas, BumpStep::Exposure}) {
        SCOPED_TRACE(int(at));
        const int from = m_trace.Size();
        const Outcome o = RunBump(clsBumpTest::GasStart::Detected, [at](clsBumpTest &test, double) {
            if (test.Step() == at)
                test.Cancel();
        });
        EXPECT_EQ(o.run.outcome, BumpOutcome::Cancelled);
        EXPECT_EQ(o.run.ok, (std::array<bool, 5>{}));
        EXPECT_EQ(o.steps.back(), BumpStep::Finished);
        EXPECT_EQ(m_trace.Count(QStringLiteral("BP,W,1"), from), 1);
        EXPECT_EQ(m_trace.Count(QStringLiteral("BP,W,0"), from), 1);
        EXPECT_FALSE(PumpOn());
    }
}

TEST_F(e2eBump, AppliedConcentrationAtCleanAirIsRefusedBeforeThePump)
{
    Prepare("");
    ASSERT_FALSE(HasFatalFailure());
    clsBumpTest test(&Link(), m_record);
    const int from = m_trace.Size();
    QString error;
    std::array<float, 5> applied = kCylinder;
    applied[1] = 20.9f; // oxygen at clean air: no band to pass
    EXPECT_FALSE(test.Start(kFour, applied, clsBumpTest::GasStart::Detected, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(test.Start({}, kCylinder, clsBumpTest::GasStart::Detected, &error));
    EXPECT_EQ(m_trace.Count(QStringLiteral("BP,W,1"), from), 0);
    EXPECT_EQ(test.Step(), BumpStep::Idle);
}
