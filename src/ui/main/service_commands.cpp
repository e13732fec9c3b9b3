// The service buttons of the main window: "DEFAULT", "Clear Power Log",
// "Clear Logger Data" and "Write Check Data". Their texts and link calls
// come from the service command table that kq7300-cli reads too.

#include "messages/messages.h"
#include "app/service_commands.h"
#include "ui/shell/asker.h"
#include "link/kqif.h"
#include "link/service_call.h"
#include "ui/main/main_window.h"

#include <QDateTime>
#include <QGuiApplication>

void frmMain::RunServiceCommand(int button)
{
    const ServiceCommand *command = ServiceCommandByButton(button);
    if (!command)
        return;
    if (!Asker().AskYesNo(this, ServiceQuestion(*command), ServiceQuestionTitle(*command),
                          AskIcon::Question, command->defaultNo))
        return;
    // Writing check data is a write: it shows the upload dialog and ends
    // with a result box, as "Update" does.
    const bool write = command->call == ServiceCall::SetCheckData;
    if (write)
        ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));

    bool ok = false;
    bool ran = false;
    SetWindowBusy(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!m_link->Connected()) {
        AddInfo(LoadMessage(command->noConnectionLine), ColorFailure());
        if (command->noConnectionLog)
            m_link->AddLog(LoadMessage(command->noConnectionLog));
    } else {
        if (command->startLog)
            m_link->AddLog(LoadMessage(command->startLog, {GeneralDateText(QDateTime::currentDateTime())}));
        AddInfo(LoadMessage(command->startLine), ColorProgress());
        ok = RunServiceCall(*m_link, command->call);
        ran = true;
        // Defaults restored (or maybe so): the settings read before are gone.
        if (command->call == ServiceCall::DefaultInstrument)
            m_instrument.Forget(AsReadLoss::Defaults);
        if (ok)
            AddInfo(LoadMessage(command->successLine), ColorProgress());
        else
            AddInfo(LoadMessage(command->failureLine), ColorFailure());
    }
    QGuiApplication::restoreOverrideCursor();
    SetWindowBusy(false);
    if (!write)
        return;
    CloseUpload();
    if (ok)
        Asker().Tell(this, LoadMessage(Msg::UploadComplete), LoadMessage(Msg::UploadTitle), AskIcon::Information);
    else if (ran)
        Asker().Tell(this, LoadMessage(command->failureLine), LoadMessage(Msg::UploadTitle), AskIcon::Error);
}
