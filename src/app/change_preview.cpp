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

// Step numbers of the write-all sequence: the sensor table (the user gas)
// and a station entry.
constexpr int SensorTableStep = 6;
constexpr int StationStep = 27;

// Whether the write-all step `number` (station entry `k` for step 27) is
// sent for this record.
bool StepSent(const Rec &record, int number, int k = 0)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].number != number)
            continue;
        if (number == StationStep)
            return steps[i + size_t(k)].gate(record);
        return steps[i].gate(record);
    }
    return false;
}

// One previewed setting: the step that writes it, its caption, how its
// value is shown and, where the shown text is not the value itself (numbers
// rounded for display), the value as the write carries it: that is what is
// compared.
struct PreviewRow
{
    int step;
    std::function<QString(const Rec &read, const Rec &written)> caption;
    std::function<QString(const Rec &)> text;
    bool quoted;
    std::function<QString(const Rec &)> wire = {};
};

using Coefficient = double Rec::SensorRow::*;
const Coefficient kCoefficients[8] = {
    &Rec::SensorRow::Linear1_a, &Rec::SensorRow::Linear1_b, &Rec::SensorRow::Linear1_c,
    &Rec::SensorRow::Linear1_d, &Rec::SensorRow::Linear2_a, &Rec::SensorRow::Linear2_b,
    &Rec::SensorRow::Linear2_c, &Rec::SensorRow::Linear2_d};

// Column c of the factory dialog's user gas row as the sensor-table write
// carries it: single-precision values as their hex singles.
QString SensorWireField(const Rec::SensorRow &s, int c)
{
    switch (factory::GasColumnKind(c)) {
    case factory::GasColumn::Name: return QString::fromLatin1(EncodeText(s.Name, 10));
    case factory::GasColumn::FullScale: return FormatField(s.FullScale, s.Point);
    case factory::GasColumn::Digit: return FormatField(s.Digit, s.Point);
    case factory::GasColumn::Unit: return QString::fromLatin1(EncodeText(s.Unit, 4));
    case factory::GasColumn::Volt: return QString::fromLatin1(EncodeHex4(s.elem_vol, true));
    case factory::GasColumn::Ratio: return SingleToHex(s.Ratio);
    case factory::GasColumn::Coefficient: return SingleToHex(float(s.*kCoefficients[c - 6]));
    }
    return QString();
}

QString Message(int id) { return LoadMessage(id); }

QString OnOff(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

// Text that is sent padded with blanks: trailing blanks are no change.
QString Padded(const QString &text)
{
    QString t = text;
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

// The factory parameter grid row `row`, written by step `step`.
PreviewRow Parameter(int step, int row)
{
    const factory::ParamRow *r = factory::ParameterRow(row);
    return PreviewRow{step, [r](const Rec &, const Rec &) { return Message(r->caption); },
                      [r](const Rec &rec) { return factory::ParameterText(*r, rec); },
                      r->kind == factory::ParamKind::Text};
}

PreviewRow Identity(int step, int caption, QString (Rec::*get)() const)
{
    return PreviewRow{step, [caption](const Rec &, const Rec &) { return Message(caption); },
                      [get](const Rec &rec) { return Padded((rec.*get)()); }, true};
}

// "Channel 2 (O2) Warning": the channel's gas as read, else as written.
QString ChannelCaption(const Rec &read, const Rec &written, int g, const QString &heading)
{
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
PreviewRow Level(int step, int g, int heading, float (Rec::*get)(int) const)
{
    return PreviewRow{step, Channel(g, heading),
                      [g, get](const Rec &rec) { return FormatReading((rec.*get)(g), rec.GasPoint(g), false); },
                      false, [g, get](const Rec &rec) { return FormatField((rec.*get)(g), rec.GasPoint(g)); }};
}

std::vector<PreviewRow> MakeRows()
{
    std::vector<PreviewRow> rows;
    rows.push_back(Parameter(1, 1)); // spec number
    rows.push_back(Identity(2, 5211, &Rec::UserID));
    rows.push_back(Identity(3, 5210, &Rec::StationID));
    rows.push_back(Identity(4, 5209, &Rec::SerialNo));
    for (int g = 0; g < Rec::GasCount; ++g) {
        rows.push_back(PreviewRow{5, Channel(g, 5649),
                                  [g](const Rec &rec) { return OnOff(rec.GasEnabled(g)); }, false});
        rows.push_back(PreviewRow{5, Channel(g, 5648),
                                  [g](const Rec &rec) {
                                      return rec.GasEnabled(g) ? GasCaption(rec, g, true) : QString();
                                  },
                                  false});
        rows.push_back(PreviewRow{5,
                                  [g](const Rec &read, const Rec &written) {
                                      return ChannelCaption(read, written, g,
                                                            factory::GasColumnHeadings().at(2));
                                  },
                                  [g](const Rec &rec) {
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
            rows.push_back(PreviewRow{SensorTableStep,
                                      [r, c](const Rec &, const Rec &) {
                                          return LoadMessage(Msg::UserGasSetting, {QString::number(r + 1),
                                                                     factory::GasColumnHeadings().at(c)});
                                      },
                                      [r, c](const Rec &rec) {
                                          return factory::SensorRowTexts(rec.LS_Row(r), false).at(c);
                                      },
                                      c == 0 || c == 3,
                                      [r, c](const Rec &rec) { return SensorWireField(rec.LS_Row(r), c); }});
    rows.push_back(Parameter(7, 7));   // HC mode
    rows.push_back(Parameter(8, 2));   // alarm pattern
    rows.push_back(Parameter(9, 5));   // calibration limit shown
    rows.push_back(Parameter(10, 6));  // calibration check
    rows.push_back(Parameter(11, 18)); // confirmation
    rows.push_back(Parameter(12, 3));  // logger overwrite
    rows.push_back(Parameter(13, 10)); // backlight time
    rows.push_back(Parameter(14, 9));  // automatic backlight
    for (int row = 12; row <= 15; ++row)
        rows.push_back(Parameter(15, row)); // bump test
    rows.push_back(Parameter(16, 11)); // alarm on/off
    rows.push_back(Parameter(17, 8));  // oxygen alarm type
    const struct
    {
        int step;
        int heading;
        float (Rec::*get)(int) const;
    } levels[] = {{18, 5650, &Rec::Warning}, {19, 5651, &Rec::Alarm}, {20, 5654, &Rec::AutoCalib},
                  {21, 5652, &Rec::Stel},    {22, 5653, &Rec::Twa}};
    for (const auto &level : levels)
        for (int g = 0; g < Rec::GasCount; ++g)
            rows.push_back(Level(level.step, g, level.heading, level.get));
    rows.push_back(Parameter(23, 4)); // calibration limit
    rows.push_back(PreviewRow{24, [](const Rec &, const Rec &) { return Message(5223); },
                              [](const Rec &rec) { return QString::number(rec.Intervals()); }, false});
    rows.push_back(Parameter(25, 16)); // auto zero
    rows.push_back(Parameter(26, 17)); // demand zero
    return rows;
}

const std::vector<PreviewRow> &Rows()
{
    static const std::vector<PreviewRow> rows = MakeRows();
    return rows;
}

} // namespace

std::vector<PreviewEntry> ChangePreview(const clsInstrument &read, const clsInstrument &written,
                                        const UserGasHold &held)
{
    std::vector<PreviewEntry> entries;
    for (const PreviewRow &row : Rows()) {
        const bool sent = StepSent(written, row.step);
        const bool isHeld = !sent && row.step == SensorTableStep && held.Any();
        if (!sent && !isHeld)
            continue;
        const bool differs = row.wire ? row.wire(read) != row.wire(written)
                                      : row.text(read) != row.text(written);
        if (differs)
            entries.push_back({row.caption(read, written), row.text(read), row.text(written), row.quoted,
                               -1, isHeld});
    }
    for (int k = 0; k < Rec::StationCount; ++k) {
        if (!StepSent(written, StationStep, k))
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
    const QString line = entry.setting + QStringLiteral(": ") + shown(entry.old)
                         + QStringLiteral(" \u2192 ") + shown(entry.now);
    return entry.held ? LoadMessage(Msg::TextWithDetail, {line, LoadMessage(Msg::UserGasUnused)}) : line;
}

QStringList PreviewLines(const std::vector<PreviewEntry> &entries)
{
    QStringList lines;
    for (const PreviewEntry &entry : entries)
        lines << PreviewLine(entry);
    if (lines.isEmpty())
        lines << LoadMessage(Msg::NoSettingDiffers);
    return lines;
}

// ------------------------------------------------------------------ what the instrument holds

namespace {

// What one write-all step sends, copied from the record written into the
// record of what the instrument holds (`k`: the station entry of step 27).
void CopyStep(int number, int k, const Rec &from, Rec &to)
{
    switch (number) {
    case 1: to.SpecNo(from.SpecNo()); break;
    case 2: to.UserID(from.UserID()); break;
    case 3: to.StationID(from.StationID()); break;
    case 4: to.SerialNo(from.SerialNo()); break;
    case 5:
        for (int g = 0; g < Rec::GasCount; ++g)
            CopyGasConfiguration(from, to, g);
        break;
    case 6: {
        // Both sensor rows, every column, as the record copy hands them on.
        Rec rows = from;
        rows.ClearChangeFlags();
        for (int r = 0; r < Rec::LsRows; ++r)
            rows.Change_LSData(r, true);
        CopyChangedFields(rows, to);
        break;
    }
    case 7: to.HcMode(from.HcMode()); break;
    case 8: to.AlarmMode(from.AlarmMode()); break;
    case 9: to.DispCalLimit(from.DispCalLimit()); break;
    case 10: to.CalCheck(from.CalCheck()); break;
    case 11: to.Confirmation(from.Confirmation()); break;
    case 12: to.LogOverWrite(from.LogOverWrite()); break;
    case 13: to.LcdBackLight(from.LcdBackLight()); break;
    case 14: to.autoBackLight(from.autoBackLight()); break;
    case 15:
        to.BumpTime(from.BumpTime());
        to.BumpThreshold(from.BumpThreshold());
        to.BumpFailCalTime(from.BumpFailCalTime());
        to.BumpFailAfter(from.BumpFailAfter());
        break;
    case 16: to.AlarmOnOff(from.AlarmOnOff()); break;
    case 17: to.AlarmO2(from.AlarmO2()); break;
    case 18: case 19: case 20: case 21: case 22: {
        static const std::pair<float (Rec::*)(int) const, void (Rec::*)(int, float)> levels[] = {
            {&Rec::Warning, &Rec::Warning}, {&Rec::Alarm, &Rec::Alarm}, {&Rec::AutoCalib, &Rec::AutoCalib},
            {&Rec::Stel, &Rec::Stel},       {&Rec::Twa, &Rec::Twa}};
        const auto &[get, set] = levels[number - 18];
        for (int g = 0; g < Rec::GasCount; ++g)
            (to.*set)(g, (from.*get)(g));
        break;
    }
    case 23: to.CalLimit(from.CalLimit()); break;
    case 24: to.Intervals(from.Intervals()); break;
    case 25: to.AutoZero(from.AutoZero()); break;
    case 26: to.DemandZero(from.DemandZero()); break;
    case StationStep: to.StationList(k, from.StationList(k)); break;
    default: break;
    }
}

// Whether step `i` of the write-all sequence was sent successfully: flagged
// as the write began, no longer flagged as it ended.
bool StepWritten(const std::vector<WriteStep> &steps, size_t i, const Rec &before, const Rec &after)
{
    return steps[i].gate(before) && !steps[i].gate(after);
}

} // namespace

void AsReadRecord::Read(const clsInstrument &record)
{
    m_record = record;
    m_record.ClearChangeFlags();
    m_known = true;
}

void AsReadRecord::Written(const clsInstrument &before, const clsInstrument &after)
{
    if (!m_known)
        return;
    const std::vector<WriteStep> &steps = WriteAllSteps();
    int k = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int station = steps[i].number == StationStep ? k++ : 0;
        if (StepWritten(steps, i, before, after))
            CopyStep(steps[i].number, station, before, m_record);
    }
    m_record.ClearChangeFlags();
}

void AsReadRecord::TakeCalibrationResults(const clsInstrument &record)
{
    for (int g = 0; g < Rec::GasCount; ++g) {
        m_record.CalibDate(g, record.CalibDate(g));
        m_record.CalibBefore(g, record.CalibBefore(g));
        m_record.CalibAfter(g, record.CalibAfter(g));
    }
}

void AsReadRecord::Forget(AsReadLoss why)
{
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
    return LoadMessage(Msg::NotReadSinceStart);
}

QStringList PreviewLines(const AsReadRecord &instrument, const clsInstrument &written)
{
    if (!instrument.Known())
        return {AsReadLossText(instrument.Loss())};
    return PreviewLines(ChangePreview(instrument.Record(), written));
}

int UnwrittenSettings(const AsReadRecord &instrument, const clsInstrument &record)
{
    if (!instrument.Known())
        return 0;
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
    for (size_t i = steps.size(); i-- > 0;)
        if (StepWritten(steps, i, before, after))
            return int(i);
    return -1;
}

int FirstStepNotTaken(const clsInstrument &before, const clsInstrument &after)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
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
    const int number = steps[index].number;
    if (number == StationStep) {
        size_t first = index;
        while (first > 0 && steps[first - 1].number == StationStep)
            --first;
        return LoadMessage(Msg::StationIdNo, {QString::number(index - first + 1)});
    }
    // Steps that write all five channels (or both sensor rows) at once.
    switch (number) {
    case 5: return LoadMessage(22224);
    case 6: return LoadMessage(22225);
    case 18: return LoadMessage(22226, {Message(5650)});
    case 19: return LoadMessage(22226, {Message(5651)});
    case 20: return LoadMessage(22226, {Message(5654)});
    case 21: return LoadMessage(22226, {Message(5652)});
    case 22: return LoadMessage(22226, {Message(5653)});
    default: break;
    }
    const clsInstrument none;
    for (const PreviewRow &row : Rows())
        if (row.step == step)
            return row.caption(none, none);
    return QString();
}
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
