/*
 * Drives one kqsim::Device through the DeviceTest harness, with no port in between. Each test
 * sends framed requests with Req and reads the replies back with Parse. It then checks the field
 * counts and texts, the stored state through St(), and how out-of-limit writes are clamped. Timed
 * operations run on the hand-driven clock: an answer stays SUB until enough milliseconds have been
 * advanced. List transfers wait for an ACK or NAK frame between ETB-terminated blocks. The device
 * takes its timing when it is built, so a test that needs a duration sets the timing fields and
 * then calls Make again. Make also restores the default state between cases.
 */
#include "sim/device.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

using namespace kqsim;
using namespace simtest;

// ------------------------------------------------------------------ reads

TEST_F(DeviceTest, EveryReadAnswersWithItsFieldCount)
{
    // One read request, its expected number of non-empty fields, and the length every field must
    // have.
    struct Case
    {
        const char *request;
        int fields;
        int width; // length of every field, 0: any
    };
    // LI rows 01 and 0F both give 29 fields, and XS gives its address back with the name for both
    // **** and 00FF.
    const Case cases[] = {
        {"RC,R,", 2, 0},        {"VP,R,", 1, 0},        {"VS,R,", 1, 0},        {"XZ,R,", 1, 16},
        {"IN,R,", 1, 20},       {"HN,R,", 1, 20},       {"BS,R,", 1, 10},       {"UJ,R,", 1, 1},
        {"HC,R,", 1, 12},       {"GJ,R,", 5, 25},       {"A1,R,", 5, 5},        {"A2,R,", 5, 5},
        {"AS,R,", 5, 5},        {"AW,R,", 5, 5},        {"SA,R,", 5, 5},        {"SO,R,", 5, 22},
        {"LP,R,", 1, 0},        {"AP,R,", 1, 0},        {"SC,R,", 1, 4},        {"XP,R,", 1, 4},
        {"SD,R,", 1, 1},        {"SM,R,", 1, 0},        {"XB,R,", 1, 4},        {"XW,R,", 1, 0},
        {"XT,R,", 1, 4},        {"UQ,R,", 1, 0},        {"AF,R,", 1, 0},        {"AM,R,", 1, 0},
        {"AT,R,", 1, 0},        {"SJ,R,", 1, 1},        {"SG,R,", 1, 1},        {"CP,R,", 1, 4},
        {"HF,R,", 1, 4},        {"BU,R,", 4, 1},        {"WB,R,", 3, 1},        {"UZ,R,", 1, 4},
        {"AO,R,", 1, 4},        {"DN,R,", 5, 0},        {"HA,R,", 9, 0},        {"LS,R,", 30, 0},
        {"LI,R,01", 29, 0},     {"LI,R,0F", 29, 0},     {"SZ,R,", 4, 4},        {"S1,R,", 4, 4},
        {"XS,R,****", 2, 0},    {"XS,R,00FF", 2, 0},    {"YA,R,", 1, 4},        {"YV,R,", 1, 4},
        {"UG,R,", 1, 0},        {"BP,R,", 1, 1},
    };
    for (const Case &c : cases) {
        // Ask already fails the test on a bad frame; the checks below add the echoed command, EOT
        // as terminator and no NAK.
        const Parsed p = Ask(c.request);
        SCOPED_TRACE(c.request);
        EXPECT_EQ(p.command, QByteArray(c.request).left(4));
        EXPECT_EQ(p.terminator, EOT);
        EXPECT_NE(p.ackChar, NAK);
        ASSERT_EQ(p.fields.size(), c.fields) << p.fieldText.constData();
        if (c.width > 0) {
            for (const QByteArray &f : p.fields)
                EXPECT_EQ(f.size(), c.width) << f.constData();
        }
    }
    // the service words YA .. YV
    for (char c = 'A'; c <= 'V'; ++c) {
        // Builds YA,R, through YV,R,. Each service word answers with one field and is not refused,
        // including the two already in the table.
        const QByteArray request = QByteArray("Y") + c + ",R,";
        const Parsed p = Ask(request);
        EXPECT_EQ(p.command, request.left(4));
        EXPECT_EQ(p.fields.size(), 1) << request.constData();
        EXPECT_NE(p.ackChar, NAK) << request.constData();
    }
}

TEST_F(DeviceTest, ReadsShowTheInstrumentAsDelivered)
{
    // RC names the model; GJ gives five 25-character gas descriptions in channel order.
    EXPECT_TRUE(Ask("RC,R,").fieldText.contains("KQ-7300"));
    EXPECT_EQ(Ask("GJ,R,").fields,
              (QList<QByteArray>{"CH4          100    1%LEL", "O2          40.0  0.1VOL%",
                                 "H2S        100.0  0.5ppm ", "CO           500    1ppm ",
                                 "CH4          100    1vol%"}));
    EXPECT_EQ(Ask("A2,R,").fields, (QList<QByteArray>{"   50", " 23.5", " 30.0", "   50", "    0"}));
    // no STEL or TWA for methane and oxygen
    EXPECT_EQ(Ask("AS,R,").fields, (QList<QByteArray>{"*****", "*****", " 15.0", "  200", "    0"}));
    // History entries begin with a 12-digit yyMMddHHmmss stamp, the same layout HC uses.
    EXPECT_EQ(Ask("SO,R,").fields.at(1), QByteArray("240220101530 11.8 12.0"));
    // The **** address and a numbered one both return their address first. The unused entry 00FF
    // is sixteen dashes.
    EXPECT_EQ(Ask("XS,R,****").fields, (QList<QByteArray>{"****", "PLANT-A TANK-01 "}));
    EXPECT_EQ(Ask("XS,R,0003").fields, (QList<QByteArray>{"0003", "PLANT-B SILO-1  "}));
    EXPECT_EQ(Ask("XS,R,00FF").fields.at(1), QByteArray(16, '-'));
    EXPECT_EQ(Ask("XP,R,").fields.at(0), QByteArray("003C"));
    EXPECT_EQ(Ask("BU,R,").fields, (QList<QByteArray>{"2", "1", "0", "1"}));
    // HC gas table: start row, then rows n and n + 15 of the same gas
    const Parsed li = Ask("LI,R,03");
    EXPECT_EQ(li.fields.at(0), QByteArray("03"));
    EXPECT_EQ(li.fields.at(1), QByteArray("Propane   "));
    EXPECT_EQ(li.fields.at(4), QByteArray("%LEL"));
    EXPECT_EQ(li.fields.at(15), QByteArray("Propane   "));
    EXPECT_EQ(li.fields.at(18), QByteArray("VOL%"));
    // A/D list ends with a hex single
    float adReal = 0;
    // The last HA field is a 32-bit float in hex; FloatFromHex decodes it.
    ASSERT_TRUE(FloatFromHex(Ask("HA,R,").fields.at(8), &adReal));
    EXPECT_FLOAT_EQ(adReal, 3.71f);
}

TEST_F(DeviceTest, RefusesWhatItDoesNotKnow)
{
    // Refused requests: an unknown command, writes to read-only values, flash address 0400 and a
    // missing address, LI rows 00 and 10, XS address 0100 and a two-digit address, UJ value 3, XP
    // with an empty or non-hex value, and SZ or S2 confirmations when no calibration has been
    // started.
    for (const char *request : {"ZZ,R,", "VP,W,1", "SO,W,x", "DN,W,1", "XH,R,", "EP,R,0400", "EP,R,", "LI,R,10",
                                "LI,R,00", "XS,R,0100", "XS,R,12", "UJ,W,3", "XP,W,", "XP,W,12G", "SZ,C,", "S2,C,"}) {
        const Parsed p = Ask(request);
        EXPECT_EQ(p.command, QByteArray(request).left(4)) << request;
        // A refusal still echoes the command; only character 11 changes to NAK.
        EXPECT_EQ(p.ackChar, NAK) << request;
    }
}

TEST_F(DeviceTest, IgnoresFramesItCannotTrust)
{
    QByteArray badSum = Req("RC,R,");
    // Changes one checksum digit to A or B, whichever differs from the original.
    badSum[badSum.size() - 2] = badSum.at(badSum.size() - 2) == 'A' ? 'B' : 'A';
    EXPECT_TRUE(Feed(badSum).isEmpty());
    // Address 0002 instead of 0001: correctly framed, but for another station.
    QByteArray other = QByteArray(1, STX) + "0002" + "RC,R," + ETX; // another station's address
    other += Checksum(other) + EOT;
    EXPECT_TRUE(Feed(other).isEmpty());
    // Bytes with no STX are dropped as well; after all three, the device must still answer a good
    // frame.
    EXPECT_TRUE(Feed("garbage\r\n").isEmpty());
    // still listening
    EXPECT_TRUE(Parse(Send("RC,R,")).valid);
}

TEST_F(DeviceTest, AnswersARequestSplitOverSeveralReads)
{
    // Two requests back to back, fed in pieces of 4, 6 and the rest. Nothing is answered until the
    // first frame is complete, and then both replies come out together.
    const QByteArray request = Req("VP,R,") + Req("XP,R,");
    EXPECT_TRUE(Feed(request.left(4)).isEmpty());
    EXPECT_TRUE(Feed(request.mid(4, 6)).isEmpty());
    const QByteArray replies = Feed(request.mid(10));
    // The first reply ends at its EOT, so the second starts just after it.
    const int split = int(replies.indexOf(EOT)) + 1;
    EXPECT_EQ(Parse(replies.left(split)).command, QByteArray("VP,R"));
    EXPECT_EQ(Parse(replies.mid(split)).command, QByteArray("XP,R"));
}

// ----------------------------------------------------------------- writes

TEST_F(DeviceTest, WritesChangeTheStateAndEchoItAsARead)
{
    struct Case
    {
        const char *write;
        const char *read;
        QList<QByteArray> expected; // fields of the read afterwards
    };
    // Each case writes, then reads back. The echo of the write must equal the read, so the echo
    // shows the value as stored.
    const Case cases[] = {
        {"XZ,W,NEW-USER", "XZ,R,", {"NEW-USER        "}},
        {"IN,W,SN-0042", "IN,R,", {"SN-0042             "}},
        {"HN,W,SN-0042B", "HN,R,", {"SN-0042B            "}},
        {"BS,W,SPEC-2    ", "BS,R,", {"SPEC-2    "}},
        {"UJ,W,2", "UJ,R,", {"2"}},
        {"XS,W,****,NEW STATION", "XS,R,****", {"****", "NEW STATION     "}},
        {"XS,W,0010,DOCK 7", "XS,R,0010", {"0010", "DOCK 7          "}},
        {"XS,W,0011,  LEAD-SP       ", "XS,R,0011", {"0011", "  LEAD-SP       "}},
        {"LP,W,2", "LP,R,", {"2"}},
        {"AP,W,1", "AP,R,", {"1"}},
        {"SC,W,005A", "SC,R,", {"005A"}},
        {"XP,W,000A", "XP,R,", {"000A"}},
        {"SD,W,1", "SD,R,", {"1"}},
        {"SM,W,2", "SM,R,", {"2"}},
        {"XB,W,32", "XB,R,", {"0020"}}, // written decimal, read back hex
        {"XW,W,1", "XW,R,", {"1"}},
        {"XT,W,003C", "XT,R,", {"003C"}},
        {"UQ,W,0", "UQ,R,", {"0"}},
        {"AF,W,0", "AF,R,", {"0"}},
        {"AM,W,0", "AM,R,", {"0"}},
        {"AT,W,2", "AT,R,", {"2"}},
        {"SJ,W,1", "SJ,R,", {"1"}},
        {"SG,W,1", "SG,R,", {"1"}},
        {"CP,W,0190", "CP,R,", {"0190"}},
        {"HF,W,0A", "HF,R,", {"000A"}},   // as a setting file writes it
        {"HF,W,FFF6", "HF,R,", {"FFF6"}}, // negative offset
        {"BU,W,3,4,2,0", "BU,R,", {"3", "4", "2", "0"}},
        {"WB,W,3,2,1", "WB,R,", {"3", "2", "1"}},
        {"UZ,W,1010", "UZ,R,", {"1010"}},
        {"UG,W,3", "UG,R,", {"3"}},
        {"BP,W,1", "BP,R,", {"1"}},
        {"A1,W,   20, 18.0,  5.0,   30,    0", "A1,R,", {"   20", " 18.0", "  5.0", "   30", "    0"}},
        {"SA,W,   40, 15.0, 25.0,  250,   60", "SA,R,", {"   40", " 15.0", " 25.0", "  250", "   60"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.write);
        // ChangeCount must grow with every accepted write.
        const quint64 before = device->ChangeCount();
        const Parsed echo = Ask(c.write);
        EXPECT_EQ(echo.command, QByteArray(c.write).left(4));
        EXPECT_GT(device->ChangeCount(), before);
        const Parsed read = Ask(c.read);
        EXPECT_EQ(read.fields, c.expected);
        EXPECT_EQ(echo.fields, read.fields);
    }
    // HF FFF6 is -10 as a signed 16-bit value. XS address 0010 is hex 16, and the name is stored
    // without its padding.
    EXPECT_EQ(St().pressOffset, -10);
    EXPECT_EQ(St().stations.at(16), QStringLiteral("DOCK 7"));
    EXPECT_TRUE(St().pump);
}

TEST_F(DeviceTest, InRangeWriteIsEchoedByteForByte)
{
    // In-range writes come back identical, even with a trailing comma. XZ is compared by field
    // text only, because the echo pads the name to 16.
    for (const char *write : {"A1,W,   10, 19.5, 10.0,   25,    0", "A2,W,   50, 23.5, 30.0,   50,    0,",
                              "XP,W,003C,", "XZ,W,USER-0001       "}) {
        SCOPED_TRACE(write);
        const QByteArray request = Req(write);
        const QByteArray reply = Feed(request);
        if (QByteArray(write).startsWith("XZ")) {
            EXPECT_EQ(Parse(reply).fieldText, QByteArray("USER-0001       "));
        } else {
            EXPECT_EQ(reply, request);
        }
    }
}

TEST_F(DeviceTest, OutOfLimitWritesAreStoredClampedAndEchoedAsStored)
{
    struct Case
    {
        const char *write;
        QList<QByteArray> echo;
    };
    // Each case is written to a fresh default device. The echo shows the value clamped as stored:
    // SC FFFF becomes 03E7, the highest value it accepts, each BU field is cut to its own maximum,
    // and XZ is cut to 16 characters.
    const Case cases[] = {
        {"XT,W,0000", {"0001"}},                  // back-light at least 1 s
        {"SC,W,FFFF", {"03E7"}},                  // at most 999 days
        {"LP,W,7", {"2"}},
        {"BU,W,9,9,9,9", {"3", "4", "2", "1"}},
        {"XZ,W,ABCDEFGHIJKLMNOPQRST", {"ABCDEFGHIJKLMNOP"}}, // cut to 16
        // methane warning above its alarm (50) is held at the alarm
        {"A1,W,   60, 19.5, 10.0,   25,    0", {"   50", " 19.5", " 10.0", "   25", "    0"}},
        // an alarm below the warning is raised to it
        {"A2,W,    5, 23.5, 30.0,   50,    0", {"   10", " 23.5", " 30.0", "   50", "    0"}},
        // oxygen of the high/low type has no order; H2S snaps to its 0.5 step
        {"A1,W,   10, 30.0, 10.2,   25,    0", {"   10", " 30.0", " 10.0", "   25", "    0"}},
        // span gas above full scale
        {"SA,W,  150, 12.0, 10.0,  900,   50", {"  100", " 12.0", " 10.0", "  500", "   50"}},
        {"AW,W,*****,*****, 10.0,   25,    0", {"*****", "*****", " 10.0", "   25", "    0"}},
        // a level below the scale is held at zero, never left unset
        {"A1,W,   -5, 19.5, 10.0,  -25,    0", {"    0", " 19.5", " 10.0", "    0", "    0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.write);
        const QByteArray request = Req(c.write);
        const QByteArray reply = Feed(request);
        const Parsed p = Parse(reply);
        EXPECT_EQ(p.command, QByteArray(c.write).left(4));
        EXPECT_EQ(p.fields, c.echo);
        // The AW case only repeats stars and in-range values, so its echo may equal the request;
        // every other case must differ.
        if (!QByteArray(c.write).startsWith("AW")) {
            EXPECT_NE(reply, request);
        }
        // Restores the defaults, so one case's clamped value never becomes the limit for the next.
        Make(State::Defaults());
    }
}

TEST_F(DeviceTest, OxygenLevelOrderFollowsItsAlarmType)
{
    // low / lower-low: the alarm lies below the warning
    EXPECT_EQ(Ask("AT,W,1").fields.at(0), QByteArray("1"));
    // With AT 1, oxygen alarm 18.0 is accepted below the default warning. A warning of 17.0 is
    // then raised to the alarm, 18.0, and an alarm of 19.0 is held at the warning, 18.0.
    EXPECT_EQ(Ask("A2,W,   50, 18.0, 30.0,   50,    0").fields.at(1), QByteArray(" 18.0"));
    EXPECT_EQ(Ask("A1,W,   10, 17.0, 10.0,   25,    0").fields.at(1), QByteArray(" 18.0"));
    EXPECT_EQ(Ask("A2,W,   50, 19.0, 30.0,   50,    0").fields.at(1), QByteArray(" 18.0"));
    // high / higher: like every other channel
    EXPECT_EQ(Ask("AT,W,2").fields.at(0), QByteArray("2"));
    // With AT 2, the alarm 23.5 stands, and a warning of 24.0 is held at that alarm.
    EXPECT_EQ(Ask("A2,W,   50, 23.5, 30.0,   50,    0").fields.at(1), QByteArray(" 23.5"));
    EXPECT_EQ(Ask("A1,W,   10, 24.0, 10.0,   25,    0").fields.at(1), QByteArray(" 23.5"));
}

TEST_F(DeviceTest, RaisingBothLevelsNeedsASecondWarningWrite)
{
    // The write-all sequence repeats the level writes whose echo was not
    // exact; with the instrument's ordering rule the second pass settles.
    const QByteArray a1 = Req("A1,W,   70, 19.5, 10.0,   25,    0");
    const QByteArray a2 = Req("A2,W,   80, 23.5, 30.0,   50,    0");
    EXPECT_NE(Feed(a1), a1);
    EXPECT_EQ(Feed(a2), a2);
    EXPECT_EQ(Feed(a1), a1);
    EXPECT_EQ(St().gases[0].warning, 70);
    EXPECT_EQ(St().gases[0].alarm, 80);
}

TEST_F(DeviceTest, GasConfigurationWrite)
{
    // A channel written as 25 stars is switched off.
    const QByteArray stars(25, '*');
    // CO range cut to 40 ppm, hydrocarbon channel switched off
    const QByteArray write = "GJ,W,CH4          100    1%LEL,O2          40.0  0.1VOL%,H2S        100.0  0.5ppm ,"
                             "CO            40    1ppm ,"
                             + stars;
    const Parsed echo = Ask(write);
    EXPECT_EQ(echo.fields.at(3), QByteArray("CO            40    1ppm "));
    EXPECT_EQ(echo.fields.at(4), stars);
    EXPECT_FALSE(St().gases[4].enabled);
    EXPECT_EQ(St().gases[3].fullScale, 40);
    // levels follow the smaller range; a disabled channel shows no levels
    EXPECT_EQ(Ask("A2,R,").fields, (QList<QByteArray>{"   50", " 23.5", " 30.0", "   40", "*****"}));
    // The reading of the disabled channel is the fixed text -101.
    EXPECT_EQ(Ask("DN,R,").fields.at(4), QByteArray("-101"));

    // a block of the wrong length or a nonsense range is refused whole
    EXPECT_EQ(Ask(write.left(write.size() - 1)).ackChar, NAK);
    EXPECT_EQ(Ask("GJ,W,CH4            0    1%LEL," + stars + "," + stars + "," + stars + "," + stars).ackChar, NAK);
    EXPECT_TRUE(St().gases[0].enabled);
}

TEST_F(DeviceTest, SensorTableWriteRoundTrip)
{
    Parsed read = Ask("LS,R,");
    ASSERT_EQ(read.fields.size(), 30);
    // Changes the names at fields 1 and 16, values at fields 2 and 3, and writes field 6 as a hex
    // float 250.
    QList<QByteArray> fields = read.fields;
    fields[1] = "HEXANE    ";
    fields[16] = "HEXANE    ";
    fields[3] = "  0.5";
    fields[2] = " 50.0";
    fields[6] = HexFromFloat(250.0f);
    QByteArray write = "LS,W,";
    // A trailing comma after every field, the last one included, is accepted.
    for (const QByteArray &f : fields)
        write += f + ","; // every field followed by ","
    const QByteArray reply = Send(write);
    EXPECT_EQ(Parse(reply).fields, fields);
    // The name is stored trimmed, and the ratio comes back from the hex field. A read afterwards
    // returns exactly the fields written.
    EXPECT_EQ(St().sensorTable[0].name, QStringLiteral("HEXANE"));
    EXPECT_EQ(St().sensorTable[0].decimals, 1);
    EXPECT_FLOAT_EQ(St().sensorTable[0].ratio, 250.0f);
    EXPECT_EQ(Ask("LS,R,").fields, fields);

    // Field 5 given five digits is refused; this write is joined without a trailing comma.
    fields[5] = "10000"; // element voltage beyond 4 hex digits
    write = "LS,W," + fields.join(',');
    EXPECT_EQ(Ask(write).ackChar, NAK);
}

// ------------------------------------------------------------------ clock

TEST_F(DeviceTest, ClockWriteIsEchoedExactlyAndTheClockRuns)
{
    // yyMMddHHmmss: 2024-03-05 14:07:09, echoed unchanged.
    const QByteArray request = Req("HC,W,240305140709");
    EXPECT_EQ(Feed(request), request);
    EXPECT_EQ(Ask("HC,R,").fields.at(0), QByteArray("240305140709"));
    // 61 s later, 14:07:09 has become 14:08:10, seen both in HC and in InstrumentTime.
    clock.Advance(61 * 1000);
    EXPECT_EQ(Ask("HC,R,").fields.at(0), QByteArray("240305140810"));
    EXPECT_EQ(device->InstrumentTime().toString("yyyy-MM-dd HH:mm:ss"), QStringLiteral("2024-03-05 14:08:10"));

    // Refused: 30 February, only ten digits, a non-digit, and month 13. The clock keeps running
    // from its earlier setting.
    for (const char *bad : {"HC,W,240230120000", "HC,W,2403051407", "HC,W,24030514070x", "HC,W,241305000000"})
        EXPECT_EQ(Ask(bad).ackChar, NAK) << bad;
    EXPECT_EQ(Ask("HC,R,").fields.at(0), QByteArray("240305140810"));
}

// ------------------------------------------------------------- operations

TEST_F(DeviceTest, AcknowledgedCommands)
{
    // Each command is answered with ACK at character 11.
    for (const char *request : {"UD,W,", "UP,W,", "DW,W,", "XH,E,", "XC,W,", "XY,W,", "UX,W,", "SZ,W,11111"}) {
        const QByteArray reply = Send(request);
        const Parsed p = Parse(reply);
        EXPECT_TRUE(p.valid) << request;
        EXPECT_EQ(p.command, QByteArray(request).left(4));
        // Guards the at(10) below against a short reply.
        ASSERT_GE(reply.size(), 11);
        EXPECT_EQ(reply.at(10), ACK) << request; // character 11
    }
}

TEST_F(DeviceTest, ADroppedLineLosesOnlyWhatWasOnIt)
{
    // The device reads its timing when built, so it is rebuilt after the change.
    timing.zeroCalMs = 3000;
    Make(State::Defaults());
    EXPECT_EQ(Ask("SZ,W,11111").ackChar, ACK);
    // EF starts a list transfer; its first block ends in ETB and waits for an acknowledgement.
    EXPECT_EQ(Parse(Send("EF,R,")).terminator, ETB);
    // Half a frame is left in the buffer, then ResetLine drops the line.
    device->Receive(Req("VP,R,").left(7)); // half a request
    device->ResetLine();
    // After the reset, an ACK for the list gets no further block.
    EXPECT_TRUE(Feed(Req(QByteArray(1, ACK) + "EF,R,", ETB)).isEmpty()); // the list is gone
    // The leftover half request gives no stray reply.
    EXPECT_EQ(Ask("XP,R,").command, QByteArray("XP,R"));               // no leftovers
    clock.Advance(3000);
    // The zero calibration started before the reset still finishes after its 3000 ms.
    EXPECT_EQ(Ask("SZ,C,").fields, (QList<QByteArray>{"00000"}));        // the zero went on
}

TEST_F(DeviceTest, ZeroCalibrationAnswersSubUntilItIsDone)
{
    timing.zeroCalMs = 3000;
    State s = State::Defaults();
    // Channel 2 fails its calibration and channel 4 is switched off; both show as 1 in the result.
    s.gases[2].calFails = true;
    s.gases[4].enabled = false;
    Make(s);

    EXPECT_EQ(Ask("SZ,W,11111").ackChar, ACK);
    // SUB while running: still SUB after 2999 ms, and done after exactly 3000.
    EXPECT_EQ(Ask("SZ,C,").ackChar, SUB);
    clock.Advance(2999);
    EXPECT_EQ(Ask("SZ,C,").ackChar, SUB);
    clock.Advance(1);
    Parsed done = Ask("SZ,C,");
    // Per-channel digits: 0 done, 1 failed, 2 not selected.
    EXPECT_EQ(done.fields, (QList<QByteArray>{"00101"}));
    // asked again (a repeated poll), the same result
    EXPECT_EQ(Ask("SZ,C,").fields, done.fields);

    // only the channels asked for are zeroed
    EXPECT_EQ(Ask("SZ,W,10000").ackChar, ACK);
    clock.Advance(3000);
    // Only channel 0 was selected, so the other four read 2.
    EXPECT_EQ(Ask("SZ,C,").fields, (QList<QByteArray>{"02222"}));
    // A selection of four digits instead of five is refused.
    EXPECT_EQ(Ask("SZ,W,1111").ackChar, NAK);
}

TEST_F(DeviceTest, SpanCalibrationUpdatesTheHistory)
{
    // Sets the clock, so the new history entries carry a known stamp.
    EXPECT_EQ(Send("HC,W,240601093000"), Req("HC,W,240601093000"));
    // channels 1, 2 and 4 selected; methane with a span gas beyond its range
    Parsed p = Ask("S2,W,11010,  150, 12.0,*****,  100,*****");
    EXPECT_EQ(p.command, QByteArray("S2,W"));
    EXPECT_EQ(p.fields, (QList<QByteArray>{"10202"}));
    EXPECT_EQ(Ask("S2,C,").fields, p.fields);

    const QList<QByteArray> history = Ask("SO,R,").fields;
    // The failed methane entry keeps its earlier history.
    EXPECT_EQ(history.at(0), QByteArray("240220101530   48   50")); // failed: unchanged
    // The oxygen and CO entries carry the set clock and end with their span values.
    EXPECT_EQ(history.at(1).left(12), QByteArray("240601093000"));
    EXPECT_EQ(history.at(1).right(5), QByteArray(" 12.0"));
    EXPECT_EQ(history.at(3).right(5), QByteArray("  100"));
    // The CO reading before calibration lies within 6 of its span of 100.
    const double before = St().gases[3].calBefore;
    EXPECT_GE(before, 94);
    EXPECT_LE(before, 106);

    // S1 with only the fifth channel selected marks the other four as 2.
    EXPECT_EQ(Ask("S1,W,00001,*****,*****,*****,*****,   50").fields, (QList<QByteArray>{"22220"}));
    // A selection without its values is refused.
    EXPECT_EQ(Ask("S2,W,11111").ackChar, NAK);
}

TEST_F(DeviceTest, NitrogenCalibrationNeedsTheVolumeRange)
{
    // Refused under the default LP. After LP is set to 2, a value of 0.1 is accepted and echoed
    // trimmed; a non-numeric value is refused.
    EXPECT_EQ(Ask("SN,W, 20.9").ackChar, NAK);
    EXPECT_EQ(Ask("LP,W,2").fields.at(0), QByteArray("2"));
    const Parsed p = Ask("SN,W,  0.1");
    EXPECT_NE(p.ackChar, NAK);
    EXPECT_EQ(p.fields, (QList<QByteArray>{"0.1"}));
    EXPECT_EQ(Ask("SN,W,abc").ackChar, NAK);
}

TEST_F(DeviceTest, LogClearsAndDefaultResetCompleteAfterTheirTime)
{
    // Different durations for the two log clears and the default reset; Make applies them.
    timing.logClearMs = 5000;
    timing.defaultResetMs = 2000;
    Make(State::Defaults());
    struct Case
    {
        const char *write;
        const char *confirm;
        int ms;
    };
    // XC and XY take the log clear time, and UX takes the default reset time. Each confirmation is
    // SUB until the time has run out and ACK after it.
    for (const Case &c : {Case{"XC,W,", "XC,C,", 5000}, Case{"XY,W,", "XY,C,", 5000}, Case{"UX,W,", "UX,C,", 2000}}) {
        SCOPED_TRACE(c.write);
        EXPECT_EQ(Ask(c.write).ackChar, ACK);
        EXPECT_EQ(Ask(c.confirm).ackChar, SUB);
        clock.Advance(c.ms - 1);
        EXPECT_EQ(Ask(c.confirm).ackChar, SUB);
        clock.Advance(1);
        EXPECT_EQ(Ask(c.confirm).ackChar, ACK);
    }
    // After both clears, both cleared flags are set.
    EXPECT_TRUE(St().loggerCleared);
    EXPECT_TRUE(St().powerLogCleared);
    // a confirmation with nothing running reports done
    EXPECT_EQ(Ask("XC,C,").ackChar, ACK);
}

TEST_F(DeviceTest, DefaultResetRestoresSettingsAndKeepsIdentity)
{
    // The harness timing is zero, so the reset finishes at once and the first confirmation is
    // already ACK.
    Ask("XP,W,000A");
    Ask("A1,W,   30, 19.0, 20.0,   40,    0");
    Ask("XZ,W,KEEP-ME");
    Ask("BP,W,1");
    Ask("UX,W,");
    EXPECT_EQ(Ask("UX,C,").ackChar, ACK);
    // The settings return to their defaults, while the user name written by XZ is kept.
    EXPECT_EQ(Ask("XP,R,").fields.at(0), QByteArray("003C"));
    EXPECT_EQ(Ask("A1,R,").fields.at(0), QByteArray("   10"));
    EXPECT_EQ(Ask("XZ,R,").fields.at(0).trimmed(), QByteArray("KEEP-ME"));
    EXPECT_EQ(Ask("BP,R,").fields.at(0), QByteArray("0"));
}

TEST_F(DeviceTest, LoggerClearErasesTheLoggedFlashAndFramData)
{
    // An erased block is kFlashBlockSize bytes of 0xFF.
    const QByteArray blank(kFlashBlockSize, char(0xFF));
    EXPECT_NE(device->FlashBlock(100), blank);
    Ask("XC,W,");
    Ask("XC,C,");
    EXPECT_EQ(device->FlashBlock(100), blank);
    // The FRAM list is erased from byte 1024 onward.
    EXPECT_NE(device->FlashBlock(10), blank); // program area stays
    EXPECT_EQ(device->FramList().mid(1024), QByteArray(kFramListBytes - 1024, char(0xFF)));
}

TEST_F(DeviceTest, PowerOffSilencesTheInstrumentUntilSwitchedOn)
{
    // RO is acknowledged, then every request goes unanswered until PowerOn.
    const QByteArray reply = Send("RO,W,");
    EXPECT_EQ(reply.at(10), ACK);
    EXPECT_FALSE(device->PoweredOn());
    EXPECT_TRUE(Send("RC,R,").isEmpty());
    EXPECT_TRUE(Send("VP,R,").isEmpty());
    device->PowerOn();
    EXPECT_TRUE(Ask("RC,R,").fieldText.contains("KQ-7300"));
}

// -------------------------------------------------------------- memories

TEST_F(DeviceTest, FlashBlockIs512RawBytes)
{
    // EP returns 512 raw bytes with no framing. The first 16 bytes name the block in hex. After
    // them, byte o of this block is (0xFF + o) & 0xFF, so offset 16 holds 0x0F.
    const QByteArray block = Send("EP,R,00FF");
    ASSERT_EQ(block.size(), 512);
    EXPECT_EQ(block.left(16), QByteArray("KQ7300 FLASH00FF"));
    for (int o = 16; o < 512; ++o)
        ASSERT_EQ(static_cast<unsigned char>(block.at(o)), (0xFF + o) & 0xFF) << o;
    EXPECT_EQ(Send("EP,R,0000").left(16), QByteArray("KQ7300 FLASH0000"));
    // Block 03FF was never written, so it is all 0xFF.
    EXPECT_EQ(Send("EP,R,03FF"), QByteArray(512, char(0xFF))); // never written
}

TEST_F(DeviceTest, DumpListWaitsForEachAcknowledgement)
{
    // The acknowledgement frames: ACK or NAK before the command, ending in ETB.
    const QByteArray ack = Req(QByteArray(1, ACK) + "EF,R,", ETB);
    const QByteArray nak = Req(QByteArray(1, NAK) + "EF,R,", ETB);

    QByteArray data;
    QByteArray reply = Send("EF,R,");
    int blocks = 0;
    int total = 0;
    for (;;) {
        const Parsed p = Parse(reply);
        ASSERT_TRUE(p.valid);
        ASSERT_EQ(p.command, QByteArray("EF,R"));
        // Each block has four fields: the total number of blocks, the block number counted from 1,
        // the byte count, and the data in hex, in whole 16-byte lines.
        ASSERT_EQ(p.fields.size(), 4);
        total = p.fields.at(0).toInt();
        EXPECT_EQ(p.fields.at(1).toInt(), blocks + 1);
        const QByteArray bytes = QByteArray::fromHex(p.fields.at(3));
        EXPECT_EQ(p.fields.at(2).toInt(), bytes.size());
        EXPECT_EQ(bytes.size() % 16, 0);
        data += bytes;
        ++blocks;
        if (p.terminator == EOT)
            break;
        ASSERT_EQ(p.terminator, ETB);
        // A NAK after block 2 brings the same block again, unchanged.
        if (blocks == 2) {
            // a refused block comes again
            EXPECT_EQ(Feed(nak), reply);
        }
        // After block 3 the acknowledgement is two ACKs and EF,R with no trailing comma, and it is
        // still accepted.
        reply = Feed(blocks == 3 ? Req(QByteArray(2, ACK) + "EF,R", ETB) : ack);
        ASSERT_FALSE(reply.isEmpty()) << "after block " << blocks;
    }
    // The number of blocks received matches the total, and the joined data equals the device's
    // FRAM list.
    EXPECT_EQ(blocks, total);
    EXPECT_EQ(data, device->FramList());
    EXPECT_GE(data.size() / 16, 300); // a few hundred listing lines
    EXPECT_TRUE(data.startsWith("KQ-7300 FRAM"));
    // nothing follows the last block
    EXPECT_TRUE(Feed(ack).isEmpty());
    // but a lost last block can be asked for again
    EXPECT_EQ(Parse(Feed(nak)).fields.at(1).toInt(), total);
}

TEST_F(DeviceTest, NewRequestEndsAListTransfer)
{
    // Starts the power event list; an unrelated request is answered and ends that transfer.
    EXPECT_EQ(Parse(Send("ES,R,")).terminator, ETB);
    EXPECT_TRUE(Ask("RC,R,").valid);
    // The late ACK gets nothing, because the transfer is over.
    EXPECT_TRUE(Feed(Req(QByteArray(1, ACK) + "ES,R,", ETB)).isEmpty());
    // the power event list is the smaller one
    QByteArray reply = Send("ES,R,");
    // Started afresh, the power list has kPowerListBytes / kListBlockBytes blocks.
    EXPECT_EQ(Parse(reply).fields.at(0).toInt(), kPowerListBytes / kListBlockBytes);
}

// --------------------------------------------------------------- readings

TEST_F(DeviceTest, ReadingsDriftAroundCleanAir)
{
    QSet<QByteArray> oxygen;
    // 120 readings, one simulated second apart: oxygen stays within 20.8 to 21.0 and methane
    // within 0 to 1.
    for (int s = 0; s < 120; ++s) {
        const Parsed p = Ask("DN,R,");
        ASSERT_EQ(p.fields.size(), 5);
        bool ok = false;
        const double o2 = p.fields.at(1).toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_GE(o2, 20.8);
        EXPECT_LE(o2, 21.0);
        oxygen.insert(p.fields.at(1));
        const double ch4 = p.fields.at(0).toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_GE(ch4, 0);
        EXPECT_LE(ch4, 1);
        clock.Advance(1000);
    }
    // At least two different oxygen texts, one of them 20.9, show the reading drifts instead of
    // standing still.
    EXPECT_GE(oxygen.size(), 2);
    EXPECT_TRUE(oxygen.contains("20.9"));
}
