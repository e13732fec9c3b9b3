// The change preview: which settings a write would change, with the captions
// and value texts the program shows.

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/update_checks.h"
#include "record_fixture.h"

#include <gtest/gtest.h>

#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

enum class Flags { Update, UpdateId, AsSet };

struct PreviewCase
{
    const char *name;
    std::function<void(clsInstrument &)> change;
    Flags flags;
    QStringList lines; // expected, in write order
    // The instrument's values before the change, when the fixture's differ.
    std::function<void(clsInstrument &)> instrument = {};
};

void PrintTo(const PreviewCase &c, std::ostream *os) { *os << c.name; }

class ChangePreviewTest : public ::testing::TestWithParam<PreviewCase>
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

TEST_P(ChangePreviewTest, ListsTheWrittenSettingsThatDiffer)
{
    const PreviewCase &c = GetParam();
    clsInstrument read = FixtureRecord();
    if (c.instrument) {
        c.instrument(read);
        read.ClearChangeFlags();
    }
    clsInstrument written = read;
    c.change(written);
    UserGasHold held;
    if (c.flags == Flags::Update)
        held = FlagForUpdate(written);
    else if (c.flags == Flags::UpdateId)
        FlagForUpdateId(written);
    const std::vector<PreviewEntry> entries = ChangePreview(read, written, held);
    QStringList lines;
    for (const PreviewEntry &entry : entries)
        lines << PreviewLine(entry);
    EXPECT_EQ(lines, c.lines) << lines.join(QLatin1Char('|')).toStdString();
}

const PreviewCase kCases[] = {
    {"GeneralSettingWithItsItemText", [](clsInstrument &r) { r.LogOverWrite(1); }, Flags::Update,
     {QStringLiteral("Logger Over Write: Off \u2192 On")}},
    {"LevelsWithTheChannelsDecimals",
     [](clsInstrument &r) {
         r.Warning(1, 19.0f);
         r.Alarm(0, 45);
     },
     Flags::Update,
     {QStringLiteral("Channel 2 (O2) Warning: 19.5 \u2192 19.0"),
      QStringLiteral("Channel 1 (CH4) Alarm: 50 \u2192 45")}},
    {"IdentityOnUpdateId",
     [](clsInstrument &r) {
         r.UserID(QStringLiteral("USER B"));
         r.Warning(0, 15); // not written by "Update ID"
     },
     Flags::UpdateId,
     {QStringLiteral("User ID (16 Characters): \"USER A\" \u2192 \"USER B\"")}},
    {"IdentityNotWrittenByUpdateIsLeftOut", [](clsInstrument &r) { r.UserID(QStringLiteral("USER B")); },
     Flags::Update, {}},
    {"StationEntryKeepsItsLeadingBlanks",
     [](clsInstrument &r) {
         r.StationList(4, QStringLiteral("  ST005"));
         r.StationList(9, QStringLiteral("ST010   ")); // trailing blanks: the same entry
         r.Change_StationList(4, true);
         r.Change_StationList(9, true);
     },
     Flags::Update, {QStringLiteral("Station ID No. 5: \"ST005\" \u2192 \"  ST005\"")}},
    {"SensorTableCoefficient",
     [](clsInstrument &r) {
         r.LS_Linear1_b(1, 0.5);
         r.Change_LSData(1, true);
     },
     Flags::Update, {QStringLiteral("User gas (sensor 2) b X2: 0 \u2192 0.5")}},
    // The wire carries the single: a change shows even where a fixed number
    // of decimals would show both values alike, and a double that is the
    // same single is no change.
    {"SensorTableCoefficientBelowAnyFixedDecimals",
     [](clsInstrument &r) {
         r.LS_Linear1_a(0, double(2.0e-9f));
         r.LS_Linear2_c(0, 1.0215); // the single 1.0215f, as read
         r.Change_LSData(0, true);
     },
     Flags::Update, {QStringLiteral("User gas (sensor 1) a X3: 1.2345679e-09 \u2192 2e-09")},
     [](clsInstrument &r) {
         r.LS_Linear1_a(0, double(1.23456789e-9f));
         r.LS_Linear2_c(0, double(1.0215f));
     }},
    {"SensorTableNegativeZero",
     [](clsInstrument &r) {
         r.LS_Linear1_d(1, -0.0); // -0 and 0 differ on the wire
         r.Change_LSData(1, true);
     },
     Flags::Update, {QStringLiteral("User gas (sensor 2) d: 0 \u2192 -0")}},
    // No channel uses the user gas: the edit is named, and said not written.
    {"UserGasNoChannelUses",
     [](clsInstrument &r) {
         r.LS_Name(0, QStringLiteral("PROPANE"));
         r.LS_Name(1, QStringLiteral("PROPANE"));
         r.LS_Linear1_c(1, 1.25);
         r.Alarm(0, 45);
     },
     Flags::Update,
     {QStringLiteral("User gas (sensor 1) Name: \"CH4\" \u2192 \"PROPANE\" (not written: no channel uses the user gas)"),
      QStringLiteral("User gas (sensor 2) Name: \"i-C4H10\" \u2192 \"PROPANE\" (not written: no channel uses the user gas)"),
      QStringLiteral("User gas (sensor 2) c X: 0 \u2192 1.25 (not written: no channel uses the user gas)"),
      QStringLiteral("Channel 1 (CH4) Alarm: 50 \u2192 45")}},
    {"GasOfAChannel",
     [](clsInstrument &r) {
         r.GasEnabled(4, true);
         r.GasName(4, QStringLiteral("CH4"));
         r.GasFullScale(4, 100);
         r.GasDesit(4, 1);
         r.GasUnit(4, QStringLiteral("vol%"));
     },
     Flags::Update,
     {QStringLiteral("Channel 5 (CH4) Enable: Off \u2192 On"),
      QStringLiteral("Channel 5 (CH4) Gas:  \u2192 CH4(vol%)"),
      QStringLiteral("Channel 5 (CH4) Digit:  \u2192 1")}},
    {"NothingChanged", [](clsInstrument &) {}, Flags::Update, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangePreviewTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PreviewCase> &info) {
                             return std::string(info.param.name);
                         });

// The number of settings and station entries waiting for "Update" is what
// the write will send: changed values only, without the user gas it leaves
// out.
TEST(ChangePreview, CountsWhatTheWriteSends)
{
    SetLanguage(Language::English);
    const clsInstrument read = FixtureRecord();
    clsInstrument written = read;
    written.LS_Name(0, QStringLiteral("PROPANE")); // channel 1 uses CH4
    written.LS_Ratio(0, 2);
    written.LogOverWrite(1);
    written.StationList(3, QStringLiteral("NEW 4"));
    written.StationList(7, QStringLiteral("NEW 8"));
    written.StationList(9, written.StationList(9)); // flagged, the same name
    written.StelTwaOnOff(0);                        // no write step sends it
    const UserGasHold held = FlagForUpdate(written);
    EXPECT_TRUE(held.Any());
    int settings = -1, stations = -1;
    CountSent(ChangePreview(read, written, held), &settings, &stations);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(stations, 2);

    // Held rows stay flagged for a later "Update".
    held.Raise(written);
    EXPECT_TRUE(written.Change_LSData(0));
    EXPECT_FALSE(written.Change_LSData(1)); // not edited
    // Once channel 1 uses the user gas, "Update" sends it.
    written.GasName(0, QStringLiteral("PROPANE"));
    clsInstrument again = written;
    EXPECT_FALSE(FlagForUpdate(again).Any());
    CountSent(ChangePreview(read, again, {}), &settings, &stations);
    EXPECT_EQ(settings, 4); // name, ratio, gas of channel 1 and logger overwrite
    ClearLanguageOverride();
}

TEST(ChangePreview, NothingToChangeSaysSoInBothLanguages)
{
    SetLanguage(Language::English);
    EXPECT_EQ(PreviewLines({}), QStringList{QStringLiteral("No setting differs from what was read from the instrument.")});
    SetLanguage(Language::Japanese);
    EXPECT_EQ(PreviewLines({}), QStringList{LoadMessage(Msg::NoSettingDiffers)});
    EXPECT_NE(LoadMessage(Msg::NoSettingDiffers), QStringLiteral("No setting differs from what was read from the instrument."));
    ClearLanguageOverride();
}

} // namespace
