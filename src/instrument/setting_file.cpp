#include "instrument/setting_file.h"

#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/input_file.h"
#include "instrument/instrument.h"
#include "instrument/output_file.h"
#include "instrument/token.h"

#include <QMap>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Rec = clsInstrument;

// Highest value of each bump test setting (BU): time, threshold, calibration
// time after a failed test, calibration after a failed test.
constexpr qint16 kBumpLimits[] = {3, 4, 2, 1};

// The largest number a five-character field holds.
constexpr double kFieldMax = 99999;

QString Latin(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// ---- export

QString Dec(qint64 value)
{
    return QString::number(value);
}

// Upper-case hex of the value's bit pattern, zero-padded to `width` digits.
QString Hex(qint64 value, int width, bool longMember)
{
    const quint32 bits = longMember ? static_cast<quint32>(static_cast<qint32>(value))
                                    : static_cast<quint16>(static_cast<qint16>(value));
    return QString::number(bits, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

QString Line(const char *code, const QString &fields)
{
    return QLatin1String(code) + QLatin1String(",W,") + fields + QLatin1Char(',');
}

// The line of a command as the write-all sends it (the catalogue's fields),
// so the file and the wire refuse the same values.
QString CatalogueLine(const char *code, const Rec &rec)
{
    const QList<QByteArray> fields = WriteFields(code, rec);
    qsizetype length = qsizetype(std::strlen(code)) + 4;
    for (const QByteArray &field : fields)
        length += field.size() + 1;
    QString line;
    line.reserve(length);
    line += QLatin1String(code);
    line += QLatin1String(",W,");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += QLatin1String(fields.at(i));
    }
    line += QLatin1Char(',');
    return line;
}

[[noreturn]] void NotReadBack(const char *code, int channel, const QString &value)
{
    throw UnwritableValue{code, channel, value, UnwritableValue::NotReadBack};
}

// A text field the import reads back as it is: at most `width` characters
// of printable ASCII, no "," (the field separator) or ";" (a comment), and no
// leading blank (the import trims; trailing blanks are the field's padding).
void CheckText(const QString &text, int width, const char *code, int channel = -1)
{
    bool ok = text.size() <= width && !text.startsWith(QLatin1Char(' '));
    for (QChar c : text)
        ok = ok && c.unicode() >= 0x20 && c.unicode() <= 0x7E && c != QLatin1Char(',')
             && c != QLatin1Char(';');
    if (!ok)
        NotReadBack(code, channel, text);
}

// A full scale or resolution of a gas block or sensor row: the import takes
// numbers only, so one that would go out as "*****" cannot be kept.
void CheckScale(float value, qint16 p, const char *code, int channel)
{
    if (!(value >= 0) || !std::isfinite(value))
        NotReadBack(code, channel, FormatField(value, p));
}

// Everything the export writes must read back: the checks the wire's
// builders do not make.
void CheckReadsBack(const Rec &rec)
{
    CheckText(rec.SpecNo(), 10, "BS");
    for (int g = 0; g < Rec::GasCount; ++g) {
        if (!rec.GasEnabled(g))
            continue;
        CheckText(rec.GasName(g), 10, "GJ", g);
        CheckText(rec.GasUnit(g), 4, "GJ", g);
        CheckScale(rec.GasFullScale(g), rec.GasPoint(g), "GJ", g);
        CheckScale(rec.GasDesit(g), rec.GasPoint(g), "GJ", g);
    }
    const qint16 bump[] = {rec.BumpTime(), rec.BumpThreshold(), rec.BumpFailCalTime(), rec.BumpFailAfter()};
    for (std::size_t i = 0; i < std::size(bump); ++i)
        if (bump[i] < 0 || bump[i] > kBumpLimits[i])
            NotReadBack("BU", -1, Dec(bump[i]));
    for (int r = 0; r < Rec::LsRows; ++r) {
        const Rec::SensorRow &s = rec.LS_Row(r);
        CheckText(s.Name, 10, "LS", r);
        CheckText(s.Unit, 4, "LS", r);
        CheckScale(s.FullScale, s.Point, "LS", r);
        CheckScale(s.Digit, s.Point, "LS", r);
    }
}

// ---- import

// Raised by a field reader; caught per line and turned into the line error.
struct BadField
{
    SettingFileReason reason;
};

using Reason = SettingFileReason;

BadField FieldFault(Reason::Kind kind, int i, int width = 0)
{
    BadField fault;
    fault.reason.kind = kind;
    fault.reason.field = i + 1;
    fault.reason.width = width;
    return fault;
}

BadField GasBlockFault(Reason::Kind kind, int g)
{
    return FieldFault(kind, g);
}

BadField SensorRowFault(int r)
{
    BadField fault;
    fault.reason.kind = Reason::SensorRowNegative;
    fault.reason.index = r;
    return fault;
}

Reason Unfit(Reason::Item item, int index = 0, int level = 0)
{
    Reason reason;
    reason.kind = Reason::DoesNotFit;
    reason.item = item;
    reason.index = index;
    reason.level = level;
    return reason;
}

class LineReader
{
public:
    LineReader(const TokenViews &tokens) : m_tokens(tokens) {}

    // Field i of the line (token i + 2); a missing field is an error, and so
    // is a character the instrument's line protocol cannot carry (anything
    // but printable ASCII: a control character would break the frame).
    QStringView Field(int i) const
    {
        if (i + 2 >= m_tokens.Count())
            throw FieldFault(Reason::MissingField, i);
        const QStringView field = m_tokens.Field(i + 2);
        for (QChar c : field) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                throw FieldFault(Reason::NotPrintable, i);
        }
        return field;
    }

    qint64 DecimalInt(int i, qint64 low, qint64 high) const
    {
        bool ok = false;
        const double v = ToNumber(Field(i), &ok);
        if (!ok)
            throw FieldFault(Reason::NotNumber, i);
        const double rounded = std::nearbyint(v);
        if (rounded < double(low) || rounded > double(high))
            throw FieldFault(Reason::OutOfRange, i);
        return static_cast<qint64>(rounded);
    }

    qint16 Int16(int i) const
    {
        return static_cast<qint16>(DecimalInt(i, std::numeric_limits<qint16>::min(),
                                              std::numeric_limits<qint16>::max()));
    }

    // A hexadecimal field; 16-bit members take the bit pattern of 0..FFFF.
    qint32 HexInt(int i, bool longMember) const
    {
        qint32 value = 0;
        if (!ParseHexNumber(Field(i), &value))
            throw FieldFault(Reason::NotHex, i);
        if (longMember)
            return value;
        if (static_cast<quint32>(value) > 0xFFFFu)
            throw FieldFault(Reason::Not16Bits, i);
        return static_cast<qint16>(static_cast<quint16>(value));
    }

    // A gas level: a number a five-character field can hold, or a run of
    // "*" for no value.
    float Level(int i) const
    {
        const QStringView text = Field(i).trimmed();
        if (!text.isEmpty() && text.count(QLatin1Char('*')) == text.size())
            return NoValue;
        bool numeric = false;
        const double value = ToNumber(text, &numeric);
        if (!numeric)
            throw FieldFault(Reason::NotLevel, i);
        return InFieldRange(float(value), -kFieldMax, i);
    }

    // A full scale or resolution: a number from 0 to the largest a
    // five-character field holds.
    float Real(int i) const
    {
        bool ok = false;
        const double v = ToNumber(Field(i), &ok);
        if (!ok)
            throw FieldFault(Reason::NotNumber, i);
        return InFieldRange(static_cast<float>(v), 0, i);
    }

    // A text of at most `width` characters (longer would be cut on the way out).
    QString Text(int i, int width) const
    {
        const QStringView text = Field(i).trimmed();
        if (text.size() > width)
            throw FieldFault(Reason::TooLong, i, width);
        return text.toString();
    }

    static float InFieldRange(float value, double low, int i)
    {
        if (!std::isfinite(value) || value < low || value > kFieldMax)
            throw FieldFault(Reason::NotInFieldRange, i);
        return value;
    }

    float HexSingle(int i) const
    {
        bool ok = false;
        const float v = HexToSingle(Field(i).trimmed(), &ok);
        if (!ok)
            throw FieldFault(Reason::NotHexSingle, i);
        return v;
    }

private:
    const TokenViews &m_tokens;
};

using Apply = std::function<void(Rec &, const LineReader &)>;

// Whether each value that goes out in a fixed-width field fits it: the
// five-character numbers of the gas blocks, the level lines and the sensor
// rows (negative ones go out as "*****", no value), and the four hex digits
// of CP and of the sensor rows' elem_vol. Always the same fields in the same
// order. The import checks them after every line, so the check fills a
// reused flag list and builds the names (for the error report) only when
// asked for them.
// With `only`, the fields it does not mark are taken as fitting without
// being looked at.
void FitOfFields(const Rec &rec, std::vector<bool> &fits, std::vector<Reason> *names = nullptr,
                 const std::vector<bool> *only = nullptr)
{
    fits.clear();
    const auto number = [&](const auto &name, float value, qint16 p) {
        const bool look = !only || (*only)[fits.size()];
        fits.push_back(!look || FieldFits(value, p));
        if (names)
            names->push_back(name());
    };
    const auto hex4 = [&](const auto &name, qint32 value) {
        fits.push_back(static_cast<quint32>(value) <= 0xFFFFu);
        if (names)
            names->push_back(name());
    };
    for (int g = 0; g < Rec::GasCount; ++g) {
        const qint16 p = rec.GasPoint(g);
        const bool on = rec.GasEnabled(g);
        number([g] { return Unfit(Reason::GasFullScale, g); }, on ? rec.GasFullScale(g) : 0, p);
        number([g] { return Unfit(Reason::GasResolution, g); }, on ? rec.GasDesit(g) : 0, p);
        const float values[] = {rec.Warning(g), rec.Alarm(g), rec.Stel(g), rec.Twa(g), rec.AutoCalib(g)};
        for (int k = 0; k < 5; ++k)
            number([g, k] { return Unfit(Reason::GasLevel, g, k); }, values[k], p);
    }
    for (int r = 0; r < Rec::LsRows; ++r) {
        const Rec::SensorRow &row = rec.LS_Row(r);
        number([r] { return Unfit(Reason::SensorFullScale, r); }, row.FullScale, row.Point);
        number([r] { return Unfit(Reason::SensorResolution, r); }, row.Digit, row.Point);
        hex4([r] { return Unfit(Reason::SensorElemVol, r); }, row.elem_vol);
    }
    hex4([] { return Unfit(Reason::FlowLevel); }, rec.FlowLevel());
}

void SingleValue(QMap<QString, Apply> &map, const char *code, void (Rec::*set)(qint16), bool hex)
{
    map.insert(QLatin1String(code), [set, hex](Rec &rec, const LineReader &in) {
        (rec.*set)(hex ? static_cast<qint16>(in.HexInt(0, false)) : in.Int16(0));
    });
}

void LevelLine(QMap<QString, Apply> &map, const char *code, void (Rec::*set)(int, float))
{
    map.insert(QLatin1String(code), [set](Rec &rec, const LineReader &in) {
        std::array<float, Rec::GasCount> values{};
        for (int g = 0; g < Rec::GasCount; ++g)
            values[g] = in.Level(g);
        for (int g = 0; g < Rec::GasCount; ++g)
            (rec.*set)(g, values[g]);
    });
}

// How each accepted code changes the record. Every handler reads all of its
// fields before it sets anything, so a bad field leaves no partial line.
const QMap<QString, Apply> &ImportTable()
{
    static const QMap<QString, Apply> table = [] {
        QMap<QString, Apply> m;
        m.insert(QStringLiteral("BS"), [](Rec &rec, const LineReader &in) {
            rec.SpecNo(in.Text(0, 10));
        });
        m.insert(QStringLiteral("GJ"), [](Rec &rec, const LineReader &in) {
            Rec scratch = rec;
            for (int g = 0; g < Rec::GasCount; ++g) {
                const QString block = in.Field(g).toString();
                if (block.size() != 25)
                    throw GasBlockFault(Reason::GasBlockLength, g);
                try {
                    ApplyGasBlock(block, scratch, g);
                } catch (const std::invalid_argument &) {
                    throw GasBlockFault(Reason::GasBlockNoNumbers, g);
                }
                // A full scale or resolution below zero has no five-character
                // form: it would go out as "*****"; nor has one that is not
                // finite ("1e39" fits the block but is no number here).
                if (scratch.GasEnabled(g)) {
                    for (float v : {scratch.GasFullScale(g), scratch.GasDesit(g)}) {
                        if (v < 0)
                            throw GasBlockFault(Reason::GasBlockNegative, g);
                        if (!std::isfinite(v) || v > kFieldMax)
                            throw GasBlockFault(Reason::GasBlockNotFinite, g);
                    }
                }
            }
            rec = scratch;
        });
        LevelLine(m, "A1", &Rec::Warning);
        LevelLine(m, "A2", &Rec::Alarm);
        LevelLine(m, "AS", &Rec::Stel);
        LevelLine(m, "AW", &Rec::Twa);
        LevelLine(m, "SA", &Rec::AutoCalib);
        m.insert(QStringLiteral("BU"), [](Rec &rec, const LineReader &in) {
            const qint64 time = in.DecimalInt(0, 0, 3), threshold = in.DecimalInt(1, 0, 4),
                         failCal = in.DecimalInt(2, 0, 2), failAfter = in.DecimalInt(3, 0, 1);
            rec.BumpTime(qint16(time));
            rec.BumpThreshold(qint16(threshold));
            rec.BumpFailCalTime(qint16(failCal));
            rec.BumpFailAfter(qint16(failAfter));
        });
        m.insert(QStringLiteral("WB"), [](Rec &rec, const LineReader &in) {
            const qint64 mode = in.DecimalInt(0, 0, 3), time = in.DecimalInt(1, 0, 2),
                         buzzer = in.DecimalInt(2, 0, 1);
            rec.LcBhMode(qint16(mode));
            rec.BhTime(qint16(time));
            rec.LcBuzzer(qint16(buzzer));
        });
        m.insert(QStringLiteral("UJ"), [](Rec &rec, const LineReader &in) {
            const QStringView type = in.Field(0).trimmed();
            if (type != QLatin1String("0") && type != QLatin1String("1") && type != QLatin1String("2"))
                throw BadField{Reason{Reason::BadType}};
            rec.SpecType(type.toString());
        });
        // XB: the export writes the value in decimal, so a text of digits
        // only, with or without a minus sign, is read as decimal (it reads
        // back as written: "-30118" is what a read of 8A5A exports); a text
        // with hexadecimal letters ("1A") is read as hexadecimal.
        m.insert(QStringLiteral("XB"), [](Rec &rec, const LineReader &in) {
            const QStringView text = in.Field(0).trimmed();
            const QStringView digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
            bool decimal = !digits.isEmpty();
            for (QChar c : digits)
                decimal = decimal && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            rec.Confirmation(decimal ? in.Int16(0) : static_cast<qint16>(in.HexInt(0, false)));
        });
        // Hexadecimal single values.
        SingleValue(m, "XT", &Rec::LcdBackLight, true);
        SingleValue(m, "HF", &Rec::pressOffset, true);
        SingleValue(m, "SC", &Rec::CalLimit, true);
        SingleValue(m, "XP", &Rec::Intervals, true);
        m.insert(QStringLiteral("CP"), [](Rec &rec, const LineReader &in) {
            rec.FlowLevel(in.HexInt(0, true));
        });
        // Decimal single values.
        SingleValue(m, "LP", &Rec::HcMode, false);
        SingleValue(m, "AP", &Rec::AlarmMode, false);
        SingleValue(m, "SD", &Rec::DispCalLimit, false);
        SingleValue(m, "SM", &Rec::CalCheck, false);
        SingleValue(m, "XW", &Rec::LogOverWrite, false);
        SingleValue(m, "UQ", &Rec::autoBackLight, false);
        SingleValue(m, "AF", &Rec::AlarmOnOff, false);
        SingleValue(m, "AM", &Rec::StelTwaOnOff, false);
        SingleValue(m, "AT", &Rec::AlarmO2, false);
        SingleValue(m, "SJ", &Rec::AutoZero, false);
        SingleValue(m, "SG", &Rec::DemandZero, false);
        m.insert(QStringLiteral("LS"), [](Rec &rec, const LineReader &in) {
            std::array<Rec::SensorRow, Rec::LsRows> rows;
            for (int r = 0; r < Rec::LsRows; ++r) {
                const int f = 15 * r + 1;  // field after the row number
                Rec::SensorRow &s = rows[r];
                s.Name = in.Text(f, 10);
                s.FullScale = in.Real(f + 1);
                s.Digit = in.Real(f + 2);
                if (s.FullScale < 0 || s.Digit < 0)
                    throw SensorRowFault(r);
                s.Point = CountDecimals(in.Field(f + 2).trimmed());
                s.Unit = in.Text(f + 3, 4);
                s.elem_vol = in.HexInt(f + 4, true);
                s.Ratio = in.HexSingle(f + 5);
                s.Linear1_a = in.HexSingle(f + 6);
                s.Linear1_b = in.HexSingle(f + 7);
                s.Linear1_c = in.HexSingle(f + 8);
                s.Linear1_d = in.HexSingle(f + 9);
                s.Linear2_a = in.HexSingle(f + 10);
                s.Linear2_b = in.HexSingle(f + 11);
                s.Linear2_c = in.HexSingle(f + 12);
                s.Linear2_d = in.HexSingle(f + 13);
            }
            for (int r = 0; r < Rec::LsRows; ++r) {
                const Rec::SensorRow &s = rows[r];
                rec.LS_Name(r, s.Name);
                rec.LS_FullScale(r, s.FullScale);
                rec.LS_Digit(r, s.Digit);
                rec.LS_Point(r, s.Point);
                rec.LS_Unit(r, s.Unit);
                rec.LS_elem_vol(r, s.elem_vol);
                rec.LS_Ratio(r, s.Ratio);
                rec.LS_Linear1_a(r, s.Linear1_a);
                rec.LS_Linear1_b(r, s.Linear1_b);
                rec.LS_Linear1_c(r, s.Linear1_c);
                rec.LS_Linear1_d(r, s.Linear1_d);
                rec.LS_Linear2_a(r, s.Linear2_a);
                rec.LS_Linear2_b(r, s.Linear2_b);
                rec.LS_Linear2_c(r, s.Linear2_c);
                rec.LS_Linear2_d(r, s.Linear2_d);
            }
        });
        return m;
    }();
    return table;
}

} // namespace

QString SettingFileReasonDetail(const SettingFileReason &reason)
{
    using R = SettingFileReason;
    const QString field = QStringLiteral("field %1").arg(reason.field);
    const QString block = QStringLiteral("gas block %1").arg(reason.field);
    const QString gas = QStringLiteral("gas %1").arg(reason.index + 1);
    const QString row = QStringLiteral("sensor row %1").arg(reason.index);
    static const char *const levels[] = {"A1", "A2", "AS", "AW", "SA"};
    switch (reason.kind) {
    case R::None:
    case R::KindCount: return QString();
    case R::MissingField: return QStringLiteral("missing ") + field;
    case R::NotPrintable: return field + QStringLiteral(" holds a character outside printable ASCII");
    case R::NotNumber: return field + QStringLiteral(" is not a number");
    case R::OutOfRange: return field + QStringLiteral(" is out of range");
    case R::NotHex: return field + QStringLiteral(" is not hexadecimal");
    case R::Not16Bits: return field + QStringLiteral(" does not fit 16 bits");
    case R::NotLevel: return field + QStringLiteral(" is not a level");
    case R::TooLong: return field + QStringLiteral(" is longer than %1 characters").arg(reason.width);
    case R::NotInFieldRange: return field + QStringLiteral(" is not a finite number inside the field's range");
    case R::NotHexSingle: return field + QStringLiteral(" is not an 8-digit hex single");
    case R::GasBlockLength: return block + QStringLiteral(" is not 25 characters");
    case R::GasBlockNoNumbers: return block + QStringLiteral(" holds no numbers");
    case R::GasBlockNegative: return block + QStringLiteral(" holds a negative number");
    case R::GasBlockNotFinite:
        return block + QStringLiteral(" holds a number that is not finite inside the field's range");
    case R::BadType: return QStringLiteral("the type (UJ) is not 0, 1 or 2");
    case R::SensorRowNegative: return row + QStringLiteral(" holds a negative number");
    case R::DoesNotFit: break;
    }
    QString item;
    switch (reason.item) {
    case R::NoItem: break;
    case R::GasFullScale: item = gas + QStringLiteral(" full scale"); break;
    case R::GasResolution: item = gas + QStringLiteral(" resolution"); break;
    case R::GasLevel:
        item = gas + QLatin1Char(' ') + QLatin1String(levels[qBound(0, reason.level, 4)]) + QStringLiteral(" level");
        break;
    case R::SensorFullScale: item = row + QStringLiteral(" full scale"); break;
    case R::SensorResolution: item = row + QStringLiteral(" resolution"); break;
    case R::SensorElemVol: item = row + QStringLiteral(" elem_vol"); break;
    case R::FlowLevel: item = QStringLiteral("CP flow level"); break;
    }
    return item + QStringLiteral(" does not fit its field");
}

QStringList SettingFileLines(const clsInstrument &rec)
{
    CheckReadsBack(rec);
    return {
        Line("BS", Latin(EncodeText(rec.SpecNo(), 10))),
        CatalogueLine("GJ", rec),
        Line("LP", Dec(rec.HcMode())),
        Line("AP", Dec(rec.AlarmMode())),
        Line("SD", rec.DispCalLimit() != 0 ? QStringLiteral("1") : QStringLiteral("0")),
        Line("SM", Dec(rec.CalCheck())),
        Line("XB", Dec(rec.Confirmation())),
        Line("XW", Dec(rec.LogOverWrite())),
        Line("XT", Hex(rec.LcdBackLight(), 4, false)),
        Line("UQ", Dec(rec.autoBackLight())),
        Line("BU", QStringList{Dec(rec.BumpTime()), Dec(rec.BumpThreshold()),
                               Dec(rec.BumpFailCalTime()), Dec(rec.BumpFailAfter())}
                       .join(QLatin1Char(','))),
        Line("AF", Dec(rec.AlarmOnOff())),
        CatalogueLine("CP", rec),
        Line("HF", Hex(rec.pressOffset(), 2, false)),
        Line("AT", Dec(rec.AlarmO2())),
        CatalogueLine("A1", rec),
        CatalogueLine("A2", rec),
        CatalogueLine("AS", rec),
        CatalogueLine("AW", rec),
        CatalogueLine("SA", rec),
        Line("SC", Hex(rec.CalLimit(), 4, false)),
        Line("XP", Hex(rec.Intervals(), 4, false)),
        Line("SJ", Dec(rec.AutoZero())),
        Line("SG", Dec(rec.DemandZero())),
        CatalogueLine("LS", rec),
    };
}

bool ExportSettings(const clsInstrument &record, const QString &path, QString *error,
                    UnwritableValue *refused)
{
    QByteArray data;
    try {
        for (const QString &line : SettingFileLines(record))
            data += line.toUtf8() + "\r\n";
    } catch (const UnwritableValue &value) {
        if (refused)
            *refused = value;
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(value.code), value.value);
        return false;
    }

    return WriteWholeFile(path, data, error);
}

namespace {

// A line's code upper-cased to look it up. A short ASCII code, what a file
// holds, is converted on the stack and looked up without a copy; other text
// goes through the full upper-casing.
class UpperCode
{
public:
    explicit UpperCode(QStringView code)
    {
        const qsizetype n = code.size();
        bool ascii = n <= qsizetype(sizeof m_chars / sizeof m_chars[0]);
        for (qsizetype i = 0; ascii && i < n; ++i) {
            const char16_t c = code[i].unicode();
            ascii = c < 0x80;
            m_chars[i] = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
        }
        m_text = ascii ? QString::fromRawData(reinterpret_cast<const QChar *>(m_chars), n)
                       : code.toString().toUpper();
    }
    operator const QString &() const { return m_text; }

private:
    char16_t m_chars[8];
    QString m_text;
};

} // namespace

namespace {

// Why a file holds no setting line, and its first line that is not blank.
struct NoSetting
{
    SettingFileError::Kind kind;
    int line = -1; // 0-based; NoSettingLine only
};

// A character no text file holds: a control character other than TAB, CR
// and LF, or a byte that was no UTF-8 (decoded as U+FFFD).
bool IsBinary(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F || u == 0xFFFD;
}

NoSetting WhyNoSetting(const QString &content, const QList<QStringView> &lines)
{
    using E = SettingFileError;
    if (std::any_of(content.cbegin(), content.cend(), IsBinary))
        return {E::NotText};
    int first = -1;
    bool numbered = true;  // every line "number,name" (or TAB)
    for (int i = 0; i < lines.size(); ++i) {
        QStringView line = lines.at(i);
        const qsizetype comment = line.indexOf(QLatin1Char(';'));
        if (comment >= 0)
            line = line.first(comment);
        if (line.trimmed().isEmpty())
            continue;
        if (first < 0)
            first = i;
        qsizetype end = 0;
        while (end < line.size() && line.at(end) != QLatin1Char(',') && line.at(end) != QLatin1Char('\t'))
            ++end;
        const QStringView number = line.first(end).trimmed();
        numbered = numbered && !number.isEmpty()
                   && std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c.isDigit(); });
    }
    if (first < 0)
        return {E::Empty};
    if (numbered)
        return {E::StationList};
    return {E::NoSettingLine, first};
}

QString NoSettingDetail(SettingFileError::Kind kind)
{
    switch (kind) {
    case SettingFileError::Empty: return QStringLiteral("no setting line: the file is empty or holds only comments");
    case SettingFileError::NotText: return QStringLiteral("no setting line: the file is not text");
    case SettingFileError::StationList: return QStringLiteral("no setting line: the file is a station list");
    default: return QStringLiteral("no setting line: no line holds the code of a setting");
    }
}

} // namespace

bool ImportSettingsText(clsInstrument &record, const QString &text, const QString &path,
                        SettingFileError *error)
{
    QString content = text;
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

    TokenViews tokens(QLatin1Char(','), QLatin1Char(';'));

    const auto refuse = [&](int index, const QString &line, const Reason &reason) {
        if (error) {
            error->kind = SettingFileError::BadLine;
            error->path = path;
            error->line = index + 1;
            error->lineText = line;
            error->detail = SettingFileReasonDetail(reason);
            error->reason = reason;
        }
        return false;
    };

    // Everything is applied to a copy; the record changes only when the
    // whole file was good. The file is checked as a whole: a value that does
    // not fit its field in between (a channel's decimals raised before its
    // levels are lowered) is no fault; one that does not fit once every line
    // is applied is, and the line that last made it not fit is reported.
    // The lines as views into the text, without their line ends.
    QList<QStringView> lines;
    for (qsizetype from = 0;;) {
        const qsizetype end = content.indexOf(QLatin1Char('\n'), from);
        QStringView line = QStringView(content).sliced(from, (end < 0 ? content.size() : end) - from);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.append(line);
        if (end < 0)
            break;
        from = end + 1;
    }
    clsInstrument copy;
    std::vector<bool> fits, after;
    std::vector<int> madeUnfitBy;
    // Applies every line to a fresh copy; with `track`, notes after each
    // line which of the fields in `unfit` it made stop fitting. False when a
    // line is refused.
    std::vector<bool> unfit;
    bool anySetting = false;
    const auto applyLines = [&](bool track) {
        copy = record;
        if (track) {
            FitOfFields(copy, fits, nullptr, &unfit);
            madeUnfitBy.assign(fits.size(), -1);
        }
        for (int i = 0; i < lines.size(); ++i) {
            const QStringView line = lines.at(i);
            tokens.Split(line);
            if (tokens.Count() == 0)
                continue;
            const auto handler = ImportTable().constFind(UpperCode(tokens.Field(0).trimmed()));
            if (handler == ImportTable().constEnd())
                continue;
            anySetting = true;
            try {
                (*handler)(copy, LineReader(tokens));
            } catch (const BadField &fault) {
                return refuse(i, line.toString(), fault.reason);
            }
            if (!track)
                continue;
            FitOfFields(copy, after, nullptr, &unfit);
            for (std::size_t k = 0; k < after.size(); ++k)
                if (fits[k] && !after[k])
                    madeUnfitBy[k] = i;
            fits.swap(after);
        }
        return true;
    };
    if (!applyLines(false))
        return false;
    // A file without a single setting line is no setting file, whatever it is.
    if (!anySetting) {
        const NoSetting why = WhyNoSetting(content, lines);
        if (error) {
            *error = SettingFileError{};
            error->kind = why.kind;
            error->path = path;
            error->line = why.line + 1;
            error->lineText = why.line >= 0 ? lines.at(why.line).toString() : QString();
            error->detail = NoSettingDetail(why.kind);
        }
        return false;
    }
    // Only a file that leaves some value not fitting needs to be gone
    // through again line by line to find the line to blame.
    FitOfFields(copy, after);
    if (std::find(after.cbegin(), after.cend(), false) != after.cend()) {
        // Only the fields that end up not fitting are followed.
        unfit.assign(after.size(), false);
        for (std::size_t k = 0; k < after.size(); ++k)
            unfit[k] = !after[k];
        applyLines(true);
        for (std::size_t k = 0; k < fits.size(); ++k) {
            if (!fits[k] && madeUnfitBy[k] >= 0) {
                std::vector<Reason> names;
                FitOfFields(copy, after, &names);
                return refuse(madeUnfitBy[k], lines.at(madeUnfitBy[k]).toString(), names[k]);
            }
        }
    }

    copy.SetChangeFlags(true, false);
    copy.ImportFlag(-1);
    record = copy;
    if (error)
        *error = SettingFileError{};
    return true;
}

bool ReadSettingFile(const QString &path, QByteArray *data, SettingFileError *error)
{
    InputFileFault fault;
    if (ReadInputFile(path, data, &fault))
        return true;
    if (error) {
        *error = SettingFileError{};
        error->kind = SettingFileError::Unreadable;
        error->path = path;
        error->detail = InputFileFaultDetail(fault);
        error->input = fault;
    }
    return false;
}

bool ImportSettings(clsInstrument &record, const QString &path, SettingFileError *error)
{
    QByteArray data;
    return ReadSettingFile(path, &data, error) && ImportSettingsData(record, data, path, error);
}

bool ImportSettingsData(clsInstrument &record, const QByteArray &data, const QString &path,
                        SettingFileError *error)
{
    return ImportSettingsText(record, QString::fromUtf8(data), path, error);
}
