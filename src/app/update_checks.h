#pragma once
// The checks "Update" and "Update ID" run on the record before anything is
// written, and the change flags each of them raises for the write-all
// sequence. Shared by the main window and the command-line tool.

#include <QString>
#include <array>
#include <QtGlobal>

class clsInstrument;

// Kinds of CheckLevelRange.
namespace LevelKind {
constexpr int Warning = 1;
constexpr int Alarm = 2;
constexpr int Stel = 3;
constexpr int Twa = 4;
} // namespace LevelKind

// Whether `value` is an acceptable level of kind 1..4 for channel 0..4.
bool CheckLevelRange(int channel, float value, int kind, const clsInstrument &record);
// The bounds CheckLevelRange applies, for telling the user: false when the
// level cannot be set on the channel at all; an open end is an infinity.
bool LevelRange(int channel, int kind, const clsInstrument &record, float *low, float *high);

// Whether the warning and alarm levels of the channel are in order: warning
// at or above the alarm for a falling oxygen alarm (channel 1, AlarmO2 1),
// at or below it otherwise. Passes when either level is not set.
bool CheckWarningOrder(int channel, const clsInstrument &record);

// Whether level `kind` (1 warning .. 4 TWA) of channel g is one the write
// needs but that holds no value: the warning and alarm of an enabled channel
// 0..3, the STEL and TWA of an enabled ppm channel 2 or 3. The settings grid
// paints such a cell red and the checks refuse the write.
bool IsMissingLevel(const clsInstrument &record, int g, int kind);

// Whether any channel has such a level.
bool HasMissingLevel(const clsInstrument &record);

// Channels 0 and 4 follow the HC mode's rule, carry the same gas name when
// both are enabled, and no enabled channel is nameless.
bool CheckSensorCombination(const clsInstrument &record);

// The outcome of the checks: 0 when everything passes, otherwise the
// message of the first failing check: Msg::CheckWarningAndAlarm (levels out
// of range, out of order or missing), Msg::ImproperAutoCal (auto
// calibration), Msg::NoAvailableSensor, Msg::NotAvailableCombination.
int RunUpdateChecks(const clsInstrument &record);

// The title message of a failing check's message (Msg::WarningAndAlarmRange,
// Msg::AutoCalTitle, Msg::NoSensor, Msg::CommunicationNotPossible); 0 for
// any other number.
int UpdateCheckTitle(int message);

// The sensor-table (user gas) rows a write leaves out although they were
// flagged. Raise() flags them again after the write, so a later "Update"
// sends them.
struct UserGasHold
{
    std::array<bool, 2> rows{};
    bool Any() const { return rows[0] || rows[1]; }
    void Raise(clsInstrument &record) const;
    // `asRead` (the instrument's values, renewed from the written record)
    // gets back the held rows from `wasRead`: the instrument still holds them.
    void KeepRows(const clsInstrument &wasRead, clsInstrument &asRead) const;
};

// Change flags before the write of "Update": every setting raised, the
// identity items not; station entries already flagged stay flagged; the two
// sensor-table rows go only when one was already flagged and channel 0 or 4
// uses the gas of its row. Returns the rows left out because no channel uses
// the user gas.
UserGasHold FlagForUpdate(clsInstrument &record);

// Change flags before the write of "Update ID": the identity items only.
// Returns the flagged sensor-table rows, which it leaves out.
UserGasHold FlagForUpdateId(clsInstrument &record);
