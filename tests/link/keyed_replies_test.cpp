// Lists read and written entry by entry (stations "XS", HC gas table rows
// "LI"): after a time-out and a repeat, the late second answer for entry k
// arrives while the request for entry k+1 waits. Same command, another key:
// it must not stand in for entry k+1's answer, or entry k+1 is skipped
// whenever its own answer is then lost. Found by the fault-injection soak.

#include "link_fixture.h"

#include "instrument/framing.h"
#include "instrument/response_parser.h"

namespace {

// The 28 fields of two HC gas table rows, both named `name`.
QByteArray LiRows(const QByteArray &name)
{
    QList<QByteArray> f;
    for (int row = 0; row < 2; ++row) {
        f << name.leftJustified(10, ' ') << "100" << "1.0" << "%LEL" << "0010";
        for (int i = 0; i < 9; ++i)
            f << "3F800000";
    }
    return f.join(',');
}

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
    {"gas table row", "LI,R,03", "LI,R,02," + LiRows("LATE"), "LI,R,03," + LiRows("OWN"), LinkStatus::WaitRead},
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
    EXPECT_EQ(record.LI_Name(2), QStringLiteral("LATE"));
    EXPECT_EQ(record.LI_Name(17), QStringLiteral("LATE"));
    EXPECT_EQ(record.LI_Name(3), QStringLiteral("OWN"));
    EXPECT_EQ(record.LI_Name(18), QStringLiteral("OWN"));
}

// Whether a reply stands for another request than the one waiting: keys are
// compared by value as the command reads them (hexadecimal for both keyed
// commands), and a keyed reply without a key is the waiting request's own.
TEST(KeyedReplyMatching, KeysAreComparedByValue)
{
    const QByteArray nak(1, Wire::NAK);
    const QByteArray ack(1, Wire::ACK);
    QByteArray corrupt = Reply("XS,R,0011,X");
    corrupt[corrupt.lastIndexOf(Wire::ETX) + 1] = corrupt.at(corrupt.lastIndexOf(Wire::ETX) + 1) == '0' ? '1' : '0';
    const struct
    {
        QByteArray request;
        QByteArray reply; // body, or a whole frame when it starts with STX
        bool another;
    } cases[] = {
        {"XS,R,0012", "XS,R,0012,X", false},
        {"XS,R,0012", "XS,R,12,X", false},
        {"XS,R,0012", "XS,R,012,X", false},
        {"XS,R,0012", "XS,R, 0012 ,X", false},
        {"XS,R,0012", "XS,R,0011,X", true},
        {"XS,R,0012", "XS,R,0120,X", true},
        {"XS,R,0012", "XS,R,****,X", true},
        {"XS,R,001A", "XS,R,001a,X", false},
        {"XS,R,001A", "XS,R,1A,X", false},
        {"XS,R,001a", "XS,R,001A,X", false},
        {"XS,R,000A", "XS,R,A,X", false},
        {"XS,R,0010", "XS,R,10,X", false},  // hexadecimal: 16, not ten
        {"XS,R,000A", "XS,R,10,X", true},   // "10" is 16, not entry ten
        {"XS,R,****", "XS,R,****,SITE", false},
        {"XS,R,****", "XS,R,0000,X", true},
        {"XS,R,0000", "XS,R,0,X", false},
        // No key: the waiting request's own (rejected or accepted as such).
        {"XS,R,0012", "XS,R,", false},
        {"XS,R,0012", "XS,R,zz,X", false},
        {"XS,R,0012", "XS,R," + nak, false},
        {"XS,W,0012,NEW", "XS,W," + ack, false},
        {"XS,W,0012,NEW", "XS,W,12,NEW", false},
        {"XS,W,0012,NEW", "XS,W,0011,OLD", true},
        {"LI,R,03", "LI,R,3," + LiRows("R"), false},
        {"LI,R,0A", "LI,R,a," + LiRows("R"), false},
        {"LI,R,0A", "LI,R,0B," + LiRows("R"), true},
        {"LI,R,03", "LI,R,02," + LiRows("R"), true},
        // Other commands: another request when the command is known.
        {"XS,R,0012", "XP,R,001E", true},
        {"XS,R,0012", "XS,W,0012,X", true},
        {"XS,R,0012", "ZZ,R,0012", false},
        {"XP,R,", "XP,R,001E", false},
        // A damaged frame is no answer to anything else.
        {"XS,R,0012", corrupt, false},
    };
    for (const auto &c : cases) {
        const QByteArray reply = c.reply.startsWith(Wire::STX) ? c.reply : Reply(c.reply);
        EXPECT_EQ(AnswersAnotherRequest(reply, BuildFrame(c.request, Wire::EOT)), c.another)
            << c.request.constData() << " / " << RenderFrame(reply).toStdString();
    }
}

// An instrument that writes its keys without leading zeros and in lower
// case: the whole read-all goes through, each entry read once.
TEST_F(LinkTest, ReadAllWithKeysFormattedByTheInstrument)
{
    port->Respond([](const QByteArray &frame) -> QList<QByteArray> {
        const QByteArray body = BodyOf(frame);
        const bool keyed = (body.startsWith("XS,R,") && body != "XS,R,****") || body.startsWith("LI,R,");
        if (!keyed)
            return InstrumentResponder()(frame);
        bool ok = false;
        const int key = body.mid(5).toInt(&ok, 16);
        const QByteArray text = QByteArray::number(key, 16).toLower();
        if (body.startsWith("LI"))
            return {Reply("LI,R," + text + "," + LiRows("ROW" + text))};
        return {Reply("XS,R," + text + ",NAME " + text)};
    });
    port->SetLines(ModemLine::Cts | ModemLine::Dsr);
    ASSERT_TRUE(RunUntil([this] { return link->Connected() && link->Status() == LinkStatus::Done; }));
    port->sent.clear();
    EXPECT_TRUE(link->GetInstrument(&record));
    EXPECT_EQ(port->sent.size(), 303) << "nothing repeated";
    EXPECT_EQ(record.StationList(0xAB), QStringLiteral("NAME ab"));
    EXPECT_EQ(record.StationList(0), QStringLiteral("NAME 0"));
    EXPECT_EQ(record.LI_Name(10), QStringLiteral("ROWa"));
    EXPECT_EQ(record.LI_Name(25), QStringLiteral("ROWa"));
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
