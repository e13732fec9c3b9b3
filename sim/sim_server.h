// Serves one simulated instrument on a pseudo-terminal in real time. Lives
// in the thread whose event loop runs it; the state, fault and power
// accessors may be called from any thread.
#pragma once

#include "device.h"
#include "pty_port.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

namespace kqsim {

struct ServerOptions
{
    Timing timing;
    quint64 seed = 1;
    FaultSettings faults;
};

class SimServer : public QObject
{
    Q_OBJECT
public:
    explicit SimServer(const State &state, const ServerOptions &options = ServerOptions(), QObject *parent = nullptr);
    ~SimServer() override;

    // Opens the pseudo-terminal; call in the server's thread.
    bool Start(QString *error);
    // Closes it; call in the server's thread.
    void Shutdown();
    QString PortName() const;

    // Thread-safe.
    State Snapshot() const;
    void Modify(const std::function<void(State &)> &change);
    FaultSettings Faults() const;
    void SetFaults(const FaultSettings &faults);
    void QueueFault(const FaultShot &shot);
    void ClearFaultQueue();
    int QueuedFaults() const;
    Timing GetTiming() const;
    void SetTiming(const Timing &timing);
    bool PoweredOn() const;
    void PowerOn();
    quint64 ChangeCount() const;
    bool PeerConnected() const;

signals:
    // One line per request and reply (and power and line events).
    void TraceLine(const QString &line);
    // The state changed (a write, a calibration, a clear...).
    void StateChanged();
    void PeerOpened();
    void PeerClosed();

private:
    void OnData(const QByteArray &bytes);
    void Flush();
    void EmitAfterUnlock(const QStringList &lines, bool changed);

    mutable QMutex mutex_;
    SystemSimClock clock_;
    mutable Device device_; // Settle() catches up with time even in const accessors
    QStringList traceBuffer_;
    PtyPort *port_ = nullptr;
    QTimer *timer_ = nullptr;
    QString portName_;
    bool peer_ = false;
};

} // namespace kqsim
