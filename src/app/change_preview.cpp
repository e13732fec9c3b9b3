/*
 * Compares a record read from the instrument with the record about to be written and lists each
 * setting a write-all would change. It also keeps a copy of what the instrument is known to hold.
 * A table of `PreviewRow`s, built once, ties each shown setting to the write-all step that sends
 * it. `ChangePreview` keeps the rows whose step the written record would send, or that are held
 * user gas rows, and whose wire or display text differs; it then adds the station entries.
 * `AsReadRecord` takes a copy on `Read`. After a write it copies in just the steps whose gate was
 * set before the write and cleared after it, so later previews compare against what the instrument
 * should now hold.
 */
#include "app/change_preview.h"

#include "app/factory_tables.h"
#include "messages/messages.h"
#include "app/update_checks.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"
#include "instrument/record_copy.h"
#include "instrument/sequences.h"

#include <functional>

namespace {

using Rec = clsInstrument;
using Step = WriteStepId;

// Whether the write-all step `step` (station entry `k` for StationEntry) is
// sent for this record.
bool StepSent(const Rec &record, Step step, int k = 0)
{
    // Linear search of the write-all steps for the first step with this id.
    const std::vector<WriteStep> &steps = WriteAllSteps();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].id != step)
            continue;
        // Relies on the station entries sitting next to each other in the step list: entry k is k
        // places after the first.
        if (step == Step::StationEntry)
            return steps[i + size_t(k)].gate(record);
        return steps[i].gate(record);
    }
    // A step missing from the list is treated as not sent.
    return false;
}

// One previewed setting: the step that writes it, its caption, how its
// value is shown and, where the shown text is not the value itself (numbers
// rounded for display), the value as the write carries it: that is what is
// compared.
struct PreviewRow
{
    // The write-all step whose gate decides whether the row is previewed.
    Step step;
    // Takes both records so that a channel caption can name the gas as read or, failing that, as
    // written.
    std::function<QString(const Rec &read, const Rec &written)> caption;
    std::function<QString(const Rec &)> text;
    // Whether `PreviewLine` wraps the old and new texts in double quotes.
    bool quoted;
    // When empty, the display texts are compared instead.
    std::function<QString(const Rec &)> wire = {};
};

using Coefficient = double Rec::SensorRow::*;
// Indexed by `c - 6` in `SensorWireField`, so the coefficient columns must be columns 6 to 13, in
// this order.
const Coefficient kCoefficients[8] = {
    &Rec::SensorRow::Linear1_a, &Rec::SensorRow::Linear1_b, &Rec::SensorRow::Linear1_c,
    &Rec::SensorRow::Linear1_d, &Rec::SensorRow::Linear2_a, &Rec::SensorRow::Linear2_b,
    &Rec::SensorRow::Linear2_c, &Rec::SensorRow::Linear2_d};

// Column c of the factory dialog's user gas row as the sensor-table write
// carries it: single-precision values as their hex singles.
QString SensorWireField(const Rec::SensorRow &s, int c)
{
    switch (factory::GasColumnKind(c)) {
    // Name and unit are encoded to the widths the write sends (10 and 4), so differences hidden by
    // that encoding do not count.
    case factory::GasColumn::Name: return QString::fromLatin1(EncodeText(s.Name, 10));
    case factory::GasColumn::FullScale: return FormatField(s.FullScale, s.Point);
    case factory::GasColumn::Digit: return FormatField(s.Digit, s.Point);
    case factory::GasColumn::Unit: return QString::fromLatin1(EncodeText(s.Unit, 4));
    case factory::GasColumn::Volt: return QString::fromLatin1(EncodeHex4(s.elem_vol, true));
    case factory::GasColumn::Ratio: return SingleToHex(s.Ratio);
    // The coefficient is held as a double but sent as a single. A change that does not survive the
    // conversion to single precision gives equal hex and is not listed.
    case factory::GasColumn::Coefficient: return SingleToHex(float(s.*kCoefficients[c - 6]));
    }
    return QString();
}

QString Message(int id) { return LoadMessage(id); }

QString OnOff(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

// Text that is sent padded with blanks: trailing blanks are no change.
QString Padded(const QString &text)
{
    // Only trailing blanks go; leading blanks still count. For example, "AB  " and "AB" compare
    // equal, but " AB" does not.
    QString t = text;
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

// The factory parameter grid row `row`, written by step `step`.
PreviewRow Parameter(Step step, int row)
{
    // `row` is the factory parameter grid's row index; the caption and shown text come from that
    // grid row.
    const factory::ParamRow *r = factory::ParameterRow(row);
    return PreviewRow{step, [r](const Rec &, const Rec &) { return Message(r->caption); },
                      [r](const Rec &rec) { return factory::ParameterText(*r, rec); },
                      r->kind == factory::ParamKind::Text};
}

PreviewRow Identity(Step step, int caption, QString (Rec::*get)() const)
{
    return PreviewRow{step, [caption](const Rec &, const Rec &) { return Message(caption); },
                      [get](const Rec &rec) { return Padded((rec.*get)()); }, true};
}

// "Channel 2 (O2) Warning": the channel's gas as read, else as written.
QString ChannelCaption(const Rec &read, const Rec &written, int g, const QString &heading)
{
    // A disabled channel's name is ignored. The written record's name is used when the read one
    // gives none, so a channel being enabled is captioned with the gas it will have.
    QString gas = read.GasEnabled(g) ? read.GasName(g).trimmed() : QString();
    if (gas.isEmpty() && written.GasEnabled(g))
        gas = written.GasName(g).trimmed();
    if (gas.isEmpty())
        return LoadMessage(Msg::ChannelSetting, {QString::number(g + 1), heading});
    return LoadMessage(Msg::ChannelGasSetting, {QString::number(g + 1), gas, heading});
}

// A channel's setting under the column heading `heading`.
std::function<QString(const Rec &, const Rec &)> Channel(int g, int heading)
{
    return [g, heading](const Rec &read, const Rec &written) {
        return ChannelCaption(read, written, g, Message(heading));
    };
}

// A level of channel g, shown with the channel's decimals as in the grid.
PreviewRow Level(Step step, int g, int heading, float (Rec::*get)(int) const)
{
    // The shown text is rounded to the channel's decimals, but the comparison uses `FormatField`,
    // the field as sent.
    return PreviewRow{step, Channel(g, heading),
                      [g, get](const Rec &rec) { return FormatReading((rec.*get)(g), rec.GasPoint(g), false); },
                      false, [g, get](const Rec &rec) { return FormatField((rec.*get)(g), rec.GasPoint(g)); }};
}

std::vector<PreviewRow> MakeRows()
{
    std::vector<PreviewRow> rows;
    rows.push_back(Parameter(Step::SpecNo, 1));            // spec number
    rows.push_back(Identity(Step::UserId, Msg::UserIdField, &Rec::UserID));
    rows.push_back(Identity(Step::StationId, Msg::StationIdField, &Rec::StationID));
    rows.push_back(Identity(Step::SerialNo, Msg::SerialNoField, &Rec::SerialNo));
    // Three gas-configuration rows per channel: enabled, gas caption, and the value under the
    // sensor table's third column heading.
    for (int g = 0; g < Rec::GasCount; ++g) {
        rows.push_back(PreviewRow{Step::GasConfiguration, Channel(g, Msg::Enable),
                                  [g](const Rec &rec) { return OnOff(rec.GasEnabled(g)); }, false});
        rows.push_back(PreviewRow{Step::GasConfiguration, Channel(g, Msg::Gas),
                                  [g](const Rec &rec) {
                                      return rec.GasEnabled(g) ? GasCaption(rec, g, true) : QString();
                                  },
                                  false});
        rows.push_back(PreviewRow{Step::GasConfiguration,
                                  [g](const Rec &read, const Rec &written) {
                                      return ChannelCaption(read, written, g,
                                                            factory::GasColumnHeadings().at(2));
                                  },
                                  [g](const Rec &rec) {
                                      // A disabled channel shows an empty text, so leftover values
                                      // on disabled channels are not counted as changes.
                                      return rec.GasEnabled(g)
                                                 ? FormatReading(rec.GasDesit(g), rec.GasPoint(g), false)
                                                 : QString();
                                  },
                                  false});
    }
    // The two sensor-table rows, column by column as the factory dialog's
    // user gas row shows them.
    for (int r = 0; r < Rec::LsRows; ++r)
        for (int c = 0; c < factory::GasColumnsPerSensor; ++c)
            rows.push_back(PreviewRow{Step::SensorTable,
                                      [r, c](const Rec &, const Rec &) {
                                          // Captioned by sensor row number (1-based) and the
                                          // column heading from the factory dialog.
                                          return LoadMessage(Msg::UserGasSetting, {QString::number(r + 1),
                                                                     factory::GasColumnHeadings().at(c)});
                                      },
                                      [r, c](const Rec &rec) {
                                          // The display texts are those of the factory dialog's
                                          // user gas row; the comparison uses `SensorWireField`.
                                          return factory::SensorRowTexts(rec.LS_Row(r), false).at(c);
                                      },
                                      c == 0 || c == 3,
                                      [r, c](const Rec &rec) { return SensorWireField(rec.LS_Row(r), c); }});
    rows.push_back(Parameter(Step::HcMode, 7));            // HC mode
    rows.push_back(Parameter(Step::AlarmPattern, 2));      // alarm pattern
    rows.push_back(Parameter(Step::CalLimitDisplay, 5));   // calibration limit shown
    rows.push_back(Parameter(Step::CalLimitCheck, 6));     // calibration check
    rows.push_back(Parameter(Step::ConfirmationBeep, 18)); // confirmation
    rows.push_back(Parameter(Step::LoggerOverwrite, 3));   // logger overwrite
    rows.push_back(Parameter(Step::BacklightTime, 10));    // backlight time
    rows.push_back(Parameter(Step::AutoBacklight, 9));     // automatic backlight
    // Four grid rows, 12 to 15, are all written by the single bump-test step.
    for (int row = 12; row <= 15; ++row)
        rows.push_back(Parameter(Step::BumpTest, row)); // bump test
    rows.push_back(Parameter(Step::AlarmFunction, 11));    // alarm on/off
    rows.push_back(Parameter(Step::OxyAlarmType, 8));      // oxygen alarm type
    // Each level gives one row per channel, level by level, in the order of the write-all steps
    // named here.
    const struct
    {
        Step step;
        int heading;
        float (Rec::*get)(int) const;
    } levels[] = {{Step::Warning, Msg::Warning, &Rec::Warning},
                  {Step::Alarm, Msg::Alarm, &Rec::Alarm},
                  {Step::AutoCal, Msg::AutoCal, &Rec::AutoCalib},
                  {Step::Stel, Msg::Stel, &Rec::Stel},
                  {Step::Twa, Msg::Twa, &Rec::Twa}};
    for (const auto &level : levels)
        for (int g = 0; g < Rec::GasCount; ++g)
            rows.push_back(Level(level.step, g, level.heading, level.get));
    rows.push_back(Parameter(Step::CalLimit, 4));          // calibration limit
    // No wire function: the interval is compared by its plain number.
    rows.push_back(PreviewRow{Step::Interval,
                              [](const Rec &, const Rec &) { return Message(Msg::IntervalTrendTime); },
                              [](const Rec &rec) { return QString::number(rec.Intervals()); }, false});
    rows.push_back(Parameter(Step::AutoZero, 16));         // auto zero
    rows.push_back(Parameter(Step::DemandZero, 17));       // demand zero
    return rows;
}

const std::vector<PreviewRow> &Rows()
{
    // Built on first use. A function-local static is initialised once even with concurrent
    // callers.
    static const std::vector<PreviewRow> rows = MakeRows();
    return rows;
}

} // namespace

std::vector<PreviewEntry> ChangePreview(const clsInstrument &read, const clsInstrument &written,
                                        const UserGasHold &held)
{
    std::vector<PreviewEntry> entries;
    for (const PreviewRow &row : Rows()) {
        // The gate is asked of the written record, so only settings that the write would send are
        // previewed.
        const bool sent = StepSent(written, row.step);
        // Sensor table rows that are not sent but are held back still show, marked as held, when
        // any user gas value is held.
        const bool isHeld = !sent && row.step == Step::SensorTable && held.Any();
        if (!sent && !isHeld)
            continue;
        // With a wire function, a change hidden by display rounding still lists; without one, the
        // shown texts decide.
        const bool differs = row.wire ? row.wire(read) != row.wire(written)
                                      : row.text(read) != row.text(written);
        if (differs)
            entries.push_back({row.caption(read, written), row.text(read), row.text(written), row.quoted,
                               -1, isHeld});
    }
    for (int k = 0; k < Rec::StationCount; ++k) {
        // Each station entry has its own gate, asked by index `k`.
        if (!StepSent(written, Step::StationEntry, k))
            continue;
        const QString old = Padded(read.StationList(k));
        const QString now = Padded(written.StationList(k));
        if (old != now)
            entries.push_back({LoadMessage(Msg::StationIdNo, {QString::number(k + 1)}), old, now, true, k});
    }
    return entries;
}

QString PreviewLine(const PreviewEntry &entry)
{
    auto shown = [&entry](const QString &text) {
        return entry.quoted ? QLatin1Char('"') + text + QLatin1Char('"') : text;
    };
    // Old and new texts are joined by a right arrow, for example: `Alarm pattern: 1 → 2`.
    const QString line = entry.setting + QStringLiteral(": ") + shown(entry.old)
                         + QStringLiteral(" \u2192 ") + shown(entry.now);
    // A held entry gets the detail that the user gas values are not used.
    return entry.held ? LoadMessage(Msg::TextWithDetail, {line, LoadMessage(Msg::UserGasUnused)}) : line;
}

QStringList PreviewLines(const std::vector<PreviewEntry> &entries)
{
    QStringList lines;
    for (const PreviewEntry &entry : entries)
        lines << PreviewLine(entry);
    // Never returns an empty list: when nothing differs, a single line says so.
    if (lines.isEmpty())
        lines << LoadMessage(Msg::NoSettingDiffers);
    return lines;
}

// ------------------------------------------------------------------ what the instrument holds

namespace {

// What one write-all step sends, copied from the record written into the
// record of what the instrument holds (`k`: the station entry of StationEntry).
void CopyStep(Step step, int k, const Rec &from, Rec &to)
{
    switch (step) {
    case Step::SpecNo: to.SpecNo(from.SpecNo()); break;
    case Step::UserId: to.UserID(from.UserID()); break;
    case Step::StationId: to.StationID(from.StationID()); break;
    case Step::SerialNo: to.SerialNo(from.SerialNo()); break;
    case Step::GasConfiguration:
        for (int g = 0; g < Rec::GasCount; ++g)
            CopyGasConfiguration(from, to, g);
        break;
    case Step::SensorTable: {
        // Both sensor rows, every column, as the record copy hands them on.
        Rec rows = from;
        // Clearing every flag and then flagging both sensor rows makes `CopyChangedFields` copy
        // the sensor table and nothing else.
        rows.ClearChangeFlags();
        for (int r = 0; r < Rec::LsRows; ++r)
            rows.Change_LSData(r, true);
        CopyChangedFields(rows, to);
        break;
    }
    case Step::HcMode: to.HcMode(from.HcMode()); break;
    case Step::AlarmPattern: to.AlarmMode(from.AlarmMode()); break;
    case Step::CalLimitDisplay: to.DispCalLimit(from.DispCalLimit()); break;
    case Step::CalLimitCheck: to.CalCheck(from.CalCheck()); break;
    case Step::ConfirmationBeep: to.Confirmation(from.Confirmation()); break;
    case Step::LoggerOverwrite: to.LogOverWrite(from.LogOverWrite()); break;
    case Step::BacklightTime: to.LcdBackLight(from.LcdBackLight()); break;
    case Step::AutoBacklight: to.autoBackLight(from.autoBackLight()); break;
    case Step::BumpTest:
        to.BumpTime(from.BumpTime());
        to.BumpThreshold(from.BumpThreshold());
        to.BumpFailCalTime(from.BumpFailCalTime());
        to.BumpFailAfter(from.BumpFailAfter());
        break;
    case Step::AlarmFunction: to.AlarmOnOff(from.AlarmOnOff()); break;
    case Step::OxyAlarmType: to.AlarmO2(from.AlarmO2()); break;
    case Step::Warning: case Step::Alarm: case Step::AutoCal: case Step::Stel: case Step::Twa: {
        static const std::pair<float (Rec::*)(int) const, void (Rec::*)(int, float)> levels[] = {
            {&Rec::Warning, &Rec::Warning}, {&Rec::Alarm, &Rec::Alarm}, {&Rec::AutoCalib, &Rec::AutoCalib},
            {&Rec::Stel, &Rec::Stel},       {&Rec::Twa, &Rec::Twa}};
        // The index relies on `Warning`..`Twa` being consecutive in `WriteStepId`, in the same
        // order as this table.
        const auto &[get, set] = levels[int(step) - int(Step::Warning)];
        for (int g = 0; g < Rec::GasCount; ++g)
            (to.*set)(g, (from.*get)(g));
        break;
    }
    case Step::CalLimit: to.CalLimit(from.CalLimit()); break;
    case Step::Interval: to.Intervals(from.Intervals()); break;
    case Step::AutoZero: to.AutoZero(from.AutoZero()); break;
    case Step::DemandZero: to.DemandZero(from.DemandZero()); break;
    case Step::StationEntry: to.StationList(k, from.StationList(k)); break;
    }
}

// Whether step `i` of the write-all sequence was sent successfully: flagged
// as the write began, no longer flagged as it ended.
bool StepWritten(const std::vector<WriteStep> &steps, size_t i, const Rec &before, const Rec &after)
{
    // A gate that was set as the write began and was cleared by it means the step went through. A
    // gate still set after the write means the step failed or was never reached.
    return steps[i].gate(before) && !steps[i].gate(after);
}

} // namespace

void AsReadRecord::Read(const clsInstrument &record)
{
    // The copy is kept without change flags, so nothing in it looks pending.
    m_record = record;
    m_record.ClearChangeFlags();
    m_known = true;
}

void AsReadRecord::Written(const clsInstrument &before, const clsInstrument &after)
{
    // With nothing known there is nothing to bring up to date; only a later `Read` makes the
    // record known again.
    if (!m_known)
        return;
    const std::vector<WriteStep> &steps = WriteAllSteps();
    int k = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        // `k` rises at every station step, sent or not, so the nth `StationEntry` step copies
        // station n - 1 (0-based).
        const int station = steps[i].id == Step::StationEntry ? k++ : 0;
        if (StepWritten(steps, i, before, after))
            CopyStep(steps[i].id, station, before, m_record);
    }
    // Leaves the record without change flags, as `Read` does.
    m_record.ClearChangeFlags();
}

void AsReadRecord::TakeCalibrationResults(const clsInstrument &record)
{
    // Takes the last-calibration date, before and after for every channel from `record`.
    for (int g = 0; g < Rec::GasCount; ++g) {
        m_record.CalibDate(g, record.CalibDate(g));
        m_record.CalibBefore(g, record.CalibBefore(g));
        m_record.CalibAfter(g, record.CalibAfter(g));
    }
}

void AsReadRecord::Forget(AsReadLoss why)
{
    // The old copy stays in `m_record`, but `Known()` now says not to use it; `m_loss` gives the
    // reason shown instead.
    m_known = false;
    m_loss = why;
}

QString AsReadLossText(AsReadLoss why)
{
    switch (why) {
    case AsReadLoss::NeverRead: return LoadMessage(Msg::NotReadSinceStart);
    case AsReadLoss::Defaults: return LoadMessage(Msg::NotReadSinceDefault);
    case AsReadLoss::PowerOff: return LoadMessage(Msg::NotReadSincePowerOff);
    case AsReadLoss::Reconnected: return LoadMessage(Msg::NotReadSinceConnectionLost);
    }
    // Only a value outside the four reasons reaches here.
    return LoadMessage(Msg::NotReadSinceStart);
}

QStringList PreviewLines(const AsReadRecord &instrument, const clsInstrument &written)
{
    // Instead of a preview, a single line says why the instrument's settings are not known.
    if (!instrument.Known())
        return {AsReadLossText(instrument.Loss())};
    return PreviewLines(ChangePreview(instrument.Record(), written));
}

int UnwrittenSettings(const AsReadRecord &instrument, const clsInstrument &record)
{
    if (!instrument.Known())
        return 0;
    // Settings and identity are flagged on separate copies and previewed separately; the count is
    // the sum of both previews' entries.
    clsInstrument settings = record;
    FlagForUpdate(settings);
    clsInstrument identity = record;
    FlagForUpdateId(identity);
    return int(ChangePreview(instrument.Record(), settings).size()
               + ChangePreview(instrument.Record(), identity).size());
}

int LastStepWritten(const clsInstrument &before, const clsInstrument &after)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    // Searches backwards for the last step that went through; -1 when none did.
    for (size_t i = steps.size(); i-- > 0;)
        if (StepWritten(steps, i, before, after))
            return int(i);
    return -1;
}

int FirstStepNotTaken(const clsInstrument &before, const clsInstrument &after)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    // The first step that clears only on an exact echo and whose gate stayed set through the
    // write; -1 when there is none.
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].clearOnlyOnExactEcho && steps[i].gate(before) && steps[i].gate(after))
            return int(i);
    return -1;
}

QString WriteStepCaption(size_t index)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    if (index >= steps.size())
        return QString();
    const Step step = steps[index].id;
    if (step == Step::StationEntry) {
        // Walks back to the first station step, so the caption's number counts within the station
        // entries, 1-based. For example, the third station step gives "3".
        size_t first = index;
        while (first > 0 && steps[first - 1].id == Step::StationEntry)
            --first;
        return LoadMessage(Msg::StationIdNo, {QString::number(index - first + 1)});
    }
    // Steps that write all five channels (or both sensor rows) at once.
    switch (step) {
    case Step::GasConfiguration: return LoadMessage(Msg::GasConfiguration);
    case Step::SensorTable: return LoadMessage(Msg::UserGasSensors);
    case Step::Warning: return LoadMessage(Msg::AllChannels, {Message(Msg::Warning)});
    case Step::Alarm: return LoadMessage(Msg::AllChannels, {Message(Msg::Alarm)});
    case Step::AutoCal: return LoadMessage(Msg::AllChannels, {Message(Msg::AutoCal)});
    case Step::Stel: return LoadMessage(Msg::AllChannels, {Message(Msg::Stel)});
    case Step::Twa: return LoadMessage(Msg::AllChannels, {Message(Msg::Twa)});
    default: break;
    }
    // The steps left here have captions that ignore the records, so default-constructed records
    // are enough; the first matching row gives the caption.
    const clsInstrument none;
    for (const PreviewRow &row : Rows())
        if (row.step == step)
            return row.caption(none, none);
    // An index past the end, or a step without a previewed row, gives an empty caption.
    return QString();
}
// Held entries are counted in neither total, because they are not sent. An entry with a station
// index of 0 or more counts as a station, any other as a setting.
void CountSent(const std::vector<PreviewEntry> &entries, int *settings, int *stations)
{
    *settings = 0;
    *stations = 0;
    for (const PreviewEntry &entry : entries) {
        if (entry.held)
            continue;
        ++*(entry.station >= 0 ? stations : settings);
    }
}
