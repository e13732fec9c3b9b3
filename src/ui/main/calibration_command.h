#pragma once
// The main window's "Calibration" button: the calibration pump runs while
// the calibration window is open.

class CommandHost;

class CalibrationCommand
{
public:
    explicit CalibrationCommand(CommandHost &host);

    // The pump on, the calibration window, the pump off; the results the
    // window read back become what the instrument holds.
    void RunCalibration();

private:
    CommandHost &m_host;
};
