#pragma once
// Infrared back-end. This build has no infrared adapter support: the back-end
// reports itself unavailable, so the link always selects the serial port. It
// keeps the port properties it is given so reads return what was written.

#include "port_backend.h"

class IrdaBackend : public PortBackend
{
    Q_OBJECT
public:
    using PortBackend::PortBackend;

    bool Available() const override { return false; }

    qint16 CommPort() const override { return m_commPort; }
    void CommPort(qint16 number) override { m_commPort = number; }
    QString PortName() const override { return m_portName; }
    void PortName(const QString &name) override { m_portName = name; }
    QString Settings() const override { return m_settings; }
    void Settings(const QString &settings) override { m_settings = settings; }
    bool PortOpen() const override { return false; }
    void PortOpen(bool) override {}
    bool DTREnable() const override { return m_dtr; }
    void DTREnable(bool on) override { m_dtr = on; }
    bool RTSEnable() const override { return m_rts; }
    void RTSEnable(bool on) override { m_rts = on; }
    qint16 Handshaking() const override { return m_handshaking; }
    void Handshaking(qint16 mode) override { m_handshaking = mode; }

    void Output(const QByteArray &) override {}
    QByteArray Input() override { return {}; }
    int ModemStatus() const override { return 0; }

private:
    qint16 m_commPort = 0;
    QString m_portName;
    QString m_settings = QStringLiteral("9600,n,8,1");
    bool m_dtr = false;
    bool m_rts = false;
    qint16 m_handshaking = Handshake::None;
};
