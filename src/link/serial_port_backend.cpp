#include "serial_port_backend.h"

#include <cerrno>

#include <QFileInfo>
#include <QMap>
#include <QStringList>

bool ParseSerialSettings(const QString &text, SerialSettings *out)
{
    static const QMap<QString, QSerialPort::Parity> parities{
        {QStringLiteral("n"), QSerialPort::NoParity},   {QStringLiteral("e"), QSerialPort::EvenParity},
        {QStringLiteral("o"), QSerialPort::OddParity},  {QStringLiteral("m"), QSerialPort::MarkParity},
        {QStringLiteral("s"), QSerialPort::SpaceParity}};
    static const QMap<QString, QSerialPort::StopBits> stops{{QStringLiteral("1"), QSerialPort::OneStop},
                                                           {QStringLiteral("1.5"), QSerialPort::OneAndHalfStop},
                                                           {QStringLiteral("2"), QSerialPort::TwoStop}};
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    SerialSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    const auto parity = parities.constFind(parts[1].trimmed().toLower());
    if (parity == parities.cend())
        return false;
    s.parity = *parity;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return false;
    s.dataBits = static_cast<QSerialPort::DataBits>(bits);
    const auto stop = stops.constFind(parts[3].trimmed());
    if (stop == stops.cend())
        return false;
    s.stopBits = *stop;
    if (out)
        *out = s;
    return true;
}

SerialPortBackend::SerialPortBackend(QObject *parent)
    : PortBackendBase(4, QStringLiteral("115200,n,8,1"), parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (m_port.isOpen())
            emit CommEvent(CommCode::Receive);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortBackend::OnError);
}

SerialPortBackend::~SerialPortBackend()
{
    if (m_port.isOpen())
        m_port.close();
}

QString SerialPortBackend::DefaultPortName(qint16 commPort)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(commPort);
#else
    return QStringLiteral("/dev/ttyS%1").arg(commPort > 0 ? commPort - 1 : 0);
#endif
}

std::optional<QString> SerialPortBackend::AcceptedSettings(const QString &settings) const
{
    if (!ParseSerialSettings(settings, nullptr))
        return std::nullopt;
    return settings.trimmed();
}

void SerialPortBackend::PropertyChanged(Property property)
{
    if (!m_port.isOpen())
        return;
    if (property != Property::Lines)
        ApplySettings();
    if (property != Property::Settings)
        ApplyLines();
}

bool SerialPortBackend::PortOpen() const
{
    return m_port.isOpen();
}

void SerialPortBackend::PortOpen(bool open)
{
    if (open == m_port.isOpen())
        return;
    if (!open) {
        m_port.close();
        return;
    }
    m_port.setPortName(PortName());
    m_openError.clear();
    m_readFailed = false;
    m_openDenied = false;
    if (!m_port.open(QIODevice::ReadWrite)) {
        // The caller reads PortOpen back; the reason is kept for its message.
        m_openError = m_port.errorString();
        m_openDenied = m_port.error() == QSerialPort::PermissionError;
        return;
    }
    m_port.clearError();
    // A refused property (an unsupported baud rate, say) never stops the
    // opening: the port stays open with what it accepted.
    ApplySettings();
    ApplyLines();
    // The lines start from "both off", so lines already on at opening count
    // as a change on the first poll.
    m_lines.Restart();
}

void SerialPortBackend::ApplySettings()
{
    SerialSettings s;
    if (!ParseSerialSettings(Settings(), &s))
        return;
    m_polling = true; // refusals are reported through PortOpen/Settings, not as events
    m_port.setBaudRate(s.baud);
    m_port.setParity(s.parity);
    m_port.setDataBits(s.dataBits);
    m_port.setStopBits(s.stopBits);
    switch (Handshaking()) {
    case Handshake::XonXoff:
        m_port.setFlowControl(QSerialPort::SoftwareControl);
        break;
    case Handshake::RtsCts:
    case Handshake::Both:
        m_port.setFlowControl(QSerialPort::HardwareControl);
        break;
    default:
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        break;
    }
    m_port.clearError();
    m_polling = false;
}

void SerialPortBackend::ApplyLines()
{
    m_polling = true;
    m_port.setDataTerminalReady(DTREnable());
    if (m_port.flowControl() != QSerialPort::HardwareControl)
        m_port.setRequestToSend(RTSEnable());
    m_port.clearError();
    m_polling = false;
}

void SerialPortBackend::Output(const QByteArray &bytes)
{
    if (m_port.isOpen())
        m_port.write(bytes);
}

QByteArray SerialPortBackend::Input()
{
    return m_port.readAll();
}

void SerialPortBackend::TimeBaseTick()
{
    if (!m_port.isOpen())
        return;
    // A device node that disappeared (USB converter unplugged) may not raise
    // an error until something is written: notice it on the time base too.
    if (NodeVanished()) {
        DeviceGone();
        return;
    }
    if (m_readFailed) {
        m_readFailed = false;
        emit CommEvent(CommCode::Overrun);
        if (!m_port.isOpen())
            return;
    }
    PollLines();
}

namespace {

// Reasons a read gives when the device itself is gone (hung up, unplugged).
bool DeviceGoneReason(const QString &reason)
{
    for (int code : {EIO, ENXIO, ENODEV, ENOENT}) {
        if (reason == qt_error_string(code))
            return true;
    }
    return false;
}

} // namespace

bool SerialPortBackend::NodeVanished() const
{
    return m_port.portName().startsWith(QLatin1Char('/')) && !QFileInfo::exists(m_port.portName());
}

void SerialPortBackend::DeviceGone()
{
    // Said as such, then both lines drop, then the port is closed.
    m_port.clearError();
    m_lines.Restart();
    m_readFailed = false;
    emit CommEvent(CommCode::DeviceLost);
    emit CommEvent(CommCode::CtsChange);
    if (m_port.isOpen())
        m_port.close();
}

void SerialPortBackend::PollLines()
{
    if (!m_lines.Reading())
        return;
    m_polling = true;
    m_port.clearError();
    const QSerialPort::PinoutSignals pins = m_port.pinoutSignals();
    const bool failed = m_port.error() != QSerialPort::NoError;
    m_port.clearError();
    m_polling = false;
    std::optional<int> lines;
    if (!failed) {
        lines = 0;
        if (pins & QSerialPort::ClearToSendSignal)
            *lines |= ModemLine::Cts;
        if (pins & QSerialPort::DataSetReadySignal)
            *lines |= ModemLine::Dsr;
    }
    if (const int event = m_lines.Update(lines))
        emit CommEvent(event);
}

void ModemLineWatch::Restart()
{
    *this = ModemLineWatch();
}

int ModemLineWatch::Update(std::optional<int> lines)
{
    if (!m_reading)
        return 0;
    if (!lines) {
        if (m_everRead)
            return 0;
        if (++m_failures >= UnreadableAfter)
            m_reading = false;
        if (m_reported)
            return 0;
        // No readable modem lines: both on, once, so the link starts probing.
        m_reported = true;
        m_lines = ModemLine::Cts | ModemLine::Dsr;
        return CommCode::CtsChange;
    }
    m_everRead = true;
    m_failures = 0;
    if (*lines == m_lines)
        return 0;
    const bool ctsChanged = (*lines ^ m_lines) & ModemLine::Cts;
    m_lines = *lines;
    m_reported = true;
    return ctsChanged ? CommCode::CtsChange : CommCode::DsrChange;
}

void SerialPortBackend::OnError(QSerialPort::SerialPortError error)
{
    if (m_polling || !m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
        // The device went away (a USB converter unplugged).
        DeviceGone();
        break;
    case QSerialPort::ReadError:
        // A read that fails because the device is no longer there (its node
        // vanished, the system says so, or a second read fails before the
        // next tick) is the device going away, not a line error. A lone
        // failed read is reported as a line error on the next tick.
        if (NodeVanished() || DeviceGoneReason(m_port.errorString()) || m_readFailed) {
            DeviceGone();
            break;
        }
        m_port.clearError();
        m_readFailed = true;
        break;
    case QSerialPort::WriteError:
        m_port.clearError();
        emit CommEvent(CommCode::TxFull);
        break;
    case QSerialPort::UnknownError:
        m_port.clearError();
        emit CommEvent(CommCode::DeviceControl);
        break;
    default:
        break;
    }
}
