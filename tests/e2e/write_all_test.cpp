// Writing a changed record to the simulated instrument: what goes on the
// line, what the instrument keeps, and how its own limits come back.

#include "e2e_harness.h"
#include "record_vs_state.h"

#include "sim/wire.h"

using namespace e2e;

// Suite names carry "e2e" so `ctest -R e2e` selects them.
using e2eWriteAll = LinkSimTest;

namespace {

// The texts below are written out independently of the program's encoders:
// a 25-character gas block, a sensor table row, a fixed-width text.
QString Text(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '), true);
}

QString GasBlock(const char *name, const char *fullScale, const char *step, const char *unit)
{
    return Text(QLatin1String(name), 11) + QString::fromLatin1(fullScale).rightJustified(5)
           + QString::fromLatin1(step).rightJustified(5) + Text(QLatin1String(unit), 4);
}

QString Singles(std::initializer_list<float> values)
{
    QStringList hex;
    for (float v : values)
        hex << QString::fromLatin1(kqsim::HexFromFloat(v));
    return hex.join(QLatin1Char(','));
}

} // namespace

TEST_F(e2eWriteAll, SendsExactlyTheFlaggedStepsInOrderAndTheInstrumentKeepsThem)
{
    StartSimulator(MakeDistinct);
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());

    clsInstrument &r = m_record;
    r.SpecNo(QStringLiteral("SPEC-10"));
    r.UserID(QStringLiteral("NEW USER"));
    r.StationID(QStringLiteral("SOUTH GATE"));
    r.SerialNo(QStringLiteral("SN-NEW-7"));
    r.GasName(3, QStringLiteral("CO-L"));
    r.Change_GasEnable(3, true);
    r.LS_Name(0, QStringLiteral("PENTANE"));
    r.LS_Linear2_d(0, 0.25);
    r.HcMode(1);
    r.AlarmMode(0);
    r.DispCalLimit(0);
    r.CalCheck(1);
    r.Confirmation(77);
    r.LogOverWrite(0);
    r.LcdBackLight(45);
    r.autoBackLight(1);
    r.BumpThreshold(2);
    r.AlarmOnOff(1);
    r.AlarmO2(0);
    r.Warning(0, 20);
    r.Alarm(0, 55);
    r.AutoCalib(2, 30.5f);
    r.Stel(3, 120);
    r.Twa(2, 6.5f);
    r.CalLimit(300);
    r.Intervals(600);
    r.AutoZero(0);
    r.DemandZero(0);
    r.StationList(0, QStringLiteral("FIRST"));
    r.StationList(200, QStringLiteral("WAS BLANK"));
    r.StationList(255, QStringLiteral("LAST ONE"));

    const QString lsRows =
        QStringLiteral("00,") + Text(QStringLiteral("PENTANE"), 10) + QStringLiteral(",  100,    1,%LEL,0A8C,")
        + Singles({100.0f, 1.2e-6f, -3.1e-4f, 1.0215f, 0.0f, 8.4e-7f, -2.2e-4f, 0.987f, 0.25f})
        + QStringLiteral(",01,") + Text(QStringLiteral("HEXANE"), 10) + QStringLiteral(", 50.0,  0.5,ppm ,FFFF,")
        + Singles({207.25f, -1.5e-7f, 3.25e-3f, 0.98765f, -0.125f, 2.0e-8f, -1.0e-5f, 1.0625f, 3.5f})
        + QStringLiteral(",");
    const QStringList expected = {
        QStringLiteral("BS,W,") + Text(QStringLiteral("SPEC-10"), 10),
        QStringLiteral("XZ,W,") + Text(QStringLiteral("NEW USER"), 16),
        QStringLiteral("XS,W,****,") + Text(QStringLiteral("SOUTH GATE"), 16),
        QStringLiteral("IN,W,") + Text(QStringLiteral("SN-NEW-7"), 20),
        QStringLiteral("GJ,W,") + GasBlock("CH4", "100", "1", "%LEL") + ',' + GasBlock("O2", "40.0", "0.1", "VOL%")
            + ',' + GasBlock("H2S", "100.0", "0.5", "ppm") + ',' + GasBlock("CO-L", "300", "1", "ppm") + ','
            + QString(25, QLatin1Char('*')),
        QStringLiteral("LS,W,") + lsRows,
        QStringLiteral("LP,W,1"),
        QStringLiteral("AP,W,0"),
        QStringLiteral("SD,W,0"),
        QStringLiteral("SM,W,1"),
        QStringLiteral("XB,W,77"),
        QStringLiteral("XW,W,0"),
        QStringLiteral("XT,W,002D"),
        QStringLiteral("UQ,W,1"),
        QStringLiteral("BU,W,3,2,2,0"),
        QStringLiteral("AF,W,1"),
        QStringLiteral("AT,W,0"),
        QStringLiteral("A1,W,   20, 18.2,  7.5,   35,*****"),
        QStringLiteral("A2,W,   55, 23.0, 22.5,   70,*****"),
        QStringLiteral("SA,W,   60, 15.5, 30.5,  150,*****"),
        QStringLiteral("AS,W,*****,*****, 12.5,  120,*****"),
        QStringLiteral("AW,W,*****,*****,  6.5,   30,*****"),
        QStringLiteral("SC,W,012C"),
        QStringLiteral("XP,W,0258"),
        QStringLiteral("SJ,W,0"),
        QStringLiteral("SG,W,0"),
        QStringLiteral("XS,W,0000,") + Text(QStringLiteral("FIRST"), 16),
        QStringLiteral("XS,W,00C8,") + Text(QStringLiteral("WAS BLANK"), 16),
        QStringLiteral("XS,W,00FF,") + Text(QStringLiteral("LAST ONE"), 16),
        QStringLiteral("DW,W,"),
    };

    const int mark = m_trace.Size();
    ASSERT_TRUE(Link().SetInstrument(&r));
    EXPECT_EQ(Link().Status(), LinkStatus::Done);
    const QStringList sent = m_trace.Requests(mark);
    EXPECT_EQ(sent.size(), expected.size());
    for (int i = 0; i < qMin(sent.size(), expected.size()); ++i)
        EXPECT_EQ(sent.at(i), expected.at(i)) << "frame " << i;

    // The instrument holds what the record holds.
    const kqsim::State s = Sim().Snapshot();
    ExpectRecordMatchesState(r, s, LiveValues::Skip);
    EXPECT_EQ(s.userId, QStringLiteral("NEW USER"));
    EXPECT_EQ(s.stations.at(200), QStringLiteral("WAS BLANK"));
    EXPECT_EQ(s.sensorTable[0].linear2[3], 0.25f);

    // Every step succeeded, so no flag is left: a second write-all sends
    // nothing at all, not even "DW,W,".
    EXPECT_FALSE(r.Change_SpecNo());
    EXPECT_FALSE(r.Change_GasEnable(3));
    EXPECT_FALSE(r.Change_LSData(0));
    EXPECT_FALSE(r.Change_Warn(0));
    EXPECT_FALSE(r.Change_AutoCal(2));
    EXPECT_FALSE(r.Change_Twa(2));
    EXPECT_FALSE(r.Change_StationList(255));
    const int again = m_trace.Size();
    EXPECT_FALSE(Link().SetInstrument(&r));
    EXPECT_TRUE(m_trace.Requests(again).isEmpty());
}

// The instrument holds a warning level at its alarm level. Its echo then
// differs from the request: the level group is repeated, and a flag stays
// raised as long as the instrument has not taken the value.
TEST_F(e2eWriteAll, ALevelTheInstrumentClampsIsRepeatedWithItsGroup)
{
    struct Case
    {
        const char *name;
        float warning;
        float alarm; // < 0: not changed
        QStringList frames;
        double keptWarning;
        double keptAlarm;
        bool warningFlagLeft;
    };
    const QString a1 = QStringLiteral("A1,W,   60, 19.5, 10.0,   25,    0");
    const QString a2 = QStringLiteral("A2,W,   70, 23.5, 30.0,   50,    0");
    const QString dw = QStringLiteral("DW,W,");
    const Case cases[] = {
        // Above the alarm level (50): held at 50 every time, three passes.
        {"warning above alarm", 60, -1, {a1, a1, a1, dw}, 50, 50, true},
        // The alarm level is raised in the same group: the second pass of
        // the warning is taken.
        {"warning and alarm raised together", 60, 70, {a1, a2, a1, dw}, 60, 70, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartSimulator();
        ConnectAndReadAll();
        ASSERT_FALSE(HasFatalFailure());

        m_record.Warning(0, c.warning);
        if (c.alarm >= 0)
            m_record.Alarm(0, c.alarm);
        const int mark = m_trace.Size();
        // The write itself succeeds: the instrument answered every line.
        EXPECT_TRUE(Link().SetInstrument(&m_record));
        EXPECT_EQ(m_trace.Requests(mark), c.frames);
        EXPECT_EQ(m_record.Change_Warn(0), c.warningFlagLeft);
        EXPECT_FALSE(m_record.Change_Alarm(0));

        const kqsim::State s = Sim().Snapshot();
        EXPECT_EQ(s.gases[0].warning, c.keptWarning);
        EXPECT_EQ(s.gases[0].alarm, c.keptAlarm);

        // Reading back shows what the instrument kept, flag cleared.
        ASSERT_TRUE(Link().GetInstrument(&m_record));
        EXPECT_FLOAT_EQ(m_record.Warning(0), float(c.keptWarning));
        EXPECT_FALSE(m_record.Change_Warn(0));

        TearDown();
        m_record = clsInstrument();
    }
}
