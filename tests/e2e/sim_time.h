#pragma once
// One clock for the link and the simulated instrument of the end-to-end tests
// and the soak: the link's ticks, given out only while nothing is on its way
// over the line.
//
// The link's own timer is parked (an interval longer than any test), so it
// counts as running but never fires; TickDriver gives the ticks instead.
// Whenever the test thread is about to sleep (the link waits for a reply, for
// ticks or for a quiet line; a test waits for an event) and every byte the
// link sent has been handled by the simulator and every byte the simulator
// sent has been read by the link, time moves on by one tick: first the
// simulator's clock (which writes the replies then due), then, once those
// bytes are in, the link's Tick(). A reply delayed by n ticks therefore comes
// after exactly n ticks and a time-out takes exactly its ticks, however busy
// the machine is, and protocol time costs no real time.

#include "link/kqif.h"
#include "link/port_backend.h"
#include "link/serial_port_backend.h"
#include "sim/counting_backend.h"
#include "sim/embedded_simulator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace e2e {

// Simulator time per tick: the link's own time base (a 3 s time-out is 30
// ticks), so simulator durations read as on a real line.
constexpr int kMsPerTick = 100;
// The link's timer interval while the driver gives the ticks: never fires.
constexpr int kParkedTickMs = 24 * 3600 * 1000;

// Simulator durations in ticks.
constexpr int Ticks(int n)
{
    return n * kMsPerTick;
}

class TickDriver
{
public:
    TickDriver() : m_context(std::make_unique<QObject>())
    {
        QObject::connect(QAbstractEventDispatcher::instance(QThread::currentThread()),
                         &QAbstractEventDispatcher::aboutToBlock, m_context.get(), [this] { AboutToBlock(); });
        // Bytes lost on the way (a port closed while they travelled) would
        // stop time for ever: after 2 s without any movement the counts are
        // taken as they are.
        m_guard.setInterval(100);
        QObject::connect(&m_guard, &QTimer::timeout, m_context.get(), [this] { Guard(); });
        m_guard.start();
    }

    // The simulator's options for a simulator driven from here.
    void Prepare(kqsim::EmbeddedSimulator::Options *options)
    {
        options->manualClock = true;
        QObject *context = m_context.get();
        // Wakes the test thread, which may sleep while the simulator handles
        // a request that gets no answer.
        options->lineActivity = [context] { QMetaObject::invokeMethod(context, [] {}, Qt::QueuedConnection); };
    }

    // A link on the counting serial back-end, its timer parked.
    std::unique_ptr<uclKqif> MakeLink()
    {
        // The program's serial back-end, counting the bytes each way.
        auto serial = std::make_unique<CountingBackend>(std::make_unique<SerialPortBackend>());
        m_counter = serial.get();
        m_counter->onPortChange = [this] { Resync(); };
        auto link = std::make_unique<uclKqif>(std::move(serial), nullptr);
        link->TickInterval(kParkedTickMs);
        return link;
    }

    void Attach(kqsim::EmbeddedSimulator *sim, uclKqif *link)
    {
        m_sim = sim;
        m_link = link;
        Resync();
    }
    void Detach()
    {
        m_sim = nullptr;
        m_link = nullptr;
        m_counter = nullptr;
    }

    // Ticks given since construction.
    quint64 Ticks() const { return m_ticks; }
    // Times the guard had to give up on bytes in flight.
    int Resyncs() const { return m_resyncs; }
    // Called after every tick of the link.
    std::function<void()> onTick;

private:
    struct Snapshot
    {
        qint64 linkOut = 0, linkIn = 0, simIn = 0, simOut = 0;
        bool operator==(const Snapshot &o) const
        {
            return linkOut == o.linkOut && linkIn == o.linkIn && simIn == o.simIn && simOut == o.simOut;
        }
        bool operator!=(const Snapshot &o) const { return !(*this == o); }
    };

    Snapshot Take() const
    {
        Snapshot s;
        if (m_counter) {
            s.linkOut = m_counter->BytesOut();
            s.linkIn = m_counter->BytesIn();
        }
        if (m_sim) {
            const kqsim::LineCounts c = m_sim->Counts();
            s.simIn = c.received;
            s.simOut = c.sent;
        }
        return s;
    }

    void Resync() { m_base = Take(); }

    bool Quiet() const
    {
        if (!m_link || !m_sim || !m_counter || !m_sim->IsRunning() || !m_counter->PortOpen())
            return true; // nothing can travel
        const Snapshot s = Take();
        return s.linkOut - m_base.linkOut == s.simIn - m_base.simIn
               && s.simOut - m_base.simOut == s.linkIn - m_base.linkIn;
    }

    void AboutToBlock()
    {
        if (m_posted || !m_link || !Quiet())
            return;
        m_posted = true;
        const Snapshot at = Take();
        QMetaObject::invokeMethod(m_context.get(), [this, at] { Step(at); }, Qt::QueuedConnection);
    }

    // Runs as the next event: only if nothing moved since the thread was
    // about to sleep.
    void Step(const Snapshot &at)
    {
        m_posted = false;
        if (!m_link || Take() != at || !Quiet())
            return;
        if (!m_simDone) {
            m_simDone = true;
            if (m_sim && m_sim->IsRunning())
                m_sim->AdvanceClock(kMsPerTick);
            return;
        }
        m_simDone = false;
        ++m_ticks;
        if (m_link->TimerEnabled())
            m_link->Tick();
        if (onTick)
            onTick();
    }

    void Guard()
    {
        const Snapshot now = Take();
        if (Quiet() || now != m_guardSeen) {
            m_guardSeen = now;
            m_stuck = 0;
            return;
        }
        if (++m_stuck >= 20) {
            Resync();
            ++m_resyncs;
            m_stuck = 0;
        }
    }

    std::unique_ptr<QObject> m_context;
    QTimer m_guard;
    kqsim::EmbeddedSimulator *m_sim = nullptr;
    uclKqif *m_link = nullptr;
    CountingBackend *m_counter = nullptr;
    Snapshot m_base;
    Snapshot m_guardSeen;
    int m_stuck = 0;
    int m_resyncs = 0;
    bool m_posted = false;
    bool m_simDone = false;
    quint64 m_ticks = 0;
};

} // namespace e2e
