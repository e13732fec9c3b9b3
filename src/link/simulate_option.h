#pragma once
// "--simulate[=pty|inprocess]" of the program and the command-line tool:
// which way the built-in simulated instrument is reached.

#include <QString>

enum class SimulatorTransport
{
    Auto,           // a pseudo-terminal where the system has them, else in-process
    PseudoTerminal, // "pty": the real serial code on a pseudo-terminal
    InProcess,      // "inprocess": bytes passed inside the process, no terminal
};

// "pty" or "inprocess" (any case); an empty text is Auto. False otherwise.
bool ParseSimulatorTransport(const QString &text, SimulatorTransport *out);

// Auto resolved: in-process unless a pseudo-terminal can be had.
bool UseInProcessSimulator(SimulatorTransport transport, bool pseudoTerminalsAvailable);
