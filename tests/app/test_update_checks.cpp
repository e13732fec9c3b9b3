// The checks "Update" runs before writing, and the change flags of "Update"
// and "Update ID".
#include "app/record_fixture.h"
#include "app/update_checks.h"
#include "messages/message_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One row of the level-range table: channel index, AlarmO2 mode, LevelKind, the value tried and
// whether CheckLevelRange accepts it.
struct RangeCase
{
    int channel;
    int alarmO2;
    int kind;
    float value;
    bool accepted;
};

TEST(CheckLevelRange, AcceptsPerChannelAndKind)
{
    // Channel 0 accepts a warning from 0 and an alarm up to 60, with no STEL or TWA. On channel 1
    // with AlarmO2 1, a warning up to 20.9 and an alarm down to 18.0 pass. With AlarmO2 0, an
    // alarm up to 25.0 passes. With AlarmO2 2, a warning up to 18.0 and an alarm up to 40.0 pass.
    // AlarmO2 3 rejects a warning of 19.5. Channel 2 takes a TWA of 30 but not a STEL of 30.5, and
    // channel 3 a STEL of 200 but not an alarm of 201.
    const RangeCase cases[] = {
        {0, 1, LevelKind::Warning, 0, true},     {0, 1, LevelKind::Warning, -1, false},
        {0, 1, LevelKind::Alarm, 60, true},      {0, 1, LevelKind::Alarm, 60.1f, false},
        {0, 1, LevelKind::Stel, 1, false},       {0, 1, LevelKind::Twa, 1, false},
        {1, 1, LevelKind::Warning, 20.9f, true}, {1, 1, LevelKind::Warning, 21.0f, false},
        {1, 1, LevelKind::Alarm, 18.0f, true},   {1, 1, LevelKind::Alarm, 17.9f, false},
        {1, 0, LevelKind::Alarm, 25.0f, true},   {1, 0, LevelKind::Alarm, 25.1f, false},
        {1, 2, LevelKind::Warning, 18.0f, true}, {1, 2, LevelKind::Warning, 18.1f, false},
        {1, 2, LevelKind::Alarm, 40.0f, true},   {1, 2, LevelKind::Alarm, 40.1f, false},
        {1, 2, LevelKind::Alarm, 19.4f, false},  {1, 3, LevelKind::Warning, 19.5f, false},
        {1, 0, LevelKind::Stel, 19.5f, false},
        {2, 1, LevelKind::Twa, 30, true},        {2, 1, LevelKind::Stel, 30.5f, false},
        {2, 1, LevelKind::Warning, -0.5f, false},
        {3, 1, LevelKind::Stel, 200, true},      {3, 1, LevelKind::Alarm, 201, false},
        {4, 1, LevelKind::Warning, 1, false},
    };
    for (const RangeCase &c : cases) {
        clsInstrument r = FixtureRecord();
        // Each row starts from a fresh fixture with the row's AlarmO2 and oxygen warning 19.5 and
        // alarm 18.0. With AlarmO2 2 an alarm of 19.4 fails because it lies below that 19.5
        // warning.
        r.AlarmO2(qint16(c.alarmO2));
        r.Warning(1, 19.5f);  // warning of the oxygen channel (AlarmO2 2: alarm >= it)
        r.Alarm(1, 18.0f);
        EXPECT_EQ(CheckLevelRange(c.channel, c.value, c.kind, r), c.accepted)
            << "channel " << c.channel << " AlarmO2 " << c.alarmO2 << " kind " << c.kind
            << " value " << c.value;
    }
}

// A channel 0 warning of 60 breaks the order against the fixture's alarm. Once the alarm is unset
// with NoValue the check passes again.
TEST(CheckWarningOrder, RisingAndFallingAlarms)
{
    clsInstrument r = FixtureRecord();
    EXPECT_TRUE(CheckWarningOrder(0, r));
    r.Warning(0, 60);
    EXPECT_FALSE(CheckWarningOrder(0, r));
    r.Alarm(0, NoValue);
    EXPECT_TRUE(CheckWarningOrder(0, r));  // a level that is not set passes

    EXPECT_TRUE(CheckWarningOrder(1, r));  // AlarmO2 1: falling, 19.5 >= 18
    // With AlarmO2 0, the same 19.5 warning and 18 alarm on channel 1 fail, so this mode orders
    // the oxygen channel the other way.
    r.AlarmO2(0);
    EXPECT_FALSE(CheckWarningOrder(1, r));
}

// A named edit of the fixture and the message id RunUpdateChecks must return, where 0 means every
// check passed.
struct UpdateCase
{
    const char *name;
    std::function<void(clsInstrument &)> change;
    int message;
};

TEST(RunUpdateChecks, FirstFailingCheckGivesItsMessage)
{
    // Turns channel 4 on through SetFixtureGas with the given name and unit VOL%, then sets its
    // span to 50. The combination cases then differ only in the name.
    const auto enableFifth = [](clsInstrument &r, const char *name) {
        SetFixtureGas(r, 4, name, 100, 1, 0, "VOL%");
        r.AutoCalib(4, 50);
    };
    // The cases show these rules. Disabled channels skip the level checks. STEL limits apply to
    // ppm units and not to VOL%. An unset warning, alarm or CO TWA fails, while an unset CH4 STEL
    // passes. Mode 0 needs channels 0 and 4 both enabled with one name. Modes 1 and 2 reject two
    // different names. Mode 1, which the fixture runs in, rejects channel 4 alone. Mode 2 rejects
    // channel 0 alone.
    const UpdateCase cases[] = {
        {"fixture passes", [](clsInstrument &) {}, 0},
        {"warning above alarm", [](clsInstrument &r) { r.Warning(0, 55); r.Alarm(0, 50); }, Msg::CheckWarningAndAlarm},
        {"alarm beyond 60% of full scale", [](clsInstrument &r) { r.Alarm(0, 61); }, Msg::CheckWarningAndAlarm},
        {"STEL of H2S too high", [](clsInstrument &r) { r.Stel(2, 31); }, Msg::CheckWarningAndAlarm},
        {"STEL not checked off ppm", [](clsInstrument &r) { r.Stel(2, 31); r.GasUnit(2, "VOL%"); }, 0},
        {"levels of a disabled channel", [](clsInstrument &r) { r.GasEnabled(0, false); r.Alarm(0, 99);
                                                                 // Channel 0 is disabled with an out-of-range alarm
                                                                 // of 99, and channel 4 is disabled as well, so the
                                                                 // levels go unchecked and no combination fails.
                                                                 r.GasEnabled(4, false); }, 0},
        {"warning not set", [](clsInstrument &r) { r.Warning(3, NoValue); }, Msg::CheckWarningAndAlarm},
        {"alarm not set", [](clsInstrument &r) { r.Alarm(1, NoValue); }, Msg::CheckWarningAndAlarm},
        {"TWA of CO not set", [](clsInstrument &r) { r.Twa(3, NoValue); }, Msg::CheckWarningAndAlarm},
        {"STEL of CH4 not needed", [](clsInstrument &r) { r.Stel(0, NoValue); }, 0},
        {"unset level of a disabled channel", [](clsInstrument &r) { r.GasEnabled(2, false);
                                                                      // An unset warning passes on a disabled channel,
                                                                      // where the same on an enabled channel fails.
                                                                      r.Warning(2, NoValue); }, 0},
        {"span below warning", [](clsInstrument &r) { r.AutoCalib(3, 20); }, Msg::ImproperAutoCal},
        {"oxygen span above warning", [](clsInstrument &r) { r.AutoCalib(1, 20); }, Msg::ImproperAutoCal},
        {"no sensor", [](clsInstrument &r) { for (int g = 0; g < 5; ++g) r.GasEnabled(g, false); }, Msg::NoAvailableSensor},
        {"mode 0, channel 0 alone", [](clsInstrument &r) { r.HcMode(0); }, Msg::NotAvailableCombination},
        {"mode 0, both with one name", [&](clsInstrument &r) { r.HcMode(0); enableFifth(r, "CH4"); }, 0},
        {"mode 0, different names", [&](clsInstrument &r) { r.HcMode(0); enableFifth(r, "H2"); }, Msg::NotAvailableCombination},
        {"mode 1, different names", [&](clsInstrument &r) { enableFifth(r, "H2"); }, Msg::NotAvailableCombination},
        {"mode 2, different names", [&](clsInstrument &r) { r.HcMode(2); enableFifth(r, "H2"); }, Msg::NotAvailableCombination},
        {"mode 1, channel 4 alone", [&](clsInstrument &r) { r.GasEnabled(0, false); enableFifth(r, "CH4"); }, Msg::NotAvailableCombination},
        {"mode 2, channel 0 alone", [](clsInstrument &r) { r.HcMode(2); }, Msg::NotAvailableCombination},
        {"mode 2, channel 4 alone", [&](clsInstrument &r) { r.HcMode(2); r.GasEnabled(0, false);
                                                             // Mode 2 accepts channel 4 alone, the reverse of
                                                             // mode 1.
                                                             enableFifth(r, "CH4"); }, 0},
        {"enabled channel without name", [](clsInstrument &r) { r.GasName(3, QString()); }, Msg::NotAvailableCombination},
        {"levels before combination", [](clsInstrument &r) { r.HcMode(0); r.Warning(2, 40); }, Msg::CheckWarningAndAlarm},
    };
    // The last case shows the order of the checks. Mode 0 with channel 0 alone would fail the
    // combination, but the out-of-range H2S warning is reported first, so levels are checked
    // before the combination.
    for (const UpdateCase &c : cases) {
        clsInstrument r = FixtureRecord();
        c.change(r);
        EXPECT_EQ(RunUpdateChecks(r), c.message) << c.name;
    }
    // Each check message maps to the title of its box, and 0 has no title.
    EXPECT_EQ(UpdateCheckTitle(Msg::CheckWarningAndAlarm), Msg::WarningAndAlarmRange);
    EXPECT_EQ(UpdateCheckTitle(Msg::NotAvailableCombination), Msg::CommunicationNotPossible);
    EXPECT_EQ(UpdateCheckTitle(0), 0);
}

TEST(FlagForUpdate, SettingsRaisedIdentityNotSensorRowsOnlyWhenTheirGasIsUsed)
{
    struct Case
    {
        bool rowFlagBefore;
        const char *gas0;
        const char *gas4;
        bool rowsSent;
    };
    const Case cases[] = {
        {false, "CH4", "", false},          // nothing flagged before
        {true, "CH4", "", true},            // channel 0 uses row 0's gas
        {true, "H2", "i-C4H10", true},      // channel 4 uses row 1's gas
        {true, "H2", "CO", false},          // neither uses its row
    };
    for (const Case &c : cases) {
        clsInstrument r = FixtureRecord();
        r.GasName(0, QString::fromLatin1(c.gas0));
        r.GasName(4, QString::fromLatin1(c.gas4));
        r.Change_LSData(1, c.rowFlagBefore);
        // Both user gas row flags always come out equal. A row flag set earlier but not sent moves
        // into the returned hold. The case "H2"/"CO" gives an empty pair of row flags and a hold
        // with a row, while "H2"/"i-C4H10" sends both rows and holds nothing.
        const UserGasHold held = FlagForUpdate(r);
        EXPECT_EQ(r.Change_LSData(0), c.rowsSent) << c.gas0 << "/" << c.gas4;
        EXPECT_EQ(r.Change_LSData(1), c.rowsSent) << c.gas0 << "/" << c.gas4;
        // Rows flagged but not sent are held, to be flagged again after the write.
        EXPECT_EQ(held.Any(), c.rowFlagBefore && !c.rowsSent) << c.gas0 << "/" << c.gas4;
        held.Raise(r);
        // After Raise, row 1's flag is exactly what it was before FlagForUpdate.
        EXPECT_EQ(r.Change_LSData(1), c.rowFlagBefore) << c.gas0 << "/" << c.gas4;
        EXPECT_TRUE(r.Change_HCMode());
        EXPECT_TRUE(r.Change_Warn(3));
        EXPECT_TRUE(r.Change_GasEnable(0));
        EXPECT_FALSE(r.Change_UserID());
        EXPECT_FALSE(r.Change_SerialNo());
        EXPECT_FALSE(r.Change_StationList(5));
    }
}

TEST(FlagForUpdate, KeepsTheStationEntriesAlreadyFlagged)
{
    // Entries edited in the detail settings are written by "Update"; the
    // rest of the list is not.
    clsInstrument r = FixtureRecord();
    // Setting station entry 7 flags it. FlagForUpdate keeps that flag while entry 6 and the
    // station ID stay unflagged.
    r.StationList(7, QStringLiteral("  LEAD-SP"));
    FlagForUpdate(r);
    EXPECT_TRUE(r.Change_StationList(7));
    EXPECT_FALSE(r.Change_StationList(6));
    EXPECT_FALSE(r.Change_StationID());
    EXPECT_TRUE(r.Change_HCMode());
}

TEST(FlagForUpdateId, IdentityOnly)
{
    clsInstrument r = FixtureRecord();
    r.Change_HCMode(true);
    r.Change_LSData(0, true);
    // Settings flags raised beforehand are cleared. The row 0 flag set before moves into the hold
    // instead of being sent.
    const UserGasHold held = FlagForUpdateId(r);
    EXPECT_TRUE(r.Change_UserID());
    EXPECT_TRUE(r.Change_StationID());
    EXPECT_TRUE(r.Change_SerialNo());
    // Station list entries are flagged up to the last one, 255, with the identity fields. The
    // dummy serial is not flagged.
    EXPECT_TRUE(r.Change_StationList(255));
    EXPECT_FALSE(r.Change_DummySerial());
    EXPECT_FALSE(r.Change_HCMode());
    EXPECT_FALSE(r.Change_Warn(0));
    EXPECT_FALSE(r.Change_LSData(0));
    // The user gas edit is not lost: it waits for "Update".
    EXPECT_TRUE(held.rows[0]);
    EXPECT_FALSE(held.rows[1]);
}

} // namespace
