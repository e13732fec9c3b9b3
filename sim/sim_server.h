// Serves one simulated instrument on a pseudo-terminal, in real time or on a
// clock advanced by hand (AdvanceClock). Lives in the thread whose event loop
// runs it; the state, fault, power and counter accessors may be called from
// any thread.
#pragma once

#include "device.h"
#include "pty_port.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace kqsim {

struct ServerOptions
{
    Timing timing;
    quint64 seed = 1;
    FaultSettings faults;
    GasTimeline gasTimeline; // gas applied after each pump-on
    // Time stands still until AdvanceClock moves it; starts at this moment
    // (ms since 1970 UTC). Otherwise the system clock runs it.
    bool manualClock = false;
    qint64 manualStartMs = 0;
};

// Bytes the server has taken from the line and put on it. `received` counts
// a request only once it has been handled and its immediate reply written,
// so a reader that sees both counters at once never sees a request taken
// without its answer.
struct LineCounts
{
    qint64 received = 0;
    qint64 sent = 0;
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
    // Manual clock only: moves time on and writes the replies then due; call
    // in the server's thread.
    void AdvanceClock(qint64 ms);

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
    void ApplyGas(const GasMixture &mixture);
    void RemoveGas();
    void SetGasTimeline(const GasTimeline &timeline);
    GasMixture AppliedGas() const;
    bool PoweredOn() const;
    void PowerOn();
    quint64 ChangeCount() const;
    bool PeerConnected() const;
    LineCounts Counts() const;
    qint64 NowMs() const;

signals:
    // One line per request and reply (and power and line events).
    void TraceLine(const QString &line);
    // The state changed (a write, a calibration, a clear...).
    void StateChanged();
    void PeerOpened();
    void PeerClosed();
    // Bytes were taken from the line and handled (emitted after Counts()
    // shows them).
    void LineActivity();

private:
    void OnData(const QByteArray &bytes);
    void Flush();
    void EmitAfterUnlock(const QStringList &lines, bool changed);
    // A change of the gas; its trace lines follow from the server's thread.
    void ChangeGas(const std::function<void(Device &)> &change);

    mutable QMutex mutex_;
    std::unique_ptr<SimClock> clock_;
    ManualSimClock *manualClock_ = nullptr; // clock_ when time is advanced by hand
    mutable Device device_; // Settle() catches up with time even in const accessors
    QStringList traceBuffer_;
    PtyPort *port_ = nullptr;
    QTimer *timer_ = nullptr;
    QString portName_;
    bool peer_ = false;
    LineCounts counts_;
};

} // namespace kqsim
