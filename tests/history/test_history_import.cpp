// Reading setting-record and calibration-record CSV files back into history
// events: the same ids the live recording gives the same rows, whatever the
// header's language and the byte-order mark; the refused lines with their
// line numbers and reasons.
#include "history/history_import.h"

#include "app/calibration_record.h"
#include "app/record_fixture.h"
#include "app/setting_record.h"
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

// Collects what ReadHistoryRecord reports: the events it produced, the lines it refused and the
// number of data rows it counted.
struct ReadBack {
    QList<HistoryEvent> events;
    QList<HistoryImportRefusal> refused;
    qint64 rows = 0;
};

// Feeds the bytes through a read-only QBuffer. The event sink returns true for every event, and
// refusals are appended in the order they are reported.
ReadBack Read(const QByteArray &data, const QString &name = QStringLiteral("record.csv"))
{
    ReadBack r;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    ReadHistoryRecord(
        buffer, name,
        [&r](HistoryEvent &&e) {
            r.events << e;
            return true;
        },
        [&r](const HistoryImportRefusal &refusal) { r.refused << refusal; }, &r.rows);
    return r;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened. A later header check then fails instead
    // of the test crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CalibrationRun MakeRun(CalibrationKind kind, std::array<bool, 5> involved, std::array<bool, 5> ok,
                   const QDateTime &when = kWhen)
{
    CalibrationRun run;
    run.when = when;
    run.kind = kind;
    run.involved = involved;
    run.ok = ok;
    // Fixed readings for all five channels. Only the involved ones end up in rows and events.
    run.before = {1.5f, 20.8f, 0, 3, -101};
    run.spanGas = {50, 12, 10, 100, -101};
    return run;
}

// Parameters are the language and whether the file keeps its byte-order mark.
class HistoryImportTest : public ::testing::TestWithParam<std::tuple<Language, bool>> {
protected:
    void SetUp() override { SetLanguage(std::get<0>(GetParam())); }
    void TearDown() override { ClearLanguageOverride(); }
    // The file as the program wrote it, the byte-order mark taken off when
    // the case asks (as a spreadsheet program may save it).
    QByteArray AsWritten(const QString &path) const
    {
        QByteArray data = FileBytes(path);
        // The three-byte mark is stripped only when the case asks for it and the file actually
        // starts with one.
        if (!std::get<1>(GetParam()) && data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        return data;
    }
    QTemporaryDir m_dir;
};

TEST_P(HistoryImportTest, SettingRowsGetTheIdsOfTheirLiveEvents)
{
    clsInstrument record = FixtureRecord();
    // A station name with a comma and a quote: a quoted field.
    record.StationID(QStringLiteral("A,\"B\""));
    record.SysDateOffset(0);
    const QDateTime later = kWhen.addSecs(3600);
    // Two rows in one settings file, an hour apart, of different kinds.
    ASSERT_TRUE(AppendSettingRecord(record, SettingRecordKind::Read, m_dir.path(), QString(), kWhen));
    ASSERT_TRUE(AppendSettingRecord(record, SettingRecordKind::WriteID, m_dir.path(), QString(), later));

    const ReadBack r = Read(AsWritten(m_dir.filePath(SettingRecordFileName(QString()))));
    EXPECT_TRUE(r.refused.isEmpty());
    EXPECT_EQ(r.rows, 2);
    ASSERT_EQ(r.events.size(), 2);
    // The live events for the same record, kind and time. The imported events must carry exactly
    // their ids.
    const HistoryEvent live[] = {SettingHistoryEvent(record, SettingRecordKind::Read, kWhen),
                                 SettingHistoryEvent(record, SettingRecordKind::WriteID, later)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.events[i].id, live[i].id);
        EXPECT_EQ(r.events[i].kind, live[i].kind);
        EXPECT_EQ(r.events[i].pcTime, live[i].pcTime);
        EXPECT_EQ(r.events[i].serial, QStringLiteral("SN0001"));
        EXPECT_EQ(r.events[i].station, QStringLiteral("A,\"B\""));
        EXPECT_EQ(r.events[i].programNumber, QStringLiteral("00123"));
        // Compares the imported settings through HistorySettingFields with the live snapshot,
        // field for field.
        EXPECT_EQ(HistorySettingFields(r.events[i]), live[i].settings);
    }
}

TEST_P(HistoryImportTest, CalibrationRunsGetTheIdsOfTheirLiveEvents)
{
    const clsInstrument record = FixtureRecord();
    const QList<CalibrationRun> runs = {
        MakeRun(CalibrationKind::Zero, {true, true, true, false, false}, {true, true, true, false, false}),
        // The same second, the same serial and kind: still a run of its own.
        MakeRun(CalibrationKind::Zero, {true, false, false, false, false}, {false, false, false, false, false}),
        MakeRun(CalibrationKind::Span, {false, true, false, true, false}, {false, true, false, true, false},
            kWhen.addSecs(60)),
    };
    for (const CalibrationRun &run : runs)
        ASSERT_TRUE(AppendCalibrationRecord(record, run, m_dir.path(), QString()));

    // The calibration file holds one row per involved channel: 3 + 1 + 2 = 6 rows. Those rows
    // regroup into three runs.
    const ReadBack r = Read(AsWritten(m_dir.filePath(CalibrationRecordFileName(QString()))));
    EXPECT_TRUE(r.refused.isEmpty());
    EXPECT_EQ(r.rows, 6);
    ASSERT_EQ(r.events.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const HistoryEvent live = CalibrationHistoryEvent(record, runs[i]);
        EXPECT_EQ(r.events[i].id, live.id) << i;
        EXPECT_EQ(r.events[i].operation, live.operation);
        EXPECT_EQ(r.events[i].result, live.result);
        ASSERT_EQ(r.events[i].channels.size(), live.channels.size());
        for (int c = 0; c < live.channels.size(); ++c) {
            EXPECT_EQ(r.events[i].channels[c].channel, live.channels[c].channel);
            EXPECT_EQ(r.events[i].channels[c].ok, live.channels[c].ok);
            EXPECT_EQ(r.events[i].channels[c].gas, live.channels[c].gas);
        }
    }
    // events[2] is the Span run with channels 1 and 3 involved. Its first channel carries span gas
    // 12.
    EXPECT_DOUBLE_EQ(r.events[2].channels[0].spanGas, 12);
    EXPECT_DOUBLE_EQ(r.events[0].channels[1].before, 20.8);
}

// Four instantiations: each language, with and without the mark.
INSTANTIATE_TEST_SUITE_P(LanguagesAndMarks, HistoryImportTest,
                         ::testing::Combine(::testing::Values(Language::English, Language::Japanese),
                                            ::testing::Bool()));

class HistoryImportRefusalTest : public ::testing::Test {
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

TEST_F(HistoryImportRefusalTest, EachRefusedLineNamesItsFileLineAndReason)
{
    QStringList good = SettingRecordRow(FixtureRecord(), SettingRecordKind::Read, kWhen);
    good[SettingColumn::Station] = QStringLiteral("two\r\nlines");   // a quoted line break
    QStringList badKind = good;
    badKind[SettingColumn::Kind] = QStringLiteral("Erase");
    QStringList badDate = good;
    badDate[SettingColumn::PcTime] = QStringLiteral("2024/13/45 10:00:00");
    QStringList noSerial = good;
    noSerial[SettingColumn::Serial] = QString();
    QStringList badInstrumentDate = good;
    badInstrumentDate[SettingColumn::InstrumentTime] = QStringLiteral("yesterday");
    QByteArray data = "\xEF\xBB\xBF" + CsvLine(SettingRecordHeader()).toUtf8() + "\r\n";
    data += CsvLine(good).toUtf8() + "\r\n";              // lines 2-3
    data += "Read,2024/03/05 14:07:09,short\r\n";          // line 4
    data += CsvLine(badKind).toUtf8() + "\r\n";           // lines 5-6
    data += "\r\n";                                       // line 7: empty, skipped
    data += CsvLine(badDate).toUtf8() + "\r\n";           // lines 8-9
    data += CsvLine(badInstrumentDate).toUtf8() + "\n";   // lines 10-11, LF only
    data += CsvLine(noSerial).toUtf8() + "\r\n";          // lines 12-13

    const ReadBack r = Read(data, QStringLiteral("old.csv"));
    EXPECT_EQ(r.rows, 6);
    ASSERT_EQ(r.events.size(), 1);
    EXPECT_EQ(r.events[0].station, QStringLiteral("two\r\nlines"));
    struct Expected {
        qint64 line;
        QString reason;
    };
    // Each refusal gives the first physical line of its record. The short row reports its actual
    // column count against the expected one.
    const Expected expected[] = {
        {4, QStringLiteral("wrong number of columns: 3 (expected 329)")},
        {5, QStringLiteral("unknown kind \"Erase\"")},
        {8, QStringLiteral("bad date \"2024/13/45 10:00:00\"")},
        {10, QStringLiteral("bad date \"yesterday\"")},
        {12, QStringLiteral("no serial number")},
    };
    ASSERT_EQ(r.refused.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.refused[i].file, QStringLiteral("old.csv"));
        EXPECT_EQ(r.refused[i].line, expected[i].line) << i;
        EXPECT_EQ(r.refused[i].reason, expected[i].reason) << i;
    }
}

TEST_F(HistoryImportRefusalTest, CalibrationRowsWithBadCellsAreRefused)
{
    const clsInstrument record = FixtureRecord();
    // A Zero run with four involved channels gives four rows. Each row below gets one bad cell.
    QList<QStringList> rows = CalibrationRecordRows(
        record, MakeRun(CalibrationKind::Zero, {true, true, true, true, false}, {true, true, true, true, false}));
    rows[0][4] = QStringLiteral("Bump");      // kind
    rows[1][5] = QStringLiteral("7");         // channel
    rows[2][9] = QStringLiteral("Maybe");     // result
    rows[3][10] = QStringLiteral("2024-03-05"); // last calibration date
    QByteArray data = CsvLine(CalibrationRecordHeader()).toUtf8() + "\r\n";
    for (const QStringList &row : rows)
        data += CsvLine(row).toUtf8() + "\r\n";
    const ReadBack r = Read(data);
    // Every row is refused, so no event is built from the remaining rows.
    EXPECT_TRUE(r.events.isEmpty());
    ASSERT_EQ(r.refused.size(), 4);
    const QString reasons[] = {QStringLiteral("unknown kind \"Bump\""), QStringLiteral("bad channel \"7\""),
                               QStringLiteral("bad result \"Maybe\""), QStringLiteral("bad date \"2024-03-05\"")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.refused[i].line, i + 2);
        EXPECT_EQ(r.refused[i].reason, reasons[i]);
    }
}

TEST_F(HistoryImportRefusalTest, AFileWithoutARecordHeaderIsRefusedWhole)
{
    const QStringList header = SettingRecordHeader();
    QStringList shifted = header;
    shifted[1] = QStringLiteral("When");
    // Two inputs: an unrelated header, and a setting-record header with one column renamed. Both
    // must be rejected before any data line is read.
    for (const QByteArray &data : {QByteArray("name,value\r\nA,1\r\n"), CsvLine(shifted).toUtf8() + "\r\nx\r\n"}) {
        const ReadBack r = Read(data);
        EXPECT_EQ(r.rows, 0);
        EXPECT_TRUE(r.events.isEmpty());
        ASSERT_EQ(r.refused.size(), 1);
        EXPECT_EQ(r.refused[0].line, 1);
        EXPECT_EQ(r.refused[0].reason, LoadMessage(Msg::ImportUnknownHeader));
    }
}

} // namespace
