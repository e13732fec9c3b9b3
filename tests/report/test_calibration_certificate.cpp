// The calibration certificate: a one-page PDF whose text (extracted with
// pdftotext) holds the identity and each gas, in English and Japanese, with
// the font embedded; the values of the result table; write failures.
#include "messages/messages.h"
#include "app/record_fixture.h"
#include "instrument/command_set.h"
#include "report/calibration_certificate.h"
#include "report/pdf_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

class CertificateTest : public ::testing::Test
{
protected:
    // Every test starts in English, so expected texts do not depend on the machine's locale;
    // TearDown clears the override again.
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// A span of channels 1 and 3 at 2024-03-05 14:07:09: channel 1 passed (its
// history read back), channel 3 failed.
CalibrationRun SpanRun()
{
    // Each array holds one entry per channel, five in all, and uninvolved channels carry NoValue;
    // channel 3 reads 9.5 before and 9.0 after against a span gas of 10 and is marked failed.
    CalibrationRun run;
    run.when = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    run.kind = CalibrationKind::Span;
    run.involved = {true, false, true, false, false};
    run.ok = {true, false, false, false, false};
    run.before = {47, NoValue, 9.5f, NoValue, NoValue};
    run.after = {51, NoValue, 9.0f, NoValue, NoValue};
    run.spanGas = {50, NoValue, 10, NoValue, NoValue};
    run.historyRead = true;
    return run;
}

clsInstrument SpanRecord()
{
    clsInstrument record = FixtureRecord(); // serial SN0001, 180-day calibration interval
    // The stored history entry is dated seconds after the run and holds 48 and 50 instead of the
    // run's 47 and 51, so the table test can tell which source fills the before and after cells.
    record.CalibDate(0, DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30))));
    record.CalibBefore(0, 48);
    record.CalibAfter(0, 50);
    return record;
}

TEST_F(CertificateTest, PdfIsOnePageWithTheIdentityAndEveryGasInBothLanguages)
{
    const struct {
        Language language;
        QStringList texts;
    } cases[] = {
        {Language::English,
         {"Calibration Certificate", "SN0001", "PLANT-1", "USER A", "00123", "CH4(100%LEL)",
          "H2S(100.0ppm)", "Span calibration", "2024/03/05 14:07:09", "tech-a", "Signature",
          "Model KQ-7300", "Overall result: Fail", "47 %LEL", "9.0 ppm"}},
        {Language::Japanese,
         {"校正証明書", "SN0001", "PLANT-1", "CH4(100%LEL)", "H2S(100.0ppm)", "スパン校正",
          "校正担当者", "tech-a", "校正日時", "日付", "機種 KQ-7300", "合格", "総合判定: 不合格"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.texts.first().toStdString());
        SetLanguage(c.language);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
        QString error;
        // The error text is printed only when the write fails.
        ASSERT_TRUE(WriteCalibrationCertificatePdf(pdf, SpanRecord(), SpanRun(), QStringLiteral("tech-a"), &error))
            << error.toStdString();

        const QString text = PdfText(pdf);
        for (const QString &expected : c.texts)
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();
        // The gas of an uninvolved channel must not appear anywhere in the text.
        EXPECT_FALSE(text.contains(QStringLiteral("CO(500ppm)"))) << "channel 4 was not involved";

        // The whole certificate must fit on one A4 page.
        EXPECT_EQ(PdfPages(pdf), 1);
        EXPECT_TRUE(Poppler("pdfinfo", {pdf}).contains(QRegularExpression(QStringLiteral("Page size:.*\\(A4\\)"))));
        // The font travels with the file: every font line says "emb yes".
        const QString fonts = ExpectFontsEmbedded(pdf);
        if (c.language == Language::Japanese) {
            EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSansCJK")));
        }
    }
}

// The result table as plain text, one cell per line.
QStringList ResultCells(const clsInstrument &record, const CalibrationRun &run)
{
    QTextDocument document;
    document.setHtml(CalibrationCertificateHtml(record, run, QStringLiteral("tech-a")));
    QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    // The result cells lie between the last column header and the before/after note.
    const int first = int(lines.indexOf(QStringLiteral("Next Calibration Due")));
    const int last = int(lines.indexOf(LoadMessage(Msg::BeforeAfterNote)));
    // When either marker is missing or out of order, all lines come back, so the comparison fails
    // with the whole text shown.
    return first >= 0 && last > first ? lines.mid(first + 1, last - first - 1) : lines;
}

TEST_F(CertificateTest, ResultTableTakesBeforeAndAfterFromTheRightSourceAndDueDateFromTheInterval)
{
    const struct {
        const char *name;
        CalibrationRun run;
        QStringList cells; // channel, gas, span gas, before, after, result, next due
    } cases[] = {
        // Before and after are the readings around the run on every row,
        // passed or failed, each with its unit.
        {"span", SpanRun(),
         {"1", "CH4(100%LEL)", "50 %LEL", "47 %LEL", "51 %LEL", "OK", "2024/09/01",
          "3", "H2S(100.0ppm)", "10.0 ppm", "9.5 ppm", "9.0 ppm", "Failed", "-----"}},
        {"zero without history",
         [] {
             // The zero variant keeps only channel 1 and marks the history unread; its row shows
             // "-----" for the span gas, while before, after and the due date stay filled.
             CalibrationRun run = SpanRun();
             run.kind = CalibrationKind::Zero;
             run.historyRead = false;
             run.involved = {true, false, false, false, false};
             return run;
         }(),
         {"1", "CH4(100%LEL)", "-----", "47 %LEL", "51 %LEL", "OK", "2024/09/01"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList cells;
        // Blank cells are dropped, so the expected list holds only cells with text.
        for (const QString &cell : ResultCells(SpanRecord(), c.run))
            if (!cell.trimmed().isEmpty())
                cells << cell.trimmed();
        // Joining with | and comparing as std::string prints both full rows on a mismatch.
        EXPECT_EQ(cells.join(QLatin1Char('|')).toStdString(), c.cells.join(QLatin1Char('|')).toStdString());
    }
}

TEST_F(CertificateTest, OverallResultPassesOnlyWhenEveryChannelDid)
{
    const struct {
        const char *name;
        std::array<bool, 5> ok;
        int result; // message of the overall result
    } cases[] = {
        {"one failed", {true, false, false, false, false}, Msg::Fail},
        {"all passed", {true, false, true, false, false}, Msg::Pass},
    };
    for (const Language language : {Language::English, Language::Japanese}) {
        SetLanguage(language);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            CalibrationRun run = SpanRun();
            run.ok = c.ok;
            QTextDocument document;
            document.setHtml(CalibrationCertificateHtml(SpanRecord(), run, QStringLiteral("tech-a")));
            // The expected text is built from the messages themselves, so the check holds in both
            // languages.
            EXPECT_TRUE(document.toPlainText().contains(LoadMessage(Msg::OverallResult) + QStringLiteral(": ") + LoadMessage(c.result)))
                << document.toPlainText().toStdString();
        }
    }
    SetLanguage(Language::Japanese);
    EXPECT_EQ(LoadMessage(Msg::ResultOk), QStringLiteral("合格"));
}

TEST_F(CertificateTest, UnwritablePathIsAFailureWithTheReason)
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the write must fail.
    const QString pdf = dir.filePath(QStringLiteral("missing/certificate.pdf"));
    QString error;
    EXPECT_FALSE(WriteCalibrationCertificatePdf(pdf, SpanRecord(), SpanRun(), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    // No partial file may be left at the target path.
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST(PcUserName, FromUserElseUsername)
{
    // The three variables are saved first and restored at the end, so later tests see the original
    // environment.
    const QByteArray user = qgetenv("USER"), username = qgetenv("USERNAME"), logname = qgetenv("LOGNAME");
    // LOGNAME is cleared so only USER and USERNAME can supply the name.
    qunsetenv("LOGNAME");
    qputenv("USER", "alice");
    qputenv("USERNAME", "bob");
    // USER wins while both are set; once USER is unset, USERNAME is used.
    EXPECT_EQ(PcUserName(), QStringLiteral("alice"));
    qunsetenv("USER");
    EXPECT_EQ(PcUserName(), QStringLiteral("bob"));
    auto restore = [](const char *name, const QByteArray &value) {
        // qgetenv gives a null array for an unset variable, so that variable is removed again
        // rather than set to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("USER", user);
    restore("USERNAME", username);
    restore("LOGNAME", logname);
}

} // namespace
