// The bump record CSV: its header in both languages, one row per involved
// channel with the fresh-air, peak and seconds-to-pass cells, and the file's
// byte-order mark, CR LF and append-only growth.
#include "app/bump_record.h"
#include "app/record_fixture.h"
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class BumpRecordTest : public ::testing::Test
{
protected:
    // The texts are checked in English; TearDown drops the override so later tests see the system
    // language.
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// Channels 1 and 2 tested: 1 passed after 14.2 s, 2 did not reach its band.
BumpRun MakeRun()
{
    BumpRun run;
    run.when = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    run.bumpSeconds = 45;
    run.thresholdPercent = 30;
    run.involved = {true, true, false, false, false};
    run.applied = {50, 12, -101, -101, -101};
    run.freshAir = {0.4f, 20.87f, -101, -101, -101};
    run.peak = {47, 17.5f, -101, -101, -101};
    // Channel 2 never passed, so its negative seconds leave that cell empty in the expected row.
    run.secondsToPass = {14.2, -1, -1, -1, -1};
    run.ok = {true, false, false, false, false};
    run.outcome = BumpOutcome::Failed;
    return run;
}

TEST_F(BumpRecordTest, HeaderInEitherLanguage)
{
    const QString en = QStringLiteral("PC Date/Time,Serial No.,Station ID,User ID,Channel,Gas,Applied gas,"
                                      "Fresh-air reading,Peak reading,Seconds to pass,Bump test time (s),"
                                      "Bump test threshold (%),Result");
    EXPECT_EQ(BumpRecordHeader().join(QLatin1Char(',')), en);
    EXPECT_EQ(BumpRecordHeader(Language::English).join(QLatin1Char(',')), en);
    SetLanguage(Language::Japanese);
    const QStringList ja = BumpRecordHeader();
    ASSERT_EQ(ja.size(), 13);
    EXPECT_EQ(ja.at(7), QStringLiteral("清浄空気指示値"));
    EXPECT_EQ(ja.at(8), QStringLiteral("最大指示値"));
    EXPECT_EQ(ja.at(12), MessageText(Language::Japanese, Msg::Result));
    // An explicit language wins over the active one.
    EXPECT_EQ(BumpRecordHeader(Language::English).join(QLatin1Char(',')), en);
}

TEST_F(BumpRecordTest, OneRowPerChannelAppendedWithBomOnce)
{
    QTemporaryDir dir;
    const clsInstrument record = FixtureRecord();
    const BumpRun run = MakeRun();
    QString error;
    ASSERT_TRUE(AppendBumpRecord(record, run, dir.path(), QStringLiteral("_B"), &error)) << error.toStdString();
    ASSERT_TRUE(AppendBumpRecord(record, run, dir.path(), QStringLiteral("_B"), &error));
    // The file name is "KQ7300_Bump" plus the suffix; only the first of the two appends writes the
    // byte-order mark and header.
    QFile file(dir.filePath(QStringLiteral("KQ7300_Bump_B.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF" "PC Date/Time,Serial No.,"));
    EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
    // Numbers follow each channel's decimals from the fixture: CH4 has none, so fresh air 0.4
    // shows as 0; O2 has one, so applied 12 shows as 12.0 and 20.87 as 20.9.
    const QByteArray rows = "2024/03/05 14:07:09,SN0001,PLANT-1,USER A,1,CH4(100%LEL),50,0,47,14.2,45,30,OK\r\n"
                            "2024/03/05 14:07:09,SN0001,PLANT-1,USER A,2,O2(40.0VOL%),12.0,20.9,17.5,,45,30,Failed\r\n";
    EXPECT_TRUE(data.endsWith(rows + rows)) << data.constData();
    // One header plus two rows per append gives five CR LF; an equal '\n' count means no bare line
    // feed.
    EXPECT_EQ(data.count("\r\n"), 5);
    EXPECT_EQ(data.count('\n'), 5);
}

TEST_F(BumpRecordTest, UnwritableFolderIsReported)
{
    QTemporaryDir dir;
    QString error;
    // The folder does not exist and is not created, so the append fails with a message.
    EXPECT_FALSE(AppendBumpRecord(FixtureRecord(), MakeRun(), dir.filePath(QStringLiteral("missing/deeper")),
                                  QString(), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
