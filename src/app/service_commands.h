#pragma once
// The service commands (restore defaults, clear power log, clear logger data,
// write check data, power off) as one table: the question asked first, the
// information-log lines of start, success and failure, the serial-log lines,
// and which link operation runs. The main window and kq7300-cli both read it.

#include "link/service_call.h"

#include <QString>
#include <vector>

struct ServiceCommand
{
    ServiceCall call;
    const char *toolName;     // kq7300-cli command: "clear-logger"
    int button;               // cmdOption index in the main window; -1: none
    // The Yes/No question and its title: a message number, or a fixed text
    // when the number is 0.
    int question;
    int questionTitle;
    const char *fixedQuestion;
    const char *fixedTitle;
    int startLine;            // information log before the call (0: none)
    int startLog;             // serial log before the call, "~1" = now (0: none)
    int successLine;
    int failureLine;
    int noConnectionLine;     // information log when not connected
    int noConnectionLog;      // serial log when not connected (0: none)
    // The question's default button is No: what Yes erases on the
    // instrument cannot be brought back.
    bool defaultNo = false;
};

// All service commands, in the order of the window's buttons.
const std::vector<ServiceCommand> &ServiceCommands();
// The row of a kq7300-cli command or of a window button; null when none.
const ServiceCommand *ServiceCommandByTool(const QString &toolName);
const ServiceCommand *ServiceCommandByButton(int button);

// The question's text and title in the active language.
QString ServiceQuestion(const ServiceCommand &command);
QString ServiceQuestionTitle(const ServiceCommand &command);
