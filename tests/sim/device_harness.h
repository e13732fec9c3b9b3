// Test helpers for the simulated instrument. The request builder and the
// reply reader are written here from the protocol description, separately
// from the simulator's own framing, so a mistake there cannot hide itself.
#pragma once

#include "sim/device.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <memory>

namespace simtest {

constexpr char STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15, ETB = 0x17, SUB = 0x1A;

inline QByteArray Checksum(const QByteArray &stxThroughEtx)
{
    int sum = 0;
    for (char c : stxThroughEtx)
        sum += static_cast<unsigned char>(c);
    static const char digits[] = "0123456789ABCDEF";
    const int v = (256 - sum % 256) % 256;
    return QByteArray() + digits[v >> 4] + digits[v & 15];
}

// STX "0001" body ETX checksum terminator
inline QByteArray Req(const QByteArray &body, char terminator = EOT)
{
    QByteArray f = QByteArray(1, STX) + "0001" + body + ETX;
    return f + Checksum(f) + terminator;
}

struct Parsed
{
    bool valid = false;       // framing and checksum right
    QByteArray command;       // "XP,R"
    QByteArray fieldText;     // everything after "XP,R,"
    QList<QByteArray> fields; // non-empty fields, as the program counts them
    char ackChar = 0;         // character 11 of the frame
    char terminator = 0;
};

inline Parsed Parse(const QByteArray &frame)
{
    Parsed p;
    const int n = int(frame.size());
    if (n < 12 || frame.at(0) != STX || frame.mid(1, 4) != "0001" || frame.at(n - 4) != ETX)
        return p;
    p.terminator = frame.at(n - 1);
    p.valid = Checksum(frame.left(n - 3)) == frame.mid(n - 3, 2)
              && (p.terminator == EOT || p.terminator == ETB);
    const QByteArray body = frame.mid(5, n - 9);
    p.command = body.left(4);
    p.fieldText = body.mid(5);
    p.ackChar = frame.at(10);
    for (const QByteArray &f : p.fieldText.split(','))
        if (!f.isEmpty())
            p.fields.append(f);
    return p;
}

// A device with a hand-driven clock and instant slow operations.
class DeviceTest : public ::testing::Test
{
protected:
    kqsim::ManualSimClock clock;
    kqsim::Timing timing{0, 0, 0, 0};
    std::unique_ptr<kqsim::Device> device;

    void SetUp() override { Make(kqsim::State::Defaults()); }

    void Make(const kqsim::State &state, quint64 seed = 1)
    {
        device = std::make_unique<kqsim::Device>(state, &clock, timing, seed);
    }

    // Everything due now after feeding bytes, joined.
    QByteArray Feed(const QByteArray &bytes)
    {
        device->Receive(bytes);
        return Due();
    }
    QByteArray Due() { return device->TakeDue().join(); }

    QByteArray Send(const QByteArray &body) { return Feed(Req(body)); }

    Parsed Ask(const QByteArray &body)
    {
        const QByteArray reply = Send(body);
        Parsed p = Parse(reply);
        EXPECT_TRUE(p.valid) << body.constData() << " -> " << reply.toHex().constData();
        return p;
    }

    const kqsim::State &St() const { return device->GetState(); }
};

} // namespace simtest
