// The setting record CSV: columns, header texts, quoting, the byte-order
// mark and header on creation, and the decided column rules.
#include "messages/messages.h"
#include "app/record_fixture.h"
#include "app/setting_record.h"
#include "instrument/command_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A fixed time, so the date columns of each row compare with known text.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

class SettingRecordTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// Channel 0 takes columns 27 to 35, and channel 1 starts again with "Gas" at 36. The 256 station
// columns run from 72 to 327, and column 328 is the last.
TEST_F(SettingRecordTest, HeaderHas329TextsFromTheMessageTable)
{
    const QStringList h = SettingRecordHeader();
    ASSERT_EQ(h.size(), SettingRecordColumns);
    EXPECT_EQ(h.at(0), QStringLiteral("Action"));
    EXPECT_EQ(h.at(1), QStringLiteral("PC Date/Time"));
    EXPECT_EQ(h.at(4), QStringLiteral("ROM"));
    EXPECT_EQ(h.at(25), QStringLiteral("Calibration Time(sec) after Bump Test Failed"));
    EXPECT_EQ(h.at(27), QStringLiteral("Gas"));
    EXPECT_EQ(h.at(35), QStringLiteral("After Last Calibration"));
    EXPECT_EQ(h.at(36), QStringLiteral("Gas"));  // second channel starts
    EXPECT_EQ(h.at(72), QStringLiteral("Station1"));
    EXPECT_EQ(h.at(327), QStringLiteral("Station256"));
    EXPECT_EQ(h.at(328), QStringLiteral("Confermation Beep"));

    // The Japanese header must come from the message table and differ from the English one.
    SetLanguage(Language::Japanese);
    const QStringList ja = SettingRecordHeader();
    EXPECT_EQ(ja.at(0), MessageText(Language::Japanese, Msg::Action));
    EXPECT_NE(ja.at(0), h.at(0));
}

TEST_F(SettingRecordTest, RowColumns)
{
    clsInstrument r = FixtureRecord();
    // CalibDate is set from the day count DateTimeToDays returns, and column 33 shows it back as a
    // date.
    r.CalibDate(0, DateTimeToDays(QDateTime(QDate(2023, 12, 1), QTime(8, 30, 0))));
    r.CalibBefore(0, 48);
    r.CalibAfter(0, 50);
    r.Confirmation(1);
    r.BumpTime(3);
    r.BumpThreshold(4);
    // The kind fixes the text of column 0 ("Write" here).
    const QStringList row = SettingRecordRow(r, SettingRecordKind::Write, kNow);
    ASSERT_EQ(row.size(), SettingRecordColumns);
    EXPECT_EQ(row.at(0), QStringLiteral("Write"));
    EXPECT_EQ(row.at(1), QStringLiteral("2024/03/05 14:07:09"));
    EXPECT_EQ(row.at(2), QStringLiteral("2024/03/05 14:07:09"));  // no offset
    EXPECT_EQ(row.at(3), QStringLiteral("SN0001"));
    EXPECT_EQ(row.at(4), QStringLiteral("00123"));
    EXPECT_EQ(row.at(5), QStringLiteral("ABCD"));
    EXPECT_EQ(row.at(6), QStringLiteral("PLANT-1"));
    EXPECT_EQ(row.at(7), QStringLiteral("USER A"));
    EXPECT_EQ(row.at(8), QStringLiteral("Latch"));
    EXPECT_EQ(row.at(9), QStringLiteral("180"));
    EXPECT_EQ(row.at(12), QStringLiteral("30"));
    EXPECT_EQ(row.at(14), QStringLiteral("LEL"));
    EXPECT_EQ(row.at(15), QStringLiteral("L-LL"));
    EXPECT_EQ(row.at(20), QStringLiteral("300"));
    EXPECT_EQ(row.at(21), QStringLiteral("5"));
    EXPECT_EQ(row.at(23), QStringLiteral("90"));
    EXPECT_EQ(row.at(24), QStringLiteral("50"));
    // Channel 0, nine columns.
    const QStringList gas0 = row.mid(27, 9);
    // The nine columns of channel 0 in order: gas, five values right-aligned in five characters or
    // asterisks, the calibration date, and the before and after readings.
    EXPECT_EQ(gas0, (QStringList{"CH4", "   10", "   50", "*****", "*****", "   50",
                                 "2023/12/01 08:30:00", "   48", "   50"}));
    // Channel 3: calibration never done.
    EXPECT_EQ(row.at(27 + 27 + 6), QStringLiteral("-----"));
    // Channel 4 disabled: nine dashes.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(row.at(63 + i), QStringLiteral("-----")) << i;
    // The first and the last station columns.
    EXPECT_EQ(row.at(72), QStringLiteral("ST001"));
    EXPECT_EQ(row.at(327), QStringLiteral("ST256"));
    EXPECT_EQ(row.at(328), QStringLiteral("ON"));
}

// The offset counts days. 1.5 days is 36 hours, so 2024/03/05 14:07:09 becomes 2024/03/07
// 02:07:09, and -2/24 takes two hours off, giving 12:07:09.
TEST_F(SettingRecordTest, InstrumentTimeIsNowPlusTheOffset)
{
    clsInstrument r = FixtureRecord();
    r.SysDateOffset(1.5);  // instrument clock 36 hours ahead of the PC
    EXPECT_EQ(SettingRecordRow(r, SettingRecordKind::Read, kNow).at(2),
              QStringLiteral("2024/03/07 02:07:09"));
    r.SysDateOffset(-2.0 / 24);
    EXPECT_EQ(SettingRecordRow(r, SettingRecordKind::Read, kNow).at(2),
              QStringLiteral("2024/03/05 12:07:09"));
    // An offset giving no valid date makes the column fall back to the PC time.
    r.SysDateOffset(1e9);  // no valid date: the PC time
    EXPECT_EQ(SettingRecordRow(r, SettingRecordKind::Read, kNow).at(2),
              QStringLiteral("2024/03/05 14:07:09"));
}

// For each coded column, values 0 to n-1 show their item and value n shows an empty text, not a
// number.
TEST_F(SettingRecordTest, CodedColumnsAndTheirOutOfRangeValues)
{
    struct Case
    {
        int column;
        std::function<void(clsInstrument &, int)> set;
        QStringList texts;  // texts of the values 0, 1, 2, ...; the next value gives ""
    };
    const Case cases[] = {
        {25, [](clsInstrument &r, int v) { r.BumpFailCalTime(qint16(v)); }, {"60", "90", "120"}},
        {23, [](clsInstrument &r, int v) { r.BumpTime(qint16(v)); }, {"30", "45", "60", "90"}},
        {11, [](clsInstrument &r, int v) { r.CalCheck(qint16(v)); }, {"Confirm to use", "Can't use", "None"}},
        {14, [](clsInstrument &r, int v) { r.HcMode(qint16(v)); }, {"Auto", "LEL", "vol"}},
        {15, [](clsInstrument &r, int v) { r.AlarmO2(qint16(v)); }, {"H-L", "L-LL", "H-HH"}},
    };
    for (const Case &c : cases) {
        // The loop runs to texts.size() inclusive, so one value past the list is tried.
        for (int v = 0; v <= c.texts.size(); ++v) {
            clsInstrument r = FixtureRecord();
            c.set(r, v);
            const QStringList row = SettingRecordRow(r, SettingRecordKind::Read, kNow);
            ASSERT_EQ(row.size(), SettingRecordColumns) << c.column << " value " << v;
            // The column is reported one-based in the failure message.
            EXPECT_EQ(row.at(c.column), v < c.texts.size() ? c.texts.at(v) : QString())
                << "column " << c.column + 1 << " value " << v;
        }
    }
    // Two-state columns: AlarmMode 0 shows "Reset", DispCalLimit 1 shows "ON" and LogOverWrite 0
    // shows "OFF", in a row of the WriteID kind.
    clsInstrument r = FixtureRecord();
    r.AlarmMode(0);
    r.DispCalLimit(1);
    r.LogOverWrite(0);
    const QStringList row = SettingRecordRow(r, SettingRecordKind::WriteID, kNow);
    EXPECT_EQ(row.at(0), QStringLiteral("WriteID"));
    EXPECT_EQ(row.at(8), QStringLiteral("Reset"));
    EXPECT_EQ(row.at(10), QStringLiteral("ON"));
    EXPECT_EQ(row.at(13), QStringLiteral("OFF"));
}

TEST(CsvLine, QuotesFieldsWithCommasAndQuotes)
{
    // A field with a comma or a quote is quoted and its quotes are doubled; an empty field stays
    // empty with no quotes.
    EXPECT_EQ(CsvLine({"a", "b,c", "say \"hi\"", "", "plain"}),
              QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\",,plain"));
}

// The first append creates the file, named with the "_A" suffix, and writes the byte-order mark
// and header; the second adds only a row, so the mark appears once.
TEST_F(SettingRecordTest, CreatesWithBomAndHeaderThenAppendsRows)
{
    QTemporaryDir dir;
    clsInstrument r = FixtureRecord();
    r.StationList(0, QStringLiteral("A,B"));
    QString error;
    ASSERT_TRUE(AppendSettingRecord(r, SettingRecordKind::Read, dir.path(), "_A", kNow, &error))
        << error.toStdString();
    ASSERT_TRUE(AppendSettingRecord(r, SettingRecordKind::Write, dir.path(), "_A", kNow, &error));

    QFile file(QDir(dir.path()).filePath(QStringLiteral("KQ7300_Setting_A.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF" "Action,PC Date/Time,KQ-7300 Date/Time,"));
    EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
    // Lines end in CR LF, so splitting on LF leaves a trailing "\r" on each row and an empty last
    // piece.
    const QList<QByteArray> lines = data.split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two rows, empty after the last CR LF
    EXPECT_TRUE(lines.at(1).startsWith("Read,2024/03/05 14:07:09,"));
    EXPECT_TRUE(lines.at(2).startsWith("Write,"));
    EXPECT_TRUE(lines.at(2).endsWith("\r"));
    // The station "A,B" is quoted, and the fixture's next station follows unchanged.
    EXPECT_TRUE(lines.at(2).contains(",\"A,B\",ST002,"));
    EXPECT_EQ(lines.at(3), QByteArray());
}

// The folder does not exist, so the append fails and fills in the error text.
TEST_F(SettingRecordTest, UnwritableFolderReportsTheError)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AppendSettingRecord(FixtureRecord(), SettingRecordKind::Read, dir.filePath(QStringLiteral("missing")),
                                     QString(), kNow, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
