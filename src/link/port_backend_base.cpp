/*
 * Keeps the port properties for the back-ends. Each setter stores its value and then calls
 * PropertyChanged, so a subclass can apply it to an open device. Settings first passes the text
 * through AcceptedSettings; if it is refused, the old text stays and no change is reported.
 */
#include "link/port_backend_base.h"

PortBackendBase::PortBackendBase(qint16 commPort, QString settings, QObject *parent)
    : PortBackend(parent), m_commPort(commPort), m_settings(std::move(settings))
{
}

QString PortBackendBase::PortName() const
{
    return m_portName.isEmpty() ? UnnamedPortName() : m_portName;
}

void PortBackendBase::Settings(const QString &settings)
{
    std::optional<QString> accepted = AcceptedSettings(settings);
    if (!accepted)
        return;
    m_settings = std::move(*accepted);
    PropertyChanged(Property::Settings);
}

void PortBackendBase::DTREnable(bool on)
{
    m_dtr = on;
    PropertyChanged(Property::Lines);
}

void PortBackendBase::RTSEnable(bool on)
{
    m_rts = on;
    PropertyChanged(Property::Lines);
}

void PortBackendBase::Handshaking(qint16 mode)
{
    m_handshaking = mode;
    PropertyChanged(Property::Handshaking);
}
