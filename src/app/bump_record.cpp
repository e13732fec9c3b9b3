/*
 * Turns one bump-test run into CSV rows through a table of columns. Each column pairs a header
 * message with a lambda that formats one cell from the instrument record, the run and a channel
 * index. The header and the rows are both built from this one table, so adding or reordering an
 * entry changes both together. AppendBumpRecord builds the rows first and touches no file when
 * there are none.
 */
#include "app/bump_record.h"

#include "app/calibration_record.h"
#include "app/csv_record.h"
#include "app/record_columns.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "messages/messages.h"

#include <QDir>

namespace {

const QString kDateFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

using CellSource = ChannelCell<BumpRun>;

QString Value(const CellSource &s, float value)
{
    // Each reading is formatted using that channel's gas point taken from the record.
    return FormatReading(value, s.record.GasPoint(s.g), false);
}

using Column = RecordColumn<BumpRun>;

// The record's columns, in file order.
const Column kColumns[] = {
    {Msg::PcDateTime, [](const CellSource &s) { return s.run.when.toString(kDateFormat); }},
    {Msg::SerialNo, [](const CellSource &s) { return s.record.SerialNo(); }},
    {Msg::StationId, [](const CellSource &s) { return s.record.StationID(); }},
    {Msg::UserId, [](const CellSource &s) { return s.record.UserID(); }},
    {Msg::Channel, [](const CellSource &s) { return QString::number(s.g + 1); }},
    {Msg::Gas, [](const CellSource &s) { return GasCaption(s.record, s.g, true); }},
    {Msg::BumpAppliedGas, [](const CellSource &s) { return Value(s, s.run.applied[size_t(s.g)]); }},
    {Msg::BumpFreshAirReading, [](const CellSource &s) { return Value(s, s.run.freshAir[size_t(s.g)]); }},
    {Msg::BumpPeakReading, [](const CellSource &s) { return Value(s, s.run.peak[size_t(s.g)]); }},
    {Msg::BumpSecondsToPass,
     [](const CellSource &s) {
         const double seconds = s.run.secondsToPass[size_t(s.g)];
         // The cell stays empty for a failed channel or a negative time: passed with 12.34 gives
         // "12.3", failed gives an empty cell.
         return s.run.ok[size_t(s.g)] && seconds >= 0 ? QString::number(seconds, 'f', 1) : QString();
     }},
    {Msg::BumpTimeSeconds, [](const CellSource &s) { return QString::number(s.run.bumpSeconds); }},
    {Msg::BumpThresholdPercent, [](const CellSource &s) { return QString::number(s.run.thresholdPercent); }},
    {Msg::Result, [](const CellSource &s) { return CalibrationResultWord(s.run.ok[size_t(s.g)]); }},
};

} // namespace

QString BumpRecordFileName(const QString &suffix)
{
    // A suffix of "_A" gives "KQ7300_Bump_A.csv".
    return QStringLiteral("KQ7300_Bump") + suffix + QStringLiteral(".csv");
}

QStringList BumpRecordHeader()
{
    // Uses the active language unless the caller passes one.
    return BumpRecordHeader(ActiveLanguage());
}

QStringList BumpRecordHeader(Language language)
{
    return RecordColumnsHeader(kColumns, language);
}

QList<QStringList> BumpRecordRows(const clsInstrument &record, const BumpRun &run)
{
    return RecordColumnsRows(kColumns, record, run);
}

bool AppendBumpRecord(const clsInstrument &record, const BumpRun &run, const QString &folder,
                      const QString &suffix, QString *error)
{
    const QList<QStringList> rows = BumpRecordRows(record, run);
    // No rows means nothing to write; this counts as success and the file is not opened.
    if (rows.isEmpty())
        return true;
    // The header goes along on every call; whether it is written is up to AppendCsvRows.
    return AppendCsvRows(QDir(folder).filePath(BumpRecordFileName(suffix)), BumpRecordHeader(), rows, error);
}
