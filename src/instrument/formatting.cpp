#include "formatting.h"

#include "instrument.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Shortest decimal form of a value: its significant digits, and the position
// of the decimal point counted from the first digit (value = 0.<digits> x
// 10^point... written as digits with the point after `point` digits).
struct DecimalForm
{
    bool negative = false;
    std::string digits;
    int point = 0;
};

template <typename T>
DecimalForm decimalForm(T value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    DecimalForm form;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        form.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.')
            form.digits += text[i];
    }
    const int exponent = (i < text.size()) ? std::stoi(text.substr(i + 1)) : 0;
    form.point = exponent + 1;
    return form;
}

template <typename T>
QString generalText(T value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// Rounds half away from zero to `decimals` places and prints with at least
// `minInt` integer digits.
QString formatDecimal(DecimalForm form, int minInt, int decimals)
{
    std::string &d = form.digits;
    // Make the integer part at least one digit and the fraction long enough.
    if (form.point <= 0) {
        d.insert(0, std::string(std::size_t(1 - form.point), '0'));
        form.point = 1;
    }
    if (int(d.size()) < form.point)
        d.append(std::size_t(form.point - int(d.size())), '0');
    const int keep = form.point + decimals;
    if (int(d.size()) > keep) {
        const bool up = d[std::size_t(keep)] >= '5';
        d.resize(std::size_t(keep));
        if (up) {
            int k = keep - 1;
            while (k >= 0 && d[std::size_t(k)] == '9') {
                d[std::size_t(k)] = '0';
                --k;
            }
            if (k >= 0) {
                ++d[std::size_t(k)];
            } else {
                d.insert(0, "1");
                ++form.point;
            }
        }
    } else {
        d.append(std::size_t(keep - int(d.size())), '0');
    }

    std::string intPart = d.substr(0, std::size_t(form.point));
    const std::string fracPart = d.substr(std::size_t(form.point));
    const std::size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string() : intPart.substr(firstNonZero);
    if (int(intPart.size()) < minInt)
        intPart.insert(0, std::string(std::size_t(minInt - int(intPart.size())), '0'));

    const bool allZero = d.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (form.negative && !allZero)
        out += '-';
    out += intPart;
    if (decimals > 0)
        out += '.' + fracPart;
    return QString::fromLatin1(out.data(), int(out.size()));
}

template <typename T>
QString formatWithPattern(T value, const QString &pattern)
{
    if (!std::isfinite(value) || pattern.isEmpty())
        return generalText(value);
    const int dot = pattern.indexOf(QLatin1Char('.'));
    const QString intPattern = dot < 0 ? pattern : pattern.left(dot);
    const int decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1);
    const int minInt = int(intPattern.count(QLatin1Char('0')));
    return formatDecimal(decimalForm(value), minInt, decimals);
}

float g_conversionFactor = 0.05f;

} // namespace

// ---- numbers in text

bool IsNumeric(const QString &text)
{
    bool ok = false;
    ToNumber(text, &ok);
    return ok;
}

double ToNumber(const QString &text, bool *ok)
{
    return ToNumber(QStringView(text), ok);
}

double ToNumber(QStringView text, bool *ok)
{
    if (ok)
        *ok = false;
    const QStringView t = text.trimmed();
    // A number is ASCII digits, signs, a point and an exponent mark: narrow
    // those into a stack buffer (no heap allocation for the usual short
    // number) and refuse any other character on the way.
    const qsizetype n = t.size();
    QVarLengthArray<char, 64> latin(n);
    const char16_t *chars = t.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E'))
            return 0;
        latin[i] = char(c);
    }
    const char *begin = latin.constData();
    const char *end = begin + n;
    // The conversion takes a leading '-' but not '+'; one sign only.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-'))
            return 0;
    }
    // With the characters above, the conversion reads exactly the decimal
    // grammar: an optional sign, digits with an optional point (at least one
    // digit), an optional exponent with at least one digit. Anything left
    // over, or a value out of range, is not a number.
    double value = 0;
    const auto res = std::from_chars(begin, end, value);
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(value))
        return 0;
    if (ok)
        *ok = true;
    return value;
}

bool ParseHexNumber(const QString &text, qint32 *value)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive))
        t = t.mid(2);
    if (t.isEmpty() || t.size() > 8)
        return false;
    quint32 v = 0;
    for (QChar c : t) {
        if (!isHexDigit(c))
            return false;
        const int digit = isDigit(c) ? c.unicode() - '0' : (c.toUpper().unicode() - 'A' + 10);
        v = (v << 4) | quint32(digit);
    }
    if (value)
        *value = qint32(v);
    return true;
}

// ---- number patterns

QString FormatNumber(double value, const QString &pattern)
{
    return formatWithPattern(value, pattern);
}

QString FormatSingle(float value, const QString &pattern)
{
    return formatWithPattern(value, pattern);
}

QString DecimalsPattern(qint16 decimals)
{
    if (decimals == 0)
        return QStringLiteral("#0");
    if (decimals < 1 || decimals > 9)
        return QString();
    return QStringLiteral("#0.") + QString(decimals, QLatin1Char('0'));
}

qint16 CountDecimals(const QString &text)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? qint16(0) : qint16(text.size() - dot - 1);
}

// ---- wire fields and levels

QString FormatField(float value, qint16 p)
{
    if (value < 0 || !std::isfinite(value))
        return QStringLiteral("*****");
    const QString pattern = (p >= 1 && p <= 3) ? DecimalsPattern(p) : QStringLiteral("#0");
    return FormatSingle(value, pattern).rightJustified(5, QLatin1Char(' '));
}

bool FieldFits(float value, qint16 p)
{
    return FormatField(value, p).size() == 5;
}

float ParseLevel(const QString &text)
{
    bool numeric = false;
    const double v = ToNumber(text, &numeric);
    if (numeric)
        return float(v);
    const QString word = text.trimmed().left(3).toUpper();
    if (word == QLatin1String("OVE"))
        return -107;
    if (word == QLatin1String("WAR"))
        return -103;
    if (word == QLatin1String("ALR") || word == QLatin1String("ALA"))
        return -104;
    if (word == QLatin1String("STE"))
        return -105;
    if (word == QLatin1String("TWA"))
        return -106;
    if (word == QLatin1String("NOR"))
        return -102;
    return NoValue;
}

void ApplyGasBlock(const QString &block, clsInstrument &record, int g)
{
    if (block == QString(25, QLatin1Char('*'))) {
        record.GasName(g, QString());
        record.GasEnabled(g, false);
        record.GasFullScale(g, NoValue);
        record.GasDesit(g, 0);
        record.GasPoint(g, NoValue);
        record.GasUnit(g, QString());
        return;
    }
    const QString fullScaleText = block.mid(11, 5);
    const QString resolutionText = block.mid(16, 5);
    bool fullScaleOk = false;
    bool resolutionOk = false;
    const double fullScale = ToNumber(fullScaleText, &fullScaleOk);
    const double resolution = ToNumber(resolutionText, &resolutionOk);
    if (!fullScaleOk || !resolutionOk)
        throw std::invalid_argument("gas block holds a non-numeric full scale or resolution");

    record.GasName(g, block.mid(0, 10).trimmed());
    record.GasEnabled(g, true);
    record.GasFullScale(g, float(fullScale));
    record.GasDesit(g, float(resolution));
    record.GasPoint(g, CountDecimals(resolutionText));
    record.GasUnit(g, block.mid(21, 4).trimmed());
}

// ---- display

QString SpecialValueText(float value)
{
    struct Entry
    {
        float value;
        const char *text;
    };
    static const Entry table[] = {
        {56797.0f, "*****"},      {-121.0f, "*****"},      {65287.0f, "?????"},
        {-118.0f, "?????"},       {65535.0f, "-----"},     {-101.0f, "-----"},
        {-102.0f, "NORMAL"},      {-103.0f, "WARNING"},    {-104.0f, "ALARM"},
        {-105.0f, "STEL"},        {-106.0f, "TWA"},        {-107.0f, "OVER"},
        {-170.0f, "CAL ON"},      {-171.0f, "CAL OFF"},    {-172.0f, "CLEAR"},
        {-173.0f, "LEL"},         {-174.0f, "ppm"},        {-175.0f, "vol"},
        {-176.0f, "ELE ON"},      {-177.0f, "ELE OFF"},    {-180.0f, "AIR"},
        {-130.0f, "Fail(Air)"},   {-131.0f, "Fail(Span)"}, {-132.0f, "Fail(Sen.)"},
        {-133.0f, "Fail(Com.)"},  {-134.0f, "Fail(Ram)"},  {-135.0f, "Fail(Rom)"},
        {-136.0f, "Fail(Ext.)"},  {-150.0f, "Fail(ALK.)"}, {-151.0f, "Fail(NIMH)"},
        {-152.0f, "Fail(FLOW)"},  {-153.0f, "Fail(RAM)"},  {-154.0f, "Fail(ROM)"},
        {-155.0f, "Fail(FRAM)"},  {-156.0f, "Fail(FLA.)"}, {-157.0f, "Fail(CLO.)"},
        {-178.0f, "CAT ON"},      {-179.0f, "CAT OFF"},
    };
    for (const Entry &e : table) {
        if (e.value == value)
            return QString::fromLatin1(e.text);
    }
    return QString();
}

float ConversionFactor() { return g_conversionFactor; }
void SetConversionFactor(float factor) { g_conversionFactor = factor; }

QString FormatReading(float value, qint16 decimals, bool convert)
{
    const QString special = SpecialValueText(value);
    if (!special.isEmpty())
        return special;
    const float shown = convert ? value * g_conversionFactor : value;
    const QString pattern =
        (decimals >= 0 && decimals <= 3) ? DecimalsPattern(decimals) : QStringLiteral("#0");
    return FormatSingle(shown, pattern);
}

QString GasCaption(const clsInstrument &record, int g, bool withScale)
{
    const QString name = record.GasName(g);
    if (name.trimmed().isEmpty())
        return QStringLiteral("----(---)");
    if (g == 4 || !withScale)
        return name + QLatin1Char('(') + record.GasUnit(g) + QLatin1Char(')');
    return name + QLatin1Char('(')
           + FormatSingle(record.GasFullScale(g), DecimalsPattern(record.GasPoint(g)))
           + record.GasUnit(g) + QLatin1Char(')');
}

QString RangeCaption(const QString &name, const QString &unit, float fullScale, qint16 decimals)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("----(---)");
    if (fullScale == -1.0f)
        return name + QLatin1Char('(') + unit + QLatin1Char(')');
    return name + QLatin1Char('(') + FormatSingle(fullScale, DecimalsPattern(decimals)) + unit
           + QLatin1Char(')');
}

float RoundToStep(float value, float step)
{
    if (value < 0 || step == 0)
        return 0;
    const double q = double(value) / double(step);
    double n = std::floor(q);
    const double frac = q - n;
    // A quotient within Single precision of a half counts as a half, so
    // 0.35 / 0.1 is the half 3.5 it reads as, not 3.4999999.
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(q));
    if (std::fabs(frac - 0.5) <= tolerance) {
        if (std::fmod(n, 2.0) != 0)
            n += 1;
    } else if (frac > 0.5) {
        n += 1;
    }
    return float(n * double(step));
}

qint16 IntervalCode(qint16 seconds)
{
    switch (seconds) {
    case 10: return 0;
    case 20: return 1;
    case 30: return 2;
    case 60: return 3;
    case 180: return 4;
    case 600: return 6;
    default: return 5;
    }
}
