/*
 * Stands in for the port back-end that the link drives, so that tests control what arrives and
 * when. Output() records each transmitted frame and asks for an answer: first the next scripted
 * entry, otherwise the responder. The chunks of that answer are only queued by Push(), never
 * handed over during the send itself. Queued chunks reach the link either one per event-loop pass
 * through a zero-delay timer, or all at once through Flush(). Each delivered chunk is appended to
 * the input buffer, followed by a receive event (2) whose handler takes the bytes through Input().
 * SetLines() stores the modem lines before it raises event 3, so ModemStatus() already reports
 * them to the handler.
 */
#include "fake_port.h"

#include "instrument/framing.h"

#include <QTimer>

// Frames start with STX and the four-character address "0001", so the body begins at index 5 and
// ends at the last ETX. A frame shorter than 5 bytes, or with no ETX at index 5 or later
// (lastIndexOf gives -1), yields an empty body.
QByteArray BodyOf(const QByteArray &frame)
{
    const int etx = frame.lastIndexOf(Wire::ETX);
    if (frame.size() < 5 || etx < 5)
        return {};
    return frame.mid(5, etx - 5);
}

// Built the same way as a request frame. The header gives 4 as the default terminator, and tests
// pass ETB for blocks that are followed by more.
QByteArray Reply(const QByteArray &body, char terminator)
{
    return BuildFrame(body, terminator);
}

FakePort::FakePort(bool available, QObject *parent)
    : PortBackendBase(0, QStringLiteral("9600,n,8,1"), parent), m_available(available)
{
}

QList<QByteArray> FakePort::SentBodies() const
{
    QList<QByteArray> bodies;
    for (const QByteArray &frame : sent)
        bodies.append(BodyOf(frame));
    return bodies;
}

// Records the frame even when the port is closed, and counts such sends separately.
void FakePort::Output(const QByteArray &bytes)
{
    sent.append(bytes);
    if (!m_open)
        ++sentWhileClosed;
    QList<QByteArray> answer;
    // Each sent frame consumes one scripted entry, even an empty one. The responder is asked only
    // when no scripted entry is left.
    if (!m_script.isEmpty())
        answer = m_script.takeFirst();
    else if (m_responder)
        answer = m_responder(bytes);
    // The answer is only queued, so the link sees it after the send has returned: on a later
    // event-loop pass or at Flush().
    for (const QByteArray &chunk : answer)
        Push(chunk);
}

void FakePort::Push(const QByteArray &chunk)
{
    m_pending.append(chunk);
    ScheduleDelivery();
}

void FakePort::ScheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    // The flag keeps at most one zero-delay timer outstanding however many chunks are pushed. It
    // is cleared first in the callback so that the callback can schedule the next delivery.
    m_deliveryScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_deliveryScheduled = false;
        // One chunk per event-loop pass, so each is its own receive event and
        // the link's handling of one may change what happens to the next.
        if (m_pending.isEmpty())
            return;
        // The queue may already be empty when the timer fires, because Flush() can empty it after
        // the timer was set; the check just above returns early in that case. Otherwise one chunk
        // moves into the input, and a further pass is scheduled if more remain.
        m_input.append(m_pending.takeFirst());
        if (!m_pending.isEmpty())
            ScheduleDelivery();
        emit CommEvent(2);
    });
}

void FakePort::Flush()
{
    // The queue is checked again after each event. Chunks queued while an event is being handled,
    // such as an answer to a repeat, are therefore delivered in the same call. Any zero-delay
    // timer still outstanding later finds nothing to deliver.
    while (!m_pending.isEmpty()) {
        m_input.append(m_pending.takeFirst());
        emit CommEvent(2);
    }
}

QByteArray FakePort::Input()
{
    QByteArray out;
    // swap() hands over everything appended since the last read and leaves the buffer empty.
    out.swap(m_input);
    return out;
}

void FakePort::SetLines(int lines)
{
    m_lines = lines;
    // The lines are stored before the event, so a handler that reads ModemStatus() sees the new
    // value.
    emit CommEvent(3);
}
