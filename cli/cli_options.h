#pragma once
// Command line of kq7300-cli: global options, the command and its own
// options, parsed with QCommandLineParser. Options may stand before or after
// the command; "--name value" and "--name=value" are both accepted; "--"
// ends the options (a file whose name begins with "-" follows it).

#include "link/simulate_option.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// Exit codes of the tool.
namespace CliExit {
constexpr int Done = 0;
constexpr int Failed = 1;       // the instrument operation failed or was refused
constexpr int BadInput = 2;     // usage error or bad input; nothing changing was sent
constexpr int NoInstrument = 3; // no instrument answered the connect probes
// The instrument was changed, but a record row (or the certificate) could
// not be written: running again would change it again.
constexpr int NotRecorded = 4;
// The check did not pass: the instrument differs from the site template, or
// a bump test has a failed channel.
constexpr int CheckFailed = 5;
} // namespace CliExit

struct CliOptions
{
    // ---- global
    QString port;
    bool simulate = false;
    SimulatorTransport simulator = SimulatorTransport::Auto; // --simulate=pty|inprocess
    QString settings = QStringLiteral("921600,n,8,1");
    std::optional<int> timeout;   // seconds
    std::optional<int> retry;
    QString workdir;              // empty: the user's data folder
    QString lang;                 // "en", "ja" or empty
    QString database;             // the history database; empty: the configured one
    bool json = false;
    bool help = false;
    bool version = false;

    // ---- hidden (tests and diagnostics)
    int tickMs = 100;             // link tick interval
    QString simState;             // --simulate: JSON state loaded at start, saved at exit
    std::optional<int> simDelayMs; // --simulate: duration of the slow operations
    QString simGas;               // --simulate: gas timeline after each pump-on ("40:1=50;200:off")
    QString simFaults;            // --simulate: faults ("dead-sensor=3")
    bool simLinkTime = false;     // --simulate=inprocess: the instrument's clock runs on the link's ticks

    // ---- command
    QString command;              // "info", "stations export", ...
    QStringList args;             // positional arguments after the command

    // set-id
    std::optional<QString> serial, station, user;
    // set-clock
    std::optional<QString> time;
    // readings
    int count = 10;
    // span: the --gases list as given (1-based); unset: every usable channel
    std::optional<QString> gases;
    // bump: applied concentrations by channel as given ("1=50,2=18", 1-based)
    std::optional<QString> gas;
    // zero, span, bump: where to write the certificate (PDF)
    std::optional<QString> certificate;
    // apply: print the change preview instead of writing
    bool dryRun = false;
    // check: the site template (a setting file) to compare with
    std::optional<QString> siteTemplate;
    // flash-dump
    int first = 0;
    int last = 1023;
    // flash-dump: read each block until two reads agree
    bool verify = false;
    // fleet: only instruments due within this many days, or overdue
    std::optional<int> dueWithin;
    // fleet: the list as CSV
    bool csv = false;
};

struct CliParseError
{
    int message = 0;      // Msg::ImproperValue, Msg::UnknownOption or Msg::OptionNeedsValue
    QStringList args;     // its arguments
};

// Parses the arguments (without the program name). On a usage error returns
// false and fills `error`.
bool ParseCliArguments(const QStringList &arguments, CliOptions *options, CliParseError *error);

// The commands the tool knows, and the positional arguments each takes
// (CliOneOrMore: one or more).
constexpr int CliOneOrMore = -1;
const QStringList &CliCommands();
int CliArgumentCount(const QString &command);

// Usage text (English, like the usual --help of command-line tools).
QString CliUsage();

// True when the command writes a PDF (it needs a QGuiApplication).
bool CliWritesPdf(const CliOptions &options);

// Parses the --gases list ("1,3,5", 1-based) into selection flags.
bool ParseGasList(const QString &text, std::array<bool, 5> *selected);

// Parses the --gas concentrations ("1=50,2=18", 1-based, each channel once)
// into per-channel values and the channels named.
bool ParseGasConcentrations(const QString &text, std::array<float, 5> *values, std::array<bool, 5> *named);
