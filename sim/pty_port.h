// The simulator's end of a pseudo-terminal: the program opens the other end
// (the slave device, a path such as /dev/pts/3) as if it were a serial port.
// Platform code lives in pty_posix.cpp; where there are no pseudo-terminals
// Available() is false and Open() fails with a message.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace kqsim {

class PtyPort : public QObject
{
    Q_OBJECT
public:
    explicit PtyPort(QObject *parent = nullptr);
    ~PtyPort() override;

    static bool Available();

    // Creates the pair and puts the line in raw mode (bytes pass unchanged).
    bool Open(QString *error);
    void Close();
    bool IsOpen() const;
    // The path the program opens.
    QString SlavePath() const;
    // Whether some process holds the slave open.
    bool PeerConnected() const;

    // Written at once or, when the line is full, as soon as it drains.
    // Bytes written while no one holds the slave open are dropped (they
    // would otherwise greet the next process that opens it). Returns how
    // many bytes were taken for the peer.
    qint64 Write(const QByteArray &bytes);

signals:
    void DataReceived(const QByteArray &bytes);
    void PeerOpened();
    void PeerClosed();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Turns SIGINT and SIGTERM (or their platform equivalent) into a signal
// delivered by the event loop.
class StopSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit StopSignalWatcher(QObject *parent = nullptr);
    ~StopSignalWatcher() override;
    bool Install(QString *error);

signals:
    void StopRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The lines of the process's standard input, delivered by the event loop
// (a terminal, a pipe or a file). A process in the background of a terminal
// is not stopped by reading it: it waits until it is in the foreground.
class StdinLineReader : public QObject
{
    Q_OBJECT
public:
    explicit StdinLineReader(QObject *parent = nullptr);
    ~StdinLineReader() override;
    // False where standard input cannot be watched (closed, or no support).
    bool Start(QString *error);

signals:
    // One line, without its end.
    void LineRead(const QString &line);
    // The input ended; no more lines come.
    void Finished();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kqsim
