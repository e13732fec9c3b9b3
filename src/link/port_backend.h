#pragma once
// The port back-end the link talks through: a serial port or an infrared
// adapter. The link sets the port properties, transmits raw bytes and is told
// about everything else through CommEvent(code).

#include <QByteArray>
#include <QObject>
#include <QString>

// Event codes a back-end reports through PortBackend::CommEvent.
namespace CommCode {
constexpr int Receive = 2;          // bytes are waiting: read them with Input()
constexpr int CtsChange = 3;        // modem lines changed: read ModemStatus()
constexpr int DsrChange = 4;
constexpr int Break = 1001;
constexpr int Frame = 1004;
constexpr int Overrun = 1006;
constexpr int RxOver = 1008;
constexpr int RxParity = 1009;
constexpr int TxFull = 1010;
constexpr int DeviceControl = 1011;
constexpr int DeviceLost = 1012;     // the device went away (unplugged): the port closes
constexpr int IrdaConnected = 1020;
constexpr int IrdaSocketError = 1021;
} // namespace CommCode

// Bits of ModemStatus().
namespace ModemLine {
constexpr int Cts = 0x10;
constexpr int Dsr = 0x20;
} // namespace ModemLine

// Handshaking modes as the link's property carries them.
namespace Handshake {
constexpr qint16 None = 0;
constexpr qint16 XonXoff = 1;
constexpr qint16 RtsCts = 2;
constexpr qint16 Both = 3;
} // namespace Handshake

class PortBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PortBackend() override = default;

    // Whether the device behind this back-end is present at all. The serial
    // back-end always is; the link uses the infrared one only when it is.
    virtual bool Available() const { return true; }

    virtual qint16 CommPort() const = 0;
    virtual void CommPort(qint16 number) = 0;
    // Device name used to open the port; an explicit name wins over CommPort.
    virtual QString PortName() const = 0;
    virtual void PortName(const QString &name) = 0;
    // "baud,parity,data,stop", e.g. "115200,n,8,1".
    virtual QString Settings() const = 0;
    virtual void Settings(const QString &settings) = 0;
    virtual bool PortOpen() const = 0;
    // Opening never throws or reports: read PortOpen() back.
    virtual void PortOpen(bool open) = 0;
    // Why the last opening failed (empty when it worked), and whether the
    // system refused access to the device.
    virtual QString OpenError() const { return QString(); }
    virtual bool OpenDenied() const { return false; }
    virtual bool DTREnable() const = 0;
    virtual void DTREnable(bool on) = 0;
    virtual bool RTSEnable() const = 0;
    virtual void RTSEnable(bool on) = 0;
    virtual qint16 Handshaking() const = 0;
    virtual void Handshaking(qint16 mode) = 0;

    // Sends the bytes as they are, in order, adding nothing.
    virtual void Output(const QByteArray &bytes) = 0;
    // All bytes received so far; empties the input.
    virtual QByteArray Input() = 0;
    // Current modem lines as ModemLine bits.
    virtual int ModemStatus() const = 0;
    // Last socket error number (infrared back-end); 0 otherwise.
    virtual int SocketError() const { return 0; }

    // Infrared housekeeping poll, called every sixth tick of the link.
    virtual void Poll() {}
    // Called on every tick of the link's time base (modem-line polling).
    virtual void TimeBaseTick() {}

signals:
    void CommEvent(int code);
};
