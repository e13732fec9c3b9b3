/*
 * Collects the present serial ports with their USB ids and filters them down to the converters
 * whose vendor and product ids match. On Windows the "COMn" name is kept as the path to open,
 * elsewhere the system location. It also reads a "COMn" name back into a port number.
 */
#include "usb_finder.h"

#include <QSerialPortInfo>

QStringList MatchUsbConverters(const QList<SerialPortEntry> &ports, quint16 vendorId, quint16 productId)
{
    QStringList names;
    for (const SerialPortEntry &port : ports) {
        // A port lacking either id never matches, even if its zero defaults equal the ids asked
        // for.
        if (port.hasIds && port.vendorId == vendorId && port.productId == productId)
            names.append(port.systemPath.isEmpty() ? port.portName : port.systemPath);
    }
    return names;
}

QStringList FindUsbConverters(quint16 vendorId, quint16 productId)
{
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry entry;
        entry.portName = info.portName();
#ifdef Q_OS_WIN
        entry.systemPath = info.portName(); // "COM7": what CommPort numbers stand for
#else
        entry.systemPath = info.systemLocation(); // "/dev/ttyUSB0"
#endif
        entry.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.productId = info.productIdentifier();
        ports.append(entry);
    }
    return MatchUsbConverters(ports, vendorId, productId);
}

qint16 PortNumberFromName(const QString &portName)
{
    // A name such as " com12 " trims to "com12" and takes 12 from the text after the first three
    // characters.
    const QString name = portName.trimmed();
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int number = name.mid(3).toInt(&ok);
    // Non-numeric tails like "COMx", "COM0" and numbers beyond the qint16 range all give 0.
    if (!ok || number <= 0 || number > 32767)
        return 0;
    return static_cast<qint16>(number);
}
