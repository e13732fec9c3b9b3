#pragma once
// Runs kq7300-cli as a process against simulated instruments served from
// this test process (each on its own thread and pseudo-terminal), so a test
// can look at what the instrument received (its state) and what the tool
// wrote (files, serial log, output).
//
// The tool runs its link on 5 ms ticks with a 10 s (100-tick, 0.5 s) time-out and
// 10 retries: protocol time passes in milliseconds, and a busy machine does
// not turn into a spurious failure. The simulator's slow operations take
// 20 ms.

#include "sim/embedded_simulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline QStringList FastLinkOptions()
{
    return {QStringLiteral("--tick-ms"), QStringLiteral("5"), QStringLiteral("--timeout"),
            QStringLiteral("10"), QStringLiteral("--retry"), QStringLiteral("10")};
}

// Runs `program` with `args` in `workdir`, in a UTF-8 locale with the
// "NAME=value" entries of `environment` added; `prepare` may change the
// process before it starts.
inline CliRun RunProgram(const QString &program, const QStringList &args, const QString &workdir,
                         const QStringList &environment = {},
                         const std::function<void(QProcess &)> &prepare = {})
{
    QProcess process;
    if (prepare)
        prepare(process);
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workdir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start();
    CliRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs the tool with `args` in `workdir` (also its --workdir); `prepare`
// may change the process before it starts.
inline CliRun RunTool(const QStringList &args, const QString &workdir,
                      const std::function<void(QProcess &)> &prepare = {})
{
    return RunProgram(QStringLiteral(KQ7300_CLI_EXECUTABLE), args, workdir, {}, prepare);
}

// A simulated instrument with quick slow operations.
inline std::unique_ptr<kqsim::EmbeddedSimulator> StartSimulator(
    const std::function<void(kqsim::State &)> &setup = {})
{
    kqsim::EmbeddedSimulator::Options options;
    if (setup)
        setup(options.state);
    options.timing.zeroCalMs = 20;
    options.timing.logClearMs = 20;
    options.timing.defaultResetMs = 20;
    auto sim = std::make_unique<kqsim::EmbeddedSimulator>(options);
    QString error;
    if (!sim->Start(&error))
        ADD_FAILURE() << "simulator: " << error.toStdString();
    return sim;
}

// A test folder with one simulator and helpers to run the tool against it.
class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kqsim::EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(m_dir.isValid());
    }

    // Starts the simulator (once), with an optional change of its state.
    kqsim::EmbeddedSimulator &Sim(const std::function<void(kqsim::State &)> &setup = {})
    {
        if (!m_sim)
            m_sim = StartSimulator(setup);
        return *m_sim;
    }

    CliRun Run(const QStringList &args, const std::function<void(QProcess &)> &prepare = {})
    {
        QStringList all = FastLinkOptions();
        all << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir") << m_dir.path()
            << QStringLiteral("--port") << Sim().PortName() << args;
        return RunTool(all, m_dir.path(), prepare);
    }

    QString Path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    QByteArray ReadFile(const QString &name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void WriteFile(const QString &name, const QByteArray &data) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QString SerialLog() const { return QString::fromUtf8(ReadFile(QStringLiteral("SerialLog.log"))); }

    // Lines of the serial log that sent a frame with `body` ("XS,W,").
    int SentCount(const QString &body) const
    {
        int n = 0;
        for (const QString &line : SerialLog().split(QStringLiteral("\r\n")))
            if (line.contains(QStringLiteral("W : [STX]0001") + body))
                ++n;
        return n;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<kqsim::EmbeddedSimulator> m_sim;
};
