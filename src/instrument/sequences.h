#pragma once
// The read-all command list and the write-all steps, as tables.

#include <QByteArray>
#include <QList>
#include <functional>
#include <vector>

class clsInstrument;

// The read-all list: 323 slots (0..322) of command text, "" for empty slots.
// Slots 0..4 are the identity reads.
const QList<QByteArray> &ReadCommandList();

// The steps of the write-all sequence, in the order they are sent (the
// values are the step numbers 1..27), with the command each sends.
enum class WriteStepId {
    SpecNo = 1,       // BS
    UserId,           // XZ
    StationId,        // XS (the instrument's own)
    SerialNo,         // IN
    GasConfiguration, // GJ
    SensorTable,      // LS: the user gas
    HcMode,           // LP
    AlarmPattern,     // AP
    CalLimitDisplay,  // SD
    CalLimitCheck,    // SM
    ConfirmationBeep, // XB
    LoggerOverwrite,  // XW
    BacklightTime,    // XT
    AutoBacklight,    // UQ
    BumpTest,         // BU
    AlarmFunction,    // AF
    OxyAlarmType,     // AT
    Warning,          // A1
    Alarm,            // A2
    AutoCal,          // SA
    Stel,             // AS
    Twa,              // AW
    CalLimit,         // SC
    Interval,         // XP
    AutoZero,         // SJ
    DemandZero,       // SG
    StationEntry,     // XS: one entry of the station list
};

// One step of the write-all sequence: sent when `gate` holds, built by
// `line`; after a successful write `clearFlags` lowers the flags that gated
// it. The steps Warning..Twa (alarm levels and calibration gas) clear their
// flags only when the reply was the exact echo of the line sent.
struct WriteStep
{
    WriteStepId id;
    std::function<bool(const clsInstrument &)> gate;
    std::function<QByteArray(const clsInstrument &)> line;
    std::function<void(clsInstrument &)> clearFlags;
    bool clearOnlyOnExactEcho;
};

// Steps SpecNo..DemandZero in order, then 256 x StationEntry (entry k = 0..255).
const std::vector<WriteStep> &WriteAllSteps();
