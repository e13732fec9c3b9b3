#pragma once
// Writing the program's files so that nothing is reported written that is
// not on disk. A file written whole goes through a temporary file that
// replaces the old one only when every byte is written; an append is all or
// nothing (a failed one is cut back to the file's previous length). A
// failure keeps the system's own reason ("No space left on device",
// "Permission denied").

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// A file written whole, piece by piece: the pieces go to a temporary file
// that replaces the file at `path` at Commit(), once every one is on disk.
// The first failure is kept with its reason; what comes after it is passed
// over and Commit() fails, so the old file stays as it was, as it does when
// the writer goes without a commit.
class WholeFileWriter
{
public:
    explicit WholeFileWriter(const QString &path);

    // Creates the temporary file.
    bool Open();
    // Adds `data` after what was written.
    bool Write(const QByteArray &data);
    // Writes `data` from `position` of what was written, over it.
    bool WriteAt(qint64 position, const QByteArray &data);
    // Flushes the temporary file and puts it in place of the old one.
    bool Commit();

    bool Failed() const { return m_failed; }
    // Why the first failure happened; empty while there was none.
    QString Error() const { return m_error; }

private:
    bool Fail();

    QSaveFile m_file;
    bool m_failed = false;
    QString m_error;
};

// The reason of a file's fault: its own, else the system's last error (a
// write that stops part-way carries no error of its own).
QString FileFaultReason(const QFileDevice &file);

// Replaces the file at `path` with `data`. On failure the old file stays as
// it was and `error` holds the reason.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error = nullptr);

// Appends `data` to the file at `path`, creating it when missing. On failure
// the file is left as it was before (a file this call created is removed)
// and `error` holds the reason.
bool AppendToFile(const QString &path, const QByteArray &data, QString *error = nullptr);
