// The main window's port: the USB converter search and the opening, the
// link's persisted port properties and what the window says when the port
// cannot be opened.

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "link/kqif.h"
#include "link/port_backend.h"
#include "link/port_lock.h"
#include "link/serial_log.h"
#include "link/usb_finder.h"
#include "ui/main/main_window.h"

#include <QDir>
#include <QSettings>

namespace {
const char *const PortPropertiesFile = "KQ7300Port.ini";
// The converter's port settings.
const char *const ConverterSettings = "921600,n,8,1";
}

bool frmMain::FindUsbSerialPort()
{
    if (m_link->PortOpen())
        m_link->PortOpen(false);
    // The claim taken at start-up is this window's from now on.
    if (m_options.HeldPort)
        m_portLock = std::move(m_options.HeldPort);

    QString portName;
    if (!m_options.PortName.isEmpty()) {
        portName = m_options.PortName;
    } else {
        // The window's own converter is searched again with the others.
        m_portLock.reset();
        const QStringList found = m_options.FindConverters ? m_options.FindConverters() : FindUsbConverters();
        ConverterClaim claim = ClaimFreeConverter(found);
        for (const QString &why : claim.passedOver)
            AddInfo(why + QLatin1Char(' ') + LoadMessage(Msg::ConverterPassedOver), ColorFailure());
        if (!claim.port.isEmpty()) {
            portName = claim.port;
            m_portLock = std::move(claim.lock);
        } else if (claim.freeCount > 1) {
            Asker().Tell(this, LoadMessage(Msg::SeveralConverters), LoadMessage(Msg::ModuleFinderError), AskIcon::Error);
        }
    }

    // A named port is claimed before it opens; the built-in simulated
    // instrument is the program's own and needs no claim.
    if (!portName.isEmpty() && !m_options.Simulate && !(m_portLock && m_portLock->Holds(portName))) {
        m_portLock.reset();
        QString why;
        m_portLock = PortLock::Acquire(portName, &why);
        if (!m_portLock) {
            AddInfo(why, ColorFailure());
            m_link->SerialComm(false);
            return false;
        }
    }

    if (!portName.isEmpty()) {
        m_link->SerialComm(true);
        // "COM7" gives port number 7; a device path is opened by its name.
        const qint16 number = PortNumberFromName(portName);
        if (number > 0)
            m_link->CommPort(number);
        m_link->PortName(portName);
        // The USB converter runs at its own speed with hardware handshake; a
        // plain serial port named with "--port" runs on the stored settings.
        const bool converter =
            m_options.PortName.isEmpty() ||
            (m_options.FindConverters ? m_options.FindConverters() : FindUsbConverters()).contains(portName);
        if (converter) {
            m_link->RTSEnable(true);
            m_link->DTREnable(true);
            m_link->Handshaking(2);
            m_link->Settings(QString::fromLatin1(ConverterSettings));
            m_portOverridden = true;
        }
    } else {
        m_link->SerialComm(false);
    }
    if (!m_options.Settings.isEmpty()) {
        m_link->Settings(m_options.Settings);
        m_portOverridden = true;
    }
    m_link->PortOpen(true);
    if (!m_link->PortOpen()) {
        m_portLock.reset();
        ReportPortOpenFailure();
    }
    return !portName.isEmpty();
}

QString frmMain::PortPropertiesPath() const
{
    return JoinPath(m_applicationFolder, QString::fromLatin1(PortPropertiesFile));
}

void frmMain::RestorePortProperties()
{
    QSettings settings(PortPropertiesPath(), QSettings::IniFormat);
    m_link->ReadProperties(SettingsPropertyStore(settings));
    m_link->WriteProperties(m_portProperties);
}

void frmMain::SavePortProperties()
{
    // Only what a plain serial port ran on is kept; the converter's speed and
    // "--settings" are chosen again on every run.
    if (!m_portOverridden)
        m_link->WriteProperties(m_portProperties);
    QSettings settings(PortPropertiesPath(), QSettings::IniFormat);
    SettingsPropertyStore store(settings);
    const QMap<QString, QVariant> &values = m_portProperties.Values();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.Write(it.key(), it.value());
    settings.sync();
}

void frmMain::ReportPortOpenFailure()
{
    const PortBackend *port = m_link->ActiveBackend();
    QString name = port->PortName();
    if (name.isEmpty())
        name = QString::number(port->CommPort());
    QString reason = port->OpenError();
    if (reason.isEmpty())
        reason = LoadMessage(Msg::PortOpenError);
    AddInfo(LoadMessage(Msg::PortOpenError) + QLatin1Char(' ') + LoadMessage(Msg::PortFailure, {QDir::toNativeSeparators(name), reason}),
            ColorFailure());
#ifdef Q_OS_LINUX
    // Serial devices belong to the group "dialout" on Linux.
    if (port->OpenDenied())
        AddInfo(LoadMessage(Msg::PortAccessDenied), ColorFailure());
#endif
}
