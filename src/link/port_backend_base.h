#pragma once
// The port properties every back-end keeps the same way: each reads back
// what was last set. A back-end gives its defaults, may refuse a settings
// text it cannot use, and applies a change to its open device.

#include "port_backend.h"

#include <optional>

class PortBackendBase : public PortBackend
{
    Q_OBJECT
public:
    PortBackendBase(qint16 commPort, QString settings, QObject *parent = nullptr);

    qint16 CommPort() const override { return m_commPort; }
    void CommPort(qint16 number) override { m_commPort = number; }
    // The name given, else the back-end's name for a port without one.
    QString PortName() const override;
    void PortName(const QString &name) override { m_portName = name; }
    QString Settings() const override { return m_settings; }
    void Settings(const QString &settings) override;
    bool DTREnable() const override { return m_dtr; }
    void DTREnable(bool on) override;
    bool RTSEnable() const override { return m_rts; }
    void RTSEnable(bool on) override;
    qint16 Handshaking() const override { return m_handshaking; }
    void Handshaking(qint16 mode) override;

protected:
    enum class Property
    {
        Settings,
        Lines, // DTR or RTS
        Handshaking,
    };
    // PortName() while no name was given.
    virtual QString UnnamedPortName() const { return QString(); }
    // The settings text as kept, or nothing to refuse it (the old one stays).
    virtual std::optional<QString> AcceptedSettings(const QString &settings) const { return settings; }
    // A property was set; the back-end applies it to its device if open.
    virtual void PropertyChanged(Property) {}

private:
    qint16 m_commPort;
    QString m_portName;
    QString m_settings;
    bool m_dtr = false;
    bool m_rts = false;
    qint16 m_handshaking = Handshake::None;
};
