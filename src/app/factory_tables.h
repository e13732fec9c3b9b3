#pragma once
// The factory dialog's tables as data: the rows of the parameter grid (caption,
// record field, kind, item list) and the columns of the hydrocarbon gas table,
// with the conversions between record values and the texts the cells show.
// Widget-free, so any front end shows and reads the same rows.

#include "instrument/instrument.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace factory {

// ---------------------------------------------------------------- parameter rows

constexpr int ParameterGridRows = 19; // heading row + rows 1..18
constexpr int CalLimitRow = 4;
constexpr int BackLightRow = 10;
constexpr int OxyAlarmRow = 8;
// Programs below this number know only two oxygen alarm types.
constexpr qint32 ThreeOxyTypesRom = 4426;

enum class ParamKind { Text, Number, List };

// One choice of a list row: a message number, or 0 and a fixed text.
struct ParamItem
{
    int message;
    const char *text;
    qint16 value;
};

struct ParamRow
{
    int row;
    int caption; // message number
    ParamKind kind;
    std::vector<ParamItem> items;
    qint16 fallback; // value of a list text that matches no item
    qint16 minimum, maximum; // number rows
    qint16 (clsInstrument::*get)() const; // null for the text row
    void (clsInstrument::*set)(qint16);
};

// Rows 1..18 in order.
const std::vector<ParamRow> &ParameterRows();
// The row with number `row`, or null outside 1..18.
const ParamRow *ParameterRow(int row);

// The items a list row offers (row 8: two for programs below 4426).
QStringList ParameterItems(const ParamRow &row, qint32 romNumber);
// The text shown for the record's value: the matching item of a list row,
// the value's number when it matches none; the value for other rows.
QString ParameterText(const ParamRow &row, const clsInstrument &record);
// The value a list row's text stands for; -1 for other rows.
qint16 ReadParameterRow(int row, const QString &text);
// While typing: whether the text the cell would hold is allowed
// (rows 4 and 10 take digits only).
bool ParameterTextAllowed(int row, const QString &text);
// When the edit ends: whether the text may stay (not blank; rows 4 and 10
// all digits within their range).
bool ParameterTextValid(int row, const QString &text);
// Why a text may not stay (a value must be entered, enter a number, the
// allowed range); empty when it may.
QString ParameterRefusal(int row, const QString &text);
// Why a typed key is dropped; empty when ParameterTextAllowed passes.
QString ParameterKeyRefusal(int row, const QString &text);

// ---------------------------------------------------------------- HC gas table

constexpr int GasTableRows = 17;       // heading row, built-in gases 1..15, user gas
constexpr int GasTableColumns = 29;    // "No", then 14 per sensor
constexpr int GasColumnsPerSensor = 14;
constexpr int BuiltInGases = 15;
constexpr int UserGasRow = 16;
constexpr int GasNameLength = 10;      // the wire's name field
constexpr int ScaleFieldLength = 5;

enum class GasColumn { Name, FullScale, Digit, Unit, Volt, Ratio, Coefficient };

// Kind of column 0..13 of a sensor's half.
GasColumn GasColumnKind(int sensorColumn);
// The 14 headings of a sensor's half.
QStringList GasColumnHeadings();
// The units the drop-down offers, and the units an edit accepts.
QStringList GasUnitItems();
bool IsGasUnit(const QString &text);

// The 14 texts of one table row.
QStringList SensorRowTexts(const clsInstrument::SensorRow &row, bool sixteenBitVolt);

// A single-precision value (ratio, coefficient; the wire carries it as a
// hex single) as shown: the shortest text that reads back to the same single.
QString SingleText(double value);
// The single a text stands for, read in single precision so that the text
// SingleText shows reads back bit for bit. False for a text that is no number
// or lies outside the single's range.
bool ReadSingle(const QString &text, float *value);

// A full scale or resolution with `places` decimals (0 when not 1..3),
// right-aligned in 5 characters; empty when the number needs more than 5
// characters or is negative.
QString ScaleText(double value, int places);

// The end of an edit of a cell of kind `kind`: `typed` is the text entered,
// `digitText` the row's "Digit" cell (for a full scale). Returns false when
// the edit is refused, with the reason in `reason` (the allowed range or
// what is wrong); otherwise `shown` gets the text the cell shows.
// Names are checked by the caller (they depend on the other rows).
bool FinishGasEdit(GasColumn kind, const QString &typed, const QString &digitText, QString *shown,
                   QString *reason = nullptr);

// Why a name is refused before the other rows are looked at: longer than
// `length` or holding a character outside the name set; empty otherwise.
QString NameRefusal(const QString &name, int length);

// Whether three coefficient texts are all zero.
bool IsZeroGroup(const QString &a, const QString &b, const QString &c);

// Takes one sensor's half of the user gas row into sensor-table row `lsRow`:
// a cell is taken when it was edited or its text differs from the text it
// was set up with, and assigned only when its value differs from the record.
void CollectUserGas(clsInstrument &record, int lsRow, const QStringList &texts,
                    const QStringList &original, const std::array<bool, GasColumnsPerSensor> &edited);

// ---------------------------------------------------------------- station names

// Number of leading blanks of a station name (all of it for an all-blank name).
int LeadingBlanks(const QString &name);

} // namespace factory
