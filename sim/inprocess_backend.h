// The simulated instrument as a port back-end of the link: the bytes the link
// sends go straight to the simulated device, its replies come back as receive
// events, all on the caller's thread and without a terminal. Works wherever
// Qt does (pseudo-terminals are not needed).
//
//     auto port = std::make_unique<kqsim::InProcessBackend>(options);
//     kqsim::InProcessBackend *sim = port.get();
//     uclKqif link(std::move(port), nullptr);
//     link.PortOpen(true); ...; sim->Snapshot();
#pragma once

#include "device.h"
#include "fault_injector.h"
#include "instrument_state.h"
#include "sim_clock.h"

#include "link/port_backend_base.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace kqsim {

class InProcessBackend : public PortBackendBase
{
    Q_OBJECT
public:
    struct Options
    {
        State state = State::Defaults();
        Timing timing;         // durations of the slow operations
        quint64 seed = 1;      // random faults and reading drift
        FaultSettings faults;  // sensor faults included
        GasTimeline gasTimeline; // gas applied after each pump-on
        // 0: the instrument runs on real time. Otherwise its clock advances
        // this many milliseconds on every tick of the link's time base, so a
        // test with fast ticks runs the slow operations without waiting.
        int msPerLinkTick = 0;
        // One line per request and reply.
        std::function<void(const QString &)> trace;
    };

    // Name the back-end reports as its port.
    static constexpr const char *DefaultPortName = "kq7300-sim";

    InProcessBackend();
    explicit InProcessBackend(const Options &options, QObject *parent = nullptr);
    ~InProcessBackend() override;

    bool PortOpen() const override { return m_open; }
    void PortOpen(bool open) override;

    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    int ModemStatus() const override { return m_lines; }
    void TimeBaseTick() override;

    // The instrument's state, with finished slow operations applied.
    State Snapshot();
    // The simulated device itself: state changes, faults, timing.
    Device &GetDevice() { return *m_device; }

protected:
    QString UnnamedPortName() const override { return QString::fromLatin1(DefaultPortName); }

private:
    // Moves the replies that are due into the input, one receive event per
    // piece, and arms the timer for the next one.
    void Deliver();

    std::unique_ptr<SimClock> m_clock;
    ManualSimClock *m_tickClock = nullptr; // m_clock when driven by the link's ticks
    int m_msPerTick = 0;
    std::unique_ptr<Device> m_device;
    QTimer m_due;

    bool m_open = false;
    int m_lines = 0;
    bool m_linesReported = false;
    QByteArray m_input;
};

} // namespace kqsim
