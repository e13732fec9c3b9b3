#pragma once
// Finds the USB-to-serial converters the instrument cable uses.

#include <QList>
#include <QString>
#include <QStringList>

constexpr quint16 UsbConverterVendorId = 0x10C4;
constexpr quint16 UsbConverterProductId = 0xEA60;

struct SerialPortEntry
{
    QString portName;   // as the platform names it ("COM7", "ttyUSB0")
    QString systemPath; // what opens it ("COM7", "/dev/ttyUSB0")
    bool hasIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// Ports whose USB vendor and product match, in the order given. The names
// returned are the ones to open (the system location).
QStringList MatchUsbConverters(const QList<SerialPortEntry> &ports,
                               quint16 vendorId = UsbConverterVendorId,
                               quint16 productId = UsbConverterProductId);

// The present ports of this machine that match.
QStringList FindUsbConverters(quint16 vendorId = UsbConverterVendorId,
                              quint16 productId = UsbConverterProductId);

// Port number of a "COMn" name (any case), 0 for any other name.
qint16 PortNumberFromName(const QString &portName);
