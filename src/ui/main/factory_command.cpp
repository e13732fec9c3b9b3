// "Detail Settings": the factory setting dialog edits the record; what it
// changed waits for "Update".

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/update_checks.h"
#include "instrument/instrument.h"
#include "ui/common/window_openers.h"
#include "ui/main/command_host.h"
#include "ui/main/factory_command.h"

FactoryCommand::FactoryCommand(CommandHost &host) : m_host(host) {}

void FactoryCommand::cmdFactorySetting_Click()
{
    if (RunFactorySettingDialog(m_host, m_host.Instrument().Known())) {
        // What the next "Update" sends, this dialog's changes and earlier
        // ones: the change preview's count; user gas edits it leaves out are
        // named. Without a read there is nothing to compare with: say so.
        if (!m_host.Instrument().Known()) {
            m_host.AddInfo(AsReadLossText(m_host.Instrument().Loss()), WindowHost::ColorFailure());
        } else {
            clsInstrument flagged = m_host.Record();
            const UserGasHold held = FlagForUpdate(flagged);
            const std::vector<PreviewEntry> entries = ChangePreview(m_host.Instrument().Record(), flagged, held);
            int settings = 0, stations = 0;
            CountSent(entries, &settings, &stations);
            if (settings > 0 || stations > 0)
                m_host.AddInfo(LoadMessage(Msg::DetailSettingsPending, {QString::number(settings), QString::number(stations),
                                                  LoadMessage(Msg::UpdateButton)}),
                               WindowHost::ColorMessage());
            for (const PreviewEntry &entry : entries)
                if (entry.held)
                    m_host.AddInfo(PreviewLine(entry), WindowHost::ColorFailure());
        }
    }
    m_host.RefreshStatus();
}
