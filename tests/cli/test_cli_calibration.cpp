// kq7300-cli zero and span against the simulator: the calibration record rows
// (with the configured suffix), the certificate, and the exit codes when a
// file cannot be written.
#include "cli_harness.h"
#include "cli_options.h"
#include "report/pdf_tools.h"
#include "messages/message_ids.h"

#include <QRegularExpression>

namespace {

// Milliseconds to add to the host's clock for the instrument's clock to read
// `when` (local time).
qint64 ClockOffsetTo(const QDateTime &when)
{
    return QDateTime::currentDateTime().msecsTo(when);
}

TEST_F(CliTest, ZeroAndSpanAppendTheCalibrationRecordAndWriteTheCertificate)
{
    Sim([](kqsim::State &s) {
        s.serialNo = QStringLiteral("KQ0042");
        s.gases[3].calFails = true;
        // H2S reads around 5.0 in air (one step either way).
        s.gases[2].air = 5.0;
        // The instrument's clock, whatever the host's year.
        s.clockOffsetMs = ClockOffsetTo(QDateTime(QDate(2031, 6, 15), QTime(10, 0)));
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
    EXPECT_EQ(h2s.mid(4, 4), (QList<QByteArray>{"Span", "3", "H2S(100.0ppm)", "10.0"}));
    EXPECT_EQ(h2s.at(9), "OK");
    // The reading before the run, as the instrument showed it in air.
    EXPECT_TRUE((QList<QByteArray>{"4.5", "5.0", "5.5"}).contains(h2s.at(8)))
        << "the reading before the run: " << h2s.at(8).constData();
    // The last-calibration date is the instrument's, read back after the run.
    EXPECT_EQ(h2s.at(10).left(10), "2031/06/15");
    EXPECT_EQ(h2s.at(12), "10.0\r");

    const QString zeroText = PdfText(Path("zero.pdf"));
    for (const char *text : {"Calibration Certificate", "KQ0042", "CH4(100%LEL)", "O2(40.0VOL%)", "CO(500ppm)", "Failed"})
        EXPECT_TRUE(zeroText.contains(QLatin1String(text))) << text << " not in:\n" << zeroText.toStdString();
    const QString spanText = PdfText(Path("span.pdf"));
    for (const char *text : {"KQ0042", "Span calibration", "CH4(100%LEL)", "H2S(100.0ppm)"})
        EXPECT_TRUE(spanText.contains(QLatin1String(text))) << text << " not in:\n" << spanText.toStdString();
    EXPECT_FALSE(spanText.contains(QStringLiteral("CO(500ppm)")));
}

// The requests the tool sent, in order, as "XX,A" ("VP,R", "BP,W").
QStringList SentRequests(const QString &serialLog)
{
    static const QRegularExpression request(QStringLiteral("W : \\[STX\\]0001([A-Z0-9]{2},[A-Z])"));
    QStringList sent;
    for (const QString &line : serialLog.split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch match = request.match(line);
        if (match.hasMatch())
            sent << match.captured(1);
    }
    return sent;
}

TEST_F(CliTest, ZeroAndSpanReadOnlyTheIdentityAndIntervalBeforeThePump)
{
    const struct {
        QStringList args;
        QStringList afterPump; // every kind of request sent once the pump is on
    } cases[] = {
        {{"zero"}, {"BP,W", "GJ,R", "SA,R", "DN,R", "SZ,W", "SZ,C"}},
        {{"span", "--gases", "1"}, {"BP,W", "GJ,R", "SA,R", "DN,R", "S2,W", "SO,R"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        QFile::remove(Path(QStringLiteral("SerialLog.log")));
        const CliRun run = Run(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList sent = SentRequests(SerialLog());
        sent.removeAll(QStringLiteral("RC,R")); // the connect probes
        const int pumpOn = int(sent.indexOf(QStringLiteral("BP,W")));
        ASSERT_GE(pumpOn, 0) << sent.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(sent.mid(0, pumpOn).join(QLatin1Char(' ')).toStdString(), "VP,R XZ,R XS,R IN,R SC,R");
        QStringList kinds = sent.mid(pumpOn);
        kinds.removeDuplicates();
        EXPECT_EQ(kinds.join(QLatin1Char(' ')).toStdString(), c.afterPump.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(sent.last(), QStringLiteral("BP,W"));
        EXPECT_EQ(SentCount(QStringLiteral("BP,W,0")), 1);
    }
}

TEST_F(CliTest, ZeroRecordsEveryEnabledChannelWithTheInstrumentsResult)
{
    // Channel 2 has no span gas: it cannot be spanned but is zeroed.
    Sim([](kqsim::State &s) { s.gases[1].autoCal = -101; });
    const CliRun run = Run({QStringLiteral("zero")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = ReadFile(QStringLiteral("KQ7300_Calibration.csv")).split('\n');
    ASSERT_EQ(lines.size(), 7) << "header, five zero rows, end";
    EXPECT_TRUE(lines.at(2).contains(",Zero,2,O2(40.0VOL%),,") && lines.at(2).contains(",OK,"))
        << lines.at(2).constData();
    EXPECT_TRUE(run.out.contains(QStringLiteral("O2(40.0VOL%)  ") + QStringLiteral("Adjustment Complete.")))
        << run.out.toStdString();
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
        {{"zero", "--certificate"}, Msg::OptionNeedsValue, false},
        {{"zero", "--certificate", ""}, Msg::ImproperValue, false},
        {{"info", "--certificate", "c.pdf"}, Msg::UnknownOption, false},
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
