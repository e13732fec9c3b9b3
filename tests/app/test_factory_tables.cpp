// The factory dialog's tables: parameter rows shown and read back, the end
// of an edit in the hydrocarbon gas table, the user gas collection and the
// leading-blank count of station names.

#include "app/factory_tables.h"
#include "messages/messages.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"

#include <gtest/gtest.h>

using namespace factory;

namespace {

// Every test starts in English so that item texts such as "Off" and the messages loaded through
// LoadMessage compare against English wording.
class FactoryTables : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    // Clearing the override after each test stops a language switched inside one test, as the
    // Japanese read-back test does, from reaching the tests after it.
    void TearDown() override { ClearLanguageOverride(); }
};

// ---------------------------------------------------------------- row writer

struct ShownCase
{
    // One-based row number, looked up with ParameterRow.
    int row;
    // Stored through the row's own setter before the text is read back.
    qint16 value;
    // ROM number given to the record first; only the row 8 cases vary it, because that row's item
    // list depends on it.
    qint32 rom;
    QString shown;
};

// A value that indexes the row's item list shows that item, and a value past the list shows as its
// plain number. For example, row 3 value 2 shows "2" and row 6 value 3 shows "3". Rows 12 to 14
// map an index to a number item, so row 12 value 3 shows "90" but value 7 shows "7". Rows 4 and 10
// always show the raw value.
TEST_F(FactoryTables, ListRowsShowTheirItemOrTheNumberOfAValueOutsideTheList)
{
    // Row 8 value 2 shows "H-HH" with ROM 4426 but "2" with ROM 4425, because the list for 4425
    // has only two items (see the next test).
    const ShownCase cases[] = {
        {2, 0, 5000, LoadMessage(Msg::Reset)}, {2, 1, 5000, LoadMessage(Msg::Latch)}, {2, 5, 5000, "5"},
        {3, 0, 5000, "Off"},     {3, 1, 5000, "On"},      {3, 2, 5000, "2"},
        {5, 1, 5000, "On"},
        {6, 0, 5000, LoadMessage(Msg::ConfirmToUse)}, {6, 1, 5000, LoadMessage(Msg::CannotUse)}, {6, 2, 5000, LoadMessage(Msg::None)},
        {6, 3, 5000, "3"},
        {7, 0, 5000, "Auto"},    {7, 1, 5000, "LEL"},     {7, 2, 5000, "vol"},
        {8, 2, 4426, "H-HH"},    {8, 2, 4425, "2"},       {8, 1, 4425, "L-LL"},
        {9, 0, 5000, "Off"},     {11, 1, 5000, "On"},
        {12, 0, 5000, "30"},     {12, 3, 5000, "90"},     {12, 7, 5000, "7"},
        {13, 4, 5000, "50"},     {13, -1, 5000, "-1"},
        {14, 2, 5000, "120"},    {15, 0, 5000, "Off"},
        {16, 1, 5000, "On"},     {17, 0, 5000, "Off"},    {18, 1, 5000, "On"},
        {4, 30, 5000, "30"},     {10, 0, 5000, "0"},
    };
    for (const ShownCase &c : cases) {
        // ParameterRow gives null for a number outside the table; the ASSERT stops the test before
        // that pointer is dereferenced.
        const ParamRow *row = ParameterRow(c.row);
        ASSERT_NE(row, nullptr) << c.row;
        // A fresh record for each case, so no value or ROM number from an earlier case carries
        // over.
        clsInstrument r;
        // The ROM number is set before the text is built, since ParameterText consults it for the
        // oxygen row.
        r.RomNumber(c.rom);
        (r.*row->set)(c.value);
        // The case's row and value go into the failure message, because one loop covers every row.
        EXPECT_EQ(ParameterText(*row, r), c.shown) << "row " << c.row << " value " << c.value;
    }
    // Row 1 is a text row: the spec number comes back as stored, not looked up in any list.
    clsInstrument r;
    r.SpecNo(QStringLiteral("STD-0001"));
    EXPECT_EQ(ParameterText(*ParameterRow(1), r), QStringLiteral("STD-0001"));
}

// Only the ROM number passed in changes the oxygen list: 4425 gives two items and 4426 adds
// "H-HH". Rows 6 and 14 get their fixed lists whatever number is passed, here 0.
TEST_F(FactoryTables, OxygenAlarmTypesDependOnTheProgram)
{
    const ParamRow &row = *ParameterRow(OxyAlarmRow);
    EXPECT_EQ(ParameterItems(row, 4425), QStringList({"H-L", "L-LL"}));
    EXPECT_EQ(ParameterItems(row, 4426), QStringList({"H-L", "L-LL", "H-HH"}));
    EXPECT_EQ(ParameterItems(*ParameterRow(6), 0), QStringList({LoadMessage(Msg::ConfirmToUse), LoadMessage(Msg::CannotUse), LoadMessage(Msg::None)}));
    EXPECT_EQ(ParameterItems(*ParameterRow(14), 0), QStringList({"60", "90", "120"}));
}

// The table holds exactly one row per caption, in caption order, numbered 1 to 18 without gaps.
// ParameterRow returns null for 0 and 19, the numbers just outside it.
TEST_F(FactoryTables, RowsCoverEveryCaptionOnce)
{
    // The position in this list fixes the row number: OxyAlarmType is eighth, so it must be the
    // caption of row 8.
    const int captions[] = {Msg::SpecNo, Msg::AlarmPattern, Msg::LoggerOverwrite, Msg::CalibrationTimeLimit,
                            Msg::CalLimitDisplay, Msg::CalLimitCheck, Msg::HcSelect, Msg::OxyAlarmType,
                            Msg::AutoBacklight, Msg::BacklightTime, Msg::AlarmFunction, Msg::BumpTestTime,
                            Msg::BumpTestThreshold, Msg::CalibrationTimeAfterBumpFail,
                            Msg::CalibrationAfterBumpFail, Msg::AutoZeroAdjustment,
                            Msg::ZeroAdjustmentOnDemand, Msg::ConfirmationBeep};
    // The size is checked first so that indexing ParameterRows inside the loop stays in range.
    ASSERT_EQ(ParameterRows().size(), std::size(captions));
    for (size_t i = 0; i < std::size(captions); ++i) {
        EXPECT_EQ(ParameterRows()[i].row, int(i) + 1);
        EXPECT_EQ(ParameterRows()[i].caption, captions[i]);
    }
    EXPECT_EQ(ParameterRow(0), nullptr);
    EXPECT_EQ(ParameterRow(19), nullptr);
}

// ---------------------------------------------------------------- row reader

struct ReadCase
{
    // Row number; 0 and 19 are tried as numbers with no row.
    int row;
    QString text;
    // Expected stored value; -1 where the row is not read back from a list (rows 1, 4 and 10) or
    // does not exist.
    qint16 value;
};

// Matching ignores case, so "AUTO" reads as 0 and "OFF" as 0. Number items match by value, so
// "50.0" on row 13 reads as 4, the same as "50". Text that matches nothing still yields a value.
// Row 2 "5" gives 1, row 6 "3" gives 2, row 7 "x" gives 1 and row 8 "2" gives 2. Unknown numbers
// on rows 12 to 14 give 0, and "2" on an On/Off row gives 1.
TEST_F(FactoryTables, RowReaderTurnsTheShownTextBackIntoTheValue)
{
    const ReadCase cases[] = {
        {2, LoadMessage(Msg::Reset), 0}, {2, LoadMessage(Msg::Reset).toUpper(), 0}, {2, LoadMessage(Msg::Latch), 1}, {2, "5", 1},
        {6, LoadMessage(Msg::ConfirmToUse), 0}, {6, LoadMessage(Msg::CannotUse), 1}, {6, LoadMessage(Msg::None), 2}, {6, "3", 2},
        {7, "Auto", 0}, {7, "AUTO", 0}, {7, "vol", 2}, {7, "VOL", 2}, {7, "LEL", 1}, {7, "x", 1},
        {8, "H-L", 0}, {8, "L-LL", 1}, {8, "H-HH", 2}, {8, "2", 2},
        {12, "30", 0}, {12, "45", 1}, {12, "60", 2}, {12, "90", 3}, {12, "75", 0},
        {13, "10", 0}, {13, "50", 4}, {13, "50.0", 4}, {13, "35", 0},
        {14, "60", 0}, {14, "90", 1}, {14, "120", 2}, {14, "7", 0},
        {3, "Off", 0}, {3, "OFF", 0}, {3, "On", 1}, {3, "2", 1},
        {5, "Off", 0}, {9, "On", 1}, {11, "Off", 0}, {15, "On", 1}, {16, "Off", 0},
        {17, "On", 1}, {18, "Off", 0},
        {1, "STD", -1}, {4, "30", -1}, {10, "30", -1}, {0, "x", -1}, {19, "Off", -1},
    };
    // Each case is reported with its row and text, since all rows share one loop.
    for (const ReadCase &c : cases)
        EXPECT_EQ(ReadParameterRow(c.row, c.text), c.value) << "row " << c.row << " " << c.text.toStdString();
}

// The language is switched inside the test. Items built from LoadMessage must then match the
// Japanese texts, and TearDown restores the override afterwards.
TEST_F(FactoryTables, JapaneseItemsReadBackToo)
{
    SetLanguage(Language::Japanese);
    EXPECT_EQ(ReadParameterRow(2, LoadMessage(Msg::Latch)), 1);
    EXPECT_EQ(ReadParameterRow(6, LoadMessage(Msg::CannotUse)), 1);
    EXPECT_EQ(ReadParameterRow(6, LoadMessage(Msg::None)), 2);
}

// ---------------------------------------------------------------- number rows

TEST_F(FactoryTables, NumberRowsTakeDigitsOnlyAndCheckTheirRangeWhenTheEditEnds)
{
    // ParameterTextAllowed only filters what may be typed. "366" passes on the calibration-limit
    // row even though it is out of range, "1a" is refused on the backlight row, and a list row
    // such as row 2 accepts any text.
    EXPECT_TRUE(ParameterTextAllowed(CalLimitRow, "366"));
    EXPECT_FALSE(ParameterTextAllowed(BackLightRow, "1a"));
    EXPECT_TRUE(ParameterTextAllowed(2, "abc"));
    // ParameterTextValid judges the finished edit. The calibration limit takes 1 to 365 and the
    // backlight takes up to 255. Blank text, zero, "0000030", "-1" and "1.5" are refused. On row 2
    // only a blank is refused.
    const struct
    {
        int row;
        const char *text;
        bool valid;
    } cases[] = {
        {CalLimitRow, "1", true},    {CalLimitRow, "365", true}, {CalLimitRow, "366", false},
        {CalLimitRow, "0", false},   {CalLimitRow, "", false},   {CalLimitRow, "   ", false},
        {CalLimitRow, "0000030", false},
        {BackLightRow, "255", true}, {BackLightRow, "256", false}, {BackLightRow, "-1", false},
        {BackLightRow, "1.5", false}, {2, " ", false}, {2, "Latch", true},
    };
    // Latin-1 conversion keeps the case texts byte for byte; the row and the text, quoted to show
    // blanks, go into the failure message.
    for (const auto &c : cases)
        EXPECT_EQ(ParameterTextValid(c.row, QString::fromLatin1(c.text)), c.valid) << c.row << " '" << c.text << "'";
}

// ---------------------------------------------------------------- gas table edits

struct GasEditCase
{
    // Chooses the column rule FinishGasEdit applies.
    GasColumn kind;
    QString typed;
    // The row's digit text, which sets the decimals of a full-scale value: digit " 0.01" gives
    // two, digit "1" gives none.
    QString digit;
    bool accepted;
    // Expected reformatted text, checked only for accepted edits.
    QString shown;
};

// Full scale is right-aligned in five characters with the decimals taken from the digit. "100"
// with digit "1" becomes "  100", and "50" with " 0.01" becomes "50.00". A result wider than five
// characters is refused instead of cut. Units are trimmed and must be one of the listed ones. Volt
// and ratio round to an integer, with halves going to the even one as the cases show: 12.5 becomes
// 12 and 13.5 becomes 14. Coefficients show the shortest text of their single, so "0.40000001"
// becomes "0.4", and values past the single range are refused.
TEST_F(FactoryTables, GasCellEditsAreReformattedOrRefused)
{
    const GasEditCase cases[] = {
        {GasColumn::FullScale, "100", "1", true, "  100"},
        {GasColumn::FullScale, "50", " 0.01", true, "50.00"},
        {GasColumn::FullScale, "100", " 0.01", false, ""},   // "100.00" needs 6 characters
        {GasColumn::FullScale, "123456", "1", false, ""},    // never cut to "23456"
        {GasColumn::FullScale, "-5", "1", false, ""},
        {GasColumn::FullScale, "abc", "1", false, ""},
        {GasColumn::FullScale, "12.5", "0.1", true, " 12.5"},
        {GasColumn::Digit, "0.05", "", true, " 0.05"},
        {GasColumn::Digit, "1", "", true, "    1"},
        {GasColumn::Digit, "0", "", false, ""},
        {GasColumn::Digit, "0.0001", "", false, ""},
        {GasColumn::Digit, ".0001", "", false, ""},
        {GasColumn::Unit, " ppm ", "", true, "ppm"},
        {GasColumn::Unit, "vol%", "", true, "vol%"},
        {GasColumn::Unit, "%", "", true, "%"},
        {GasColumn::Unit, "mg", "", false, ""},
        {GasColumn::Volt, "12.7", "", true, "13"},
        {GasColumn::Volt, "12.5", "", true, "12"},
        {GasColumn::Volt, "13.5", "", true, "14"},
        {GasColumn::Volt, "65535", "", true, "65535"},
        {GasColumn::Volt, "70000", "", false, ""},
        {GasColumn::Volt, "0.4", "", false, ""},
        {GasColumn::Volt, "x", "", false, ""},
        {GasColumn::Ratio, "2.5", "", true, "2"},
        {GasColumn::Ratio, "3.5", "", true, "4"},
        {GasColumn::Ratio, "1e300", "", false, ""},
        {GasColumn::Coefficient, "1.5e-6", "", true, "1.5e-06"},
        {GasColumn::Coefficient, "-0.25", "", true, "-0.25"},
        {GasColumn::Coefficient, "0.40000001", "", true, "0.4"},
        {GasColumn::Coefficient, "3.4028235e38", "", true, "3.4028235e+38"},
        {GasColumn::Coefficient, "1e39", "", false, ""},
        {GasColumn::Coefficient, "", "", false, ""},
    };
    for (const GasEditCase &c : cases) {
        QString shown;
        // FinishGasEdit returns whether the edit is kept and writes the text to show through the
        // pointer.
        const bool accepted = FinishGasEdit(c.kind, c.typed, c.digit, &shown);
        EXPECT_EQ(accepted, c.accepted) << int(c.kind) << " '" << c.typed.toStdString() << "'";
        // The shown text is compared only when both sides accept; a wrong acceptance is already
        // reported by the check above.
        if (accepted && c.accepted) {
            EXPECT_EQ(shown, c.shown) << int(c.kind) << " '" << c.typed.toStdString() << "'";
        }
    }
}

// Stored values are shown in full, not cut to the edit width. Full scale 123456 with Point 1
// becomes "123456.0", eight characters.
TEST_F(FactoryTables, StoredRowsShowWithoutCuttingAndWithTheWireVoltage)
{
    clsInstrument::SensorRow row;
    row.Name = QStringLiteral("Methane");
    row.FullScale = 123456;
    row.Digit = 0.5f;
    row.Point = 1;
    row.Unit = QStringLiteral("%LEL");
    // qint16(-1) has all sixteen bits set, and the voltage column shows it as the unsigned 65535.
    row.elem_vol = qint16(-1);
    row.Ratio = 132;
    row.Linear1_a = 1.2e-6;
    row.Linear2_d = -101;
    const QStringList texts = SensorRowTexts(row, true);
    // Checking the count first keeps the at() calls below in range.
    ASSERT_EQ(texts.size(), GasColumnsPerSensor);
    EXPECT_EQ(texts.at(1), QStringLiteral("123456.0"));
    EXPECT_EQ(texts.at(2), QStringLiteral("  0.5"));
    EXPECT_EQ(texts.at(4), QStringLiteral("65535"));
    EXPECT_EQ(texts.at(5), QStringLiteral("132"));
    EXPECT_EQ(texts.at(6), QStringLiteral("1.2e-06"));
    EXPECT_EQ(texts.at(13), QStringLiteral("-101"));
    // A negative full scale shows as five asterisks when the second argument is false.
    row.FullScale = -101;
    EXPECT_EQ(SensorRowTexts(row, false).at(1), QStringLiteral("*****"));
}

// IsZeroGroup is true only when all three texts read as zero. "-0.00000000" counts as zero, while
// "0.00000001" and an empty text do not.
TEST_F(FactoryTables, ZeroGroupNeedsThreeZeros)
{
    EXPECT_TRUE(IsZeroGroup("0.00000000", "0", "-0.00000000"));
    EXPECT_FALSE(IsZeroGroup("0.00000000", "0.00000001", "0"));
    EXPECT_FALSE(IsZeroGroup("", "0", "0"));
}

// ---------------------------------------------------------------- user gas collection

class UserGasCollection : public FactoryTables
{
protected:
    // User gas row 0 is filled and its change flags are cleared, so a raised Change_LSData can
    // only come from CollectUserGas. The shown texts are then taken as both the original and the
    // working copy, and each test edits the copy.
    void SetUp() override
    {
        FactoryTables::SetUp();
        record.LS_Name(0, QStringLiteral("USER-GAS"));
        record.LS_FullScale(0, 100);
        record.LS_Digit(0, 1);
        record.LS_Point(0, 0);
        record.LS_Unit(0, QStringLiteral("%LEL"));
        record.LS_elem_vol(0, 2700);
        record.LS_Ratio(0, 100);
        record.LS_Linear1_a(0, 1.23456789e-9); // shown as 0.00000000
        record.LS_Linear1_c(0, 1.0215);
        record.ClearChangeFlags();
        original = SensorRowTexts(record.LS_Row(0), false);
        texts = original;
    }

    // Record that CollectUserGas writes into.
    clsInstrument record;
    // original is what the table showed; texts is what it holds after the test's edits.
    QStringList original, texts;
    // One flag per cell for a cell the user edited; the braces start every flag false.
    std::array<bool, GasColumnsPerSensor> edited{};
};

// The texts equal the original and no cell is flagged, so nothing is parsed back. The coefficient
// keeps its exact stored value instead of the value of its rounded text.
TEST_F(UserGasCollection, UntouchedCellsAreNeverRoundedOrFlagged)
{
    CollectUserGas(record, 0, texts, original, edited);
    EXPECT_FALSE(record.Change_LSData(0));
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(0), 1.23456789e-9);
}

// These cells are not flagged as edited, yet their text differs from the original, and that alone
// makes CollectUserGas assign them. " 0.05" also sets Point to 2 from its two decimals. The
// unchanged coefficient keeps its exact value.
TEST_F(UserGasCollection, EditedCellsAreAssignedWhenTheirValueDiffers)
{
    texts[8] = QStringLiteral("1.10000000"); // c X
    texts[2] = QStringLiteral(" 0.05");      // digit with two decimals
    texts[0] = QStringLiteral("PROPANE");
    CollectUserGas(record, 0, texts, original, edited);
    EXPECT_TRUE(record.Change_LSData(0));
    EXPECT_EQ(record.LS_Linear1_c(0), double(1.1f)); // the single the wire carries
    EXPECT_FLOAT_EQ(record.LS_Digit(0), 0.05f);
    EXPECT_EQ(record.LS_Point(0), 2);
    EXPECT_EQ(record.LS_Name(0), QStringLiteral("PROPANE"));
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(0), 1.23456789e-9);
}

// A flagged cell is assigned the value of its text, here exactly 0, and the change flag rises.
TEST_F(UserGasCollection, AnEditedCellTakesTheSingleOfItsText)
{
    texts[6] = QStringLiteral("0"); // a X3 entered as 0
    edited[6] = true;
    CollectUserGas(record, 0, texts, original, edited);
    EXPECT_EQ(record.LS_Linear1_a(0), 0.0);
    EXPECT_TRUE(record.Change_LSData(0));
}

// Single-precision values (ratio, coefficients) travel as hex singles: each
// shows the shortest text that reads back to the same single, and that text
// typed again (an edit, even one the user made) gives the single bit for bit,
// so nothing is flagged.
TEST_F(UserGasCollection, SinglesShowTheirShortestTextAndReadBackBitForBit)
{
    // Each value is paired with the shortest text that reads back to the same single. For example,
    // 1.23456789e-9f needs eight significant digits, "1.2345679e-09", while 0.1f needs only "0.1".
    const struct
    {
        float value;
        const char *shown;
    } cases[] = {
        {1.0215f, "1.0215"},
        {0.4f, "0.4"},
        {1.23456789e-9f, "1.2345679e-09"},
        {1.5f, "1.5"},
        {-3.1e-4f, "-0.00031"},
        {100.0f, "100"},
        {0.0f, "0"},
        {0.1f, "0.1"},
        {-101.0f, "-101"},
        {16777216.0f, "16777216"},
        {3.4028235e38f, "3.4028235e+38"},
        {1.17549435e-38f, "1.1754944e-38"},
    };
    for (const auto &c : cases) {
        // A fresh record per case, so flags and values from the previous case play no part.
        clsInstrument r;
        // As read from the instrument: the double of the wire's single.
        r.LS_Linear1_a(0, double(c.value));
        r.LS_Linear2_d(0, double(c.value));
        r.LS_Ratio(0, c.value);
        r.ClearChangeFlags();
        // Copy taken before any reading back, to show later that the stored double is untouched.
        const clsInstrument before = r;
        const QStringList shown = SensorRowTexts(r.LS_Row(0), false);
        EXPECT_EQ(shown.at(5), QLatin1String(c.shown)) << c.shown;  // ratio
        EXPECT_EQ(shown.at(6), QLatin1String(c.shown)) << c.shown;  // a X3
        EXPECT_EQ(shown.at(13), QLatin1String(c.shown)) << c.shown; // (d)

        // Typed again as shown: the same text, and the same single.
        QString again;
        // The coefficient rule must turn the shown text back into itself.
        ASSERT_TRUE(FinishGasEdit(GasColumn::Coefficient, QLatin1String(c.shown), QString(), &again)) << c.shown;
        EXPECT_EQ(again, QLatin1String(c.shown));
        float read = 0;
        // The comparison goes through SingleToHex, so it checks the bits and not float equality.
        ASSERT_TRUE(ReadSingle(again, &read)) << c.shown;
        EXPECT_EQ(SingleToHex(read), SingleToHex(c.value)) << c.shown;

        // Every cell is flagged as edited and the texts equal the original, so every cell is read
        // back from its text. No change flag may rise, because each text gives back the same
        // single.
        std::array<bool, GasColumnsPerSensor> all{};
        all.fill(true);
        CollectUserGas(r, 0, shown, shown, all);
        EXPECT_FALSE(r.Change_LSData(0)) << c.shown;
        EXPECT_EQ(SingleToHex(float(r.LS_Linear1_a(0))), SingleToHex(c.value)) << c.shown;
        // The stored double must also be the same, not only its single.
        EXPECT_EQ(r.LS_Linear1_a(0), before.LS_Linear1_a(0)) << c.shown;
        EXPECT_EQ(SingleToHex(r.LS_Ratio(0)), SingleToHex(c.value)) << c.shown;
    }
}

// ---------------------------------------------------------------- station names

TEST_F(FactoryTables, LeadingBlanksOfAStationName)
{
    // Only blanks before the first other character count. An all-blank name counts every blank, an
    // empty name gives 0, and inner or trailing blanks are ignored.
    const struct
    {
        const char *name;
        int blanks;
    } cases[] = {{"", 0}, {"AB", 0}, {"  AB", 2}, {"   ", 3}, {" A B ", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(LeadingBlanks(QString::fromLatin1(c.name)), c.blanks) << "'" << c.name << "'";
}

} // namespace
