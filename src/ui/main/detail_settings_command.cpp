// "Detail Settings": the factory setting dialog edits the record; what it
// changed waits for "Update".

#include "app/change_preview.h"
#include "messages/messages.h"
#include "ui/shell/asker.h"
#include "app/update_checks.h"
#include "ui/factory/fs_dialog.h"
#include "ui/main/main_window.h"

#include <QPushButton>

void frmMain::cmdFactorySetting_Click()
{
    frmFsDialog dialog(this);
    dialog.Instrument(&m_record);
    dialog.ValuesFromInstrument(m_instrument.Known());
    connect(&dialog, &frmFsDialog::LogLine, this, [this](const QString &text) { AddInfo(text, ColorMessage()); });
    if (Asker().Exec(dialog) == QDialog::Accepted) {
        // What the next "Update" sends, this dialog's changes and earlier
        // ones: the change preview's count; user gas edits it leaves out are
        // named. Without a read there is nothing to compare with: say so.
        if (!m_instrument.Known()) {
            AddInfo(AsReadLossText(m_instrument.Loss()), ColorFailure());
        } else {
            clsInstrument flagged = m_record;
            const UserGasHold held = FlagForUpdate(flagged);
            const std::vector<PreviewEntry> entries = ChangePreview(m_instrument.Record(), flagged, held);
            int settings = 0, stations = 0;
            CountSent(entries, &settings, &stations);
            if (settings > 0 || stations > 0)
                AddInfo(LoadMessage(Msg::DetailSettingsPending, {QString::number(settings), QString::number(stations),
                                           cmdOption[0]->text()}),
                        ColorMessage());
            for (const PreviewEntry &entry : entries)
                if (entry.held)
                    AddInfo(PreviewLine(entry), ColorFailure());
        }
    }
    RefreshStatus();
}
