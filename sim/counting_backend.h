/*
 * Wraps another port back-end, forwarding every call to it unchanged while tallying the bytes
 * written through Output and the bytes returned by Input. The wrapper owns the inner back-end and
 * re-emits its CommEvent signal as its own. It also runs an optional callback after each request
 * to open or close the port. Both counters start at zero and only grow until ResetCounts.
 */
#pragma once
// A port back-end that passes everything to another one and counts the bytes
// each way, so a benchmark or a test knows what went over the line.

#include "link/port_backend.h"

#include <functional>
#include <memory>

class CountingBackend : public PortBackend
{
public:
    // The inner back-end must not be null, since every member dereferences it.
    explicit CountingBackend(std::unique_ptr<PortBackend> inner) : m_inner(std::move(inner))
    {
        // A signal-to-signal connection, so listeners of the wrapper see the inner back-end's
        // events.
        connect(m_inner.get(), &PortBackend::CommEvent, this, &PortBackend::CommEvent);
    }

    qint64 BytesOut() const { return m_out; }
    qint64 BytesIn() const { return m_in; }
    void ResetCounts() { m_out = m_in = 0; }
    // Called after the port was opened or closed.
    std::function<void()> onPortChange;

    bool Available() const override { return m_inner->Available(); }
    qint16 CommPort() const override { return m_inner->CommPort(); }
    void CommPort(qint16 number) override { m_inner->CommPort(number); }
    QString PortName() const override { return m_inner->PortName(); }
    void PortName(const QString &name) override { m_inner->PortName(name); }
    QString Settings() const override { return m_inner->Settings(); }
    void Settings(const QString &settings) override { m_inner->Settings(settings); }
    bool PortOpen() const override { return m_inner->PortOpen(); }
    void PortOpen(bool open) override
    {
        // The callback runs after the inner call returns, both on opening and on closing, whether
        // or not the port state actually changed.
        m_inner->PortOpen(open);
        if (onPortChange)
            onPortChange();
    }
    bool DTREnable() const override { return m_inner->DTREnable(); }
    void DTREnable(bool on) override { m_inner->DTREnable(on); }
    bool RTSEnable() const override { return m_inner->RTSEnable(); }
    void RTSEnable(bool on) override { m_inner->RTSEnable(on); }
    qint16 Handshaking() const override { return m_inner->Handshaking(); }
    void Handshaking(qint16 mode) override { m_inner->Handshaking(mode); }
    void Output(const QByteArray &bytes) override
    {
        // Counts the size of every buffer handed over, before the inner back-end sees it.
        m_out += bytes.size();
        m_inner->Output(bytes);
    }
    QByteArray Input() override
    {
        const QByteArray bytes = m_inner->Input();
        m_in += bytes.size();
        return bytes;
    }
    int ModemStatus() const override { return m_inner->ModemStatus(); }
    int SocketError() const override { return m_inner->SocketError(); }
    void Poll() override { m_inner->Poll(); }
    void TimeBaseTick() override { m_inner->TimeBaseTick(); }

private:
    std::unique_ptr<PortBackend> m_inner;
    qint64 m_out = 0;
    qint64 m_in = 0;
};
