#pragma once
// The dialogs the main window opens, declared here and defined in the
// folders of their windows, so that no window folder includes another.
// Each runs modally through the asker and returns when it closes.

#include <array>
#include <optional>

class QString;
class QWidget;
class WindowHost;
class clsInstrument;
struct DatabaseLocation;

// The calibration window over `host`; `channels`, when given, are the ones
// selected for span calibration (those the instrument can calibrate), in
// place of every usable one.
void RunCalibrationWindow(WindowHost &host, const std::optional<std::array<bool, 5>> &channels = std::nullopt);

// The bump-test window over `host`.
void RunBumpTestWindow(WindowHost &host);

// The factory setting dialog on the host's record; `valuesFromInstrument`
// when the record holds what was read from the instrument. Its lines for the
// information log go to the host. True when the user accepted it.
bool RunFactorySettingDialog(WindowHost &host, bool valuesFromInstrument);

// The gas selection for gas channel `channel` of `record`: the option
// chosen, or -1 when none was.
int ChooseGasType(const clsInstrument &record, int channel, QWidget *parent);

// Days before its due date an instrument shows as due, until the user
// configuration names another number.
inline constexpr int FleetDueWithinDaysDefault = 7;

// The fleet window on the host's history database, not modal, one at a time:
// an open one is raised. `dueWithinDays`: how many days before its due date
// an instrument shows as due.
QWidget *OpenFleetWindow(WindowHost &host, int dueWithinDays);
// The fleet window alone ("--fleet": no instrument, no port); it is deleted
// when closed.
QWidget *OpenFleetWindow(const DatabaseLocation &database, int dueWithinDays);
// An instrument was read: its row is selected in an open fleet window, and
// when its calibration is overdue the host's log says so in red.
void NoteInstrumentInFleet(WindowHost &host, const QString &serial, int dueWithinDays);
