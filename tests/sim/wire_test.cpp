/*
 * Tests frame building, the frame reader and the number text helpers. BuildFrame is compared with
 * simtest::Req so the simulator and the harness agree on a frame's layout: STX, "0001", body, ETX,
 * two hex checksum digits, then EOT or ETB. FrameReader takes bytes through Append, and each Next
 * call returns one complete frame while the rest stays pending.
 */
#include "sim/wire.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

using namespace kqsim;

TEST(SimWire, ChecksumIsTwosComplementOfByteSum)
{
    struct Case
    {
        QByteArray body;
        QByteArray checksum;
    };
    // The sum covers STX, "0001", the body and ETX: 2 + 193 + 509 + 3 = 707. For "AO,R," it is 2 +
    // 193 + 314 + 3 = 512, which is two times 256, so the checksum is 00.
    const Case cases[] = {
        {"XS,R,****", "3D"}, // 707 = 0x2C3 -> 0x100 - 0xC3
        {"AO,R,", "00"},     // byte sum a multiple of 256
    };
    for (const Case &c : cases) {
        const QByteArray frame = BuildFrame(c.body);
        EXPECT_EQ(frame, QByteArray(1, simtest::STX) + "0001" + c.body + simtest::ETX + c.checksum + simtest::EOT);
        EXPECT_EQ(frame, simtest::Req(c.body));
    }
    EXPECT_EQ(BuildFrame("EF,R,", ctl::ETB).right(1), QByteArray(1, simtest::ETB));
}

TEST(SimWire, ReaderCutsFramesFromAStream)
{
    FrameReader reader;
    ReceivedFrame f;
    const QByteArray a = simtest::Req("XP,R,");
    const QByteArray b = simtest::Req("RC,R,");

    // noise, then a frame in three pieces
    reader.Append("\xFFzz" + a.left(3));
    EXPECT_FALSE(reader.Next(&f));
    reader.Append(a.mid(3, 5));
    EXPECT_FALSE(reader.Next(&f));
    reader.Append(a.mid(8));
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_TRUE(f.wellFormed);
    EXPECT_TRUE(f.checksumOk);
    EXPECT_EQ(f.body, QByteArray("XP,R,"));
    EXPECT_EQ(f.raw, a);

    // two frames at once; an acknowledgement frame ends with ETB
    reader.Append(b + simtest::Req(QByteArray(1, simtest::ACK) + "EF,R,", simtest::ETB));
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_EQ(f.body, QByteArray("RC,R,"));
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_EQ(f.terminator, simtest::ETB);
    EXPECT_EQ(f.body.at(0), simtest::ACK);
    EXPECT_FALSE(reader.Next(&f));

    // a frame that lost its end is dropped when the next one starts
    reader.Append(a.left(6) + b);
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_EQ(f.body, QByteArray("RC,R,"));

    // wrong checksum is reported, not hidden
    QByteArray bad = a;
    // Changes the last checksum digit to another hex digit, so the frame is still well formed but
    // its sum no longer matches.
    bad[bad.size() - 2] = bad.at(bad.size() - 2) == '0' ? '1' : '0';
    reader.Append(bad);
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_TRUE(f.wellFormed);
    EXPECT_FALSE(f.checksumOk);
}

TEST(SimWire, ReaderDiscardsEndlessGarbage)
{
    FrameReader reader;
    ReceivedFrame f;
    // An STX followed by more than kMaxFrame bytes with no end is thrown away entirely (Pending
    // 0), and the next real frame is still read.
    reader.Append(QByteArray(1, simtest::STX) + QByteArray(FrameReader::kMaxFrame + 10, 'x'));
    EXPECT_FALSE(reader.Next(&f));
    EXPECT_EQ(reader.Pending(), 0);
    reader.Append(simtest::Req("VP,R,"));
    ASSERT_TRUE(reader.Next(&f));
    EXPECT_EQ(f.body, QByteArray("VP,R,"));
}

TEST(SimWire, HexSingle)
{
    const struct
    {
        float value;
        const char *hex;
    } cases[] = {{1.0f, "3F800000"}, {-101.0f, "C2CA0000"}, {0.0f, "00000000"}, {100.0f, "42C80000"}};
    for (const auto &c : cases) {
        EXPECT_EQ(HexFromFloat(c.value), QByteArray(c.hex));
        float back = 7;
        ASSERT_TRUE(FloatFromHex(c.hex, &back));
        EXPECT_EQ(back, c.value);
    }
    float untouched = 7;
    // Seven digits, nine digits, a non-hex digit and an empty string are all refused, and the
    // output keeps its earlier value.
    for (const char *bad : {"3F80000", "3F800000A", "3F80G000", ""})
        EXPECT_FALSE(FloatFromHex(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, 7.0f);
}

TEST(SimWire, FiveCharacterLevels)
{
    const struct
    {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {12.5, 1, " 12.5"}, {123456, 0, "23456"}, {-1, 0, "*****"}, {-101, 2, "*****"},
        {0.5, 1, "  0.5"},  {100, 0, "  100"},    {19.5, 2, "19.50"}, {7, 9, "    7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatLevel(c.value, c.decimals), QByteArray(c.text)) << c.value << "/" << c.decimals;
}

TEST(SimWire, NumberParsers)
{
    qint64 v = 0;
    // Leading spaces and an "&H" prefix are accepted: "&H10" is 16.
    EXPECT_TRUE(ParseHex(" 003C", &v));
    EXPECT_EQ(v, 60);
    EXPECT_TRUE(ParseHex("&H10", &v));
    EXPECT_EQ(v, 16);
    EXPECT_FALSE(ParseHex("12G4", &v));
    EXPECT_FALSE(ParseHex("", &v));
    EXPECT_TRUE(ParseDecimal(" 16 ", &v));
    EXPECT_EQ(v, 16);
    EXPECT_FALSE(ParseDecimal("1x", &v));
    double d = 0;
    EXPECT_TRUE(ParseReal(" 19.5", &d));
    EXPECT_DOUBLE_EQ(d, 19.5);
    EXPECT_FALSE(ParseReal("*****", &d));
    // Exponent notation is refused, so only plain decimal text parses.
    EXPECT_FALSE(ParseReal("1e5", &d));
    // A negative value is written in two's complement within the given digits: 0x10000 - 10 =
    // 0xFFF6.
    EXPECT_EQ(FormatHex(-10, 4), QByteArray("FFF6"));
    EXPECT_EQ(DecimalsOf("  0.5"), 1);
    EXPECT_EQ(DecimalsOf("  100"), 0);
}
