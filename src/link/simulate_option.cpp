/*
 * Reads the simulator transport option and decides whether the simulated instrument is reached
 * in-process.
 */
#include "link/simulate_option.h"

bool ParseSimulatorTransport(const QString &text, SimulatorTransport *out)
{
    const QString t = text.trimmed().toLower();
    // Whitespace-only text trims to empty, so it also means Auto; on a false return *out is left
    // untouched.
    if (t.isEmpty())
        *out = SimulatorTransport::Auto;
    else if (t == QLatin1String("pty"))
        *out = SimulatorTransport::PseudoTerminal;
    else if (t == QLatin1String("inprocess"))
        *out = SimulatorTransport::InProcess;
    else
        return false;
    return true;
}

bool UseInProcessSimulator(SimulatorTransport transport, bool pseudoTerminalsAvailable)
{
    switch (transport) {
    case SimulatorTransport::InProcess:
        return true;
    case SimulatorTransport::PseudoTerminal:
        return false;
    case SimulatorTransport::Auto:
        break;
    }
    // Auto falls to in-process only when no pseudo-terminal is available.
    return !pseudoTerminalsAvailable;
}
