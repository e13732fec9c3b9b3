#pragma once
// Append-only CSV files the user opens in a spreadsheet program (the setting
// record, the calibration record): UTF-8, a byte-order mark and the header
// line when the file is created, CR LF line ends, fields quoted where needed.
// The file is opened, appended and closed per call.

#include <QList>
#include <QString>
#include <QStringList>

// One CSV line (no line end): fields holding ",", a double quote or a line
// break are quoted, with inner quotes doubled.
QString CsvLine(const QStringList &fields);

// The fields of one line CsvLine made (the inverse of CsvLine): quoted
// fields lose their quotes, doubled quotes become one. False for a quote
// that is not closed.
bool CsvFields(const QString &line, QStringList *fields);

// Appends `rows` to the file at `path`, first writing the byte-order mark and
// `header` when the file does not exist or is empty. All or nothing: false
// with the system's description of the failure in `error` when the file
// cannot be opened, written or closed, and the file then holds what it held
// before (never part of a row).
bool AppendCsvRows(const QString &path, const QStringList &header, const QList<QStringList> &rows,
                   QString *error = nullptr);
