// A simulated instrument inside the program's own process, for --simulate:
// it serves a pseudo-terminal from its own thread (so it keeps answering
// while the caller's thread is blocked in a wait), and the program opens the
// slave path like any serial port, so the real serial code runs end to end.
//
//     kqsim::EmbeddedSimulator sim;
//     if (!sim.Start(&error)) ...;
//     link.PortName(sim.PortName());
//     sim.QueueFault({kqsim::FaultKind::Drop, "XP,W"});
//     sim.ApplyGas(mixture); ... sim.RemoveGas();
//     kqsim::State s = sim.Snapshot();
//
// Time runs by the system clock, or (manualClock) stands still until
// AdvanceClock() moves it: tests drive it from the link's ticks, so delays
// and slow operations take a fixed number of ticks however busy the machine.
#pragma once

#include "device.h"
#include "fault_injector.h"
#include "instrument_state.h"
#include "sim_server.h"

#include <QString>

#include <functional>
#include <memory>

namespace kqsim {

class EmbeddedSimulator
{
public:
    struct Options
    {
        State state = State::Defaults();
        Timing timing;         // real-time durations of the slow operations
        quint64 seed = 1;      // random faults and reading drift
        FaultSettings faults;     // sensor faults included
        GasTimeline gasTimeline;  // gas applied after each pump-on
        // Called from the simulator's thread with one line per request and
        // reply; must not call back into the simulator.
        std::function<void(const QString &)> trace;
        // Time stands still between AdvanceClock() calls; it starts at the
        // system time of Start().
        bool manualClock = false;
        // Called from the simulator's thread whenever it has handled bytes
        // from the line (Counts() already shows them); must not call back
        // into the simulator.
        std::function<void()> lineActivity;
    };

    EmbeddedSimulator();
    explicit EmbeddedSimulator(const Options &options);
    ~EmbeddedSimulator(); // stops

    EmbeddedSimulator(const EmbeddedSimulator &) = delete;
    EmbeddedSimulator &operator=(const EmbeddedSimulator &) = delete;

    // False where pseudo-terminals do not exist.
    static bool Available();

    // Creates the pseudo-terminal and starts serving; returns once the
    // port can be opened.
    bool Start(QString *error = nullptr);
    void Stop();
    bool IsRunning() const;

    // Device path of the port to open ("/dev/pts/4"); empty when stopped.
    QString PortName() const;

    // The instrument's state; a copy, taken between two requests.
    State Snapshot() const;
    // Changes the state between two requests.
    void Modify(const std::function<void(State &)> &change);

    // Fault control (line faults and dead or slow sensors).
    FaultSettings Faults() const;
    void SetFaults(const FaultSettings &faults);
    void QueueFault(const FaultShot &shot);
    void ClearFaultQueue();
    int QueuedFaults() const;

    Timing GetTiming() const;
    void SetTiming(const Timing &timing);

    // Gas at the sensors, from now on: a mixture replacing the one applied,
    // clean air, or a timeline that runs from every pump-on.
    void ApplyGas(const GasMixture &mixture);
    void RemoveGas();
    void SetGasTimeline(const GasTimeline &timeline);
    GasMixture AppliedGas() const;

    // After "RO,W" the instrument is off until the port is closed (by the
    // program, as after a power-off) or PowerOn() is called.
    bool PoweredOn() const;
    void PowerOn();

    // Whether the program holds the port open.
    bool PeerConnected() const;

    // Manual clock: moves the simulator's time on by `ms` and returns once
    // the replies then due are written to the port.
    void AdvanceClock(qint64 ms);
    // The simulator's time (ms since 1970 UTC).
    qint64 NowMs() const;
    // Bytes handled from and written to the port since Start().
    LineCounts Counts() const;
    // Incremented by every change of the state.
    quint64 ChangeCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kqsim
