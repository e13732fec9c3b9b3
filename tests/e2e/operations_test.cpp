// Instrument operations of the link against the simulated instrument: the
// clock, calibrations, log clears, the default reset, the pump, power off.

#include "e2e_harness.h"

#include "instrument/command_set.h"

#include <cmath>

using namespace e2e;

// Suite names carry "e2e" so `ctest -R e2e` selects them.
using e2eOperations = LinkSimTest;

// Sets the instrument's clock to a whole-second time that lies three days and 1234 s behind the
// PC. It checks that the reply was the exact echo and that the request carried that time. It then
// checks the simulator's stored offset and a full read-back of the record.
TEST_F(e2eOperations, ClockWriteIsConfirmedByItsEchoAndReadsBack)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());

    // Three days and 1234 s behind the PC, whole seconds.
    const qint64 shiftS = -(3 * 86400 + 1234);
    QDateTime target = QDateTime::currentDateTime().addSecs(shiftS);
    // Rebuilding the time from hour, minute and second drops the milliseconds, so the
    // "yyMMddHHmmss" request and the later read-back compare the same whole second.
    target.setTime(QTime(target.time().hour(), target.time().minute(), target.time().second()));
    const int mark = m_trace.Size();
    // The instrument's clock runs on the simulator's, which ticks have moved
    // ahead of the PC's.
    const qint64 lead = ClockLeadMs();
    ASSERT_TRUE(Link().SetDateTime(target));
    EXPECT_TRUE(Link().LastReplyWasExactEcho());
    EXPECT_EQ(m_trace.Requests(mark),
              QStringList{QStringLiteral("HC,W,") + target.toString(QStringLiteral("yyMMddHHmmss"))});
    // The simulator stores the offset against its own clock, which already leads the PC by `lead`,
    // so the expected value is shiftS * 1000 - lead, for example -260434000 ms minus the lead. The
    // 2 s tolerance covers second boundaries passing during the write.
    EXPECT_NEAR(double(Sim().Snapshot().clockOffsetMs), shiftS * 1000.0 - double(lead), 2000.0);

    ASSERT_TRUE(ReadAll(&m_record));
    // SysDateOffset is in days, so it is scaled by 86400 to compare in seconds against shiftS.
    EXPECT_NEAR(m_record.SysDateOffset() * 86400.0, double(shiftS), 2.5);
    EXPECT_LE(std::abs(DaysToDateTime(m_record.SysDate()).secsTo(target)), 3);
}

TEST_F(e2eOperations, ZeroCalibrationReportsEachChannel)
{
    struct Case
    {
        const char *request;
        int failing; // channel whose sensor fails, -1: none
        const char *result;
        std::array<bool, 5> status;
    };
    // In the second case the request leaves out the fifth channel and the second channel's sensor
    // fails. Those are the only two channels whose status is false.
    const Case cases[] = {
        {"11111", -1, "00000", {true, true, true, true, true}},
        {"11110", 1, "01002", {true, false, true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // The instrument answers "not yet" for 30 ticks: polled after 10, 20
        // and 30 ticks, it has its result at the third poll.
        StartSimulator([&c](kqsim::State &s) {
            if (c.failing >= 0)
                s.gases[size_t(c.failing)].calFails = true;
        }, kqsim::Timing{Ticks(30), 0, 0, 0});
        Connect();
        ASSERT_FALSE(HasFatalFailure());
        const int mark = m_trace.Size();
        ASSERT_TRUE(Link().ZeroCal(QString::fromLatin1(c.request)));
        EXPECT_EQ(Link().ZeroResult(), QString::fromLatin1(c.result));
        for (int g = 0; g < 5; ++g)
            EXPECT_EQ(Link().ZeroStatus(g), c.status[size_t(g)]) << "channel " << g;
        const QStringList sent = m_trace.Requests(mark);
        // One "SZ,W," write plus the three polls described above, all of which are "SZ,C,".
        ASSERT_EQ(sent.size(), 4);
        EXPECT_EQ(sent.first(), QStringLiteral("SZ,W,") + QLatin1String(c.request));
        EXPECT_EQ(sent.count(QStringLiteral("SZ,C,")), sent.size() - 1);
        // Each case starts its own simulator and connection, so the previous ones are torn down
        // before the next iteration.
        TearDown();
    }
}

TEST_F(e2eOperations, ZeroCalibrationThatNeverEndsGivesUpAtThePollLimitOrOnCancel)
{
    // A zero calibration lasting 600000 ms does not finish within either bounded run below.
    StartSimulator({}, kqsim::Timing{600000, 0, 0, 0});
    Connect();
    ASSERT_FALSE(HasFatalFailure());

    // Bounded by the poll limit: 40 ticks allow four polls, one every 10
    // ticks, each answered "not yet".
    Link().PollLimitTicks(40);
    int mark = m_trace.Size();
    EXPECT_FALSE(Link().ZeroCal(QStringLiteral("11111")));
    QStringList sent = m_trace.Requests(mark);
    EXPECT_EQ(sent.count(QStringLiteral("SZ,C,")), 4);
    // With no result reached, channel 0 reports no success.
    EXPECT_FALSE(Link().ZeroStatus(0));

    // Cancel, set while the link waits (after the first poll), ends it too.
    Link().PollLimitTicks(6000);
    mark = m_trace.Size();
    // Counted over the whole trace, because the tick hook compares against the running total and
    // not against requests after `mark`.
    const int pollsBefore = m_trace.Count(QStringLiteral("SZ,C,"));
    // Runs on every driven tick. Once a poll newer than `pollsBefore` appears, it raises Cancel
    // while ZeroCal is still waiting.
    m_time.onTick = [this, pollsBefore] {
        if (m_trace.Count(QStringLiteral("SZ,C,")) > pollsBefore)
            Link().Cancel(true);
    };
    EXPECT_FALSE(Link().ZeroCal(QStringLiteral("11111")));
    // The hook is cleared so that later ticks, including those of the pump switch below, cannot
    // set Cancel again.
    m_time.onTick = nullptr;
    EXPECT_TRUE(Link().Cancel());
    sent = m_trace.Requests(mark);
    // Only the one poll that triggered the hook was sent before the cancel ended the operation.
    EXPECT_EQ(sent.count(QStringLiteral("SZ,C,")), 1);

    // The next operation starts afresh: Cancel does not stick.
    EXPECT_TRUE(Link().SetPump(true));
}

TEST_F(e2eOperations, SpanCalibrationRecordsTheCalibrationAndReadsBackAsHistory)
{
    // Channel 3's sensor fails, so the span result mixes a success with a failure.
    StartSimulator([](kqsim::State &s) { s.gases[3].calFails = true; });
    Connect();
    ASSERT_FALSE(HasFatalFailure());

    // Channels 0, 1 and 3 with their span gas (50 %LEL, 12.0 VOL%, 100 ppm).
    const QString text = QStringLiteral("11010,   50, 12.0,*****,  100,*****");
    const int mark = m_trace.Size();
    ASSERT_TRUE(Link().SpanCal(text));
    EXPECT_EQ(m_trace.Requests(mark), QStringList{QStringLiteral("S2,W,") + text});
    EXPECT_EQ(Link().SpanResult(), QStringLiteral("00212"));
    // Channels 2 and 4 are not requested and channel 3 fails, so only channels 0 and 1 report
    // success.
    const std::array<bool, 5> status = {true, true, false, false, false};
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(Link().SpanStatus(g), status[size_t(g)]) << "channel " << g;

    const kqsim::State s = Sim().Snapshot();
    EXPECT_EQ(s.gases[0].calAfter, 50.0);
    EXPECT_DOUBLE_EQ(s.gases[1].calAfter, 12.0);

    // The latest calibration history is read back for the two channels that succeeded.
    ASSERT_TRUE(Link().GetLatestHistory(&m_record));
    for (int g : {0, 1}) {
        SCOPED_TRACE(g);
        const kqsim::GasChannel &gas = s.gases[size_t(g)];
        EXPECT_NEAR(m_record.CalibAfter(g), gas.calAfter, 1e-4);
        EXPECT_NEAR(m_record.CalibBefore(g), gas.calBefore, 1e-4);
        const QDateTime when = QDateTime::fromString(gas.calDate, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ASSERT_TRUE(when.isValid());
        // Both sides are compared as ISO strings at whole-second resolution. The simulator's
        // "yyyy-MM-dd HH:mm:ss" text is the reference.
        EXPECT_EQ(DaysToDateTime(m_record.CalibDate(g)).toString(Qt::ISODate),
                  QDateTime(when.date(), when.time()).toString(Qt::ISODate));
        // Calibrated just now (the instrument's clock runs with the PC's).
        EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 5);
    }
    // The failed channel keeps its earlier calibration.
    EXPECT_EQ(s.gases[3].calDate, QStringLiteral("2024-02-20 10:18:40"));
}

TEST_F(e2eOperations, LogClearsAndDefaultResetPollUntilTheInstrumentIsDone)
{
    struct Case
    {
        const char *name;
        bool (uclKqif::*operation)();
        const char *write;
        const char *confirm;
        // Decides from a simulator snapshot whether the operation took effect. Each log clear must
        // touch only its own log.
        std::function<bool(const kqsim::State &)> done;
    };
    const Case cases[] = {
        {"logger clear", &uclKqif::BodyDataClear, "XC,W,", "XC,C,",
         [](const kqsim::State &s) { return s.loggerCleared && !s.powerLogCleared; }},
        {"power log clear", &uclKqif::PowerDataClear, "XY,W,", "XY,C,",
         [](const kqsim::State &s) { return s.powerLogCleared && !s.loggerCleared; }},
        {"default reset", &uclKqif::DefaultInstrument, "UX,W,", "UX,C,",
         [](const kqsim::State &s) { return s.intervals == 60 && s.calLimit == 180 && s.gases[0].alarm == 50; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the interval, calibration limit and first alarm away from 60, 180 and 50. The
        // default reset's check is false before the operation, and the ASSERT_FALSE below relies
        // on this.
        StartSimulator(
            [](kqsim::State &s) {
                s.intervals = 900;
                s.calLimit = 20;
                s.gases[0].alarm = 40;
            },
            kqsim::Timing{0, Ticks(60), Ticks(60), 0});
        Connect();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(c.done(Sim().Snapshot()));
        const int mark = m_trace.Size();
        // Calls the case's operation through its pointer to member on the link.
        ASSERT_TRUE((Link().*c.operation)());
        EXPECT_TRUE(c.done(Sim().Snapshot()));
        // 60 ticks of work: confirmed after 50 ("not yet") and 100 ticks.
        const QStringList sent = m_trace.Requests(mark);
        // The write and the two confirmations from the comment above: one "not yet", one done.
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(sent.first(), QLatin1String(c.write));
        EXPECT_EQ(sent.count(QLatin1String(c.confirm)), sent.size() - 1);
        TearDown();
    }
}

TEST_F(e2eOperations, PumpSwitchesOnAndOff)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // The pump is switched on, off and on again, so each state is reached from the other one. Each
    // switch must send exactly one "BP,W,1" or "BP,W,0".
    for (bool on : {true, false, true}) {
        const int mark = m_trace.Size();
        ASSERT_TRUE(Link().SetPump(on));
        EXPECT_EQ(m_trace.Requests(mark), QStringList{on ? QStringLiteral("BP,W,1") : QStringLiteral("BP,W,0")});
        EXPECT_EQ(Sim().Snapshot().pump, on);
    }
}

TEST_F(e2eOperations, PowerOffClosesThePortAndTheInstrumentComesBackOnReopen)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const int mark = m_trace.Size();
    EXPECT_TRUE(Link().BodyPowerOff());
    EXPECT_EQ(m_trace.Requests(mark), QStringList{QStringLiteral("RO,W,")});
    EXPECT_FALSE(Link().PortOpen());
    // After power-off the link is off and disconnected, not merely closed, so reopening has to
    // probe afresh.
    EXPECT_EQ(Link().LinkMode(), LinkModes::Off);
    EXPECT_FALSE(Link().Connected());

    // Opened again, the link probes and connects anew.
    Link().PortOpen(true);
    ASSERT_TRUE(Link().PortOpen());
    ASSERT_TRUE(WaitUntil([this] { return Link().Connected(); }));
    EXPECT_TRUE(Sim().PoweredOn());
    EXPECT_TRUE(Link().SetPump(true));
}

TEST_F(e2eOperations, ReadingPollDeliversTheLiveReadingsUntilStopped)
{
    // Channel 4 is disabled, so its live value comes back as -101.
    StartSimulator([](kqsim::State &s) { s.gases[4].enabled = false; });
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    m_record.ClearDatas();
    // The record is cleared and handed to the link before polling starts.
    Link().Instrument(&m_record);

    QList<std::array<float, 5>> readings;
    // Every Densty signal appends its five channel values. The loop below checks them all.
    QObject::connect(&Link(), &uclKqif::Densty, &Link(),
                     [&readings](float a, float b, float c, float d, float e) { readings.append({a, b, c, d, e}); });
    const int mark = m_trace.Size();
    Link().RunDensty(true);
    ASSERT_TRUE(WaitUntil([&readings] { return readings.size() >= 3; }));
    Link().RunDensty(false);
    EXPECT_FALSE(Link().RunDensty());
    // Stopped with no request left open: the next operation is answered.
    ASSERT_TRUE(Link().SetPump(true));
    const QStringList sent = m_trace.Requests(mark);
    EXPECT_EQ(sent.last(), QStringLiteral("BP,W,1"));
    // Apart from the final pump write, every request sent during polling was a "DN,R," reading
    // request.
    EXPECT_EQ(sent.count(QStringLiteral("DN,R,")), sent.size() - 1);

    // Clean air: readings drift by a step at most; the disabled channel
    // has no value.
    for (const auto &r : readings) {
        EXPECT_GE(r[0], 0.0f);
        EXPECT_LE(r[0], 1.0f);
        // Oxygen stays at 20.9 within one noise step of 0.1, plus a margin.
        EXPECT_NEAR(r[1], 20.9f, 0.11f);
        EXPECT_GE(r[2], 0.0f);
        EXPECT_LE(r[2], 0.5f);
        EXPECT_GE(r[3], 0.0f);
        EXPECT_LE(r[3], 1.0f);
        EXPECT_EQ(r[4], -101.0f);
    }
}

TEST_F(e2eOperations, SingleRequestOperations)
{
    struct Case
    {
        const char *name;
        std::function<bool(uclKqif &, clsInstrument &)> run;
        QStringList requests;
        std::function<void(const clsInstrument &, const kqsim::State &)> check;
    };
    // Each case gives the link call, the exact requests it must send and an optional check of the
    // record against the simulator's state.
    const Case cases[] = {
        {"identity", [](uclKqif &l, clsInstrument &r) { return l.GetRomNo(&r); },
         {"VP,R,", "XZ,R,", "XS,R,****", "IN,R,"},
         [](const clsInstrument &r, const kqsim::State &s) {
             EXPECT_EQ(r.RomNumber(), s.romNumber);
             EXPECT_EQ(r.UserID(), s.userId);
             EXPECT_EQ(r.StationID(), s.stationId);
             EXPECT_EQ(r.SerialNo(), s.serialNo);
         }},
        {"gas configuration", [](uclKqif &l, clsInstrument &r) { return l.GetGasInfo(&r); }, {"GJ,R,"},
         [](const clsInstrument &r, const kqsim::State &s) {
             for (int g = 0; g < 5; ++g) {
                 EXPECT_EQ(r.GasEnabled(g), s.gases[size_t(g)].enabled) << g;
                 // A disabled channel reads as an empty name and -101 decimals.
                 EXPECT_EQ(r.GasName(g), s.gases[size_t(g)].enabled ? s.gases[size_t(g)].name : QString()) << g;
                 EXPECT_EQ(r.GasPoint(g), s.gases[size_t(g)].enabled ? s.gases[size_t(g)].decimals : -101) << g;
             }
         }},
        {"span gas values", [](uclKqif &l, clsInstrument &r) { return l.GetAutoCalDensty(&r); }, {"SA,R,"},
         [](const clsInstrument &r, const kqsim::State &s) {
             // Only the four enabled channels carry a span value. The disabled fifth reads -101.
             for (int g = 0; g < 4; ++g)
                 EXPECT_NEAR(r.AutoCalib(g), s.gases[size_t(g)].autoCal, 1e-4) << g;
             EXPECT_EQ(r.AutoCalib(4), -101.0f);
         }},
        {"HC mode write", [](uclKqif &l, clsInstrument &r) { r.HcMode(2); return l.Lp(&r); }, {"LP,W,2"},
         [](const clsInstrument &, const kqsim::State &s) { EXPECT_EQ(s.hcMode, 2); }},
        {"HC mode read", [](uclKqif &l, clsInstrument &r) { return l.LpR(&r); }, {"LP,R,"},
         [](const clsInstrument &r, const kqsim::State &s) { EXPECT_EQ(r.HcMode(), s.hcMode); }},
        {"check data", [](uclKqif &l, clsInstrument &) { return l.SetCheckData(); }, {"XH,E,"}, {}},
        {"write end", [](uclKqif &l, clsInstrument &) { return l.Dw(); }, {"DW,W,"}, {}},
    };
    StartSimulator([](kqsim::State &s) {
        s.gases[4].enabled = false;
        s.hcMode = 1;
        s.gases[2].autoCal = 27.5;
    });
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // All cases share one simulator and connection, so order matters. "HC mode read" runs after
    // the write and must return 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, so no case sees values read by an earlier one.
        clsInstrument record;
        const int mark = m_trace.Size();
        ASSERT_TRUE(c.run(Link(), record));
        EXPECT_EQ(m_trace.Requests(mark), c.requests);
        if (c.check)
            c.check(record, Sim().Snapshot());
    }
}

// Nitrogen calibration of the volume range: taken in volume mode, refused
// (and reported as failed after the repeats) otherwise.
TEST_F(e2eOperations, NitrogenCalibrationNeedsTheVolumeRange)
{
    for (int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        StartSimulator([mode](kqsim::State &s) { s.hcMode = mode; });
        Connect();
        ASSERT_FALSE(HasFatalFailure());
        const int mark = m_trace.Size();
        const bool taken = mode == 2;
        // zCal succeeds only in mode 2, and only then does the nitrogen result hold the echoed
        // value.
        EXPECT_EQ(Link().zCal(QStringLiteral("0.0")), taken);
        EXPECT_EQ(Link().NitrogenResult(), taken ? QStringLiteral("0.0") : QString());
        // A refused request is repeated, so it appears once plus kRetry more times.
        EXPECT_EQ(m_trace.Count(QStringLiteral("SN,W,0.0"), mark), taken ? 1 : 1 + kRetry);
        // Channel 4's calibration date changes from its initial value only when the calibration
        // was taken.
        EXPECT_EQ(Sim().Snapshot().gases[4].calDate != QStringLiteral("2024-02-20 10:21:12"), taken);
        TearDown();
    }
}
