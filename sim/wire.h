// The instrument's side of the framing and of the value encodings on the
// wire. Written independently of the program's link code on purpose: the two
// sides must agree through the protocol, not through shared code.
#pragma once

#include <QByteArray>
#include <QString>

namespace kqsim {

namespace ctl {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char CR = 0x0D;
constexpr char NAK = 0x15;
constexpr char ETB = 0x17;
constexpr char SUB = 0x1A;
} // namespace ctl

// Station address the instrument answers to and puts in its replies.
inline const QByteArray kStation = QByteArrayLiteral("0001");

// Two upper-case hex digits: two's complement (mod 256) of the byte sum of
// the frame from STX through ETX.
QByteArray FrameChecksum(const QByteArray &stxThroughEtx);

// STX + "0001" + body + ETX + checksum + terminator.
QByteArray BuildFrame(const QByteArray &body, char terminator = ctl::EOT);

// One frame cut out of the received byte stream.
struct ReceivedFrame
{
    QByteArray raw;        // STX .. terminator, exactly as received
    QByteArray station;    // the 4 address characters
    QByteArray body;       // between the address and ETX
    char terminator = 0;   // EOT or ETB
    bool wellFormed = false; // ETX in place and station present
    bool checksumOk = false;
};

// Collects received bytes and cuts frames: from an STX to the first EOT or
// ETB. Bytes before an STX are line noise and are dropped; an STX inside an
// unfinished frame starts over (the earlier frame lost its end).
class FrameReader
{
public:
    void Append(const QByteArray &bytes);
    bool Next(ReceivedFrame *frame);
    void Clear() { buffer_.clear(); }
    // Puts bytes back in front of what is still unread (a frame that lost
    // its end stays pending until the next STX).
    void PutBack(const QByteArray &bytes) { buffer_.prepend(bytes); }
    int Pending() const { return int(buffer_.size()); }

    // An unterminated frame longer than this is garbage and is discarded.
    static constexpr int kMaxFrame = 4096;

private:
    QByteArray buffer_;
};

// The 4 bytes of the IEEE-754 single, most significant first, as 8
// upper-case hex digits (1.0 -> "3F800000").
QByteArray HexFromFloat(float value);
// Reads 8 hex digits back; false (and *value untouched) on anything else.
bool FloatFromHex(const QByteArray &hex, float *value);

// A number in a 5-character field: "*****" for a negative value, otherwise
// formatted with 1..3 decimals (any other count: none) and right-aligned;
// only the last 5 characters are kept.
QByteArray FormatLevel(double value, int decimals);
// Decimal places of a number text: characters after the first ".".
int DecimalsOf(const QByteArray &text);
// Left-aligned, space-padded or cut to n characters.
QByteArray PadText(const QByteArray &text, int n);
// value rounded to a whole multiple of step (halves to even); 0 for step <= 0.
double RoundToStep(double value, double step);
// Plain decimal with the given number of decimals (no padding).
QByteArray FormatNumber(double value, int decimals);
// Upper-case hex, zero-padded to width digits (two's complement for negatives,
// cut to width digits).
QByteArray FormatHex(qint64 value, int width);

// Decimal or hex number parsers for write fields; surrounding spaces allowed.
bool ParseDecimal(const QByteArray &text, qint64 *value);
bool ParseHex(const QByteArray &text, qint64 *value);
bool ParseReal(const QByteArray &text, double *value);

// Control characters shown as <STX>, <ACK>, ... for logs.
QString RenderBytes(const QByteArray &bytes);

} // namespace kqsim
