#pragma once
// Start-up of kq7300-setup: command-line options, the claim on the port, the
// splash window and the password dialog.

#include "link/port_lock.h"
#include "link/simulate_option.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct StartupOptions
{
    QString PortName;        // "--port NAME": explicit device, no USB search
    QString PortSettings;    // "--settings TEXT": port settings, e.g. "9600,n,8,1"
    bool Simulate = false;   // "--simulate": the built-in simulated instrument
    SimulatorTransport Simulator = SimulatorTransport::Auto; // "--simulate=pty|inprocess"
    QString WorkingFolder;   // "--workdir DIR"; empty: the user's data folder
    QString Language;        // "--lang en|ja"; empty: the system's language
    bool ServiceMode = false;// "--service": show the service buttons
    QString Database;        // "--database URL": the history database; empty: the configured one
    bool Fleet = false;      // "--fleet": only the fleet window, no instrument
    // The USB converter search; the machine's ports when empty (tests).
    std::function<QStringList()> FindConverters;
};

// Reads the options that follow the program name. False with a message in
// *error for an unknown option or a bad value.
bool ParseStartupOptions(const QStringList &arguments, StartupOptions *options,
                         QString *error);

// Usage text of the options.
QString StartupUsage();

// One program per port: the port the window will open, claimed before the
// splash. "--port NAME" claims NAME; without it the converter search claims
// the one converter no other program or tool holds. Null with *why empty when
// there is nothing to claim (the built-in simulated instrument, "--fleet",
// no converter, several free ones: the window says so); null with *why when
// the port, or every converter found, is in use.
std::unique_ptr<PortLock> ClaimStartupPort(const StartupOptions &options, QString *why);

// Flags of the main window that start-up clears and the options may set.
bool SuppressSizeHook();
void SuppressSizeHook(bool on);
bool ServiceMode();
void ServiceMode(bool on);

// The program's start: refuses a port in use by another program or tool
// (saying which), shows the splash window, resets the password state and
// shows the password dialog, which calls `openMainWindow` when the password
// matched. Returns false when the program must end at once; the caller then
// leaves without an event loop. The port's claim goes to *lock, for the
// window that opens the port.
bool Main(const StartupOptions &options, std::function<void()> openMainWindow,
          std::unique_ptr<PortLock> *lock);
