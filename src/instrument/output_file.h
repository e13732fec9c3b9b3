#pragma once
// Writing the program's files so that nothing is reported written that is
// not on disk. A file written whole goes through a temporary file that
// replaces the old one only when every byte is written; an append is all or
// nothing (a failed one is cut back to the file's previous length). A
// failure keeps the system's own reason ("No space left on device",
// "Permission denied").

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `data`. On failure the old file stays as
// it was and `error` holds the reason.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

// Appends `data` to the file at `path`, creating it when missing. On failure
// the file is left as it was before (a file this call created is removed)
// and `error` holds the reason.
bool AppendToFile(const QString &path, const QByteArray &data, QString *error = nullptr);
