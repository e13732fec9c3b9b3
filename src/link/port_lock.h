#pragma once
// One program or tool per serial port: a lock file per port, named after the
// port's canonical device, in the user's runtime folder. Whoever opens a port
// holds its lock while the port is open; a lock left by a process that died
// is taken over.

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

// Folder of the port locks: the user's runtime folder (the temporary folder
// where there is none) unless another was set; empty sets the default again.
QString PortLockFolder();
void PortLockFolder(const QString &folder);

// The name that stands for the device whatever way it was named: "COMn" for
// any spelling of a COM port, else the device path with symbolic links
// resolved ("/dev/serial/by-id/usb-..." and "ttyUSB0" are "/dev/ttyUSB0").
QString CanonicalPortName(const QString &port);

// The lock file of the port.
QString PortLockPath(const QString &port);

class PortLock
{
public:
    // Takes the lock of `port`. Null when another living process holds it or
    // the lock cannot be made; *why then says which port and who holds it.
    static std::unique_ptr<PortLock> Acquire(const QString &port, QString *why = nullptr);

    // The canonical name of the port held.
    QString Port() const { return m_port; }
    // Whether `port` names the device held.
    bool Holds(const QString &port) const;

private:
    explicit PortLock(const QString &port);

    QString m_port;
    QLockFile m_file;
};

// The converter search with the ports of other programs passed over: each
// found converter is tried; the one free converter stays claimed.
struct ConverterClaim
{
    QString port;                    // the one free converter; empty when none or several
    std::unique_ptr<PortLock> lock;  // held for `port`
    int freeCount = 0;               // found converters no other process holds
    QStringList passedOver;          // why each held converter was passed over
};
ConverterClaim ClaimFreeConverter(const QStringList &found);
