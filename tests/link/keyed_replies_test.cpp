// Lists read and written entry by entry (stations "XS", HC gas table rows
// "LI"): after a time-out and a repeat, the late second answer for entry k
// arrives while the request for entry k+1 waits. Same command, another key:
// it must not stand in for entry k+1's answer, or entry k+1 is skipped
// whenever its own answer is then lost. Found by the fault-injection soak.

#include "link_fixture.h"

#include "instrument/framing.h"

namespace {

struct KeyedCase
{
    const char *name;
    QByteArray request;  // the waiting request
    QByteArray late;     // answer to the previous entry
    QByteArray own;      // the waiting request's answer
    qint32 state;
};

const KeyedCase kCases[] = {
    {"station read", "XS,R,0012", "XS,R,0011,LATE ENTRY      ", "XS,R,0012,OWN ENTRY       ",
     LinkStatus::WaitRead},
    {"station write", "XS,W,0012,NEW ENTRY       ", "XS,W,0011,OLD ENTRY       ",
     "XS,W,0012,NEW ENTRY       ", LinkStatus::WaitWrite},
    {"station id then entry 0", "XS,R,0000", "XS,R,****,SITE            ", "XS,R,0000,FIRST           ",
     LinkStatus::WaitRead},
    {"gas table row", "LI,R,03", InstrumentReplyBody("LI,R,02"), InstrumentReplyBody("LI,R,03"),
     LinkStatus::WaitRead},
};

} // namespace

class KeyedReplyTest : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        link->Instrument(&record);
        ConnectLink();
        link->TimerEnabled(false);
        port->Respond(nullptr);
        port->Flush();
        port->sent.clear();
    }
};

TEST_F(KeyedReplyTest, AnotherEntrysLateAnswerDoesNotCompleteTheWaitingRequest)
{
    for (const KeyedCase &c : kCases) {
        SCOPED_TRACE(c.name);
        port->sent.clear();
        link->Status(c.state);
        link->DataSend(BuildFrame(c.request, Wire::EOT), true);

        port->Push(Reply(c.late));
        port->Flush();
        EXPECT_EQ(link->Status(), c.state);
        EXPECT_EQ(port->sent.size(), 1);  // not taken as a refusal either
        EXPECT_EQ(link->RetryCounter(), 0);

        // The waiting entry's answer is lost: the time-out repeats it.
        Ticks(link->ResponseCountdown() + 1);
        ASSERT_EQ(port->sent.size(), 2);
        EXPECT_EQ(BodyOf(port->sent.last()), c.request);

        port->Push(Reply(c.own));
        port->Flush();
        EXPECT_EQ(link->Status(), LinkStatus::Done);
    }
    EXPECT_EQ(record.StationList(0x11), QStringLiteral("LATE ENTRY      "));
    EXPECT_EQ(record.StationList(0x12), QStringLiteral("OWN ENTRY       "));
    EXPECT_EQ(record.StationList(0), QStringLiteral("FIRST           "));
}

TEST_F(KeyedReplyTest, ARefusalStillAnswersTheWaitingEntry)
{
    link->Status(LinkStatus::WaitWrite);
    link->DataSend(BuildFrame("XS,W,0012,NEW ENTRY       ", Wire::EOT), true);
    port->Push(Reply(QByteArray("XS,W,") + Wire::NAK));
    port->Flush();
    // Refused: repeated at once, not left to the time-out.
    ASSERT_EQ(port->sent.size(), 2);
    EXPECT_EQ(port->sent.last(), port->sent.first());
    EXPECT_EQ(link->RetryCounter(), 1);
    EXPECT_EQ(link->Status(), LinkStatus::WaitWrite);
}
