/*
 * Builds two tables, each once: the slot-indexed command lines of the read-all, and the ordered
 * steps of the write-all. Each write step holds three callables over the record. A gate reads its
 * change flags, a builder makes the line through BuildWriteLine or BuildStationLine, and a clearer
 * lowers the flags. The helpers Setting and Indexed build most steps from pairs of
 * pointer-to-member flag accessors. Both tables are function-local statics, built on the first
 * call and then handed out by const reference.
 */
#include "sequences.h"

#include "command_set.h"
#include "instrument.h"

#include <QString>

namespace {

using Rec = clsInstrument;
using Step = WriteStepId;
using Gate = std::function<bool(const Rec &)>;
using Clear = std::function<void(Rec &)>;

QList<QByteArray> MakeReadCommandList()
{
    // All 323 slots start as empty byte arrays, and any slot not assigned below stays empty.
    // Indexing with operator[] gives no growth, so 66 + StationCount must stay at or below 323.
    QList<QByteArray> list(323);
    const struct
    {
        int slot;
        const char *command;
    } fixed[] = {
        {0, "VP,R,"},  {1, "XZ,R,"},  {2, "XS,R,****"}, {3, "IN,R,"},  {5, "HC,R,"},
        {7, "AP,R,"},  {8, "XP,R,"},  {10, "SD,R,"},    {11, "SM,R,"}, {12, "SC,R,"},
        {15, "XB,R,"}, {16, "XW,R,"}, {17, "XT,R,"},    {19, "HF,R,"}, {20, "GJ,R,"},
        {21, "A1,R,"}, {22, "A2,R,"}, {23, "AS,R,"},    {24, "AW,R,"}, {25, "HA,R,"},
        {26, "VS,R,"}, {28, "SA,R,"}, {30, "AT,R,"},    {39, "SJ,R,"}, {40, "SG,R,"},
        {42, "LP,R,"}, {43, "CP,R,"}, {45, "UQ,R,"},    {46, "BU,R,"}, {48, "AF,R,"},
        {49, "BS,R,"}, {50, "LS,R,"},
    };
    // The fixed slots end at 50, so they never overlap the LI slots 51..65 or the station slots
    // from 66 on. The LI argument is two upper-case hex digits: n = 10 gives "0A" in slot 60, and
    // n = 15 gives "0F" in slot 65.
    for (const auto &entry : fixed)
        list[entry.slot] = entry.command;
    // HC gas table: start rows 1..15 read rows 1..30.
    for (int n = 1; n <= 15; ++n)
        list[50 + n] = "LI,R," + QByteArray::number(n, 16).toUpper().rightJustified(2, '0');
    // Station list entries 0..255.
    for (int k = 0; k < Rec::StationCount; ++k)
        list[66 + k] = "XS,R," + EncodeHex4(k, false);
    return list;
}

// A scalar setting step: one flag gates it, the catalogue builds its line.
WriteStep Setting(WriteStepId id, const char *code, bool (Rec::*flag)() const,
                  void (Rec::*setFlag)(bool))
{
    // The code is copied into a QByteArray captured by value, so the stored lambda owns its own
    // text.
    const QByteArray c(code);
    // A setting step never asks for an exact echo, so its single flag is lowered after any
    // successful write.
    return WriteStep{id, [flag](const Rec &r) { return (r.*flag)(); },
                     [c](const Rec &r) { return BuildWriteLine(c, r); },
                     [setFlag](Rec &r) { (r.*setFlag)(false); }, false};
}

// An indexed step: any flag of indexes [0, gates) opens it; success lowers
// the flags of indexes [0, clears).
WriteStep Indexed(WriteStepId id, const char *code, bool (Rec::*flag)(int) const,
                  void (Rec::*setFlag)(int, bool), int gates, int clears, bool exactEcho)
{
    const QByteArray c(code);
    return WriteStep{id,
                     [flag, gates](const Rec &r) {
                         // Returns at the first raised flag; with gates of 0 the step is never
                         // sent.
                         for (int g = 0; g < gates; ++g)
                             if ((r.*flag)(g))
                                 return true;
                         return false;
                     },
                     [c](const Rec &r) { return BuildWriteLine(c, r); },
                     [setFlag, clears](Rec &r) {
                         // The clear range may be wider than the gate range. GJ gates on gases
                         // 0..3 but clears all GasCount flags, so flags of later gases drop
                         // without ever having opened the step.
                         for (int g = 0; g < clears; ++g)
                             (r.*setFlag)(g, false);
                     },
                     exactEcho};
}

// Overloaded getter/setter pairs resolved to the flag accessors.
using Flag = bool (Rec::*)() const;
using SetFlag = void (Rec::*)(bool);
using GasFlag = bool (Rec::*)(int) const;
using SetGasFlag = void (Rec::*)(int, bool);

// The push order is the send order. Steps are never sorted by id, so the order here must follow
// the WriteStepId numbering 1..27.
std::vector<WriteStep> MakeWriteAllSteps()
{
    std::vector<WriteStep> steps;
    // Each Change_ name is both getter and setter, and the Flag and SetFlag casts pick the
    // overload wanted.
    steps.push_back(Setting(Step::SpecNo, "BS", Flag(&Rec::Change_SpecNo), SetFlag(&Rec::Change_SpecNo)));
    steps.push_back(Setting(Step::UserId, "XZ", Flag(&Rec::Change_UserID), SetFlag(&Rec::Change_UserID)));
    steps.push_back(Setting(Step::StationId, "XS", Flag(&Rec::Change_StationID), SetFlag(&Rec::Change_StationID)));
    steps.push_back(Setting(Step::SerialNo, "IN", Flag(&Rec::Change_SerialNo), SetFlag(&Rec::Change_SerialNo)));
    // The gas configuration is gated by the enable flags of gases 0..3 only.
    steps.push_back(Indexed(Step::GasConfiguration, "GJ", GasFlag(&Rec::Change_GasEnable), SetGasFlag(&Rec::Change_GasEnable),
                            4, Rec::GasCount, false));
    // The sensor table gates and clears over the same LsRows rows.
    steps.push_back(Indexed(Step::SensorTable, "LS", GasFlag(&Rec::Change_LSData), SetGasFlag(&Rec::Change_LSData),
                            Rec::LsRows, Rec::LsRows, false));
    steps.push_back(Setting(Step::HcMode, "LP", Flag(&Rec::Change_HCMode), SetFlag(&Rec::Change_HCMode)));
    steps.push_back(Setting(Step::AlarmPattern, "AP", Flag(&Rec::Change_AlarmMode), SetFlag(&Rec::Change_AlarmMode)));
    steps.push_back(Setting(Step::CalLimitDisplay, "SD", Flag(&Rec::Change_DispCalLimit), SetFlag(&Rec::Change_DispCalLimit)));
    steps.push_back(Setting(Step::CalLimitCheck, "SM", Flag(&Rec::Change_CalCheck), SetFlag(&Rec::Change_CalCheck)));
    steps.push_back(Setting(Step::ConfirmationBeep, "XB", Flag(&Rec::Change_Confirmation), SetFlag(&Rec::Change_Confirmation)));
    steps.push_back(Setting(Step::LoggerOverwrite, "XW", Flag(&Rec::Change_LogOverWrite), SetFlag(&Rec::Change_LogOverWrite)));
    steps.push_back(Setting(Step::BacklightTime, "XT", Flag(&Rec::Change_LcdBackLight), SetFlag(&Rec::Change_LcdBackLight)));
    steps.push_back(Setting(Step::AutoBacklight, "UQ", Flag(&Rec::Change_autoBackLight), SetFlag(&Rec::Change_autoBackLight)));
    // Written inline because four flags gate one BU line: any of them opens the step, and success
    // lowers all four together.
    steps.push_back(WriteStep{Step::BumpTest,
                              [](const Rec &r) {
                                  return r.Change_BumpTime() || r.Change_BumpThreshold()
                                         || r.Change_BumpFailCalTime() || r.Change_BumpFailAfter();
                              },
                              [](const Rec &r) { return BuildWriteLine("BU", r); },
                              [](Rec &r) {
                                  r.Change_BumpTime(false);
                                  r.Change_BumpThreshold(false);
                                  r.Change_BumpFailCalTime(false);
                                  r.Change_BumpFailAfter(false);
                              },
                              false});
    steps.push_back(Setting(Step::AlarmFunction, "AF", Flag(&Rec::Change_AlarmOnOff), SetFlag(&Rec::Change_AlarmOnOff)));
    steps.push_back(Setting(Step::OxyAlarmType, "AT", Flag(&Rec::Change_AlarmO2), SetFlag(&Rec::Change_AlarmO2)));
    // Warning through Twa pass true, so their flags are kept unless the reply echoes the line sent
    // exactly.
    steps.push_back(Indexed(Step::Warning, "A1", GasFlag(&Rec::Change_Warn), SetGasFlag(&Rec::Change_Warn),
                            Rec::GasCount, Rec::GasCount, true));
    steps.push_back(Indexed(Step::Alarm, "A2", GasFlag(&Rec::Change_Alarm), SetGasFlag(&Rec::Change_Alarm),
                            Rec::GasCount, Rec::GasCount, true));
    steps.push_back(Indexed(Step::AutoCal, "SA", GasFlag(&Rec::Change_AutoCal), SetGasFlag(&Rec::Change_AutoCal),
                            Rec::GasCount, Rec::GasCount, true));
    steps.push_back(Indexed(Step::Stel, "AS", GasFlag(&Rec::Change_Stel), SetGasFlag(&Rec::Change_Stel),
                            Rec::GasCount, Rec::GasCount, true));
    steps.push_back(Indexed(Step::Twa, "AW", GasFlag(&Rec::Change_Twa), SetGasFlag(&Rec::Change_Twa),
                            Rec::GasCount, Rec::GasCount, true));
    steps.push_back(Setting(Step::CalLimit, "SC", Flag(&Rec::Change_CalLimit), SetFlag(&Rec::Change_CalLimit)));
    steps.push_back(Setting(Step::Interval, "XP", Flag(&Rec::Change_Interval), SetFlag(&Rec::Change_Interval)));
    steps.push_back(Setting(Step::AutoZero, "SJ", Flag(&Rec::Change_AutoZero), SetFlag(&Rec::Change_AutoZero)));
    steps.push_back(Setting(Step::DemandZero, "SG", Flag(&Rec::Change_DemandZero), SetFlag(&Rec::Change_DemandZero)));
    // There is one step per station, with k captured by value in each lambda. All share the id
    // StationEntry, so only position tells them apart: the 26 steps before them put station k at
    // index 26 + k, e.g. station 5 at index 31.
    for (int k = 0; k < Rec::StationCount; ++k)
        steps.push_back(WriteStep{Step::StationEntry, [k](const Rec &r) { return r.Change_StationList(k); },
                                  [k](const Rec &r) { return BuildStationLine(r, k); },
                                  [k](Rec &r) { r.Change_StationList(k, false); }, false});
    return steps;
}

} // namespace

const QList<QByteArray> &ReadCommandList()
{
    // The static local is initialised on first call, once and thread-safely under C++11 rules, and
    // the returned reference stays valid until program exit.
    static const QList<QByteArray> list = MakeReadCommandList();
    return list;
}

const std::vector<WriteStep> &WriteAllSteps()
{
    // Same single construction as the read list; callers iterate this vector in order.
    static const std::vector<WriteStep> steps = MakeWriteAllSteps();
    return steps;
}
