#include "instrument/setting_file.h"

#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"
#include "instrument/token.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using Rec = clsInstrument;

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

QString Levels(const Rec &rec, float (Rec::*get)(int) const)
{
    QStringList fields;
    for (int g = 0; g < Rec::GasCount; ++g)
        fields << FormatField((rec.*get)(g), rec.GasPoint(g));
    return fields.join(QLatin1Char(','));
}

QString Line(const char *code, const QString &fields)
{
    return QLatin1String(code) + QLatin1String(",W,") + fields + QLatin1Char(',');
}

QString SensorRows(const Rec &rec)
{
    QStringList fields;
    for (int r = 0; r < Rec::LsRows; ++r) {
        const Rec::SensorRow &s = rec.LS_Row(r);
        fields << Hex(r, 2, false) << Latin(EncodeText(s.Name, 10))
               << FormatField(s.FullScale, s.Point) << FormatField(s.Digit, s.Point)
               << Latin(EncodeText(s.Unit, 4)) << Hex(s.elem_vol, 4, true);
        for (double v : {double(s.Ratio), s.Linear1_a, s.Linear1_b, s.Linear1_c, s.Linear1_d,
                         s.Linear2_a, s.Linear2_b, s.Linear2_c, s.Linear2_d})
            fields << SingleToHex(static_cast<float>(v));
    }
    return fields.join(QLatin1Char(','));
}

// ---- import

// Raised by a field reader; caught per line and turned into the line error.
struct BadField : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class LineReader
{
public:
    LineReader(const clsToken &tokens) : m_tokens(tokens) {}

    // Field i of the line (token i + 2); a missing field is an error, and so
    // is a character the instrument's line protocol cannot carry (anything
    // but printable ASCII: a control character would break the frame).
    QString Field(int i) const
    {
        if (i + 2 >= m_tokens.TokenCount())
            throw BadField("missing field " + std::to_string(i + 1));
        const QString field = m_tokens.Field(i + 2);
        for (QChar c : field) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                throw BadField("field " + std::to_string(i + 1) + " holds a character outside printable ASCII");
        }
        return field;
    }

    qint64 DecimalInt(int i, qint64 low, qint64 high) const
    {
        bool ok = false;
        const double v = ToNumber(Field(i), &ok);
        if (!ok)
            throw BadField("field " + std::to_string(i + 1) + " is not a number");
        const double rounded = std::nearbyint(v);
        if (rounded < double(low) || rounded > double(high))
            throw BadField("field " + std::to_string(i + 1) + " is out of range");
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
            throw BadField("field " + std::to_string(i + 1) + " is not hexadecimal");
        if (longMember)
            return value;
        if (static_cast<quint32>(value) > 0xFFFFu)
            throw BadField("field " + std::to_string(i + 1) + " does not fit 16 bits");
        return static_cast<qint16>(static_cast<quint16>(value));
    }

    // A gas level: a number, or a run of "*" for no value.
    float Level(int i) const
    {
        const QString text = Field(i).trimmed();
        if (!text.isEmpty() && text.count(QLatin1Char('*')) == text.size())
            return NoValue;
        if (!IsNumeric(text))
            throw BadField("field " + std::to_string(i + 1) + " is not a level");
        return ParseLevel(text);
    }

    float Real(int i) const
    {
        bool ok = false;
        const double v = ToNumber(Field(i), &ok);
        if (!ok)
            throw BadField("field " + std::to_string(i + 1) + " is not a number");
        return static_cast<float>(v);
    }

    float HexSingle(int i) const
    {
        bool ok = false;
        const float v = HexToSingle(Field(i).trimmed(), &ok);
        if (!ok)
            throw BadField("field " + std::to_string(i + 1) + " is not an 8-digit hex single");
        return v;
    }

private:
    const clsToken &m_tokens;
};

using Apply = std::function<void(Rec &, const LineReader &)>;

// Whether a value survives the five-character field the export and the write
// commands give it: negative values are written as "*****" (no value); a
// number longer than the field would lose its leading digits.
bool FitsField(float value, qint16 p)
{
    if (!(value >= 0))
        return true;
    const QString pattern = (p >= 1 && p <= 3) ? DecimalsPattern(p) : QStringLiteral("#0");
    return FormatSingle(value, pattern).size() <= 5;
}

// One bit per five-character field of the export whose value does not fit:
// the gas blocks, the five level lines and the sensor rows.
quint64 FieldsThatDoNotFit(const Rec &rec)
{
    quint64 bits = 0;
    int bit = 0;
    const auto check = [&](float value, qint16 p) {
        if (!FitsField(value, p))
            bits |= quint64(1) << bit;
        ++bit;
    };
    for (int g = 0; g < Rec::GasCount; ++g) {
        const qint16 p = rec.GasPoint(g);
        if (rec.GasEnabled(g)) {
            check(rec.GasFullScale(g), p);
            check(rec.GasDesit(g), p);
        } else {
            bit += 2;
        }
        for (float value : {rec.Warning(g), rec.Alarm(g), rec.Stel(g), rec.Twa(g), rec.AutoCalib(g)})
            check(value, p);
    }
    for (int r = 0; r < Rec::LsRows; ++r) {
        check(rec.LS_Row(r).FullScale, rec.LS_Row(r).Point);
        check(rec.LS_Row(r).Digit, rec.LS_Row(r).Point);
    }
    return bits;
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
            rec.SpecNo(in.Field(0).trimmed());
        });
        m.insert(QStringLiteral("GJ"), [](Rec &rec, const LineReader &in) {
            Rec scratch = rec;
            for (int g = 0; g < Rec::GasCount; ++g) {
                const QString block = in.Field(g);
                if (block.size() != 25)
                    throw BadField("gas block " + std::to_string(g + 1) + " is not 25 characters");
                try {
                    ApplyGasBlock(block, scratch, g);
                } catch (const std::invalid_argument &) {
                    throw BadField("gas block " + std::to_string(g + 1) + " holds no numbers");
                }
                // A full scale or resolution below zero has no five-character
                // form: it would go out as "*****".
                if (scratch.GasEnabled(g) && (scratch.GasFullScale(g) < 0 || scratch.GasDesit(g) < 0))
                    throw BadField("gas block " + std::to_string(g + 1) + " holds a negative number");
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
            const QString type = in.Field(0).trimmed();
            if (type != QLatin1String("0") && type != QLatin1String("1") && type != QLatin1String("2"))
                throw BadField("the type (UJ) is not 0, 1 or 2");
            rec.SpecType(type);
        });
        // XB: the export writes the value in decimal, so a text of digits
        // only is read as decimal (it reads back as written); a text with
        // hexadecimal letters ("1A") is read as hexadecimal.
        m.insert(QStringLiteral("XB"), [](Rec &rec, const LineReader &in) {
            const QString text = in.Field(0).trimmed();
            bool digitsOnly = !text.isEmpty();
            for (QChar c : text)
                digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            rec.Confirmation(digitsOnly ? in.Int16(0) : static_cast<qint16>(in.HexInt(0, false)));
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
                s.Name = in.Field(f).trimmed();
                s.FullScale = in.Real(f + 1);
                s.Digit = in.Real(f + 2);
                if (s.FullScale < 0 || s.Digit < 0)
                    throw BadField("sensor row " + std::to_string(r) + " holds a negative number");
                s.Point = CountDecimals(in.Field(f + 2).trimmed());
                s.Unit = in.Field(f + 3).trimmed();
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

QStringList SettingFileLines(const clsInstrument &rec)
{
    QStringList gasBlocks;
    for (int g = 0; g < Rec::GasCount; ++g)
        gasBlocks << Latin(EncodeGasBlock(rec, g));

    return {
        Line("BS", Latin(EncodeText(rec.SpecNo(), 10))),
        Line("GJ", gasBlocks.join(QLatin1Char(','))),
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
        Line("CP", Hex(rec.FlowLevel(), 4, true)),
        Line("HF", Hex(rec.pressOffset(), 2, false)),
        Line("AT", Dec(rec.AlarmO2())),
        Line("A1", Levels(rec, &Rec::Warning)),
        Line("A2", Levels(rec, &Rec::Alarm)),
        Line("AS", Levels(rec, &Rec::Stel)),
        Line("AW", Levels(rec, &Rec::Twa)),
        Line("SA", Levels(rec, &Rec::AutoCalib)),
        Line("SC", Hex(rec.CalLimit(), 4, false)),
        Line("XP", Hex(rec.Intervals(), 4, false)),
        Line("SJ", Dec(rec.AutoZero())),
        Line("SG", Dec(rec.DemandZero())),
        Line("LS", SensorRows(rec)),
    };
}

bool ExportSettings(const clsInstrument &record, const QString &path, QString *error)
{
    QByteArray data;
    for (const QString &line : SettingFileLines(record))
        data += line.toUtf8() + "\r\n";

    // Flushed before the commit: a commit does not notice a short write
    // (full disk) still in the buffer and would keep a truncated file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool ImportSettingsText(clsInstrument &record, const QString &text, const QString &path,
                        SettingFileError *error)
{
    QString content = text;
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

    clsToken tokens;
    tokens.AddDelimiters(QStringLiteral(","));
    tokens.AddComments(QStringLiteral(";"));

    // Everything is applied to a copy; the record changes only when the
    // whole file was good.
    clsInstrument copy = record;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        tokens.Source(line);
        if (tokens.TokenCount() == 0)
            continue;
        const auto handler = ImportTable().constFind(tokens.Field(0).trimmed().toUpper());
        if (handler == ImportTable().constEnd())
            continue;
        try {
            // A line may not leave a value that its field cannot carry back
            // out (it would be written to the instrument cut short).
            const quint64 unfitBefore = FieldsThatDoNotFit(copy);
            (*handler)(copy, LineReader(tokens));
            if (FieldsThatDoNotFit(copy) & ~unfitBefore)
                throw BadField("a value does not fit its five-character field");
        } catch (const BadField &fault) {
            if (error) {
                error->kind = SettingFileError::BadLine;
                error->path = path;
                error->line = i + 1;
                error->lineText = line;
                error->detail = QString::fromStdString(fault.what());
            }
            return false;
        }
    }

    copy.SetChangeFlags(true, false);
    copy.ImportFlag(-1);
    record = copy;
    if (error)
        *error = SettingFileError{};
    return true;
}

bool ImportSettings(clsInstrument &record, const QString &path, SettingFileError *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = SettingFileError{};
            error->kind = SettingFileError::Unreadable;
            error->path = path;
            error->detail = file.errorString();
        }
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = SettingFileError{};
            error->kind = SettingFileError::Unreadable;
            error->path = path;
            error->detail = file.errorString();
        }
        return false;
    }
    return ImportSettingsText(record, QString::fromUtf8(data), path, error);
}
