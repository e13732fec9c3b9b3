// kq7300-cli bump end to end, on the tool's own in-process simulated
// instrument whose clock runs on the link's ticks: the gas timeline and the
// sensor faults decide the result; the exit code, the bump record, the
// history event and the certificate follow it.
#include "cli_harness.h"

#include "../report/pdf_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Expected in the second column of every record row and used as the key when History asks for past
// events.
const QString kSerial = QStringLiteral("K7300-240305-0127");
// Passed to --sim-gas; channel 3's value of 10 is the one the certificate test contrasts with a
// given 25.
constexpr const char *kGas = "20:1=50,2=12,3=10,4=100,5=50";

// The tool runs its own in-process simulator, so unlike CliTest nothing is skipped for lack of
// pseudo-terminals. All runs in one test share m_dir, so they append to the same record and
// history.
class CliBump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Global options come first and the bump subcommand last. --sim-faults is added only when
    // faults is non-empty, so the default runs without injected faults.
    CliRun Bump(const QStringList &args, const QString &faults = QString(), const QString &lang = QStringLiteral("en"))
    {
        // A 10 s time-out with 10 retries on 2 ms ticks: a busy machine
        // does not turn into lost readings.
        QStringList all{QStringLiteral("--tick-ms"),  QStringLiteral("2"),
                        QStringLiteral("--timeout"),  QStringLiteral("10"),
                        QStringLiteral("--retry"),    QStringLiteral("10"),
                        QStringLiteral("--lang"),     lang,
                        QStringLiteral("--workdir"),  m_dir.path(),
                        QStringLiteral("--simulate=inprocess"), QStringLiteral("--sim-link-time"),
                        QStringLiteral("--sim-gas"),  QString::fromLatin1(kGas)};
        if (!faults.isEmpty())
            all << QStringLiteral("--sim-faults") << faults;
        all << QStringLiteral("bump") << args;
        return RunTool(all, m_dir.path());
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QStringList RecordLines() const
    {
        QFile file(Path(QStringLiteral("KQ7300_Bump.csv")));
        // A missing record file gives an empty list, which RefusedInputRecordsNothing reads as
        // nothing recorded.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Rows end in CRLF; SkipEmptyParts drops the empty piece after the last one.
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QJsonArray History()
    {
        // Runs history with only the working folder and no link or simulator options, so the
        // events come from what earlier bump runs stored there.
        const CliRun run = RunTool({QStringLiteral("--workdir"), m_dir.path(), QStringLiteral("history"), kSerial,
                                    QStringLiteral("--json")},
                                   m_dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    }

    QTemporaryDir m_dir;
};

TEST_F(CliBump, PassAndDeadSensorExitCodesRecordsAndHistory)
{
    const CliRun pass = Bump({});
    EXPECT_EQ(pass.exitCode, 0) << pass.err.toStdString();
    EXPECT_TRUE(pass.out.contains(QStringLiteral("Bump test passed."))) << pass.out.toStdString();
    // There is one "passed after" line per channel, and the instrument has five channels.
    EXPECT_EQ(pass.out.count(QStringLiteral("passed after")), 5) << pass.out.toStdString();

    // Channel 4 (CO) is made dead; exit code 5 marks a failed bump, and the failure message goes
    // to standard error.
    const CliRun dead = Bump({}, QStringLiteral("dead-sensor=4"));
    EXPECT_EQ(dead.exitCode, 5) << dead.err.toStdString();
    EXPECT_TRUE(dead.out.contains(QStringLiteral("CO(500ppm): fresh air 0, peak"))
                && dead.out.contains(QStringLiteral("failed")))
        << dead.out.toStdString();
    EXPECT_TRUE(dead.err.contains(QStringLiteral("Bump test failed."))) << dead.err.toStdString();

    // One header, then five rows per run.
    const QStringList lines = RecordLines();
    // Both runs append to one file: 1 header plus 2 runs of 5 channels gives 11.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("PC Date/Time,Serial No.,Station ID,User ID,Channel,Gas,"
                                                     "Applied gas,Fresh-air reading,Peak reading,Seconds to pass,"
                                                     "Bump test time (s),Bump test threshold (%),Result")));
    // Checked on the raw bytes: the header must be preceded by the UTF-8 byte-order mark.
    QFile file(Path(QStringLiteral("KQ7300_Bump.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBFPC Date/Time,"));
    for (int i = 1; i <= 10; ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 13) << lines.at(i).toStdString();
        EXPECT_EQ(cells.at(1), kSerial);
        // The channel column cycles from 1 to 5. Row 6 gives (5 % 5) + 1 = 1, and row 9 gives (8 %
        // 5) + 1 = 4, the dead CO channel of the second run.
        EXPECT_EQ(cells.at(4), QString::number((i - 1) % 5 + 1));
        const bool failed = i == 9; // the second run's CO
        EXPECT_EQ(cells.at(12), failed ? QStringLiteral("Failed") : QStringLiteral("OK")) << i;
        // Seconds to pass is empty exactly on the failed row.
        EXPECT_EQ(cells.at(9).isEmpty(), failed) << i;
    }

    const QJsonArray events = History();
    QList<QJsonObject> bumps;
    for (const QJsonValue &v : events)
        if (v.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("bump"))
            bumps << v.toObject();
    // History holds both runs in order: the pass first, then the failure.
    ASSERT_EQ(bumps.size(), 2);
    EXPECT_EQ(bumps.at(0).value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    EXPECT_EQ(bumps.at(1).value(QStringLiteral("result")).toString(), QStringLiteral("Failed"));
    const QJsonArray channels = bumps.at(1).value(QStringLiteral("channels")).toArray();
    ASSERT_EQ(channels.size(), 5);
    // Index 3 is channel 4. Its dead sensor peaks at 2 or less, and its seconds to pass is stored
    // as JSON null.
    const QJsonObject co = channels.at(3).toObject();
    EXPECT_FALSE(co.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(co.value(QStringLiteral("spanGas")).toDouble(), 100);
    EXPECT_LE(co.value(QStringLiteral("peak")).toDouble(), 2);
    EXPECT_TRUE(co.value(QStringLiteral("secondsToPass")).isNull());
    // Channel 1 (CH4) passes from a fresh-air reading of 0, with a peak of at least 40 after more
    // than 10 s.
    const QJsonObject ch4 = channels.at(0).toObject();
    EXPECT_TRUE(ch4.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(ch4.value(QStringLiteral("freshAir")).toDouble(), 0);
    EXPECT_GT(ch4.value(QStringLiteral("secondsToPass")).toDouble(), 10);
    EXPECT_GE(ch4.value(QStringLiteral("peak")).toDouble(), 40);
}

TEST_F(CliBump, ListedChannelsAndGivenConcentrationsWithTheCertificate)
{
    // Channel 3's cylinder says 25 ppm where the timeline gives 10: the
    // reading never comes within 20 % of 25, so it fails.
    const QString pdf = Path(QStringLiteral("bump.pdf"));
    // --gases limits the run to channels 1 and 3, and --gas replaces channel 3's applied
    // concentration with 25.
    const CliRun run = Bump({QStringLiteral("--gases"), QStringLiteral("1,3"), QStringLiteral("--gas"),
                             QStringLiteral("3=25"), QStringLiteral("--certificate"), pdf});
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    const QStringList lines = RecordLines();
    // The file holds the header plus one row per listed channel.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(",1,CH4(100%LEL),50,"))) << lines.at(1).toStdString();
    // The given 25 is recorded as the applied gas, written with one decimal like the channel's
    // range.
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral(",3,H2S(100.0ppm),25.0,"))) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(",Failed")));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Bump Test Certificate"))) << text.toStdString();
    EXPECT_TRUE(text.contains(kSerial));
    EXPECT_TRUE(text.contains(QStringLiteral("Fail")));
}

TEST_F(CliBump, RefusedInputRecordsNothing)
{
    // Each case is refused input: oxygen at clean air, a concentration for a channel left out of
    // --gases, channel 6 beyond the five, and channel 1 given twice. Each must exit 2 with a
    // message and leave no record.
    struct Case {
        QStringList args;
    } cases[] = {
        {{QStringLiteral("--gas"), QStringLiteral("2=20.9")}}, // oxygen at clean air
        {{QStringLiteral("--gases"), QStringLiteral("1"), QStringLiteral("--gas"), QStringLiteral("2=18")}},
        {{QStringLiteral("--gas"), QStringLiteral("6=10")}},
        {{QStringLiteral("--gas"), QStringLiteral("1=5,1=6")}},
    };
    for (const Case &c : cases) {
        const CliRun run = Bump(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString() << run.err.toStdString();
        // RecordLines is empty both when the file is absent and when it holds nothing.
        EXPECT_TRUE(RecordLines().isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST_F(CliBump, JapaneseRecordHeader)
{
    // --lang ja switches the record header, and only channel 1 runs, so the file holds a header
    // plus one row.
    const CliRun run = Bump({QStringLiteral("--gases"), QStringLiteral("1")}, QString(), QStringLiteral("ja"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = RecordLines();
    ASSERT_EQ(lines.size(), 2);
    // The header must contain the Japanese names of the fresh-air and peak columns, in the same
    // order as the English header.
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("清浄空気指示値,最大指示値"))) << lines.at(0).toStdString();
}

} // namespace
