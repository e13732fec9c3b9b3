/*
 * Compares every value a read-all fills in a clsInstrument with the simulator's State it read
 * from, one gtest failure per differing member. Identity texts are brought into the record's form
 * by RecordText before comparing. Scalar settings and per-gas levels go through tables that pair a
 * label with a State member pointer and a record getter, so one loop checks each table. Sensor
 * rows go through ExpectRowMatches. The clock offset and A/D values drift, so they are checked
 * within tolerances and only when live is Compare; MakeDistinct builds a State whose values differ
 * from the delivered ones.
 */
#include "record_vs_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace e2e {

namespace {

using Rec = clsInstrument;
using kqsim::GasChannel;
using kqsim::State;

// The record's form of an identity or station text: trimmed, blank shown as
// a run of "-".
QString RecordText(const QString &text, int length)
{
    // The text is cut to length before trimming, so characters past length never count; for length
    // 4, "  AB  " gives "AB" and an all-blank text gives "----".
    const QString t = text.left(length).trimmed();
    return t.isEmpty() ? QString(length, QLatin1Char('-')) : t;
}

// One row of kSettings: a label for failure messages, the State field, and a getter widened to
// qint64 so record and state values of different integer types compare without narrowing.
struct SettingPair
{
    const char *name;
    int State::*member;
    qint64 (*get)(const Rec &);
};

// The lambda captures nothing, so it converts to the plain function pointer SettingPair::get
// expects.
#define KQ_PAIR(NAME, MEMBER, GETTER) \
    SettingPair { NAME, &State::MEMBER, [](const Rec &r) -> qint64 { return r.GETTER(); } }

const SettingPair kSettings[] = {
    KQ_PAIR("LP", hcMode, HcMode),
    KQ_PAIR("AP", alarmMode, AlarmMode),
    KQ_PAIR("SC", calLimit, CalLimit),
    KQ_PAIR("XP", intervals, Intervals),
    KQ_PAIR("SD", dispCalLimit, DispCalLimit),
    KQ_PAIR("SM", calCheck, CalCheck),
    KQ_PAIR("XB", confirmation, Confirmation),
    KQ_PAIR("XW", logOverWrite, LogOverWrite),
    KQ_PAIR("XT", lcdBackLight, LcdBackLight),
    KQ_PAIR("UQ", autoBackLight, autoBackLight),
    KQ_PAIR("AF", alarmOnOff, AlarmOnOff),
    KQ_PAIR("AT", alarmO2, AlarmO2),
    KQ_PAIR("SJ", autoZero, AutoZero),
    KQ_PAIR("SG", demandZero, DemandZero),
    KQ_PAIR("CP", flowLevel, FlowLevel),
    KQ_PAIR("HF", pressOffset, pressOffset),
    KQ_PAIR("BU time", bumpTime, BumpTime),
    KQ_PAIR("BU threshold", bumpThreshold, BumpThreshold),
    KQ_PAIR("BU fail cal time", bumpFailCalTime, BumpFailCalTime),
    KQ_PAIR("BU fail after", bumpFailAfter, BumpFailAfter),
};

// The per-gas counterpart of SettingPair: a double field of GasChannel and a getter that takes the
// gas index and returns the record's float.
struct LevelPair
{
    const char *name;
    double GasChannel::*member;
    float (*get)(const Rec &, int);
};

#define KQ_LEVEL(NAME, MEMBER, GETTER) \
    LevelPair { NAME, &GasChannel::MEMBER, [](const Rec &r, int g) { return r.GETTER(g); } }

const LevelPair kLevels[] = {
    KQ_LEVEL("A1 warning", warning, Warning),
    KQ_LEVEL("A2 alarm", alarm, Alarm),
    KQ_LEVEL("AS STEL", stel, Stel),
    KQ_LEVEL("AW TWA", twa, Twa),
    KQ_LEVEL("SA span gas", autoCal, AutoCalib),
};

// A level as the record holds it after reading the instrument's field.
double ExpectedLevel(const GasChannel &gas, double GasChannel::*member)
{
    // A disabled channel or a negative state level gives -101. For example, gas 4, which
    // MakeDistinct disables, expects -101 for all five levels whatever its fields hold.
    if (!gas.enabled || gas.*member < 0)
        return -101;
    return gas.*member;
}

void ExpectRowMatches(const Rec::SensorRow &row, qint64 elemVol, const kqsim::SensorRow &s,
                      const std::string &label)
{
    SCOPED_TRACE(label);
    // Names are compared after the same 10-character cut and trim the record applies; scale and
    // step get a tolerance because the record holds them as floats.
    EXPECT_EQ(row.Name, s.name.left(10).trimmed());
    EXPECT_NEAR(row.FullScale, s.fullScale, 1e-4);
    EXPECT_NEAR(row.Digit, s.step, 1e-6);
    EXPECT_EQ(row.Point, s.decimals);
    EXPECT_EQ(row.Unit, s.unit);
    EXPECT_EQ(elemVol, s.elemVol);
    // The coefficients travel as the bits of a single: nothing may be lost.
    EXPECT_EQ(row.Ratio, s.ratio);
    // Gathers both coefficient sets so one loop checks them: index i is Linear1, 4 + i is Linear2.
    // Widening the state's float to double is exact, so EXPECT_EQ demands bit equality.
    const double linear[8] = {row.Linear1_a, row.Linear1_b, row.Linear1_c, row.Linear1_d,
                              row.Linear2_a, row.Linear2_b, row.Linear2_c, row.Linear2_d};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(linear[i], double(s.linear1[size_t(i)])) << "Linear1 " << i;
        EXPECT_EQ(linear[4 + i], double(s.linear2[size_t(i)])) << "Linear2 " << i;
    }
}

} // namespace

void ExpectRecordMatchesState(const clsInstrument &record, const State &state, LiveValues live, ClockSkew skew)
{
    // identity
    EXPECT_EQ(record.RomNumber(), state.romNumber);
    EXPECT_EQ(record.SUM(), state.programSum);
    // User, station and serial texts are compared in RecordText form, so a blank state text must
    // appear as dashes; SpecNo is only cut and trimmed.
    EXPECT_EQ(record.UserID(), RecordText(state.userId, Rec::IdLength));
    EXPECT_EQ(record.StationID(), RecordText(state.stationId, Rec::IdLength));
    EXPECT_EQ(record.SerialNo(), RecordText(state.serialNo, Rec::SerialLength));
    EXPECT_EQ(record.SpecNo(), state.specNo.left(10).trimmed());

    // general settings
    for (const SettingPair &p : kSettings)
        EXPECT_EQ(p.get(record), state.*(p.member)) << p.name;

    // gas configuration and levels
    for (int g = 0; g < Rec::GasCount; ++g) {
        SCOPED_TRACE("gas " + std::to_string(g));
        const GasChannel &gas = state.gases[size_t(g)];
        EXPECT_EQ(record.GasEnabled(g), gas.enabled);
        // Name, scale, step, decimals and unit are checked only for enabled channels; the levels
        // below are checked for every channel through ExpectedLevel.
        if (gas.enabled) {
            EXPECT_EQ(record.GasName(g), gas.name.left(10).trimmed());
            EXPECT_NEAR(record.GasFullScale(g), gas.fullScale, 1e-4);
            EXPECT_NEAR(record.GasDesit(g), gas.step, 1e-6);
            EXPECT_EQ(record.GasPoint(g), gas.decimals);
            EXPECT_EQ(record.GasUnit(g), gas.unit);
        }
        for (const LevelPair &l : kLevels)
            EXPECT_NEAR(l.get(record, g), ExpectedLevel(gas, l.member), 1e-4) << l.name;
    }

    // station list: the same 16 characters on the wire, blanks included
    ASSERT_EQ(state.stations.size(), Rec::StationCount);
    // Both sides are padded to IdLength, so trailing blanks do not count; station 200, left empty
    // by MakeDistinct, matches a record entry that is empty or all blanks.
    for (int k = 0; k < Rec::StationCount; ++k)
        EXPECT_EQ(record.StationList(k).leftJustified(Rec::IdLength),
                  state.stations.at(k).left(Rec::IdLength).leftJustified(Rec::IdLength))
            << "station " << k;

    // sensor table rows 0..1 and HC gas table rows 1..30
    for (int r = 0; r < Rec::LsRows; ++r)
        ExpectRowMatches(record.LS_Row(r), record.LS_elem_vol(r), state.sensorTable[size_t(r)],
                         "LS row " + std::to_string(r));
    // LI row r is compared with state index r - 1, so row 0 is never compared. The quint16 cast
    // keeps the low 16 bits, so a getter returning -1 matches the 0xFFFF that MakeDistinct puts in
    // state index 29.
    for (int r = 1; r < Rec::LiRows; ++r)
        ExpectRowMatches(record.LI_Row(r), quint16(record.LI_elem_vol(r)), state.hcGasTable[size_t(r - 1)],
                         "LI row " + std::to_string(r));

    // With Skip, drifting values are left out.
    if (live == LiveValues::Skip)
        return;

    // The clock: the offset to the PC's clock, to the second the instrument
    // shows, plus the time the exchange took, plus the simulator's lead on
    // the PC's clock at the moment the clock was read.
    const double offsetMs = record.SysDateOffset() * 86400000.0;
    EXPECT_GE(offsetMs, double(state.clockOffsetMs + skew.fromMs) - 2500.0);
    EXPECT_LE(offsetMs, double(state.clockOffsetMs + skew.toMs) + 2500.0);

    // The A/D channels jitter by up to 2 counts around their state; 16-bit
    // patterns are kept.
    for (int i = 0; i < kqsim::kAnalogChannels; ++i)
        EXPECT_LE(std::abs(int(quint16(record.AnalogValue(i))) - state.analog[size_t(i)]), 2) << "A/D " << i;
    // adReal is compared exactly, unlike the jittering A/D counts.
    EXPECT_EQ(record.AdrealValue(), state.adReal);
}

void MakeDistinct(State &s)
{
    s.serialNo = QStringLiteral("SN-E2E-0042-XYZ");
    s.userId = QStringLiteral("OPERATOR 7");
    s.stationId = QStringLiteral("NORTH SHAFT 3");
    s.specNo = QStringLiteral("SPEC-9");
    s.romNumber = 20719;
    s.programSum = QStringLiteral("5E1F");
    // 2 h 13 min 7 s is 7987 s, so the clock runs 7,987,000 ms behind.
    s.clockOffsetMs = -qint64((2 * 3600 + 13 * 60 + 7) * 1000);

    s.hcMode = 2;
    s.alarmMode = 1;
    s.calLimit = 679;
    s.intervals = 1800;
    s.dispCalLimit = 1;
    s.calCheck = 2;
    s.confirmation = 200;
    s.logOverWrite = 1;
    s.lcdBackLight = 250;
    s.autoBackLight = 0;
    s.alarmOnOff = 0;
    s.alarmO2 = 2;
    s.autoZero = 1;
    s.demandZero = 1;
    // 65535 fills 16 bits, and -1234 is negative, so a read that drops the sign or the top bit
    // shows up as a mismatch.
    s.flowLevel = 65535;
    s.pressOffset = -1234;
    s.bumpTime = 3;
    s.bumpThreshold = 4;
    s.bumpFailCalTime = 2;
    s.bumpFailAfter = 0;

    GasChannel &ch4 = s.gases[0];
    ch4.warning = 15;
    ch4.alarm = 45;
    ch4.stel = kqsim::kNoValue;
    ch4.twa = kqsim::kNoValue;
    ch4.autoCal = 60;
    GasChannel &o2 = s.gases[1];
    o2.warning = 18.2;
    o2.alarm = 23.0;
    o2.autoCal = 15.5;
    GasChannel &h2s = s.gases[2];
    h2s.warning = 7.5;
    h2s.alarm = 22.5;
    h2s.stel = 12.5;
    h2s.twa = 5.0;
    h2s.autoCal = 25.5;
    GasChannel &co = s.gases[3];
    co.name = QStringLiteral("CO-H");
    co.fullScale = 300;
    co.warning = 35;
    co.alarm = 70;
    co.stel = 150;
    co.twa = 30;
    co.autoCal = 150;
    // Disabling gas 4 makes every level of that channel expect -101.
    s.gases[4].enabled = false;

    // k is padded to three digits: k = 12 gives "ST-012 ZONE 5".
    for (int k = 0; k < kqsim::kStationCount; ++k)
        s.stations[k] = QStringLiteral("ST-%1 ZONE %2").arg(k, 3, 10, QLatin1Char('0')).arg(k % 7);
    // Set after the loop, which would otherwise overwrite the blank.
    s.stations[200] = QString();

    kqsim::SensorRow &ls1 = s.sensorTable[1];
    ls1.name = QStringLiteral("HEXANE");
    ls1.fullScale = 50.0;
    ls1.step = 0.5;
    ls1.decimals = 1;
    ls1.unit = QStringLiteral("ppm");
    ls1.elemVol = 0xFFFF;
    ls1.ratio = 207.25f;
    ls1.linear1 = {-1.5e-7f, 3.25e-3f, 0.98765f, -0.125f};
    ls1.linear2 = {2.0e-8f, -1.0e-5f, 1.0625f, 3.5f};
    // The LI loop compares state index r - 1, so index 29 is LI row 30 and index 0 is LI row 1.
    s.hcGasTable[29].elemVol = 0xFFFF;
    s.hcGasTable[0].name = QStringLiteral("Methane-X");

    s.analog = {0x0101, 0x0202, 0x7FF0, 0x8001, 0x0A0A, 0x1234, 0x00F0, 0xFFFF};
    s.adReal = -2.5f;
}

} // namespace e2e
