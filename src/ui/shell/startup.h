#pragma once
// Start-up of kq7300-setup: command-line options, the single-instance lock,
// the splash window and the password dialog.

#include "link/simulate_option.h"

#include <QString>
#include <functional>
#include <memory>

class QLockFile;
#include <QStringList>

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
};

// Reads the options that follow the program name. False with a message in
// *error for an unknown option or a bad value.
bool ParseStartupOptions(const QStringList &arguments, StartupOptions *options,
                         QString *error);

// Usage text of the options.
QString StartupUsage();

// Lock file that keeps a second instance of the program from starting: in
// the user's runtime folder unless another path was set.
QString SingleInstanceLockPath();
void SingleInstanceLockPath(const QString &path);
// Takes the lock at `path`; null when another living process holds it.
std::unique_ptr<QLockFile> AcquireSingleInstance(const QString &path);

// Flags of the main window that start-up clears and the options may set.
bool SuppressSizeHook();
void SuppressSizeHook(bool on);
bool ServiceMode();
void ServiceMode(bool on);

// The program's start: refuses a second instance (Msg::AlreadyStarted), shows the
// splash window, resets the password state and shows the password dialog,
// which calls `openMainWindow` when the password matched. Returns false when
// the program must end at once; the caller then leaves without an event loop.
// The lock stays held in *lock for the whole run.
bool Main(const StartupOptions &options, std::function<void()> openMainWindow,
          std::unique_ptr<QLockFile> *lock);
