// Write replies that carry no echo to compare (stations, gas configuration,
// sensor table, grouped settings, user gas, pump): a refusal (NAK at the
// acknowledgement position) means the instrument kept its old value, so it
// must fail the write, not pass it. Found by the fault-injection soak.
#include "instrument/command_set.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/recording_reply_context.h"
#include "instrument/response_parser.h"

#include <gtest/gtest.h>

namespace {

const char *const kWrites[] = {"XS,W", "GJ,W", "LS,W", "BU,W", "WB,W", "UG,W", "BP,W"};

TEST(WriteRefusal, NakFailsEveryWriteWithoutAnEcho)
{
    for (const char *command : kWrites) {
        SCOPED_TRACE(command);
        clsInstrument record;
        RecordingReplyContext ctx;
        ctx.checksumCheck = true;
        const QByteArray nak = BuildFrame(QByteArray(command) + ',' + Wire::NAK, Wire::EOT);
        EXPECT_FALSE(ParseResponse(nak, &record, ctx));
        EXPECT_EQ(ctx.log.count(ReplyLog::ResponseError), 1);

        RecordingReplyContext ok;
        ok.checksumCheck = true;
        const QByteArray ack = BuildFrame(QByteArray(command) + ',' + Wire::ACK, Wire::EOT);
        EXPECT_TRUE(ParseResponse(ack, &record, ok));
        EXPECT_TRUE(ok.log.isEmpty());
    }
}

TEST(WriteRefusal, AnEchoedStationWriteIsStillTaken)
{
    clsInstrument record;
    RecordingReplyContext ctx;
    ctx.checksumCheck = true;
    EXPECT_TRUE(ParseResponse(BuildFrame("XS,W,0012,NORTH GATE      ", Wire::EOT), &record, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
}

} // namespace
