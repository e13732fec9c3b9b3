// "Detail Settings": the factory setting dialog edits the record; what it
// changed waits for "Update".

#include "app/messages.h"
#include "app/shell/asker.h"
#include "instrument/record_copy.h"
#include "ui/factory/fs_dialog.h"
#include "ui/main/main_window.h"

#include <QPushButton>

void frmMain::cmdFactorySetting_Click()
{
    frmFsDialog dialog(this);
    dialog.Instrument(&m_record);
    if (Asker().Exec(dialog) == QDialog::Accepted) {
        // Everything flagged so far, this dialog's changes and earlier ones.
        const int settings = RaisedSettingFlags(m_record);
        const int stations = RaisedStationFlags(m_record);
        if (settings > 0 || stations > 0)
            AddInfo(LoadMessage(8067, {QString::number(settings), QString::number(stations),
                                       cmdOption[0]->text()}),
                    ColorMessage());
    }
    RefreshStatus();
}
