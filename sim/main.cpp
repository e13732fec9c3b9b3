// kq7300-sim: a simulated KQ-7300 on a pseudo-terminal.
#include "gas_exposure.h"
#include "instrument_state.h"
#include "pty_port.h"
#include "sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace kqsim;

namespace {

// Prefixes the program name and flushes at once, so messages interleave correctly with trace
// output. Standard output carries only the port path.
void Err(const QString &text)
{
    std::fprintf(stderr, "kq7300-sim: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// An absent option leaves *out untouched, keeping the ServerOptions default. toInt rejects
// fractions, so "2.5" fails; the accepted range is 0 to 600000 ms.
bool ParseMs(const QCommandLineParser &parser, const QString &name, int *out)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 0 || v > 600000) {
        Err(QStringLiteral("--%1 expects milliseconds (0..600000)").arg(name));
        return false;
    }
    *out = v;
    return true;
}

// Written as !(v >= 0 && v <= max) so a NaN, for which both comparisons are false, is rejected
// too. Adding 0.5 before truncating rounds to the nearest millisecond, e.g. 0.0016 s gives 1.6 +
// 0.5 = 2.1, so 2 ms.
bool ParseSeconds(const QCommandLineParser &parser, const QString &name, double max, int *outMs)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    if (!ok || !(v >= 0 && v <= max)) {
        Err(QStringLiteral("--%1 expects seconds (0..%2)").arg(name).arg(max));
        return false;
    }
    *outMs = int(v * 1000 + 0.5);
    return true;
}

// "gas 1=50,2=18" and "gas off" lines: gas at the sensors at once.
void OnInputLine(SimServer &server, const QString &line)
{
    GasCommand command;
    QString error;
    bool blank = false;
    // Parse reports an empty line through blank, which is skipped silently; only real syntax
    // errors are printed.
    if (!GasCommand::Parse(line, &command, &error, &blank)) {
        if (!blank)
            Err(QStringLiteral("standard input: %1").arg(error));
        return;
    }
    if (command.off) {
        server.RemoveGas();
        Err(QStringLiteral("gas removed"));
    } else {
        server.ApplyGas(command.mixture);
        Err(QStringLiteral("gas applied: %1").arg(command.mixture.ToString()));
    }
}

} // namespace

// Usage errors exit with 2 and system failures with 1. Everything is validated before the port is
// opened, and the port path is printed only after the link, saving, signals and input are all
// wired up.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kq7300-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated KQ-7300 gas detector on a pseudo-terminal. Prints the port's path "
                       "as the first line on standard output and serves until SIGINT or SIGTERM.\n\n")
        + FaultSettings::SyntaxHelp() + QStringLiteral("\n\n") + GasTimeline::SyntaxHelp());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption linkOption(QStringLiteral("link"),
                                        QStringLiteral("Also make a symbolic link to the port at <path>."),
                                        QStringLiteral("path"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Load the instrument's state from <file> (JSON) if it exists; save it there on every "
                       "change and at exit."),
        QStringLiteral("file"));
    const QCommandLineOption faultsOption(
        QStringLiteral("faults"),
        QStringLiteral("Inject faults into replies and requests, or make sensors dead or slow (syntax above)."),
        QStringLiteral("spec"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the random faults and reading drift (default 1)."),
                                        QStringLiteral("n"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("One line per request and reply on standard error."));
    const QCommandLineOption zeroOption(QStringLiteral("zero-time"),
                                        QStringLiteral("Zero calibration time in ms (default 3000)."),
                                        QStringLiteral("ms"));
    const QCommandLineOption clearOption(QStringLiteral("clear-time"),
                                         QStringLiteral("Logger and power log clear time in ms (default 3000)."),
                                         QStringLiteral("ms"));
    const QCommandLineOption resetOption(QStringLiteral("reset-time"),
                                         QStringLiteral("Default reset time in ms (default 2000)."),
                                         QStringLiteral("ms"));
    const QCommandLineOption delayOption(QStringLiteral("reply-delay"),
                                         QStringLiteral("Delay before every reply in ms (default 0)."),
                                         QStringLiteral("ms"));
    const QCommandLineOption gasOption(
        QStringLiteral("gas"),
        QStringLiteral("Apply and remove gas on a timeline counted from each pump-on (syntax above)."),
        QStringLiteral("timeline"));
    const QCommandLineOption t90Option(
        QStringLiteral("t90"),
        QStringLiteral("Sensor response time in seconds: 90 % of a gas step is shown after it (default 20)."),
        QStringLiteral("seconds"));
    parser.addOptions({linkOption, stateOption, faultsOption, seedOption, verboseOption, zeroOption, clearOption,
                       resetOption, delayOption, gasOption, t90Option});
    parser.process(app);
    // The simulator takes no positional arguments; a stray word is treated as a usage error rather
    // than ignored.
    if (!parser.positionalArguments().isEmpty()) {
        Err(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
        return 2;
    }

    ServerOptions options;
    // names().first() is the option's long name, used both for the lookup and in the error text
    // ("--zero-time"). The || chain stops at the first invalid option, which has already been
    // reported.
    if (!ParseMs(parser, zeroOption.names().first(), &options.timing.zeroCalMs)
        || !ParseMs(parser, clearOption.names().first(), &options.timing.logClearMs)
        || !ParseMs(parser, resetOption.names().first(), &options.timing.defaultResetMs)
        || !ParseMs(parser, delayOption.names().first(), &options.timing.replyDelayMs)
        || !ParseSeconds(parser, t90Option.names().first(), kMaxT90Seconds, &options.timing.sensorT90Ms))
        return 2;
    if (parser.isSet(gasOption)) {
        QString error;
        if (!GasTimeline::Parse(parser.value(gasOption), &options.gasTimeline, &error)) {
            Err(QStringLiteral("--gas: %1").arg(error));
            return 2;
        }
    }
    if (parser.isSet(seedOption)) {
        bool ok = false;
        options.seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok) {
            Err(QStringLiteral("--seed expects a whole number"));
            return 2;
        }
    }
    if (parser.isSet(faultsOption)) {
        QString error;
        if (!FaultSettings::Parse(parser.value(faultsOption), &options.faults, &error)) {
            Err(QStringLiteral("--faults: %1").arg(error));
            return 2;
        }
    }

    // A state file that does not exist yet is not an error: the defaults are used and written out
    // below. A file that exists but fails to load stops the program, so it is not overwritten with
    // defaults.
    State state = State::Defaults();
    const QString statePath = parser.value(stateOption);
    if (!statePath.isEmpty() && QFileInfo::exists(statePath)) {
        QString error;
        if (!State::LoadFile(statePath, &state, &error)) {
            Err(QStringLiteral("%1: %2").arg(statePath, error));
            return 2;
        }
    }

    // Checked before the server is built so that platforms without pseudo-terminals get one clear
    // message.
    if (!PtyPort::Available()) {
        Err(QStringLiteral("pseudo-terminals are not available on this system"));
        return 1;
    }

    SimServer server(state, options);
    QString error;
    if (!server.Start(&error)) {
        Err(error);
        return 1;
    }
    const QString port = server.PortName();

    const QString linkPath = parser.value(linkOption);
    if (!linkPath.isEmpty()) {
        // Only an existing symbolic link is replaced; a regular file or directory at that path is
        // left alone and the program exits with 1. QFile::link(port, linkPath) creates linkPath
        // pointing to the port.
        const QFileInfo existing(linkPath);
        if (existing.isSymLink())
            QFile::remove(linkPath);
        else if (existing.exists()) {
            Err(QStringLiteral("--link: %1 exists and is not a symbolic link").arg(linkPath));
            return 1;
        }
        if (!QFile::link(port, linkPath)) {
            Err(QStringLiteral("--link: cannot create %1").arg(linkPath));
            return 1;
        }
    }

    if (parser.isSet(verboseOption)) {
        // The timestamp is the host's local time, not the instrument's simulated clock.
        QObject::connect(&server, &SimServer::TraceLine, [](const QString &line) {
            std::fprintf(stderr, "%s %s\n",
                         QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLocal8Bit().constData(),
                         line.toLocal8Bit().constData());
            std::fflush(stderr);
        });
    }

    // Save after changes, at most a few times a second, and at exit.
    quint64 savedChanges = server.ChangeCount();
    // The change count is read before the snapshot. A change that slips in between leaves
    // savedChanges behind, so the exit check saves once more instead of losing it. A failed save
    // keeps the old count, so it is retried at exit.
    auto save = [&]() {
        if (statePath.isEmpty())
            return;
        const quint64 changes = server.ChangeCount();
        QString saveError;
        if (!server.Snapshot().SaveFile(statePath, &saveError))
            Err(QStringLiteral("cannot save %1: %2").arg(statePath, saveError));
        else
            savedChanges = changes;
    };
    // Single-shot and started only when idle: a burst of changes produces one save 200 ms after
    // the first change (at most five a second), and that save's snapshot already includes the
    // later changes.
    QTimer saveTimer;
    saveTimer.setSingleShot(true);
    saveTimer.setInterval(200);
    QObject::connect(&saveTimer, &QTimer::timeout, save);
    QObject::connect(&server, &SimServer::StateChanged, &saveTimer, [&saveTimer]() {
        if (!saveTimer.isActive())
            saveTimer.start();
    });
    // Writes the default state so the file exists from the start.
    if (!statePath.isEmpty() && !QFileInfo::exists(statePath))
        save(); // a fresh state file to inspect and edit

    StopSignalWatcher stop;
    // A failed install is reported but not fatal; the simulator still serves, though SIGINT then
    // ends it without the final save.
    if (!stop.Install(&error))
        Err(error);
    QObject::connect(&stop, &StopSignalWatcher::StopRequested, &app, &QCoreApplication::quit);

    // Without standard input (closed) the simulator serves all the same.
    StdinLineReader input;
    QObject::connect(&input, &StdinLineReader::LineRead, &server,
                     [&server](const QString &line) { OnInputLine(server, line); });
    // The result is ignored: with standard input closed there are simply no gas lines.
    input.Start(nullptr);

    // The path goes out last, when everything is in place.
    std::fprintf(stdout, "%s\n", port.toLocal8Bit().constData());
    std::fflush(stdout);

    const int rc = app.exec();
    // Saves at exit only when something changed since the last successful save.
    if (!statePath.isEmpty() && server.ChangeCount() != savedChanges)
        save();
    server.Shutdown();
    // Removed only if it is still a symbolic link, so a file put there meanwhile is kept.
    if (!linkPath.isEmpty() && QFileInfo(linkPath).isSymLink())
        QFile::remove(linkPath);
    return rc;
}
