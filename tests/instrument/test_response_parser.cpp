// Reply parsing: frame shape, checksum, cleaning and splitting, dispatch on
// the echoed command, and robustness against malformed frames.
#include "instrument/command_set.h"
#include "instrument/instrument.h"
#include "reply_test_support.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

const QString FormatError = QStringLiteral("<<< Format error >>>");
const QString ResponseError = QStringLiteral("<<< Response error >>>");
const QString ChecksumError = QStringLiteral("<<< Checksum error >>>");

} // namespace

TEST(ResponseParser, FrameShorterThanFifteenCharactersIsAFormatError)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    const QByteArray frame = ReplyFrame("XP,R,");
    ASSERT_EQ(frame.size(), 14);
    EXPECT_FALSE(ParseResponse(frame, &rec, ctx));
    EXPECT_EQ(ctx.log, QStringList{FormatError});

    // Fifteen characters is long enough: an acknowledgement is parsed.
    RecordingReplyContext ctx2;
    const QByteArray ack = AckFrame("UP,W", Wire::ACK);
    ASSERT_EQ(ack.size(), 15);
    EXPECT_TRUE(ParseResponse(ack, nullptr, ctx2));
    EXPECT_TRUE(ctx2.log.isEmpty());
}

TEST(ResponseParser, ChecksumMismatchIsRejectedBeforeTheRecordChanges)
{
    struct Case
    {
        const char *name;
        int index;  // counted from the end of the frame
        char replacement;
    };
    // A corrupted data character (checksum no longer fits) and a corrupted
    // checksum character.
    const Case cases[] = {{"data", 5, '9'}, {"checksum", 2, 'Z'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray frame = ReplyFrame("XP,R,001E");
        frame[frame.size() - 1 - c.index] = c.replacement;

        clsInstrument rec;
        rec.Intervals(10);
        RecordingReplyContext ctx;
        EXPECT_FALSE(ParseResponse(frame, &rec, ctx));
        EXPECT_EQ(ctx.log, QStringList{ChecksumError});
        EXPECT_EQ(rec.Intervals(), 10);
        EXPECT_TRUE(rec.Change_Interval());

        // With the check switched off the same frame is taken as it is.
        RecordingReplyContext lenient;
        lenient.checksumCheck = false;
        EXPECT_TRUE(ParseResponse(frame, &rec, lenient));
        EXPECT_TRUE(lenient.log.isEmpty());
    }
}

TEST(ResponseParser, LowerCaseChecksumDigitsAreAccepted)
{
    QByteArray frame = ReplyFrame("XP,R,001E");
    const QByteArray lower = frame.mid(frame.size() - 3, 2).toLower();
    frame.replace(frame.size() - 3, 2, lower);
    clsInstrument rec;
    RecordingReplyContext ctx;
    EXPECT_TRUE(ParseResponse(frame, &rec, ctx));
    EXPECT_EQ(rec.Intervals(), 30);
}

TEST(ResponseParser, UnknownCommandOrAccessLetterIsRejectedSilently)
{
    const QByteArray bodies[] = {
        "QQ,R,0001",  // unknown code
        "VP,W,0001",  // known code, access letter it does not answer
        "YW,R,0001",  // just past the YA..YV range
        "XPXR,0001",  // no comma after the code
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.constData());
        clsInstrument rec;
        RecordingReplyContext ctx;
        EXPECT_FALSE(ParseBody(body, &rec, ctx));
        EXPECT_TRUE(ctx.log.isEmpty());
    }
}

TEST(ResponseParser, EmptyFieldsAndControlCharactersDoNotCountAsFields)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // Doubled commas, a CR used as a separator, and a stray BEL and 0xFF byte
    // inside a field: still five level fields.
    QByteArray body = "A1,R,,10.0,,20.0\r30.0,4\a0.\xff" "0,,50.0,";
    ASSERT_TRUE(ParseBody(body, &rec, ctx));
    EXPECT_FLOAT_EQ(rec.Warning(0), 10.0f);
    EXPECT_FLOAT_EQ(rec.Warning(1), 20.0f);
    EXPECT_FLOAT_EQ(rec.Warning(2), 30.0f);
    EXPECT_FLOAT_EQ(rec.Warning(3), 40.0f);
    EXPECT_FLOAT_EQ(rec.Warning(4), 50.0f);
}

TEST(ResponseParser, RepliesThatNeedTheRecordFailWithoutOne)
{
    RecordingReplyContext ctx;
    EXPECT_FALSE(ParseBody("XP,R,001E", nullptr, ctx));
    EXPECT_FALSE(ParseBody("A1,R,1,2,3,4,5", nullptr, ctx));
    EXPECT_FALSE(ParseBody("DN,R,1,2,3,4,5", nullptr, ctx));
    EXPECT_TRUE(ctx.readings.isEmpty());
    // Operation replies work without a record.
    EXPECT_TRUE(ParseResponse(AckFrame("DW,W", Wire::ACK), nullptr, ctx));
    EXPECT_TRUE(ParseBody("RC,R,KQ-7300", nullptr, ctx));
    EXPECT_TRUE(ParseBody("SZ,R,1,2,3,4", nullptr, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
}

TEST(ResponseParser, AcknowledgementIsReadAtTheEleventhCharacter)
{
    // A field text that holds ACK later in the frame does not count.
    RecordingReplyContext ctx;
    const QByteArray frame = BuildFrame(QByteArray("UP,W,X") + Wire::ACK, Wire::EOT);
    EXPECT_FALSE(ParseResponse(frame, nullptr, ctx));
    EXPECT_EQ(ctx.log, QStringList{ResponseError});
}

TEST(ResponseParser, MalformedFramesNeverThrowOrCrash)
{
    // Every catalogue code and access letter with random field texts, with
    // and without the checksum check; the parser must return, never throw.
    QRandomGenerator rng(7300);
    const QByteArray alphabet("0123456789ABCDEF*-. ,\r\x06\x15\x1a\x03\x02\x04\x17\xffz");
    const char letters[] = {'R', 'W', 'C', 'E'};
    for (const CommandRow &row : CommandCatalogue()) {
        for (char letter : letters) {
            for (int round = 0; round < 40; ++round) {
                QByteArray body = row.code + ',' + letter + ',';
                const int length = rng.bounded(0, 420);
                for (int i = 0; i < length; ++i)
                    body += alphabet.at(rng.bounded(alphabet.size()));
                clsInstrument rec;
                RecordingReplyContext ctx;
                ctx.checksumCheck = (round % 2) == 0;
                QByteArray frame = ReplyFrame(body, round % 3 ? Wire::EOT : Wire::ETB);
                if (round % 5 == 0)
                    frame.truncate(rng.bounded(frame.size() + 1));
                EXPECT_NO_THROW(ParseResponse(frame, &rec, ctx));
                EXPECT_NO_THROW(ParseResponse(frame, nullptr, ctx));
            }
        }
    }
}

TEST(ResponseParser, OutOfRangeIndexesAreRejected)
{
    struct Case
    {
        const char *name;
        QByteArray body;
    };
    const QByteArray liHigh = "LI,R,10," + SensorRowFields("A") + "," + SensorRowFields("B");
    const QByteArray noGas(25, '*');
    const Case cases[] = {
        {"station entry 256", "XS,R,0100,STATION"},
        {"station entry not hex", "XS,R,00G1,STATION"},
        {"station text missing", "XS,R,0001"},
        {"HC gas table start row 16", liHigh},
        {"gas block full scale not numeric",
         "GJ,R," + GasBlock("CH4", "100", "1", "%LEL") + "," + noGas + "," + noGas + "," + noGas
             + "," + GasBlock("CO", "ABCDE", "1", "ppm")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument rec;
        const clsInstrument before = rec;
        RecordingReplyContext ctx;
        EXPECT_FALSE(ParseBody(c.body, &rec, ctx));
        EXPECT_EQ(rec.GasName(0), before.GasName(0));
        EXPECT_EQ(rec.StationList(1), before.StationList(1));
    }
}
