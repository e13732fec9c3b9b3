// The main window's "Calibration" button: the calibration pump runs while
// the calibration window is open.

#include "ui/shell/asker.h"
#include "link/kqif.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui/main/main_window.h"

void frmMain::RunCalibration()
{
    m_link->SetPump(true);
    {
        frmCalibration dialog(this);
        Asker().Exec(dialog);
    }
    m_link->SetPump(false);
    // The results the window read back are the instrument's now.
    m_instrument.TakeCalibrationResults(m_record);
}
