/*
 * Turns a clsInstrument record into two outputs: a JSON object keyed by the record's property
 * names, and a plain-text summary. Every float-backed value goes through JsonNumber, so a stored
 * Single prints in its short form rather than as its widened double. The summary takes its labels
 * and value texts from SettingRecordHeader and SettingRecordRow (a Read row stamped with the
 * current time) and picks columns from them by index. Gases then get their own block built from
 * the record's getters.
 */
#include "record_json.h"

#include "messages/messages.h"
#include "app/setting_record.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <QDateTime>
#include <QJsonArray>
#include <charconv>
#include <cmath>

namespace {

using Rec = clsInstrument;

// One LS or LI sensor row as an object; the float fields go through JsonNumber, while Name, Point,
// Unit and elem_vol are inserted as they are.
QJsonObject RowJson(const Rec::SensorRow &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("Name"), s.Name);
    o.insert(QStringLiteral("FullScale"), JsonNumber(s.FullScale));
    o.insert(QStringLiteral("Digit"), JsonNumber(s.Digit));
    o.insert(QStringLiteral("Point"), s.Point);
    o.insert(QStringLiteral("Unit"), s.Unit);
    o.insert(QStringLiteral("elem_vol"), s.elem_vol);
    o.insert(QStringLiteral("Ratio"), JsonNumber(s.Ratio));
    o.insert(QStringLiteral("Linear1_a"), JsonNumber(s.Linear1_a));
    o.insert(QStringLiteral("Linear1_b"), JsonNumber(s.Linear1_b));
    o.insert(QStringLiteral("Linear1_c"), JsonNumber(s.Linear1_c));
    o.insert(QStringLiteral("Linear1_d"), JsonNumber(s.Linear1_d));
    o.insert(QStringLiteral("Linear2_a"), JsonNumber(s.Linear2_a));
    o.insert(QStringLiteral("Linear2_b"), JsonNumber(s.Linear2_b));
    o.insert(QStringLiteral("Linear2_c"), JsonNumber(s.Linear2_c));
    o.insert(QStringLiteral("Linear2_d"), JsonNumber(s.Linear2_d));
    return o;
}

// A day count of zero or less has no date, so it shows as the dash placeholder; any positive count
// is formatted by DaysToDateTime.
QString DateText(double days)
{
    return days > 0 ? DaysToDateTime(days).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                    : QStringLiteral("-----");
}

} // namespace

// If a double holds a float exactly, returns the double of that float's shortest decimal text. For
// example, 0.1f widens to 0.100000001490116…, std::to_chars on the float gives "0.1", and
// from_chars reads that back as the double 0.1.
double JsonNumber(double value)
{
    // JSON has no NaN or infinity, so a non-finite value is written as 0.
    if (!std::isfinite(value))
        return 0;
    const float single = static_cast<float>(value);
    // A value that does not survive the round trip through float is not a stored Single, so it is
    // kept unchanged.
    if (static_cast<double>(single) != value)
        return value;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, single);
    // If from_chars fails, shortest keeps its starting value, so the result falls back to the
    // input.
    double shortest = value;
    std::from_chars(buffer, result.ptr, shortest);
    return shortest;
}

// The qint16 settings come from a name and member-pointer table further down, so their JSON keys
// match the getter names exactly.
QJsonObject RecordToJson(const clsInstrument &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("UserID"), r.UserID());
    o.insert(QStringLiteral("StationID"), r.StationID());
    o.insert(QStringLiteral("SerialNo"), r.SerialNo());
    o.insert(QStringLiteral("DummySerial"), r.DummySerial());
    o.insert(QStringLiteral("RomNumber"), r.RomNumber());
    o.insert(QStringLiteral("SUM"), r.SUM());
    o.insert(QStringLiteral("SysDate"), r.SysDate());
    o.insert(QStringLiteral("SysDateOffset"), r.SysDateOffset());
    o.insert(QStringLiteral("FailLine"), r.FailLine());
    o.insert(QStringLiteral("CommFlags"), r.CommFlags());
    o.insert(QStringLiteral("ImportFlag"), r.ImportFlag());
    o.insert(QStringLiteral("FlowValue"), r.FlowValue());

    const struct
    {
        const char *name;
        qint16 (Rec::*get)() const;
    } ints[] = {
        {"HcMode", &Rec::HcMode},           {"AlarmMode", &Rec::AlarmMode},
        {"Intervals", &Rec::Intervals},     {"DispCalLimit", &Rec::DispCalLimit},
        {"CalLimit", &Rec::CalLimit},       {"CalCheck", &Rec::CalCheck},
        {"Confirmation", &Rec::Confirmation}, {"LogOverWrite", &Rec::LogOverWrite},
        {"LcdBackLight", &Rec::LcdBackLight}, {"autoBackLight", &Rec::autoBackLight},
        {"AlarmOnOff", &Rec::AlarmOnOff},   {"StelTwaOnOff", &Rec::StelTwaOnOff},
        {"BumpTime", &Rec::BumpTime},       {"BumpThreshold", &Rec::BumpThreshold},
        {"BumpFailCalTime", &Rec::BumpFailCalTime}, {"BumpFailAfter", &Rec::BumpFailAfter},
        {"LcBhMode", &Rec::LcBhMode},       {"BhTime", &Rec::BhTime},
        {"LcBuzzer", &Rec::LcBuzzer},       {"AlarmO2", &Rec::AlarmO2},
        {"AutoZero", &Rec::AutoZero},       {"DemandZero", &Rec::DemandZero},
        {"UseUserPassword", &Rec::UseUserPassword}, {"pressOffset", &Rec::pressOffset},
    };
    // Each entry calls its getter on r through the member pointer and stores the qint16 result
    // under the entry's name.
    for (const auto &e : ints)
        o.insert(QLatin1String(e.name), (r.*e.get)());
    o.insert(QStringLiteral("FlowLevel"), r.FlowLevel());
    o.insert(QStringLiteral("SpecType"), r.SpecType());
    o.insert(QStringLiteral("SpecNo"), r.SpecNo());
    o.insert(QStringLiteral("UserPassword2"), r.UserPassword2());

    QJsonArray gases;
    // One object per gas slot, with GasCount entries. Zero, OverScale, GasPoint, CalibDate and the
    // texts bypass JsonNumber; the float levels and calibration values pass through it.
    for (int g = 0; g < Rec::GasCount; ++g) {
        QJsonObject gas;
        gas.insert(QStringLiteral("GasName"), r.GasName(g));
        gas.insert(QStringLiteral("GasEnabled"), r.GasEnabled(g));
        gas.insert(QStringLiteral("GasFullScale"), JsonNumber(r.GasFullScale(g)));
        gas.insert(QStringLiteral("GasDesit"), JsonNumber(r.GasDesit(g)));
        gas.insert(QStringLiteral("GasPoint"), r.GasPoint(g));
        gas.insert(QStringLiteral("GasUnit"), r.GasUnit(g));
        gas.insert(QStringLiteral("Warning"), JsonNumber(r.Warning(g)));
        gas.insert(QStringLiteral("Alarm"), JsonNumber(r.Alarm(g)));
        gas.insert(QStringLiteral("Stel"), JsonNumber(r.Stel(g)));
        gas.insert(QStringLiteral("Twa"), JsonNumber(r.Twa(g)));
        gas.insert(QStringLiteral("AutoCalib"), JsonNumber(r.AutoCalib(g)));
        gas.insert(QStringLiteral("CalibDate"), r.CalibDate(g));
        gas.insert(QStringLiteral("CalibBefore"), JsonNumber(r.CalibBefore(g)));
        gas.insert(QStringLiteral("CalibAfter"), JsonNumber(r.CalibAfter(g)));
        gas.insert(QStringLiteral("Zero"), r.Zero(g));
        gas.insert(QStringLiteral("OverScale"), r.OverScale(g));
        gas.insert(QStringLiteral("Ratio"), JsonNumber(r.Ratio(g)));
        gases.append(gas);
    }
    o.insert(QStringLiteral("Gases"), gases);

    QJsonArray stations;
    for (int k = 0; k < Rec::StationCount; ++k)
        stations.append(r.StationList(k));
    o.insert(QStringLiteral("StationList"), stations);

    QJsonArray ls;
    for (int row = 0; row < Rec::LsRows; ++row)
        ls.append(RowJson(r.LS_Row(row)));
    o.insert(QStringLiteral("LS"), ls);
    QJsonArray li;
    for (int row = 0; row < Rec::LiRows; ++row)
        li.append(RowJson(r.LI_Row(row)));
    o.insert(QStringLiteral("LI"), li);

    QJsonArray analog;
    // AnalogValue always holds eight entries, inserted directly without JsonNumber.
    for (int i = 0; i < 8; ++i)
        analog.append(r.AnalogValue(i));
    o.insert(QStringLiteral("AnalogValue"), analog);
    o.insert(QStringLiteral("AdrealValue"), JsonNumber(r.AdrealValue()));
    return o;
}

// Column positions are tied to the layout of SettingRecordHeader and SettingRecordRow, so any
// reordering of those columns changes what this summary shows.
QString RecordSummary(const clsInstrument &r)
{
    // The setting record's columns give labels in the active language and
    // the same value texts the record file shows.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList header = SettingRecordHeader();
    const QStringList row = SettingRecordRow(r, SettingRecordKind::Read, now);
    QString out;
    auto line = [&out](const QString &label, const QString &value) {
        // Labels are padded to 46 characters plus one space, so values line up in one column
        // unless a label is longer.
        out += label.leftJustified(46, QLatin1Char(' ')) + QLatin1Char(' ') + value + QLatin1Char('\n');
    };

    for (int c = 3; c <= 7; ++c)  // serial number, ROM, SUM, station, user
        line(header.at(c), row.at(c));
    // Column 2 of the row is shown under the instrument date-and-time message, not under its own
    // header label.
    line(LoadMessage(Msg::InstrumentDateTime), row.at(2));

    out += QLatin1Char('\n');
    for (int g = 0; g < Rec::GasCount; ++g) {
        out += QStringLiteral("[%1] %2  %3\n")
                   .arg(g + 1)
                   .arg(GasCaption(r, g, true))
                   .arg(r.GasEnabled(g) ? QStringLiteral("ON") : QStringLiteral("OFF"));
        // A disabled gas shows only its number, caption and OFF; its levels and calibration lines
        // are skipped.
        if (!r.GasEnabled(g))
            continue;
        // Every level and calibration value of a gas is formatted with that gas's own
        // decimal-point setting.
        const qint16 p = r.GasPoint(g);
        const struct
        {
            int message;
            float value;
        } levels[] = {{Msg::Warning, r.Warning(g)}, {Msg::Alarm, r.Alarm(g)}, {Msg::Stel, r.Stel(g)},
                      {Msg::Twa, r.Twa(g)},     {Msg::AutoCal, r.AutoCalib(g)}};
        QStringList parts;
        for (const auto &l : levels)
            parts << LoadMessage(l.message) + QLatin1Char('=') + FormatReading(l.value, p, false);
        out += QStringLiteral("    ") + parts.join(QStringLiteral("  ")) + QLatin1Char('\n');
        out += QStringLiteral("    %1=%2  %3=%4  %5=%6\n")
                   .arg(LoadMessage(Msg::LastCalibrationDate), DateText(r.CalibDate(g)), LoadMessage(Msg::BeforeLastCalibration),
                        FormatReading(r.CalibBefore(g), p, false), LoadMessage(Msg::AfterLastCalibration),
                        FormatReading(r.CalibAfter(g), p, false));
    }

    out += QLatin1Char('\n');
    // After the gas blocks, settings columns 8 through 26 are listed, then column 328 alone, each
    // under its header label.
    for (int c = 8; c <= 26; ++c)
        line(header.at(c), row.at(c));
    line(header.at(328), row.at(328));
    return out;
}
