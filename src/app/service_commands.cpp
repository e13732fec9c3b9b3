/*
 * Builds the table of service commands once and looks rows up in it by command-line tool name or
 * by window button. Each row pairs a link operation with the message numbers of its question and
 * log lines. BuildTable fills each row through Row, then sets the few fields Row leaves at their
 * defaults. The two question functions choose between a message number and a fixed Latin-1 text,
 * so callers never have to test the number themselves.
 */
#include "app/service_commands.h"

#include "messages/messages.h"

namespace {

// One row: the link call, the tool's name and the window's button, then the
// question and the lines.
ServiceCommand Row(ServiceCall call, const char *tool, int button, int question, int title,
                   int start, int startLog, int success, int failure, int noConnection,
                   int noConnectionLog)
{
    // Row always leaves both fixed texts null and defaultNo false, so a row that needs either one
    // sets it after the call.
    return ServiceCommand{call,  tool,     button,  question, title,        nullptr,        nullptr,
                          start, startLog, success, failure,  noConnection, noConnectionLog};
}

std::vector<ServiceCommand> BuildTable()
{
    std::vector<ServiceCommand> rows;
    ServiceCommand defaults = Row(ServiceCall::DefaultInstrument, "defaults", 3,
                                  Msg::DefaultConfirm, Msg::DefaultTitle, Msg::DefaultStart,
                                  0, Msg::DefaultComplete, Msg::DefaultFail,
                                  Msg::NoResponseService, Msg::DataRemoveNoResponseLog);
    defaults.defaultNo = true;
    rows.push_back(defaults);
    // The power-log question has no entry in the message table.
    ServiceCommand power = Row(ServiceCall::PowerDataClear, "clear-power-log", 4,
                               0, 0, Msg::ClearPowerAreaStart,
                               0, Msg::ClearPowerAreaComplete, Msg::ClearPowerAreaFail,
                               Msg::NoResponseService, Msg::DataRemoveNoResponseLog);
    // With question and title 0, ServiceQuestion and ServiceQuestionTitle fall back to these two
    // fixed texts.
    power.fixedQuestion = "Clear Power Log ?";
    power.fixedTitle = "Clear Power";
    rows.push_back(power);
    ServiceCommand logger = Row(ServiceCall::BodyDataClear, "clear-logger", 5,
                                Msg::DataClearConfirm, Msg::LoggerDataClear, Msg::DataRemovalStart,
                                0, Msg::DataRemovalComplete, Msg::DataRemovalFailed,
                                Msg::NoResponseService, Msg::DataRemoveNoResponseLog);
    logger.defaultNo = true;
    rows.push_back(logger);
    rows.push_back(Row(ServiceCall::SetCheckData, "check-data", 6,
                       Msg::UpdateConfirm, Msg::UpdateTitle, Msg::InformationUpload,
                       Msg::UploadStartSequenceLog, Msg::InstrumentUploadComplete, Msg::UploadFailed,
                       Msg::NoResponseService, 0));
    // Button -1 gives this row no window button: ServiceCommandByButton never returns it, and only
    // its tool name reaches it.
    rows.push_back(Row(ServiceCall::BodyPowerOff, "power-off", -1,
                       Msg::PowerOffConfirm, Msg::PowerOffTitle, Msg::AutoPowerOff,
                       0, Msg::AutoPowerOffComplete, Msg::AutoPowerOffFailed,
                       Msg::NoResponsePowerOff, 0));
    return rows;
}

} // namespace

const std::vector<ServiceCommand> &ServiceCommands()
{
    // Built on the first call only and never changed afterwards, so the row pointers the lookups
    // return stay valid.
    static const std::vector<ServiceCommand> table = BuildTable();
    return table;
}

const ServiceCommand *ServiceCommandByTool(const QString &toolName)
{
    // Exact, case-sensitive match; the first row with that name wins.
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
    // A nonzero number is looked up as a message, and 0 selects the fixed text, read as Latin-1.
    return command.question ? LoadMessage(command.question) : QString::fromLatin1(command.fixedQuestion);
}

QString ServiceQuestionTitle(const ServiceCommand &command)
{
    return command.questionTitle ? LoadMessage(command.questionTitle)
                                 : QString::fromLatin1(command.fixedTitle);
}
