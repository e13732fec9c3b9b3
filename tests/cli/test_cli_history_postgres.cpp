// Two benches writing into one PostgreSQL history at once: two tools, each
// on its own simulated instrument and working folder, read, calibrate and
// update at the same moment; the server holds every event of both.
#include "cli_harness.h"

#include "support/pg_cluster.h"

#include <QTemporaryDir>

#include <array>

namespace {

// Each bench pairs one simulated instrument with its own temporary folder, so the two tools never
// share files and the PostgreSQL database is the only thing they have in common.
struct Bench {
    std::unique_ptr<kqsim::EmbeddedSimulator> sim;
    QTemporaryDir dir;
};

// Starts the tool with `args` on the bench's instrument; not waited for.
std::unique_ptr<QProcess> StartTool(const Bench &bench, const QString &database, const QStringList &args)
{
    // The arguments are the harness's fast link options, English output, this bench's folder, its
    // port and the shared database, then the step's command words. The function returns as soon as
    // the process is started, so the caller can start both tools before waiting on either.
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE));
    QStringList all = FastLinkOptions();
    all << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << bench.dir.path()
        << QStringLiteral("--port") << bench.sim->PortName() << QStringLiteral("--database") << database << args;
    process->setArguments(all);
    process->setWorkingDirectory(bench.dir.path());
    process->start();
    return process;
}

} // namespace

TEST(CliHistoryPostgres, TwoToolsOnTwoInstrumentsWriteIntoOneServerAtOnce)
{
    // The simulator needs pseudo-terminals, so without them the test is skipped rather than
    // failed.
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    PgCluster *cluster = SharedPgCluster();
    ASSERT_NE(cluster, nullptr);
    QString name, error;
    // A fresh database for this test, so events left by other tests cannot change the fleet count
    // or the event lists checked below.
    ASSERT_TRUE(cluster->CreateDatabase(&name, &error)) << error.toStdString();
    const QString url = cluster->Url(name);

    std::array<Bench, 2> benches;
    for (size_t i = 0; i < benches.size(); ++i) {
        ASSERT_TRUE(benches[i].dir.isValid());
        // Serials KQ-BENCH-1 and KQ-BENCH-2 and stations BENCH 1 and BENCH 2 give the store two
        // distinct instruments, which the checks after the run look up by serial.
        benches[i].sim = StartSimulator([i](kqsim::State &s) {
            s.serialNo = QStringLiteral("KQ-BENCH-%1").arg(i + 1);
            s.stationId = QStringLiteral("BENCH %1").arg(i + 1);
        });
    }
    // The same steps on both benches, each step started on both at once.
    const QList<QStringList> steps = {{QStringLiteral("save-record")},
                                      {QStringLiteral("zero")},
                                      {QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("1")},
                                      {QStringLiteral("save-record")}};
    // Both tools of a step run at the same time, but the next step starts only when both have
    // finished. So each instrument's events arrive in step order, and the event list below can be
    // compared as an ordered list.
    for (const QStringList &step : steps) {
        std::array<std::unique_ptr<QProcess>, 2> tools;
        for (size_t i = 0; i < benches.size(); ++i)
            tools[i] = StartTool(benches[i], url, step);
        for (auto &tool : tools) {
            // Each tool gets up to 120000 ms; a hang ends the test here instead of blocking the
            // later steps.
            ASSERT_TRUE(tool->waitForFinished(120000));
            const QString err = QString::fromUtf8(tool->readAllStandardError());
            EXPECT_EQ(tool->exitCode(), 0) << step.join(QLatin1Char(' ')).toStdString() << ": " << err.toStdString();
            // Stored, not spooled.
            EXPECT_FALSE(err.contains(QStringLiteral("spool"))) << err.toStdString();
        }
    }

    // The events are read back through the cluster's location for the database, not through the
    // URL the tools were given, so the check goes through a separate opening of the store.
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(cluster->Location(name), &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->FleetCount(FleetQuery(), &error), 2) << error.toStdString();
    for (int i = 1; i <= 2; ++i) {
        const QString serial = QStringLiteral("KQ-BENCH-%1").arg(i);
        QList<HistoryEvent> events;
        ASSERT_TRUE(store->History(serial, &events, &error)) << error.toStdString();
        QStringList kinds;
        for (const HistoryEvent &e : events)
            kinds << HistoryEventKindWord(e.kind) + (e.operation.isEmpty() ? QString() : QLatin1Char(' ') + e.operation);
        // The four steps map in order: save-record to read, zero to calibration Zero, span to
        // calibration Span, save-record to read.
        EXPECT_EQ(kinds, QStringList({QStringLiteral("read"), QStringLiteral("calibration Zero"),
                                      QStringLiteral("calibration Span"), QStringLiteral("read")}))
            << serial.toStdString() << ": " << kinds.join(QStringLiteral(", ")).toStdString();
        const std::optional<FleetRow> row = store->Instrument(serial, &error);
        ASSERT_TRUE(row);
        // The station stored for each serial must be its own bench's, so the two concurrent
        // writers did not mix up each other's rows.
        EXPECT_EQ(row->station, QStringLiteral("BENCH %1").arg(i));
    }
}
