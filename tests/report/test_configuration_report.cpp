// The configuration report: a PDF of at most two pages whose text holds the
// identity, every gas, the settings and the stations in English and Japanese
// with the font embedded; the station list and the clock offset as shown;
// write failures.
#include "app/factory_tables.h"
#include "app/messages.h"
#include "app/record_fixture.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "report/configuration_report.h"
#include "report/pdf_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

class ConfigurationReportTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

QString PlainText(const clsInstrument &record)
{
    QTextDocument document;
    document.setHtml(ConfigurationReportHtml(record, kWhen, QStringLiteral("tech-a")));
    return document.toPlainText();
}

// The fixture holds all 256 station names: the longest report there is.
TEST_F(ConfigurationReportTest, FullRecordFitsTwoNumberedPagesInBothLanguagesWithTheFontEmbedded)
{
    clsInstrument record = FixtureRecord();
    record.CalibDate(0, DateTimeToDays(QDateTime(QDate(2024, 2, 1), QTime(9, 30, 0))));
    for (Language language : {Language::English, Language::Japanese}) {
        SCOPED_TRACE(language == Language::English ? "English" : "Japanese");
        SetLanguage(language);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        QString error;
        ASSERT_TRUE(WriteConfigurationReportPdf(pdf, record, kWhen, QStringLiteral("tech-a"), &error))
            << error.toStdString();

        QStringList expected{LoadMessage(22300), QStringLiteral("SN0001"), QStringLiteral("PLANT-1"),
                             QStringLiteral("00123"), QStringLiteral("2024/03/05 14:07:09"),
                             QStringLiteral("tech-a"), QStringLiteral("2024/02/01"),
                             LoadMessage(factory::ParameterRow(2)->caption), LoadMessage(5223),
                             QStringLiteral("ST001"), QStringLiteral("ST256"), QStringLiteral("1/2"),
                             QStringLiteral("2/2")};
        for (int g = 0; g < 4; ++g)
            expected << GasCaption(record, g, true);
        const QString text = PdfText(pdf);
        for (const QString &item : expected)
            EXPECT_TRUE(text.contains(item)) << item.toStdString() << " not in:\n" << text.toStdString();

        EXPECT_EQ(PdfPages(pdf), 2);
        const QString fonts = ExpectFontsEmbedded(pdf);
        if (language == Language::Japanese)
            EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansCJK")));
    }
}

TEST_F(ConfigurationReportTest, StationListShowsOnlyNamedEntriesWithLeadingBlanksMarked)
{
    clsInstrument record = FixtureRecord();
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.StationList(k, QString());
    record.StationList(4, QStringLiteral("  NORTH GATE"));
    record.StationList(200, QStringLiteral("SOUTH"));
    const QString text = PlainText(record);
    EXPECT_TRUE(text.contains(QStringLiteral("\u00B7\u00B7NORTH GATE"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("201\tSOUTH")) || text.contains(QStringLiteral("201\nSOUTH")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ST0")));
    EXPECT_TRUE(text.contains(LoadMessage(22310, {QStringLiteral("\u00B7")})));

    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.StationList(k, QStringLiteral("    "));
    EXPECT_TRUE(PlainText(record).contains(LoadMessage(22309)));
}

TEST_F(ConfigurationReportTest, ClockOffsetIsSignedWithDaysWhenLarge)
{
    const struct {
        double offsetDays;
        const char *shown;
    } cases[] = {{0, "+00:00:00"}, {5.0 / 86400, "+00:00:05"}, {-65.0 / 86400, "-00:01:05"},
                 {-1.5, "-1d 12:00:00"}};
    for (const auto &c : cases) {
        clsInstrument record = FixtureRecord();
        record.SysDate(DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 14))));
        record.SysDateOffset(c.offsetDays);
        const QString text = PlainText(record);
        EXPECT_TRUE(text.contains(QLatin1String(c.shown))) << c.shown;
        EXPECT_TRUE(text.contains(QStringLiteral("2024/03/05 14:07:14")));
    }
}

TEST_F(ConfigurationReportTest, UnwritablePathIsAFailureWithTheReason)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("missing/report.pdf"));
    QString error;
    EXPECT_FALSE(WriteConfigurationReportPdf(pdf, FixtureRecord(), kWhen, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace
