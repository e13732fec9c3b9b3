#pragma once
// kq7300-cli as a library: RunCli parses the arguments, prepares the working
// folder, opens the port (or the built-in simulated instrument), waits for
// the link to connect and runs one command. Output goes to `out`, failure
// messages (message table, active language) to `err`.
//
// A QCoreApplication must exist; everything runs on the calling thread, the
// link waiting by processing events as the windows do.

#include <QStringList>
#include <QTextStream>

// Returns the exit code (CliExit in cli_options.h).
int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err);
