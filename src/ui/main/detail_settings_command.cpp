// "Detail Settings": the factory setting dialog edits the record; what it
// changed waits for "Update".

#include "app/messages.h"
#include "app/shell/asker.h"
#include "ui/factory/fs_dialog.h"
#include "ui/main/main_window.h"

void frmMain::cmdFactorySetting_Click()
{
    frmFsDialog dialog(this);
    dialog.Instrument(&m_record);
    if (Asker().Exec(dialog) == QDialog::Accepted
        && (dialog.ChangedSettings() > 0 || dialog.ChangedStations() > 0))
        AddInfo(LoadMessage(8067, {QString::number(dialog.ChangedSettings()),
                                   QString::number(dialog.ChangedStations())}),
                ColorMessage());
    RefreshStatus();
}
