#include "app/change_preview.h"

#include "app/factory_tables.h"
#include "app/messages.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"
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
        return LoadMessage(22200, {QString::number(g + 1), heading});
    return LoadMessage(22205, {QString::number(g + 1), gas, heading});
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
                                          return LoadMessage(22201, {QString::number(r + 1),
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
            entries.push_back({LoadMessage(22202, {QString::number(k + 1)}), old, now, true, k});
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
    return entry.held ? LoadMessage(8072, {line, LoadMessage(8071)}) : line;
}

QStringList PreviewLines(const std::vector<PreviewEntry> &entries)
{
    QStringList lines;
    for (const PreviewEntry &entry : entries)
        lines << PreviewLine(entry);
    if (lines.isEmpty())
        lines << LoadMessage(22203);
    return lines;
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
