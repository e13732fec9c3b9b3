// A simulated instrument inside the program's own process, for --simulate:
// it serves a pseudo-terminal from its own thread (so it keeps answering
// while the caller's thread is blocked in a wait), and the program opens the
// slave path like any serial port, so the real serial code runs end to end.
//
//     kqsim::EmbeddedSimulator sim;
//     if (!sim.Start(&error)) ...;
//     link.PortName(sim.PortName());
//     sim.QueueFault({kqsim::FaultKind::Drop, "XP,W"});
//     kqsim::State s = sim.Snapshot();
#pragma once

#include "device.h"
#include "fault_injector.h"
#include "instrument_state.h"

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
        FaultSettings faults;
        // Called from the simulator's thread with one line per request and
        // reply; must not call back into the simulator.
        std::function<void(const QString &)> trace;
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

    // Fault control.
    FaultSettings Faults() const;
    void SetFaults(const FaultSettings &faults);
    void QueueFault(const FaultShot &shot);
    void ClearFaultQueue();
    int QueuedFaults() const;

    Timing GetTiming() const;
    void SetTiming(const Timing &timing);

    // After "RO,W" the instrument is off until the port is closed (by the
    // program, as after a power-off) or PowerOn() is called.
    bool PoweredOn() const;
    void PowerOn();

    // Whether the program holds the port open.
    bool PeerConnected() const;
    // Incremented by every change of the state.
    quint64 ChangeCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kqsim
