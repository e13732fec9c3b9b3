// The transaction engine: sending, the frame loop, acknowledgements, the
// time base (probing, time-outs, repeats), line events and the reading poll.
// Time is driven by calling Tick() by hand; replies are delivered with Flush().

#include "link_fixture.h"

#include "messages/messages.h"
#include "instrument/framing.h"

#include <QFile>

namespace {

// Takes the frame by value and returns the damaged copy, so the caller's reply stays intact. It
// relies on at least one checksum character following the last ETX.
QByteArray Corrupt(QByteArray frame)
{
    // Change the first checksum character to another hex digit.
    const int etx = frame.lastIndexOf(Wire::ETX);
    // '0' becomes '1' and any other character becomes '0', so the result always differs from what
    // was there and the checksum can no longer match.
    frame[etx + 1] = frame.at(etx + 1) == '0' ? '1' : '0';
    return frame;
}

// Text of a numbered message up to its first argument (dates vary).
QString MessageHead(int id)
{
    // Passes a lone U+0001 as the only argument so that section() can cut the text at it. What
    // remains is the fixed head of the message, which the log can be searched for whatever the
    // argument would have been.
    return LoadMessage(id, {QStringLiteral("\x01")}).section(QChar(1), 0, 0);
}

} // namespace

// Adds a record to the base fixture that parsed replies are written into. The tests then check
// fields such as Intervals() and AlarmMode() to learn whether a reply was taken.
class EngineTest : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // Without an attached record a parsed reply would have nowhere to land, and the field
        // checks below could not tell an accepted reply from an ignored one.
        link->Instrument(&record);
    }
    // Connected link with its timer stopped and nothing sent yet.
    void Connected()
    {
        ConnectLink();
        // With the timer stopped, time moves only when a test calls Ticks(), so time-outs and
        // polls happen at exactly the tick counts the tests name.
        link->TimerEnabled(false);
        // From here on nothing answers automatically: every reply a test wants must be pushed by
        // hand.
        port->Respond(nullptr);
        // Delivers anything still queued from connecting now, so it cannot reach a later request
        // as a stray reply.
        port->Flush();
        // Clearing the record makes sent.size() count only the frames a test causes; after
        // Request() it is 1.
        port->sent.clear();
    }
    // A request as the operations make it.
    void Request(const QByteArray &body, qint32 state)
    {
        // The state is set before the send, as the operations do, because the reply handling and
        // the time-out decide what to do from the state that is waiting.
        link->Status(state);
        // The second argument arms the response time-out. The first test shows that Timeout(3)
        // then loads a countdown of 30.
        link->DataSend(BuildFrame(body, Wire::EOT), true);
    }
    int LogCount(const QString &needle) const { return LogText().count(needle); }
};

TEST_F(EngineTest, DataSendTransmitsLogsAndArmsTheTimeout)
{
    link->TimerEnabled(false);
    link->Timeout(3);
    const QByteArray frame = BuildFrame("XS,R,****", Wire::EOT);
    link->DataSend(frame, true);
    ASSERT_EQ(port->sent, QList<QByteArray>{frame});
    EXPECT_EQ(link->LastFrameSent(), frame);
    EXPECT_FALSE(link->ReplySeen());
    // Three seconds give a countdown of 30, that is ten counts per second of Timeout.
    EXPECT_EQ(link->ResponseCountdown(), 30);
    // The two checksum characters are taken from the built frame itself, the two bytes just before
    // the terminator, rather than being computed again here.
    EXPECT_TRUE(LogText().contains(QStringLiteral("W : [STX]0001XS,R,****[ETX]") + QString::fromLatin1(frame.mid(frame.size() - 3, 2)) + QStringLiteral("[EOT]")))
        << LogText().toStdString();
}

TEST_F(EngineTest, SplitRepliesAreAssembledBeforeParsing)
{
    Connected();
    const QByteArray reply = Reply("XP,R,001E");
    const QByteArray withCr = Reply("XP,R,001E\r");
    const int etx = withCr.indexOf(Wire::ETX);
    const QList<QList<QByteArray>> splits = {
        {reply},
        {reply.left(1), reply.mid(1)},
        {reply.left(reply.size() - 1), reply.right(1)},
        {reply.left(4), reply.mid(4, 6), reply.mid(10)},
        // The first part carries a CR: still an unfinished frame.
        {withCr.left(etx), withCr.mid(etx)},
    };
    for (int i = 0; i < splits.size(); ++i) {
        // The field is reset for each case, so that 30 afterwards proves that this case's reply
        // was parsed. "001E" is hex for 30.
        record.Intervals(0);
        Request("XP,R,", LinkStatus::WaitRead);
        // A repeat would add a frame to sent, so comparing against this count shows that partial
        // chunks never triggered one.
        const int sentBefore = port->sent.size();
        const QList<QByteArray> &chunks = splits.at(i);
        for (int c = 0; c < chunks.size(); ++c) {
            port->Push(chunks.at(c));
            port->Flush();
            // Every chunk except the last leaves the request waiting: an incomplete frame neither
            // completes nor rejects it.
            if (c + 1 < chunks.size())
                EXPECT_EQ(link->Status(), LinkStatus::WaitRead) << "case " << i << " chunk " << c;
        }
        EXPECT_EQ(link->Status(), LinkStatus::Done) << "case " << i;
        EXPECT_EQ(record.Intervals(), 30) << "case " << i;
        // After the last chunk no repeat may have been sent, which shows the assembled frame was
        // accepted and not treated as a rejection.
        EXPECT_EQ(port->sent.size(), sentBefore) << "no repeat, case " << i;
    }
}

TEST_F(EngineTest, TwoFramesInOneChunkAreBothProcessed)
{
    Connected();
    Request("XP,R,", LinkStatus::WaitRead);
    const int before = LogCount(QStringLiteral("R : "));
    // Both frames arrive in one receive event. The XP frame sets the intervals to 30 and the AP
    // frame sets the alarm mode to 2, so both fields show that each frame was parsed.
    port->Push(Reply("XP,R,001E") + Reply("AP,R,2"));
    port->Flush();
    EXPECT_EQ(record.Intervals(), 30);
    EXPECT_EQ(record.AlarmMode(), 2);
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    // One "R : " log line is written per frame, so two frames add two lines.
    EXPECT_EQ(LogCount(QStringLiteral("R : ")), before + 2);
}

// The late second answer of a repeated request arrives while the next
// request waits: its fields are taken, but it neither completes nor fails
// the waiting request, whose own refusal is then repeated as usual.
TEST_F(EngineTest, AReplyToAnotherCommandNeitherCompletesNorFailsTheRequest)
{
    Connected();
    // Sets the record beforehand; the waiting request is a write of SJ with the value 1.
    record.AutoZero(1);
    Request("SJ,W,1", LinkStatus::WaitWrite);
    // An XP answer while an SJ write waits is a reply to another command. It is logged as such,
    // and it neither sends a repeat nor uses up a retry.
    port->Push(Reply("XP,W,02BC"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::WaitWrite);
    EXPECT_EQ(port->sent.size(), 1);
    EXPECT_EQ(link->RetryCounter(), 0);
    EXPECT_EQ(LogCount(QStringLiteral("<<< Reply to another command >>>")), 1);

    // The waiting command's own NAK is a refusal: the identical frame goes out again and the retry
    // counter reaches 1.
    port->Push(Reply(QByteArray("SJ,W,") + Wire::NAK));
    port->Flush();
    ASSERT_EQ(port->sent.size(), 2);
    EXPECT_EQ(port->sent.last(), port->sent.first());
    EXPECT_EQ(link->RetryCounter(), 1);
    port->Push(Reply("SJ,W,1"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    // The accepted reply is stored whole as the last frame received.
    EXPECT_EQ(link->LastFrameReceived(), Reply("SJ,W,1"));

    // A late read answer lands in the record; the waiting read goes on.
    Request("SM,R,", LinkStatus::WaitRead);
    // The XP read answer is parsed into the record (intervals 30), but the SM read that is waiting
    // keeps waiting and nothing is sent.
    port->Push(Reply("XP,R,001E"));
    port->Flush();
    EXPECT_EQ(record.Intervals(), 30);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    EXPECT_EQ(port->sent.size(), 3);
    // Unknown or damaged frames are still rejected answers: repeated at once.
    port->Push(Reply("ZZ,R,1"));
    port->Flush();
    // A damaged frame is not treated as another command's reply: the request is repeated at once,
    // which makes four frames sent in this test.
    EXPECT_EQ(port->sent.size(), 4);
}

TEST_F(EngineTest, ASendDiscardsTheRestOfTheChunk)
{
    Connected();
    Request("XP,R,", LinkStatus::WaitRead);
    // The first frame is rejected and repeated; the second one goes with the
    // emptied buffer.
    port->Push(Reply("XP,R,GGGG") + Reply("AP,R,2"));
    port->Flush();
    EXPECT_EQ(port->sent.size(), 2);
    EXPECT_EQ(port->sent.at(1), port->sent.at(0));
    EXPECT_EQ(record.AlarmMode(), 0);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
}

TEST_F(EngineTest, CrWithoutFrameRepeatsAtOnceUntilRetriesRunOut)
{
    Connected();
    QList<int> retries;
    // Collects the counts that each ConnectRetry signal carries.
    QObject::connect(link.get(), &uclKqif::ConnectRetry, [&](int n) { retries.append(n); });
    Request("XP,R,", LinkStatus::WaitRead);
    for (int i = 1; i <= 3; ++i) {
        // A CR with no frame before it counts as a failed answer while a read waits. Each one
        // repeats the request at once, and the counter follows the number of repeats: 1, 2, 3.
        port->Push("garbage\r");
        port->Flush();
        EXPECT_EQ(port->sent.size(), 1 + i);
        EXPECT_EQ(port->sent.last(), port->sent.first());
        EXPECT_EQ(link->RetryCounter(), i);
    }
    // The signal is raised for the second and third repeats only, not for the first.
    EXPECT_EQ(retries, (QList<int>{2, 3}));
    // With the default of three repeats used up, the next CR fails the request without a fourth
    // repeat, so four frames were sent in all.
    port->Push("\r");
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(port->sent.size(), 4);
}

TEST_F(EngineTest, CrWithoutFrameNeverSendsAnythingUnasked)
{
    Connected();
    // Nothing waits: noise is dropped, whatever ends it, and nothing is sent:
    // no repeat, no negative acknowledgement, and no acknowledgement of a
    // block nobody asked for.
    const QByteArray noise[] = {
        "noise\r",
        QByteArray("noise") + Wire::EOT,
        QByteArray("noise") + Wire::ETB,
        QByteArray("\r\n") + Wire::ETB + "x" + Wire::EOT,
        Corrupt(Reply("XP,R,001E")),
        Reply("ZZ,R,1", Wire::ETB),
        Reply("EF,R,0,1,0," + QByteArray(32, 'A'), Wire::ETB),
    };
    Request("XP,R,", LinkStatus::WaitRead);
    port->Push(Reply("XP,R,001E"));
    port->Flush();
    // The request is completed first, so that during the noise below nothing waits.
    ASSERT_EQ(link->Status(), LinkStatus::Done);
    const int sentBefore = port->sent.size();
    for (const QByteArray &chunk : noise) {
        // Names the chunk in any failure message, since the loop runs the same checks for every
        // chunk.
        SCOPED_TRACE(RenderFrame(chunk).toStdString());
        port->Push(chunk);
        port->Flush();
        EXPECT_EQ(port->sent.size(), sentBefore);
        EXPECT_EQ(link->Status(), LinkStatus::Done);
        EXPECT_EQ(link->RetryCounter(), 0);
    }

    // A zero calibration is never sent twice, also not after noise.
    Request("SZ,W,11111", LinkStatus::WaitWrite);
    // The SZ write is exempt from repeats: the noise costs it one retry (the counter becomes 1),
    // but the only new frame is the request itself, and the write keeps waiting.
    port->Push("noise\r");
    port->Flush();
    EXPECT_EQ(port->sent.size(), sentBefore + 1);
    EXPECT_EQ(link->RetryCounter(), 1);
    EXPECT_EQ(link->Status(), LinkStatus::WaitWrite);
}

TEST_F(EngineTest, RejectedRepliesAreRepeatedRetryTimesThenFail)
{
    Connected();
    Request("XP,R,", LinkStatus::WaitRead);
    for (int i = 0; i < 3; ++i) {
        // "ZZ" is not a valid value, so each of these replies is rejected and the request is sent
        // again.
        port->Push(Reply("XP,R,ZZ"));
        port->Flush();
    }
    // Three rejections give three repeats on top of the original send, which makes four frames.
    // The loop that follows checks that each one is byte-for-byte the original request.
    EXPECT_EQ(port->sent.size(), 4);
    for (const QByteArray &frame : port->sent)
        EXPECT_EQ(frame, BuildFrame("XP,R,", Wire::EOT));
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    // The fourth rejection has no retry left: the request fails and nothing more is sent.
    port->Push(Reply("XP,R,ZZ"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(port->sent.size(), 4);
}

TEST_F(EngineTest, ChecksumMismatchIsARejectedReplyUnlessTheCheckIsOff)
{
    Connected();
    // Checksum checking is on by default.
    EXPECT_TRUE(link->ChecksumCheck());
    Request("XP,R,", LinkStatus::WaitRead);
    port->Push(Corrupt(Reply("XP,R,001E")));
    port->Flush();
    EXPECT_EQ(port->sent.size(), 2);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    // The corrupted reply is not parsed, so the intervals field never reaches 30.
    EXPECT_NE(record.Intervals(), 30);
    EXPECT_TRUE(LogText().contains(QStringLiteral("<<< Checksum error >>>")));

    // With checking off, the same damaged frame is accepted and parsed. The request still waiting
    // from the repeat above completes.
    link->ChecksumCheck(false);
    port->Push(Corrupt(Reply("XP,R,001E")));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_EQ(record.Intervals(), 30);
}

TEST_F(EngineTest, ExactEchoIsKnownOnTheSerialPath)
{
    Connected();
    record.Intervals(30);
    Request("XP,W,001E", LinkStatus::WaitWrite);
    // Sends back exactly the frame that was transmitted, as an echoing serial line would.
    port->Push(port->sent.last());
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_TRUE(link->LastReplyWasExactEcho());

    Request("XP,W,001E", LinkStatus::WaitWrite);
    // The value "1E" differs in text from the "001E" that was sent. The reply completes the write,
    // but it is not an exact echo.
    port->Push(Reply("XP,W,1E"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_FALSE(link->LastReplyWasExactEcho());
}

TEST_F(EngineTest, MultiBlockRepliesAreAcknowledgedWithTheRequestPrefix)
{
    Connected();
    Request("EF,R,", LinkStatus::ListTransfer);
    const QByteArray data = QByteArray(32, 'A');
    // The acknowledgement is ACK followed by the request's "EF,R,", in a frame that ends with ETB
    // rather than EOT.
    const QByteArray ack = BuildFrame(QByteArray(1, Wire::ACK) + "EF,R,", Wire::ETB);
    // A block ending in ETB means more blocks follow: the engine sends an acknowledgement and
    // stays in ListTransfer.
    port->Push(Reply("EF,R,0,1,0," + data, Wire::ETB));
    port->Flush();
    ASSERT_EQ(port->sent.size(), 2);
    EXPECT_EQ(port->sent.at(1), ack);
    port->Push(Reply("EF,R,0,2,0," + data, Wire::ETB));
    port->Flush();
    ASSERT_EQ(port->sent.size(), 3);
    EXPECT_EQ(port->sent.at(2), ack) << "not shifted by the previous acknowledgement";
    EXPECT_EQ(link->Status(), LinkStatus::ListTransfer);
    // The last block ends with EOT. It completes the transfer and is not acknowledged, so the sent
    // count stays at 3.
    port->Push(Reply("EF,R,0,3,0," + data));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_EQ(port->sent.size(), 3);
}

TEST_F(EngineTest, RejectedBlockIsNegativelyAcknowledged)
{
    Connected();
    const struct
    {
        QByteArray request;
        int length;
    } cases[] = {{"EF,R,", 5}, {"IH,R,0001", 7}};
    for (const auto &c : cases) {
        Request(c.request, LinkStatus::ListTransfer);
        // The reply carries an unknown command and ends in ETB, so it is refused as a block.
        port->Push(Reply("ZZ,R,no such reply", Wire::ETB));
        port->Flush();
        EXPECT_EQ(port->sent.last(), BuildFrame(QByteArray(1, Wire::NAK) + c.request.left(c.length), Wire::ETB))
            << c.request.constData();
    }
}

TEST_F(EngineTest, TimeoutOfThreeSecondsIs31Ticks)
{
    Connected();
    // Timeout(3) loads 30. The repeat comes on the 31st tick, one tick after the countdown has run
    // down.
    link->Timeout(3);
    Request("XP,R,", LinkStatus::WaitRead);
    Ticks(30);
    EXPECT_EQ(port->sent.size(), 1);
    Ticks(1);
    ASSERT_EQ(port->sent.size(), 2);
    EXPECT_EQ(port->sent.at(1), port->sent.at(0));
    EXPECT_EQ(link->RetryCounter(), 1);
    // Each repeat reloads the countdown.
    Ticks(31 * 2);
    // Two more waits of 31 ticks each bring two more repeats: four frames in total after 93 ticks.
    EXPECT_EQ(port->sent.size(), 4);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    Ticks(30);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    Ticks(1);
    // The fourth wait ends with no retries left: the request fails 124 ticks (4 × 31) after the
    // first send, without a further send.
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_FALSE(link->ReplySeen());
    EXPECT_EQ(port->sent.size(), 4);
}

// After the instrument went away (both lines off) a request times out like
// any other instead of waiting for ever; probing is not affected.
TEST_F(EngineTest, ARequestMadeWhileOffTimesOutInsteadOfWaitingForEver)
{
    Connected();
    // With both lines down the link leaves connected mode.
    port->SetLines(0);
    ASSERT_EQ(link->LinkMode(), LinkModes::Off);
    // Only the request below is counted from here on.
    port->sent.clear();
    Request("BP,W,1", LinkStatus::WaitWrite);
    Ticks(30);
    EXPECT_EQ(port->sent.size(), 1);
    Ticks(31 * 3);
    // A request made while the link is off follows the same timing: one repeat every 31 ticks
    // until the three retries are used up.
    EXPECT_EQ(port->sent.size(), 4);
    EXPECT_EQ(link->Status(), LinkStatus::WaitWrite);
    Ticks(31);
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    // Nothing waits now: the time base leaves the link alone.
    Ticks(100);
    EXPECT_EQ(port->sent.size(), 4);
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
}

TEST_F(EngineTest, ExemptWritesAreNeverSentTwice)
{
    Connected();
    // Each of these writes must reach the instrument only once, so neither a rejection nor a
    // time-out may send it again.
    const QByteArray bodies[] = {"SZ,W,00000", "UX,W,", "XC,W,", "S1,W,12345"};
    for (const bool rejected : {false, true}) {
        for (const QByteArray &body : bodies) {
            port->sent.clear();
            Request(body, LinkStatus::WaitWrite);
            if (rejected) {
                // A rejected reply counts one repeat but sends nothing.
                port->Push(Corrupt(Reply(body.left(5) + QByteArray(1, Wire::ACK))));
                port->Flush();
            }
            // No answer: the request fails Timeout seconds plus Retry ticks
            // after the send (one tick less after a rejected reply).
            const int failTick = 31 + 3 - (rejected ? 1 : 0);
            Ticks(failTick - 1);
            EXPECT_EQ(link->Status(), LinkStatus::WaitWrite) << body.constData() << rejected;
            Ticks(1);
            EXPECT_EQ(link->Status(), LinkStatus::Failed) << body.constData() << rejected;
            EXPECT_EQ(port->sent.size(), 1) << body.constData() << rejected;
        }
    }
}

TEST_F(EngineTest, CancelEndsTheRequestAtTheNextReceive)
{
    Connected();
    Request("XP,R,", LinkStatus::WaitRead);
    // The cancel takes effect when the next reply arrives. That reply is not parsed, so the record
    // keeps its old intervals.
    link->Cancel(true);
    port->Push(Reply("XP,R,001E"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Cancelled);
    EXPECT_NE(record.Intervals(), 30);
    // The timed-out cancelled request returns to idle.
    Ticks(31 + 3);
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    // No repeat was sent while the request was cancelled: the only frame is the original request.
    EXPECT_EQ(port->sent.size(), 1);
}

TEST_F(EngineTest, ProbingPeriodAndRetryEvents)
{
    const struct
    {
        qint16 retry;
        QList<int> events;
    } cases[] = {{3, {}}, {10, {1, 2}}};
    for (const auto &c : cases) {
        SetUp();
        // Removes the log left by the previous case, so the count of start messages at the end
        // covers this case only.
        QFile::remove(link->LogFilePath());
        link->TimerEnabled(false);
        link->Retry(c.retry);
        QList<int> events;
        QList<int> probeTicks;
        QStringList alarms;
        QObject::connect(link.get(), &uclKqif::ConnectRetry, [&](int n) {
            events.append(n);
            // When the signal fires, the probe that brings the sent count to n × 5 is not yet
            // recorded. With Retry 10, signal 1 comes as the fifth probe goes out and signal 2
            // with the tenth. With Retry 3 that count is never reached, so no signal fires.
            EXPECT_EQ(port->sent.size() + 1, n * 5) << "raised with the probe that makes the count";
        });
        QObject::connect(link.get(), &uclKqif::AlarmMessage, [&](const QString &t) { alarms.append(t); });
        // Raising CTS alone on an unconnected link starts probing.
        port->SetLines(ModemLine::Cts);
        EXPECT_EQ(link->LinkMode(), LinkModes::Probing);
        // Leaves 30 ticks beyond the last 12-tick period, so that the end of probing after the
        // final unanswered probe is seen.
        for (int t = 1; t <= 12 * c.retry + 30; ++t) {
            const int before = port->sent.size();
            Ticks(1);
            if (port->sent.size() != before)
                probeTicks.append(t);
        }
        QList<int> expected;
        for (int i = 0; i < c.retry; ++i)
            expected.append(1 + 12 * i);
        EXPECT_EQ(probeTicks, expected) << "Retry " << c.retry;
        for (const QByteArray &frame : port->sent)
            EXPECT_EQ(frame, BuildFrame("RC,R,", Wire::EOT));
        EXPECT_EQ(events, c.events) << "Retry " << c.retry;
        // When probing gives up, the no-response alarm is raised once. The link then goes back to
        // Off with the Nothing status.
        EXPECT_EQ(alarms, QStringList{LoadMessage(Msg::NoResponseConnect)}) << "Retry " << c.retry;
        EXPECT_EQ(link->LinkMode(), LinkModes::Off);
        EXPECT_EQ(link->Status(), LinkStatus::Nothing);
        // The start message is logged once more than the number of probes, for example four times
        // with Retry 3.
        EXPECT_EQ(LogCount(LoadMessage(Msg::StartupConnectStartedLog)), c.retry + 1);
    }
}

TEST_F(EngineTest, ProbeAnsweredWithTheModelConnectsOnce)
{
    link->TimerEnabled(false);
    int connects = 0;
    QObject::connect(link.get(), &uclKqif::OnConnect, [&] { ++connects; });
    // DSR alone is enough to start probing. The first tick sends the RC probe.
    port->SetLines(ModemLine::Dsr);
    Ticks(1);
    // Text after the model name, such as a version, does not prevent the connection.
    port->Push(Reply("RC,R,KQ-7300 V1.00"));
    port->Flush();
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("---StartUp Connect Sequence Finished---")));
    // Probing stops once connected; a later model reply does not connect again.
    Ticks(40);
    // No probe after connecting: the only frame is the first probe.
    EXPECT_EQ(port->sent.size(), 1);
    Request("RC,R,", LinkStatus::WaitRead);
    port->Push(Reply("RC,R,KQ-7300"));
    port->Flush();
    // An RC reply while already connected completes the request but does not raise OnConnect a
    // second time.
    EXPECT_EQ(connects, 1);
}

TEST_F(EngineTest, AnotherModelIsNotConnected)
{
    link->TimerEnabled(false);
    port->SetLines(ModemLine::Cts | ModemLine::Dsr);
    Ticks(1);
    // The probe is answered, but with a different model name, so the link does not connect.
    port->Push(Reply("RC,R,KQ-5000"));
    port->Flush();
    EXPECT_FALSE(link->Connected());
}

TEST_F(EngineTest, LineDropEndsAWaitingRequestAsFailed)
{
    Connected();
    int disconnects = 0;
    QObject::connect(link.get(), &uclKqif::OnDisconnect, [&] { ++disconnects; });
    Request("XP,W,001E", LinkStatus::WaitWrite);
    // Dropping both lines fails the waiting write, leaves connected mode and signals a disconnect.
    port->SetLines(0);
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(link->LinkMode(), LinkModes::Off);
    EXPECT_EQ(disconnects, 1);

    link->Status(LinkStatus::Idle);
    // Dropping the lines again while idle sets Done and signals again, even though the link is
    // already off.
    port->SetLines(0);
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_EQ(disconnects, 2);

    // Lines back on: probing again from a fresh count.
    port->SetLines(ModemLine::Cts);
    EXPECT_EQ(link->LinkMode(), LinkModes::Probing);
    // Lines coming back start probing with the retry counter at zero, not where earlier counting
    // left it.
    EXPECT_EQ(link->RetryCounter(), 0);
}

// A read error fails the waiting request; the device vanishing right after
// it, before the waiting operation has looked, must not turn that failure
// into "completed".
TEST_F(EngineTest, LineEventsAfterAFailureDoNotMakeItASuccess)
{
    // Both lines dropping (0) comes last: it leaves the connected mode.
    const int ending[] = {CommCode::TxFull, CommCode::DeviceControl, 0};
    Connected();
    for (int code : ending) {
        Request("BP,W,1", LinkStatus::WaitWrite);
        // An overrun fails the waiting write. The loop then checks that none of the events that
        // follow turns Failed into another outcome.
        port->Raise(CommCode::Overrun);
        ASSERT_EQ(link->Status(), LinkStatus::Failed);
        if (code == 0)
            port->SetLines(0);
        else
            port->Raise(code);
        EXPECT_EQ(link->Status(), LinkStatus::Failed) << code;
        // A cancelled request stays cancelled as well.
        link->Status(LinkStatus::Cancelled);
        if (code == 0)
            port->SetLines(0);
        else
            port->Raise(code);
        EXPECT_EQ(link->Status(), LinkStatus::Cancelled) << code;
        // Back to idle so that the next code starts from the same point.
        link->Status(LinkStatus::Idle);
    }
}

TEST_F(EngineTest, LineErrorsAreLoggedWithTheirOutcome)
{
    const struct
    {
        int code;
        int message;
        qint32 whenIdle;
        qint32 whenWaiting;
    } cases[] = {
        {1001, Msg::BreakSignalFound, LinkStatus::Idle, LinkStatus::WaitRead},
        {1004, Msg::FramingError, LinkStatus::Failed, LinkStatus::Failed},
        {1006, Msg::PortOverrun, LinkStatus::Failed, LinkStatus::Failed},
        {1008, Msg::ReceiveBufferOverflow, LinkStatus::Failed, LinkStatus::Failed},
        {1009, Msg::ParityError, LinkStatus::Failed, LinkStatus::Failed},
        {1010, Msg::SendBufferOverflow, LinkStatus::Done, LinkStatus::Failed},
        {1011, Msg::DeviceControlMemoryError, LinkStatus::Done, LinkStatus::Failed},
    };
    Connected();
    for (const auto &c : cases) {
        // Messages are matched by their head because their arguments vary. Each code is expected
        // to log its message twice: once raised while idle, once while a read waits.
        const int before = LogCount(MessageHead(c.message));
        link->Status(LinkStatus::Idle);
        // Codes 1010 and 1011 turn an idle link into Done. A break (1001) changes neither an idle
        // nor a waiting state. The other codes fail in both cases.
        port->Raise(c.code);
        EXPECT_EQ(link->Status(), c.whenIdle) << c.code;
        link->Status(LinkStatus::WaitRead);
        port->Raise(c.code);
        EXPECT_EQ(link->Status(), c.whenWaiting) << c.code;
        EXPECT_EQ(LogCount(MessageHead(c.message)), before + 2) << c.code;
    }
    // Unknown codes change nothing.
    link->Status(LinkStatus::WaitRead);
    // A code with no entry in the table leaves the waiting read as it was.
    port->Raise(1234);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
}

TEST_F(EngineTest, SendBufferFullIsIgnoredWhileProbing)
{
    link->TimerEnabled(false);
    port->SetLines(ModemLine::Cts);
    link->Status(LinkStatus::WaitRead);
    // While probing, a full send buffer neither changes the waiting state nor writes the
    // send-buffer message to the log.
    port->Raise(CommCode::TxFull);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    EXPECT_FALSE(LogText().contains(MessageHead(Msg::SendBufferOverflow)));
}

TEST_F(EngineTest, EventsOfAClosedPortAreIgnored)
{
    Connected();
    Request("XP,R,", LinkStatus::WaitRead);
    // With the port marked closed, the engine ignores a reply, a line drop and a framing error
    // alike.
    port->PortOpen(false);
    port->Push(Reply("XP,R,001E"));
    port->Flush();
    port->SetLines(0);
    port->Raise(CommCode::Frame);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    // Still connected: the line drop while the port was closed was not acted on.
    EXPECT_TRUE(link->Connected());
}

TEST_F(EngineTest, ReadingPollEveryTenTicksFromIdle)
{
    Connected();
    QList<QList<float>> readings;
    QObject::connect(link.get(), &uclKqif::Densty, [&](float a, float b, float c, float d, float e) {
        readings.append({a, b, c, d, e});
    });
    // From here the responder answers every sent frame, so each poll completes on its own.
    port->Respond(InstrumentResponder());
    link->Status(LinkStatus::Idle);
    link->RunDensty(true);
    // The poll goes out on the tenth tick from idle, not before.
    Ticks(9);
    EXPECT_TRUE(port->sent.isEmpty());
    Ticks(1);
    ASSERT_EQ(port->SentBodies(), QList<QByteArray>{"DN,R,"});
    ASSERT_EQ(readings.size(), 1);
    // The five values of the Densty signal come from the reply that the responder gives to
    // "DN,R,".
    EXPECT_EQ(readings.at(0), (QList<float>{1.0f, 20.9f, 0.0f, 3.0f, 0.5f}));
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    Ticks(10);
    EXPECT_EQ(readings.size(), 2);

    // Unanswered: the next period logs the time-out and goes idle.
    port->Respond(nullptr);
    Ticks(10);
    EXPECT_EQ(link->Status(), LinkStatus::WaitRead);
    Ticks(10);
    // The poll after that does not send. It logs the reading time-out once and returns the link to
    // idle.
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    EXPECT_EQ(LogCount(MessageHead(Msg::ReadingTimeout)), 1);

    // It never starts over another request.
    link->Status(LinkStatus::WaitWrite);
    const int sent = port->sent.size();
    Ticks(10);
    EXPECT_EQ(port->sent.size(), sent);
    link->Status(LinkStatus::Idle);
    link->RunDensty(false);
    EXPECT_FALSE(link->RunDensty());
    // Once polling is switched off, no poll is sent even from idle.
    Ticks(20);
    EXPECT_EQ(port->sent.size(), sent);
}

TEST_F(EngineTest, DisConnectGoesIdleButStaysConnected)
{
    Connected();
    EXPECT_EQ(link->DisConnect(), 0);
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    EXPECT_TRUE(link->Connected());
    // DisConnect() also restarts the tick counter from zero, while the link stays connected.
    EXPECT_EQ(link->TickCounter(), 0u);
}

TEST_F(EngineTest, LogWriteFailureDoesNotDisturbTheProtocol)
{
    Connected();
    // Points the log at a folder that does not exist, so every log write fails. Replies are still
    // taken and completed.
    link->LogDirectory(dir.filePath(QStringLiteral("gone/away")));
    Request("XP,R,", LinkStatus::WaitRead);
    port->Push(Reply("XP,R,001E"));
    port->Flush();
    EXPECT_EQ(link->Status(), LinkStatus::Done);
    EXPECT_EQ(record.Intervals(), 30);
}

// Runs the link over the infrared port: it is made available and open, and the serial path is
// switched off.
class InfraredTest : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        irda->SetAvailable(true);
        irda->PortOpen(true);
        link->TimerEnabled(false);
        // With the serial path off, frames go to the infrared port, and the serial port stays
        // silent.
        link->SerialComm(false);
    }
};

TEST_F(InfraredTest, ConnectionStartsProbingOnlyFromModeOff)
{
    // A connect event on the infrared port while the link is off starts probing and logs the
    // connection.
    irda->Raise(CommCode::IrdaConnected);
    EXPECT_EQ(link->LinkMode(), LinkModes::Probing);
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::ConnectedLog)));
    Ticks(1);
    EXPECT_EQ(irda->SentBodies(), QList<QByteArray>{"RC,R,"});
    EXPECT_TRUE(port->sent.isEmpty());
    irda->Push(Reply("RC,R,KQ-7300"));
    // Connected after the push but before the flush, so only the idle signal caused by the model
    // reply is counted.
    int idles = 0;
    QObject::connect(link.get(), &uclKqif::StsIdle, [&] { ++idles; });
    irda->Flush();
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(idles, 1);
    // A second connect event while connected changes nothing, and the connection is not logged
    // again.
    irda->Raise(CommCode::IrdaConnected);
    EXPECT_TRUE(link->Connected());
    EXPECT_EQ(LogText().count(MessageHead(Msg::ConnectedLog)), 1);
}

TEST_F(InfraredTest, ErrorsFailTheRequest)
{
    QList<int> errors;
    QObject::connect(link.get(), &uclKqif::IrDAError, [&](int n) { errors.append(n); });
    // The port's socket error value is what the IrDAError signal and the log both report.
    irda->socketError = 10060;
    link->Status(LinkStatus::WaitRead);
    // The socket error fails the waiting read and emits the port's error value. The log line is
    // written with "Soket" spelled as the engine writes it.
    irda->Raise(CommCode::IrdaSocketError);
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(errors, QList<int>{10060});
    EXPECT_TRUE(LogText().contains(QStringLiteral("Soket Error[")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("](10060)")));

    link->Status(LinkStatus::WaitRead);
    // Code 1030 also fails a waiting read. Its log line shows the code in brackets followed by the
    // socket error value.
    irda->Raise(1030);
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_TRUE(LogText().contains(QStringLiteral("][1030] (10060)")));
}

TEST_F(InfraredTest, PolledEverySixthTick)
{
    Ticks(5);
    EXPECT_EQ(irda->polls, 0);
    Ticks(1);
    // The infrared port is polled on every sixth tick: 18 ticks give three polls.
    EXPECT_EQ(irda->polls, 1);
    Ticks(12);
    EXPECT_EQ(irda->polls, 3);
    EXPECT_EQ(port->polls, 0);
    // The serial port's Poll() is never called on this path, but its tick hook runs on all 18
    // ticks.
    EXPECT_EQ(port->tickCalls, 18) << "the serial lines are polled every tick";
}
