// The service buttons of the main window: "DEFAULT", "Clear Power Log",
// "Clear Logger Data" and "Write Check Data". Their texts and link calls
// come from the service command table that kq7300-cli reads too.

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/service_commands.h"
#include "history/history_event.h"
#include "ui/common/asker.h"
#include "ui/common/history_log.h"
#include "link/kqif.h"
#include "link/service_call.h"
#include "instrument/instrument.h"
#include "ui/main/command_host.h"
#include "ui/main/service_commands.h"

#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>

ServiceButtons::ServiceButtons(CommandHost &host) : m_host(host) {}

void ServiceButtons::RunServiceCommand(int button)
{
    const ServiceCommand *command = ServiceCommandByButton(button);
    if (!command)
        return;
    if (!Asker().AskYesNo(m_host.HostWindow(), ServiceQuestion(*command), ServiceQuestionTitle(*command),
                          AskIcon::Question, command->defaultNo))
        return;
    // Writing check data is a write: it shows the upload dialog and ends
    // with a result box, as "Update" does.
    const bool write = command->call == ServiceCall::SetCheckData;
    if (write)
        m_host.ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));

    bool ok = false;
    bool ran = false;
    m_host.SetWindowBusy(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!m_host.Link()->Connected()) {
        m_host.AddInfo(LoadMessage(command->noConnectionLine), WindowHost::ColorFailure());
        if (command->noConnectionLog)
            m_host.Link()->AddLog(LoadMessage(command->noConnectionLog));
    } else {
        if (command->startLog)
            m_host.Link()->AddLog(LoadMessage(command->startLog, {GeneralDateText(QDateTime::currentDateTime())}));
        m_host.AddInfo(LoadMessage(command->startLine), WindowHost::ColorProgress());
        const QDateTime start = QDateTime::currentDateTime();
        ok = RunServiceCall(*m_host.Link(), command->call);
        ran = true;
        RecordInHistory(m_host, OperationHistoryEvent(m_host.Record(), HistoryEventKind::Service,
                                                      QLatin1String(command->toolName), ok, start));
        // Defaults restored (or maybe so): the settings read before are gone.
        if (command->call == ServiceCall::DefaultInstrument)
            m_host.Instrument().Forget(AsReadLoss::Defaults);
        if (ok)
            m_host.AddInfo(LoadMessage(command->successLine), WindowHost::ColorProgress());
        else
            m_host.AddInfo(LoadMessage(command->failureLine), WindowHost::ColorFailure());
    }
    QGuiApplication::restoreOverrideCursor();
    m_host.SetWindowBusy(false);
    if (!write)
        return;
    m_host.CloseUpload();
    if (ok)
        Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::UploadComplete), LoadMessage(Msg::UploadTitle), AskIcon::Information);
    else if (ran)
        Asker().Tell(m_host.HostWindow(), LoadMessage(command->failureLine), LoadMessage(Msg::UploadTitle), AskIcon::Error);
}
