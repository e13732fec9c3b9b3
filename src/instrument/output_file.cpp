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

WholeFileWriter::WholeFileWriter(const QString &path) : m_file(path) {}

bool WholeFileWriter::Open()
{
    // Unbuffered, so that a full disk shows in the write that meets it.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || Fail();
}

bool WholeFileWriter::Write(const QByteArray &data)
{
    return WriteAt(m_file.size(), data);
}

bool WholeFileWriter::WriteAt(qint64 position, const QByteArray &data)
{
    if (m_failed || !m_file.isOpen() || (m_file.pos() != position && !m_file.seek(position)))
        return Fail();
    return WriteAll(m_file, data) || Fail();
}

bool WholeFileWriter::Commit()
{
    if (m_failed || !m_file.isOpen())
        return Fail();
    return (m_file.flush() && m_file.commit()) || Fail();
}

bool WholeFileWriter::Fail()
{
    if (!m_failed) {
        m_failed = true;
        // Read before the cancel, which forgets it.
        m_error = FileFaultReason(m_file);
        m_file.cancelWriting();
    }
    return false;
}

QString FileFaultReason(const QFileDevice &file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string();
}

bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    WholeFileWriter file(path);
    if (file.Open() && file.Write(data) && file.Commit())
        return true;
    return Fail(error, file.Error());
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
