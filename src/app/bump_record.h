#pragma once
// The bump record "KQ7300_Bump<suffix>.csv": a growing comma-separated table
// with one row per channel of each bump test, passed or not, written as the
// calibration record is (byte-order mark and header in the active language
// when the file is created, CR LF, append-only).

#include "app/bump_test.h"

#include <QList>
#include <QString>
#include <QStringList>

class clsInstrument;
enum class Language;

// "KQ7300_Bump" + suffix + ".csv".
QString BumpRecordFileName(const QString &suffix);

// The header texts, in the active language or the given one.
QStringList BumpRecordHeader();
QStringList BumpRecordHeader(Language language);

// The rows of one test, unquoted: one per involved channel, in channel order.
QList<QStringList> BumpRecordRows(const clsInstrument &record, const BumpRun &run);

// Appends the rows of `run` to the bump record in `folder`. False with the
// system's description of the failure in `error` when the file cannot be
// written. A test with no involved channel appends nothing and succeeds.
bool AppendBumpRecord(const clsInstrument &record, const BumpRun &run, const QString &folder,
                      const QString &suffix, QString *error = nullptr);
