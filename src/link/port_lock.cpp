#include "port_lock.h"

#include "messages/messages.h"
#include "link/usb_finder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString g_lockFolder;

} // namespace

QString PortLockFolder()
{
    if (!g_lockFolder.isEmpty())
        return g_lockFolder;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

void PortLockFolder(const QString &folder)
{
    g_lockFolder = folder;
}

QString CanonicalPortName(const QString &port)
{
    QString name = port.trimmed();
    // "\\.\COM10" is how COM ports above 9 are opened on Windows.
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    if (const qint16 number = PortNumberFromName(name); number > 0)
        return QStringLiteral("COM%1").arg(number);
#ifndef Q_OS_WIN
    // A bare device name is opened from /dev, as the serial port does.
    if (!name.contains(QLatin1Char('/')))
        name = QStringLiteral("/dev/") + name;
#endif
    const QFileInfo info(name);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString PortLockPath(const QString &port)
{
    // Percent-encoded, so every device has a file name of its own and no
    // separator or drive colon reaches the name.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(CanonicalPortName(port)));
    return QDir(PortLockFolder()).filePath(QStringLiteral("kq7300-port-%1.lock").arg(encoded));
}

PortLock::PortLock(const QString &port) : m_port(CanonicalPortName(port)), m_file(PortLockPath(port))
{
    // A lock never goes stale by age: only a dead holder frees it.
    m_file.setStaleLockTime(0);
}

bool PortLock::Holds(const QString &port) const
{
    return !port.trimmed().isEmpty() && CanonicalPortName(port) == m_port;
}

std::unique_ptr<PortLock> PortLock::Acquire(const QString &port, QString *why)
{
    std::unique_ptr<PortLock> lock(new PortLock(port));
    if (lock->m_file.tryLock(0))
        return lock;
    if (why) {
        const QString shown = QDir::toNativeSeparators(port.trimmed());
        if (lock->m_file.error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, application;
            if (lock->m_file.getLockInfo(&pid, &host, &application) && pid > 0)
                *why = LoadMessage(Msg::PortInUse, {shown, application, QString::number(pid)});
            else
                *why = LoadMessage(Msg::PortInUseByAnother, {shown});
        } else {
            *why = LoadMessage(Msg::PortLockFailed, {shown, QDir::toNativeSeparators(PortLockPath(port))});
        }
    }
    return nullptr;
}

ConverterClaim ClaimFreeConverter(const QStringList &found)
{
    ConverterClaim claim;
    std::unique_ptr<PortLock> first;
    for (const QString &port : found) {
        QString why;
        std::unique_ptr<PortLock> lock = PortLock::Acquire(port, &why);
        if (!lock) {
            claim.passedOver << why;
            continue;
        }
        if (++claim.freeCount == 1) {
            claim.port = port;
            first = std::move(lock);
        }
        // A second free one is released at once: no choice is made.
    }
    if (claim.freeCount == 1)
        claim.lock = std::move(first);
    else
        claim.port.clear();
    return claim;
}
