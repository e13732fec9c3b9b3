// The change preview: which settings a write would change, with the captions
// and value texts the program shows.

#include "app/change_preview.h"
#include "app/messages.h"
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
};

class ChangePreviewTest : public ::testing::TestWithParam<PreviewCase>
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

TEST_P(ChangePreviewTest, ListsTheWrittenSettingsThatDiffer)
{
    const PreviewCase &c = GetParam();
    const clsInstrument read = FixtureRecord();
    clsInstrument written = read;
    c.change(written);
    if (c.flags == Flags::Update)
        FlagForUpdate(written);
    else if (c.flags == Flags::UpdateId)
        FlagForUpdateId(written);
    const std::vector<PreviewEntry> entries = ChangePreview(read, written);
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
     Flags::Update, {QStringLiteral("User gas (sensor 2) b X2: 0.00000000 \u2192 0.50000000")}},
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

TEST(ChangePreview, NothingToChangeSaysSoInBothLanguages)
{
    SetLanguage(Language::English);
    EXPECT_EQ(PreviewLines({}), QStringList{QStringLiteral("No setting differs from what was read from the instrument.")});
    SetLanguage(Language::Japanese);
    EXPECT_EQ(PreviewLines({}), QStringList{LoadMessage(22203)});
    EXPECT_NE(LoadMessage(22203), QStringLiteral("No setting differs from what was read from the instrument."));
    ClearLanguageOverride();
}

} // namespace
