// The built-in simulated instrument of "--simulate", for the program and the
// command-line tool alike, reached the chosen way: in process, as the port
// back-end the link takes in place of its serial port, or on a
// pseudo-terminal served from its own thread, whose path the link opens like
// any serial port (so the real serial code runs end to end).
//
//     QString error;
//     auto sim = kqsim::SimulatorConnection::Start(transport, {}, &error);
//     if (!sim) ...;                                  // no pseudo-terminal
//     uclKqif link(sim->TakeBackend(), nullptr);      // null: the serial port
//     link.PortName(sim->PortName());
//     sim->ApplyGas(mixture);                         // the "simulated gas" of a demonstration
#pragma once

#include "device.h"
#include "fault_injector.h"
#include "gas_exposure.h"
#include "instrument_state.h"

#include "link/port_backend.h"
#include "link/simulate_option.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace kqsim {

class EmbeddedSimulator;
class InProcessBackend;

class SimulatorConnection
{
public:
    struct Options
    {
        State state = State::Defaults();
        Timing timing; // durations of the slow operations
        FaultSettings faults;    // sensor faults included
        GasTimeline gasTimeline; // gas applied after each pump-on
        // In process only: 0 runs the instrument on real time; otherwise its
        // clock advances this many milliseconds per tick of the link.
        int msPerLinkTick = 0;
    };

    // The simulated instrument, started; null with the reason when the
    // pseudo-terminal it was to use could not be had.
    static std::unique_ptr<SimulatorConnection> Start(SimulatorTransport transport, const Options &options,
                                                      QString *error);
    ~SimulatorConnection(); // stops serving the pseudo-terminal

    SimulatorConnection(const SimulatorConnection &) = delete;
    SimulatorConnection &operator=(const SimulatorConnection &) = delete;

    // The port the link opens.
    QString PortName() const;
    // In process: the link's serial back-end, handed over once. Null on a
    // pseudo-terminal, where the link keeps its own serial back-end.
    std::unique_ptr<PortBackend> TakeBackend();
    // The instrument's state; nothing once the link that holds the
    // in-process back-end is gone.
    std::optional<State> Snapshot() const;

    // Gas at the sensors and the instrument's faults (dead or slow sensors
    // among them). Call from the thread that started the connection. False,
    // or nothing, once the link that holds the in-process back-end is gone.
    bool ApplyGas(const GasMixture &mixture);
    bool RemoveGas();
    std::optional<GasMixture> AppliedGas() const;
    std::optional<FaultSettings> Faults() const;
    bool SetFaults(const FaultSettings &faults);

private:
    SimulatorConnection();

    std::unique_ptr<InProcessBackend> m_backend; // until taken
    QPointer<InProcessBackend> m_inProcess;
    std::unique_ptr<EmbeddedSimulator> m_terminal;
};

} // namespace kqsim
