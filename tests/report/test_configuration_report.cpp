// The configuration report: a PDF of at most two pages whose text holds the
// identity, every gas, the settings and the stations in English and Japanese
// with the font embedded; the station list and the clock offset as shown;
// write failures.
#include "app/factory_tables.h"
#include "messages/messages.h"
#include "app/record_fixture.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "report/configuration_report.h"
#include "report/pdf_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

// Each test starts in English and drops the language override when it ends, so a Japanese pass in
// one loop never carries into the next test.
class ConfigurationReportTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// Fixed report time; the report prints it as 2024/03/05 14:07:09, which the first test looks for.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

// Renders the report HTML through QTextDocument and returns its plain text, so content can be
// checked without writing a PDF; the operator name is always tech-a.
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
    // Gives channel 0 a calibration date, so 2024/02/01 appears among the expected items.
    record.CalibDate(0, DateTimeToDays(QDateTime(QDate(2024, 2, 1), QTime(9, 30, 0))));
    for (Language language : {Language::English, Language::Japanese}) {
        SCOPED_TRACE(language == Language::English ? "English" : "Japanese");
        // Switching the language changes what LoadMessage returns, so the captions in the expected
        // list are loaded after this call.
        SetLanguage(language);
        // A fresh temporary directory on each pass; it and the PDF inside it are removed when the
        // iteration ends.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        QString error;
        ASSERT_TRUE(WriteConfigurationReportPdf(pdf, record, kWhen, QStringLiteral("tech-a"), &error))
            << error.toStdString();

        // The page markers 1/2 and 2/2, together with the first and last station names, show that
        // the full station list runs onto the second page.
        QStringList expected{LoadMessage(Msg::ConfigurationReport), QStringLiteral("SN0001"), QStringLiteral("PLANT-1"),
                             QStringLiteral("00123"), QStringLiteral("2024/03/05 14:07:09"),
                             QStringLiteral("tech-a"), QStringLiteral("2024/02/01"),
                             LoadMessage(factory::ParameterRow(2)->caption), LoadMessage(Msg::IntervalTrendTime),
                             QStringLiteral("ST001"), QStringLiteral("ST256"), QStringLiteral("1/2"),
                             QStringLiteral("2/2")};
        for (int g = 0; g < 4; ++g)
            expected << GasCaption(record, g, true);
        // PdfText extracts the text of the written file, so the checks see what a reader of the
        // PDF would see.
        const QString text = PdfText(pdf);
        for (const QString &item : expected)
            EXPECT_TRUE(text.contains(item)) << item.toStdString() << " not in:\n" << text.toStdString();

        EXPECT_EQ(PdfPages(pdf), 2);
        // The returned font list is inspected only for Japanese, where the CJK font must be among
        // the embedded ones.
        const QString fonts = ExpectFontsEmbedded(pdf);
        if (language == Language::Japanese)
            EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansCJK")));
    }
}

TEST_F(ConfigurationReportTest, StationListShowsOnlyNamedEntriesWithLeadingBlanksMarked)
{
    clsInstrument record = FixtureRecord();
    // Clears every station name, so only the two entries set below are named.
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.StationList(k, QString());
    // Leading blanks are shown as middle dots, one per blank: the two blanks here give ··NORTH
    // GATE.
    record.StationList(4, QStringLiteral("  NORTH GATE"));
    record.StationList(200, QStringLiteral("SOUTH"));
    const QString text = PlainText(record);
    EXPECT_TRUE(text.contains(QStringLiteral("\u00B7\u00B7NORTH GATE"))) << text.toStdString();
    // Entries are numbered from 1, so index 200 shows as 201. The number and the name sit in
    // separate cells, which QTextDocument may separate by either a tab or a line end.
    EXPECT_TRUE(text.contains(QStringLiteral("201\tSOUTH")) || text.contains(QStringLiteral("201\nSOUTH")))
        << text.toStdString();
    // Names from the fixture such as ST001 must all be gone after clearing.
    EXPECT_FALSE(text.contains(QStringLiteral("ST0")));
    // The report also carries the legend that explains the dot mark.
    EXPECT_TRUE(text.contains(LoadMessage(Msg::LeadingBlankMark, {QStringLiteral("\u00B7")})));

    // Names made only of blanks count as unnamed, so the report falls back to the no-names
    // message.
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.StationList(k, QStringLiteral("    "));
    EXPECT_TRUE(PlainText(record).contains(LoadMessage(Msg::NoStationNames)));
}

TEST_F(ConfigurationReportTest, ClockOffsetIsSignedWithDaysWhenLarge)
{
    // Offsets are given in days. 5/86400 is 5 s, shown +00:00:05; -65/86400 is -65 s, shown
    // -00:01:05; -1.5 days is shown as -1d 12:00:00.
    const struct {
        double offsetDays;
        const char *shown;
    } cases[] = {{0, "+00:00:00"}, {5.0 / 86400, "+00:00:05"}, {-65.0 / 86400, "-00:01:05"},
                 {-1.5, "-1d 12:00:00"}};
    for (const auto &c : cases) {
        clsInstrument record = FixtureRecord();
        // The instrument clock is set five seconds after kWhen and must appear exactly as set,
        // whatever the offset.
        record.SysDate(DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 14))));
        record.SysDateOffset(c.offsetDays);
        const QString text = PlainText(record);
        EXPECT_TRUE(text.contains(QLatin1String(c.shown))) << c.shown;
        EXPECT_TRUE(text.contains(QStringLiteral("2024/03/05 14:07:14")));
    }
}

// The text of the cell after the one that holds `label`, in the report's
// plain text (cells end at a tab or a line end).
QString CellAfter(const QString &text, const QString &label)
{
    // A label that is not found gives a marker text, so the failing EXPECT_EQ names what was
    // missing.
    const int at = text.indexOf(label);
    if (at < 0)
        return QStringLiteral("<no %1>").arg(label);
    const QString rest = text.mid(at + label.size());
    // Skips the one separator character after the label and keeps the text up to the next tab,
    // line end or U+2029 paragraph separator. A label followed by a tab, ON and a line end gives
    // ON.
    return rest.mid(1).section(QRegularExpression(QStringLiteral("[\\t\\n\\x{2029}]")), 0, 0).trimmed();
}

TEST_F(ConfigurationReportTest, SettingsReadAsTheSettingRecordShowsThem)
{
    // Each case changes one setting on a fresh fixture record and names the label whose
    // neighbouring cell must read as given.
    struct Case
    {
        const char *name;
        std::function<void(clsInstrument &)> set;
        int label;
        QString shown;
    };
    const Case cases[] = {
        {"BeepAsOn", [](clsInstrument &r) { r.Confirmation(16); }, Msg::ConfirmationBeep, QStringLiteral("ON")},
        {"BeepOff", [](clsInstrument &r) { r.Confirmation(0); }, Msg::ConfirmationBeep, QStringLiteral("OFF")},
        {"OverwriteAsOn", [](clsInstrument &r) { r.LogOverWrite(3); }, Msg::LoggerOverwrite, QStringLiteral("ON")},
        {"CalLimitDays", [](clsInstrument &r) { r.CalLimit(180); }, Msg::CalInterval, QStringLiteral("180")},
    };
    for (const Case &c : cases) {
        clsInstrument record = FixtureRecord();
        c.set(record);
        EXPECT_EQ(CellAfter(PlainText(record), LoadMessage(c.label)), c.shown) << c.name;
    }
}

TEST_F(ConfigurationReportTest, UnusedStationEntriesAreLeftOut)
{
    clsInstrument record = FixtureRecord();
    // Sixteen dashes mark an unused entry; every entry is set that way except the one named below.
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.StationList(k, QString(16, QLatin1Char('-')));
    record.StationList(7, QStringLiteral("EAST"));
    QString text = PlainText(record);
    EXPECT_FALSE(text.contains(QString(16, QLatin1Char('-')))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("EAST")));
    // Returning the only named entry to dashes leaves no names at all, which brings back the
    // no-names message.
    record.StationList(7, QString(16, QLatin1Char('-')));
    EXPECT_TRUE(PlainText(record).contains(LoadMessage(Msg::NoStationNames)));
}

TEST_F(ConfigurationReportTest, CalibrationDueDateAndACheckedByLine)
{
    clsInstrument record = FixtureRecord();
    // 180 days from 2024/02/01, in the leap year 2024, lands on 2024/07/30, the due date checked
    // below.
    record.CalLimit(180);
    record.CalibDate(0, DateTimeToDays(QDateTime(QDate(2024, 2, 1), QTime(9, 30, 0))));
    const QString text = PlainText(record);
    EXPECT_TRUE(text.contains(LoadMessage(Msg::NextCalibrationDue)));
    EXPECT_TRUE(text.contains(QStringLiteral("2024/07/30"))) << text.toStdString();
    EXPECT_TRUE(text.contains(LoadMessage(Msg::CheckedBy)));
    EXPECT_TRUE(text.contains(LoadMessage(Msg::Signature)));
}

TEST_F(ConfigurationReportTest, NotesStandOnTheFirstPageAndJapaneseHeadingsStayWhole)
{
    clsInstrument record = FixtureRecord();
    for (Language language : {Language::English, Language::Japanese}) {
        SCOPED_TRACE(language == Language::English ? "English" : "Japanese");
        SetLanguage(language);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        // The note is passed to the writer as an extra line, and no error string is requested.
        const QString note = LoadMessage(Msg::EditsNotInReport, {QStringLiteral("3")});
        ASSERT_TRUE(WriteConfigurationReportPdf(pdf, record, kWhen, QStringLiteral("tech-a"), nullptr, {note}));
        // Runs pdftotext, limited to page 1 and writing to standard output.
        const QString first = Poppler("pdftotext", {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                    QStringLiteral("1"), pdf, QStringLiteral("-")});
        QString joined = first;
        // Whitespace is removed from both texts, so a note that wraps over several lines still
        // matches.
        joined.remove(QRegularExpression(QStringLiteral("\\s")));
        QString wanted = note;
        wanted.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(joined.contains(wanted)) << first.toStdString();
        // Every column heading of the gas table and every section heading
        // comes out whole: none is broken inside a word (an English one may
        // wrap at a blank).
        if (language != Language::Japanese)
            continue;
        // Compatibility forms (a radical for a character) read as the character.
        const QString text = PdfText(pdf).normalized(QString::NormalizationForm_KC);
        for (int heading : {Msg::Gas, Msg::Enable, Msg::Warning, Msg::Alarm, Msg::Stel, Msg::Twa,
                            Msg::AutoCal, Msg::LastCalibration, Msg::Before, Msg::After,
                            Msg::NextCalibrationDue, Msg::GasChannels, Msg::GeneralSettings, Msg::StationList,
                            Msg::CheckedBy})
            EXPECT_TRUE(text.contains(LoadMessage(heading).normalized(QString::NormalizationForm_KC)))
                << LoadMessage(heading).toStdString();
    }
}

TEST_F(ConfigurationReportTest, UnwritablePathIsAFailureWithTheReason)
{
    QTemporaryDir dir;
    // The parent directory missing does not exist, so the write must fail, fill in the error text
    // and leave no file behind.
    const QString pdf = dir.filePath(QStringLiteral("missing/report.pdf"));
    QString error;
    EXPECT_FALSE(WriteConfigurationReportPdf(pdf, FixtureRecord(), kWhen, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace
