// kq7300-cli report against the simulator: the configuration report of what
// was read, and an unwritable file refused before anything is sent.
#include "cli_harness.h"
#include "cli_options.h"
#include "report/pdf_tools.h"

namespace {

TEST_F(CliTest, ReportWritesThePdfOfWhatWasRead)
{
    // Station 8 (index 7) starts with two spaces. The report shows them as the two middle dots in
    // "8 ··GATE-8", so leading blanks stay visible.
    Sim([](kqsim::State &s) {
        s.serialNo = QStringLiteral("KQ0042");
        s.stations[7] = QStringLiteral("  GATE-8");
    });
    const CliRun run = Run({QStringLiteral("report"), Path("report.pdf")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QString text = PdfText(Path("report.pdf"));
    for (const char *expected : {"Configuration Report", "KQ0042", "CH4(100%LEL)", "O2(40.0VOL%)",
                                 "H2S(100.0ppm)", "CO(500ppm)", "Alarm pattern", "8 \u00B7\u00B7GATE-8"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    const int pages = PdfPages(Path("report.pdf"));
    // The report is expected to fit on one or two pages.
    EXPECT_TRUE(pages == 1 || pages == 2) << pages;
}

TEST_F(CliTest, UnwritableReportIsRefusedBeforeConnecting)
{
    // The PDF goes into a folder that does not exist, so the file cannot be written.
    const CliRun run = Run({QStringLiteral("report"), Path("missing/report.pdf")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("missing/report.pdf"))) << run.err.toStdString();
    // The serial log has no "W : " entry, so nothing was written to the link before the refusal.
    EXPECT_FALSE(SerialLog().contains(QStringLiteral("W : ")));
}

TEST(CliReportOption, TakesOneFileAndNeedsTheGuiApplication)
{
    CliOptions options;
    CliParseError error;
    ASSERT_TRUE(ParseCliArguments({QStringLiteral("report"), QStringLiteral("r.pdf")}, &options, &error));
    EXPECT_TRUE(CliWritesPdf(options));
    // Without a file name, "report" fails to parse. The same options object is reused, and only
    // the return value is checked.
    EXPECT_FALSE(ParseCliArguments({QStringLiteral("report")}, &options, &error));
}

} // namespace
