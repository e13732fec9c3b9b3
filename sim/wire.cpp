/*
 * Frames outgoing replies with the station address and a checksum, cuts incoming frames out of a
 * byte stream, and converts numbers to and from the text and hex fields used on the wire.
 * FrameReader keeps unread bytes in buffer_ between Append and Next, so a frame split across reads
 * is completed by a later Append. FrameChecksum serves both building and checking frames.
 */
#include "wire.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace kqsim {

QByteArray FrameChecksum(const QByteArray &stxThroughEtx)
{
    unsigned sum = 0;
    for (char c : stxThroughEtx)
        sum += static_cast<unsigned char>(c);
    // Two's complement of the low byte of the sum: a sum of 0x1C3 has low byte 0xC3 (195), giving
    // 256 - 195 = 61 = "3D". A low byte of 0 gives 256, which the mask turns back into "00".
    const unsigned check = (256u - (sum & 0xFFu)) & 0xFFu;
    return QByteArray::number(check, 16).toUpper().rightJustified(2, '0');
}

QByteArray BuildFrame(const QByteArray &body, char terminator)
{
    QByteArray frame;
    frame.reserve(body.size() + 10);
    frame.append(ctl::STX);
    frame.append(kStation);
    frame.append(body);
    frame.append(ctl::ETX);
    frame.append(FrameChecksum(frame));
    frame.append(terminator);
    return frame;
}

void FrameReader::Append(const QByteArray &bytes)
{
    buffer_.append(bytes);
}

bool FrameReader::Next(ReceivedFrame *frame)
{
    for (;;) {
        const int start = int(buffer_.indexOf(ctl::STX));
        if (start < 0) {
            buffer_.clear();
            return false;
        }
        if (start > 0)
            buffer_.remove(0, start);

        int end = -1;
        int restart = -1;
        for (int i = 1; i < buffer_.size(); ++i) {
            const char c = buffer_.at(i);
            if (c == ctl::EOT || c == ctl::ETB) {
                end = i;
                break;
            }
            if (c == ctl::STX) {
                restart = i;
                break;
            }
        }
        // A second STX before any terminator means the earlier frame lost its end, so scanning
        // restarts from the new STX instead of reporting a broken frame.
        if (restart > 0) {
            buffer_.remove(0, restart);
            continue;
        }
        if (end < 0) {
            // With no terminator yet, the bytes stay for the next Append; past kMaxFrame they are
            // all dropped so noise cannot grow the buffer without bound.
            if (buffer_.size() > kMaxFrame)
                buffer_.clear();
            return false;
        }

        ReceivedFrame f;
        f.raw = buffer_.left(end + 1);
        buffer_.remove(0, end + 1);
        f.terminator = f.raw.at(f.raw.size() - 1);
        // STX + 4 address + body + ETX + 2 checksum + terminator
        const int etxPos = int(f.raw.size()) - 4;
        // For an 11-byte frame with body "AB", etxPos is 7, the body is raw.mid(5, 2) and the
        // checksum is checked over raw[0..7]. A frame without ETX in place is still returned, with
        // wellFormed false.
        if (f.raw.size() >= 8 && f.raw.at(etxPos) == ctl::ETX) {
            f.wellFormed = true;
            f.station = f.raw.mid(1, 4);
            f.body = f.raw.mid(5, etxPos - 5);
            const QByteArray given = f.raw.mid(etxPos + 1, 2).toUpper();
            f.checksumOk = (given == FrameChecksum(f.raw.left(etxPos + 1)));
        }
        *frame = f;
        return true;
    }
}

QByteArray HexFromFloat(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
}

bool FloatFromHex(const QByteArray &hex, float *value)
{
    const QByteArray t = hex.trimmed();
    if (t.size() != 8)
        return false;
    bool ok = false;
    const quint32 bits = t.toUInt(&ok, 16);
    if (!ok)
        return false;
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    *value = f;
    return true;
}

QByteArray FormatNumber(double value, int decimals)
{
    if (decimals < 0 || decimals > 9)
        decimals = 0;
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text.startsWith('-')) {
        // "-0", "-0.0": a rounded zero keeps no sign.
        bool allZero = true;
        // For -0.04 with 1 decimal the text is "-0.0"; every character after the sign is '0' or
        // '.', so the sign is removed, giving "0.0".
        for (int i = 1; i < text.size(); ++i)
            if (text.at(i) != '0' && text.at(i) != '.')
                allZero = false;
        if (allZero)
            text.remove(0, 1);
    }
    return text;
}

QByteArray FormatLevel(double value, int decimals)
{
    if (value < 0)
        return QByteArrayLiteral("*****");
    const int d = (decimals >= 1 && decimals <= 3) ? decimals : 0;
    // Four leading spaces and then the last 5 characters right-align short numbers. Longer ones
    // lose leading digits: 12345.6 with 1 decimal becomes "345.6".
    const QByteArray text = QByteArrayLiteral("    ") + FormatNumber(value, d);
    return text.right(5);
}

int DecimalsOf(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    const int dot = int(t.indexOf('.'));
    return dot < 0 ? 0 : int(t.size()) - dot - 1;
}

QByteArray PadText(const QByteArray &text, int n)
{
    return text.left(n).leftJustified(n, ' ');
}

double RoundToStep(double value, double step)
{
    if (!(step > 0))
        return 0;
    // nearbyint uses the current rounding mode, which is round-half-to-even by default: 1.25 with
    // step 0.5 is 2.5 steps, rounded to 2, giving 1.0.
    return std::nearbyint(value / step) * step;
}

QByteArray FormatHex(qint64 value, int width)
{
    // A width of 16 or more keeps all 64 bits, because shifting by 64 is undefined. Example: -1 at
    // width 4 is masked to 0xFFFF, giving "FFFF".
    const quint64 mask = width >= 16 ? ~quint64(0) : ((quint64(1) << (4 * width)) - 1);
    const quint64 v = quint64(value) & mask;
    return QByteArray::number(v, 16).toUpper().rightJustified(width, '0');
}

bool ParseDecimal(const QByteArray &text, qint64 *value)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

bool ParseHex(const QByteArray &text, qint64 *value)
{
    QByteArray t = text.trimmed();
    if (t.startsWith("&H") || t.startsWith("&h"))
        t.remove(0, 2);
    // At most 8 digits after an optional &H prefix, so the result fits in 32 bits and is never
    // negative.
    if (t.isEmpty() || t.size() > 8)
        return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 16);
    if (ok)
        *value = v;
    return ok;
}

bool ParseReal(const QByteArray &text, double *value)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        *value = v;
    return ok && std::isfinite(v);
}

QString RenderBytes(const QByteArray &bytes)
{
    static const char *const names[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
        "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    QString out;
    out.reserve(bytes.size() + 16);
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Control bytes are shown by name and bytes from 127 up as two hex digits: 0x02 becomes
        // <STX> and 0x80 becomes <80>.
        if (c < 32) {
            out += QLatin1Char('<');
            out += QLatin1String(names[c]);
            out += QLatin1Char('>');
        } else if (c >= 127) {
            out += QStringLiteral("<%1>").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QLatin1Char(char(c));
        }
    }
    return out;
}

} // namespace kqsim
