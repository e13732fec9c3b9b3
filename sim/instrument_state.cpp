/*
 * Holds the simulated instrument's settings and tables as a State and moves them between factory
 * values, defaults and a JSON file. SettingTable and GroupTable tie each numeric setting to a
 * State member with its range and factory value, so ApplyFactorySettings, ToJson and FromJson all
 * walk the same rows and stay in step. Defaults fills identity, gas channels, station names and
 * sensor tables, then applies the factory settings on top. FromJson starts from Defaults and
 * overwrites only the keys present, and a Reader keeps the first error, so a partial file is
 * accepted and a bad one leaves the caller's State untouched.
 */
#include "instrument_state.h"

#include "instrument/output_file.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace kqsim {

// Built once on first call and shared; each row ties a State int member to the range FromJson
// accepts and the value ApplyFactorySettings writes, e.g. intervals accepts 1..3600 and resets to
// 60.
const std::vector<SettingSpec> &SettingTable()
{
    using F = NumberForm;
    static const std::vector<SettingSpec> table = {
        {"LP", "hcMode", &State::hcMode, F::Dec, F::Dec, 0, 2, 0},
        {"AP", "alarmMode", &State::alarmMode, F::Dec, F::Dec, 0, 1, 0},
        {"SC", "calLimit", &State::calLimit, F::Hex, F::Hex, 0, 999, 180},
        {"XP", "intervals", &State::intervals, F::Hex, F::Hex, 1, 3600, 60},
        {"SD", "dispCalLimit", &State::dispCalLimit, F::Dec, F::Flag01, 0, 1, 0},
        {"SM", "calCheck", &State::calCheck, F::Dec, F::Dec, 0, 2, 0},
        {"XB", "confirmation", &State::confirmation, F::Hex, F::Dec, 0, 255, 16},
        {"XW", "logOverWrite", &State::logOverWrite, F::Dec, F::Dec, 0, 1, 0},
        {"XT", "lcdBackLight", &State::lcdBackLight, F::Hex, F::Hex, 1, 255, 30},
        {"UQ", "autoBackLight", &State::autoBackLight, F::Dec, F::Dec, 0, 1, 1},
        {"AF", "alarmOnOff", &State::alarmOnOff, F::Dec, F::Dec, 0, 1, 1},
        {"AM", "stelTwaOnOff", &State::stelTwaOnOff, F::Dec, F::Dec, 0, 1, 1},
        {"AT", "alarmO2", &State::alarmO2, F::Dec, F::Dec, 0, 2, 0}, // 0 H-L, 1 L-LL, 2 H-HH
        {"SJ", "autoZero", &State::autoZero, F::Flag01, F::Dec, 0, 1, 0},
        {"SG", "demandZero", &State::demandZero, F::Flag01, F::Dec, 0, 1, 0},
        {"CP", "flowLevel", &State::flowLevel, F::Hex, F::Hex, 0, 65535, 300},
        {"HF", "pressOffset", &State::pressOffset, F::Hex, F::Hex, -32768, 32767, 0},
    };
    return table;
}

// Settings stored as several State members under one group; each group lists the members' JSON
// keys, member pointers, an upper limit per member and the factory values, all in matching order.
const std::vector<GroupSpec> &GroupTable()
{
    // The limits column is exclusive: FromJson accepts 0..limit-1, so bumpThreshold with limit 5
    // takes 0..4, and each factory value here lies inside its range.
    static const std::vector<GroupSpec> table = {
        {"BU",
         {"bumpTime", "bumpThreshold", "bumpFailCalTime", "bumpFailAfter"},
         {&State::bumpTime, &State::bumpThreshold, &State::bumpFailCalTime, &State::bumpFailAfter},
         {4, 5, 3, 2},
         {2, 1, 0, 1}},
        {"WB",
         {"lcBhMode", "bhTime", "lcBuzzer"},
         {&State::lcBhMode, &State::bhTime, &State::lcBuzzer},
         {4, 3, 2},
         {0, 0, 0}},
    };
    return table;
}

// Every character must be printable ASCII, from space to tilde, and not a comma; an empty string
// passes because the loop has nothing to reject.
bool IsWireText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char(','))
            return false;
    return true;
}

namespace {

// Factory description of one fixed gas channel; row g of kFactoryGases fills State::gases[g], so
// the row order must match the channel order. Defaults copies the name, unit, scale and air value,
// and ApplyFactorySettings copies the levels.
struct FactoryGas
{
    const char *name;
    const char *unit;
    int decimals;
    // A negative level here becomes kNoValue in the channel, and other levels are capped at the
    // channel's fullScale.
    double step, fullScale, warning, alarm, stel, twa, autoCal, air;
};

// Methane %LEL, oxygen, hydrogen sulphide, carbon monoxide and a hydrocarbon
// channel by volume; levels as delivered.
const FactoryGas kFactoryGases[kGasCount] = {
    {"CH4", "%LEL", 0, 1, 100, 10, 50, kNoValue, kNoValue, 50, 0},
    {"O2", "VOL%", 1, 0.1, 40, 19.5, 23.5, kNoValue, kNoValue, 12, 20.9},
    {"H2S", "ppm", 1, 0.5, 100, 10, 30, 15, 10, 10, 0},
    {"CO", "ppm", 0, 1, 500, 25, 50, 200, 25, 100, 0},
    {"CH4", "vol%", 0, 1, 100, 0, 0, 0, 0, 50, 0},
};

// Gas names in hcGasTable order; kHcRatios is indexed the same way, and HcRow reads both with one
// index 0..14.
const char *const kHcGasNames[15] = {
    "Methane", "Ethane", "Propane", "n-Butane", "i-Butane",
    "n-Pentane", "n-Hexane", "n-Heptane", "Hydrogen", "Ethylene",
    "Propylene", "Acetylene", "Methanol", "Ethanol", "Toluene"};

// Relative sensitivity (%) of a catalytic sensor calibrated on methane.
const int kHcRatios[15] = {100, 132, 154, 168, 171, 185, 207, 219, 91, 119, 141, 128, 105, 146, 227};

// Rounds v to the nearest multiple of 1e-8 and then narrows to float, so the derived coefficients
// are fixed decimals rather than carrying long double tails.
float Round6(double v)
{
    return float(std::round(v * 1e8) / 1e8);
}

// Builds one hcGasTable row for gas index 0..14 from k = ratio / 100. The %LEL form multiplies the
// first two coefficients by k and divides the third by k, the volume form does the reverse, and
// both give linear2 an offset that grows with the index. elemVol also steps with the index: gas 2
// as %LEL gives 0x0A8C + 2 * 0x17 = 0x0ABA.
SensorRow HcRow(int gas, bool volumeSensor)
{
    SensorRow r;
    r.name = QString::fromLatin1(kHcGasNames[gas]);
    r.fullScale = 100;
    r.step = 1;
    r.decimals = 0;
    r.unit = volumeSensor ? QStringLiteral("VOL%") : QStringLiteral("%LEL");
    r.elemVol = volumeSensor ? 0x0640 + gas * 0x11 : 0x0A8C + gas * 0x17;
    r.ratio = float(kHcRatios[gas]);
    const double k = kHcRatios[gas] / 100.0;
    if (!volumeSensor) {
        // For ethane (ratio 132, k = 1.32) the third coefficient is 1.0215 / 1.32 = 0.7738636...,
        // rounded to 0.77386364.
        r.linear1 = {Round6(1.2e-6 * k), Round6(-3.1e-4 * k), Round6(1.0215 / k), 0.0f};
        r.linear2 = {Round6(8.4e-7 * k), Round6(-2.2e-4 * k), Round6(0.9870 / k), Round6(0.05 * gas)};
    } else {
        r.linear1 = {Round6(2.6e-6 / k), Round6(-5.4e-4 / k), Round6(1.1032 * k), 0.0f};
        r.linear2 = {Round6(1.9e-6 / k), Round6(-4.1e-4 / k), Round6(1.0511 * k), Round6(0.1 * gas)};
    }
    return r;
}

} // namespace

// Resets every tabled setting and group member to its factory value, then recomputes each gas
// channel's warning, alarm, STEL, TWA and auto-calibration levels from kFactoryGases. Names,
// units, full scales, identity and tables are kept. It reads gas.fullScale, so that must already
// be set.
void State::ApplyFactorySettings()
{
    for (const SettingSpec &s : SettingTable())
        this->*(s.member) = s.factory;
    for (const GroupSpec &g : GroupTable())
        for (size_t i = 0; i < g.members.size(); ++i)
            this->*(g.members[i]) = g.factory[i];
    for (int g = 0; g < kGasCount; ++g) {
        GasChannel &gas = gases[size_t(g)];
        const FactoryGas &f = kFactoryGases[g];
        // Levels are capped at the channel's current full scale, so after fullScale is lowered the
        // levels follow it down; e.g. a CO alarm of 50 with fullScale 40 becomes 40.
        auto fit = [&gas](double v) { return v < 0 ? kNoValue : std::min(v, gas.fullScale); };
        gas.warning = fit(f.warning);
        gas.alarm = fit(f.alarm);
        gas.stel = fit(f.stel);
        gas.twa = fit(f.twa);
        gas.autoCal = fit(f.autoCal);
    }
}

// Builds the complete default instrument: identity strings, gas channels from kFactoryGases with
// sample calibration records, the factory settings, station names, user sensor rows, the
// hydrocarbon table and fixed analog readings.
State State::Defaults()
{
    State s;
    s.serialNo = QStringLiteral("K7300-240305-0127");
    s.dummySerial = s.serialNo;
    s.userId = QStringLiteral("USER-0001");
    s.stationId = QStringLiteral("PLANT-A TANK-01");
    s.specNo = QStringLiteral("STD-0001");
    s.specType = QStringLiteral("0");
    s.romNumber = 10523;
    s.programSum = QStringLiteral("A7C3");

    static const char *const calDates[kGasCount] = {
        "2024-02-20 10:15:30", "2024-02-20 10:15:30", "2024-02-20 10:17:05",
        "2024-02-20 10:18:40", "2024-02-20 10:21:12"};
    static const double before[kGasCount] = {48, 11.8, 9.5, 97, 49};
    static const int zeroRaw[kGasCount] = {0x0212, 0x0C40, 0x0198, 0x01F4, 0x0300};
    static const int spanRaw[kGasCount] = {0x0AF0, 0x0610, 0x0520, 0x0890, 0x0B40};
    // The calibration "after" value starts at the factory auto-calibration level, and calBefore
    // holds a sample reading taken before it.
    for (int g = 0; g < kGasCount; ++g) {
        GasChannel &gas = s.gases[size_t(g)];
        const FactoryGas &f = kFactoryGases[g];
        gas.name = QString::fromLatin1(f.name);
        gas.enabled = true;
        gas.fullScale = f.fullScale;
        gas.step = f.step;
        gas.decimals = f.decimals;
        gas.unit = QString::fromLatin1(f.unit);
        gas.air = f.air;
        gas.zeroRaw = zeroRaw[g];
        gas.spanRaw = spanRaw[g];
        gas.calDate = QString::fromLatin1(calDates[g]);
        gas.calBefore = before[g];
        gas.calAfter = f.autoCal;
    }
    // Must run after the loop above, since it caps the levels at the gas.fullScale values the loop
    // has just set.
    s.ApplyFactorySettings();

    static const char *const named[] = {
        "PLANT-A TANK-01", "PLANT-A TANK-02", "PLANT-A PUMP-RM", "PLANT-B SILO-1",
        "PLANT-B SILO-2", "SEWER MH-104", "SEWER MH-105", "BOILER HOUSE",
        "LAB 2F", "WAREHOUSE E", "GATE 3", "TUNNEL K-12"};
    // Stations past the named list get kIdLength dashes, so the list always holds kStationCount
    // entries; FromJson relies on that when it assigns stations[i] by index.
    for (int i = 0; i < kStationCount; ++i)
        s.stations << (i < int(std::size(named)) ? QString::fromLatin1(named[i])
                                                 : QString(kIdLength, QLatin1Char('-')));

    // Row 0 is a %LEL user row and every other row a VOL% one; all share the same coefficients.
    for (int r = 0; r < kSensorRows; ++r) {
        SensorRow row;
        row.name = QStringLiteral("USER-GAS");
        row.fullScale = 100;
        row.step = 1;
        row.decimals = 0;
        row.unit = r == 0 ? QStringLiteral("%LEL") : QStringLiteral("VOL%");
        row.elemVol = r == 0 ? 0x0A8C : 0x0640;
        row.ratio = 100;
        row.linear1 = {1.2e-6f, -3.1e-4f, 1.0215f, 0.0f};
        row.linear2 = {8.4e-7f, -2.2e-4f, 0.987f, 0.0f};
        s.sensorTable[size_t(r)] = row;
    }
    // The first fifteen rows use the %LEL form and later rows the volume form, with the gas
    // cycling through the fifteen names; a row 17 would be propane (index 2) in VOL%.
    for (int i = 0; i < kHcGasRows; ++i)
        s.hcGasTable[size_t(i)] = HcRow(i % 15, i >= 15);

    s.analog = {0x0A3C, 0x07D0, 0x0312, 0x01F4, 0x0800, 0x0C80, 0x0400, 0x0B1E};
    s.adReal = 3.71f;
    return s;
}

// ---------------------------------------------------------------- JSON

namespace {

// Levels below zero are written as JSON null, which Reader::Real with nullable maps back to
// kNoValue.
QJsonValue Level(double v)
{
    return v < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(v);
}

// Floats widen to double, and each coefficient set becomes a 4-element array that
// Reader::Coefficients reads back.
QJsonObject RowToJson(const SensorRow &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), r.name);
    o.insert(QStringLiteral("fullScale"), r.fullScale);
    o.insert(QStringLiteral("step"), r.step);
    o.insert(QStringLiteral("decimals"), r.decimals);
    o.insert(QStringLiteral("unit"), r.unit);
    o.insert(QStringLiteral("elemVol"), r.elemVol);
    o.insert(QStringLiteral("ratio"), double(r.ratio));
    QJsonArray l1, l2;
    for (float v : r.linear1)
        l1.append(double(v));
    for (float v : r.linear2)
        l2.append(double(v));
    o.insert(QStringLiteral("linear1"), l1);
    o.insert(QStringLiteral("linear2"), l2);
    return o;
}

// Reads keys that are present, checking types and ranges; the first problem
// is kept with the path of the key.
class Reader
{
public:
    // Empty until the first failure; later failures do not replace it, so the message names the
    // earliest bad key in read order.
    QString error;

    // Returns false so that Object and Array can record a failure and return their result in one
    // statement.
    bool Fail(const QString &path, const QString &what)
    {
        if (error.isEmpty())
            error = path + QStringLiteral(": ") + what;
        return false;
    }

    // Like the other readers, it leaves *out unchanged when the key is absent or invalid, so the
    // value already in the State survives; a present value must be wire text no longer than
    // maxLength.
    void Text(const QJsonObject &o, const char *key, const QString &path, int maxLength, QString *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QString p = path + QLatin1String(key);
        if (!v.isString()) {
            Fail(p, QStringLiteral("expected text"));
            return;
        }
        const QString t = v.toString();
        if (!IsWireText(t)) {
            Fail(p, QStringLiteral("only printable ASCII without commas is allowed"));
            return;
        }
        if (t.size() > maxLength) {
            Fail(p, QStringLiteral("longer than %1 characters").arg(maxLength));
            return;
        }
        *out = t;
    }

    // Accepts only JSON numbers without a fraction inside lo..hi; a non-number reads as NaN and
    // fails, 2.0 passes and 2.5 fails.
    void Int(const QJsonObject &o, const char *key, const QString &path, qint64 lo, qint64 hi, int *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QString p = path + QLatin1String(key);
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d)) {
            Fail(p, QStringLiteral("expected a whole number"));
            return;
        }
        if (d < double(lo) || d > double(hi)) {
            Fail(p, QStringLiteral("outside %1..%2").arg(lo).arg(hi));
            return;
        }
        *out = int(d);
    }

    // With nullable, null and any negative number both become kNoValue before the range check, so
    // -5 is stored as no value rather than failing; otherwise the value must lie in lo..hi, ±1e9
    // by default.
    void Real(const QJsonObject &o, const char *key, const QString &path, double *out, bool nullable,
              double lo = -1e9, double hi = 1e9)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QString p = path + QLatin1String(key);
        if (nullable && v.isNull()) {
            *out = kNoValue;
            return;
        }
        if (!v.isDouble()) {
            Fail(p, nullable ? QStringLiteral("expected a number or null") : QStringLiteral("expected a number"));
            return;
        }
        const double d = v.toDouble();
        if (nullable && d < 0) {
            *out = kNoValue;
            return;
        }
        if (d < lo || d > hi) {
            Fail(p, QStringLiteral("outside %1..%2").arg(lo).arg(hi));
            return;
        }
        *out = d;
    }

    void Bool(const QJsonObject &o, const char *key, const QString &path, bool *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isBool()) {
            Fail(path + QLatin1String(key), QStringLiteral("expected true or false"));
            return;
        }
        *out = v.toBool();
    }

    // True only when the key holds an object; false covers both an absent key and a wrong type,
    // and only the wrong type is recorded by Fail.
    bool Object(const QJsonObject &o, const char *key, const QString &path, QJsonObject *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isObject())
            return Fail(path + QLatin1String(key), QStringLiteral("expected an object"));
        *out = v.toObject();
        return true;
    }

    // Rejects arrays longer than maxSize but accepts shorter ones, leaving the count check to the
    // caller.
    bool Array(const QJsonObject &o, const char *key, const QString &path, int maxSize, QJsonArray *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isArray())
            return Fail(path + QLatin1String(key), QStringLiteral("expected an array"));
        if (v.toArray().size() > maxSize)
            return Fail(path + QLatin1String(key), QStringLiteral("more than %1 entries").arg(maxSize));
        *out = v.toArray();
        return true;
    }

    // Reads the fields present for one table row over its current values; ratio goes through a
    // double because Real writes doubles and the row holds a float.
    void Row(const QJsonObject &o, const QString &path, SensorRow *r)
    {
        Text(o, "name", path, kTableNameLength, &r->name);
        Real(o, "fullScale", path, &r->fullScale, false, 0, 99999);
        Real(o, "step", path, &r->step, false, 0, 99999);
        Int(o, "decimals", path, 0, 3, &r->decimals);
        Text(o, "unit", path, kUnitLength, &r->unit);
        Int(o, "elemVol", path, 0, 65535, &r->elemVol);
        double ratio = r->ratio;
        Real(o, "ratio", path, &ratio, false);
        r->ratio = float(ratio);
        Coefficients(o, "linear1", path, &r->linear1);
        Coefficients(o, "linear2", path, &r->linear2);
    }

    // Needs exactly four numbers; a shorter array or a non-number fails, though elements before
    // the bad one are already written, and FromJson then discards the whole State.
    void Coefficients(const QJsonObject &o, const char *key, const QString &path, std::array<float, 4> *out)
    {
        QJsonArray a;
        if (!Array(o, key, path, 4, &a))
            return;
        if (a.size() != 4) {
            Fail(path + QLatin1String(key), QStringLiteral("expected 4 numbers"));
            return;
        }
        for (int i = 0; i < 4; ++i) {
            if (!a.at(i).isDouble()) {
                Fail(path + QLatin1String(key), QStringLiteral("expected 4 numbers"));
                return;
            }
            (*out)[size_t(i)] = float(a.at(i).toDouble());
        }
    }
};

// True only for text in the "yyyy-MM-dd HH:mm:ss" form; QDateTime also rejects impossible values
// such as month 13.
bool ValidDate(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid();
}

} // namespace

// Writes the whole State as one JSON object with a format tag and version 1, grouping identity,
// the tabled settings, gases with their calibration, stations, both sensor tables and the analog
// values.
QJsonObject State::ToJson() const
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("kq7300-sim-state"));
    root.insert(QStringLiteral("version"), 1);

    QJsonObject id;
    id.insert(QStringLiteral("serialNo"), serialNo);
    id.insert(QStringLiteral("dummySerial"), dummySerial);
    id.insert(QStringLiteral("userId"), userId);
    id.insert(QStringLiteral("stationId"), stationId);
    id.insert(QStringLiteral("specNo"), specNo);
    id.insert(QStringLiteral("specType"), specType);
    id.insert(QStringLiteral("romNumber"), romNumber);
    id.insert(QStringLiteral("programSum"), programSum);
    root.insert(QStringLiteral("identity"), id);

    // The qint64 goes out as a double; FromJson reads it back through Real and truncates it.
    root.insert(QStringLiteral("clockOffsetMs"), double(clockOffsetMs));

    QJsonObject settings;
    for (const SettingSpec &s : SettingTable())
        settings.insert(QLatin1String(s.key), this->*(s.member));
    for (const GroupSpec &g : GroupTable())
        for (size_t i = 0; i < g.members.size(); ++i)
            settings.insert(QLatin1String(g.keys[i]), this->*(g.members[i]));
    root.insert(QStringLiteral("settings"), settings);

    QJsonArray gasArray;
    for (const GasChannel &g : gases) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), g.name);
        o.insert(QStringLiteral("enabled"), g.enabled);
        o.insert(QStringLiteral("fullScale"), g.fullScale);
        o.insert(QStringLiteral("step"), g.step);
        o.insert(QStringLiteral("decimals"), g.decimals);
        o.insert(QStringLiteral("unit"), g.unit);
        o.insert(QStringLiteral("warning"), Level(g.warning));
        o.insert(QStringLiteral("alarm"), Level(g.alarm));
        o.insert(QStringLiteral("stel"), Level(g.stel));
        o.insert(QStringLiteral("twa"), Level(g.twa));
        o.insert(QStringLiteral("autoCal"), Level(g.autoCal));
        o.insert(QStringLiteral("air"), g.air);
        o.insert(QStringLiteral("zero"), g.zero);
        o.insert(QStringLiteral("overScale"), g.overScale);
        o.insert(QStringLiteral("zeroRaw"), g.zeroRaw);
        o.insert(QStringLiteral("spanRaw"), g.spanRaw);
        QJsonObject cal;
        // An empty date is written as null, which FromJson turns back into an empty date.
        cal.insert(QStringLiteral("date"), g.calDate.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(g.calDate));
        cal.insert(QStringLiteral("before"), Level(g.calBefore));
        cal.insert(QStringLiteral("after"), Level(g.calAfter));
        cal.insert(QStringLiteral("fails"), g.calFails);
        o.insert(QStringLiteral("calibration"), cal);
        gasArray.append(o);
    }
    root.insert(QStringLiteral("gases"), gasArray);

    root.insert(QStringLiteral("stations"), QJsonArray::fromStringList(stations));

    QJsonArray ls, li;
    for (const SensorRow &r : sensorTable)
        ls.append(RowToJson(r));
    for (const SensorRow &r : hcGasTable)
        li.append(RowToJson(r));
    root.insert(QStringLiteral("sensorTable"), ls);
    root.insert(QStringLiteral("hcGasTable"), li);

    QJsonArray an;
    for (int v : analog)
        an.append(v);
    root.insert(QStringLiteral("analog"), an);
    root.insert(QStringLiteral("adReal"), double(adReal));
    root.insert(QStringLiteral("pump"), pump);
    root.insert(QStringLiteral("ug"), ugValue);
    root.insert(QStringLiteral("loggerCleared"), loggerCleared);
    root.insert(QStringLiteral("powerLogCleared"), powerLogCleared);
    return root;
}

// Builds the result in a copy of Defaults and assigns *out only when no error was recorded, so
// missing keys keep default values and a failed load leaves *out unchanged. Reading continues past
// errors, but *error gets only the first, prefixed with its key path such as "gases[1].alarm".
bool State::FromJson(const QJsonObject &json, State *out, QString *error)
{
    State s = Defaults();
    Reader rd;

    // A missing format key is accepted, and any value but the tag ToJson writes fails; the version
    // is not checked.
    const QJsonValue format = json.value(QStringLiteral("format"));
    if (!format.isUndefined() && format.toString() != QStringLiteral("kq7300-sim-state"))
        rd.Fail(QStringLiteral("format"), QStringLiteral("not a simulator state file"));

    QJsonObject id;
    if (rd.Object(json, "identity", QString(), &id)) {
        const QString p = QStringLiteral("identity.");
        rd.Text(id, "serialNo", p, kSerialLength, &s.serialNo);
        rd.Text(id, "dummySerial", p, kSerialLength, &s.dummySerial);
        rd.Text(id, "userId", p, kIdLength, &s.userId);
        rd.Text(id, "stationId", p, kIdLength, &s.stationId);
        rd.Text(id, "specNo", p, kSpecNoLength, &s.specNo);
        rd.Text(id, "specType", p, 1, &s.specType);
        // Checked even when the file omits specType, against the default value or the one just
        // read.
        if (s.specType != QLatin1String("0") && s.specType != QLatin1String("1") && s.specType != QLatin1String("2"))
            rd.Fail(p + QStringLiteral("specType"), QStringLiteral("expected \"0\", \"1\" or \"2\""));
        int rom = s.romNumber;
        rd.Int(id, "romNumber", p, 0, 2147483647, &rom);
        s.romNumber = rom;
        rd.Text(id, "programSum", p, 8, &s.programSum);
    }

    {
        // Read as a double and truncated toward zero when stored.
        double offset = double(s.clockOffsetMs);
        // a century either way
        rd.Real(json, "clockOffsetMs", QString(), &offset, false, -3.2e12, 3.2e12);
        s.clockOffsetMs = qint64(offset);
    }

    QJsonObject settings;
    if (rd.Object(json, "settings", QString(), &settings)) {
        const QString p = QStringLiteral("settings.");
        // Each setting is checked against its table range, so a calLimit of 1000 fails with the
        // path "settings." plus its key.
        for (const SettingSpec &spec : SettingTable())
            rd.Int(settings, spec.key, p, spec.minValue, spec.maxValue, &(s.*(spec.member)));
        for (const GroupSpec &g : GroupTable())
            for (size_t i = 0; i < g.members.size(); ++i)
                rd.Int(settings, g.keys[i], p, 0, g.limits[i] - 1, &(s.*(g.members[i])));
    }

    QJsonArray gasArray;
    // Fewer than kGasCount entries update only the first channels; the rest keep their defaults.
    if (rd.Array(json, "gases", QString(), kGasCount, &gasArray)) {
        for (int g = 0; g < gasArray.size(); ++g) {
            const QString p = QStringLiteral("gases[%1].").arg(g);
            if (!gasArray.at(g).isObject()) {
                // chopped(1) drops the trailing dot, so the path reads "gases[2]".
                rd.Fail(p.chopped(1), QStringLiteral("expected an object"));
                continue;
            }
            const QJsonObject o = gasArray.at(g).toObject();
            GasChannel &gas = s.gases[size_t(g)];
            rd.Text(o, "name", p, kGasNameLength, &gas.name);
            rd.Bool(o, "enabled", p, &gas.enabled);
            rd.Real(o, "fullScale", p, &gas.fullScale, false, 0, 99999);
            rd.Real(o, "step", p, &gas.step, false, 0, 99999);
            rd.Int(o, "decimals", p, 0, 3, &gas.decimals);
            rd.Text(o, "unit", p, kUnitLength, &gas.unit);
            rd.Real(o, "warning", p, &gas.warning, true);
            rd.Real(o, "alarm", p, &gas.alarm, true);
            rd.Real(o, "stel", p, &gas.stel, true);
            rd.Real(o, "twa", p, &gas.twa, true);
            rd.Real(o, "autoCal", p, &gas.autoCal, true);
            rd.Real(o, "air", p, &gas.air, false, 0, 99999);
            rd.Int(o, "zero", p, 0, 1, &gas.zero);
            rd.Int(o, "overScale", p, 0, 1, &gas.overScale);
            rd.Int(o, "zeroRaw", p, 0, 65535, &gas.zeroRaw);
            rd.Int(o, "spanRaw", p, 0, 65535, &gas.spanRaw);
            QJsonObject cal;
            if (rd.Object(o, "calibration", p, &cal)) {
                const QString cp = p + QStringLiteral("calibration.");
                const QJsonValue date = cal.value(QStringLiteral("date"));
                if (date.isNull())
                    gas.calDate.clear();
                else if (!date.isUndefined()) {
                    if (!date.isString() || !ValidDate(date.toString()))
                        rd.Fail(cp + QStringLiteral("date"), QStringLiteral("expected \"yyyy-MM-dd HH:mm:ss\" or null"));
                    else
                        gas.calDate = date.toString();
                }
                rd.Real(cal, "before", cp, &gas.calBefore, true);
                rd.Real(cal, "after", cp, &gas.calAfter, true);
                rd.Bool(cal, "fails", cp, &gas.calFails);
            }
            // Checked after the channel is read, so an enabled gas needs fullScale and step above
            // 0, including values kept from the defaults.
            if (gas.enabled && !(gas.fullScale > 0 && gas.step > 0))
                rd.Fail(p + QStringLiteral("fullScale"), QStringLiteral("an enabled gas needs a full scale and step above 0"));
        }
    }

    QJsonArray stations;
    if (rd.Array(json, "stations", QString(), kStationCount, &stations)) {
        for (int i = 0; i < stations.size(); ++i) {
            const QJsonValue v = stations.at(i);
            const QString p = QStringLiteral("stations[%1]").arg(i);
            // Same rules as the identity texts; a shorter array replaces only the first stations.
            if (!v.isString() || !IsWireText(v.toString()) || v.toString().size() > kIdLength)
                rd.Fail(p, QStringLiteral("expected printable text of up to %1 characters").arg(kIdLength));
            else
                s.stations[i] = v.toString();
        }
    }

    // Shared reader for sensorTable and hcGasTable: up to count entries, each object merged over
    // the default row at the same index through Reader::Row.
    auto rows = [&rd, &json](const char *key, SensorRow *first, int count) {
        QJsonArray a;
        if (!rd.Array(json, key, QString(), count, &a))
            return;
        for (int i = 0; i < a.size(); ++i) {
            const QString p = QStringLiteral("%1[%2].").arg(QLatin1String(key)).arg(i);
            if (!a.at(i).isObject())
                rd.Fail(p.chopped(1), QStringLiteral("expected an object"));
            else
                rd.Row(a.at(i).toObject(), p, first + i);
        }
    };
    rows("sensorTable", s.sensorTable.data(), kSensorRows);
    rows("hcGasTable", s.hcGasTable.data(), kHcGasRows);

    QJsonArray an;
    if (rd.Array(json, "analog", QString(), kAnalogChannels, &an)) {
        for (int i = 0; i < an.size(); ++i) {
            // Non-numbers read as -1, so they fail the same check as negatives and fractions.
            const double d = an.at(i).toDouble(-1);
            if (!an.at(i).isDouble() || d < 0 || d > 65535 || d != std::floor(d))
                rd.Fail(QStringLiteral("analog[%1]").arg(i), QStringLiteral("expected a whole number 0..65535"));
            else
                s.analog[size_t(i)] = int(d);
        }
    }
    double adReal = s.adReal;
    rd.Real(json, "adReal", QString(), &adReal, false);
    s.adReal = float(adReal);
    rd.Bool(json, "pump", QString(), &s.pump);
    rd.Text(json, "ug", QString(), 16, &s.ugValue);
    rd.Bool(json, "loggerCleared", QString(), &s.loggerCleared);
    rd.Bool(json, "powerLogCleared", QString(), &s.powerLogCleared);

    // Any recorded failure, including a bad format tag, discards the whole parsed State.
    if (!rd.error.isEmpty()) {
        if (error)
            *error = rd.error;
        return false;
    }
    *out = s;
    return true;
}

// Serialises through ToJson with indentation; the writing and its error text are left to
// WriteWholeFile.
bool State::SaveFile(const QString &path, QString *error) const
{
    return WriteWholeFile(path, QJsonDocument(ToJson()).toJson(QJsonDocument::Indented), error);
}

// Open, size, parse and shape failures each set *error (when given) and return false before
// FromJson runs; otherwise FromJson's result and error pass through.
bool State::LoadFile(const QString &path, State *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A state file is a few hundred KiB at most.
    if (file.size() > 16 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("file too large");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A document holding an array is not null but is still rejected, with its own message.
    if (doc.isNull() || !doc.isObject()) {
        if (error)
            *error = doc.isNull() ? parseError.errorString() : QStringLiteral("expected a JSON object");
        return false;
    }
    return FromJson(doc.object(), out, error);
}

} // namespace kqsim
