// The calibration record CSV: one row per involved channel for zero, span and
// nitrogen runs, the last-calibration columns only where they were read
// back, and the shared writer's byte-order mark, CR LF, quoting and errors.
#include "app/calibration_record.h"
#include "app/csv_record.h"
#include "messages/messages.h"
#include "app/record_fixture.h"
#include "instrument/command_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One time for every run, so each expected row starts with the same date text.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

class CalibrationRecordTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// Leaves before and spanGas at their defaults; cases that need readings or span concentrations set
// them afterwards.
CalibrationRun MakeRun(CalibrationKind kind, std::array<bool, 5> involved, std::array<bool, 5> ok)
{
    CalibrationRun run;
    run.when = kWhen;
    run.kind = kind;
    run.involved = involved;
    run.ok = ok;
    return run;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A placeholder instead of empty data makes a failed open show in the assertion output.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST_F(CalibrationRecordTest, HeaderNamesEveryColumnInTheActiveLanguage)
{
    EXPECT_EQ(CalibrationRecordHeader().join(QLatin1Char(',')),
              QStringLiteral("PC Date/Time,Serial No.,Station ID,User ID,Calibration Type,Channel,Gas,"
                             "Span Gas Concentration,Reading Before,Result,Last Calibration Date,"
                             "Before Last Calibration,After Last Calibration"));
    SetLanguage(Language::Japanese);
    const QStringList ja = CalibrationRecordHeader();
    EXPECT_EQ(ja.at(7), QStringLiteral("校正ガス濃度"));
    EXPECT_EQ(ja.at(12), QStringLiteral("前回校正後の値"));
}

TEST_F(CalibrationRecordTest, RowsOfZeroSpanAndNitrogenRuns)
{
    clsInstrument record = FixtureRecord();
    // Enables channel 5 so the nitrogen run has a channel to use; its "vol%" unit appears in that
    // row's gas text.
    SetFixtureGas(record, 4, "CH4", 100, 1, 0, "vol%");
    // Read back after the span: channel 1 calibrated, channel 3 never was.
    record.CalibDate(0, DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(14, 8, 0))));
    record.CalibBefore(0, 48);
    record.CalibAfter(0, 50);
    // A zero date with no-value readings makes each history cell of channel 3 show "-----".
    record.CalibDate(2, 0);
    record.CalibBefore(2, NoValue);
    record.CalibAfter(2, NoValue);

    // Channel 4 is involved but not ok, so its row says Failed; channel 5 is left out.
    CalibrationRun zero = MakeRun(CalibrationKind::Zero, {true, true, true, true, false},
                              {true, true, true, false, false});
    zero.before = {0, 20.9f, 0.5f, 3, NoValue};

    CalibrationRun span = MakeRun(CalibrationKind::Span, {true, false, true, false, false},
                              {true, false, false, false, false});
    span.before = {48, 20.9f, 9.5f, 3, NoValue};
    // Span concentrations use the channel's decimals: 50 for CH4 with none, 10.0 for H2S with one;
    // zero rows leave this cell blank.
    span.spanGas = {50, NoValue, 10, NoValue, NoValue};
    // Only this run was read back, so only span rows fill the last three columns; zero and
    // nitrogen rows leave them empty.
    span.historyRead = true;

    // No reading before: the program's no-value text.
    const CalibrationRun nitrogen = MakeRun(CalibrationKind::Nitrogen, {false, false, false, false, true},
                                        {false, false, false, false, true});

    // The identity columns from the fixture, shared by every expected row.
    const QString id = QStringLiteral("2024/03/05 14:07:09,SN0001,PLANT-1,USER A,");
    const struct {
        const char *name;
        CalibrationRun run;
        QStringList rows;
    } cases[] = {
        {"zero: every usable channel, one failed", zero,
         {"Zero,1,CH4(100%LEL),,0,OK,,,", "Zero,2,O2(40.0VOL%),,20.9,OK,,,",
          "Zero,3,H2S(100.0ppm),,0.5,OK,,,", "Zero,4,CO(500ppm),,3,Failed,,,"}},
        {"span: the selected channels with their history", span,
         {"Span,1,CH4(100%LEL),50,48,OK,2024/03/05 14:08:00,48,50",
          "Span,3,H2S(100.0ppm),10.0,9.5,Failed,-----,-----,-----"}},
        {"nitrogen: channel 5", nitrogen, {"Nitrogen,5,CH4(vol%),,-----,OK,,,"}},
        {"nothing involved", MakeRun(CalibrationKind::Zero, {}, {}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        // Each row must have as many cells as the header, and CsvLine joins them as the file
        // would.
        for (const QStringList &row : CalibrationRecordRows(record, c.run)) {
            EXPECT_EQ(row.size(), CalibrationRecordHeader().size());
            got << CsvLine(row);
        }
        QStringList expected;
        for (const QString &row : c.rows)
            expected << id + row;
        EXPECT_EQ(got, expected);
    }
}

TEST_F(CalibrationRecordTest, CreatesWithBomAndHeaderThenAppendsQuotedRows)
{
    QTemporaryDir dir;
    clsInstrument record = FixtureRecord();
    // A comma puts the field in quotes and inner quotes are doubled, giving "A,B" and "SAY ""HI"""
    // in the row.
    record.StationID(QStringLiteral("A,B"));
    record.UserID(QStringLiteral("SAY \"HI\""));
    const CalibrationRun run = MakeRun(CalibrationKind::Zero, {true, false, false, false, false},
                                   {true, false, false, false, false});
    QString error;
    ASSERT_TRUE(AppendCalibrationRecord(record, run, dir.path(), "_X", &error)) << error.toStdString();
    ASSERT_TRUE(AppendCalibrationRecord(record, run, dir.path(), "_X", &error));

    const QByteArray data = ReadAll(dir.filePath(QStringLiteral("KQ7300_Calibration_X.csv")));
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF" "PC Date/Time,Serial No.,"));
    EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
    // The zero run sets no reading before, so that cell shows "-----".
    const QByteArray row = "2024/03/05 14:07:09,SN0001,\"A,B\",\"SAY \"\"HI\"\"\",Zero,1,CH4(100%LEL),,-----,OK,,,\r\n";
    EXPECT_TRUE(data.endsWith(row + row)) << data.constData();
    // Header and two rows give three CR LF.
    EXPECT_EQ(data.count("\r\n"), 3);
    EXPECT_EQ(data.count('\n'), 3); // no bare line feeds
}

TEST_F(CalibrationRecordTest, HeaderOnlyWhenTheFileIsNewOrEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(CalibrationRecordFileName(QString()));
    const CalibrationRun run = MakeRun(CalibrationKind::Zero, {true, false, false, false, false}, {});

    // A file someone emptied gets its header again.
    QFile(path).open(QIODevice::WriteOnly);
    ASSERT_TRUE(AppendCalibrationRecord(FixtureRecord(), run, dir.path(), QString()));
    EXPECT_TRUE(ReadAll(path).startsWith("\xEF\xBB\xBF" "PC Date/Time,"));

    // An existing record keeps what it holds and only gains the row.
    {
        QFile file(path);
        // One line without a byte-order mark stands for an existing record.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("earlier\r\n");
    }
    ASSERT_TRUE(AppendCalibrationRecord(FixtureRecord(), run, dir.path(), QString()));
    const QByteArray data = ReadAll(path);
    EXPECT_TRUE(data.startsWith("earlier\r\n2024/03/05 14:07:09,SN0001,")) << data.constData();
    // No byte-order mark is added to a file that already has content.
    EXPECT_FALSE(data.contains("\xEF\xBB\xBF"));
}

TEST_F(CalibrationRecordTest, WriteFailuresReportTheSystemsDescription)
{
    const CalibrationRun run = MakeRun(CalibrationKind::Zero, {true, false, false, false, false}, {});
    QTemporaryDir dir;
    QString error;
    // The parent folder is missing, so opening the file fails.
    EXPECT_FALSE(AppendCalibrationRecord(FixtureRecord(), run, dir.filePath(QStringLiteral("missing")),
                                         QString(), &error));
    EXPECT_FALSE(error.isEmpty());

    // A full disk shows only when the data is flushed.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    error.clear();
    // One header cell and one row of one cell are enough to reach the write.
    EXPECT_FALSE(AppendCsvRows(QStringLiteral("/dev/full"), {QStringLiteral("h")},
                               {{QStringLiteral("v")}}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
