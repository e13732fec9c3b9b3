/*
 * Serves one simulated instrument over a pseudo-terminal: bytes the program writes reach the
 * device model, and the replies it schedules go back out when they fall due. A clock (hand-driven
 * or real), the device built on it, and the port opened by Start() are owned together. Every touch
 * of device_ happens under mutex_. Trace lines the device produces while locked are collected in
 * traceBuffer_ and emitted only after the lock is released. Flush() moves due replies to the port
 * and, with a real clock, re-arms a single-shot timer for the next due reply. Start() must succeed
 * before PortName() or any traffic means anything; Shutdown() undoes it and may be called
 * repeatedly.
 */
#include "sim_server.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace kqsim {

namespace {

// options.manualClock selects a ManualSimClock starting at options.manualStartMs; otherwise the
// clock follows real time.
std::unique_ptr<SimClock> MakeClock(const ServerOptions &options)
{
    if (options.manualClock)
        return std::make_unique<ManualSimClock>(options.manualStartMs);
    return std::make_unique<SystemSimClock>();
}

} // namespace

SimServer::SimServer(const State &state, const ServerOptions &options, QObject *parent)
    : QObject(parent),
      clock_(MakeClock(options)),
      manualClock_(options.manualClock ? static_cast<ManualSimClock *>(clock_.get()) : nullptr),
      device_(state, clock_.get(), options.timing, options.seed)
{
    device_.SetFaultSettings(options.faults);
    // An empty timeline is not installed, so the device keeps whatever gas behaviour it starts
    // with.
    if (!options.gasTimeline.Empty())
        device_.SetGasTimeline(options.gasTimeline);
    // Called with mutex_ held; lines go out once it is released.
    device_.SetTrace([this](const QString &line) { traceBuffer_.append(line); });
}

SimServer::~SimServer()
{
    Shutdown();
}

// Shutdown() first, so calling Start() again replaces the old port and timer instead of leaking
// them. On failure Open() has already filled *error, and the half-built port is discarded.
bool SimServer::Start(QString *error)
{
    Shutdown();
    port_ = new PtyPort(this);
    if (!port_->Open(error)) {
        delete port_;
        port_ = nullptr;
        return false;
    }
    {
        QMutexLocker lock(&mutex_);
        portName_ = port_->SlavePath();
    }
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // Replies with a delay should leave close to their due millisecond, which the coarse default
    // timer type would not guarantee.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &SimServer::Flush);
    connect(port_, &PtyPort::DataReceived, this, &SimServer::OnData);
    connect(port_, &PtyPort::PeerOpened, this, [this]() {
        {
            QMutexLocker lock(&mutex_);
            peer_ = true;
        }
        emit TraceLine(QStringLiteral("-- port opened by the program"));
        emit PeerOpened();
    });
    connect(port_, &PtyPort::PeerClosed, this, [this]() {
        // The program closed the port: whatever was under way is lost, and an
        // instrument that was switched off is switched on again, ready for
        // the next open.
        QStringList lines;
        {
            QMutexLocker lock(&mutex_);
            peer_ = false;
            // A powered-on device only has its line state reset; a switched-off one is powered on
            // so the next program finds it answering.
            if (device_.PoweredOn())
                device_.ResetLine();
            else
                device_.PowerOn();
            lines = traceBuffer_;
            traceBuffer_.clear();
        }
        // With no peer nothing can be written, so no further flush is scheduled until new data
        // arrives.
        if (timer_)
            timer_->stop();
        lines.append(QStringLiteral("-- port closed by the program"));
        EmitAfterUnlock(lines, false);
        emit PeerClosed();
    });
    return true;
}

// Deleting the port closes the master, since PtyPort's destructor calls Close(). The pointers are
// nulled, so a second call does nothing harmful.
void SimServer::Shutdown()
{
    delete timer_;
    timer_ = nullptr;
    delete port_;
    port_ = nullptr;
    QMutexLocker lock(&mutex_);
    portName_.clear();
    peer_ = false;
}

QString SimServer::PortName() const
{
    QMutexLocker lock(&mutex_);
    return portName_;
}

void SimServer::EmitAfterUnlock(const QStringList &lines, bool changed)
{
    for (const QString &line : lines)
        emit TraceLine(line);
    if (changed)
        emit StateChanged();
}

// ChangeCount is compared around Receive() so StateChanged fires only when a request really
// altered the state. The trace lines are emitted after the lock is dropped, so a connected slot
// may call back into the server without deadlocking on the non-recursive mutex. Flush() runs at
// once to send replies that are due immediately.
void SimServer::OnData(const QByteArray &bytes)
{
    QStringList lines;
    bool changed = false;
    {
        QMutexLocker lock(&mutex_);
        const quint64 before = device_.ChangeCount();
        device_.Receive(bytes);
        changed = device_.ChangeCount() != before;
        lines = traceBuffer_;
        traceBuffer_.clear();
    }
    EmitAfterUnlock(lines, changed);
    Flush();
    {
        QMutexLocker lock(&mutex_);
        counts_.received += bytes.size();
    }
    emit LineActivity();
}

// Due chunks and the next due time are read under one lock, so they agree with each other; writing
// happens outside the lock. Example timer values: next due 1500 ms ahead arms 1500; already past
// arms 0 and fires at once; 20 minutes ahead is capped at 600000, and that Flush simply re-arms.
void SimServer::Flush()
{
    QList<QByteArray> chunks;
    qint64 next = -1;
    {
        QMutexLocker lock(&mutex_);
        chunks = device_.TakeDue();
        next = device_.NextDueMs();
    }
    qint64 written = 0;
    if (port_)
        for (const QByteArray &chunk : chunks)
            written += port_->Write(chunk);
    if (written > 0) {
        QMutexLocker lock(&mutex_);
        counts_.sent += written;
    }
    // A hand-driven clock flushes on every advance; real time needs a timer.
    if (timer_ && !manualClock_) {
        if (next >= 0)
            timer_->start(int(std::clamp<qint64>(next - clock_->NowMs(), 0, 600000)));
        else
            timer_->stop();
    }
}

// Ignored with a real clock. After the step, Flush() sends whatever the new time made due.
void SimServer::AdvanceClock(qint64 ms)
{
    if (!manualClock_)
        return;
    {
        // Under the lock, so no request is handled halfway through the step.
        QMutexLocker lock(&mutex_);
        manualClock_->Advance(ms);
    }
    Flush();
}

LineCounts SimServer::Counts() const
{
    QMutexLocker lock(&mutex_);
    return counts_;
}

qint64 SimServer::NowMs() const
{
    return clock_->NowMs();
}

// Settle() first brings time-driven work up to the current clock, so the snapshot reflects it.
State SimServer::Snapshot() const
{
    QMutexLocker lock(&mutex_);
    device_.Settle();
    return device_.GetState();
}

void SimServer::Modify(const std::function<void(State &)> &change)
{
    {
        QMutexLocker lock(&mutex_);
        device_.Settle();
        change(device_.MutableState());
        device_.MarkChanged();
        // Settle() before the change applies the time that passed under the old state; settling
        // again afterwards makes the change take effect at this instant.
        device_.Settle(); // a pump switched here starts or ends a gas timeline now
    }
    emit StateChanged();
}

FaultSettings SimServer::Faults() const
{
    QMutexLocker lock(&mutex_);
    return device_.Faults().Settings();
}

void SimServer::SetFaults(const FaultSettings &faults)
{
    QMutexLocker lock(&mutex_);
    device_.SetFaultSettings(faults);
}

void SimServer::QueueFault(const FaultShot &shot)
{
    QMutexLocker lock(&mutex_);
    device_.Faults().Queue(shot);
}

void SimServer::ClearFaultQueue()
{
    QMutexLocker lock(&mutex_);
    device_.Faults().ClearQueue();
}

int SimServer::QueuedFaults() const
{
    QMutexLocker lock(&mutex_);
    return device_.Faults().QueuedCount();
}

Timing SimServer::GetTiming() const
{
    QMutexLocker lock(&mutex_);
    return device_.GetTiming();
}

void SimServer::SetTiming(const Timing &timing)
{
    QMutexLocker lock(&mutex_);
    device_.SetTiming(timing);
}

// Callable from another thread: trace lines are handed back to the server's own thread with a
// queued call instead of being emitted here.
void SimServer::ChangeGas(const std::function<void(Device &)> &change)
{
    QStringList lines;
    {
        QMutexLocker lock(&mutex_);
        change(device_);
        lines = traceBuffer_;
        traceBuffer_.clear();
    }
    // Trace lines go out from the server's own thread, as all its lines do.
    if (!lines.isEmpty())
        QMetaObject::invokeMethod(this, [this, lines]() { EmitAfterUnlock(lines, false); }, Qt::QueuedConnection);
}

void SimServer::ApplyGas(const GasMixture &mixture)
{
    ChangeGas([&mixture](Device &d) { d.ApplyGas(mixture); });
}

void SimServer::RemoveGas()
{
    ChangeGas([](Device &d) { d.RemoveGas(); });
}

void SimServer::SetGasTimeline(const GasTimeline &timeline)
{
    ChangeGas([&timeline](Device &d) { d.SetGasTimeline(timeline); });
}

GasMixture SimServer::AppliedGas() const
{
    QMutexLocker lock(&mutex_);
    return device_.AppliedGas();
}

bool SimServer::PoweredOn() const
{
    QMutexLocker lock(&mutex_);
    return device_.PoweredOn();
}

void SimServer::PowerOn()
{
    QMutexLocker lock(&mutex_);
    device_.PowerOn();
}

quint64 SimServer::ChangeCount() const
{
    QMutexLocker lock(&mutex_);
    // Settling first makes a clear or calibration that finished on its own register as a change,
    // so the periodic save in the caller picks it up.
    device_.Settle(); // a clear that finished by itself counts
    return device_.ChangeCount();
}

bool SimServer::PeerConnected() const
{
    QMutexLocker lock(&mutex_);
    return peer_;
}

} // namespace kqsim
