// The link object: port properties, persisted properties, the serial log
// entry point and the transaction engine (send, receive, frame loop, time
// base).

#include "link/kqif.h"

#include "messages/messages.h"
#include "instrument/command_set.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/response_parser.h"
#include "link/irda_backend.h"
#include "link/property_store.h"
#include "link/serial_port_backend.h"

#include <QCoreApplication>
#include <limits>

QString GeneralDateText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString ElapsedText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

namespace {
QString NowText()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// Status after a line drop or a line error that ends the transaction: a
// waiting request fails; a failure or cancellation not yet seen by the
// waiting operation stays what it is (a read error followed by the device
// vanishing must not turn into a success); otherwise "completed".
qint32 StatusAfterLineEvent(qint32 status, bool waiting)
{
    if (waiting || status == LinkStatus::Failed)
        return LinkStatus::Failed;
    if (status == LinkStatus::Cancelled)
        return status;
    return LinkStatus::Done;
}
} // namespace

uclKqif::uclKqif(QObject *parent)
    : uclKqif(nullptr, nullptr, parent)
{
}

uclKqif::uclKqif(std::unique_ptr<PortBackend> serial, std::unique_ptr<PortBackend> irda, QObject *parent)
    : QObject(parent), m_serial(std::move(serial)), m_irda(std::move(irda))
{
    if (!m_serial)
        m_serial = std::make_unique<SerialPortBackend>();
    if (!m_irda)
        m_irda = std::make_unique<::IrdaBackend>();
    Init();
}

uclKqif::~uclKqif()
{
    // Nothing a back-end reports while it shuts down reaches a half-destroyed
    // link.
    m_timer.stop();
    m_serial->disconnect(this);
    m_irda->disconnect(this);
}

void uclKqif::Init()
{
    // Start-up configuration of the serial back-end: no handshaking, both
    // control lines off, 115200 baud; the port stays closed.
    m_serial->Handshaking(Handshake::None);
    m_serial->RTSEnable(false);
    m_serial->DTREnable(false);
    m_serial->Settings(QStringLiteral("115200,n,8,1"));
    m_irda->PortOpen(false);

    connect(m_serial.get(), &PortBackend::CommEvent, this, &uclKqif::OnSerialEvent);
    connect(m_irda.get(), &PortBackend::CommEvent, this, &uclKqif::OnIrdaEvent);

    m_irdaPoll = 5;
    m_linkMode = LinkModes::Off;
    m_status = LinkStatus::Nothing;
    m_retryCount = 0;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &uclKqif::Tick);
    m_timer.start();
}

// ---------------------------------------------------------------- port

PortBackend *uclKqif::ActiveBackend() const
{
    if (!m_serialComm && m_irda->Available())
        return m_irda.get();
    return m_serial.get();
}

qint16 uclKqif::CommPort() const
{
    return ActiveBackend()->CommPort();
}

void uclKqif::CommPort(qint16 number)
{
    m_serial->CommPort(number);
}

QString uclKqif::PortName() const
{
    return m_serial->PortName();
}

void uclKqif::PortName(const QString &name)
{
    m_serial->PortName(name);
}

QString uclKqif::Settings() const
{
    return ActiveBackend()->Settings();
}

void uclKqif::Settings(const QString &settings)
{
    ActiveBackend()->Settings(settings);
    MarkChanged(QStringLiteral("Settings"));
}

bool uclKqif::PortOpen() const
{
    return ActiveBackend()->PortOpen();
}

void uclKqif::PortOpen(bool open)
{
    ActiveBackend()->PortOpen(open);
}

bool uclKqif::DTREnable() const
{
    return ActiveBackend()->DTREnable();
}

void uclKqif::DTREnable(bool on)
{
    ActiveBackend()->DTREnable(on);
    MarkChanged(QStringLiteral("DTREnable"));
}

bool uclKqif::RTSEnable() const
{
    return ActiveBackend()->RTSEnable();
}

void uclKqif::RTSEnable(bool on)
{
    ActiveBackend()->RTSEnable(on);
    MarkChanged(QStringLiteral("RTSEnable"));
}

qint16 uclKqif::Handshaking() const
{
    return ActiveBackend()->Handshaking();
}

void uclKqif::Handshaking(qint16 mode)
{
    ActiveBackend()->Handshaking(mode);
    MarkChanged(QStringLiteral("Handshaking"));
}

void uclKqif::Enabled(bool on)
{
    m_enabled = on;
    MarkChanged(QStringLiteral("Enabled"));
}

void uclKqif::TimerEnabled(bool on)
{
    if (on && !m_timer.isActive())
        m_timer.start(m_tickInterval);
    else if (!on)
        m_timer.stop();
}

void uclKqif::TickInterval(int ms)
{
    m_tickInterval = ms < 1 ? 1 : ms;
    m_timer.setInterval(m_tickInterval);
}

void uclKqif::ReadProperties(const PropertyStore &store)
{
    m_enabled = store.Read(QStringLiteral("Enabled"), true).toBool();
    bool ok = false;
    const int port = store.Read(QStringLiteral("CommPort"), 4).toInt(&ok);
    m_serial->CommPort(ok && port >= std::numeric_limits<qint16>::min()
                               && port <= std::numeric_limits<qint16>::max()
                           ? static_cast<qint16>(port)
                           : qint16(4));
    m_serial->DTREnable(store.Read(QStringLiteral("DTREnable"), false).toBool());
    m_serial->RTSEnable(store.Read(QStringLiteral("RTSEnable"), false).toBool());
    m_serial->Settings(store.Read(QStringLiteral("Settings"), QStringLiteral("9600,n,8,1")).toString());
}

void uclKqif::WriteProperties(PropertyStore &store) const
{
    store.Write(QStringLiteral("Enabled"), m_enabled);
    store.Write(QStringLiteral("CommPort"), static_cast<int>(m_serial->CommPort()));
    store.Write(QStringLiteral("DTREnable"), m_serial->DTREnable());
    store.Write(QStringLiteral("RTSEnable"), m_serial->RTSEnable());
    store.Write(QStringLiteral("Settings"), m_serial->Settings());
}

// ---------------------------------------------------------------- log

void uclKqif::AddLog(const QString &text)
{
    // A line that cannot be written is dropped; the protocol goes on.
    m_log.WriteLine(text);
}

// ---------------------------------------------------------------- properties

bool uclKqif::Timeout(qint16 seconds)
{
    const qint32 ticks = static_cast<qint32>(seconds) * 10;
    if (ticks > std::numeric_limits<qint16>::max() || ticks < std::numeric_limits<qint16>::min())
        return false;
    m_timeoutTicks = ticks;
    return true;
}

void uclKqif::Status(qint32 value)
{
    m_status = value;
}

void uclKqif::Instrument(clsInstrument *record)
{
    if (record)
        m_instrument = record;
}

qint32 uclKqif::FactCal(int i) const
{
    return i >= 0 && i < 5 ? m_factCal[static_cast<size_t>(i)] : 0;
}

void uclKqif::FactCal(int i, qint32 value)
{
    if (i >= 0 && i < 5)
        m_factCal[static_cast<size_t>(i)] = value;
}

bool uclKqif::LastReplyWasExactEcho() const
{
    return !m_lastFrameReceived.isEmpty() && m_lastFrameReceived == m_lastFrameSent;
}

void uclKqif::BinDumpPath(const QString &path)
{
    m_binDumpPath = path;
    MarkChanged(QStringLiteral("BinDumpPath"));
}

// ---------------------------------------------------------------- engine

void uclKqif::DataSend(const QByteArray &frame, bool resetRetries)
{
    m_rxBuffer.clear();
    PortBackend *port = ActiveBackend();
    port->Output(frame);
    emit StsTransmit();
    m_replySeen = false;
    m_lastFrameSent = frame;
    if (frame.size() < 6 || (frame.at(5) != Wire::ACK && frame.at(5) != Wire::NAK))
        m_requestFrame = frame;
    m_countdown = static_cast<qint16>(m_timeoutTicks);
    if (resetRetries)
        m_retryCount = 0;
    Log(LoadMessage(Msg::SentLine, {RenderFrame(frame)}));
}

qint32 uclKqif::DisConnect()
{
    m_tickCounter = 0;
    m_status = LinkStatus::Idle;
    return 0;
}

bool uclKqif::ParseResponse(const QByteArray &frame)
{
    return ::ParseResponse(frame, m_instrument, *this);
}

// ACK or NAK followed by `length` characters of the request's body, ended
// with ETB. The prefix is taken from the request that started the transfer,
// not from the previous acknowledgement.
QByteArray uclKqif::HandshakeFrame(char control, int length) const
{
    QByteArray body(1, control);
    body.append(m_requestFrame.mid(5, length));
    return BuildFrame(body, Wire::ETB);
}

bool uclKqif::NeverRepeated(const QByteArray &frame)
{
    return frame.contains("UX,W") || frame.contains("XC,W") || frame.contains("SZ,W")
        || frame.contains("S1,W");
}

bool uclKqif::Waiting() const
{
    return m_status == LinkStatus::ListTransfer || m_status == LinkStatus::WaitRead
        || m_status == LinkStatus::WaitWrite || m_status == LinkStatus::BlockTransfer;
}

void uclKqif::OnSerialEvent(int code)
{
    if (!m_serial->PortOpen())
        return;
    switch (code) {
    case CommCode::Receive:
        emit StsTransmit();
        m_replySeen = true;
        Receive(m_serial->Input());
        break;
    case CommCode::CtsChange:
    case CommCode::DsrChange:
        LineChange(m_serial->ModemStatus());
        break;
    case CommCode::DeviceLost: {
        const QString text = LoadMessage(Msg::PortLost, {m_serial->PortName(), NowText()});
        Log(text);
        emit InterMessage(text);
        break;
    }
    case CommCode::Break:
    case CommCode::Frame:
    case CommCode::Overrun:
    case CommCode::RxOver:
    case CommCode::RxParity:
    case CommCode::TxFull:
    case CommCode::DeviceControl:
        LineError(code);
        break;
    default:
        break;
    }
}

void uclKqif::OnIrdaEvent(int code)
{
    if (!m_irda->PortOpen())
        return;
    switch (code) {
    case CommCode::Receive:
        emit StsTransmit();
        m_replySeen = true;
        Receive(m_irda->Input());
        emit StsIdle();
        break;
    case CommCode::IrdaConnected:
        if (m_linkMode == LinkModes::Off) {
            Log(LoadMessage(Msg::ConnectedLog, {NowText()}));
            m_retryCount = 0;
            m_rxBuffer.clear();
            m_tickCounter = 0;
            m_linkMode = LinkModes::Probing;
        }
        break;
    case CommCode::IrdaSocketError: {
        m_status = LinkStatus::Failed;
        const int error = m_irda->SocketError();
        Log(QStringLiteral("Soket Error[%1](%2)").arg(NowText()).arg(error));
        emit IrDAError(error);
        break;
    }
    default:
        m_status = LinkStatus::Failed;
        Log(QStringLiteral("IrDA Error[%1][%2] (%3)").arg(NowText()).arg(code).arg(m_irda->SocketError()));
        break;
    }
}

void uclKqif::Receive(const QByteArray &bytes)
{
    if (m_draining) {
        m_quietTicks = 0;
        return;
    }
    if (m_status != LinkStatus::BlockTransfer)
        m_rxBuffer.append(bytes);
    if (m_cancel) {
        m_status = LinkStatus::Cancelled;
        m_rxBuffer.clear();
        return;
    }
    if (m_status == LinkStatus::BlockTransfer)
        WriteBlockBytes(bytes);
    FrameLoop();
}

void uclKqif::FrameLoop()
{
    for (;;) {
        const int etb = m_rxBuffer.indexOf(Wire::ETB);
        const int eot = m_rxBuffer.indexOf(Wire::EOT);
        const int cr = m_rxBuffer.indexOf(Wire::CR);
        if (etb < 0 && eot < 0 && cr < 0)
            return;
        int end = -1;
        if (etb >= 0 && (eot < 0 || etb < eot))
            end = etb;
        else
            end = eot;

        if (end < 0) {
            // A CR but no frame end. A frame that has started (STX before the
            // CR) is still arriving: wait for the rest. Anything else is a bad
            // reply: repeat the request at once while repeats remain.
            const int stx = m_rxBuffer.indexOf(Wire::STX);
            if (stx >= 0 && stx < cr)
                return;
            if (!Waiting()) {
                // Noise on a line where nothing is asked: never a reason to
                // send a command the user did not ask for.
                m_rxBuffer.clear();
                return;
            }
            if (m_retryCount < m_retry) {
                ++m_retryCount;
                if (m_retryCount > 1)
                    emit ConnectRetry(m_retryCount);
                // The requests that are never sent twice (clears, default
                // reset, zero calibration) are left to the time-out here too.
                if (NeverRepeated(m_lastFrameSent))
                    m_rxBuffer.clear();
                else
                    DataSend(m_lastFrameSent, false);
            } else {
                m_status = LinkStatus::Failed;
                m_rxBuffer.clear();
            }
            return;
        }

        const QByteArray frame = m_rxBuffer.left(end + 1);
        m_rxBuffer.remove(0, end + 1);
        Log(LoadMessage(Msg::ReceivedLine, {RenderFrame(frame)}));
        if (::AnswersAnotherRequest(frame, m_requestFrame)) {
            // Taken into the record like any reply, but it neither completes
            // nor fails the request that waits: that one's own answer is
            // still to come.
            Log(QStringLiteral("<<< Reply to another command >>>"));
            ParseResponse(frame);
            continue;
        }
        m_lastFrameReceived = frame;
        const bool accepted = ParseResponse(frame);
        const char terminator = frame.at(frame.size() - 1);

        if (!Waiting()) {
            // Nothing is asked: a frame, or line noise ending in ETB or EOT,
            // is never answered with an acknowledgement or a repeat the user
            // did not ask for, and leaves the retry count alone.
            if (accepted && terminator != Wire::ETB)
                m_status = LinkStatus::Done;
            continue;
        }

        if (accepted) {
            const bool listBlock = m_status == LinkStatus::ListTransfer;
            if (terminator == Wire::ETB) {
                const int k = m_requestFrame.contains("IH") ? 7 : 5;
                DataSend(HandshakeFrame(Wire::ACK, k), true);
            } else {
                m_status = LinkStatus::Done;
            }
            if (listBlock)
                emit ListBlock(++m_listBlocks, m_listBytes);
            continue;
        }

        if (m_retryCount >= m_retry) {
            m_status = LinkStatus::Failed;
            continue;
        }
        ++m_retryCount;
        if (m_status == LinkStatus::WaitRead || m_status == LinkStatus::WaitWrite) {
            if (!NeverRepeated(m_lastFrameSent))
                DataSend(m_lastFrameSent, false);
        } else {
            const int k = m_requestFrame.contains("IH") ? 7 : 5;
            DataSend(HandshakeFrame(Wire::NAK, k), false);
        }
    }
}

void uclKqif::LineChange(int modemStatus)
{
    ++m_lineChanges;
    if (modemStatus & (ModemLine::Cts | ModemLine::Dsr)) {
        // Probing takes the status over; a request still waiting would be
        // ended by a probe, or completed by the probe's reply (a FLASH block
        // would take that reply as its data). It fails now.
        if (m_linkMode != LinkModes::Probing && Waiting())
            m_status = LinkStatus::Failed;
        m_linkMode = LinkModes::Probing;
        m_retryCount = 0;
        return;
    }
    // Both lines off: the instrument or the cable is gone. A waiting request
    // fails; it is not reported as completed.
    m_linkMode = LinkModes::Off;
    m_status = StatusAfterLineEvent(m_status, Waiting());
    m_retryCount = 0;
    emit OnDisconnect();
}

void uclKqif::LineError(int code)
{
    const QString now = NowText();
    switch (code) {
    case CommCode::Break:
        Log(LoadMessage(Msg::BreakSignalFound, {now}));
        break;
    case CommCode::Frame:
        Log(LoadMessage(Msg::FramingError, {now}));
        m_status = LinkStatus::Failed;
        break;
    case CommCode::Overrun:
        Log(LoadMessage(Msg::PortOverrun, {now}));
        m_status = LinkStatus::Failed;
        break;
    case CommCode::RxOver:
        Log(LoadMessage(Msg::ReceiveBufferOverflow, {now}));
        m_status = LinkStatus::Failed;
        break;
    case CommCode::RxParity:
        Log(LoadMessage(Msg::ParityError, {now}));
        m_status = LinkStatus::Failed;
        break;
    case CommCode::TxFull:
        if (m_linkMode == LinkModes::Probing)
            break;
        Log(LoadMessage(Msg::SendBufferOverflow, {now}));
        m_status = StatusAfterLineEvent(m_status, Waiting());
        break;
    case CommCode::DeviceControl:
        Log(LoadMessage(Msg::DeviceControlMemoryError, {now}));
        m_status = StatusAfterLineEvent(m_status, Waiting());
        break;
    default:
        break;
    }
}

void uclKqif::Tick()
{
    ++m_tickCounter;
    ++m_totalTicks;

    // Modem-line changes of the serial port are found on the time base.
    m_serial->TimeBaseTick();

    // The drain after an abandoned FLASH block ends once the line has been
    // quiet for a time-out period (at the latest after ten of them).
    if (m_draining) {
        const quint32 period = m_timeoutTicks > 0 ? quint32(m_timeoutTicks) : 1u;
        if (++m_quietTicks >= period || ++m_drainTicks >= 10 * period)
            m_draining = false;
    }

    // Connection: probe for the instrument about every 1.2 s.
    if (m_linkMode == LinkModes::Probing) {
        if (m_status != LinkStatus::WaitRead) {
            Log(LoadMessage(Msg::StartupConnectStartedLog));
            if (m_retryCount < m_retry) {
                ++m_retryCount;
                if (m_retryCount % 5 == 0 && m_retryCount > 1)
                    emit ConnectRetry(m_retryCount / 5);
                m_status = LinkStatus::WaitRead;
                DataSend(BuildFrame("RC,R,", Wire::EOT), false);
            } else {
                m_status = LinkStatus::Nothing;
                m_linkMode = LinkModes::Off;
                emit AlarmMessage(LoadMessage(Msg::NoResponseConnect));
            }
            m_tickCounter = 0;
        } else if (m_tickCounter > 10) {
            m_status = LinkStatus::Nothing;
            m_tickCounter = 0;
        }
    }

    // Time-outs and repeats while connected; and for a request made while
    // the link is off (the instrument unplugged or switched off), which
    // would otherwise wait for ever.
    if (m_linkMode == LinkModes::Connected || (m_linkMode == LinkModes::Off && Waiting())) {
        if (m_countdown >= 1) {
            --m_countdown;
        } else if (m_retryCount < m_retry) {
            ++m_retryCount;
            switch (m_status) {
            case LinkStatus::ListTransfer:
                if (m_lastFrameSent.endsWith(Wire::EOT))
                    DataSend(m_lastFrameSent, false);
                else
                    DataSend(HandshakeFrame(Wire::NAK, 5), false);
                break;
            case LinkStatus::WaitRead:
            case LinkStatus::WaitWrite:
                if (!NeverRepeated(m_lastFrameSent))
                    DataSend(m_lastFrameSent, false);
                break;
            case LinkStatus::BlockTransfer:
                Log(QStringLiteral("= timeout ="));
                m_binaryRetry = true;
                m_cancel = true;
                m_draining = true;
                m_quietTicks = 0;
                m_drainTicks = 0;
                break;
            default:
                break;
            }
        } else {
            switch (m_status) {
            case LinkStatus::Idle:
            case LinkStatus::Done:
                break;
            case LinkStatus::Cancelled:
                m_status = LinkStatus::Idle;
                break;
            default:
                m_status = LinkStatus::Failed;
                m_replySeen = false;
                break;
            }
        }
    }

    // Infrared housekeeping every sixth tick.
    if (m_irdaPoll < 1) {
        m_irda->Poll();
        m_irdaPoll = 5;
    } else {
        --m_irdaPoll;
    }

    // Current-reading poll every 10 ticks (1 s).
    if (m_runDensty && ++m_denstyTicks >= 10) {
        m_denstyTicks = 0;
        DenstyPoll();
    }
}

void uclKqif::DenstyPoll()
{
    switch (m_status) {
    case LinkStatus::Idle:
    case LinkStatus::Done:
        m_status = LinkStatus::WaitRead;
        m_retryCount = 0;
        DataSend(BuildFrame("DN,R,", Wire::EOT), true);
        break;
    case LinkStatus::WaitRead:
        Log(LoadMessage(Msg::ReadingTimeout, {NowText()}));
        m_status = LinkStatus::Idle;
        break;
    default:
        break;
    }
}

void uclKqif::RunDensty(bool on)
{
    if (!on && m_runDensty) {
        WaitWhileStatus(LinkStatus::WaitRead);
        m_runDensty = false;
    } else if (on && !m_runDensty) {
        m_runDensty = true;
        m_tickCounter = 0;
        m_denstyTicks = 0;
    }
}

// ---------------------------------------------------------------- reply context

void uclKqif::ModelAnswered()
{
    if (m_linkMode == LinkModes::Connected)
        return;
    m_linkMode = LinkModes::Connected;
    emit OnConnect();
    Log(LoadMessage(Msg::StartupConnectFinishedLog));
}

void uclKqif::ReadingsArrived(const std::array<float, 5> &values)
{
    emit Densty(values[0], values[1], values[2], values[3], values[4]);
}

// ---------------------------------------------------------------- waiting

void uclKqif::ForwardMessage(Forward forward)
{
    if (forward == Forward::None || !m_instrument)
        return;
    const QString text = m_instrument->MessageString();
    if (text.isEmpty())
        return;
    if (forward == Forward::Inst)
        emit InstMessage(text);
    else
        emit InterMessage(text);
    m_instrument->MessageString(QString());
}

void uclKqif::WaitWhileStatus(qint32 state, Forward forward)
{
    // A request is bounded by its time-out, counted on the time base: if the
    // time base is stopped meanwhile (a window closing while the request
    // waits), it runs on until the request has ended, then stops again.
    bool restarted = false;
    while (m_status == state) {
        if (!m_timer.isActive()) {
            m_timer.start(m_tickInterval);
            restarted = true;
        }
        ForwardMessage(forward);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (restarted)
        m_timer.stop();
    ForwardMessage(forward);
}

bool uclKqif::WaitTicks(quint32 ticks, bool cancellable)
{
    m_tickCounter = 0;
    const quint64 target = m_totalTicks + ticks;
    // As in WaitWhileStatus: the ticks waited for come even if the time base
    // is stopped meanwhile.
    bool restarted = false;
    while (m_totalTicks < target) {
        if (cancellable && m_cancel)
            break;
        if (!m_timer.isActive()) {
            m_timer.start(m_tickInterval);
            restarted = true;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (restarted)
        m_timer.stop();
    return !(cancellable && m_cancel);
}

void uclKqif::WaitForQuietLine()
{
    // Without a running time base nothing would end the drain.
    if (!m_timer.isActive())
        m_draining = false;
    while (m_draining)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool uclKqif::Request(const QByteArray &body, qint32 state, Forward forward)
{
    WaitForQuietLine();
    m_status = state;
    DataSend(BuildFrame(body, Wire::EOT), true);
    WaitWhileStatus(state, forward);
    return m_status == LinkStatus::Done;
}
