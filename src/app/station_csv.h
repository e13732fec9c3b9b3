#pragma once
// The station list as a comma-separated file: one line per entry, "n,name"
// for n = 1..256, CR LF line ends, names as they are (leading blanks kept).
// Written with a UTF-8 byte-order mark; read with or without one.

#include <QString>
#include <QStringList>

constexpr int StationEntries = 256;
constexpr int StationNameLength = 16;

// At most 16 characters, all from the IsTextString set.
bool IsValidStationName(const QString &name);

// Index of the first invalid name, or -1 when every name is valid.
int FirstInvalidStation(const QStringList &names);

// The file content for `names` (256 entries expected; missing ones are
// written empty): byte-order mark, then one CR LF line per entry.
QByteArray StationCsvData(const QStringList &names);

// Writes the station CSV atomically. False with the reason in `error`.
bool ExportStationCsv(const QStringList &names, const QString &path, QString *error = nullptr);

// Reads a station CSV over `names` (resized to 256 when shorter). The file
// must be text lines of "number,name": the first field (up to the first ","
// or TAB) the entry's number, which must be its place among the entries
// (1, 2, 3, ...), so a deleted or inserted line never moves the names after
// it; the name is the second field, and further fields are joined back with
// ",". Blank lines are no entries. At most 256 entries are taken; entries
// beyond the last one keep their text. `linesRead` gets the number taken.
// False (names untouched) when the file cannot be read (`refused` false) or
// is refused by those rules (`refused` true); `error` says why.
bool ImportStationCsv(const QString &path, QStringList *names, int *linesRead = nullptr,
                      QString *error = nullptr, bool *refused = nullptr);

// The same on the file's bytes, already read: the number of entries taken,
// or -1 when the content is refused (names untouched, `error` says why).
int ImportStationCsvData(const QByteArray &data, QStringList *names, QString *error = nullptr);

// The same on text already read.
int ImportStationCsvText(const QString &text, QStringList *names, QString *error = nullptr);
