#pragma once
// Value encodings and display formatting shared by the command set and the
// windows: fixed-width number fields of write commands, gas level texts with
// their special values, reading texts, gas captions, rounding to a
// resolution step and the logging interval code.
//
// Number formatting is locale independent: '.' as decimal separator, no
// thousands separators. Values are rounded half away from zero on their
// shortest decimal form (a Single 0.15 shows as 0.2 with one decimal), so
// what is printed matches the number the user sees elsewhere.

#include <QString>
#include <QtGlobal>

class clsInstrument;

// A numeric member that holds no value.
constexpr qint16 NoValue = -101;

// ---- numbers in text

// True when the trimmed text is a decimal number: optional sign, digits with
// an optional decimal point (at least one digit in all), optional exponent
// ("E" or "e", optional sign, at least one digit). No hex, no separators.
bool IsNumeric(const QString &text);

// The value of a text that IsNumeric accepts; 0 otherwise. `ok` tells which.
double ToNumber(const QString &text, bool *ok = nullptr);
double ToNumber(QStringView text, bool *ok = nullptr);

// Hexadecimal text: trimmed, an optional "&H" prefix, then 1..8 hex digits
// (either case). The digits are taken as an unsigned 32-bit value and stored
// in `value` as its two's-complement qint32. False (value untouched) otherwise.
bool ParseHexNumber(QStringView text, qint32 *value);

// ---- number patterns

// Formats with a pattern of the form "#0", "#0.0", "0.000", "#0.000000000":
// as many integer digits as the pattern has '0' before the point (no minimum
// when it has none), exactly as many decimals as characters after the point.
// An empty pattern gives the shortest text that reads back as the value.
QString FormatNumber(double value, const QString &pattern);
// The same for a Single, rounded on the Single's own shortest decimal form.
QString FormatSingle(float value, const QString &pattern);

// "#0" for 0, "#0.0" for 1, ... "#0.000000000" for 9; empty text otherwise.
QString DecimalsPattern(qint16 decimals);

// 0 when the text has no "."; else the number of characters after the first.
qint16 CountDecimals(QStringView text);

// ---- wire fields and levels

// Five-character field of a write command: "*****" for v < 0 and for a value
// that is not finite; else v with 1, 2 or 3 decimals for p = 1, 2, 3 (no
// decimals for any other p), right aligned. A number longer than five
// characters is returned whole, never cut: FieldFits tells whether the value
// can go into the field at all.
QString FormatField(float value, qint16 p);
// The same as Latin-1 bytes, as it goes on the wire.
QByteArray FormatFieldBytes(float value, qint16 p);

// Whether FormatField of the value is five characters long.
bool FieldFits(float value, qint16 p);

// A numeric text gives its value; otherwise the first three characters of
// the trimmed, upper-cased text name a special level: "OVE" -107,
// "WAR" -103, "ALR" or "ALA" -104, "STE" -105, "TWA" -106, "NOR" -102; else -101.
float ParseLevel(const QString &text);

// Fills gas g of `record` from a 25-character gas configuration block:
// 25 "*" clears the channel; otherwise name (1..10, trimmed), full scale
// (12..16), resolution (17..21, its decimals give GasPoint) and unit (22..25,
// trimmed), and the channel is enabled. The setters raise their change flags.
// Throws std::invalid_argument, leaving the record untouched, when the full
// scale or the resolution is not a number.
void ApplyGasBlock(const QString &block, clsInstrument &record, int g);

// ---- display

// The display word of a special reading value ("-----" for 65535 or -101,
// "NORMAL" for -102, ...); empty text when v is not a special value.
QString SpecialValueText(float value);

// Conversion factor applied by FormatReading when asked to convert
// (set from the user configuration; 0.05 until then).
float ConversionFactor();
void SetConversionFactor(float factor);

// A special value gives its word; otherwise v (times ConversionFactor() when
// `convert`) with 0..3 decimals (no decimals for any other count).
QString FormatReading(float value, qint16 decimals, bool convert);

// "----(---)" for a channel without a name; "name(unit)" for channel 4 or
// without scale; else "name(" + full scale with GasPoint decimals + unit + ")".
QString GasCaption(const clsInstrument &record, int g, bool withScale);

// "----(---)" for a blank name; "name(unit)" when fullScale is -1; else
// "name(" + full scale with `decimals` decimals + unit + ")".
QString RangeCaption(const QString &name, const QString &unit, float fullScale,
                     qint16 decimals);

// 0 when v < 0 or step = 0; else the multiple of step nearest to v, a half
// step going to the even multiple.
float RoundToStep(float value, float step);

// Logging interval in seconds -> the instrument's code: 10->0, 20->1, 30->2,
// 60->3, 180->4, 600->6, anything else 5.
qint16 IntervalCode(qint16 seconds);
