#include "inprocess_backend.h"

#include <algorithm>

namespace kqsim {

InProcessBackend::InProcessBackend() : InProcessBackend(Options()) {}

InProcessBackend::InProcessBackend(const Options &options, QObject *parent)
    : PortBackendBase(1, QStringLiteral("921600,n,8,1"), parent)
{
    if (options.msPerLinkTick > 0) {
        auto clock = std::make_unique<ManualSimClock>(QDateTime::currentMSecsSinceEpoch());
        m_tickClock = clock.get();
        m_clock = std::move(clock);
        m_msPerTick = options.msPerLinkTick;
    } else {
        m_clock = std::make_unique<SystemSimClock>();
    }
    m_device = std::make_unique<Device>(options.state, m_clock.get(), options.timing, options.seed);
    m_device->SetFaultSettings(options.faults);
    if (!options.gasTimeline.Empty())
        m_device->SetGasTimeline(options.gasTimeline);
    if (options.trace)
        m_device->SetTrace(options.trace);
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_due, &QTimer::timeout, this, &InProcessBackend::Deliver);
}

InProcessBackend::~InProcessBackend() = default;

void InProcessBackend::PortOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    m_input.clear();
    m_due.stop();
    m_lines = 0;
    m_linesReported = false;
    if (!open) {
        // As on a real line: what was under way is lost, and an instrument
        // that was switched off is on again for the next open.
        if (m_device->PoweredOn())
            m_device->ResetLine();
        else
            m_device->PowerOn();
    }
}

void InProcessBackend::Output(const QByteArray &bytes)
{
    if (!m_open)
        return;
    m_device->Receive(bytes);
    // Replies arrive from the event loop, never inside the caller's send.
    if (m_device->HasQueued())
        m_due.start(0);
}

QByteArray InProcessBackend::Input()
{
    QByteArray bytes;
    bytes.swap(m_input);
    return bytes;
}

void InProcessBackend::TimeBaseTick()
{
    if (!m_open)
        return;
    if (!m_linesReported) {
        // No modem lines to read: both are reported on once, so the link
        // starts probing, as with a pseudo-terminal.
        m_linesReported = true;
        m_lines = ModemLine::Cts | ModemLine::Dsr;
        emit CommEvent(CommCode::CtsChange);
    }
    if (m_tickClock) {
        m_tickClock->Advance(m_msPerTick);
        if (m_device->HasQueued())
            Deliver();
    }
}

void InProcessBackend::Deliver()
{
    if (!m_open)
        return;
    const QList<QByteArray> pieces = m_device->TakeDue();
    for (const QByteArray &piece : pieces) {
        if (!m_open)
            return;
        m_input += piece;
        emit CommEvent(CommCode::Receive);
    }
    const qint64 next = m_device->NextDueMs();
    if (next < 0 || !m_open) {
        m_due.stop();
    } else if (!m_tickClock) {
        m_due.start(int(std::clamp<qint64>(next - m_clock->NowMs(), 0, 600000)));
    }
    // On the link's clock the next tick delivers what is due then.
}

State InProcessBackend::Snapshot()
{
    m_device->Settle();
    return m_device->GetState();
}

} // namespace kqsim
