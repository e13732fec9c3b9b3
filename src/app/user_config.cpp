/*
 * Keeps the program-wide user settings, default instrument record and gas type table in one static
 * state, and moves them to and from a tab-separated text file. ReadUserConfigData splits each line
 * and ReadLine dispatches on the upper-cased key. Its number conversions throw BadLine when a
 * value cannot be stored, which abandons only that line. UserConfigText writes every section back
 * through ConfigWriter. ApplyInitialConfigValues fills built-in gases and defaults wherever the
 * file left them unset, and ApplyGasType copies a gas type or sensor-table row onto one channel of
 * a record.
 */
#include "app/user_config.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "instrument/output_file.h"
#include "instrument/token.h"

#include <algorithm>
#include <QFile>
#include <QTextStream>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The settings, the defaults record and the gas type table that Config, DefaultSettings and
// GasTypeTable hand out. ResetConfigState replaces all three.
struct ConfigState
{
    UserSettings settings;
    clsInstrument defaults;
    GasTypeTableArray gasTypes{};
};

ConfigState &State()
{
    // Created on first call. Every reader, writer and accessor in this file works on this one
    // instance.
    static ConfigState state;
    return state;
}

// ---------------------------------------------------------------- reading

// Thrown by a value conversion that cannot be stored (a number outside the
// range of its type, an undecodable password); the line is abandoned and
// reading goes on with the next one.
struct BadLine
{
};

// Half-to-even rounding of a whole-number conversion, as the file's integer
// values have always been read.
double RoundHalfEven(double v)
{
    return std::nearbyint(v);  // default rounding mode: to nearest, ties to even
}

bool NumberOf(QStringView text, double &value)
{
    bool ok = false;
    value = ToNumber(text, &ok);
    return ok;
}

template <typename Int>
Int IntegerOr(QStringView text, Int fallback)
{
    double v = 0;
    // Text that ToNumber cannot read keeps the fallback without abandoning the line. A number that
    // cannot be stored abandons it.
    if (!NumberOf(text, v))
        return fallback;
    if (!std::isfinite(v))
        throw BadLine{};
    // Ties go to the even neighbour: "2.5" becomes 2, "3.5" becomes 4 and "-0.5" becomes 0.
    v = RoundHalfEven(v);
    // The range test comes after rounding: for qint16, 32767.4 becomes 32767 and is kept, while
    // 32768 throws.
    if (v < double(std::numeric_limits<Int>::min()) || v > double(std::numeric_limits<Int>::max()))
        throw BadLine{};
    return Int(v);
}

qint16 ShortOr(QStringView text, qint16 fallback)
{
    return IntegerOr<qint16>(text, fallback);
}

qint32 LongOr(QStringView text, qint32 fallback)
{
    return IntegerOr<qint32>(text, fallback);
}

float SingleOr(QStringView text, float fallback)
{
    double v = 0;
    if (!NumberOf(text, v))
        return fallback;
    // A value beyond float's largest finite magnitude throws rather than becoming an infinity.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        throw BadLine{};
    return float(v);
}

// A text upper-cased, for comparing with upper-case ASCII names. Short
// ASCII text, what the file holds, is converted on the stack; other text
// goes through the full upper-casing, which maps some non-ASCII letters to
// ASCII ones.
class UpperText
{
public:
    // A text of at most 64 units, all below 0x80, is upper-cased into m_ascii. The first non-ASCII
    // unit, or a longer text, switches to toUpper on a copy held in m_full.
    explicit UpperText(QStringView text)
    {
        const qsizetype n = text.size();
        const char16_t *chars = text.utf16();
        bool ascii = n <= qsizetype(sizeof m_ascii / sizeof m_ascii[0]);
        for (qsizetype i = 0; ascii && i < n; ++i) {
            const char16_t c = chars[i];
            ascii = c < 0x80;
            m_ascii[i] = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
        }
        if (ascii) {
            m_view = QStringView(m_ascii, n);
        } else {
            m_full = text.toString().toUpper();
            m_view = m_full;
        }
    }
    bool operator==(QLatin1StringView upper) const { return m_view == upper; }

private:
    char16_t m_ascii[64];
    QString m_full;
    // m_view points into this object's own storage, so an UpperText must be used where it was
    // built and not copied or moved.
    QStringView m_view;
};

bool UpperIs(QStringView text, QLatin1StringView upper)
{
    return UpperText(text) == upper;
}

bool IsTrue(QStringView text)
{
    return UpperIs(text, QLatin1StringView("TRUE"));
}

// "-1" stored for STEL/TWA means "no value".
float NoneIfMinusOne(float v)
{
    // Only exactly -1 becomes NoValue. Any other negative value is kept.
    return v == -1.0f ? float(NoValue) : v;
}

void ReadGasInst(const TokenViews &t)
{
    double number = 0;
    // A line whose channel field is not a number is ignored. A number outside 1..GasCount abandons
    // the line.
    if (!NumberOf(t.Field(1), number))
        return;
    // The file counts channels from 1: "3" selects channel 2.
    const qint16 g = qint16(ShortOr(t.Field(1), 0) - 1);
    if (g < 0 || g >= clsInstrument::GasCount)
        throw BadLine{};

    UserSettings &cfg = State().settings;
    clsInstrument &rec = State().defaults;
    rec.GasName(g, t.Field(2).toString());
    rec.GasEnabled(g, IsTrue(t.Field(3)));
    cfg.GasLocked[size_t(g)] = IsTrue(t.Field(4));
    rec.GasPoint(g, ShortOr(t.Field(5), 0));
    rec.GasUnit(g, t.Field(6).toString());
    rec.Warning(g, SingleOr(t.Field(7), 0));
    rec.Alarm(g, SingleOr(t.Field(8), 0));
    rec.Stel(g, SingleOr(t.Field(9), 0));
    // The value is read first and then mapped, so -1 in the file becomes NoValue while 0 stays 0.
    rec.Stel(g, NoneIfMinusOne(rec.Stel(g)));
    rec.Twa(g, SingleOr(t.Field(10), 0));
    rec.Twa(g, NoneIfMinusOne(rec.Twa(g)));
    rec.GasDesit(g, SingleOr(t.Field(11), 0));
    rec.GasFullScale(g, SingleOr(t.Field(12), 0));
    rec.AutoCalib(g, SingleOr(t.Field(13), 0));
    // The factory auto calibration and graph colour are stored in the user settings, not in the
    // defaults record.
    cfg.FactoryAutoCal[size_t(g)] = SingleOr(t.Field(14), 0);
    cfg.GraphColor[size_t(g)] = LongOr(t.Field(15), 0);
}

void ReadChgGas(const TokenViews &t)
{
    double number = 0;
    if (!NumberOf(t.Field(1), number) || !NumberOf(t.Field(2), number))
        return;
    // Both numbers are 1-based: channel 2 and type 16 in the file address gasTypes[1][15].
    const int c = ShortOr(t.Field(1), 0) - 1;
    const int type = ShortOr(t.Field(2), 0) - 1;
    if (c < 0 || c >= GasTypeChannels || type < 0 || type >= GasTypesPerChannel)
        throw BadLine{};

    // The entry is written field by field, so fields set before a later field throws stay in it.
    // Ratio and Zero are never read from the file.
    GasTypeEntry &e = State().gasTypes[size_t(c)][size_t(type)];
    e.Name = t.Field(3).toString();
    e.Enabled = IsTrue(t.Field(4));
    e.Locked = IsTrue(t.Field(5));
    e.Points = ShortOr(t.Field(6), 0);
    e.Unit = t.Field(7).toString();
    e.Warning = SingleOr(t.Field(8), 0);
    e.Alarm = SingleOr(t.Field(9), 0);
    e.Stel = NoneIfMinusOne(SingleOr(t.Field(10), 0));
    e.Twa = NoneIfMinusOne(SingleOr(t.Field(11), 0));
    e.Digit = SingleOr(t.Field(12), 0);
    e.FullScale = SingleOr(t.Field(13), 0);
    e.AutoCal = SingleOr(t.Field(14), 0);
}

void ReadLine(const TokenViews &t)
{
    UserSettings &cfg = State().settings;
    clsInstrument &rec = State().defaults;
    // The key is upper-cased once, so keys match in any letter case, such as "Delay" or "DELAY".
    const UpperText key(t.Field(0));
    const auto is = [&key](const char *name) { return key == QLatin1StringView(name); };

    if (is("FACTORY RECORD SUFFIX")) {
        cfg.FactoryRecordSuffix = t.Field(1).toString();
    } else if (is("EXECUTE COUNT")) {
        cfg.ExecuteCount = LongOr(t.Field(1), 0);
    } else if (is("SERIAL LOG FILE")) {
        // Only "ON", in any letter case, switches the serial log on. Any other text switches it
        // off.
        cfg.SerialLogOn = UpperIs(t.Field(1), QLatin1StringView("ON"));
    } else if (is("DELAY")) {
        // A value that is not a number reads as 100. A stored 0 stays 0 here and is written back
        // as 300.
        cfg.Delay = ShortOr(t.Field(1), 100);
    } else if (is("TIMEOUT")) {
        cfg.Timeout = ShortOr(t.Field(1), 3);
    } else if (is("RETRY")) {
        cfg.Retry = ShortOr(t.Field(1), 3);
    } else if (is("CHECKSUM CHECK")) {
        // Only an explicit "OFF" switches the check off.
        cfg.ChecksumCheck = !UpperIs(t.Field(1).trimmed(), QLatin1StringView("OFF"));
    } else if (is("AUTO LOAD MODE")) {
        cfg.AutoLoad = IsTrue(t.Field(1));
        cfg.AutoRemove = IsTrue(t.Field(2));
    } else if (is("FONT")) {
        FontDescription &font = SharedFont();
        font.Name = t.Field(1).toString();
        font.Size = SingleOr(t.Field(2), 9);
        font.Bold = IsTrue(t.Field(3));
        font.Italic = IsTrue(t.Field(4));
        font.Underline = IsTrue(t.Field(5));
    } else if (is("LIMITDAYS")) {        cfg.CalDueWarningDays = ShortOr(t.Field(1), 0);
    } else if (is("DATABASE")) {
        cfg.Database = t.Field(1).trimmed().toString();
    } else if (is("FLEET DUE DAYS")) {
        // A negative count falls back to DefaultFleetDueDays, as does text that is not a number.
        const qint16 days = ShortOr(t.Field(1), DefaultFleetDueDays);
        cfg.FleetDueDays = days >= 0 ? days : DefaultFleetDueDays;
    } else if (is("SITE TEMPLATE")) {
        cfg.SiteTemplate = t.Field(1).trimmed().toString();
    } else if (is("BUMP GAS")) {
        // -101 marks a cylinder value that was not given. The writer leaves the Bump Gas line out
        // while all five hold it.
        for (int i = 0; i < 5; ++i)
            cfg.BumpGas[size_t(i)] = SingleOr(t.Field(i + 1), -101);
    } else if (is("CALIB. RANGE")) {
        for (int i = 0; i < 4; ++i)
            cfg.CalibRange[size_t(i)] = float(LongOr(t.Field(1 + i), 0));
    } else if (is("DEFAULTVALUE1")) {
        // The fields are taken in the order the writer emits them under DefaultValue1, each with
        // its own fallback.
        rec.CalLimit(ShortOr(t.Field(1), 90));
        rec.LcdBackLight(ShortOr(t.Field(2), 30));
        rec.AlarmMode(ShortOr(t.Field(3), 1));
        rec.Intervals(ShortOr(t.Field(4), 5));
        rec.DispCalLimit(ShortOr(t.Field(5), 0));
        rec.CalCheck(ShortOr(t.Field(6), 0));
    } else if (is("DEFAULTVALUE2")) {
        rec.LogOverWrite(ShortOr(t.Field(1), 1));
        rec.FlowValue(ShortOr(t.Field(2), 128));
        rec.AlarmO2(ShortOr(t.Field(3), 1));
        rec.AutoZero(ShortOr(t.Field(4), 0));
        rec.DemandZero(ShortOr(t.Field(5), 1));
        rec.UseUserPassword(ShortOr(t.Field(6), 0));
    } else if (is("GAS INST")) {
        ReadGasInst(t);
    } else if (is("CONV PARAM")) {
        cfg.ConversionFactor = SingleOr(t.Field(1), 0.2f);
        // The factory takes effect as soon as the line is read, not only when
        // ApplyInitialConfigValues runs.
        SetConversionFactor(cfg.ConversionFactor);
        cfg.ConversionDisplay = IsTrue(t.Field(2));
        cfg.ConversionDisplay = false;  // never switched on from the file
        cfg.ConversionUnits = {QStringLiteral("%LEL"), QStringLiteral("VOL%")};
    } else if (is("CHGGAS")) {
        ReadChgGas(t);
    } else if (is("SIZE VALUES")) {
        const qint16 state = ShortOr(t.Field(1), 0);
        // A window state other than 0 or 2 is read as 0.
        cfg.WindowState = (state == 0 || state == 2) ? state : qint16(0);
        cfg.WindowWidth = SingleOr(t.Field(2), 7680);
        cfg.WindowHeight = SingleOr(t.Field(3), 5760);
    } else if (is("PRT WIDTH")) {
        cfg.PrintDataLineWidth = SingleOr(t.Field(1), 1);
        cfg.PrintScaleLineWidth = SingleOr(t.Field(2), 1);
    } else if (is("KQ-7300")) {
        bool ok1 = false, ok2 = false;
        // The file holds the password scrambled twice, so it is unscrambled twice. A failure in
        // either pass abandons the line and keeps the current password.
        const QString once = UnscrambleText(t.Field(1).toString(), &ok1);
        const QString password = UnscrambleText(once, &ok2);
        if (!ok1 || !ok2)
            throw BadLine{};
        CurrentPassword(password);
    } else if (is("CALUNITONWAIT")) {
        cfg.CalUnitOnWait = ShortOr(t.Field(1), 120);
    } else if (is("CALSPANONWAIT")) {
        cfg.CalSpanOnWait = ShortOr(t.Field(1), 120);
    } else if (is("CALSPANOFFWAIT")) {
        cfg.CalSpanOffWait = ShortOr(t.Field(1), 30);
    } else if (is("COMPLETELY VIEW")) {
        cfg.ShowCompletely = IsTrue(t.Field(1));
    } else if (is("TREND SEARCH")) {
        cfg.TrendSearchBefore = ShortOr(t.Field(1), 0);
        cfg.TrendSearchAfter = ShortOr(t.Field(2), 0);
    }
}

// ---------------------------------------------------------------- writing

// Builds the file in one text: each keyed line is its key followed by its
// values, each after a tab. Numbers are printed straight into the text.
class ConfigWriter
{
public:
    // Reserved once, so the whole file is built in a single growing text.
    ConfigWriter() { m_text.reserve(8192); }

    void Line(QStringView text = {})
    {
        m_text += text;
        m_text += QLatin1StringView("\r\n");
    }
    ConfigWriter &Key(const char *key)
    {
        m_text += QLatin1StringView(key);
        return *this;
    }
    ConfigWriter &Text(QStringView value)
    {
        m_text += QLatin1Char('\t');
        m_text += value;
        return *this;
    }
    ConfigWriter &Text(QLatin1StringView value)
    {
        m_text += QLatin1Char('\t');
        m_text += value;
        return *this;
    }
    ConfigWriter &Quoted(QStringView value)
    {
        m_text += QLatin1StringView("\t'");
        m_text += value;
        m_text += QLatin1Char('\'');
        return *this;
    }
    // "True"/"False"; Upper gives "TRUE"/"FALSE", as some lines have it.
    ConfigWriter &Bool(bool value)
    {
        return Text(value ? QLatin1StringView("True") : QLatin1StringView("False"));
    }
    ConfigWriter &Upper(bool value)
    {
        return Text(value ? QLatin1StringView("TRUE") : QLatin1StringView("FALSE"));
    }
    ConfigWriter &Num(qint64 value)
    {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, value);
        return Text(QLatin1StringView(buf, res.ptr));
    }
    // The shortest text that reads back as the same Single; '.' as decimal
    // point.
    ConfigWriter &Num(float value)
    {
        char buf[64];
        // std::to_chars writes the shortest round-trip form in a fixed locale: 19.5f is written as
        // "19.5" and 0.1f as "0.1".
        const auto res = std::to_chars(buf, buf + sizeof buf, value);
        return Text(QLatin1StringView(buf, res.ptr));
    }
    // Every Key chain must finish with End, or the next key joins the same line.
    void End() { m_text += QLatin1StringView("\r\n"); }
    // The text is encoded as UTF-8 without a byte-order mark.
    QByteArray Bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

} // namespace

// ==================================================================== state

UserSettings &Config()
{
    return State().settings;
}

clsInstrument &DefaultSettings()
{
    return State().defaults;
}

GasTypeTableArray &GasTypeTable()
{
    return State().gasTypes;
}

void ResetConfigState()
{
    // A cleared record is always the same: copy one (its texts are shared)
    // rather than clear a new one.
    static const clsInstrument cleared;
    State().settings = UserSettings{};
    State().defaults = cleared;
    State().gasTypes = GasTypeTableArray{};
}

// ============================================================ initial values

namespace {

// One channel's entries for the gas type table. Every name in names becomes one type, and all of
// them get the same unit and levels.
struct BuiltInChannel
{
    int channel;
    QStringList names;
    const char *unit;
    float warning, alarm, stel, twa, digit, fullScale;
    qint16 points;
    float autoCal;
};

// The default gas of one channel of the defaults record. STEL and TWA of -1 are stored as given,
// without the NoValue mapping the file reader applies.
struct BuiltInGas
{
    const char *name;
    qint16 points;
    const char *unit;
    float warning, alarm, stel, twa, digit, fullScale, autoCal, factoryAutoCal;
};

} // namespace

namespace {

GasTypeTableArray BuiltInGasTypes()
{
    GasTypeTableArray table{};

    const QStringList combustible{
        QStringLiteral("CH4"),     QStringLiteral("i-C4H10"), QStringLiteral("H2"),
        QStringLiteral("n-C6H14"), QStringLiteral("CH3OH"),   QStringLiteral("C2H2"),
        QStringLiteral("C7H8"),    QStringLiteral("MEK")};
    const float none = NoValue;
    // Channels 0 and 4 each get the eight combustible types as types 0..7, and channels 1..3 a
    // single type. Every other entry keeps its default value.
    const BuiltInChannel channels[] = {
        {0, combustible, "%LEL", 10, 50, none, none, 1.0f, 100, 0, 50},
        {1, {QStringLiteral("O2")}, "VOL%", 19.5f, 18.0f, none, none, 0.1f, 40, 1, 12},
        {2, {QStringLiteral("H2S")}, "ppm", 10, 30, 15, 10, 0.5f, 100, 1, 10},
        {3, {QStringLiteral("CO")}, "ppm", 25, 50, 200, 25, 1.0f, 500, 0, 100},
        {4, combustible, "VOL%", none, none, none, none, 1.0f, 100, 0, 50},
    };
    for (const BuiltInChannel &ch : channels) {
        for (int type = 0; type < ch.names.size(); ++type) {
            GasTypeEntry &e = table[size_t(ch.channel)][size_t(type)];
            e.Enabled = true;
            e.Name = ch.names[type];
            e.Locked = false;
            e.Unit = QLatin1String(ch.unit);
            e.FullScale = ch.fullScale;
            e.Digit = ch.digit;
            e.Points = ch.points;
            e.Warning = ch.warning;
            e.Alarm = ch.alarm;
            e.Stel = ch.stel;
            e.Twa = ch.twa;
            e.Ratio = 0;
            e.AutoCal = ch.autoCal;
            e.Zero = 0;
        }
    }
    return table;
}

} // namespace

void FillBuiltInGasTypes()
{
    // Built once; a copy shares its texts.
    static const GasTypeTableArray builtIn = BuiltInGasTypes();
    State().gasTypes = builtIn;
}

void ApplyInitialConfigValues()
{
    UserSettings &cfg = State().settings;
    clsInstrument &rec = State().defaults;
    const UserSettings initial;

    // Channels 0..3 start with no factory auto calibration. The loop below overwrites this for
    // each channel whose full scale is still unset.
    for (int g = 0; g < 4; ++g)
        cfg.FactoryAutoCal[size_t(g)] = NoValue;
    FillBuiltInGasTypes();

    cfg.GraphColor = initial.GraphColor;
    SharedFont().Size = 9;

    static const BuiltInGas gases[clsInstrument::GasCount] = {
        {"CH4", 0, "%LEL", 10, 50, -1, -1, 1, 100, 50, 50},
        {"O2", 1, "VOL%", 19.5f, 23.5f, -1, -1, 0.1f, 40, 12, 12},
        {"H2S", 1, "ppm", 10, 30, 15, 10, 0.5f, 100, 10, 10},
        {"CO", 0, "ppm", 25, 50, 200, 25, 1, 500, 100, 100},
        {"CH4", 0, "vol%", 0, 0, 0, 0, 1, 100, 50, 50},
    };
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        // A cleared record holds "no value" rather than 0: both mean unset.
        const float fs = rec.GasFullScale(g);
        // A channel whose full scale already holds a real value keeps all of its settings. For
        // example, a GAS INST line for channel 1 with full scale 100 means the built-in row for
        // channel 0 is skipped.
        if (fs != 0.0f && fs != float(NoValue))
            continue;
        const BuiltInGas &d = gases[g];
        rec.GasName(g, QLatin1String(d.name));
        rec.GasEnabled(g, true);
        rec.GasPoint(g, d.points);
        rec.GasUnit(g, QLatin1String(d.unit));
        rec.Warning(g, d.warning);
        rec.Alarm(g, d.alarm);
        rec.Stel(g, d.stel);
        rec.Twa(g, d.twa);
        rec.GasDesit(g, d.digit);
        rec.GasFullScale(g, d.fullScale);
        rec.AutoCalib(g, d.autoCal);
        cfg.FactoryAutoCal[size_t(g)] = d.factoryAutoCal;
    }

    // A wait time left at 0 gets its built-in value. Any other value, read from the file, is kept.
    if (cfg.CalUnitOnWait == 0)
        cfg.CalUnitOnWait = 45;
    if (cfg.CalSpanOnWait == 0)
        cfg.CalSpanOnWait = 90;
    if (cfg.CalSpanOffWait == 0)
        cfg.CalSpanOffWait = 45;

    // When no password was read, a default is chosen by the message language.
    if (CurrentPassword().isEmpty()) {
        const bool english = LoadMessage(Msg::LanguageCode) == QLatin1String("EN");
        CurrentPassword(english ? QStringLiteral("wex") : QStringLiteral("Dolma"));
    }

    // These four are set every time, whatever the file held, unlike the wait times above.
    cfg.Retry = 3;
    cfg.Timeout = 3;
    cfg.TrendSearchBefore = -30;
    cfg.TrendSearchAfter = 45;

    // Sets the factory again so it is in force even when no Conv Param line was read.
    SetConversionFactor(cfg.ConversionFactor);
}

// ===================================================================== file

QString UserConfigPath()
{
    return WorkingFilePath(QLatin1String(UserConfigFileName));
}

bool ReadUserConfig()
{
    return ReadUserConfig(UserConfigPath());
}

bool ReadUserConfig(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file returns false and leaves the state untouched.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    ReadUserConfigData(file.readAll());
    return true;
}

void ReadUserConfigData(const QByteArray &data)
{
    // The three characters match what the writer emits: tab between fields, single quotes around
    // texts, and ';' starting the comment lines.
    TokenViews token(QLatin1Char('\t'), QLatin1Char('\''), QLatin1Char(';'));

    QTextStream in(data);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line)) {
        token.Split(line);
        // Lines with fewer than two fields are skipped, such as blank lines and a key with no
        // value.
        if (token.Count() < 2)
            continue;
        try {
            ReadLine(token);
        } catch (const BadLine &) {
            // Skip the line; what it set before the fault stays.
        }
    }
}

QByteArray UserConfigText(const QDateTime &lastUpdate)
{
    const UserSettings &cfg = State().settings;
    const clsInstrument &rec = State().defaults;
    const FontDescription &font = SharedFont();
    const bool english = LoadMessage(Msg::LanguageCode) == QLatin1String("EN");

    ConfigWriter w;
    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral(";            KQ-7300 Data logger program"));
    w.Line(QStringLiteral(";      Last update = ") +
           lastUpdate.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    w.Line(QStringLiteral(";         Delimiter is tab,comma(,) character"));
    w.Line(QStringLiteral(";           This file is changed set menu"));
    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral(";            ") +
           (english ? QStringLiteral("Mervane Instruments, Inc.")
                    : QStringLiteral("TALVOR CO.,LTD.")));
    w.Line(QStringLiteral(";"));
    w.Line();

    // Each write counts one more run, capped at the qint32 maximum so that LongOr reading it back
    // never throws.
    const qint64 nextCount = qMin<qint64>(qint64(cfg.ExecuteCount) + 1,
                                          std::numeric_limits<qint32>::max());
    w.Key("Execute Count").Num(nextCount).End();
    w.Key("Serial Log File").Text(cfg.SerialLogOn ? QLatin1StringView("ON") : QLatin1StringView("OFF")).End();
    w.Key("Factory Record Suffix").Text(cfg.FactoryRecordSuffix).End();
    // ReadLine has no branch for this key, for COMM Settings, for Graph Color or for Data Select.
    // Those lines are written out but not read back.
    w.Key("IrCOMM Num").Num(qint64(cfg.IrdaPortNumber)).End();
    w.Key("COMM Settings").Text(cfg.CommSettings).End();
    // A 0 is written as the built-in value, so the next read finds a usable setting.
    w.Key("Timeout").Num(qint64(cfg.Timeout == 0 ? 3 : cfg.Timeout)).End();
    w.Key("Delay").Num(qint64(cfg.Delay == 0 ? 300 : cfg.Delay)).End();
    w.Key("Retry").Num(qint64(cfg.Retry == 0 ? 3 : cfg.Retry)).End();
    w.Key("Checksum Check").Text(cfg.ChecksumCheck ? QLatin1StringView("ON") : QLatin1StringView("OFF")).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Formats = Autoload enable, Auto remove data enable"));
    w.Key("Auto Load Mode").Bool(cfg.AutoLoad).Bool(cfg.AutoRemove).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Formats = Name , Size , Bold , Italic , Underline (Font setting)"));
    w.Key("Font").Quoted(font.Name).Num(font.Size).Bool(font.Bold).Bool(font.Italic).Bool(font.Underline).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral(
        "; Formats = Scale , Back , Cursor (RGB) (Color datas), Gas1, Gas2, Gas3, Gas4"));
    // The same seven values are written every time, whatever the settings hold.
    w.Key("Graph Color").Text(QLatin1StringView("0")).Text(QLatin1StringView("0")).Text(QLatin1StringView("0")).Text(QLatin1StringView("0")).Text(QLatin1StringView("1")).Text(QLatin1StringView("0")).Text(QLatin1StringView("0")).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Formats = Gas1...Gas4 (Calibration Range ... Serial Value Format)"));
    w.Key("Calib. Range").Num(cfg.CalibRange[0]).Num(cfg.CalibRange[1]).Num(cfg.CalibRange[2]).Num(cfg.CalibRange[3]).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Gas Instrument Information."));
    w.Line(QStringLiteral(
        "; CalibLimit, BackLightTime, AlarmPattern, IntervalCycle, Cal Disp,  Cal Proc"));
    w.Key("DefaultValue1").Num(qint64(rec.CalLimit())).Num(qint64(rec.LcdBackLight())).Num(qint64(rec.AlarmMode())).Num(qint64(rec.Intervals())).Num(qint64(rec.DispCalLimit())).Num(qint64(rec.CalCheck())).End();
    w.Line(QStringLiteral(
        "; Overwrite, FlowDA, Oxy alarm type, Auto Zero, Demand Zero, Enabled UserPassword"));
    w.Key("DefaultValue2").Num(qint64(rec.LogOverWrite())).Num(qint64(rec.FlowValue())).Num(qint64(rec.AlarmO2())).Num(qint64(rec.AutoZero())).Num(qint64(rec.DemandZero())).Num(qint64(rec.UseUserPassword())).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Gas Instrument Information."));
    w.Line(QStringLiteral("; Format = No , Name , Enabled , Locked , Points , Unit , Warning , "
                          "Alarm , STEL , TWA , Digit , FullSacle , AutoCal ,  Fact AutoCal. , "
                          "GraphColor"));
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        w.Key("Gas Inst").Num(qint64(g + 1)).Quoted(rec.GasName(g)).Upper(rec.GasEnabled(g)).Bool(cfg.GasLocked[size_t(g)]).Num(qint64(rec.GasPoint(g))).Quoted(rec.GasUnit(g)).Num(rec.Warning(g)).Num(rec.Alarm(g)).Num(rec.Stel(g)).Num(rec.Twa(g)).Num(rec.GasDesit(g)).Num(rec.GasFullScale(g)).Num(rec.AutoCalib(g)).Num(cfg.FactoryAutoCal[size_t(g)]).Num(qint64(cfg.GraphColor[size_t(g)])).End();
    }
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Key("Conv Param").Num(cfg.ConversionFactor).Bool(cfg.ConversionDisplay).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral(";Changed Gas Lists"));
    w.Line(QStringLiteral("; Format = GasNo , No , Name , Enabled , Locked , Points , Unit , "
                          "Warning , Alarm , STEL , TWA , Digit , FullSacle , AutoCal"));
    const GasTypeTableArray &types = State().gasTypes;
    // All five channels and all 16 types are written, including entries that were never filled.
    for (int c = 0; c < 5; ++c) {
        w.Line(QStringLiteral("; GasNo ") + QString::number(c + 1));
        for (int type = 0; type < 16; ++type) {
            const GasTypeEntry &e = types[size_t(c)][size_t(type)];
            w.Key("ChgGas").Num(qint64(c + 1)).Num(qint64(type + 1)).Quoted(e.Name).Upper(e.Enabled).Bool(e.Locked).Num(qint64(e.Points)).Quoted(e.Unit).Num(e.Warning).Num(e.Alarm).Num(e.Stel).Num(e.Twa).Num(e.Digit).Num(e.FullScale).Num(e.AutoCal).End();
        }
    }
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral(
        "; Calibration Timer 1 : Cal.Unit On After Zero Calib, Bitween wait time."));
    w.Key("CalUnitOnWait").Num(qint64(cfg.CalUnitOnWait)).End();
    w.Line(QStringLiteral(
        "; Calibration Timer 2 : Span Gas valve On To Span Calib, Bitween wait time."));
    w.Key("CalSpanOnWait").Num(qint64(cfg.CalSpanOnWait)).End();
    w.Line(QStringLiteral(
        "; Calibration Timer 3 : Span valve Off After Cal.Unit Off, Bitween wait time."));
    w.Key("CalSpanOffWait").Num(qint64(cfg.CalSpanOffWait)).End();
    w.Line();

    w.Line(QStringLiteral("; "));
    w.Line(QStringLiteral("; Format = SerialNo,StationID,UserID"));
    w.Key("Data Select").Text(QLatin1StringView("False")).Text(QLatin1StringView("False")).Text(QLatin1StringView("False")).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Formats = Form status , Form Width , Form Height (Twips value)"));
    w.Key("Size Values").Num(qint64(cfg.WindowState)).Num(cfg.WindowWidth).Num(cfg.WindowHeight).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Formats = Printing Data Line Width, Printing Scale Line Width"));
    w.Key("Prt Width").Num(cfg.PrintDataLineWidth).Num(cfg.PrintScaleLineWidth).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; Format = True or False"));
    w.Key("Completely View").Bool(cfg.ShowCompletely).End();
    w.Line();

    w.Line(QStringLiteral(";"));
    w.Line(QStringLiteral("; ; Format = Before Event , After Event"));
    w.Key("Trend Search").Num(qint64(cfg.TrendSearchBefore)).Num(qint64(cfg.TrendSearchAfter)).End();
    // Left out at 0, which reads back as 0 because the field's fallback is 0.
    if (cfg.CalDueWarningDays != 0)
        w.Key("LIMITDAYS").Num(qint64(cfg.CalDueWarningDays)).End();
    // The history's entries only when set, so a file without them stays as it was.
    if (!cfg.Database.isEmpty())
        w.Key("Database").Quoted(cfg.Database).End();
    if (cfg.FleetDueDays != DefaultFleetDueDays)
        w.Key("Fleet Due Days").Num(qint64(cfg.FleetDueDays)).End();
    if (!cfg.SiteTemplate.isEmpty())
        w.Key("Site Template").Quoted(cfg.SiteTemplate).End();
    // The bump test's cylinder only once one was entered.
    if (std::any_of(cfg.BumpGas.begin(), cfg.BumpGas.end(), [](float v) { return v != -101; })) {
        auto &line = w.Key("Bump Gas");
        for (float v : cfg.BumpGas)
            line.Num(v);
        line.End();
    }
    w.Line();

    w.Line(QStringLiteral(";"));
    // Scrambled twice, matching the two unscrambling passes of the reader.
    w.Key("KQ-7300").Text(ScrambleText(ScrambleText(CurrentPassword()))).End();
    return w.Bytes();
}

bool WriteUserConfig()
{
    return WriteUserConfig(UserConfigPath());
}

bool WriteUserConfig(const QString &path, QString *error)
{
    return WriteUserConfig(path, QDateTime::currentDateTime(), error);
}

bool WriteUserConfig(const QString &path, const QDateTime &lastUpdate, QString *error)
{
    // The new content replaces the old file in one step: a crash or a full
    // disk leaves the previous configuration in place.
    return WriteWholeFile(path, UserConfigText(lastUpdate), error);
}

int LinkTimeoutSeconds()
{
    // Clamped: a stored 0 or a negative value gives 1, and 5000 gives 3276.
    return qBound(1, int(Config().Timeout), 3276);
}

// ================================================================ scrambling

QString ScrambleText(const QString &text)
{
    // Each character becomes two characters at 70 and above. The first is the remainder and the
    // second the quotient of its code plus its index, divided by 16. For example, 'A' (65) at
    // index 0 gives 70+1 and 70+4, that is "GJ". A code of 256 or more gives a second character
    // beyond 85.
    QString out;
    out.reserve(text.size() * 2);
    for (int j = 0; j < text.size(); ++j) {
        const int v = j + text.at(j).unicode();
        out += QChar(char16_t(v % 16 + 70));
        out += QChar(char16_t(v / 16 + 70));
    }
    return out;
}

QString UnscrambleText(const QString &text, bool *ok)
{
    QString out;
    out.reserve(text.size() / 2);
    for (int k = 0; 2 * k + 1 < text.size(); ++k) {
        const int x = text.at(2 * k).unicode();
        const int y = text.at(2 * k + 1).unicode();
        // The remainder keeps the dividend's sign, as the stored form expects.
        const int code = 16 * (y - 70) + (x - 70) % 16 - k;
        if (code < 0 || code > 0xFFFF) {
            if (ok)
                *ok = false;
            return QString();
        }
        out += QChar(char16_t(code));
    }
    if (ok)
        *ok = true;
    return out;
}

// ================================================================ gas utilities

void ApplyGasType(int channel, int type, clsInstrument &record, bool linkConnected)
{
    // A channel or type outside the table leaves the record untouched.
    if (channel < 0 || channel >= GasTypeChannels || type < 0 || type >= GasTypesPerChannel)
        return;

    int typeUsed = type;
    // While the link is connected, channels 0 and 4 take their gas from the record's sensor
    // tables. Type 15 uses the channel's LS row with the levels of type 0. Any other type uses LI
    // row type+1 for channel 0, or 16+type for channel 4: type 2 gives row 3 or row 18.
    const bool sensorTables = (channel == 0 || channel == 4) && linkConnected;
    if (sensorTables && type != 15) {
        const int row = (channel == 0 ? 0 : 15) + type + 1;
        // The row is checked before anything is set, so a type beyond the table leaves the channel
        // as it was.
        if (row >= clsInstrument::LiRows)
            return;  // beyond the HC gas table: nothing to switch to
    }

    record.GasEnabled(channel, true);
    if (sensorTables) {
        const clsInstrument::SensorRow *src = nullptr;
        if (type == 15) {
            src = &record.LS_Row(channel == 0 ? 0 : 1);
            typeUsed = 0;
        } else {
            src = &record.LI_Row((channel == 0 ? 0 : 15) + type + 1);
        }
        const clsInstrument::SensorRow row = *src;  // copy: the setters below touch the record
        record.GasName(channel, row.Name.trimmed());
        record.GasPoint(channel, row.Point);
        record.GasUnit(channel, row.Unit);
        record.GasDesit(channel, row.Digit);
        record.GasFullScale(channel, row.FullScale);
        record.Ratio(channel, row.Ratio);
    } else {
        const GasTypeEntry &e = State().gasTypes[size_t(channel)][size_t(type)];
        record.GasName(channel, e.Name);
        record.GasPoint(channel, e.Points);
        record.GasUnit(channel, e.Unit);
        record.GasDesit(channel, e.Digit);
        record.GasFullScale(channel, e.FullScale);
        record.Ratio(channel, e.Ratio);
    }

    // The levels always come from the gas type table, even when the gas itself came from a
    // sensor-table row.
    const GasTypeEntry &levels = State().gasTypes[size_t(channel)][size_t(typeUsed)];
    record.Warning(channel, levels.Warning);
    record.Alarm(channel, levels.Alarm);
    record.Stel(channel, levels.Stel);
    record.Twa(channel, levels.Twa);
    record.AutoCalib(channel, levels.AutoCal);
    record.Zero(channel, qint16(levels.Zero));
}

// A negative value passes. Other gases need a value at or above the warning, or at or above the
// channel's threshold when the warning is negative. With a CO warning of 25, an auto calibration
// of 100 passes and 20 fails. Channel 4 has a threshold of 0.
bool IsAtWarningLevel(int channel, float value, const clsInstrument &record)
{
    if (value < 0)
        return true;

    float threshold = 0;
    switch (channel) {
    case 0:
    case 2:
        threshold = 10.0f;
        break;
    case 1:
        threshold = 19.5f;
        break;
    case 3:
        threshold = 25.0f;
        break;
    default:
        break;
    }

    const QString name = record.GasName(channel).trimmed();
    const float warning = record.Warning(channel);
    if (name != QLatin1String("O2") && name != QLatin1String("OXY"))
        return warning >= 0 ? value >= warning : value >= threshold;

    // Oxygen, named O2 or OXY, needs a value at or below the limit instead. With AlarmO2 2 that
    // limit is always the channel's threshold, which is 19.5 on channel 1, whatever the warning.
    if (record.AlarmO2() == 2)
        return value <= threshold;
    return warning >= 0 ? value <= warning : value <= threshold;
}
