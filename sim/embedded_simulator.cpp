/*
 * Runs a SimServer on its own QThread and keeps what is set before Start() so the server gets it
 * when it starts. Start() builds ServerOptions from Options, connects the callbacks, moves the
 * server to the thread and waits until the server's Start has run there. Without a server, most
 * calls read and write Impl's copies; with one, they go to the server. Stop() brings the server
 * back to the calling thread to delete it there.
 */
#include "embedded_simulator.h"

#include "pty_port.h"
#include "sim_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace kqsim {

struct EmbeddedSimulator::Impl
{
    Options options;
    QThread *thread = nullptr;
    SimServer *server = nullptr;
    // Start() hands these to the server only after it has started, then empties the list; a failed
    // Start leaves them for the next try.
    QList<FaultShot> shots; // queued before Start()
    GasMixture gas;         // applied before Start()
};

EmbeddedSimulator::EmbeddedSimulator() : EmbeddedSimulator(Options()) {}

EmbeddedSimulator::EmbeddedSimulator(const Options &options) : d(new Impl)
{
    d->options = options;
}

EmbeddedSimulator::~EmbeddedSimulator()
{
    Stop();
}

bool EmbeddedSimulator::Available()
{
    return PtyPort::Available();
}

bool EmbeddedSimulator::Start(QString *error)
{
    // Already running: the options are not read again and true is returned.
    if (d->server)
        return true;
    ServerOptions serverOptions;
    serverOptions.timing = d->options.timing;
    serverOptions.seed = d->options.seed;
    serverOptions.faults = d->options.faults;
    serverOptions.gasTimeline = d->options.gasTimeline;
    serverOptions.manualClock = d->options.manualClock;
    serverOptions.manualStartMs = QDateTime::currentMSecsSinceEpoch();

    d->thread = new QThread;
    d->thread->setObjectName(QStringLiteral("kq7300-simulator"));
    d->server = new SimServer(d->options.state, serverOptions);
    if (d->options.trace) {
        const auto trace = d->options.trace;
        // A direct connection calls the lambda at once in the emitting thread, the simulator's,
        // with no event loop needed in the caller's thread.
        QObject::connect(d->server, &SimServer::TraceLine, d->server, [trace](const QString &line) { trace(line); },
                         Qt::DirectConnection);
    }
    if (d->options.lineActivity) {
        const auto activity = d->options.lineActivity;
        QObject::connect(d->server, &SimServer::LineActivity, d->server, [activity]() { activity(); },
                         Qt::DirectConnection);
    }
    // Moved before anything is invoked on it, so its Start and every later queued call run in the
    // simulator thread.
    d->server->moveToThread(d->thread);
    d->thread->start();

    bool ok = false;
    QString message;
    SimServer *server = d->server;
    // Blocks until the lambda has run in the simulator thread, so ok and message, captured by
    // reference, are filled in on return.
    QMetaObject::invokeMethod(
        server, [server, &ok, &message]() { ok = server->Start(&message); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        Stop();
        if (error)
            *error = message;
        return false;
    }
    for (const FaultShot &shot : d->shots)
        d->server->QueueFault(shot);
    d->shots.clear();
    // Skipped for an empty mixture, so the server is told nothing when no gas was set before
    // Start().
    if (!d->gas.Empty())
        d->server->ApplyGas(d->gas);
    return true;
}

void EmbeddedSimulator::Stop()
{
    if (!d->thread)
        return;
    SimServer *server = d->server;
    QThread *home = QThread::currentThread();
    if (server) {
        // Notifiers and timers must go in their own thread; the rest of the
        // server comes back here to be deleted.
        QMetaObject::invokeMethod(
            server,
            [server, home]() {
                server->Shutdown();
                // moveToThread can only push an object away from its current thread, so the move
                // back is made inside the server's own thread.
                server->moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
    }
    // The thread must have finished its event loop before the server and the thread object are
    // deleted.
    d->thread->quit();
    d->thread->wait();
    delete server;
    delete d->thread;
    d->server = nullptr;
    d->thread = nullptr;
}

bool EmbeddedSimulator::IsRunning() const
{
    return d->server != nullptr;
}

QString EmbeddedSimulator::PortName() const
{
    return d->server ? d->server->PortName() : QString();
}

State EmbeddedSimulator::Snapshot() const
{
    return d->server ? d->server->Snapshot() : d->options.state;
}

void EmbeddedSimulator::Modify(const std::function<void(State &)> &change)
{
    if (d->server)
        d->server->Modify(change);
    else
        change(d->options.state);
}

FaultSettings EmbeddedSimulator::Faults() const
{
    return d->server ? d->server->Faults() : d->options.faults;
}

void EmbeddedSimulator::SetFaults(const FaultSettings &faults)
{
    // Stored even while running, so a restart after Stop() keeps the latest settings; timing and
    // the gas timeline are kept the same way.
    d->options.faults = faults;
    if (d->server)
        d->server->SetFaults(faults);
}

void EmbeddedSimulator::QueueFault(const FaultShot &shot)
{
    if (d->server)
        d->server->QueueFault(shot);
    else
        d->shots.append(shot);
}

void EmbeddedSimulator::ClearFaultQueue()
{
    if (d->server)
        d->server->ClearFaultQueue();
    d->shots.clear();
}

int EmbeddedSimulator::QueuedFaults() const
{
    return d->server ? d->server->QueuedFaults() : int(d->shots.size());
}

Timing EmbeddedSimulator::GetTiming() const
{
    return d->server ? d->server->GetTiming() : d->options.timing;
}

void EmbeddedSimulator::SetTiming(const Timing &timing)
{
    d->options.timing = timing;
    if (d->server)
        d->server->SetTiming(timing);
}

void EmbeddedSimulator::ApplyGas(const GasMixture &mixture)
{
    // Only a stopped simulator stores the mixture in Impl; while running it goes to the server
    // alone.
    if (d->server)
        d->server->ApplyGas(mixture);
    else
        d->gas = mixture;
}

void EmbeddedSimulator::RemoveGas()
{
    if (d->server)
        d->server->RemoveGas();
    else
        d->gas = GasMixture();
}

void EmbeddedSimulator::SetGasTimeline(const GasTimeline &timeline)
{
    d->options.gasTimeline = timeline;
    if (d->server)
        d->server->SetGasTimeline(timeline);
}

GasMixture EmbeddedSimulator::AppliedGas() const
{
    return d->server ? d->server->AppliedGas() : d->gas;
}

bool EmbeddedSimulator::PoweredOn() const
{
    return d->server ? d->server->PoweredOn() : true;
}

void EmbeddedSimulator::PowerOn()
{
    if (d->server)
        d->server->PowerOn();
}

bool EmbeddedSimulator::PeerConnected() const
{
    return d->server && d->server->PeerConnected();
}

void EmbeddedSimulator::AdvanceClock(qint64 ms)
{
    SimServer *server = d->server;
    if (!server)
        return;
    // Blocks until the server has moved its clock in its own thread; does nothing when stopped.
    QMetaObject::invokeMethod(
        server, [server, ms]() { server->AdvanceClock(ms); }, Qt::BlockingQueuedConnection);
}

qint64 EmbeddedSimulator::NowMs() const
{
    return d->server ? d->server->NowMs() : 0;
}

LineCounts EmbeddedSimulator::Counts() const
{
    return d->server ? d->server->Counts() : LineCounts();
}

quint64 EmbeddedSimulator::ChangeCount() const
{
    return d->server ? d->server->ChangeCount() : 0;
}

} // namespace kqsim
