#include "hex_single.h"

#include <cstring>

QString PadHexByte(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString SingleToHex(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += PadHexByte(int((bits >> shift) & 0xFF));
    return text;
}

float HexToSingle(const QString &text, bool *ok)
{
    bool allRead = text.size() == 8;
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i) {
        bool byteOk = false;
        const QString pair = text.mid(2 * i, 2);
        uint byte = pair.size() == 2 ? pair.toUInt(&byteOk, 16) : 0;
        // toUInt accepts a sign or a "0x" prefix; only two hex digits count.
        for (QChar c : pair) {
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                  || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
                  || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                byteOk = false;
        }
        if (!byteOk) {
            byte = 0;
            allRead = false;
        }
        bits = (bits << 8) | (byte & 0xFF);
    }
    if (ok)
        *ok = allRead;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
