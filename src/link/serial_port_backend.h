#pragma once
// Serial back-end on QSerialPort: raw bytes, receive and error events, and
// modem-line changes found by polling the lines on the link's time base.

#include "port_backend_base.h"

#include <QSerialPort>

#include <optional>

// Decides, reading by reading, which modem-line changes the serial back-end
// reports. Lines that cannot be read from the start (a pseudo-terminal, some
// adapters) are reported on once, so probing starts, and after a few more
// failed readings no longer read. A failed reading of lines that were read
// before is passed over: the next reading still finds an unplugged device.
class ModemLineWatch
{
public:
    // The port has just opened: the lines count as off.
    void Restart();
    // One reading, as ModemLine bits; nullopt when the lines could not be
    // read. Returns the event to report (CommCode::CtsChange or DsrChange),
    // or 0 for none.
    int Update(std::optional<int> lines);
    // The lines as last reported.
    int Lines() const { return m_lines; }
    // False once the lines are known to be unreadable.
    bool Reading() const { return m_reading; }
    // Failed readings, none ever successful, after which the lines are taken
    // as unreadable.
    static constexpr int UnreadableAfter = 5;

private:
    int m_lines = 0;
    bool m_reported = false;
    bool m_everRead = false;
    int m_failures = 0;
    bool m_reading = true;
};

class SerialPortBackend : public PortBackendBase
{
    Q_OBJECT
public:
    explicit SerialPortBackend(QObject *parent = nullptr);
    ~SerialPortBackend() override;

    bool PortOpen() const override;
    void PortOpen(bool open) override;
    QString OpenError() const override { return m_openError; }
    bool OpenDenied() const override { return m_openDenied; }

    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    int ModemStatus() const override { return m_lines.Lines(); }
    void TimeBaseTick() override;

    // Port name CommPort stands for on this platform: "COMn" on Windows,
    // the n-th standard serial device elsewhere.
    static QString DefaultPortName(qint16 commPort);

protected:
    QString UnnamedPortName() const override { return DefaultPortName(CommPort()); }
    // Only a text of the form "baud,parity,data,stop" is taken.
    std::optional<QString> AcceptedSettings(const QString &settings) const override;
    void PropertyChanged(Property property) override;

private:
    void ApplySettings();
    void ApplyLines();
    void OnError(QSerialPort::SerialPortError error);
    void PollLines();
    void DeviceGone();
    // The port's device node no longer exists (a device path only).
    bool NodeVanished() const;

    QSerialPort m_port;
    QString m_openError;
    bool m_openDenied = false;
    ModemLineWatch m_lines;
    bool m_polling = false;       // errors raised by a line poll are not port errors
    bool m_readFailed = false;    // a failed read not yet reported
};

// Parses "baud,parity,data,stop". False when the text is not of that form.
struct SerialSettings
{
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};
bool ParseSerialSettings(const QString &text, SerialSettings *out);
