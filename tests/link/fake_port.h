#pragma once
// A scripted port back-end for link tests. Every frame the link sends is
// recorded; a responder (or a queue of scripted answers) gives the chunks the
// "instrument" sends back, each chunk one receive event. Chunks are queued
// and delivered from the event loop, or at once with Flush().

#include "link/port_backend_base.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The body of a frame: what lies between the station address and ETX.
QByteArray BodyOf(const QByteArray &frame);
// A reply frame as the instrument sends it: STX "0001" body ETX checksum term.
QByteArray Reply(const QByteArray &body, char terminator = 4);

class FakePort : public PortBackendBase
{
    Q_OBJECT
public:
    // Chunks to deliver in answer to a sent frame; empty: no answer.
    using Responder = std::function<QList<QByteArray>(const QByteArray &frame)>;

    explicit FakePort(bool available = true, QObject *parent = nullptr);

    void Respond(Responder responder) { m_responder = std::move(responder); }
    // Answers used one per sent frame, before the responder is asked.
    void Script(const QList<QList<QByteArray>> &answers) { m_script.append(answers); }

    // Queue a chunk as if the instrument sent it unasked.
    void Push(const QByteArray &chunk);
    // Whether chunks are queued for delivery.
    bool Pending() const { return !m_pending.isEmpty(); }
    // Deliver every queued chunk now, each as one receive event.
    void Flush();
    // Set the modem lines and report the change (event 3).
    void SetLines(int lines);
    // Report any event code.
    void Raise(int code) { emit CommEvent(code); }

    QList<QByteArray> sent;        // every frame, as transmitted
    QList<QByteArray> SentBodies() const;
    int sentWhileClosed = 0;     // frames transmitted into a closed port
    int socketError = 0;
    int polls = 0;
    int tickCalls = 0;

    bool Available() const override { return m_available; }
    void SetAvailable(bool available) { m_available = available; }
    bool PortOpen() const override { return m_open; }
    void PortOpen(bool open) override { m_open = open; }
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    int ModemStatus() const override { return m_lines; }
    int SocketError() const override { return socketError; }
    void Poll() override { ++polls; }
    void TimeBaseTick() override { ++tickCalls; }

private:
    void ScheduleDelivery();

    Responder m_responder;
    QList<QList<QByteArray>> m_script;
    QList<QByteArray> m_pending;
    QByteArray m_input;
    bool m_deliveryScheduled = false;
    bool m_available = true;
    bool m_open = true;
    int m_lines = 0;
};
