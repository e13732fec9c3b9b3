#pragma once
// The dialogs the main window opens, declared here and defined in the
// folders of their windows, so that no window folder includes another.
// Each runs modally through the asker and returns when it closes.

class QWidget;
class WindowHost;
class clsInstrument;

// The calibration window over `host`.
void RunCalibrationWindow(WindowHost &host);

// The factory setting dialog on the host's record; `valuesFromInstrument`
// when the record holds what was read from the instrument. Its lines for the
// information log go to the host. True when the user accepted it.
bool RunFactorySettingDialog(WindowHost &host, bool valuesFromInstrument);

// The gas selection for gas channel `channel` of `record`: the option
// chosen, or -1 when none was.
int ChooseGasType(const clsInstrument &record, int channel, QWidget *parent);
