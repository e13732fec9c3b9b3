#pragma once
// Framing of the instrument's line protocol: control characters, the
// checksum and the frame builder shared by the link and the reply parser.

#include <QByteArray>

namespace Wire {
constexpr char STX = 2;
constexpr char ETX = 3;
constexpr char EOT = 4;
constexpr char ACK = 6;
constexpr char CR = 13;
constexpr char NAK = 21;
constexpr char ETB = 23;
constexpr char SUB = 26;
// Station address that follows STX in every frame.
inline const QByteArray StationAddress = QByteArrayLiteral("0001");
} // namespace Wire

// Two upper-case hex digits: the two's complement, modulo 256, of the sum of
// the character codes of `text` (from STX through ETX).
QByteArray FrameChecksum(const QByteArray &text);

// STX + "0001" + body + ETX + checksum + terminator.
QByteArray BuildFrame(const QByteArray &body, char terminator);

// True when `frame` (STX .. ETX, two checksum characters, terminator) carries
// the checksum its STX..ETX part computes to. A frame without ETX, or too
// short to hold the checksum, is false.
bool FrameChecksumValid(const QByteArray &frame);
