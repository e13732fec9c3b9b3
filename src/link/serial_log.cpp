/*
 * Turns raw frames into readable log text and builds the log's file paths. It appends one
 * time-stamped line at a time to the current log, keeping only the first write failure until the
 * directory is set again. At start-up it can shift the numbered generations up one and then delete
 * the current log, waiting a bounded time for each deletion.
 */
#include "serial_log.h"

#include "instrument/output_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTime>

QString RenderFrame(const QByteArray &frame)
{
    QString out;
    out.reserve(frame.size() + 16);
    for (char ch : frame) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Every byte from 32 up, including 127 to 255 taken as Latin-1, passes through unchanged
        // with CR and LF; only the other control codes are bracketed.
        if (c >= 32 || c == 10 || c == 13) {
            out.append(QChar::fromLatin1(ch));
            continue;
        }
        switch (c) {
        case 2: out.append(QLatin1String("[STX]")); break;
        case 3: out.append(QLatin1String("[ETX]")); break;
        case 4: out.append(QLatin1String("[EOT]")); break;
        case 5: out.append(QLatin1String("[ENQ]")); break;
        case 6: out.append(QLatin1String("[ACK]")); break;
        case 21: out.append(QLatin1String("[NAK]")); break;
        case 23: out.append(QLatin1String("[ETB]")); break;
        case 26: out.append(QLatin1String("[SUB]")); break;
        case 27: out.append(QLatin1String("[ESC]")); break;
        default:
            out.append(QLatin1Char('['));
            // A code without a name is padded to two hex digits, so byte 1 becomes "[01]" and byte
            // 31 becomes "[1F]".
            out.append(QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')));
            out.append(QLatin1Char(']'));
            break;
        }
    }
    return out;
}

QString JoinPath(const QString &directory, const QString &fileName)
{
    if (directory.isEmpty())
        return fileName;
    const QString dir = QDir::fromNativeSeparators(directory);
    // The trailing '/' is checked on the converted text and '\\' on the original, so "C:\logs\"
    // gets no second separator; the original spelling is what gets joined.
    if (dir.endsWith(QLatin1Char('/')) || directory.endsWith(QLatin1Char('\\')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}

QString SerialLogGenerationName(int n)
{
    return QStringLiteral("SerialLog%1.log").arg(n);
}

QString SerialLog::FilePath() const
{
    return JoinPath(m_directory, QString::fromLatin1(SerialLogFileName));
}

bool SerialLog::WriteLine(const QString &text)
{
    // A whole line or nothing: a line cut short by a full disk would merge
    // with the next one. The first failure's reason is kept.
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text
                         + QLatin1String("\r\n");
    QString reason;
    if (AppendToFile(FilePath(), line.toUtf8(), &reason))
        return true;
    // Later failures leave the stored reason alone; only setting the directory clears it.
    if (m_writeError.isEmpty())
        m_writeError = reason;
    return false;
}

namespace {

// Deletes `path` and waits, processing events, until it is gone or the
// deadline passes.
bool RemoveAndWait(const QString &path, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    // Removal is retried while the file still exists; a file that was never there counts as
    // removed at once.
    while (QFile::exists(path)) {
        QFile::remove(path);
        if (!QFile::exists(path))
            break;
        if (deadline.hasExpired())
            return false;
        // Events run between tries, so the event loop keeps turning through a wait of up to
        // waitMs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

void MoveGeneration(const QString &from, const QString &to, int waitMs)
{
    if (!QFile::exists(from))
        return;
    // If the target cannot be removed in time, the source stays where it is; the rename is skipped
    // rather than tried onto an existing file.
    if (QFile::exists(to) && !RemoveAndWait(to, waitMs))
        return;
    QFile::rename(from, to);
}

} // namespace

bool PrepareSerialLog(const QString &directory, bool rotate, int waitMs)
{
    const QString current = JoinPath(directory, QString::fromLatin1(SerialLogFileName));
    if (rotate) {
        // Counting down from 8 moves 8 to 9 first, then 7 to 8, so each generation leaves its name
        // free before the younger one takes it.
        for (int n = 8; n >= 1; --n)
            MoveGeneration(JoinPath(directory, SerialLogGenerationName(n)),
                           JoinPath(directory, SerialLogGenerationName(n + 1)), waitMs);
        MoveGeneration(current, JoinPath(directory, SerialLogGenerationName(1)), waitMs);
    }
    // This also runs without rotation; after a successful rotation the file is already gone and
    // this returns true straight away.
    return RemoveAndWait(current, waitMs);
}
