#pragma once
// Calibration helpers shared by the calibration dialog and the command-line
// tool: which channels can be span-calibrated, and the text of the span
// calibration request.

#include <QString>
#include <array>

class clsInstrument;

// A channel can be calibrated when it is enabled and its span gas
// concentration (AutoCalib) is set (not negative).
bool IsCalibrationUsable(const clsInstrument &record, int g);

// The span request text: five characters "1"/"0" (selected or not, channel 0
// first), then for each channel "," and its span gas concentration written
// with FormatField and the channel's decimals, or "*****" when not selected.
QString BuildSpanText(const clsInstrument &record, const std::array<bool, 5> &selected);
