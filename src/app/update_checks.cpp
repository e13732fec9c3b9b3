/*
 * Holds the checks run before an Update or Update ID write, and the change-flag rules for those
 * writes. RunUpdateChecks tests, in order: missing levels, then level order and range on each
 * enabled channel 0..3, then auto-calibration values, then that some channel is enabled, then the
 * sensor combination. It returns the first failing message number, which UpdateCheckTitle turns
 * into a title. FlagForUpdate and FlagForUpdateId set the record's flags and return a UserGasHold
 * of sensor-table rows left out, which Raise and KeepRows restore after the write.
 */
#include "app/update_checks.h"

#include <limits>

#include "messages/messages.h"
#include "app/user_config.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "instrument/record_copy.h"

#include <array>

namespace {

// A level that shows as a number in the settings grid; the grid shows the
// no-value mark and the special level words as text, never in red.
bool HoldsNumber(float value)
{
    // An empty text from SpecialValueText marks an ordinary number. Anything else is skipped by
    // the range tests.
    return SpecialValueText(value).isEmpty();
}

bool LevelsInRange(int g, const clsInstrument &rec)
{
    if (HoldsNumber(rec.Warning(g)) && !CheckLevelRange(g, rec.Warning(g), LevelKind::Warning, rec))
        return false;
    if (HoldsNumber(rec.Alarm(g)) && !CheckLevelRange(g, rec.Alarm(g), LevelKind::Alarm, rec))
        return false;
    // STEL and TWA are shown (and checked) only on the ppm channels 2 and 3.
    if ((g == 2 || g == 3) && rec.GasUnit(g).trimmed() == QLatin1String("ppm")) {
        if (HoldsNumber(rec.Stel(g)) && !CheckLevelRange(g, rec.Stel(g), LevelKind::Stel, rec))
            return false;
        if (HoldsNumber(rec.Twa(g)) && !CheckLevelRange(g, rec.Twa(g), LevelKind::Twa, rec))
            return false;
    }
    return true;
}

} // namespace

bool CheckLevelRange(int channel, float value, int kind, const clsInstrument &record)
{
    switch (channel) {
    // Channel 0 accepts any non-negative warning and an alarm up to 60% of its full scale, which
    // is 60 when the full scale is 100. STEL and TWA are refused.
    case 0:
        if (kind == LevelKind::Warning)
            return value >= 0;
        if (kind == LevelKind::Alarm)
            return value <= 0.6f * record.GasFullScale(0);
        return false;
    case 1:
        if (kind != LevelKind::Warning && kind != LevelKind::Alarm)
            return false;
        // AlarmO2 selects the oxygen rule. Mode 0 bounds both levels to 18..25 and mode 1 to
        // 18..20.9. In mode 2 the warning may not exceed the alarm, and the alarm lies between the
        // warning and the full scale. Any other mode refuses.
        switch (record.AlarmO2()) {
        case 0:
            return value >= 18.0f && value <= 25.0f;
        case 1:
            return value >= 18.0f && value <= 20.9f;
        case 2:
            if (kind == LevelKind::Warning)
                return value <= record.Alarm(1);
            return value >= record.Warning(1) && value <= record.GasFullScale(1);
        default:
            return false;
        }
    // Channels 2 and 3 take all four kinds, within 0..30 and 0..200 respectively. Channel 4 and
    // any other number accept no level.
    case 2:
        return kind >= LevelKind::Warning && kind <= LevelKind::Twa && value >= 0 && value <= 30;
    case 3:
        return kind >= LevelKind::Warning && kind <= LevelKind::Twa && value >= 0 && value <= 200;
    default:
        return false;
    }
}

bool LevelRange(int channel, int kind, const clsInstrument &record, float *low, float *high)
{
    // Follows CheckLevelRange case by case and reports an unbounded side as plus or minus
    // infinity, so the two stay in step only if both are changed together.
    constexpr float open = std::numeric_limits<float>::infinity();
    auto set = [low, high](float lo, float hi) {
        *low = lo;
        *high = hi;
        return true;
    };
    const bool level = kind >= LevelKind::Warning && kind <= LevelKind::Twa;
    switch (channel) {
    case 0:
        if (kind == LevelKind::Warning)
            return set(0, open);
        if (kind == LevelKind::Alarm)
            return set(-open, 0.6f * record.GasFullScale(0));
        return false;
    case 1:
        if (kind != LevelKind::Warning && kind != LevelKind::Alarm)
            return false;
        switch (record.AlarmO2()) {
        case 0: return set(18.0f, 25.0f);
        case 1: return set(18.0f, 20.9f);
        case 2:
            if (kind == LevelKind::Warning)
                return set(-open, record.Alarm(1));
            return set(record.Warning(1), record.GasFullScale(1));
        default: return false;
        }
    case 2: return level && set(0, 30);
    case 3: return level && set(0, 200);
    default: return false;
    }
}

bool CheckWarningOrder(int channel, const clsInstrument &record)
{
    const float warning = record.Warning(channel);
    const float alarm = record.Alarm(channel);
    // A negative warning or alarm skips the order test.
    if (warning < 0 || alarm < 0)
        return true;
    // With AlarmO2 1 the warning must be the higher level: a warning of 19.5 with an alarm of 18
    // passes.
    if (channel == 1 && record.AlarmO2() == 1)
        return warning >= alarm;
    return warning <= alarm;
}

bool CheckSensorCombination(const clsInstrument &record)
{
    const bool first = record.GasEnabled(0);
    const bool fifth = record.GasEnabled(4);
    // Mode 0 needs channels 0 and 4 both on or both off. Mode 1 forbids channel 4 without channel
    // 0, and mode 2 forbids channel 0 without channel 4. Other modes add no rule.
    switch (record.HcMode()) {
    case 0:
        if (first != fifth)
            return false;
        break;
    case 1:
        if (fifth && !first)
            return false;
        break;
    case 2:
        if (first && !fifth)
            return false;
        break;
    default:
        break;
    }
    // The gas names are compared after trimming, so "CH4 " and "CH4" count as the same gas.
    if (first && fifth && record.GasName(0).trimmed() != record.GasName(4).trimmed())
        return false;
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (record.GasEnabled(g) && record.GasName(g).trimmed().isEmpty())
            return false;
    return true;
}

bool IsMissingLevel(const clsInstrument &record, int g, int kind)
{
    // Only channels 0..3 carry levels, and a disabled channel never misses one.
    if (g < 0 || g > 3 || !record.GasEnabled(g))
        return false;
    switch (kind) {
    case LevelKind::Warning: return record.Warning(g) == NoValue;
    case LevelKind::Alarm: return record.Alarm(g) == NoValue;
    case LevelKind::Stel:
    case LevelKind::Twa:
        if ((g != 2 && g != 3) || record.GasUnit(g).trimmed() != QLatin1String("ppm"))
            return false;
        return (kind == LevelKind::Stel ? record.Stel(g) : record.Twa(g)) == NoValue;
    default: return false;
    }
}

bool HasMissingLevel(const clsInstrument &record)
{
    for (int g = 0; g < 4; ++g)
        for (int kind = LevelKind::Warning; kind <= LevelKind::Twa; ++kind)
            if (IsMissingLevel(record, g, kind))
                return true;
    return false;
}

int RunUpdateChecks(const clsInstrument &record)
{
    // A level the write needs but that holds no value fails the first check,
    // like a level out of range: a detector must never be left without one.
    if (HasMissingLevel(record))
        return Msg::CheckWarningAndAlarm;
    // On each enabled channel the order test runs before the range test. Both failures give the
    // same message.
    for (int g = 0; g < 4; ++g) {
        if (!record.GasEnabled(g))
            continue;
        if (!CheckWarningOrder(g, record) || !LevelsInRange(g, record))
            return Msg::CheckWarningAndAlarm;
    }
    // Auto calibration is tested on every channel, enabled or not, including channel 4.
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (!IsAtWarningLevel(g, record.AutoCalib(g), record))
            return Msg::ImproperAutoCal;
    bool anyEnabled = false;
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        anyEnabled = anyEnabled || record.GasEnabled(g);
    if (!anyEnabled)
        return Msg::NoAvailableSensor;
    if (!CheckSensorCombination(record))
        return Msg::NotAvailableCombination;
    return 0;
}

int UpdateCheckTitle(int message)
{
    switch (message) {
    case Msg::CheckWarningAndAlarm:
        return Msg::WarningAndAlarmRange;
    case Msg::ImproperAutoCal:
        return Msg::AutoCalTitle;
    case Msg::NoAvailableSensor:
        return Msg::NoSensor;
    case Msg::NotAvailableCombination:
        return Msg::CommunicationNotPossible;
    default:
        return 0;
    }
}

void UserGasHold::Raise(clsInstrument &record) const
{
    // Sets the change flag again for each held row, leaving the other flags as they are.
    for (int r = 0; r < clsInstrument::LsRows; ++r)
        if (rows[size_t(r)])
            record.Change_LSData(r, true);
}

void UserGasHold::KeepRows(const clsInstrument &wasRead, clsInstrument &asRead) const
{
    if (!Any())
        return;
    // A copy of wasRead with every flag cleared except the two sensor-table rows is given to
    // CopyChangedFields. Those two flags are the only ones raised for it to carry into asRead.
    clsInstrument rows = wasRead;
    rows.ClearChangeFlags();
    rows.Change_LSData(0, true);
    rows.Change_LSData(1, true);
    CopyChangedFields(rows, asRead);
}

UserGasHold FlagForUpdate(clsInstrument &record)
{
    // The row flags and station flags are read before SetChangeFlags overwrites them.
    const bool row0 = record.Change_LSData(0);
    const bool row1 = record.Change_LSData(1);
    // Station entries edited since the last read go with the settings; the
    // rest of the list and the identity items stay as they are.
    std::array<bool, clsInstrument::StationCount> stations{};
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        stations[size_t(k)] = record.Change_StationList(k);
    // Raises every setting and leaves the identity items unflagged. The station flags are then put
    // back as they were, and both sensor-table rows are cleared until the test below.
    record.SetChangeFlags(true, false);
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        record.Change_StationList(k, stations[size_t(k)]);
    record.Change_LSData(0, false);
    record.Change_LSData(1, false);
    // Both rows are sent when channel 0 uses row 0's gas name or channel 4 uses row 1's. Otherwise
    // the flagged rows are held: with only row 0 flagged and neither name matching, held.rows is
    // {true, false}.
    const bool gasOfRow = record.GasName(0).trimmed() == record.LS_Name(0).trimmed()
                          || record.GasName(4).trimmed() == record.LS_Name(1).trimmed();
    UserGasHold held;
    if (row0 || row1) {
        if (gasOfRow) {
            record.Change_LSData(0, true);
            record.Change_LSData(1, true);
        } else {
            held.rows = {row0, row1};
        }
    }
    return held;
}

UserGasHold FlagForUpdateId(clsInstrument &record)
{
    UserGasHold held;
    // The rows are read before SetChangeFlags(false, true), which leaves them out of the write.
    held.rows = {record.Change_LSData(0), record.Change_LSData(1)};
    record.SetChangeFlags(false, true);
    return held;
}
