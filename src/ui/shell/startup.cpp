/*
 * Turns the command line into StartupOptions, claims the instrument's port and runs the start
 * sequence. ParseStartupOptions fills a local copy and hands it over only when every argument is
 * valid, so on failure the caller's options stay as they were. Main claims the port first and
 * stops before showing anything when it is refused. Otherwise it sets the two shared flags, shows
 * the splash modally and leaves the password dialog open for the caller's event loop.
 */
#include "ui/shell/startup.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/shell/password_dialog.h"
#include "ui/shell/splash_window.h"
#include "link/usb_finder.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

namespace {

// Read by the main window through the accessors below; both start false, and Main resets them on
// each start.
bool g_suppressSizeHook = false;
bool g_serviceMode = false;

} // namespace

bool SuppressSizeHook()
{
    return g_suppressSizeHook;
}

void SuppressSizeHook(bool on)
{
    g_suppressSizeHook = on;
}

bool ServiceMode()
{
    return g_serviceMode;
}

void ServiceMode(bool on)
{
    g_serviceMode = on;
}

bool ParseStartupOptions(const QStringList &arguments, StartupOptions *options, QString *error)
{
    StartupOptions parsed;
    // A null error pointer only skips the message; the result is still false.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        QString name = argument;
        QString value;
        bool hasValue = false;
        // Only arguments starting with "--" are split, at the first '='; for example
        // "--port=/dev/ttyUSB0" gives name "--port" and value "/dev/ttyUSB0".
        if (const int eq = argument.indexOf(QLatin1Char('=')); argument.startsWith(QLatin1String("--")) && eq > 0) {
            name = argument.left(eq);
            value = argument.mid(eq + 1);
            hasValue = true;
        }
        // Without "=value" the next argument is taken and i moves past it, so "--port
        // /dev/ttyUSB0" uses two entries; at the end of the list there is no value.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        if (name == QLatin1String("--port")) {
            if (!takeValue() || value.trimmed().isEmpty())
                return fail(QStringLiteral("--port needs a device name"));
            parsed.PortName = value.trimmed();
        } else if (name == QLatin1String("--settings")) {
            if (!takeValue() || value.trimmed().isEmpty())
                return fail(QStringLiteral("--settings needs a text such as 9600,n,8,1"));
            parsed.PortSettings = value.trimmed();
        } else if (name == QLatin1String("--simulate")) {
            // Never takes the next argument: only "=pty" or "=inprocess" picks a transport, and
            // "--simulate=" with a blank value is refused.
            if (!ParseSimulatorTransport(hasValue ? value : QString(), &parsed.Simulator) ||
                (hasValue && value.trimmed().isEmpty()))
                return fail(QStringLiteral("--simulate takes pty or inprocess"));
            parsed.Simulate = true;
        } else if (name == QLatin1String("--workdir")) {
            if (!takeValue() || value.trimmed().isEmpty())
                return fail(QStringLiteral("--workdir needs a folder"));
            // Kept as given, without trimming.
            parsed.WorkingFolder = value;
        } else if (name == QLatin1String("--service") && !hasValue) {
            parsed.ServiceMode = true;
        } else if (name == QLatin1String("--fleet") && !hasValue) {
            parsed.Fleet = true;
        } else if (name == QLatin1String("--database")) {
            if (!takeValue() || value.trimmed().isEmpty())
                return fail(QStringLiteral("--database needs a file or a postgresql:// address"));
            parsed.Database = value.trimmed();
        } else if (name == QLatin1String("--lang")) {
            Language language;
            if (!takeValue() || !ParseLanguageOption(value, &language))
                return fail(QStringLiteral("--lang takes en or ja"));
            parsed.Language = value.toLower();
        } else {
            return fail(QStringLiteral("unknown option: %1").arg(argument));
        }
    }
    // Checked after the loop, so the order of the two options does not matter; a repeated option
    // overwrites the earlier value.
    if (parsed.Simulate && !parsed.PortName.isEmpty())
        return fail(QStringLiteral("--port and --simulate exclude each other"));
    *options = parsed;
    return true;
}

QString StartupUsage()
{
    return QStringLiteral(
        "Usage: kq7300-setup [--port NAME] [--settings TEXT] [--simulate[=pty|inprocess]]\n"
        "                    [--workdir DIR] [--lang en|ja] [--service]\n"
        "                    [--database URL] [--fleet]\n"
        "  --port NAME     serial device of the instrument (no USB converter search)\n"
        "  --settings TEXT port settings, e.g. 9600,n,8,1 (default: 921600,n,8,1 on\n"
        "                  the USB converter, else the stored ones, first 9600,n,8,1)\n"
        "  --simulate      use the built-in simulated instrument (on a pseudo-terminal,\n"
        "                  or inside the program where there are none); =pty or\n"
        "                  =inprocess chooses\n"
        "  --workdir DIR   folder of the configuration, serial log and setting record\n"
        "                  (default: ~/.local/share/kq7300)\n"
        "  --lang en|ja    language of the windows\n"
        "  --service       show the service commands\n"
        "  --database URL  the history database: a file (SQLite) or\n"
        "                  postgresql://user@host:port/dbname (the password from\n"
        "                  ~/.pgpass or PGPASSWORD); default: kq7300.sqlite in\n"
        "                  the working folder\n"
        "  --fleet         open only the fleet window, without an instrument\n");
}

std::unique_ptr<PortLock> ClaimStartupPort(const StartupOptions &options, QString *why)
{
    // why must not be null; after clearing it, an empty text means nothing was refused.
    why->clear();
    // The simulated instrument is the program's own; the fleet window opens no port.
    if (options.Simulate || options.Fleet)
        return nullptr;
    if (!options.PortName.isEmpty())
        return PortLock::Acquire(options.PortName, why);
    const QStringList found = options.FindConverters ? options.FindConverters() : FindUsbConverters();
    ConverterClaim claim = ClaimFreeConverter(found);
    // A refusal only when converters were found and none was free: the reasons for the passed-over
    // ones, one per line.
    if (!found.isEmpty() && claim.freeCount == 0)
        *why = claim.passedOver.join(QLatin1Char('\n'));
    return std::move(claim.lock);
}

bool Main(const StartupOptions &options, std::function<void()> openMainWindow,
          std::unique_ptr<PortLock> *lock)
{
    QString why;
    std::unique_ptr<PortLock> held = ClaimStartupPort(options, &why);
    // A refusal ends start-up before any flag, cursor or window is touched.
    if (!why.isEmpty()) {
        Asker().Tell(nullptr, why, UserProgramTitle(), AskIcon::Error);
        return false;
    }
    // With a null lock pointer the claim is held only until Main returns.
    if (lock)
        *lock = std::move(held);

    SuppressSizeHook(false);
    ServiceMode(options.ServiceMode);
    SharedFont().Size = 9;

    // The inner scope destroys the splash before the cursor is restored.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        frmOpen splash;
        Asker().Exec(splash);
    }
    QGuiApplication::restoreOverrideCursor();

    // The password state is reset before the dialog exists, so it starts from the default
    // password, not yet accepted.
    CurrentPassword(QString::fromLatin1(DefaultStartupPassword));
    PasswordAccepted(false);

    // The dialog deletes itself when closed; Main returns while it is still open.
    auto *password = new frmPassword(std::move(openMainWindow));
    password->setAttribute(Qt::WA_DeleteOnClose, true);
    password->show();
    return true;
}
