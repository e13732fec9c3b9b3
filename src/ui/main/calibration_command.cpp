// The main window's "Calibration" button: the calibration pump runs while
// the calibration window is open.

#include "app/change_preview.h"
#include "link/kqif.h"
#include "ui/main/calibration_command.h"
#include "instrument/instrument.h"
#include "ui/common/window_openers.h"
#include "ui/main/command_host.h"

CalibrationCommand::CalibrationCommand(CommandHost &host) : m_host(host) {}

void CalibrationCommand::RunCalibration()
{
    m_host.Link()->SetPump(true);
    RunCalibrationWindow(m_host);
    m_host.Link()->SetPump(false);
    // The results the window read back are the instrument's now.
    m_host.Instrument().TakeCalibrationResults(m_host.Record());
}
