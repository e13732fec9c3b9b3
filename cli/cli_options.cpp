#include "cli_options.h"

#include "messages/messages.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// OptionalValue: a flag that may carry a value after "=" only.
enum class Arg { Flag, Value, OptionalValue };

struct OptionSpec
{
    Arg arg;
    QStringList commands; // empty: global
};

const QHash<QString, OptionSpec> &OptionTable()
{
    static const QHash<QString, OptionSpec> table = {
        {QStringLiteral("port"), {Arg::Value, {}}},
        {QStringLiteral("simulate"), {Arg::OptionalValue, {}}},
        {QStringLiteral("settings"), {Arg::Value, {}}},
        {QStringLiteral("timeout"), {Arg::Value, {}}},
        {QStringLiteral("retry"), {Arg::Value, {}}},
        {QStringLiteral("workdir"), {Arg::Value, {}}},
        {QStringLiteral("lang"), {Arg::Value, {}}},
        {QStringLiteral("json"), {Arg::Flag, {}}},
        {QStringLiteral("help"), {Arg::Flag, {}}},
        {QStringLiteral("version"), {Arg::Flag, {}}},
        {QStringLiteral("tick-ms"), {Arg::Value, {}}},
        {QStringLiteral("sim-state"), {Arg::Value, {}}},
        {QStringLiteral("sim-delay-ms"), {Arg::Value, {}}},
        {QStringLiteral("serial"), {Arg::Value, {QStringLiteral("set-id")}}},
        {QStringLiteral("station"), {Arg::Value, {QStringLiteral("set-id")}}},
        {QStringLiteral("user"), {Arg::Value, {QStringLiteral("set-id")}}},
        {QStringLiteral("time"), {Arg::Value, {QStringLiteral("set-clock")}}},
        {QStringLiteral("count"), {Arg::Value, {QStringLiteral("readings")}}},
        {QStringLiteral("gases"), {Arg::Value, {QStringLiteral("span")}}},
        {QStringLiteral("certificate"), {Arg::Value, {QStringLiteral("zero"), QStringLiteral("span")}}},
        {QStringLiteral("first"), {Arg::Value, {QStringLiteral("flash-dump")}}},
        {QStringLiteral("last"), {Arg::Value, {QStringLiteral("flash-dump")}}},
        {QStringLiteral("verify"), {Arg::Flag, {QStringLiteral("flash-dump")}}},
        {QStringLiteral("dry-run"), {Arg::Flag, {QStringLiteral("apply")}}},
    };
    return table;
}

bool ToInt(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

} // namespace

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

bool ParseCliArguments(const QStringList &arguments, CliOptions *o, CliParseError *error)
{
    auto fail = [error](int message, const QStringList &args) {
        error->message = message;
        error->args = args;
        return false;
    };

    QStringList positional;
    struct Given
    {
        QString name;
        QString value;
    };
    QList<Given> given;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        const auto spec = OptionTable().constFind(name);
        if (spec == OptionTable().constEnd())
            return fail(MSG(20021), {arg});
        if (spec->arg == Arg::Flag) {
            if (hasValue)
                return fail(MSG(20020), {QStringLiteral("--") + name, value});
        } else if (spec->arg == Arg::Value && !hasValue) {
            if (i + 1 >= arguments.size())
                return fail(MSG(20022), {QStringLiteral("--") + name});
            value = arguments.at(++i);
        }
        given.append({name, value});
    }

    for (const Given &g : given) {
        if (g.name == QLatin1String("help"))
            o->help = true;
        else if (g.name == QLatin1String("version"))
            o->version = true;
    }
    if (o->help || o->version)
        return true;

    // The command: one word, or "stations" and its verb.
    if (positional.isEmpty())
        return fail(MSG(20021), {QString()});
    QString command = positional.takeFirst();
    if (command == QLatin1String("stations")) {
        if (positional.isEmpty())
            return fail(MSG(20021), {command});
        command += QLatin1Char(' ') + positional.takeFirst();
    }
    if (!CliCommands().contains(command))
        return fail(MSG(20021), {command});
    o->command = command;
    if (positional.size() != CliArgumentCount(command))
        return fail(MSG(20021), {positional.isEmpty() ? command : positional.join(QLatin1Char(' '))});
    o->args = positional;

    for (const Given &g : given) {
        const OptionSpec &spec = OptionTable()[g.name];
        const QString opt = QStringLiteral("--") + g.name;
        if (!spec.commands.isEmpty() && !spec.commands.contains(command))
            return fail(MSG(20021), {opt});
        const QString &v = g.value;
        int n = 0;
        if (g.name == QLatin1String("port")) {
            if (v.trimmed().isEmpty())
                return fail(MSG(20020), {opt, v});
            o->port = v;
        } else if (g.name == QLatin1String("simulate")) {
            if (!ParseSimulatorTransport(v, &o->simulator))
                return fail(MSG(20020), {opt, v});
            o->simulate = true;
        } else if (g.name == QLatin1String("settings")) {
            static const QRegularExpression pattern(
                QStringLiteral("^\\d+,[nNeEoOmMsS],[5-8],(1|1\\.5|2)$"));
            if (!pattern.match(v.trimmed()).hasMatch())
                return fail(MSG(20020), {opt, v});
            o->settings = v.trimmed();
        } else if (g.name == QLatin1String("timeout")) {
            if (!ToInt(v, 1, 3276, &n))
                return fail(MSG(20020), {opt, v});
            o->timeout = n;
        } else if (g.name == QLatin1String("retry")) {
            if (!ToInt(v, 0, 1000, &n))
                return fail(MSG(20020), {opt, v});
            o->retry = n;
        } else if (g.name == QLatin1String("workdir")) {
            if (v.isEmpty())
                return fail(MSG(20020), {opt, v});
            o->workdir = v;
        } else if (g.name == QLatin1String("lang")) {
            Language language;
            if (!ParseLanguageOption(v, &language))
                return fail(MSG(20020), {opt, v});
            o->lang = v.toLower();
        } else if (g.name == QLatin1String("json")) {
            o->json = true;
        } else if (g.name == QLatin1String("dry-run")) {
            o->dryRun = true;
        } else if (g.name == QLatin1String("verify")) {
            o->verify = true;
        } else if (g.name == QLatin1String("tick-ms")) {
            if (!ToInt(v, 1, 1000, &n))
                return fail(MSG(20020), {opt, v});
            o->tickMs = n;
        } else if (g.name == QLatin1String("sim-state")) {
            o->simState = v;
        } else if (g.name == QLatin1String("sim-delay-ms")) {
            if (!ToInt(v, 0, 600000, &n))
                return fail(MSG(20020), {opt, v});
            o->simDelayMs = n;
        } else if (g.name == QLatin1String("serial")) {
            o->serial = v;
        } else if (g.name == QLatin1String("station")) {
            o->station = v;
        } else if (g.name == QLatin1String("user")) {
            o->user = v;
        } else if (g.name == QLatin1String("time")) {
            o->time = v;
        } else if (g.name == QLatin1String("count")) {
            if (!ToInt(v, 1, 1000000, &n))
                return fail(MSG(20020), {opt, v});
            o->count = n;
        } else if (g.name == QLatin1String("gases")) {
            std::array<bool, 5> selected{};
            if (!ParseGasList(v, &selected))
                return fail(MSG(20020), {opt, v});
            o->gases = v;
        } else if (g.name == QLatin1String("certificate")) {
            if (v.isEmpty())
                return fail(MSG(20020), {opt, v});
            o->certificate = v;
        } else if (g.name == QLatin1String("first")) {
            if (!ToInt(v, 0, 1023, &n))
                return fail(MSG(20020), {opt, v});
            o->first = n;
        } else if (g.name == QLatin1String("last")) {
            if (!ToInt(v, 0, 1023, &n))
                return fail(MSG(20020), {opt, v});
            o->last = n;
        }
    }

    if (o->first > o->last)
        return fail(MSG(20020), {QStringLiteral("--first/--last"),
                                 QStringLiteral("%1..%2").arg(o->first).arg(o->last)});
    if (command == QLatin1String("set-id") && !o->serial && !o->station && !o->user)
        return fail(MSG(20022), {QStringLiteral("--serial/--station/--user")});
    if (!o->port.isEmpty() && o->simulate)
        return fail(MSG(20020), {QStringLiteral("--port"), o->port});
    return true;
}

bool CliWritesPdf(const CliOptions &options)
{
    return options.certificate.has_value() || options.command == QLatin1String("report");
}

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
        "  --json             machine-readable output (info, readings, apply --dry-run)\n"
        "  --help, --version\n"
        "\n"
        "Commands:\n"
        "  info                       read everything and print it\n"
        "  export FILE                read everything, write FILE as a setting file\n"
        "  apply FILE [--dry-run]     load setting file FILE, check, write, record a \"Write\" row;\n"
        "                             --dry-run: print what would change (\"setting: old \u2192 new\",\n"
        "                             with --json an array of {setting, old, new}), write nothing\n"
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
        "  report FILE                read everything, write the configuration report (PDF) to FILE\n"
        "  flash-dump FILE [--first N] [--last M] [--verify]\n"
        "                             download FLASH blocks N..M (default 0..1023) into the image\n"
        "                             FILE, which is replaced only when every block came;\n"
        "                             --verify: read each block until two reads agree (at most 6\n"
        "                             reads), else fail naming the block\n"
        "  dump-list FILE             download the dump list as a hexadecimal listing\n"
        "  power-off, clear-logger, clear-power-log, defaults, check-data\n"
        "\n"
        "Exit codes: 0 done, 1 instrument operation failed, 2 usage error or bad input,\n"
        "3 no instrument answered, 4 the instrument was written but the setting record\n"
        "row could not be appended (do not write again).\n");
}
