#pragma once
// Files the user gives the program to read (setting files, station lists):
// opened once and read once, whole, into memory, so a pipe or a FIFO reads
// the same as a plain file; never more than a set size, so a wrong file
// cannot take the memory; and text in UTF-16 or UTF-32 (told by its
// byte-order mark) handed on as UTF-8, as every reader expects.

#include <QByteArray>
#include <QString>

// The largest input file read: 1 MiB. A setting file is some 1.5 KB, a
// station list some 5 KB.
constexpr qint64 MaxInputFileBytes = 1024 * 1024;

// Why an input file was not read.
struct InputFileFault
{
    enum Kind {
        None,
        Unreadable, // could not be opened or read: `system` says why
        TooLarge,   // more than the limit
        BadText,    // a UTF-16 or UTF-32 byte-order mark, but no text in that encoding
        KindCount,  // the number of kinds, not a kind
    };
    Kind kind = None;
    QString system;    // Unreadable: the system's description
    qint64 limit = 0;  // TooLarge: the limit in bytes
    QString encoding;  // BadText: the encoding the byte-order mark names ("UTF-16LE", ...)
};

// Reads the file at `path` once. A file with a UTF-16 or UTF-32 byte-order
// mark comes back as UTF-8 with a UTF-8 byte-order mark; any other file comes
// back as it is. A file of more than `limit` bytes is refused after reading
// at most `limit` + 1 of them (a plain file's size is known before reading).
// False with `fault` filled when the file is not read.
bool ReadInputFile(const QString &path, QByteArray *data, InputFileFault *fault = nullptr,
                   qint64 limit = MaxInputFileBytes);

// The fault in developer wording (for logs and details).
QString InputFileFaultDetail(const InputFileFault &fault);
