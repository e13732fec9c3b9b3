/*
 * Turns the tool's words into CliOptions through a table of option entries, global and per
 * command, each with a setter that checks and stores its value. ParseCliArguments builds one
 * QCommandLineParser from every entry, feeds it the words after ParserWords has rewritten a bare
 * --simulate, resolves the command and its argument count, then runs each given option through its
 * setter in order, refusing options of another command, and ends with the rules that span several
 * options. Every refusal returns false with a message number and its arguments in CliParseError.
 * The gas-list parsers, the PDF check and the usage text are shared with the commands.
 */
#include "cli_options.h"

#include "messages/messages.h"

#include <QCommandLineParser>
#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace {

// Accepts only a whole number within low..high after trimming; on refusal *out is left untouched.
// " 7 " with 1..5 is refused, " 3 " gives 3.
bool ToInt(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Takes an option's value into the options; false: the value is refused.
using Setter = std::function<bool(const QString &value, CliOptions *o)>;

// An option of the tool: a flag or one that takes a value, and what it sets.
struct OptionEntry
{
    const char *name;
    bool takesValue;
    Setter set;
};

// A whole number from low to high, into an int or an optional int.
template <typename Field>
Setter IntValue(int low, int high, Field CliOptions::*field)
{
    // Field is int or std::optional<int>; assigning n works for both. --timeout 0 is refused
    // because the range starts at 1.
    return [=](const QString &v, CliOptions *o) {
        int n = 0;
        if (!ToInt(v, low, high, &n))
            return false;
        o->*field = n;
        return true;
    };
}

// With mayBeEmpty false an empty value is refused; the value is stored untrimmed.
Setter TextValue(std::optional<QString> CliOptions::*field, bool mayBeEmpty = true)
{
    return [=](const QString &v, CliOptions *o) {
        if (!mayBeEmpty && v.isEmpty())
            return false;
        o->*field = v;
        return true;
    };
}

// Ignores the value; a flag given "=value" is refused before this, when the parser fails.
Setter Flag(bool CliOptions::*field)
{
    return [=](const QString &, CliOptions *o) {
        o->*field = true;
        return true;
    };
}

// The options every command takes. --simulate carries its way to the
// simulated instrument after "=" only; a bare --simulate is handed to the
// parser as "--simulate=" (see ParseCliArguments).
const std::vector<OptionEntry> &GlobalOptions()
{
    // Built once, on first use; the order here is the order in which the parser learns the
    // options.
    static const std::vector<OptionEntry> options = {
        {"port", true,
         [](const QString &v, CliOptions *o) {
             // A blank name is refused; the stored name keeps its spaces.
             if (v.trimmed().isEmpty())
                 return false;
             o->port = v;
             return true;
         }},
        {"simulate", true,
         [](const QString &v, CliOptions *o) {
             // The transport text, empty for a bare --simulate, is checked by
             // ParseSimulatorTransport; simulate is set only when it is accepted.
             if (!ParseSimulatorTransport(v, &o->simulator))
                 return false;
             o->simulate = true;
             return true;
         }},
        {"settings", true,
         [](const QString &v, CliOptions *o) {
             // Speed digits, a parity letter from n, e, o, m or s in either case, five to eight
             // data bits and 1, 1.5 or 2 stop bits: "921600,n,8,1" matches, "9600,x,8,1" does not.
             // The trimmed text is stored.
             static const QRegularExpression pattern(QStringLiteral("^\\d+,[nNeEoOmMsS],[5-8],(1|1\\.5|2)$"));
             if (!pattern.match(v.trimmed()).hasMatch())
                 return false;
             o->settings = v.trimmed();
             return true;
         }},
        {"timeout", true, IntValue(1, 3276, &CliOptions::timeout)},
        {"retry", true, IntValue(0, 1000, &CliOptions::retry)},
        {"workdir", true,
         [](const QString &v, CliOptions *o) {
             // Only an empty folder name is refused; a name of spaces is kept as given.
             if (v.isEmpty())
                 return false;
             o->workdir = v;
             return true;
         }},
        {"lang", true,
         [](const QString &v, CliOptions *o) {
             Language language;
             // The parsed language only serves as the check; the option keeps the lower-cased
             // text.
             if (!ParseLanguageOption(v, &language))
                 return false;
             o->lang = v.toLower();
             return true;
         }},
        {"database", true,
         [](const QString &v, CliOptions *o) {
             if (v.trimmed().isEmpty())
                 return false;
             // Stored trimmed, a blank value refused.
             o->database = v.trimmed();
             return true;
         }},
        {"json", false, Flag(&CliOptions::json)},
        {"help", false, Flag(&CliOptions::help)},
        {"version", false, Flag(&CliOptions::version)},
        // hidden: tests and diagnostics
        {"tick-ms", true, IntValue(1, 1000, &CliOptions::tickMs)},
        {"sim-state", true,
         [](const QString &v, CliOptions *o) {
             // The simulator options below take any text unchecked.
             o->simState = v;
             return true;
         }},
        {"sim-delay-ms", true, IntValue(0, 600000, &CliOptions::simDelayMs)},
        {"sim-gas", true,
         [](const QString &v, CliOptions *o) {
             o->simGas = v;
             return true;
         }},
        {"sim-faults", true,
         [](const QString &v, CliOptions *o) {
             o->simFaults = v;
             return true;
         }},
        {"sim-link-time", false, Flag(&CliOptions::simLinkTime)},
    };
    return options;
}

// Each command's own options.
const QHash<QString, std::vector<OptionEntry>> &CommandOptions()
{
    // Shared entries, so span and bump list the same options; AddOptions adds each shared name to
    // the parser once.
    static const OptionEntry certificate = {"certificate", true, TextValue(&CliOptions::certificate, false)};
    static const OptionEntry gases = {"gases", true, [](const QString &v, CliOptions *o) {
                                          std::array<bool, 5> selected{};
                                          // The list is checked here but stored as text; the
                                          // command parses it again.
                                          if (!ParseGasList(v, &selected))
                                              return false;
                                          o->gases = v;
                                          return true;
                                      }};
    // A command missing from this table takes the global options only.
    static const QHash<QString, std::vector<OptionEntry>> options = {
        {QStringLiteral("apply"), {{"dry-run", false, Flag(&CliOptions::dryRun)}}},
        {QStringLiteral("check"), {{"template", true, TextValue(&CliOptions::siteTemplate, false)}}},
        {QStringLiteral("set-id"),
         {{"serial", true, TextValue(&CliOptions::serial)},
          {"station", true, TextValue(&CliOptions::station)},
          {"user", true, TextValue(&CliOptions::user)}}},
        {QStringLiteral("set-clock"), {{"time", true, TextValue(&CliOptions::time)}}},
        {QStringLiteral("readings"), {{"count", true, IntValue(1, 1000000, &CliOptions::count)}}},
        {QStringLiteral("zero"), {certificate}},
        {QStringLiteral("span"), {gases, certificate}},
        {QStringLiteral("bump"),
         {gases,
          {"gas", true,
           [](const QString &v, CliOptions *o) {
               std::array<float, 5> values{};
               std::array<bool, 5> named{};
               // Checked as --gases is: the text is stored and parsed again by the bump command.
               if (!ParseGasConcentrations(v, &values, &named))
                   return false;
               o->gas = v;
               return true;
           }},
          certificate}},
        {QStringLiteral("fleet"),
         {{"due-within", true, IntValue(0, 36500, &CliOptions::dueWithin)},
          {"csv", false, Flag(&CliOptions::csv)}}},
        {QStringLiteral("flash-dump"),
         {{"first", true, IntValue(0, 1023, &CliOptions::first)},
          {"last", true, IntValue(0, 1023, &CliOptions::last)},
          {"verify", false, Flag(&CliOptions::verify)}}},
    };
    return options;
}

// Linear search; returns the first entry of that name, or null.
const OptionEntry *FindOption(const std::vector<OptionEntry> &options, const QString &name)
{
    for (const OptionEntry &entry : options)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// The parser of the tool's words: the global options, then each command's
// own (one parser for all, since options may stand before or after the
// command; that an option belongs to the command is checked afterwards).
void AddOptions(QCommandLineParser *parser)
{
    // Names already added; a name that two commands share would otherwise reach the parser twice.
    QSet<QString> added;
    auto add = [parser, &added](const OptionEntry &entry) {
        const QString name = QString::fromLatin1(entry.name);
        if (added.contains(name))
            return; // an option that two commands share
        added.insert(name);
        // A value option gets "value" as its value name and no description.
        parser->addOption(entry.takesValue ? QCommandLineOption(name, QString(), QStringLiteral("value"))
                                           : QCommandLineOption(name));
    };
    for (const OptionEntry &entry : GlobalOptions())
        add(entry);
    for (const std::vector<OptionEntry> &own : CommandOptions())
        for (const OptionEntry &entry : own)
            add(entry);
}

// Looks in the global options first, then in every command's; used where the command is not yet
// known.
const OptionEntry *AnyOption(const QString &name)
{
    if (const OptionEntry *global = FindOption(GlobalOptions(), name))
        return global;
    for (const std::vector<OptionEntry> &own : CommandOptions())
        if (const OptionEntry *entry = FindOption(own, name))
            return entry;
    return nullptr;
}

// The words as the parser gets them (after the program's name): a bare
// --simulate (not the value of the option before it, nor after "--")
// becomes "--simulate=", which the parser reads as the option with an
// empty value.
QStringList ParserWords(const QStringList &arguments)
{
    // The parser takes the first word as the program's name, so one is put in front.
    QStringList words{QStringLiteral("kq7300-cli")};
    bool valueNext = false;
    for (const QString &arg : arguments) {
        if (!valueNext && arg == QLatin1String("--")) {
            // Everything from "--" on is copied unchanged. The rewrite below replaces one word
            // with one word, so words.size() - 1 is the index of the current argument: for "info
            // -- x", words holds two entries and mid(1) adds "--" and "x".
            words << arguments.mid(words.size() - 1);
            break;
        }
        // A bare --simulate is rewritten only when it is not the value of the option before; in
        // "--port --simulate" it stays as the port's value.
        if (!valueNext && arg == QLatin1String("--simulate")) {
            words << arg + QLatin1Char('=');
            continue;
        }
        words << arg;
        // Only a "--name" word without "=" can take the next word as its value; short options and
        // "--name=value" cannot.
        const OptionEntry *entry = arg.startsWith(QLatin1String("--")) && !arg.contains(QLatin1Char('='))
                                       ? AnyOption(arg.mid(2))
                                       : nullptr;
        // The word after a value-taking option is its value, and that value word resets the state,
        // so "--port --workdir x" leaves x a positional argument.
        valueNext = !valueNext && entry && entry->takesValue;
    }
    return words;
}

} // namespace

// Comma-separated channel numbers 1 to 5; "1,3" marks the first and third. A repeated number marks
// the same channel again. Empty text or an empty part is refused, and on refusal *selected is
// untouched.
bool ParseGasList(const QString &text, std::array<bool, 5> *selected)
{
    std::array<bool, 5> s{};
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        int n = 0;
        if (!ToInt(part, 1, 5, &n))
            return false;
        s[size_t(n - 1)] = true;
    }
    *selected = s;
    return true;
}

// Comma-separated "channel=value" pairs, such as "1=50,3=25", each value from 0 to 99999; channels
// not named keep 0 and false. The outputs are set only when every pair is accepted.
bool ParseGasConcentrations(const QString &text, std::array<float, 5> *values, std::array<bool, 5> *named)
{
    std::array<float, 5> v{};
    std::array<bool, 5> n{};
    for (const QString &pair : text.split(QLatin1Char(','))) {
        const QStringList sides = pair.split(QLatin1Char('='));
        int channel = 0;
        bool number = false;
        // The value is read only when the pair has exactly two sides.
        const double value = sides.size() == 2 ? sides.at(1).trimmed().toDouble(&number) : 0;
        // The checks stop at the first failure, so the channel is known to be in range before it
        // indexes n. "!(value >= 0)" also refuses NaN, and a channel given twice is refused.
        if (sides.size() != 2 || !ToInt(sides.at(0), 1, 5, &channel) || !number || !(value >= 0)
            || value > 99999 || n[size_t(channel - 1)])
            return false;
        n[size_t(channel - 1)] = true;
        v[size_t(channel - 1)] = float(value);
    }
    *values = v;
    *named = n;
    return true;
}

bool ParseCliArguments(const QStringList &arguments, CliOptions *o, CliParseError *error)
{
    // Fills the error with the message number and its arguments and returns false, so each refusal
    // is one return.
    auto fail = [error](int message, const QStringList &args) {
        error->message = message;
        error->args = args;
        return false;
    };

    QCommandLineParser parser;
    AddOptions(&parser);
    const QStringList words = ParserWords(arguments);
    if (!parser.parse(words)) {
        // The first faulty word, named as it was written: an unknown option
        // ("-abc" is read as the letters a, b and c), or a flag given a
        // value; else the last option lacks its value.
        const QStringList unknown = parser.unknownOptionNames();
        // Scans the words as written, not the rewritten ones, and stops at "--".
        for (const QString &word : arguments) {
            if (word == QLatin1String("--"))
                break;
            if (!word.startsWith(QLatin1Char('-')) || word.size() < 2)
                continue;
            const bool dashes = word.startsWith(QLatin1String("--"));
            // "--foo=1" gives the name "foo"; "-abc" gives "a", the first letter the parser would
            // have read.
            const QString name = dashes ? word.mid(2).section(QLatin1Char('='), 0, 0) : word.mid(1, 1);
            if (unknown.contains(name))
                return fail(Msg::UnknownOption, {word});
            const OptionEntry *entry = dashes ? AnyOption(name) : nullptr;
            if (entry && !entry->takesValue && word.contains(QLatin1Char('=')))
                return fail(Msg::ImproperValue, {QStringLiteral("--") + name, word.section(QLatin1Char('='), 1)});
        }
        // With no better guess, the last word is named; with no words at all, an empty one.
        return fail(Msg::OptionNeedsValue, {arguments.isEmpty() ? QString() : arguments.last()});
    }

    // --help or --version ends parsing: no command is needed and the other options are not
    // checked.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        o->help = parser.isSet(QStringLiteral("help"));
        o->version = parser.isSet(QStringLiteral("version"));
        return true;
    }

    // The command: one word, or "stations" and its verb, or "history import".
    QStringList positional = parser.positionalArguments();
    // No command at all is reported as an unknown option with an empty name.
    if (positional.isEmpty())
        return fail(Msg::UnknownOption, {QString()});
    QString command = positional.takeFirst();
    if (command == QLatin1String("stations")) {
        if (positional.isEmpty())
            return fail(Msg::UnknownOption, {command});
        command += QLatin1Char(' ') + positional.takeFirst();
    } else if (command == QLatin1String("history") && positional.value(0) == QLatin1String("import")) {
        command += QLatin1Char(' ') + positional.takeFirst();
    }
    if (!CliCommands().contains(command))
        return fail(Msg::UnknownOption, {command});
    o->command = command;
    // CliOneOrMore asks for at least one argument; any other count must match exactly, so "export"
    // with two files is refused.
    const int expected = CliArgumentCount(command);
    if (expected == CliOneOrMore ? positional.isEmpty() : positional.size() != expected)
        return fail(Msg::UnknownOption, {positional.isEmpty() ? command : positional.join(QLatin1Char(' '))});
    o->args = positional;

    // The options in the order given, each occurrence with its own value.
    const std::vector<OptionEntry> none;
    const auto own = CommandOptions().constFind(command);
    const std::vector<OptionEntry> &commandOptions = own == CommandOptions().constEnd() ? none : *own;
    QHash<QString, int> seen;
    // optionNames repeats a name for each occurrence, in the order given; `seen` counts the
    // occurrences to pick the matching value. "--gases 1 --gases 2" runs the setter twice, and the
    // later value stays.
    for (const QString &name : parser.optionNames()) {
        const QString opt = QStringLiteral("--") + name;
        const OptionEntry *entry = FindOption(GlobalOptions(), name);
        if (!entry)
            entry = FindOption(commandOptions, name);
        if (!entry)
            return fail(Msg::UnknownOption, {opt}); // an option of another command
        const int occurrence = seen[name]++;
        const QString value = entry->takesValue ? parser.values(name).value(occurrence) : QString();
        if (!entry->set(value, o))
            return fail(Msg::ImproperValue, {opt, value});
    }

    // Refused as a range: "--first 5 --last 3" is reported as "5..3".
    if (o->first > o->last)
        return fail(Msg::ImproperValue, {QStringLiteral("--first/--last"),
                                 QStringLiteral("%1..%2").arg(o->first).arg(o->last)});
    // set-id needs at least one of its three values.
    if (command == QLatin1String("set-id") && !o->serial && !o->station && !o->user)
        return fail(Msg::OptionNeedsValue, {QStringLiteral("--serial/--station/--user")});
    if (command == QLatin1String("check") && !o->siteTemplate)
        return fail(Msg::OptionNeedsValue, {QStringLiteral("--template")});
    // --csv and --json together are refused, as are --port and --simulate together below.
    if (o->csv && o->json)
        return fail(Msg::ImproperValue, {QStringLiteral("--csv"), QStringLiteral("--json")});
    if (!o->port.isEmpty() && o->simulate)
        return fail(Msg::ImproperValue, {QStringLiteral("--port"), o->port});
    return true;
}

// True when a certificate was asked for or the command is "report".
bool CliWritesPdf(const CliOptions &options)
{
    return options.certificate.has_value() || options.command == QLatin1String("report");
}

// The usage text is fixed and in English, not taken from the message table.
QString CliUsage()
{
    return QStringLiteral(
        "Usage: kq7300-cli [GLOBAL OPTIONS] COMMAND [COMMAND OPTIONS] [ARGS]\n"
        "\n"
        "Global options:\n"
        "  --port NAME        serial device (/dev/ttyUSB0, a pseudo-terminal, COMn);\n"
        "                     default: the USB serial converter found\n"
        "  --simulate[=pty|inprocess]\n"
        "                     talk to the built-in simulated instrument: on a\n"
        "                     pseudo-terminal, or inside the tool where there are none\n"
        "  --settings TEXT    port settings (default 921600,n,8,1)\n"
        "  --timeout S        link time-out in seconds (default: configuration, else 3)\n"
        "  --retry N          link retry count (default: configuration, else 3)\n"
        "  --workdir DIR      working folder (default: ~/.local/share/kq7300)\n"
        "  --lang en|ja       language of the messages\n"
        "  --json             machine-readable output (info, readings, apply --dry-run,\n"
        "                     check, fleet, history)\n"
        "  --database URL     the history database: a file (SQLite) or\n"
        "                     postgresql://[user@]host[:port]/dbname (password from\n"
        "                     ~/.pgpass or PGPASSWORD); default: the configuration\n"
        "                     file's entry, else kq7300.sqlite in the working folder\n"
        "  --help, --version\n"
        "\n"
        "Commands:\n"
        "  info                       read everything and print it\n"
        "  export FILE                read everything, write FILE as a setting file\n"
        "  apply FILE [--dry-run]     load setting file FILE, check, write, record a \"Write\" row;\n"
        "                             --dry-run: print what would change (\"setting: old \u2192 new\",\n"
        "                             with --json an array of {setting, old, new}), write nothing\n"
        "  check --template FILE      read everything and compare with the site template FILE (a\n"
        "                             setting file) as \"Update\" would write it; print each\n"
        "                             difference (\"setting: instrument \u2192 template\", with --json an\n"
        "                             array of {setting, instrument, template}); write nothing\n"
        "  set-id [--serial S] [--station S] [--user S]\n"
        "                             write the identity, record a \"WriteID\" row\n"
        "  save-record                read everything, record a \"Read\" row\n"
        "  set-clock [--time \"YYYY-MM-DD hh:mm:ss\"]  set the instrument clock (default now)\n"
        "  stations export FILE       write the station list as CSV\n"
        "  stations import FILE       read a station CSV and write the changed entries\n"
        "  readings [--count N]       print N sets of current readings (default 10)\n"
        "  zero [--certificate FILE]  zero calibration of all channels, record the rows in\n"
        "                             KQ7300_Calibration.csv; write the certificate (PDF) to FILE\n"
        "  span [--gases LIST] [--certificate FILE]\n"
        "                             span calibration of the listed channels (1-based, e.g. 1,3),\n"
        "                             record the rows; write the certificate (PDF) to FILE\n"
        "  bump [--gases LIST] [--gas \"1=50,2=18,3=25,4=100\"] [--certificate FILE]\n"
        "                             guided bump test of the listed channels: pump on, fresh-air\n"
        "                             check, readings until each channel passes or the bump time\n"
        "                             ends, pump off; --gas: applied concentrations (default the\n"
        "                             span values); record the rows in KQ7300_Bump.csv and the\n"
        "                             history; write the certificate (PDF) to FILE\n"
        "  report FILE                read everything, write the configuration report (PDF) to FILE\n"
        "  flash-dump FILE [--first N] [--last M] [--verify]\n"
        "                             download FLASH blocks N..M (default 0..1023) into the image\n"
        "                             FILE, which is replaced only when every block came;\n"
        "                             --verify: read each block until two reads agree (at most 6\n"
        "                             reads), else fail naming the block\n"
        "  dump-list FILE             download the dump list as a hexadecimal listing\n"
        "  power-off, clear-logger, clear-power-log, defaults, check-data\n"
        "  fleet [--due-within DAYS] [--json|--csv]\n"
        "                             the instruments of the history, with their calibration due\n"
        "                             dates and state (ok, due, overdue); no instrument needed\n"
        "  history SERIAL [--json]    every recorded event of that instrument, oldest first\n"
        "  history import FILE...     add the rows of setting-record and calibration-record CSV\n"
        "                             files to the history; rows already there add nothing\n"
        "\n"
        "Exit codes: 0 done, 1 instrument operation failed, 2 usage error or bad input,\n"
        "3 no instrument answered, 4 the instrument was written but the setting record\n"
        "row could not be appended (do not write again), 5 the check did not pass (check found\n"
        "a difference, bump with a failed channel).\n");
}
