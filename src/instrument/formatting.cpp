#include "formatting.h"

#include "instrument.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

template <typename T>
QString generalText(T value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// A value in fixed notation: rounded half away from zero to `decimals`
// places, from its shortest decimal form (so 0.15f gives "0.2" at one
// place, as the value is shown), with at least `minInt` integer digits and
// a '-' only when a digit is not zero. Built in a stack buffer; the text is
// in `out`.
using DecimalBuffer = QVarLengthArray<char, 128>;

template <typename T>
void writeDecimal(T value, int minInt, int decimals, DecimalBuffer &out)
{
    // Shortest scientific form: [-]d[.ddd]e[+-]xx
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char *p = sci;
    const char *const end = res.ptr;
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    DecimalBuffer d;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.')
            d.append(*p);
    }
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        const bool minus = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        std::from_chars(p, end, exponent);
        if (minus)
            exponent = -exponent;
    }
    // The point comes after `point` digits of d.
    int point = exponent + 1;

    // Make the integer part at least one digit and the fraction long enough.
    if (point <= 0) {
        d.insert(d.cbegin(), qsizetype(1 - point), '0');
        point = 1;
    }
    if (d.size() < point)
        d.insert(d.cend(), point - d.size(), '0');
    const qsizetype keep = qsizetype(point) + decimals;
    if (d.size() > keep) {
        const bool up = d[keep] >= '5';
        d.resize(keep);
        if (up) {
            qsizetype k = keep - 1;
            while (k >= 0 && d[k] == '9') {
                d[k] = '0';
                --k;
            }
            if (k >= 0) {
                ++d[k];
            } else {
                d.insert(d.cbegin(), '1');
                ++point;
            }
        }
    } else {
        d.insert(d.cend(), keep - d.size(), '0');
    }

    qsizetype firstNonZero = 0;
    while (firstNonZero < point && d[firstNonZero] == '0')
        ++firstNonZero;
    const qsizetype intDigits = point - firstNonZero;
    bool allZero = true;
    for (char c : d)
        allZero = allZero && c == '0';

    out.clear();
    if (negative && !allZero)
        out.append('-');
    if (intDigits < minInt)
        out.insert(out.cend(), minInt - intDigits, '0');
    out.append(d.constData() + firstNonZero, intDigits);
    if (decimals > 0) {
        out.append('.');
        out.append(d.constData() + point, d.size() - point);
    }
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
    DecimalBuffer text;
    writeDecimal(value, minInt, decimals, text);
    return QString::fromLatin1(text.constData(), text.size());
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

bool ParseHexNumber(QStringView text, qint32 *value)
{
    QStringView t = text.trimmed();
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

qint16 CountDecimals(QStringView text)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? qint16(0) : qint16(text.size() - dot - 1);
}

// ---- wire fields and levels

namespace {

// A wire field in `out`: the value with p decimals (none unless p is 1 to
// 3), right-justified to five characters and never cut; "*****" for no
// value.
void writeField(float value, qint16 p, DecimalBuffer &out)
{
    if (value < 0 || !std::isfinite(value)) {
        out.clear();
        out.insert(out.cend(), 5, '*');
        return;
    }
    writeDecimal(value, 1, (p >= 1 && p <= 3) ? int(p) : 0, out);
    if (out.size() < 5)
        out.insert(out.cbegin(), 5 - out.size(), ' ');
}

} // namespace

QString FormatField(float value, qint16 p)
{
    DecimalBuffer text;
    writeField(value, p, text);
    return QString::fromLatin1(text.constData(), text.size());
}

QByteArray FormatFieldBytes(float value, qint16 p)
{
    DecimalBuffer text;
    writeField(value, p, text);
    return QByteArray(text.constData(), text.size());
}

bool FieldFits(float value, qint16 p)
{
    // What FormatField writes, measured without building the text.
    DecimalBuffer text;
    writeField(value, p, text);
    return text.size() == 5;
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
