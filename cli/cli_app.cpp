// kq7300-cli: the command catalogue and its dispatcher. The commands
// themselves live by family beside it (see cli_session.h).
#include "cli_app.h"

#include "cli_options.h"
#include "cli_session.h"

#include "messages/messages.h"

#include <QCoreApplication>
#include <vector>

namespace {

// How the dispatcher prepares a command before its handler runs.
enum class Connect
{
    Itself, // the handler checks its input, then connects
    First,  // connected before the handler runs
    Never,  // no instrument: the handler works on the history alone
};
enum class FileCheck
{
    None,
    Output,      // the file argument can be written
    Calibration, // the record suffix, and the certificate file when asked for
};

// One command of the tool.
struct CommandEntry
{
    const char *name;
    int arguments; // positional arguments after the command
    Connect connect;
    FileCheck check;
    int (CliSession::*handler)();
};

const std::vector<CommandEntry> &CommandTable()
{
    using S = CliSession;
    static const std::vector<CommandEntry> table = {
        // reads (cli_reads.cpp)
        {"info",            0, Connect::First,  FileCheck::None,        &S::Info},
        {"export",          1, Connect::First,  FileCheck::Output,      &S::Export},
        {"save-record",     0, Connect::Itself, FileCheck::None,        &S::SaveRecord},
        {"check",           0, Connect::Itself, FileCheck::None,        &S::Check},
        // writes (cli_writes.cpp)
        {"apply",           1, Connect::Itself, FileCheck::None,        &S::Apply},
        {"set-id",          0, Connect::Itself, FileCheck::None,        &S::SetId},
        {"set-clock",       0, Connect::Itself, FileCheck::None,        &S::SetClock},
        {"stations export", 1, Connect::First,  FileCheck::Output,      &S::StationsExport},
        {"stations import", 1, Connect::Itself, FileCheck::None,        &S::StationsImport},
        // calibration and readings (cli_calibration.cpp)
        {"readings",        0, Connect::First,  FileCheck::None,        &S::Readings},
        {"zero",            0, Connect::First,  FileCheck::Calibration, &S::Zero},
        {"span",            0, Connect::First,  FileCheck::Calibration, &S::Span},
        // the guided bump test (cli_bump.cpp)
        {"bump",            0, Connect::First,  FileCheck::Calibration, &S::Bump},
        // reports (cli_report.cpp)
        {"report",          1, Connect::First,  FileCheck::Output,      &S::Report},
        // downloads and service operations (cli_downloads.cpp)
        {"flash-dump",      1, Connect::First,  FileCheck::Output,      &S::FlashDump},
        {"dump-list",       1, Connect::First,  FileCheck::Output,      &S::DumpList},
        {"power-off",       0, Connect::First,  FileCheck::None,        &S::Service},
        {"clear-logger",    0, Connect::First,  FileCheck::None,        &S::Service},
        {"clear-power-log", 0, Connect::First,  FileCheck::None,        &S::Service},
        {"defaults",        0, Connect::First,  FileCheck::None,        &S::Service},
        {"check-data",      0, Connect::First,  FileCheck::None,        &S::Service},
        // the history (cli_history.cpp)
        {"fleet",           0, Connect::Never,  FileCheck::None,        &S::Fleet},
        {"history",         1, Connect::Never,  FileCheck::None,        &S::HistoryList},
        {"history import",  CliOneOrMore, Connect::Never, FileCheck::None, &S::HistoryImport},
    };
    return table;
}

const CommandEntry *FindCommand(const QString &name)
{
    for (const CommandEntry &entry : CommandTable())
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// Prepares the command as its entry says and runs its handler.
int Dispatch(CliSession &session, const CliOptions &options)
{
    if (!options.lang.isEmpty()) {
        Language language;
        ParseLanguageOption(options.lang, &language);
        SetLanguage(language);
    }
    if (!session.PrepareWorkdir())
        return CliExit::BadInput;

    const CommandEntry *entry = FindCommand(options.command);
    if (!entry)
        return CliExit::BadInput;
    switch (entry->check) {
    case FileCheck::None:
        break;
    case FileCheck::Output:
        if (!session.FileWritable(options.args.at(0)))
            return CliExit::BadInput;
        break;
    case FileCheck::Calibration:
        // Where the calibration's files go is checked before calibrating.
        if (!session.CheckRecordSuffix() || (options.certificate && !session.FileWritable(*options.certificate)))
            return CliExit::BadInput;
        break;
    }
    if (entry->connect == Connect::First)
        if (const int code = session.OpenAndConnect(); code != CliExit::Done)
            return code;
    return (session.*entry->handler)();
}

} // namespace

int CliSession::Run()
{
    return CheckSerialLog(Dispatch(*this, m_o));
}

const QStringList &CliCommands()
{
    static const QStringList names = [] {
        QStringList list;
        for (const CommandEntry &entry : CommandTable())
            list << QString::fromLatin1(entry.name);
        return list;
    }();
    return names;
}

int CliArgumentCount(const QString &command)
{
    const CommandEntry *entry = FindCommand(command);
    return entry ? entry->arguments : 0;
}

int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CliOptions options;
    CliParseError parseError;
    if (!ParseCliArguments(arguments, &options, &parseError)) {
        // The language option is honoured for the usage message when it was readable.
        const int lang = arguments.indexOf(QStringLiteral("--lang"));
        Language language;
        if (lang >= 0 && lang + 1 < arguments.size() && ParseLanguageOption(arguments.at(lang + 1), &language))
            SetLanguage(language);
        err << LoadMessage(parseError.message, parseError.args) << '\n'
            << QStringLiteral("kq7300-cli --help") << '\n';
        err.flush();
        return CliExit::BadInput;
    }
    if (options.help) {
        out << CliUsage();
        out.flush();
        return CliExit::Done;
    }
    if (options.version) {
        out << QStringLiteral("kq7300-cli ") << QCoreApplication::applicationVersion() << '\n';
        out.flush();
        return CliExit::Done;
    }
    CliSession session(options, out, err);
    return session.Run();
}
