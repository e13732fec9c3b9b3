/*
 * Copies the flagged fields of one clsInstrument into another and counts raised change flags.
 * CopyChangedFields copies the identity items one by one and then works through two tables of
 * member pointers: 22 general settings and 5 per-gas levels. It then loops over gases, station
 * entries and sensor-table rows, calling CopyGasConfiguration and CopySensorRow for items that
 * move as a block. Each copy reads through a getter on `from` and writes through the matching
 * setter on `to`, and only when the item's flag in `from` is raised. The two counters only read
 * flags and change neither record.
 */
#include "record_copy.h"

#include "instrument.h"

namespace {

using Rec = clsInstrument;

// A 16-bit general setting: getter, setter and change flag.
struct SettingField
{
    // In each kSettings row the getter and the setter share one overloaded name; the
    // member-pointer type of each field selects the right overload.
    qint16 (Rec::*get)() const;
    void (Rec::*set)(qint16);
    bool (Rec::*flag)() const;
};

// CopyChangedFields copies an entry only when its flag is raised in the source. RaisedSettingFlags
// keeps its own list, so a setting added here is counted only if it is also added there.
const SettingField kSettings[] = {
    {&Rec::HcMode, &Rec::HcMode, &Rec::Change_HCMode},
    {&Rec::AlarmMode, &Rec::AlarmMode, &Rec::Change_AlarmMode},
    {&Rec::Intervals, &Rec::Intervals, &Rec::Change_Interval},
    {&Rec::DispCalLimit, &Rec::DispCalLimit, &Rec::Change_DispCalLimit},
    {&Rec::CalLimit, &Rec::CalLimit, &Rec::Change_CalLimit},
    {&Rec::CalCheck, &Rec::CalCheck, &Rec::Change_CalCheck},
    {&Rec::Confirmation, &Rec::Confirmation, &Rec::Change_Confirmation},
    {&Rec::LogOverWrite, &Rec::LogOverWrite, &Rec::Change_LogOverWrite},
    {&Rec::LcdBackLight, &Rec::LcdBackLight, &Rec::Change_LcdBackLight},
    {&Rec::autoBackLight, &Rec::autoBackLight, &Rec::Change_autoBackLight},
    {&Rec::AlarmOnOff, &Rec::AlarmOnOff, &Rec::Change_AlarmOnOff},
    {&Rec::StelTwaOnOff, &Rec::StelTwaOnOff, &Rec::Change_StelTwaOnOff},
    {&Rec::BumpTime, &Rec::BumpTime, &Rec::Change_BumpTime},
    {&Rec::BumpThreshold, &Rec::BumpThreshold, &Rec::Change_BumpThreshold},
    {&Rec::BumpFailCalTime, &Rec::BumpFailCalTime, &Rec::Change_BumpFailCalTime},
    {&Rec::BumpFailAfter, &Rec::BumpFailAfter, &Rec::Change_BumpFailAfter},
    {&Rec::LcBhMode, &Rec::LcBhMode, &Rec::Change_LcBhMode},
    {&Rec::BhTime, &Rec::BhTime, &Rec::Change_BhTime},
    {&Rec::LcBuzzer, &Rec::LcBuzzer, &Rec::Change_LcBuzzer},
    {&Rec::AlarmO2, &Rec::AlarmO2, &Rec::Change_AlarmO2},
    {&Rec::AutoZero, &Rec::AutoZero, &Rec::Change_AutoZero},
    {&Rec::DemandZero, &Rec::DemandZero, &Rec::Change_DemandZero},
};

// A per-gas level (Single) with its flag.
struct LevelField
{
    // This is the per-gas form of SettingField. Every member takes the channel index first, so one
    // row serves every channel.
    float (Rec::*get)(int) const;
    void (Rec::*set)(int, float);
    bool (Rec::*flag)(int) const;
};

const LevelField kLevels[] = {
    {&Rec::Warning, &Rec::Warning, &Rec::Change_Warn},
    {&Rec::Alarm, &Rec::Alarm, &Rec::Change_Alarm},
    {&Rec::Stel, &Rec::Stel, &Rec::Change_Stel},
    {&Rec::Twa, &Rec::Twa, &Rec::Change_Twa},
    {&Rec::AutoCalib, &Rec::AutoCalib, &Rec::Change_AutoCal},
};

// Copies all fifteen items of sensor-table row `r` together, because one LSData flag covers the
// whole row.
void CopySensorRow(const Rec &from, Rec &to, int r)
{
    to.LS_Name(r, from.LS_Name(r));
    to.LS_FullScale(r, from.LS_FullScale(r));
    to.LS_Digit(r, from.LS_Digit(r));
    to.LS_Point(r, from.LS_Point(r));
    to.LS_Unit(r, from.LS_Unit(r));
    to.LS_elem_vol(r, from.LS_elem_vol(r));
    to.LS_Ratio(r, from.LS_Ratio(r));
    to.LS_Linear1_a(r, from.LS_Linear1_a(r));
    to.LS_Linear1_b(r, from.LS_Linear1_b(r));
    to.LS_Linear1_c(r, from.LS_Linear1_c(r));
    to.LS_Linear1_d(r, from.LS_Linear1_d(r));
    to.LS_Linear2_a(r, from.LS_Linear2_a(r));
    to.LS_Linear2_b(r, from.LS_Linear2_b(r));
    to.LS_Linear2_c(r, from.LS_Linear2_c(r));
    to.LS_Linear2_d(r, from.LS_Linear2_d(r));
}

} // namespace

// Copies all six items with no flag check; the caller decides when the block moves.
void CopyGasConfiguration(const clsInstrument &from, clsInstrument &to, int g)
{
    to.GasName(g, from.GasName(g));
    to.GasFullScale(g, from.GasFullScale(g));
    to.GasDesit(g, from.GasDesit(g));
    to.GasPoint(g, from.GasPoint(g));
    to.GasUnit(g, from.GasUnit(g));
    to.GasEnabled(g, from.GasEnabled(g));
}

void CopyChangedFields(const clsInstrument &from, clsInstrument &to)
{
    if (from.Change_UserID())
        to.UserID(from.UserID());
    if (from.Change_StationID())
        to.StationID(from.StationID());
    if (from.Change_SerialNo())
        to.SerialNo(from.SerialNo());
    if (from.Change_DummySerial())
        to.DummySerial(from.DummySerial());
    if (from.Change_SpecNo())
        to.SpecNo(from.SpecNo());
    if (from.Change_SpecType())
        to.SpecType(from.SpecType());
    for (const SettingField &f : kSettings)
        if ((from.*f.flag)())
            (to.*f.set)((from.*f.get)());

    for (int g = 0; g < Rec::GasCount; ++g) {
        // A raised GasEnable flag moves the whole block, decimal point included. The separate
        // GasPoint flag is checked only when the block is not copied.
        if (from.Change_GasEnable(g)) {
            CopyGasConfiguration(from, to, g);
        } else if (from.Change_GasPoint(g)) {
            to.GasPoint(g, from.GasPoint(g));
        }
        // Level flags are checked apart from the block, so a channel can take new levels with or
        // without its configuration.
        for (const LevelField &f : kLevels)
            if ((from.*f.flag)(g))
                (to.*f.set)(g, (from.*f.get)(g));
        if (from.Change_Zero(g))
            to.Zero(g, from.Zero(g));
        if (from.Change_OverScale(g))
            to.OverScale(g, from.OverScale(g));
    }

    // Only station entries and sensor rows whose own flag is raised are copied, and a sensor row
    // is copied whole.
    for (int k = 0; k < Rec::StationCount; ++k)
        if (from.Change_StationList(k))
            to.StationList(k, from.StationList(k));
    for (int r = 0; r < Rec::LsRows; ++r)
        if (from.Change_LSData(r))
            CopySensorRow(from, to, r);
}

// Counts 30 flags: six identity items, the 22 settings of kSettings, and sensor-table rows 0 and
// 1. For example, a record with only SerialNo and BumpTime changed gives 2.
int RaisedSettingFlags(const clsInstrument &r)
{
    const bool flags[] = {
        r.Change_UserID(), r.Change_StationID(), r.Change_SerialNo(), r.Change_DummySerial(),
        r.Change_SpecNo(), r.Change_SpecType(), r.Change_HCMode(), r.Change_AlarmMode(),
        r.Change_Interval(), r.Change_DispCalLimit(), r.Change_CalLimit(), r.Change_CalCheck(),
        r.Change_Confirmation(), r.Change_LogOverWrite(), r.Change_LcdBackLight(),
        r.Change_autoBackLight(), r.Change_AlarmOnOff(), r.Change_StelTwaOnOff(),
        r.Change_BumpTime(), r.Change_BumpThreshold(), r.Change_BumpFailCalTime(),
        r.Change_BumpFailAfter(), r.Change_LcBhMode(), r.Change_BhTime(), r.Change_LcBuzzer(),
        r.Change_AlarmO2(), r.Change_AutoZero(), r.Change_DemandZero(), r.Change_LSData(0),
        r.Change_LSData(1)};
    int n = 0;
    for (bool f : flags)
        n += f ? 1 : 0;
    return n;
}

// Checks every one of the StationCount entries and returns 0 when none is raised.
int RaisedStationFlags(const clsInstrument &r)
{
    int n = 0;
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        n += r.Change_StationList(k) ? 1 : 0;
    return n;
}
