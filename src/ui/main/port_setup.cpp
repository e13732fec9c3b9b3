// The main window's port: the link's persisted port properties and what the
// window says when the port cannot be opened.

#include "messages/messages.h"
#include "link/kqif.h"
#include "link/port_backend.h"
#include "link/serial_log.h"
#include "ui/main/main_window.h"

#include <QDir>
#include <QSettings>

namespace {
const char *const PortPropertiesFile = "KQ7300Port.ini";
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
