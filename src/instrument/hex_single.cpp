/*
 * Converts floats to and from eight hex digits holding their raw bit pattern, most significant
 * nibble first. Both directions move the bits with memcpy, so no numeric conversion takes place.
 */
#include "hex_single.h"

#include <cstring>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

} // namespace

QString PadHexByte(int value)
{
    // Only the low byte counts: 0x1AB gives "AB", and -1 gives "FF".
    const char text[2] = {HexDigits[(value >> 4) & 0xF], HexDigits[value & 0xF]};
    return QString::fromLatin1(text, 2);
}

QString SingleToHex(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[8];
    for (int i = 0; i < 8; ++i)
        text[i] = HexDigits[(bits >> (28 - 4 * i)) & 0xF];
    return QString::fromLatin1(text, 8);
}

float HexToSingle(QStringView text, bool *ok)
{
    // Longer text still decodes from its first eight characters, but ok reports false.
    bool allRead = text.size() == 8;
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i) {
        bool byteOk = false;
        const QStringView pair = text.mid(2 * i, 2);
        // Past the end of short text, mid yields fewer than 2 characters, so that byte is 0.
        // Example: "3F80" reads as 3F 80 00 00, which is 1.0, with ok false.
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
