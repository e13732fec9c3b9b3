#pragma once
// Serial back-end on QSerialPort: raw bytes, receive and error events, and
// modem-line changes found by polling the lines on the link's time base.

#include "port_backend.h"

#include <QSerialPort>

class SerialPortBackend : public PortBackend
{
    Q_OBJECT
public:
    explicit SerialPortBackend(QObject *parent = nullptr);
    ~SerialPortBackend() override;

    qint16 CommPort() const override { return m_commPort; }
    void CommPort(qint16 number) override { m_commPort = number; }
    QString PortName() const override;
    void PortName(const QString &name) override { m_portName = name; }
    QString Settings() const override { return m_settings; }
    void Settings(const QString &settings) override;
    bool PortOpen() const override;
    void PortOpen(bool open) override;
    bool DTREnable() const override { return m_dtr; }
    void DTREnable(bool on) override;
    bool RTSEnable() const override { return m_rts; }
    void RTSEnable(bool on) override;
    qint16 Handshaking() const override { return m_handshaking; }
    void Handshaking(qint16 mode) override;

    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    int ModemStatus() const override { return m_lines; }
    void TimeBaseTick() override;

    // Port name CommPort stands for on this platform: "COMn" on Windows,
    // the n-th standard serial device elsewhere.
    static QString DefaultPortName(qint16 commPort);

private:
    void ApplySettings();
    void ApplyLines();
    void OnError(QSerialPort::SerialPortError error);
    void PollLines();
    void DeviceGone();

    QSerialPort m_port;
    qint16 m_commPort = 4;
    QString m_portName;
    QString m_settings = QStringLiteral("115200,n,8,1");
    bool m_dtr = false;
    bool m_rts = false;
    qint16 m_handshaking = Handshake::None;
    int m_lines = 0;              // last reported ModemLine bits
    bool m_linesChecked = false;  // first poll after opening done
    bool m_linesReadable = true;  // false: the device has no readable modem lines
    bool m_polling = false;       // errors raised by a line poll are not port errors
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
