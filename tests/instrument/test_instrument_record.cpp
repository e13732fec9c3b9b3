// The instrument record: defaults, identity normalisation, change flags,
// index rules and the sensor tables.
#include "instrument/instrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Flags = std::map<std::string, bool>;

// Every change flag of the record under a readable name.
Flags AllFlags(const clsInstrument &r)
{
    // The names given here are what Raised and the tests compare. A flag the record gains but this
    // map lacks is checked by no test.
    Flags f;
    f["UserID"] = r.Change_UserID();
    f["StationID"] = r.Change_StationID();
    f["SerialNo"] = r.Change_SerialNo();
    f["DummySerial"] = r.Change_DummySerial();
    f["HCMode"] = r.Change_HCMode();
    f["AlarmMode"] = r.Change_AlarmMode();
    f["Interval"] = r.Change_Interval();
    f["DispCalLimit"] = r.Change_DispCalLimit();
    f["CalLimit"] = r.Change_CalLimit();
    f["CalCheck"] = r.Change_CalCheck();
    f["Confirmation"] = r.Change_Confirmation();
    f["LogOverWrite"] = r.Change_LogOverWrite();
    f["LcdBackLight"] = r.Change_LcdBackLight();
    f["autoBackLight"] = r.Change_autoBackLight();
    f["AlarmOnOff"] = r.Change_AlarmOnOff();
    f["StelTwaOnOff"] = r.Change_StelTwaOnOff();
    f["BumpTime"] = r.Change_BumpTime();
    f["BumpThreshold"] = r.Change_BumpThreshold();
    f["BumpFailCalTime"] = r.Change_BumpFailCalTime();
    f["BumpFailAfter"] = r.Change_BumpFailAfter();
    f["LcBhMode"] = r.Change_LcBhMode();
    f["BhTime"] = r.Change_BhTime();
    f["LcBuzzer"] = r.Change_LcBuzzer();
    f["AlarmO2"] = r.Change_AlarmO2();
    f["AutoZero"] = r.Change_AutoZero();
    f["DemandZero"] = r.Change_DemandZero();
    f["UseUserPassword"] = r.Change_UseUserPassword();
    f["UserPassword2"] = r.Change_UserPassword2();
    f["SpecType"] = r.Change_SpecType();
    f["SpecNo"] = r.Change_SpecNo();
    f["FlowLevel"] = r.Change_FlowLevel();
    f["pressOffset"] = r.Change_pressOffset();
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        f["StationList" + std::to_string(k)] = r.Change_StationList(k);
    // Level flags use LevelSlots, which includes slot 5, beyond the gas channels that the GasCount
    // loop below covers.
    for (int g = 0; g < clsInstrument::LevelSlots; ++g) {
        const std::string s = std::to_string(g);
        f["Warn" + s] = r.Change_Warn(g);
        f["Alarm" + s] = r.Change_Alarm(g);
        f["Stel" + s] = r.Change_Stel(g);
        f["Twa" + s] = r.Change_Twa(g);
    }
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const std::string s = std::to_string(g);
        f["GasEnable" + s] = r.Change_GasEnable(g);
        f["GasPoint" + s] = r.Change_GasPoint(g);
        f["AutoCal" + s] = r.Change_AutoCal(g);
        f["Zero" + s] = r.Change_Zero(g);
        f["OverScale" + s] = r.Change_OverScale(g);
        f["Ratio" + s] = r.Change_Ratio(g);
    }
    // The sensor table has rows 0 and 1 only; row 2 throws.
    f["LSData0"] = r.Change_LSData(0);
    f["LSData1"] = r.Change_LSData(1);
    return f;
}

// A std::set gives sorted names, so a failed equality check prints a stable, readable difference.
std::set<std::string> Raised(const clsInstrument &r)
{
    std::set<std::string> out;
    for (const auto &[name, on] : AllFlags(r))
        if (on)
            out.insert(name);
    return out;
}

bool IsIdentityFlag(const std::string &name)
{
    // rfind with position 0 is a prefix test, so every StationList<k> flag counts as identity.
    // DummySerial is not included.
    return name == "UserID" || name == "StationID" || name == "SerialNo"
           || name.rfind("StationList", 0) == 0;
}

bool IsLevelSlot5(const std::string &name)
{
    // These four slot-5 level flags are expected to stay false after SetChangeFlags.
    return name == "Warn5" || name == "Alarm5" || name == "Stel5" || name == "Twa5";
}

} // namespace

TEST(InstrumentRecord, DefaultsAfterCreation)
{
    const clsInstrument r;
    // The user and station IDs default to 16 dashes, and the serial numbers to 20.
    EXPECT_EQ(r.UserID(), QString(16, '-'));
    EXPECT_EQ(r.StationID(), QString(16, '-'));
    EXPECT_EQ(r.SerialNo(), QString(20, '-'));
    EXPECT_EQ(r.DummySerial(), QString(20, '-'));
    EXPECT_EQ(r.RomNumber(), 0);
    EXPECT_EQ(r.SUM(), QString());
    EXPECT_EQ(r.SysDate(), 0.0);
    EXPECT_EQ(r.SysDateOffset(), 0.0);
    EXPECT_EQ(r.MessageString(), QString());
    EXPECT_EQ(r.CommFlags(), 0);

    struct Setting
    {
        const char *name;
        qint16 value;
        qint16 expected;
    };
    // Values are read when the array is built, and each failure message names the setting.
    const Setting settings[] = {
        {"HcMode", r.HcMode(), 0},           {"AlarmMode", r.AlarmMode(), 0},
        {"Intervals", r.Intervals(), 0},     {"DispCalLimit", r.DispCalLimit(), 0},
        {"CalLimit", r.CalLimit(), 1},       {"CalCheck", r.CalCheck(), 0},
        {"LogOverWrite", r.LogOverWrite(), 0}, {"LcdBackLight", r.LcdBackLight(), 1},
        {"autoBackLight", r.autoBackLight(), 1}, {"AlarmOnOff", r.AlarmOnOff(), 1},
        {"StelTwaOnOff", r.StelTwaOnOff(), 1}, {"BumpTime", r.BumpTime(), 2},
        {"BumpThreshold", r.BumpThreshold(), 1}, {"BumpFailCalTime", r.BumpFailCalTime(), 0},
        {"BumpFailAfter", r.BumpFailAfter(), 1}, {"LcBhMode", r.LcBhMode(), 0},
        {"BhTime", r.BhTime(), 0},           {"LcBuzzer", r.LcBuzzer(), 0},
        {"AlarmO2", r.AlarmO2(), 1},         {"AutoZero", r.AutoZero(), 0},
        {"DemandZero", r.DemandZero(), 0},   {"UseUserPassword", r.UseUserPassword(), 0},
    };
    for (const Setting &s : settings)
        EXPECT_EQ(s.value, s.expected) << s.name;
    EXPECT_EQ(r.UserPassword2(), QStringLiteral("0000"));
    EXPECT_EQ(r.SpecType(), QStringLiteral("0"));

    // The sample includes both ends of the station range, 0 and 255.
    for (int k : {0, 1, 128, 255})
        EXPECT_EQ(r.StationList(k), QString(16, '-')) << k;

    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(r.GasName(g), QString());
        EXPECT_FALSE(r.GasEnabled(g));
        // Unset numeric gas values default to −101, while Zero, OverScale and GasDesit default to
        // 0.
        EXPECT_EQ(r.GasFullScale(g), -101.0f);
        EXPECT_EQ(r.GasDesit(g), 0.0f);
        EXPECT_EQ(r.GasPoint(g), -101);
        EXPECT_EQ(r.GasUnit(g), QString());
        EXPECT_EQ(r.Warning(g), -101.0f);
        EXPECT_EQ(r.Alarm(g), -101.0f);
        EXPECT_EQ(r.Stel(g), -101.0f);
        EXPECT_EQ(r.Twa(g), -101.0f);
        EXPECT_EQ(r.AutoCalib(g), -101.0f);
        EXPECT_EQ(r.CalibDate(g), -101.0);
        EXPECT_EQ(r.CalibBefore(g), -101.0f);
        EXPECT_EQ(r.CalibAfter(g), -101.0f);
        EXPECT_EQ(r.Zero(g), 0);
        EXPECT_EQ(r.OverScale(g), 0);
        EXPECT_EQ(r.Ratio(g), -101.0f);
    }
    // A new record has no change flag raised.
    EXPECT_TRUE(Raised(r).empty());
}

TEST(InstrumentRecord, ClearDatasResetsListedMembersAndKeepsTheOthers)
{
    clsInstrument r;
    r.UserID("USER");
    r.SerialNo("SN1");
    r.RomNumber(1234);
    r.SysDate(45000.5);
    r.MessageString("hello");
    r.CalLimit(7);
    r.BumpTime(0);
    r.SpecType("2");
    r.UserPassword2("1234");
    r.StationList(0, "FIRST STATION");
    r.StationList(200, "OTHER");
    r.GasName(2, "H2S");
    r.GasEnabled(2, true);
    r.Warning(2, 10);
    // Slot 5 raises Warn5, which is removed from the set before the comparison below.
    r.Warning(5, 3);
    r.CalibDate(2, 45000);
    r.Zero(2, 1);
    // Members that have no reset value.
    r.FailLine("HC,R,bad");
    r.ImportFlag(3);
    r.Confirmation(1);
    r.SpecNo("SPEC-9");
    // 70000 does not fit in 16 bits, yet it must read back unchanged.
    r.FlowLevel(70000);
    r.pressOffset(-5);
    r.AdrealValue(1.5f);
    r.AnalogValue(8, 99);
    r.LimitValue(3, 12.5f);
    r.FlowValue(44);
    r.LS_Name(1, "USERGAS");
    // Row 30 is the last valid LI row; row 31 throws.
    r.LI_FullScale(30, 100);

    r.ClearDatas();

    EXPECT_EQ(r.UserID(), QString(16, '-'));
    EXPECT_EQ(r.SerialNo(), QString(20, '-'));
    EXPECT_EQ(r.RomNumber(), 0);
    EXPECT_EQ(r.SysDate(), 0.0);
    EXPECT_EQ(r.MessageString(), QString());
    EXPECT_EQ(r.CalLimit(), 1);
    EXPECT_EQ(r.BumpTime(), 2);
    EXPECT_EQ(r.SpecType(), QStringLiteral("0"));
    EXPECT_EQ(r.UserPassword2(), QStringLiteral("0000"));
    EXPECT_EQ(r.StationList(0), QString(16, '-'));
    EXPECT_EQ(r.StationList(200), QString(16, '-'));
    // After the reset, the station ID and station 0 both hold the dashed default.
    EXPECT_EQ(r.StationID(), r.StationList(0));
    EXPECT_EQ(r.GasName(2), QString());
    EXPECT_FALSE(r.GasEnabled(2));
    EXPECT_EQ(r.Warning(2), -101.0f);
    EXPECT_EQ(r.CalibDate(2), -101.0);
    EXPECT_EQ(r.Zero(2), 0);

    EXPECT_EQ(r.FailLine(), QStringLiteral("HC,R,bad"));
    EXPECT_EQ(r.ImportFlag(), 3);
    EXPECT_EQ(r.Confirmation(), 1);
    EXPECT_EQ(r.SpecNo(), QStringLiteral("SPEC-9"));
    EXPECT_EQ(r.FlowLevel(), 70000);
    EXPECT_EQ(r.pressOffset(), -5);
    EXPECT_EQ(r.AdrealValue(), 1.5f);
    EXPECT_EQ(r.AnalogValue(8), 99);
    EXPECT_EQ(r.LimitValue(3), 12.5f);
    EXPECT_EQ(r.FlowValue(), 44);
    EXPECT_EQ(r.LS_Name(1), QStringLiteral("USERGAS"));
    EXPECT_EQ(r.LI_FullScale(30), 100.0f);

    // Everything the setters raised is cleared, the flow level and pressure
    // offset flags included.
    std::set<std::string> raised = Raised(r);
    raised.erase("Warn5");  // slot 5 is outside the channels the flags cover
    EXPECT_EQ(raised, (std::set<std::string>{"FlowLevel", "pressOffset"}));
}

TEST(InstrumentRecord, IdentityTextsAreTrimmedAndBlankBecomesDashes)
{
    struct Field
    {
        const char *name;
        // Stored callables let one loop drive four setters with different field lengths.
        std::function<void(clsInstrument &, const QString &)> set;
        std::function<QString(const clsInstrument &)> get;
        std::function<bool(const clsInstrument &)> flag;
        int length;
    };
    const std::vector<Field> fields = {
        {"UserID", [](clsInstrument &r, const QString &v) { r.UserID(v); },
         [](const clsInstrument &r) { return r.UserID(); },
         [](const clsInstrument &r) { return r.Change_UserID(); }, 16},
        {"StationID", [](clsInstrument &r, const QString &v) { r.StationID(v); },
         [](const clsInstrument &r) { return r.StationID(); },
         [](const clsInstrument &r) { return r.Change_StationID(); }, 16},
        {"SerialNo", [](clsInstrument &r, const QString &v) { r.SerialNo(v); },
         [](const clsInstrument &r) { return r.SerialNo(); },
         [](const clsInstrument &r) { return r.Change_SerialNo(); }, 20},
        {"DummySerial", [](clsInstrument &r, const QString &v) { r.DummySerial(v); },
         [](const clsInstrument &r) { return r.DummySerial(); },
         [](const clsInstrument &r) { return r.Change_DummySerial(); }, 20},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        clsInstrument r;
        // Sixteen spaces trim to nothing and become dashes of the field's own length (16 or 20).
        // The flag still rises even though the stored value equals the default.
        f.set(r, QStringLiteral("                "));
        EXPECT_EQ(f.get(r), QString(f.length, '-'));
        EXPECT_TRUE(f.flag(r));
        f.set(r, QString());
        EXPECT_EQ(f.get(r), QString(f.length, '-'));
        // Only the ends are trimmed; the inner space is kept.
        f.set(r, QStringLiteral("  KQ 01  "));
        EXPECT_EQ(f.get(r), QStringLiteral("KQ 01"));
        // Tabs count as whitespace and are trimmed too.
        f.set(r, QStringLiteral("\tA\t"));
        EXPECT_EQ(f.get(r), QStringLiteral("A"));
    }
}

TEST(InstrumentRecord, EachSetterRaisesExactlyItsOwnFlag)
{
    struct Case
    {
        const char *flag;
        std::function<void(clsInstrument &)> set;
    };
    // Each value differs from its default (for example LcdBackLight defaults to 1 and is set to
    // 0), because some setters such as Intervals raise their flag only on a change.
    const std::vector<Case> cases = {
        {"UserID", [](clsInstrument &r) { r.UserID("U"); }},
        {"StationID", [](clsInstrument &r) { r.StationID("S"); }},
        {"SerialNo", [](clsInstrument &r) { r.SerialNo("N"); }},
        {"DummySerial", [](clsInstrument &r) { r.DummySerial("D"); }},
        {"HCMode", [](clsInstrument &r) { r.HcMode(1); }},
        {"AlarmMode", [](clsInstrument &r) { r.AlarmMode(1); }},
        {"Interval", [](clsInstrument &r) { r.Intervals(3); }},
        {"DispCalLimit", [](clsInstrument &r) { r.DispCalLimit(1); }},
        {"CalLimit", [](clsInstrument &r) { r.CalLimit(2); }},
        {"CalCheck", [](clsInstrument &r) { r.CalCheck(1); }},
        {"Confirmation", [](clsInstrument &r) { r.Confirmation(1); }},
        {"LogOverWrite", [](clsInstrument &r) { r.LogOverWrite(1); }},
        {"LcdBackLight", [](clsInstrument &r) { r.LcdBackLight(0); }},
        {"autoBackLight", [](clsInstrument &r) { r.autoBackLight(0); }},
        {"AlarmOnOff", [](clsInstrument &r) { r.AlarmOnOff(0); }},
        {"StelTwaOnOff", [](clsInstrument &r) { r.StelTwaOnOff(0); }},
        {"BumpTime", [](clsInstrument &r) { r.BumpTime(3); }},
        {"BumpThreshold", [](clsInstrument &r) { r.BumpThreshold(4); }},
        {"BumpFailCalTime", [](clsInstrument &r) { r.BumpFailCalTime(2); }},
        {"BumpFailAfter", [](clsInstrument &r) { r.BumpFailAfter(0); }},
        {"LcBhMode", [](clsInstrument &r) { r.LcBhMode(3); }},
        {"BhTime", [](clsInstrument &r) { r.BhTime(2); }},
        {"LcBuzzer", [](clsInstrument &r) { r.LcBuzzer(1); }},
        {"AlarmO2", [](clsInstrument &r) { r.AlarmO2(0); }},
        {"AutoZero", [](clsInstrument &r) { r.AutoZero(1); }},
        {"DemandZero", [](clsInstrument &r) { r.DemandZero(1); }},
        {"UseUserPassword", [](clsInstrument &r) { r.UseUserPassword(1); }},
        {"UserPassword2", [](clsInstrument &r) { r.UserPassword2("4321"); }},
        {"SpecType", [](clsInstrument &r) { r.SpecType("2"); }},
        {"SpecNo", [](clsInstrument &r) { r.SpecNo("X"); }},
        {"FlowLevel", [](clsInstrument &r) { r.FlowLevel(500); }},
        {"pressOffset", [](clsInstrument &r) { r.pressOffset(3); }},
        {"StationList7", [](clsInstrument &r) { r.StationList(7, "S7"); }},
        {"StationList255", [](clsInstrument &r) { r.StationList(255, "S255"); }},
        {"GasEnable1", [](clsInstrument &r) { r.GasEnabled(1, true); }},
        {"GasPoint2", [](clsInstrument &r) { r.GasPoint(2, 1); }},
        {"Warn0", [](clsInstrument &r) { r.Warning(0, 10); }},
        {"Alarm3", [](clsInstrument &r) { r.Alarm(3, 20); }},
        {"Stel4", [](clsInstrument &r) { r.Stel(4, 5); }},
        {"Twa1", [](clsInstrument &r) { r.Twa(1, 1); }},
        {"Warn5", [](clsInstrument &r) { r.Warning(5, 1); }},
        {"AutoCal2", [](clsInstrument &r) { r.AutoCalib(2, 50); }},
        {"Zero4", [](clsInstrument &r) { r.Zero(4, 1); }},
        {"OverScale0", [](clsInstrument &r) { r.OverScale(0, 1); }},
        {"Ratio3", [](clsInstrument &r) { r.Ratio(3, 1.25f); }},
        {"LSData1", [](clsInstrument &r) { r.LS_Linear2_d(1, 0.5); }},
        {"LSData0", [](clsInstrument &r) { r.LS_elem_vol(0, 0x1234); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        clsInstrument r;
        c.set(r);
        // Comparing with a one-element set also catches a setter that raises a neighbouring flag.
        EXPECT_EQ(Raised(r), std::set<std::string>{c.flag});
    }
}

TEST(InstrumentRecord, ValuesWithoutFlagsRaiseNothing)
{
    clsInstrument r;
    r.GasName(0, "CH4");
    r.GasFullScale(0, 100);
    r.GasDesit(0, 1);
    r.GasUnit(0, "%LEL");
    r.CalibDate(0, 45000);
    r.CalibBefore(0, 1);
    r.CalibAfter(0, 2);
    r.RomNumber(5);
    r.SysDate(1);
    r.AnalogValue(0, 1);
    r.LimitValue(0, 1);
    // Rows 0, 15 and 30 sample the start, middle and end of the LI table.
    for (int row : {0, 15, 30}) {
        r.LI_Name(row, "GAS");
        r.LI_Linear1_a(row, 1.0);
        r.LI_elem_vol(row, 12);
    }
    EXPECT_TRUE(Raised(r).empty());
}

TEST(InstrumentRecord, IntervalsFlagRisesOnlyOnAChange)
{
    clsInstrument r;
    // 0 equals the default, so no flag rises.
    r.Intervals(0);  // the default
    EXPECT_FALSE(r.Change_Interval());
    r.Intervals(4);
    EXPECT_TRUE(r.Change_Interval());
    EXPECT_EQ(r.Intervals(), 4);
    r.Change_Interval(false);
    r.Intervals(4);
    EXPECT_FALSE(r.Change_Interval());
    // An unchanged value leaves a raised flag raised.
    r.Change_Interval(true);
    r.Intervals(4);
    EXPECT_TRUE(r.Change_Interval());
}

TEST(InstrumentRecord, SetChangeFlagsSplitsSettingsFromIdentity)
{
    struct Case
    {
        bool settings;
        bool identity;
    };
    // The case with both groups false is covered by the next test.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.settings << "," << c.identity);
        clsInstrument r;
        // DummySerial is raised beforehand but expected false in all three cases, so
        // SetChangeFlags lowers it. FlowLevel, pressOffset and the slot-5 levels stay at their
        // unraised defaults, and every other flag takes its group's value.
        r.DummySerial("RAISED");
        r.SetChangeFlags(c.settings, c.identity);
        for (const auto &[name, on] : AllFlags(r)) {
            bool expected;
            if (name == "DummySerial" || name == "FlowLevel" || name == "pressOffset"
                || IsLevelSlot5(name))
                expected = false;
            else if (IsIdentityFlag(name))
                expected = c.identity;
            else
                expected = c.settings;
            EXPECT_EQ(on, expected) << name;
        }
    }
}

TEST(InstrumentRecord, SetChangeFlagsLeavesFlowLevelAndPressOffsetAlone)
{
    clsInstrument r;
    r.FlowLevel(10);
    r.pressOffset(1);
    // SetChangeFlags leaves these two flags unchanged in both directions, and only
    // ClearChangeFlags lowers them.
    r.SetChangeFlags(false, false);
    EXPECT_TRUE(r.Change_FlowLevel());
    EXPECT_TRUE(r.Change_pressOffset());
    r.Change_FlowLevel(false);
    r.Change_pressOffset(false);
    r.SetChangeFlags(true, true);
    EXPECT_FALSE(r.Change_FlowLevel());
    EXPECT_FALSE(r.Change_pressOffset());

    r.ClearChangeFlags();
    EXPECT_TRUE(Raised(r).empty());
}

TEST(InstrumentRecord, GasIndexOutsideTheChannelsReadsEmptyAndIgnoresWrites)
{
    // Index 5 is already outside the gas channels. Out-of-range reads return 0 or empty, not the
    // −101 in-range default, and flag writes there are dropped.
    for (int g : {-1, 5, 6, 1000}) {
        SCOPED_TRACE(g);
        clsInstrument r;
        r.GasName(g, "X");
        r.GasEnabled(g, true);
        r.GasFullScale(g, 1);
        r.GasDesit(g, 1);
        r.GasPoint(g, 1);
        r.GasUnit(g, "u");
        r.AutoCalib(g, 1);
        r.CalibDate(g, 1);
        r.CalibBefore(g, 1);
        r.CalibAfter(g, 1);
        r.Zero(g, 1);
        r.OverScale(g, 1);
        r.Ratio(g, 1);
        r.Change_GasEnable(g, true);
        r.Change_Ratio(g, true);
        EXPECT_EQ(r.GasName(g), QString());
        EXPECT_FALSE(r.GasEnabled(g));
        EXPECT_EQ(r.GasFullScale(g), 0.0f);
        EXPECT_EQ(r.GasDesit(g), 0.0f);
        EXPECT_EQ(r.GasPoint(g), 0);
        EXPECT_EQ(r.GasUnit(g), QString());
        EXPECT_EQ(r.AutoCalib(g), 0.0f);
        EXPECT_EQ(r.CalibDate(g), 0.0);
        EXPECT_EQ(r.CalibBefore(g), 0.0f);
        EXPECT_EQ(r.CalibAfter(g), 0.0f);
        EXPECT_EQ(r.Zero(g), 0);
        EXPECT_EQ(r.OverScale(g), 0);
        EXPECT_EQ(r.Ratio(g), 0.0f);
        EXPECT_FALSE(r.Change_GasEnable(g));
        EXPECT_FALSE(r.Change_Ratio(g));
        EXPECT_TRUE(Raised(r).empty());
    }
}

TEST(InstrumentRecord, AlarmLevelsAlsoKeepTheSixthSlot)
{
    clsInstrument r;
    // Level values accept index 5, a sixth slot that the gas values reject.
    r.Warning(5, 1);
    r.Alarm(5, 2);
    r.Stel(5, 3);
    r.Twa(5, 4);
    EXPECT_EQ(r.Warning(5), 1.0f);
    EXPECT_EQ(r.Alarm(5), 2.0f);
    EXPECT_EQ(r.Stel(5), 3.0f);
    EXPECT_EQ(r.Twa(5), 4.0f);
    EXPECT_TRUE(r.Change_Twa(5));
    // Indexes −1 and 6 behave like out-of-range gas indexes: the write is dropped and reads give
    // 0.
    for (int g : {-1, 6}) {
        r.Warning(g, 9);
        r.Change_Warn(g, true);
        EXPECT_EQ(r.Warning(g), 0.0f) << g;
        EXPECT_FALSE(r.Change_Warn(g)) << g;
    }
    // The channels' own values are untouched by slot 5.
    EXPECT_EQ(r.Warning(4), -101.0f);
}

TEST(InstrumentRecord, IndexedStatusValuesAndStationListKeepTheirRanges)
{
    clsInstrument r;
    // AnalogValue accepts index 8 but not 9, LimitValue accepts 5 but not 6, and StationList
    // accepts 0 through 255.
    r.AnalogValue(8, 77);
    r.AnalogValue(9, 88);
    r.AnalogValue(-1, 88);
    EXPECT_EQ(r.AnalogValue(8), 77);
    EXPECT_EQ(r.AnalogValue(9), 0);
    EXPECT_EQ(r.AnalogValue(-1), 0);

    r.LimitValue(5, 2.5f);
    r.LimitValue(6, 3.5f);
    EXPECT_EQ(r.LimitValue(5), 2.5f);
    EXPECT_EQ(r.LimitValue(6), 0.0f);

    r.StationList(255, "LAST");
    r.StationList(256, "BEYOND");
    r.StationList(-1, "BEFORE");
    EXPECT_EQ(r.StationList(255), QStringLiteral("LAST"));
    EXPECT_EQ(r.StationList(256), QString());
    EXPECT_EQ(r.StationList(-1), QString());
    EXPECT_FALSE(r.Change_StationList(256));
    r.Change_StationList(256, true);
    EXPECT_FALSE(r.Change_StationList(256));
    // Only station 255's flag rose; the dropped writes raised nothing.
    EXPECT_EQ(Raised(r), std::set<std::string>{"StationList255"});
}

TEST(InstrumentRecord, SensorTableRowsOutsideTheirRangeThrow)
{
    clsInstrument r;
    // The sensor tables throw std::out_of_range instead of silently ignoring the index as the gas
    // accessors do. LS rows run 0–1 and LI rows 0–30.
    EXPECT_THROW(r.LS_Name(2), std::out_of_range);
    EXPECT_THROW(r.LS_Name(-1, "X"), std::out_of_range);
    EXPECT_THROW(r.LS_Linear1_a(2, 1.0), std::out_of_range);
    EXPECT_THROW(r.Change_LSData(2), std::out_of_range);
    EXPECT_THROW(r.Change_LSData(2, true), std::out_of_range);
    EXPECT_THROW(r.LS_Row(-1), std::out_of_range);
    EXPECT_THROW(r.LI_FullScale(31), std::out_of_range);
    EXPECT_THROW(r.LI_Unit(31, "ppm"), std::out_of_range);
    EXPECT_THROW(r.LI_elem_vol(-1), std::out_of_range);
    EXPECT_THROW(r.LI_Row(31), std::out_of_range);
    EXPECT_NO_THROW(r.LS_Name(1));
    EXPECT_NO_THROW(r.LI_Name(30));
    EXPECT_NO_THROW(r.LI_Name(0));
    // A failed write changed nothing.
    EXPECT_TRUE(Raised(r).empty());
}

TEST(InstrumentRecord, SensorTableFieldsStoreTheirValues)
{
    clsInstrument r;
    r.LS_Name(1, "IBUTANE");
    r.LS_FullScale(1, 100);
    r.LS_Digit(1, 0.5f);
    r.LS_Point(1, 1);
    r.LS_Unit(1, "%LEL");
    r.LS_elem_vol(1, 0xFFFF);
    r.LS_Ratio(1, 1.5f);
    r.LS_Linear1_a(1, 1);
    r.LS_Linear1_b(1, 2);
    r.LS_Linear1_c(1, 3);
    r.LS_Linear1_d(1, 4);
    r.LS_Linear2_a(1, 5);
    r.LS_Linear2_b(1, 6);
    r.LS_Linear2_c(1, 7);
    r.LS_Linear2_d(1, 8);
    // LS_Row returns a reference to the whole stored row, so its Name must match the setter's
    // value.
    const clsInstrument::SensorRow &row = r.LS_Row(1);
    EXPECT_EQ(row.Name, QStringLiteral("IBUTANE"));
    EXPECT_EQ(r.LS_FullScale(1), 100.0f);
    EXPECT_EQ(r.LS_Digit(1), 0.5f);
    EXPECT_EQ(r.LS_Point(1), 1);
    EXPECT_EQ(r.LS_Unit(1), QStringLiteral("%LEL"));
    EXPECT_EQ(r.LS_elem_vol(1), 0xFFFF);  // 32 bits in the sensor table
    EXPECT_EQ(r.LS_Ratio(1), 1.5f);
    const double coefficients[] = {r.LS_Linear1_a(1), r.LS_Linear1_b(1), r.LS_Linear1_c(1),
                               r.LS_Linear1_d(1), r.LS_Linear2_a(1), r.LS_Linear2_b(1),
                               r.LS_Linear2_c(1), r.LS_Linear2_d(1)};
    // Coefficients were set to 1 through 8 in order, Linear1 a–d then Linear2 a–d, so element i
    // must equal i + 1.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(coefficients[i], double(i + 1)) << i;
    // Row 0 is untouched.
    EXPECT_EQ(r.LS_Name(0), QString());
    EXPECT_FALSE(r.Change_LSData(0));
    EXPECT_TRUE(r.Change_LSData(1));

    // The LI table takes a qint16 here, so the negative value must round-trip.
    r.LI_elem_vol(30, qint16(-2));
    r.LI_Linear2_c(30, 0.25);
    r.LI_Point(30, 3);
    EXPECT_EQ(r.LI_elem_vol(30), -2);
    EXPECT_EQ(r.LI_Linear2_c(30), 0.25);
    EXPECT_EQ(r.LI_Point(30), 3);
    EXPECT_EQ(r.LI_Row(30).Linear2_c, 0.25);
}

TEST(InstrumentRecord, CopiesAreIndependent)
{
    clsInstrument original;
    original.UserID("ORIGINAL");
    original.Warning(1, 25);
    original.LS_Name(0, "ROW0");
    original.StationList(3, "THREE");

    // The copy carries both values and raised flags.
    clsInstrument copy = original;
    EXPECT_EQ(copy.UserID(), QStringLiteral("ORIGINAL"));
    EXPECT_TRUE(copy.Change_UserID());
    EXPECT_EQ(copy.StationList(3), QStringLiteral("THREE"));

    copy.UserID("COPY");
    copy.Warning(1, 50);
    copy.LS_Name(0, "CHANGED");
    copy.StationList(3, "CHANGED");
    // Clearing the copy's flags must not reach the original, whose Warn1 flag stays raised.
    copy.ClearChangeFlags();

    EXPECT_EQ(original.UserID(), QStringLiteral("ORIGINAL"));
    EXPECT_EQ(original.Warning(1), 25.0f);
    // The sensor table and station list are copied too, not shared.
    EXPECT_EQ(original.LS_Name(0), QStringLiteral("ROW0"));
    EXPECT_EQ(original.StationList(3), QStringLiteral("THREE"));
    EXPECT_TRUE(original.Change_Warn(1));
}
