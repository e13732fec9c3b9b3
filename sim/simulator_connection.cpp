/*
 * Builds the simulated instrument either as an in-process back-end or as an embedded simulator
 * serving a pseudo-terminal, then forwards state, gas and fault calls to whichever one exists.
 * m_terminal is checked first. Otherwise calls go through m_inProcess, a QPointer that keeps
 * tracking the back-end after TakeBackend hands ownership to the link and becomes null once that
 * back-end is destroyed, so calls then report false or nothing.
 */
#include "simulator_connection.h"

#include "embedded_simulator.h"
#include "inprocess_backend.h"

namespace kqsim {

SimulatorConnection::SimulatorConnection() = default;

SimulatorConnection::~SimulatorConnection()
{
    if (m_terminal)
        m_terminal->Stop();
}

std::unique_ptr<SimulatorConnection> SimulatorConnection::Start(SimulatorTransport transport,
                                                                const Options &options, QString *error)
{
    std::unique_ptr<SimulatorConnection> connection(new SimulatorConnection);
    // The choice depends on the requested transport and on whether the embedded simulator can run
    // here. The in-process path cannot fail, so error is left untouched on it.
    if (UseInProcessSimulator(transport, EmbeddedSimulator::Available())) {
        InProcessBackend::Options inProcess;
        inProcess.state = options.state;
        inProcess.timing = options.timing;
        inProcess.faults = options.faults;
        inProcess.gasTimeline = options.gasTimeline;
        inProcess.msPerLinkTick = options.msPerLinkTick;
        connection->m_backend = std::make_unique<InProcessBackend>(inProcess);
        connection->m_inProcess = connection->m_backend.get();
        return connection;
    }
    EmbeddedSimulator::Options terminal;
    terminal.state = options.state;
    terminal.timing = options.timing;
    terminal.faults = options.faults;
    terminal.gasTimeline = options.gasTimeline;
    connection->m_terminal = std::make_unique<EmbeddedSimulator>(terminal);
    // On failure the half-built connection is destroyed with its unique_ptr and the caller gets
    // null, with the reason in error.
    if (!connection->m_terminal->Start(error))
        return nullptr;
    return connection;
}

QString SimulatorConnection::PortName() const
{
    if (m_terminal)
        return m_terminal->PortName();
    return m_inProcess ? m_inProcess->PortName() : QString();
}

std::unique_ptr<PortBackend> SimulatorConnection::TakeBackend()
{
    // Hands ownership over at most once: a second call, or any call in the pseudo-terminal
    // variant, yields null because m_backend is then empty.
    return std::move(m_backend);
}

std::optional<State> SimulatorConnection::Snapshot() const
{
    if (m_terminal)
        return m_terminal->Snapshot();
    if (m_inProcess)
        return m_inProcess->Snapshot();
    return std::nullopt;
}

bool SimulatorConnection::ApplyGas(const GasMixture &mixture)
{
    // Each setter here uses the same order: terminal first, then the in-process device, and false
    // when neither is there.
    if (m_terminal)
        m_terminal->ApplyGas(mixture);
    else if (m_inProcess)
        m_inProcess->GetDevice().ApplyGas(mixture);
    else
        return false;
    return true;
}

bool SimulatorConnection::RemoveGas()
{
    if (m_terminal)
        m_terminal->RemoveGas();
    else if (m_inProcess)
        m_inProcess->GetDevice().RemoveGas();
    else
        return false;
    return true;
}

std::optional<GasMixture> SimulatorConnection::AppliedGas() const
{
    if (m_terminal)
        return m_terminal->AppliedGas();
    if (m_inProcess)
        return m_inProcess->GetDevice().AppliedGas();
    return std::nullopt;
}

std::optional<FaultSettings> SimulatorConnection::Faults() const
{
    if (m_terminal)
        return m_terminal->Faults();
    if (m_inProcess)
        return m_inProcess->GetDevice().Faults().Settings();
    return std::nullopt;
}

bool SimulatorConnection::SetFaults(const FaultSettings &faults)
{
    if (m_terminal)
        m_terminal->SetFaults(faults);
    else if (m_inProcess)
        m_inProcess->GetDevice().SetFaultSettings(faults);
    else
        return false;
    return true;
}

} // namespace kqsim
