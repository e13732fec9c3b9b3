#include "instrument/output_file.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool Fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Writes every byte of `data` to `file`, opened unbuffered so that a full
// disk shows in the write that meets it. A write that stops part-way carries
// no error of its own: the next one fails at once and gives the system's
// reason.
bool WriteAll(QFileDevice &file, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Fail(error, file.errorString());
    if (!WriteAll(file, data)) {
        // Read before the cancel, which forgets it.
        const QString reason = file.errorString();
        file.cancelWriting();
        return Fail(error, reason);
    }
    if (!file.commit())
        return Fail(error, file.errorString());
    return true;
}

bool AppendToFile(const QString &path, const QByteArray &data, QString *error)
{
    QFile file(path);
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return Fail(error, file.errorString());
    const qint64 before = file.size();
    bool ok = WriteAll(file, data);
    QString reason = file.errorString();
    if (ok) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
        reason = file.errorString();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return Fail(error, reason);
    }
    // Half a row would merge with the next one: the file goes back to what
    // it held (shrinking a file needs no room on the disk).
    if (existed) {
        file.resize(before);
        file.close();
    } else {
        file.close();
        file.remove();
    }
    return Fail(error, reason);
}
