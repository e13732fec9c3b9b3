// The tool and the serial port: one program or tool per port. Two tools on
// two instruments work at once in one working folder and one history; a
// tool on a port another tool has open exits 2 before it sends anything; a
// lock left by a tool that was killed blocks nothing.

#include "cli_harness.h"

#include "history/history_store.h"
#include "link/port_lock.h"
#include "messages/messages.h"

#include <array>

namespace {

QStringList ToolArgs(const QString &folder, const QString &port, const QStringList &command)
{
    QStringList all = FastLinkOptions();
    all << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << folder
        << QStringLiteral("--port") << port << command;
    return all;
}

QByteArray ReadLog(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("SerialLog.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tool reading on `port` for as long as the test needs; returns once it
// printed its first readings (it holds the port by then).
std::unique_ptr<QProcess> StartReadingTool(const QString &folder, const QString &port)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE));
    process->setArguments(
        ToolArgs(folder, port, {QStringLiteral("readings"), QStringLiteral("--count"), QStringLiteral("100000")}));
    process->start();
    EXPECT_TRUE(process->waitForReadyRead(60000)) << process->readAllStandardError().toStdString();
    return process;
}

} // namespace

TEST(CliPorts, TwoToolsOnTwoInstrumentsShareOneWorkingFolderAndHistory)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    QTemporaryDir folder;
    std::array<std::unique_ptr<kqsim::EmbeddedSimulator>, 2> sims;
    for (size_t i = 0; i < sims.size(); ++i)
        sims[i] = StartSimulator([i](kqsim::State &s) { s.serialNo = QStringLiteral("KQ-SHARED-%1").arg(i + 1); });
    const QList<QStringList> steps = {{QStringLiteral("save-record")},
                                      {QStringLiteral("zero")},
                                      {QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("1")}};
    for (const QStringList &step : steps) {
        std::array<std::unique_ptr<QProcess>, 2> tools;
        for (size_t i = 0; i < sims.size(); ++i) {
            tools[i] = std::make_unique<QProcess>();
            tools[i]->setProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE));
            tools[i]->setArguments(ToolArgs(folder.path(), sims[i]->PortName(), step));
            tools[i]->start();
        }
        for (auto &tool : tools) {
            ASSERT_TRUE(tool->waitForFinished(120000));
            EXPECT_EQ(tool->exitCode(), 0) << step.join(' ').toStdString() << ": "
                                           << tool->readAllStandardError().toStdString();
        }
    }
    QString error;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(DefaultDatabaseLocation(folder.path()), &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->FleetCount(FleetQuery(), &error), 2);
    for (int i = 1; i <= 2; ++i) {
        QList<HistoryEvent> events;
        ASSERT_TRUE(store->History(QStringLiteral("KQ-SHARED-%1").arg(i), &events, &error)) << error.toStdString();
        EXPECT_EQ(events.size(), 3) << i;
    }
}

TEST(CliPorts, APortAnotherToolHasOpenIsRefusedBeforeAnythingIsSent)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    SetLanguage(Language::English);
    std::unique_ptr<kqsim::EmbeddedSimulator> sim = StartSimulator();
    QTemporaryDir first, second;
    std::unique_ptr<QProcess> holder = StartReadingTool(first.path(), sim->PortName());

    // Every command that opens the port, writes included, is refused alike.
    for (const QStringList &command :
         {QStringList{QStringLiteral("info")}, QStringList{QStringLiteral("set-id"), QStringLiteral("--user"), QStringLiteral("X")},
          QStringList{QStringLiteral("zero")}}) {
        const CliRun run = RunTool(ToolArgs(second.path(), sim->PortName(), command), second.path());
        EXPECT_EQ(run.exitCode, 2) << command.join(' ').toStdString();
        EXPECT_EQ(run.err.trimmed(), LoadMessage(Msg::PortInUse, {sim->PortName(), QStringLiteral("kq7300-cli"),
                                                                  QString::number(holder->processId())}))
            << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
        // Nothing was sent: the serial log of the refused run holds no frame.
        const QString log = QString::fromUtf8(ReadLog(second.path()));
        EXPECT_FALSE(log.contains(QStringLiteral("[STX]"))) << log.toStdString();
    }
    holder->terminate();
    holder->waitForFinished();
}

TEST(CliPorts, ALockLeftByAKilledToolDoesNotBlockTheNext)
{
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    std::unique_ptr<kqsim::EmbeddedSimulator> sim = StartSimulator();
    QTemporaryDir folder;
    std::unique_ptr<QProcess> killed = StartReadingTool(folder.path(), sim->PortName());
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(60000));
    // The lock file is still there, naming a process that is gone.
    ASSERT_TRUE(QFile::exists(PortLockPath(sim->PortName())));

    const CliRun run = RunTool(ToolArgs(folder.path(), sim->PortName(), {QStringLiteral("info")}), folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Released at the end of the run.
    EXPECT_FALSE(QFile::exists(PortLockPath(sim->PortName())));
}
