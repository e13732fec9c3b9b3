/*
 * Builds and checks the instrument's line frames. BuildFrame wraps a body between STX plus the
 * station address and ETX, then appends the checksum of everything written so far and the
 * terminator. FrameChecksumValid recomputes that checksum over the STX..ETX span of a received
 * frame.
 */
#include "framing.h"

QByteArray FrameChecksum(const QByteArray &text)
{
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    // Example: a sum of 421 leaves 165, and 256 - 165 = 91, so the result is "5B". A sum of
    // exactly 256 gives 256 % 256 = 0, which is "00".
    const unsigned value = (256u - (sum % 256u)) % 256u;
    // rightJustified pads one-digit results, so 11 becomes "0B".
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

QByteArray BuildFrame(const QByteArray &body, char terminator)
{
    QByteArray frame;
    // That is 9 bytes on top of the body: STX, 4 address characters, ETX, 2 checksum characters
    // and the terminator.
    frame.reserve(body.size() + 9);
    frame.append(Wire::STX);
    frame.append(Wire::StationAddress);
    frame.append(body);
    frame.append(Wire::ETX);
    // At this point the frame holds STX through ETX only, which is exactly the span the checksum
    // covers.
    frame.append(FrameChecksum(frame));
    frame.append(terminator);
    return frame;
}

bool FrameChecksumValid(const QByteArray &frame)
{
    // The checksum covers STX .. ETX; the two characters after the last ETX
    // are the checksum, then the terminator.
    const int etx = frame.lastIndexOf(Wire::ETX);
    // The checksum characters at etx+1 and etx+2 must exist. The terminator after them is not
    // checked.
    if (etx < 0 || etx + 2 >= frame.size())
        return false;
    const int stx = frame.indexOf(Wire::STX);
    if (stx < 0 || stx > etx)
        return false;
    // toUpper lets lower-case hex digits from the sender match.
    return frame.mid(etx + 1, 2).toUpper() == FrameChecksum(frame.mid(stx, etx - stx + 1));
}
