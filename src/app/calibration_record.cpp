/*
 * Turns one calibration run into rows of the calibration record and appends them to its CSV file.
 * A fixed table of columns pairs each header message with a function that yields one cell from a
 * `ChannelCell` (the instrument record, the run and a channel index `g`). `RecordColumnsHeader`
 * and `RecordColumnsRows` walk that table to give the header and the rows.
 * `AppendCalibrationRecord` joins the file name onto the folder and hands both to `AppendCsvRows`.
 */
#include "app/calibration_record.h"

#include "app/csv_record.h"
#include "app/record_columns.h"
#include "messages/messages.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <QDir>

namespace {

// One format for the PC time of the run and for the last-calibration date, so both columns read
// alike.
const QString kDateFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

using CellSource = ChannelCell<CalibrationRun>;

QString Value(const CellSource &s, float value)
{
    // Uses the channel's `GasPoint` as the number of decimals, so a cell matches what the
    // instrument shows for that gas.
    return FormatReading(value, s.record.GasPoint(s.g), false);
}

// The last-calibration values read back from the instrument exist only when
// the sequence read them; otherwise the cells stay empty.
QString History(const CellSource &s, QString (*cell)(const CellSource &))
{
    // Keeps last-calibration values that were not read back during this run out of the record.
    return s.run.historyRead ? cell(s) : QString();
}

using Column = RecordColumn<CalibrationRun>;

// The record's columns, in file order.
const Column kColumns[] = {
    {Msg::PcDateTime, [](const CellSource &s) { return s.run.when.toString(kDateFormat); }},
    {Msg::SerialNo, [](const CellSource &s) { return s.record.SerialNo(); }},
    {Msg::StationId, [](const CellSource &s) { return s.record.StationID(); }},
    {Msg::UserId, [](const CellSource &s) { return s.record.UserID(); }},
    {Msg::CalibrationType, [](const CellSource &s) { return CalibrationKindWord(s.run.kind); }},
    {Msg::Channel, [](const CellSource &s) { return QString::number(s.g + 1); }},
    {Msg::Gas, [](const CellSource &s) { return GasCaption(s.record, s.g, true); }},
    {Msg::SpanGasConcentration,
     [](const CellSource &s) {
         // Only span runs carry a span gas concentration; zero and nitrogen rows leave this cell
         // empty.
         return s.run.kind == CalibrationKind::Span ? Value(s, s.run.spanGas[size_t(s.g)]) : QString();
     }},
    {Msg::ReadingBefore, [](const CellSource &s) { return Value(s, s.run.before[size_t(s.g)]); }},
    {Msg::Result, [](const CellSource &s) { return CalibrationResultWord(s.run.ok[size_t(s.g)]); }},
    {Msg::LastCalibrationDate,
     [](const CellSource &s) {
         return History(s, [](const CellSource &h) {
             // The instrument keeps the date as a count of days; `DaysToDateTime` turns it into a
             // date and time for the shared format.
             const double date = h.record.CalibDate(h.g);
             // A date of zero or below is the no-value mark.
             return date > 0 ? DaysToDateTime(date).toString(kDateFormat) : QStringLiteral("-----");
         });
     }},
    {Msg::BeforeLastCalibration,
     [](const CellSource &s) {
         return History(s, [](const CellSource &h) { return Value(h, h.record.CalibBefore(h.g)); });
     }},
    {Msg::AfterLastCalibration,
     [](const CellSource &s) {
         return History(s, [](const CellSource &h) { return Value(h, h.record.CalibAfter(h.g)); });
     }},
};

} // namespace

QString CalibrationKindWord(CalibrationKind kind)
{
    switch (kind) {
    case CalibrationKind::Zero: return QStringLiteral("Zero");
    case CalibrationKind::Span: return QStringLiteral("Span");
    case CalibrationKind::Nitrogen: return QStringLiteral("Nitrogen");
    // Reached only by a value outside the three kinds; it gives an empty cell.
    default: return QString();
    }
}

QString CalibrationResultWord(bool ok)
{
    return ok ? QStringLiteral("OK") : QStringLiteral("Failed");
}

QString CalibrationRecordFileName(const QString &suffix)
{
    // For example, suffix "_2" gives "KQ7300_Calibration_2.csv".
    return QStringLiteral("KQ7300_Calibration") + suffix + QStringLiteral(".csv");
}

QStringList CalibrationRecordHeader()
{
    // The language is taken when the header is built, so a file created after a language change
    // gets headers in the new language.
    return CalibrationRecordHeader(ActiveLanguage());
}

QStringList CalibrationRecordHeader(Language language)
{
    return RecordColumnsHeader(kColumns, language);
}

QList<QStringList> CalibrationRecordRows(const clsInstrument &record, const CalibrationRun &run)
{
    return RecordColumnsRows(kColumns, record, run);
}

bool AppendCalibrationRecord(const clsInstrument &record, const CalibrationRun &run,
                             const QString &folder, const QString &suffix, QString *error)
{
    const QList<QStringList> rows = CalibrationRecordRows(record, run);
    // No involved channel gives no rows; returning here leaves the file untouched, so an empty run
    // never creates the file.
    if (rows.isEmpty())
        return true;
    // The header is passed on every append; it is needed only when the file is created.
    return AppendCsvRows(QDir(folder).filePath(CalibrationRecordFileName(suffix)),
                         CalibrationRecordHeader(), rows, error);
}
