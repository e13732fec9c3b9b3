#pragma once
// The setting record "KQ7300_Setting<suffix>.csv": a growing comma-separated
// table with one row per instrument read ("Read"), settings write ("Write")
// or identity write ("WriteID"). 329 columns; the header line, in the active
// language, is written when the file is created, after a UTF-8 byte-order
// mark so spreadsheet programs show Japanese headers correctly.

#include "app/csv_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class clsInstrument;
enum class Language;

// What a row of the setting record stands for; the row's first field is
// the kind's word ("Read", "Write", "WriteID").
enum class SettingRecordKind { Read, Write, WriteID };

constexpr int SettingRecordColumns = 329;

// "KQ7300_Setting" + suffix + ".csv".
QString SettingRecordFileName(const QString &suffix);

// The 329 header texts, in the active language or the given one.
QStringList SettingRecordHeader();
QStringList SettingRecordHeader(Language language);

// The 329 fields of one row, unquoted. `now` is the PC time of the action.
QStringList SettingRecordRow(const clsInstrument &record, SettingRecordKind kind, const QDateTime &now);

// Appends a row to the setting record in `folder` (creating the file with
// its header when it does not exist or is empty). False with the system's
// description of the failure in `error` when the file cannot be written.
bool AppendSettingRecord(const clsInstrument &record, SettingRecordKind kind, const QString &folder,
                         const QString &suffix, const QDateTime &now, QString *error = nullptr);
