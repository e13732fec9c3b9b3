#pragma once
// The serial log: one time-stamped line per frame sent or received and per
// notable link event, appended to "SerialLog.log" in the log directory.

#include <QByteArray>
#include <QString>

// A frame in its log form: printable characters as they are, CR and LF as
// real line breaks, known control characters as "[STX]" etc., any other code
// below 32 as "[" + two upper-case hex digits + "]".
QString RenderFrame(const QByteArray &frame);

// `directory` + separator + `fileName`; the separator is added only when the
// directory does not already end with one.
QString JoinPath(const QString &directory, const QString &fileName);

inline const char *const SerialLogFileName = "SerialLog.log";
// "SerialLog<n>.log", n = 1 (newest) .. 9 (oldest).
QString SerialLogGenerationName(int n);

class SerialLog
{
public:
    void Directory(const QString &directory)
    {
        m_directory = directory;
        m_writeError.clear();
    }
    QString Directory() const { return m_directory; }
    QString FilePath() const;

    // Opens the file for appending, writes "hh:nn:ss text" + CR LF, closes it.
    // False when the line could not be written or closed (it is then
    // dropped, and the failure is kept for WriteError).
    bool WriteLine(const QString &text);
    // The reason of the first failed write since the directory was set;
    // empty while every line was written.
    QString WriteError() const { return m_writeError; }

private:
    QString m_directory;
    QString m_writeError;
};

// Start-up preparation of the log directory. With `rotate`, the generations
// move up one (SerialLog8.log -> SerialLog9.log ... SerialLog.log ->
// SerialLog1.log; the old generation 9 is lost). In every case a remaining
// "SerialLog.log" is deleted. Each wait for a deletion is bounded by
// `waitMs`; returns false when "SerialLog.log" could not be removed (the run
// then appends to it).
bool PrepareSerialLog(const QString &directory, bool rotate, int waitMs = 3000);
