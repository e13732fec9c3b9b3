// kq7300-cli and the history: the events of reads, writes, calibration runs
// and service operations against the simulated instrument, listed by
// `fleet` and `history` without an instrument; `history import` of record
// files in both languages, with and without a byte-order mark, adding each
// row once; the spool when the database cannot be written.
#include "cli_harness.h"

#include "messages/messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Gives the English text of message id with its placeholders filled from args and trimmed, so a
// test can find it inside a longer stdout or stderr with contains().
QString En(int id, const QStringList &args = {})
{
    return ExpandPlaceholders(MessageText(Language::English, id), args).trimmed();
}

// Sets every enabled channel's calibration date; the oldest is `oldest`.
void CalibratedOn(kqsim::State &s, const QDate &oldest, int calLimit)
{
    // calLimit is the number of days a calibration stays valid; the tests expect the due date to
    // be the oldest date plus this, e.g. 85 days ago plus 90 gives a due date 5 days ahead.
    s.calLimit = calLimit;
    // g counts enabled channels only, so with five enabled channels the dates run oldest, oldest+1
    // … oldest+4, all at 09:00; disabled channels keep their date and do not move the counter,
    // which keeps `oldest` the earliest date.
    int g = 0;
    for (kqsim::GasChannel &gas : s.gases)
        if (gas.enabled)
            gas.calDate = QDateTime(oldest.addDays(g++), QTime(9, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Adds offline runs, JSON parsing of stdout and the import summary parser to CliTest; Run, Sim,
// Path and m_dir come from CliTest, and every offline run shares m_dir with the simulator runs, so
// they see one history.
class CliHistoryTest : public CliTest {
protected:
    // The tool without a port or simulator: the history commands need none.
    CliRun Offline(const QStringList &args, const QString &lang = QStringLiteral("en"))
    {
        // The work folder is the test folder, so offline runs open the same default database and
        // record files the earlier runs left there.
        QStringList all{QStringLiteral("--lang"), lang, QStringLiteral("--workdir"), m_dir.path()};
        return RunTool(all + args, m_dir.path());
    }

    // Parses stdout as one JSON document and returns its top-level array; a parse error fails the
    // test with both streams printed, and the array is then empty, so later size checks fail
    // rather than index out of range.
    QJsonArray Json(const CliRun &run)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString() << run.err.toStdString();
        return doc.array();
    }

    // "R rows read, A events added, F rows refused."
    static std::array<int, 3> Summary(const CliRun &run)
    {
        // Static, so the pattern is built once for all calls; it matches the English wording only,
        // so a run with --lang ja yields {-1, -1, -1}.
        static const QRegularExpression numbers(QStringLiteral("(\\d+) rows read, (\\d+) events added, (\\d+) rows refused"));
        const QRegularExpressionMatch m = numbers.match(run.out);
        // -1 in all three places marks "no summary line", a value no real count takes, so any
        // comparison with expected counts fails visibly.
        if (!m.hasMatch())
            return {-1, -1, -1};
        return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    }
};

// Five live commands against one simulator build a history, which the offline fleet and history
// commands must then report without touching the instrument or the serial log.
TEST_F(CliHistoryTest, ReadUpdateAndZeroShowInFleetAndHistory)
{
    // 85 days ago with a 90-day limit puts the due date 5 days ahead, inside the default 7-day
    // window, so the state is "due".
    const QDate oldest = QDate::currentDate().addDays(-85);
    Sim([&](kqsim::State &s) {
        s.serialNo = QStringLiteral("KQ-HIST-1");
        s.stationId = QStringLiteral("BENCH 3");
        s.userId = QStringLiteral("ANNA");
        CalibratedOn(s, oldest, 90);
    });
    // The order of these runs gives the event order checked below: read, write, calibration,
    // service; export adds no event of its own, as the count of four events shows.
    ASSERT_EQ(Run({QStringLiteral("save-record")}).exitCode, 0);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    const CliRun apply = Run({QStringLiteral("apply"), Path("a.seq")});
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();
    const CliRun zero = Run({QStringLiteral("zero")});
    ASSERT_EQ(zero.exitCode, 0) << zero.err.toStdString();
    ASSERT_EQ(Run({QStringLiteral("clear-logger")}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(Path("kq7300.sqlite")));
    // Kept to prove the offline runs below leave the serial log byte for byte as it was.
    const QByteArray serialLog = ReadFile(QStringLiteral("SerialLog.log"));

    // No instrument: the serial log stays as the last run left it.
    const CliRun fleet = Offline({QStringLiteral("fleet"), QStringLiteral("--json")});
    ASSERT_EQ(fleet.exitCode, 0) << fleet.err.toStdString();
    const QJsonArray rows = Json(fleet);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.at(0).toObject();
    EXPECT_EQ(row.value("serial").toString(), QStringLiteral("KQ-HIST-1"));
    EXPECT_EQ(row.value("station").toString(), QStringLiteral("BENCH 3"));
    EXPECT_EQ(row.value("user").toString(), QStringLiteral("ANNA"));
    EXPECT_EQ(row.value("calibrationDue").toString(), oldest.addDays(90).toString(Qt::ISODate));
    // Due in 5 days: due within the default 7.
    EXPECT_EQ(row.value("state").toString(), QStringLiteral("due"));

    const CliRun text = Offline({QStringLiteral("fleet")});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(En(Msg::FleetCalibrationDue)));
    EXPECT_TRUE(text.out.contains(QStringLiteral("KQ-HIST-1")));
    EXPECT_TRUE(text.out.contains(oldest.addDays(90).toString(QStringLiteral("yyyy/MM/dd"))));

    const CliRun history = Offline({QStringLiteral("history"), QStringLiteral("KQ-HIST-1"), QStringLiteral("--json")});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonArray events = Json(history);
    QStringList kinds;
    for (const QJsonValue &e : events)
        kinds << e.toObject().value("kind").toString();
    EXPECT_EQ(kinds, (QStringList{"read", "write", "calibration", "service"}));
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events.at(0).toObject().value("settings").toArray().size(), 329);
    EXPECT_EQ(events.at(2).toObject().value("operation").toString(), QStringLiteral("Zero"));
    EXPECT_EQ(events.at(2).toObject().value("channels").toArray().size(), 5);
    EXPECT_EQ(events.at(3).toObject().value("operation").toString(), QStringLiteral("clear-logger"));
    EXPECT_EQ(events.at(3).toObject().value("serial").toString(), QStringLiteral("KQ-HIST-1"));

    const CliRun lines = Offline({QStringLiteral("history"), QStringLiteral("KQ-HIST-1")});
    // Exactly one text line for the zero run: the calibration event is neither missing nor listed
    // twice.
    EXPECT_EQ(lines.out.count(QStringLiteral("  calibration  Zero  OK")), 1) << lines.out.toStdString();
    EXPECT_EQ(ReadFile(QStringLiteral("SerialLog.log")), serialLog);

    // The rows the runs appended were recorded live: importing them adds nothing.
    const CliRun import = Offline({QStringLiteral("history"), QStringLiteral("import"),
                                   Path("KQ7300_Setting.csv"), Path("KQ7300_Calibration.csv")});
    EXPECT_EQ(import.exitCode, 0) << import.err.toStdString();
    // Every row in both record files is read but none is added or refused: rows already stored
    // live count as duplicates, not as errors.
    EXPECT_EQ(Summary(import), (std::array<int, 3>{7, 0, 0}));
}

// Three instruments due in 80, 5 and -10 days; --due-within N keeps those due within N days,
// overdue ones included.
TEST_F(CliHistoryTest, DueWithinKeepsOnlyInstrumentsDueOrOverdue)
{
    const QDate today = QDate::currentDate();
    // Three instruments, each in its own simulator, one history.
    const struct {
        const char *serial;
        int daysAgo;  // the oldest calibration
        const char *state;
    } units[] = {{"KQ-OK", 10, "ok"}, {"KQ-DUE", 85, "due"}, {"KQ-LATE", 100, "overdue"}};
    // Each unit gets its own simulator but writes into the shared m_dir, so one database ends up
    // holding three serials.
    for (const auto &u : units) {
        auto sim = StartSimulator([&](kqsim::State &s) {
            s.serialNo = QLatin1String(u.serial);
            CalibratedOn(s, today.addDays(-u.daysAgo), 90);
        });
        QStringList args = FastLinkOptions();
        args << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << m_dir.path()
             << QStringLiteral("--port") << sim->PortName() << QStringLiteral("save-record");
        ASSERT_EQ(RunTool(args, m_dir.path()).exitCode, 0) << u.serial;
    }
    // Rows come back in serial order, not due order; 30 keeps the 5-day and overdue units, 0 keeps
    // only the overdue one, 90 reaches the 80-day one too.
    const struct {
        QStringList options;
        QStringList serials;
    } cases[] = {
        {{}, {"KQ-DUE", "KQ-LATE", "KQ-OK"}},
        {{QStringLiteral("--due-within"), QStringLiteral("30")}, {"KQ-DUE", "KQ-LATE"}},
        {{QStringLiteral("--due-within"), QStringLiteral("0")}, {"KQ-LATE"}},
        {{QStringLiteral("--due-within"), QStringLiteral("90")}, {"KQ-DUE", "KQ-LATE", "KQ-OK"}},
    };
    for (const auto &c : cases) {
        const CliRun run = Offline(QStringList{QStringLiteral("fleet"), QStringLiteral("--json")} + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList serials;
        // Besides the filter, each row's state must match its unit whatever options were given.
        for (const QJsonValue &row : Json(run)) {
            serials << row.toObject().value("serial").toString();
            for (const auto &u : units)
                if (serials.last() == QLatin1String(u.serial))
                    EXPECT_EQ(row.toObject().value("state").toString(), QLatin1String(u.state)) << u.serial;
        }
        EXPECT_EQ(serials, c.serials) << c.options.join(' ').toStdString();
    }
    // CSV: a header and one line per instrument, the state last.
    const CliRun csv = Offline({QStringLiteral("fleet"), QStringLiteral("--csv")});
    // SkipEmptyParts drops the empty part after the final newline, leaving the header plus three
    // rows.
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(0).endsWith(En(Msg::FleetState)));
    // Index 2 is KQ-LATE because CSV rows follow the same serial order as the JSON: header, DUE,
    // LATE, OK.
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("KQ-LATE,")));
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(",overdue")));
}

TEST_F(CliHistoryTest, ImportTakesBothLanguagesWithAndWithoutMarkOnce)
{
    // Record files written by the tool in each language, in folders of their
    // own, each language on its own instrument (two zero runs of one
    // instrument in the same second, with the same readings, would be one
    // and the same row).
    QStringList files;
    // Each language has its own simulator with a distinct serial and its own folder, hence its own
    // database, so the import below starts from an empty history in m_dir.
    for (const QString lang : {QStringLiteral("en"), QStringLiteral("ja")}) {
        auto sim = StartSimulator([&](kqsim::State &s) { s.serialNo = QStringLiteral("KQ-IMP-") + lang.toUpper(); });
        const QString folder = Path(lang);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString command : {QStringLiteral("save-record"), QStringLiteral("zero")}) {
            QStringList args = FastLinkOptions();
            args << QStringLiteral("--lang") << lang << QStringLiteral("--workdir") << folder << QStringLiteral("--port")
                 << sim->PortName() << command;
            ASSERT_EQ(RunTool(args, folder).exitCode, 0) << command.toStdString();
        }
        for (const QString name : {QStringLiteral("KQ7300_Setting.csv"), QStringLiteral("KQ7300_Calibration.csv")}) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            // The tool's record files start with the UTF-8 byte-order mark; mid(3) drops exactly
            // those three bytes for the unmarked copy.
            ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
            // As written, and saved again without the mark.
            const QString copy = Path(lang + QStringLiteral("-nomark-") + name);
            QFile plain(copy);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            plain.write(data.mid(3));
            // Per language this adds two record files, each as written and unmarked, so files ends
            // with eight paths.
            files << file.fileName() << copy;
        }
    }
    // The Japanese header is the one the Japanese message table gives.
    QFile ja(QDir(Path("ja")).filePath(QStringLiteral("KQ7300_Setting.csv")));
    ASSERT_TRUE(ja.open(QIODevice::ReadOnly));
    // The first line is the header; finding the Japanese PcDateTime text in it shows the header is
    // localised, which import must still recognise.
    EXPECT_TRUE(QString::fromUtf8(ja.readLine()).contains(MessageText(Language::Japanese, Msg::PcDateTime)));

    int rows = 0;
    for (const QString &name : files) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Counts CRLF line ends minus the header line, so rows is the number of data rows over all
        // eight files, each row counted twice (marked and unmarked copy).
        rows += int(file.readAll().count("\r\n")) - 1;
    }

    // A fresh history (the folders above kept their own). Every file comes
    // twice, with and without the mark: two reads and two zero runs, once each.
    const QStringList args = QStringList{QStringLiteral("history"), QStringLiteral("import")} + files;
    const CliRun first = Offline(args);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    // All rows read, four events added (two reads, two zero runs, each arriving in two copies) and
    // nothing refused: a duplicate is skipped, not refused.
    EXPECT_EQ(Summary(first), (std::array<int, 3>{rows, 4, 0})) << first.out.toStdString();
    // A second import, in Japanese, reads everything again and adds nothing; Summary parses
    // English only, so the Japanese summary text is compared instead.
    const CliRun again = Offline(args, QStringLiteral("ja"));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.contains(ExpandPlaceholders(MessageText(Language::Japanese, Msg::ImportSummary),
                                                      {QString::number(rows), QStringLiteral("0"), QStringLiteral("0")})))
        << again.out.toStdString();
    // Each serial holds one read and one calibration; sorted because both may share a timestamp.
    for (const QString serial : {QStringLiteral("KQ-IMP-EN"), QStringLiteral("KQ-IMP-JA")}) {
        const QJsonArray events = Json(Offline({QStringLiteral("history"), serial, QStringLiteral("--json")}));
        // Both may fall in one second: their order is not the point here.
        QStringList kinds;
        for (const QJsonValue &e : events)
            kinds << e.toObject().value("kind").toString();
        kinds.sort();
        EXPECT_EQ(kinds, (QStringList{"calibration", "read"})) << serial.toStdString();
    }
}

TEST_F(CliHistoryTest, ImportSaysEachRefusedLineAndAddsTheRest)
{
    Sim([](kqsim::State &s) { s.serialNo = QStringLiteral("KQ-IMP-2"); });
    const QString folder = Path("live");
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList live = FastLinkOptions();
    live << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << folder
         << QStringLiteral("--port") << Sim().PortName() << QStringLiteral("save-record");
    ASSERT_EQ(RunTool(live, folder).exitCode, 0);
    QFile record(QDir(folder).filePath(QStringLiteral("KQ7300_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's '\r' in place, so appending '\n' restores the CRLF
    // ending.
    const QList<QByteArray> lines = record.readAll().split('\n');
    const QByteArray header = lines.at(0) + '\n';
    const QByteArray row = lines.at(1) + '\n';
    QByteArray erase = row;
    // The first four bytes form the kind column; "Erase" is a kind the import does not know.
    erase.replace(0, 4, "Erase");
    QByteArray badDate = row;
    // Bytes 5 to 8 fall in the date column, which then no longer parses.
    badDate.replace(5, 4, "20x4");
    WriteFile(QStringLiteral("mixed.csv"), header + erase + row + "Read,short\r\n" + badDate);
    WriteFile(QStringLiteral("other.csv"), "name,value\r\nA,1\r\n");

    // This run's work folder is m_dir, not "live", so its history lacks the live read and can gain
    // it only from mixed.csv.
    const CliRun run = Offline({QStringLiteral("history"), QStringLiteral("import"), Path("mixed.csv"),
                                Path("other.csv"), Path("missing.csv")});
    // Exit 2 once any line or file is refused, even though the good row is added.
    EXPECT_EQ(run.exitCode, 2);
    const QString mixed = Path("mixed.csv");
    for (const QString &line :
         {En(Msg::ImportRefusedLine, {mixed, QStringLiteral("2"), En(Msg::ImportUnknownKind, {QStringLiteral("Erase")})}),
          En(Msg::ImportRefusedLine,
             {mixed, QStringLiteral("4"), En(Msg::ImportWrongColumnCount, {QStringLiteral("2"), QStringLiteral("329")})}),
          En(Msg::ImportRefusedLine, {Path("other.csv"), QStringLiteral("1"), En(Msg::ImportUnknownHeader)})})
        EXPECT_TRUE(run.err.contains(line)) << line.toStdString() << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("line 5: bad date"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(Path("missing.csv")));
    // One event added, the untouched live row; the refused count includes mixed.csv's three bad
    // lines.
    EXPECT_EQ(Summary(run), (std::array<int, 3>{4, 1, 4}));
    const CliRun history = Offline({QStringLiteral("history"), QStringLiteral("KQ-IMP-2"), QStringLiteral("--json")});
    // Only the imported row exists for this serial, once.
    EXPECT_EQ(Json(history).size(), 1);
}

TEST_F(CliHistoryTest, AnUnusableDatabaseSpoolsTheEventAndTheNextRunDeliversIt)
{
    Sim([](kqsim::State &s) { s.serialNo = QStringLiteral("KQ-SPOOL"); });
    // One repeated byte throughout, so the file is no usable database.
    WriteFile(QStringLiteral("garbage.sqlite"), QByteArray(4096, '\x5a'));
    const CliRun read = Run({QStringLiteral("--database"), Path("garbage.sqlite"), QStringLiteral("save-record")});
    // The read and its record row completed: exit 0, the event waits in the spool.
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains(En(Msg::InformationDownloadComplete)));
    // Header plus one row: the record file is written even though the history database failed.
    EXPECT_EQ(ReadFile(QStringLiteral("KQ7300_Setting.csv")).count("\r\n"), 2);
    EXPECT_TRUE(read.err.contains(En(Msg::HistorySpooled, {Path("kq7300-spool.sqlite")}))) << read.err.toStdString();
    // The tool leaves the unusable file as it found it.
    EXPECT_EQ(ReadFile(QStringLiteral("garbage.sqlite")), QByteArray(4096, '\x5a'));

    // Without --database this run opens the default database, delivers the spooled event there
    // first and says how many it delivered.
    const CliRun fleet = Offline({QStringLiteral("fleet"), QStringLiteral("--json")});
    ASSERT_EQ(fleet.exitCode, 0) << fleet.err.toStdString();
    EXPECT_TRUE(fleet.err.contains(En(Msg::HistoryDelivered, {QStringLiteral("1"), Path("kq7300.sqlite")})))
        << fleet.err.toStdString();
    const QJsonArray rows = Json(fleet);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("serial").toString(), QStringLiteral("KQ-SPOOL"));
    // Delivered once: the next run has nothing left to deliver.
    EXPECT_FALSE(Offline({QStringLiteral("fleet")}).err.contains(En(Msg::HistoryDelivered, {QStringLiteral("1"), Path("kq7300.sqlite")})));
}

TEST_F(CliHistoryTest, DatabaseChoiceOptionThenConfigurationThenDefault)
{
    Sim([](kqsim::State &s) { s.serialNo = QStringLiteral("KQ-WHERE"); });
    // A password in the option: a usage error, and the password is not repeated.
    const CliRun secret = Offline({QStringLiteral("--database"), QStringLiteral("postgresql://kq:hunter2@db/fleet"),
                                   QStringLiteral("fleet")});
    // A password inside the location is a usage error, and the message must not echo it.
    EXPECT_EQ(secret.exitCode, 2);
    EXPECT_TRUE(secret.err.contains(En(Msg::HistoryPasswordInLocation))) << secret.err.toStdString();
    EXPECT_FALSE(secret.err.contains(QStringLiteral("hunter2")));

    // The configured file takes the events; the option wins over it.
    WriteFile(QStringLiteral("KQ7300UserConfig.ini"), "Database\t'team/history.sqlite'\r\n");
    // The configured relative path lands in the work folder; the test creates its subfolder, and
    // the default file must then stay absent.
    ASSERT_TRUE(QDir().mkpath(Path("team")));
    ASSERT_EQ(Run({QStringLiteral("save-record")}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(Path("team/history.sqlite")));
    EXPECT_FALSE(QFile::exists(Path("kq7300.sqlite")));
    // Offline fleet reads the configured file (one instrument); --database other.sqlite overrides
    // it and shows none.
    EXPECT_EQ(Json(Offline({QStringLiteral("fleet"), QStringLiteral("--json")})).size(), 1);
    EXPECT_EQ(Json(Offline({QStringLiteral("--database"), Path("other.sqlite"), QStringLiteral("fleet"),
                            QStringLiteral("--json")}))
                  .size(),
              0);

    // A configured entry that cannot be used is said, and the default file
    // takes the history.
    WriteFile(QStringLiteral("KQ7300UserConfig.ini"), "Database\t'postgresql://kq:hunter2@db/fleet'\r\n");
    // The refused configured location is reported without its password, the run still succeeds and
    // the default file takes the event.
    const CliRun fallback = Run({QStringLiteral("save-record")});
    EXPECT_EQ(fallback.exitCode, 0);
    EXPECT_TRUE(fallback.err.contains(En(Msg::HistoryConfiguredDatabaseRefused,
                                         {En(Msg::HistoryPasswordInLocation), Path("kq7300.sqlite")})))
        << fallback.err.toStdString();
    EXPECT_FALSE(fallback.err.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(QFile::exists(Path("kq7300.sqlite")));
}

// Each argument list is malformed: no serial, import without files, two serials, both output
// formats, a negative window, or --due-within on a command that lacks it; all are usage errors.
TEST_F(CliHistoryTest, HistoryCommandsRefuseWrongWords)
{
    for (const QStringList &args : {QStringList{QStringLiteral("history")},
                                    QStringList{QStringLiteral("history"), QStringLiteral("import")},
                                    QStringList{QStringLiteral("history"), QStringLiteral("A"), QStringLiteral("B")},
                                    QStringList{QStringLiteral("fleet"), QStringLiteral("--json"), QStringLiteral("--csv")},
                                    QStringList{QStringLiteral("fleet"), QStringLiteral("--due-within"), QStringLiteral("-1")},
                                    QStringList{QStringLiteral("info"), QStringLiteral("--due-within"), QStringLiteral("3")}})
        EXPECT_EQ(Offline(args).exitCode, 2) << args.join(' ').toStdString();
    // Refused arguments stop the run before any history database is created.
    EXPECT_FALSE(QFile::exists(Path("kq7300.sqlite")));
}

} // namespace
