#pragma once
// Reading back what the link wrote: whole files and the data lines of a
// hexadecimal dump listing.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace e2e {

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ListingLine
{
    quint32 address = 0;
    QByteArray bytes;
    QString ascii;
};

// The data lines of a listing: "AAAAAA HH .. HH  HH .. HH   ascii" (eight
// bytes, an extra space, eight bytes, two spaces, 16 characters).
inline QList<ListingLine> ParseListing(const QString &text)
{
    static const QRegularExpression line(
        QStringLiteral("^([0-9A-F]{6}) ((?:[0-9A-F]{2} ){8}) ((?:[0-9A-F]{2} ){8})  (.{16})$"));
    QList<ListingLine> lines;
    for (const QString &l : text.split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        ListingLine entry;
        entry.address = m.captured(1).toUInt(nullptr, 16);
        entry.bytes = QByteArray::fromHex(QString(m.captured(2) + m.captured(3)).remove(QLatin1Char(' ')).toLatin1());
        entry.ascii = m.captured(4);
        lines << entry;
    }
    return lines;
}

} // namespace e2e
