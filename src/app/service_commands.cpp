#include "app/service_commands.h"

#include "messages/messages.h"

namespace {

// One row: the link call, the tool's name and the window's button, then the
// question and the lines.
ServiceCommand Row(ServiceCall call, const char *tool, int button, int question, int title,
                   int start, int startLog, int success, int failure, int noConnection,
                   int noConnectionLog)
{
    return ServiceCommand{call,  tool,     button,  question, title,        nullptr,        nullptr,
                          start, startLog, success, failure,  noConnection, noConnectionLog};
}

std::vector<ServiceCommand> BuildTable()
{
    std::vector<ServiceCommand> rows;
    ServiceCommand defaults = Row(ServiceCall::DefaultInstrument, "defaults", 3, 5374, 5377, 5466, 0, 5467, 5468, 5436, 5559);
    defaults.defaultNo = true;
    rows.push_back(defaults);
    // The power-log question has no entry in the message table.
    ServiceCommand power = Row(ServiceCall::PowerDataClear, "clear-power-log", 4, 0, 0, 5470, 0, 5471, 5472, 5436, 5559);
    power.fixedQuestion = "Clear Power Log ?";
    power.fixedTitle = "Clear Power";
    rows.push_back(power);
    ServiceCommand logger = Row(ServiceCall::BodyDataClear, "clear-logger", 5, 5343, 5344, 5433, 0, 5434, 5435, 5436, 5559);
    logger.defaultNo = true;
    rows.push_back(logger);
    rows.push_back(Row(ServiceCall::SetCheckData, "check-data", 6, 5309, 5310, 5428, 5535, 5429, 5418, 5436, 0));
    rows.push_back(Row(ServiceCall::BodyPowerOff, "power-off", -1, 5347, 5348, 5406, 0, 5407, 5408, 5409, 0));
    return rows;
}

} // namespace

const std::vector<ServiceCommand> &ServiceCommands()
{
    static const std::vector<ServiceCommand> table = BuildTable();
    return table;
}

const ServiceCommand *ServiceCommandByTool(const QString &toolName)
{
    for (const ServiceCommand &row : ServiceCommands())
        if (toolName == QLatin1String(row.toolName))
            return &row;
    return nullptr;
}

const ServiceCommand *ServiceCommandByButton(int button)
{
    for (const ServiceCommand &row : ServiceCommands())
        if (row.button >= 0 && row.button == button)
            return &row;
    return nullptr;
}

QString ServiceQuestion(const ServiceCommand &command)
{
    return command.question ? LoadMessage(command.question) : QString::fromLatin1(command.fixedQuestion);
}

QString ServiceQuestionTitle(const ServiceCommand &command)
{
    return command.questionTitle ? LoadMessage(command.questionTitle)
                                 : QString::fromLatin1(command.fixedTitle);
}
