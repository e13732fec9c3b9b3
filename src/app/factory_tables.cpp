/*
 * Describes the factory settings screen: a table of parameter rows and the handling of the HC gas
 * table. Each parameter row binds a row number and caption to a kind (text, list or number) and to
 * getter and setter member pointers of clsInstrument. The table is built once, on the first call
 * to ParameterRows, and the text functions use it to turn record values into shown text and typed
 * text back into values or refusal messages. For the gas table, a sensor column index picks a
 * column kind, and SensorRowTexts formats a stored row. FinishGasEdit checks and reformats one
 * typed cell, and CollectUserGas writes back into the record only the cells whose wire value
 * differs from the stored one.
 */
#include "app/factory_tables.h"

#include "messages/messages.h"
#include "app/utilities.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace factory {

namespace {

using Rec = clsInstrument;

// Items with message 0 show their literal text (see ItemText).
const std::vector<ParamItem> kOffOn = {{0, "Off", 0}, {0, "On", 1}};

ParamRow List(int row, int caption, std::vector<ParamItem> items, qint16 fallback,
              qint16 (Rec::*get)() const, void (Rec::*set)(qint16))
{
    return ParamRow{row, caption, ParamKind::List, std::move(items), fallback, 0, 0, get, set};
}

ParamRow OffOn(int row, int caption, qint16 (Rec::*get)() const, void (Rec::*set)(qint16))
{
    // Every Off/On row falls back to 1, so a text naming neither item reads as On.
    return List(row, caption, kOffOn, 1, get, set);
}

ParamRow Number(int row, int caption, qint16 minimum, qint16 maximum,
                qint16 (Rec::*get)() const, void (Rec::*set)(qint16))
{
    // Number rows carry no items and fallback -1; their minimum and maximum are checked by
    // ParameterRefusal.
    return ParamRow{row, caption, ParamKind::Number, {}, -1, minimum, maximum, get, set};
}

std::vector<ParamRow> MakeParameterRows()
{
    using G = qint16 (Rec::*)() const;
    using S = void (Rec::*)(qint16);
    std::vector<ParamRow> rows;
    // The text row has no getter or setter; ParameterText reads SpecNo for it directly.
    rows.push_back(ParamRow{1, Msg::SpecNo, ParamKind::Text, {}, -1, 0, 0, nullptr, nullptr});
    // Item values here are 0 and 1; text naming no item reads as 1.
    rows.push_back(List(2, Msg::AlarmPattern, {{Msg::Reset, "", 0}, {Msg::Latch, "", 1}}, 1,
                        G(&Rec::AlarmMode), S(&Rec::AlarmMode)));
    rows.push_back(OffOn(3, Msg::LoggerOverwrite, G(&Rec::LogOverWrite), S(&Rec::LogOverWrite)));
    rows.push_back(Number(4, Msg::CalibrationTimeLimit, 1, 365, G(&Rec::CalLimit), S(&Rec::CalLimit)));
    rows.push_back(OffOn(5, Msg::CalLimitDisplay, G(&Rec::DispCalLimit), S(&Rec::DispCalLimit)));
    // "None" stands for 2; the instrument's third state has no item of its own.
    rows.push_back(List(6, Msg::CalLimitCheck, {{Msg::ConfirmToUse, "", 0}, {Msg::CannotUse, "", 1}, {Msg::None, "", 2}}, 2,
                        G(&Rec::CalCheck), S(&Rec::CalCheck)));
    rows.push_back(List(7, Msg::HcSelect, {{0, "Auto", 0}, {0, "LEL", 1}, {0, "vol", 2}}, 1,
                        G(&Rec::HcMode), S(&Rec::HcMode)));
    // Item value 2 is dropped by ParameterItems for ROM numbers below ThreeOxyTypesRom.
    rows.push_back(List(OxyAlarmRow, Msg::OxyAlarmType, {{0, "H-L", 0}, {0, "L-LL", 1}, {0, "H-HH", 2}}, 2,
                        G(&Rec::AlarmO2), S(&Rec::AlarmO2)));
    rows.push_back(OffOn(9, Msg::AutoBacklight, G(&Rec::autoBackLight), S(&Rec::autoBackLight)));
    rows.push_back(Number(10, Msg::BacklightTime, 1, 255, G(&Rec::LcdBackLight), S(&Rec::LcdBackLight)));
    rows.push_back(OffOn(11, Msg::AlarmFunction, G(&Rec::AlarmOnOff), S(&Rec::AlarmOnOff)));
    // The stored value is the item's index, not the number shown: "45" is stored as 1.
    rows.push_back(List(12, Msg::BumpTestTime, {{0, "30", 0}, {0, "45", 1}, {0, "60", 2}, {0, "90", 3}}, 0,
                        G(&Rec::BumpTime), S(&Rec::BumpTime)));
    rows.push_back(List(13, Msg::BumpTestThreshold,
                        {{0, "10", 0}, {0, "20", 1}, {0, "30", 2}, {0, "40", 3}, {0, "50", 4}}, 0,
                        G(&Rec::BumpThreshold), S(&Rec::BumpThreshold)));
    rows.push_back(List(14, Msg::CalibrationTimeAfterBumpFail, {{0, "60", 0}, {0, "90", 1}, {0, "120", 2}}, 0,
                        G(&Rec::BumpFailCalTime), S(&Rec::BumpFailCalTime)));
    rows.push_back(OffOn(15, Msg::CalibrationAfterBumpFail, G(&Rec::BumpFailAfter), S(&Rec::BumpFailAfter)));
    rows.push_back(OffOn(16, Msg::AutoZeroAdjustment, G(&Rec::AutoZero), S(&Rec::AutoZero)));
    rows.push_back(OffOn(17, Msg::ZeroAdjustmentOnDemand, G(&Rec::DemandZero), S(&Rec::DemandZero)));
    rows.push_back(OffOn(18, Msg::ConfirmationBeep, G(&Rec::Confirmation), S(&Rec::Confirmation)));
    return rows;
}

QString ItemText(const ParamItem &item)
{
    // A nonzero message id gives the text in the active language; otherwise the literal text is
    // used.
    return item.message != 0 ? LoadMessage(item.message) : QString::fromLatin1(item.text);
}

// Whether a list text names an item: the same text in any letter case, or
// for a list of numbers the same number.
bool Names(const QString &text, const QString &item)
{
    const QString t = text.trimmed();
    if (t.compare(item, Qt::CaseInsensitive) == 0)
        return true;
    bool a = false, b = false;
    // Both sides must read as numbers and be equal. A text matching an item in letter case only is
    // already caught above.
    const double x = ToNumber(t, &a);
    const double y = ToNumber(item, &b);
    return a && b && x == y;
}

bool IsFinite(double v) { return std::isfinite(v); }

} // namespace

const std::vector<ParamRow> &ParameterRows()
{
    // The local static is built on the first call and lives for the program's life, so pointers
    // from ParameterRow stay valid.
    static const std::vector<ParamRow> rows = MakeParameterRows();
    return rows;
}

const ParamRow *ParameterRow(int row)
{
    // Linear search by row number; null for a number no row has.
    for (const ParamRow &r : ParameterRows())
        if (r.row == row)
            return &r;
    return nullptr;
}

QStringList ParameterItems(const ParamRow &row, qint32 romNumber)
{
    QStringList items;
    for (const ParamItem &item : row.items) {
        // On an older ROM the oxygen row's third type is not offered.
        if (row.row == OxyAlarmRow && romNumber < ThreeOxyTypesRom && item.value == 2)
            continue;
        items << ItemText(item);
    }
    return items;
}

QString ParameterText(const ParamRow &row, const clsInstrument &record)
{
    if (row.kind == ParamKind::Text)
        return record.SpecNo();
    const qint16 value = (record.*row.get)();
    if (row.kind == ParamKind::List) {
        // A stored value whose item is hidden or absent falls through to the plain number. For
        // example, 2 on the oxygen row of an older ROM shows as "2".
        const QStringList offered = ParameterItems(row, record.RomNumber());
        for (const ParamItem &item : row.items)
            if (item.value == value && offered.contains(ItemText(item)))
                return ItemText(item);
    }
    return QString::number(value);
}

qint16 ReadParameterRow(int row, const QString &text)
{
    const ParamRow *r = ParameterRow(row);
    // -1 for an unknown row or a row that is not a list.
    if (!r || r->kind != ParamKind::List)
        return -1;
    for (const ParamItem &item : r->items)
        if (Names(text, ItemText(item)))
            return item.value;
    // Text naming no item gives the row's fallback. For example, any unrecognised text on an
    // Off/On row gives 1.
    return r->fallback;
}

bool ParameterTextAllowed(int row, const QString &text)
{
    // Keystroke filter: only these two rows are restricted to digits; every other row takes any
    // text here.
    if (row == CalLimitRow || row == BackLightRow)
        return IsAllDigits(text);
    return true;
}

bool ParameterTextValid(int row, const QString &text)
{
    return ParameterRefusal(row, text).isEmpty();
}

QString ParameterRefusal(int row, const QString &text)
{
    // A blank value is refused on every row, including text and list rows.
    if (text.trimmed().isEmpty())
        return LoadMessage(Msg::ValueRequired);
    const ParamRow *r = ParameterRow(row);
    // Only number rows get the digit and range checks below.
    if (!r || r->kind != ParamKind::Number)
        return QString();
    if (!IsAllDigits(text))
        return LoadMessage(Msg::EnterNumber);
    // More than five digits are forced past the maximum so toInt cannot overflow. This means
    // "000001" is refused although it reads as 1.
    const int value = text.size() > 5 ? r->maximum + 1 : text.toInt();
    if (value < r->minimum || value > r->maximum)
        return LoadMessage(Msg::AllowedRange, {QString::number(r->minimum), QString::number(r->maximum)});
    return QString();
}

QString ParameterKeyRefusal(int row, const QString &text)
{
    return ParameterTextAllowed(row, text) ? QString() : LoadMessage(Msg::EnterNumber);
}

// ---------------------------------------------------------------- HC gas table

GasColumn GasColumnKind(int sensorColumn)
{
    // Columns 6 and above are the eight coefficients, in the order of the headings.
    switch (sensorColumn) {
    case 0: return GasColumn::Name;
    case 1: return GasColumn::FullScale;
    case 2: return GasColumn::Digit;
    case 3: return GasColumn::Unit;
    case 4: return GasColumn::Volt;
    case 5: return GasColumn::Ratio;
    default: return GasColumn::Coefficient;
    }
}

QStringList GasColumnHeadings()
{
    // Heading order must match the indexes GasColumnKind maps.
    return {QStringLiteral("Name"), QStringLiteral("FullScale"), QStringLiteral("Digit"),
            QStringLiteral("Unit"), QStringLiteral("Volt"), QStringLiteral("Ratio"),
            QStringLiteral("a X3"), QStringLiteral("b X2"), QStringLiteral("c X"),
            QStringLiteral("d"), QStringLiteral("(a X3)"), QStringLiteral("(b X2)"),
            QStringLiteral("(c X)"), QStringLiteral("(d)")};
}

QStringList GasUnitItems()
{
    // Offered spellings; IsGasUnit accepts more, namely "vol%" and "%".
    return {QStringLiteral("VOL%"), QStringLiteral("%LEL"), QStringLiteral("ppm"),
            QStringLiteral("ppb")};
}

bool IsGasUnit(const QString &text)
{
    // The match is exact after trimming, so it is case-sensitive: "Vol%" is refused.
    static const QStringList accepted = {QStringLiteral("%LEL"), QStringLiteral("vol%"),
                                         QStringLiteral("VOL%"), QStringLiteral("%"),
                                         QStringLiteral("ppm"), QStringLiteral("ppb")};
    return accepted.contains(text.trimmed());
}

QString SingleText(double value)
{
    return FormatSingle(float(value), QString());
}

bool ReadSingle(const QString &text, float *value)
{
    bool ok = false;
    // Text outside ToNumber's grammar is refused before from_chars sees it.
    ToNumber(text, &ok); // the decimal grammar the program accepts everywhere
    if (!ok)
        return false;
    const QByteArray latin = text.trimmed().toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // std::from_chars does not take a leading '+', so it is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    float v = 0;
    const auto res = std::from_chars(begin, end, v);
    // The whole text must be consumed. A value outside float range makes from_chars report an
    // error, so "1e40" is refused.
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString ScaleText(double value, int places)
{
    // Negative, NaN and infinite values give an empty result.
    if (!IsFinite(value) || value < 0)
        return QString();
    const int p = (places >= 1 && places <= 3) ? places : 0;
    const QString text = FormatSingle(float(value), DecimalsPattern(qint16(p)));
    // Text wider than the field is refused (empty), never cut; shorter text is padded with spaces
    // on the left.
    if (text.size() > ScaleFieldLength)
        return QString();
    return text.rightJustified(ScaleFieldLength, QLatin1Char(' '));
}

namespace {

// A stored full scale or resolution as shown: "*****" for a negative value,
// the whole number when it does not fit the field (never cut).
QString StoredScaleText(float value, qint16 points)
{
    if (value < 0)
        return QStringLiteral("*****");
    const QString fitted = ScaleText(value, points);
    if (!fitted.isEmpty())
        return fitted;
    // Unpadded full text is used when the value is too wide for the field.
    return FormatSingle(value, DecimalsPattern((points >= 1 && points <= 3) ? points : 0));
}

using Coefficient = double clsInstrument::SensorRow::*;
// Coefficient columns 6..13 map to indexes 0..7 here, and kCoefficientSetters must keep the same
// order.
const Coefficient kCoefficients[8] = {
    &clsInstrument::SensorRow::Linear1_a, &clsInstrument::SensorRow::Linear1_b,
    &clsInstrument::SensorRow::Linear1_c, &clsInstrument::SensorRow::Linear1_d,
    &clsInstrument::SensorRow::Linear2_a, &clsInstrument::SensorRow::Linear2_b,
    &clsInstrument::SensorRow::Linear2_c, &clsInstrument::SensorRow::Linear2_d};

using CoefficientSetter = void (clsInstrument::*)(int, double);
const CoefficientSetter kCoefficientSetters[8] = {
    &clsInstrument::LS_Linear1_a, &clsInstrument::LS_Linear1_b, &clsInstrument::LS_Linear1_c,
    &clsInstrument::LS_Linear1_d, &clsInstrument::LS_Linear2_a, &clsInstrument::LS_Linear2_b,
    &clsInstrument::LS_Linear2_c, &clsInstrument::LS_Linear2_d};

} // namespace

QStringList SensorRowTexts(const clsInstrument::SensorRow &row, bool sixteenBitVolt)
{
    QStringList texts;
    texts << row.Name;
    texts << StoredScaleText(row.FullScale, row.Point);
    texts << StoredScaleText(row.Digit, row.Point);
    texts << row.Unit;
    // The wire carries the voltage as four hex digits: 0..65535.
    texts << QString::number(sixteenBitVolt ? qint64(quint16(row.elem_vol)) : qint64(row.elem_vol));
    texts << SingleText(row.Ratio);
    for (Coefficient c : kCoefficients)
        texts << SingleText(row.*c);
    return texts;
}

namespace {

constexpr double kRatioLimit = 1e9;

// The largest number a five-character field shows with `places` decimals.
QString FieldMaximum(int places)
{
    const int p = (places >= 1 && places <= 3) ? places : 0;
    // With a five-character field, 2 places give "99.99" and 0 places give "99999".
    QString text(ScaleFieldLength - (p > 0 ? p + 1 : 0), QLatin1Char('9'));
    if (p > 0)
        text += QLatin1Char('.') + QString(p, QLatin1Char('9'));
    return text;
}

QString Range(const QString &low, const QString &high)
{
    return LoadMessage(Msg::AllowedRange, {low, high});
}

} // namespace

bool FinishGasEdit(GasColumn kind, const QString &typed, const QString &digitText, QString *shown,
                   QString *reason)
{
    bool ok = false;
    // Parsed once; the Name and Unit columns ignore whether it is a number.
    const double value = ToNumber(typed, &ok);
    const QString notNumber = LoadMessage(Msg::EnterNumber);
    // `reason` may be null; refuse fills it if given and always returns false.
    auto refuse = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    switch (kind) {
    case GasColumn::Name:
        *shown = typed;
        return true;
    case GasColumn::Unit:
        if (!IsGasUnit(typed))
            return refuse(LoadMessage(Msg::AllowedUnits, {QStringLiteral("%LEL, VOL%, vol%, %, ppm, ppb")}));
        *shown = typed.trimmed();
        return true;
    case GasColumn::FullScale: {
        if (!ok)
            return refuse(notNumber);
        // Full scale takes its decimal places from the resolution cell's text, not from what was
        // typed. So its format follows the resolution.
        const int places = CountDecimals(digitText.trimmed());
        const QString text = ScaleText(value, places);
        if (text.isEmpty())
            return refuse(Range(QStringLiteral("0"), FieldMaximum(places)));
        *shown = text;
        return true;
    }
    case GasColumn::Digit: {
        if (!ok)
            return refuse(notNumber);
        // Resolution uses its own typed places. It is refused when it does not fit the field or
        // when the formatted text reads as zero or less.
        const QString text = ScaleText(value, CountDecimals(typed.trimmed()));
        if (text.isEmpty() || ToNumber(text) <= 0)
            return refuse(LoadMessage(Msg::StepFormat));
        *shown = text;
        return true;
    }
    case GasColumn::Volt: {
        if (!ok)
            return refuse(notNumber);
        const double whole = std::nearbyint(value); // halves to the even neighbour
        // Values that round to 0 are refused, for example 0.4.
        if (whole <= 0 || whole > 65535)
            return refuse(Range(QStringLiteral("1"), QStringLiteral("65535")));
        *shown = QString::number(qint64(whole));
        return true;
    }
    case GasColumn::Ratio: {
        if (!ok)
            return refuse(notNumber);
        if (std::fabs(value) > kRatioLimit)
            return refuse(Range(QString::number(-kRatioLimit, 'f', 0), QString::number(kRatioLimit, 'f', 0)));
        *shown = QString::number(qint64(std::nearbyint(value)));
        return true;
    }
    case GasColumn::Coefficient: {
        float single = 0;
        if (!ok)
            return refuse(notNumber);
        if (!ReadSingle(typed, &single)) {
            // ReadSingle fails only past float range here. A magnitude below 1 means underflow,
            // and any larger magnitude means overflow.
            if (std::fabs(value) < 1)
                return refuse(LoadMessage(Msg::ValueTooCloseToZero, {SingleText(std::numeric_limits<float>::denorm_min())}));
            const QString max = SingleText(std::numeric_limits<float>::max());
            return refuse(Range(QLatin1Char('-') + max, max));
        }
        *shown = SingleText(single);
        return true;
    }
    }
    // Reached only for a kind value outside the enumeration.
    return false;
}

QString NameRefusal(const QString &name, int length)
{
    // Refused when longer than `length` or when IsTextString rejects a character.
    if (name.size() > length || !IsTextString(name))
        return LoadMessage(Msg::NameCharacters, {QString::number(length)});
    return QString();
}

bool IsZeroGroup(const QString &a, const QString &b, const QString &c)
{
    for (const QString &text : {a, b, c}) {
        bool ok = false;
        // Each of the three must parse and equal zero; a blank or unreadable text makes the group
        // not zero.
        if (ToNumber(text, &ok) != 0 || !ok)
            return false;
    }
    return true;
}

namespace {

// Whether two singles are the same on the wire (so -0 differs from 0).
bool SameSingle(float a, float b)
{
    // Compares the hex form sent on the wire rather than float equality.
    return SingleToHex(a) == SingleToHex(b);
}

} // namespace

void CollectUserGas(clsInstrument &record, int lsRow, const QStringList &texts,
                    const QStringList &original, const std::array<bool, GasColumnsPerSensor> &edited)
{
    // Copy taken before any setter runs, so every comparison is against the row as it was on
    // entry.
    const clsInstrument::SensorRow stored = record.LS_Row(lsRow);
    for (int k = 0; k < GasColumnsPerSensor && k < texts.size(); ++k) {
        const QString &text = texts.at(k);
        // A cell is skipped only when it is not marked edited and its text equals the original.
        // Cells beyond `original` are always processed.
        if (!edited[size_t(k)] && k < original.size() && text == original.at(k))
            continue;
        // Full scale, resolution, ratio and coefficients are singles; the
        // text is read in single precision, so a value typed as shown is
        // the same value and changes nothing.
        float single = 0;
        // Read once for all single columns; the Name, Unit and Volt columns do not use it.
        const bool ok = ReadSingle(text, &single);
        switch (GasColumnKind(k)) {
        case GasColumn::Name:
            // Compared trimmed, so differences only in surrounding blanks are not written.
            if (text.trimmed() != stored.Name.trimmed())
                record.LS_Name(lsRow, text.trimmed());
            break;
        case GasColumn::Unit:
            if (text.trimmed() != stored.Unit.trimmed())
                record.LS_Unit(lsRow, text.trimmed());
            break;
        case GasColumn::FullScale:
            if (ok && !SameSingle(single, stored.FullScale))
                record.LS_FullScale(lsRow, single);
            break;
        case GasColumn::Digit: {
            if (ok && !SameSingle(single, stored.Digit))
                record.LS_Digit(lsRow, single);
            // The resolution's decimal places are stored separately as Point, and only when the
            // text reads as a single.
            const qint16 points = CountDecimals(text.trimmed());
            if (ok && points != stored.Point)
                record.LS_Point(lsRow, points);
            break;
        }
        case GasColumn::Volt: {
            bool whole = false;
            const double value = ToNumber(text, &whole);
            // The qint32 cast truncates; text produced by FinishGasEdit is already a whole number.
            if (whole && qint32(value) != stored.elem_vol)
                record.LS_elem_vol(lsRow, qint32(value));
            break;
        }
        case GasColumn::Ratio:
            if (ok && !SameSingle(single, stored.Ratio))
                record.LS_Ratio(lsRow, single);
            break;
        case GasColumn::Coefficient: {
            const int i = k - 6;
            // The stored coefficient is a double. It is narrowed to float before comparing, so a
            // value that rounds to the same single is not rewritten.
            if (ok && !SameSingle(single, float(stored.*kCoefficients[i])))
                (record.*kCoefficientSetters[i])(lsRow, double(single));
            break;
        }
        }
    }
}

int LeadingBlanks(const QString &name)
{
    int n = 0;
    // Counts spaces only; tabs and other blanks end the count.
    while (n < name.size() && name.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

} // namespace factory
