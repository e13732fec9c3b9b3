// Several instruments on one PC: a window and a tool, each on its own
// simulated instrument (its own pseudo-terminal), work at the same time in
// one working folder and record into one history; a port is used by one
// program or tool at a time, the converter search passes over a port in use,
// and a lock left by a process that died blocks nothing.

#include "cli/cli_harness.h"
#include "info_log_support.h"
#include "support/pg_cluster.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui_test_support.h"

#include "history/history_store.h"
#include "link/port_lock.h"
#include "sim/simulator_connection.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

namespace {

const QString SerialWindow = QStringLiteral("KQ-WINDOW-1");
const QString SerialTool = QStringLiteral("KQ-TOOL-2");

// The kinds of an instrument's recorded events, oldest first ("write",
// "calibration Zero").
QStringList EventKinds(HistoryStore &store, const QString &serial)
{
    QList<HistoryEvent> events;
    QString error;
    EXPECT_TRUE(store.History(serial, &events, &error)) << error.toStdString();
    QStringList kinds;
    for (const HistoryEvent &e : events)
        kinds << HistoryEventKindWord(e.kind) + (e.operation.isEmpty() ? QString() : QLatin1Char(' ') + e.operation);
    return kinds;
}

// The tool on `port`, in the shared working folder, as the bench uses it.
QStringList ToolArgs(const QString &folder, const QString &port, const QStringList &command)
{
    QStringList all = FastLinkOptions();
    all << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << folder
        << QStringLiteral("--port") << port << command;
    return all;
}

enum class Engine { SQLite, PostgreSQL };

class WindowAndToolTest : public ::testing::TestWithParam<Engine>
{
};

// Bench 1 is a window, bench 2 the tool; the tool's steps run while the
// window reads, updates and calibrates.
TEST_P(WindowAndToolTest, BothUpdateCalibrateAndRecordIntoOneHistory)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    // The history the working folder's configuration names: its own SQLite
    // file, or a database on the PostgreSQL server.
    QByteArray config;
    std::optional<DatabaseLocation> server;
    if (GetParam() == Engine::PostgreSQL) {
        PgCluster *cluster = SharedPgCluster();
        ASSERT_NE(cluster, nullptr);
        QString name, error;
        ASSERT_TRUE(cluster->CreateDatabase(&name, &error)) << error.toStdString();
        config = "Database\t'" + cluster->Url(name).toUtf8() + "'\r\n";
        server = cluster->Location(name);
    }
    MainWindowHarness h(true, Language::English, config);
    ASSERT_TRUE(h.started);
    h.simulator->Modify([](kqsim::State &s) { s.serialNo = SerialWindow; });
    kqsim::Timing timing = h.simulator->GetTiming();
    timing.zeroCalMs = 40;
    h.simulator->SetTiming(timing);
    ASSERT_TRUE(h.WaitConnected());
    const QString folder = h.folder.path();

    std::unique_ptr<kqsim::EmbeddedSimulator> toolSim =
        StartSimulator([](kqsim::State &s) { s.serialNo = SerialTool; });
    const QString settings = QDir(folder).filePath(QStringLiteral("bench2.seq"));
    const QList<QStringList> toolSteps = {{QStringLiteral("save-record")},
                                          {QStringLiteral("export"), settings},
                                          {QStringLiteral("apply"), settings},
                                          {QStringLiteral("zero")},
                                          {QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("1")}};
    QList<CliRun> toolRuns;
    std::unique_ptr<QThread> tool(QThread::create([&] {
        for (const QStringList &step : toolSteps)
            toolRuns << RunTool(ToolArgs(folder, toolSim->PortName(), step), folder);
    }));
    tool->start();

    // Bench 1: read, update, calibrate, read and save.
    frmMain &w = h.W();
    bool read = false;
    w.DownloadInformation(&read);
    EXPECT_TRUE(read);
    w.Record().Warning(3, 30);
    w.Record().Alarm(3, 60);
    h.asker.answers = {true};
    w.cmdOption_Click(0);
    EXPECT_TRUE(h.asker.Showed(Msg::UploadComplete));
    {
        frmCalibration calibration(&w);
        calibration.FirstActivate();
        w.NewReadings(false);
        EXPECT_TRUE(WaitFor([&] { return w.NewReadings(); }));
        h.asker.onExec = [](QDialog &) { return int(QDialog::Accepted); };
        calibration.cmdCal_Click(frmCalibration::BtnZero);
        EXPECT_TRUE(calibration.Result());
    }
    w.cmdDown_Click(5);
    EXPECT_TRUE(InfoColor(w, Msg::InformationDownloadComplete).isValid());

    tool->wait();
    ASSERT_EQ(toolRuns.size(), toolSteps.size());
    for (int i = 0; i < toolRuns.size(); ++i)
        EXPECT_EQ(toolRuns[i].exitCode, 0) << toolSteps[i].join(' ').toStdString() << ": "
                                           << toolRuns[i].err.toStdString();

    // One history holds both instruments' events, each in its order.
    QString error;
    const DatabaseLocation where = server ? *server : DefaultDatabaseLocation(folder);
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(where, &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->FleetCount(FleetQuery(), &error), 2) << error.toStdString();
    EXPECT_EQ(EventKinds(*store, SerialWindow),
              QStringList({QStringLiteral("write"), QStringLiteral("calibration Zero"), QStringLiteral("read")}));
    EXPECT_EQ(EventKinds(*store, SerialTool),
              QStringList({QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("calibration Zero"),
                           QStringLiteral("calibration Span")}));
    // The window's instrument got the window's update, and only that.
    EXPECT_EQ(h.simulator->Snapshot().gases[3].warning, 30);
    EXPECT_EQ(h.simulator->Snapshot().gases[3].alarm, 60);
    EXPECT_FALSE(h.W().Link()->PortName().isEmpty());
    EXPECT_NE(h.W().Link()->PortName(), toolSim->PortName());
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowAndToolTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param == Engine::SQLite ? "SQLite" : "PostgreSQL");
                         });

// ------------------------------------------------------------------ one port, one user

// A port a window has open: a second program is refused at start-up, a second
// window in the same program does not open it, and the tool exits 2 having
// sent nothing; each says which port and who holds it.
TEST(OnePortOneUser, APortAWindowHasOpenIsRefusedToProgramsAndTools)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    const QString port = h.simulator->PortName();
    const QString inUse = LoadMessage(Msg::PortInUse, {port, QApplication::applicationName(),
                                                       QString::number(QApplication::applicationPid())});

    {
        FakeAsker asker;
        StartupOptions options;
        options.PortName = port;
        std::unique_ptr<PortLock> lock;
        bool opened = false;
        EXPECT_FALSE(Main(options, [&] { opened = true; }, &lock));
        EXPECT_FALSE(opened);
        ASSERT_EQ(asker.boxes.size(), 1);
        EXPECT_EQ(asker.boxes[0].text, inUse);
    }
    {
        MainWindowOptions options;
        options.PortName = port;
        options.FindConverters = [] { return QStringList(); };
        options.TickInterval = e2e::kParkedTickMs;
        frmMain second(options);
        EXPECT_FALSE(second.Link()->PortOpen());
        EXPECT_EQ(InfoColor(second, inUse), QColor(255, 0, 0));
    }

    const qint64 received = h.simulator->Counts().received;
    QTemporaryDir toolFolder;
    const CliRun run = RunTool(ToolArgs(toolFolder.path(), port, {QStringLiteral("info")}), toolFolder.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.trimmed(), inUse);
    EXPECT_EQ(h.simulator->Counts().received, received);

    // The first window still works its port.
    bool read = false;
    h.W().DownloadInformation(&read);
    EXPECT_TRUE(read);
}

// The converter search of a window passes over a converter another process
// holds, says so, and opens the free one.
TEST(OnePortOneUser, TheConverterSearchPassesOverAHeldConverter)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    std::unique_ptr<kqsim::EmbeddedSimulator> held = StartSimulator();
    std::unique_ptr<kqsim::EmbeddedSimulator> free = StartSimulator();
    QTemporaryDir folder;
    ResetConfigState();
    WorkingFolder(folder.path());
    // The other holder is a tool reading for as long as the test needs.
    QProcess other;
    other.setProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE));
    other.setArguments(ToolArgs(folder.path(), held->PortName(),
                                {QStringLiteral("readings"), QStringLiteral("--count"), QStringLiteral("100000")}));
    other.start();
    ASSERT_TRUE(other.waitForReadyRead(60000)) << other.readAllStandardError().toStdString();

    FakeAsker asker;
    MainWindowOptions options;
    options.TickInterval = e2e::kParkedTickMs;
    options.FindConverters = [&] { return QStringList{held->PortName(), free->PortName()}; };
    {
        frmMain w(options);
        EXPECT_EQ(w.Link()->PortName(), free->PortName());
        EXPECT_TRUE(w.Link()->PortOpen());
        EXPECT_FALSE(asker.Showed(Msg::SeveralConverters));
        EXPECT_EQ(InfoColor(w, LoadMessage(Msg::PortInUse, {held->PortName(), QStringLiteral("kq7300-cli"),
                                                            QString::number(other.processId())})
                                   + QLatin1Char(' ') + LoadMessage(Msg::ConverterPassedOver)),
                  QColor(255, 0, 0));
        // The window holds the port it opened.
        EXPECT_EQ(PortLock::Acquire(free->PortName()), nullptr);
    }
    // Closed, the port is free again.
    EXPECT_NE(PortLock::Acquire(free->PortName()), nullptr);
    other.kill();
    other.waitForFinished();
}

// A tool killed while it held its port leaves the lock file behind; the
// next program on the port takes it over and opens the port.
TEST(OnePortOneUser, ALockLeftByADeadToolDoesNotBlockTheWindow)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    MainWindowHarness h(false);
    std::unique_ptr<kqsim::EmbeddedSimulator> sim = StartSimulator();
    QProcess tool;
    tool.setProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE));
    tool.setArguments(ToolArgs(h.folder.path(), sim->PortName(),
                               {QStringLiteral("readings"), QStringLiteral("--count"), QStringLiteral("100000")}));
    tool.start();
    ASSERT_TRUE(tool.waitForReadyRead(60000)) << tool.readAllStandardError().toStdString();
    tool.kill();
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(PortLockPath(sim->PortName())));

    QString why;
    StartupOptions startup;
    startup.PortName = sim->PortName();
    std::unique_ptr<PortLock> claim = ClaimStartupPort(startup, &why);
    ASSERT_NE(claim, nullptr) << why.toStdString();
    MainWindowOptions options;
    options.PortName = sim->PortName();
    options.HeldPort = std::move(claim);
    options.FindConverters = [] { return QStringList(); };
    options.TickInterval = e2e::kParkedTickMs;
    frmMain w(options);
    EXPECT_TRUE(w.Link()->PortOpen());
    EXPECT_FALSE(InfoContains(w, LoadMessage(Msg::PortInUseByAnother, {sim->PortName()}).left(20)));

}

// The built-in simulated instrument is each program's own: any number of
// "--simulate" windows and tools run side by side, even with a lock on the
// in-process instrument's port name held elsewhere.
TEST(OnePortOneUser, SimulatedInstrumentsNeverBlockEachOther)
{
    QTemporaryDir folder;
    ResetConfigState();
    WorkingFolder(folder.path());
    FakeAsker asker;
    std::vector<std::unique_ptr<frmMain>> windows;
    std::unique_ptr<PortLock> held;
    for (int i = 0; i < 2; ++i) {
        MainWindowOptions options;
        options.Simulate = true;
        options.TickInterval = e2e::kParkedTickMs;
        QString error;
        std::shared_ptr<kqsim::SimulatorConnection> simulator =
            kqsim::SimulatorConnection::Start(SimulatorTransport::InProcess, {}, &error);
        ASSERT_TRUE(simulator) << error.toStdString();
        options.PortName = simulator->PortName();
        options.Link = std::make_shared<uclKqif>(simulator->TakeBackend(), nullptr);
        options.Simulator = simulator;
        if (!held) {
            held = PortLock::Acquire(options.PortName);
            ASSERT_NE(held, nullptr);
        }
        windows.push_back(std::make_unique<frmMain>(std::move(options)));
        EXPECT_TRUE(windows.back()->Link()->PortOpen()) << i;
        EXPECT_FALSE(InfoContains(*windows.back(), QStringLiteral("KQ-7300 program or tool"))) << i;
    }
    const CliRun run = RunTool(
        {QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--workdir"), folder.path(),
         QStringLiteral("--simulate=inprocess"), QStringLiteral("info")},
        folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

} // namespace
