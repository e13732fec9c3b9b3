// kq7300-cli zero and span against the simulator: the calibration record rows
// (with the configured suffix), the certificate, and the exit codes when a
// file cannot be written.
#include "cli_harness.h"
#include "cli_options.h"
#include "report/pdf_tools.h"

namespace {

TEST_F(CliTest, ZeroAndSpanAppendTheCalibrationRecordAndWriteTheCertificate)
{
    Sim([](kqsim::State &s) {
        s.serialNo = QStringLiteral("KQ0042");
        s.gases[3].calFails = true;
    });
    WriteFile(QStringLiteral("KQ7300UserConfig.ini"), "Factory Record Suffix\t_A\r\n");

    const CliRun zero = Run({QStringLiteral("zero"), QStringLiteral("--certificate"), Path("zero.pdf")});
    EXPECT_EQ(zero.exitCode, 1) << zero.err.toStdString(); // the CO channel failed
    const CliRun span = Run({QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("1,3"),
                             QStringLiteral("--certificate"), Path("span.pdf")});
    ASSERT_EQ(span.exitCode, 0) << span.err.toStdString();

    const QList<QByteArray> lines = ReadFile(QStringLiteral("KQ7300_Calibration_A.csv")).split('\n');
    ASSERT_EQ(lines.size(), 9) << "header, five zero rows, two span rows, end";
    EXPECT_TRUE(lines.at(0).startsWith("\xEF\xBB\xBF" "PC Date/Time,Serial No.,"));
    const QList<QByteArray> o2 = lines.at(2).split(',');
    ASSERT_EQ(o2.size(), 13);
    EXPECT_EQ(o2.at(1), "KQ0042");
    EXPECT_EQ(o2.mid(4, 3), (QList<QByteArray>{"Zero", "2", "O2(40.0VOL%)"}));
    // The simulated oxygen reading drifts around 20.9 by a few tenths.
    bool isNumber = false;
    const double o2Before = o2.at(8).toDouble(&isNumber);
    EXPECT_TRUE(isNumber && o2Before > 20.0 && o2Before < 22.0)
        << "the reading before the run: " << o2.at(8).constData();
    EXPECT_TRUE(lines.at(4).contains(",Zero,4,CO(500ppm),,") && lines.at(4).contains(",Failed,,,\r"))
        << lines.at(4).constData();
    // The span reads the instrument's last-calibration values back.
    const QList<QByteArray> h2s = lines.at(7).split(',');
    ASSERT_EQ(h2s.size(), 13);
    EXPECT_EQ(h2s.mid(4, 6), (QList<QByteArray>{"Span", "3", "H2S(100.0ppm)", "10.0", h2s.at(8), "OK"}));
    EXPECT_EQ(h2s.at(10).left(4), QByteArray::number(QDate::currentDate().year()));
    EXPECT_EQ(h2s.at(12), "10.0\r");

    const QString zeroText = PdfText(Path("zero.pdf"));
    for (const char *text : {"Calibration Certificate", "KQ0042", "CH4(100%LEL)", "O2(40.0VOL%)", "CO(500ppm)", "Failed"})
        EXPECT_TRUE(zeroText.contains(QLatin1String(text))) << text << " not in:\n" << zeroText.toStdString();
    const QString spanText = PdfText(Path("span.pdf"));
    for (const char *text : {"KQ0042", "Span calibration", "CH4(100%LEL)", "H2S(100.0ppm)"})
        EXPECT_TRUE(spanText.contains(QLatin1String(text))) << text << " not in:\n" << spanText.toStdString();
    EXPECT_FALSE(spanText.contains(QStringLiteral("CO(500ppm)")));
}

TEST_F(CliTest, CalibrationDoneButRecordNotAppendedExitsWithFour)
{
    // A folder where the record file should be: the row cannot be appended.
    ASSERT_TRUE(QDir(Path(QString())).mkdir(QStringLiteral("KQ7300_Calibration.csv")));
    const CliRun run = Run({QStringLiteral("zero")});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.contains(QStringLiteral("KQ7300_Calibration.csv"))) << run.err.toStdString();
    EXPECT_EQ(SentCount(QStringLiteral("SZ,W,11111")), 1);
    EXPECT_FALSE(Sim().Snapshot().pump);
}

TEST_F(CliTest, UnwritableCertificateIsRefusedBeforeCalibrating)
{
    const CliRun run = Run({QStringLiteral("span"), QStringLiteral("--certificate"), Path("missing/span.pdf")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(SentCount(QStringLiteral("S2,W,")), 0);
    EXPECT_EQ(SentCount(QStringLiteral("BP,W,1")), 0);
    EXPECT_FALSE(QFile::exists(Path("KQ7300_Calibration.csv")));
}

TEST(CliCertificateOption, OnlyZeroAndSpanTakeItAndOnlyItNeedsTheGuiApplication)
{
    const struct {
        QStringList args;
        int message;   // 0: accepted
        bool writesPdf;
    } cases[] = {
        {{"zero"}, 0, false},
        {{"zero", "--certificate", "c.pdf"}, 0, true},
        {{"span", "--gases", "1", "--certificate", "c.pdf"}, 0, true},
        {{"zero", "--certificate"}, 20022, false},
        {{"zero", "--certificate", ""}, 20020, false},
        {{"info", "--certificate", "c.pdf"}, 20021, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        CliOptions options;
        CliParseError error;
        EXPECT_EQ(ParseCliArguments(c.args, &options, &error), c.message == 0);
        EXPECT_EQ(error.message, c.message);
        if (c.message == 0) {
            EXPECT_EQ(CliWritesPdf(options), c.writesPdf);
        }
    }
}

} // namespace
