// Blocking instrument operations against the scripted instrument, with the
// link's time base running at 1 ms per tick.

#include "link_fixture.h"

#include "messages/messages.h"
#include "instrument/formatting.h"
#include "instrument/framing.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Bodies of instrument answers end in one of these bytes: ACK accepts, NAK refuses (for a
// completion poll, "not done yet"), and SUB is the zero calibration's "not yet".
const QByteArray Ack(1, Wire::ACK);
const QByteArray Nak(1, Wire::NAK);
const QByteArray Sub(1, Wire::SUB);

// Formats the message with a single QChar(1) argument and keeps the text before it, so the log can
// be searched for a message whose arguments change from run to run.
QString MessageHead(int id)
{
    return LoadMessage(id, {QStringLiteral("\x01")}).section(QChar(1), 0, 0);
}

} // namespace

class OperationsTest : public LinkTest
{
protected:
    // Every test starts with a connected link bound to `record`, and with the connect traffic
    // cleared so `sent` holds only the test's own frames.
    void SetUp() override
    {
        LinkTest::SetUp();
        ConnectLink();
        link->Instrument(&record);
        port->sent.clear();
    }

    // Answers with `answer(body)` when it gives something, else like the
    // standard instrument; an answer of "-" means no answer at all.
    void Answer(std::function<QByteArray(const QByteArray &body)> answer)
    {
        // Each frame is reduced to its body before `answer` sees it; whatever body is finally
        // chosen is framed again by Reply, and returning an empty list makes the port stay silent
        // so the link times out.
        port->Respond([answer](const QByteArray &frame) -> QList<QByteArray> {
            const QByteArray body = BodyOf(frame);
            QByteArray reply = answer(body);
            if (reply == "-")
                return {};
            if (reply.isEmpty())
                reply = InstrumentReplyBody(body);
            if (reply.isEmpty())
                return {};
            return {Reply(reply)};
        });
    }
    // Counts every occurrence, so tests read a count before an operation and compare against count
    // + 1 after it, since the log builds up over the test.
    int LogCount(const QString &needle) const { return LogText().count(needle); }
};

TEST_F(OperationsTest, SingleRequestsSendTheirCommand)
{
    // Sets the HC mode that the "HC mode" case must write, giving the body "LP,W,2".
    record.HcMode(2);
    // Each case must succeed, end Done, and send exactly one body; the clock case shows the
    // format, 2024-03-05 14:07:09 becoming "240305140709".
    const struct
    {
        const char *name;
        std::function<bool()> run;
        QByteArray body;
    } cases[] = {
        {"pump on", [&] { return link->SetPump(true); }, "BP,W,1"},
        {"pump off", [&] { return link->SetPump(false); }, "BP,W,0"},
        {"clock",
         [&] { return link->SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))); },
         "HC,W,240305140709"},
        {"data end", [&] { return link->Dw(); }, "DW,W,"},
        {"check data", [&] { return link->SetCheckData(); }, "XH,E,"},
        {"HC mode", [&] { return link->Lp(&record); }, "LP,W,2"},
        {"HC mode read", [&] { return link->LpR(&record); }, "LP,R,"},
    };
    for (const auto &c : cases) {
        port->sent.clear();
        // A cancel left over from an earlier operation does not carry over.
        link->Cancel(true);
        EXPECT_TRUE(c.run()) << c.name;
        EXPECT_EQ(link->Status(), LinkStatus::Done) << c.name;
        EXPECT_EQ(port->SentBodies(), QList<QByteArray>{c.body}) << c.name;
    }
    // Without a record both LP operations report failure.
    EXPECT_FALSE(link->Lp(nullptr));
    EXPECT_FALSE(link->LpR(nullptr));
}

TEST_F(OperationsTest, UnansweredRequestFailsAfterItsRepeats)
{
    // With no answer at all, the request goes out 4 times (the first send and three repeats)
    // before SpanCal gives up, and the failure is logged once.
    Answer([](const QByteArray &) { return QByteArray("-"); });
    EXPECT_FALSE(link->SpanCal(QStringLiteral("00100")));
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(port->sent.size(), 4);
    EXPECT_EQ(LogCount(MessageHead(Msg::CalibrationUploadFailedLog)), 1);
}

TEST_F(OperationsTest, SpanResultGivesThePerGasStatus)
{
    // Per gas a '0' means success: "01011" gives true, false, true, false, false for gases 0 to 4,
    // and indexes outside 0..4 read false.
    Answer([](const QByteArray &body) { return body.startsWith("S2,W") ? QByteArray("S2,W,01011") : QByteArray(); });
    // The argument text is passed through unchanged, so "0,100.0" becomes the body "S2,W,0,100.0".
    EXPECT_TRUE(link->SpanCal(QStringLiteral("0,100.0")));
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"S2,W,0,100.0"});
    const bool expected[] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link->SpanStatus(i), expected[i]) << i;
    EXPECT_FALSE(link->SpanStatus(5));
    EXPECT_FALSE(link->SpanStatus(-1));
}

TEST_F(OperationsTest, NitrogenCalibrationNeedsAResultText)
{
    // The standard scripted instrument answers the nitrogen calibration with the result "12.5",
    // and success logs no upload failure.
    EXPECT_TRUE(link->zCal(QStringLiteral("20.9")));
    EXPECT_EQ(link->NitrogenResult(), QStringLiteral("12.5"));
    EXPECT_EQ(LogCount(MessageHead(Msg::CalibrationUploadFailedLog)), 0);

    // A refused write makes zCal fail, clears the previous "12.5" and logs the failure once.
    Answer([](const QByteArray &body) { return body.startsWith("SN,W") ? "SN,W," + Nak : QByteArray(); });
    EXPECT_FALSE(link->zCal(QStringLiteral("20.9")));
    EXPECT_TRUE(link->NitrogenResult().isEmpty());
    EXPECT_EQ(LogCount(MessageHead(Msg::CalibrationUploadFailedLog)), 1);
}

TEST_F(OperationsTest, ZeroCalibrationPollsOnceASecondUntilTheResultArrives)
{
    int polls = 0;
    QList<quint32> ticksAtPoll;
    // The first two polls get "not yet" and the third gets the result, so after the write exactly
    // three "SZ,C," polls go out; the tick counter is recorded at each poll to check the pause
    // before it.
    Answer([&](const QByteArray &body) -> QByteArray {
        if (body.startsWith("SZ,C")) {
            ticksAtPoll.append(link->TickCounter());
            return ++polls < 3 ? "SZ,C," + Sub : QByteArray("SZ,C,01000");
        }
        return {};
    });
    EXPECT_TRUE(link->ZeroCal(QStringLiteral("1,1,1,1,0")));
    EXPECT_EQ(port->SentBodies(),
              (QList<QByteArray>{"SZ,W,1,1,1,1,0", "SZ,C,", "SZ,C,", "SZ,C,"}));
    for (quint32 t : ticksAtPoll)
        EXPECT_GE(t, 10u) << "one second of ticks before each poll";
    // Same convention as the span result: in "01000" only the '1' at gas 1 reads false.
    const bool expected[] = {true, false, true, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link->ZeroStatus(i), expected[i]) << i;
    EXPECT_FALSE(link->ZeroStatus(5));
}

// How a zero calibration ends when no result comes: the write refused, a
// refused poll, Cancel during a poll or between polls, the poll limit. Each
// case states how many polls ("SZ,C,", repeats included) went out first.
TEST_F(OperationsTest, ZeroCalibrationEnds)
{
    // OnPoll cancels inside the answer callback; AfterAnswer posts the cancel through two nested
    // zero timers, so it runs only after the answer has been handled, in the pause before the next
    // poll.
    enum class Cancel { No, OnPoll, AfterAnswer };
    const struct
    {
        const char *name;
        QByteArray write;   // answer to the write
        QByteArray confirm; // answer to every poll
        Cancel cancel;
        // Poll limit in ticks; 6000 is far more than any case uses, so only the "limit" case can
        // reach it.
        quint32 limit;
        int polls;
        qint32 status;
    } cases[] = {
        // The write itself refused: never repeated, no polling.
        {"write refused", "SZ,W," + Nak, {}, Cancel::No, 6000, 0, LinkStatus::Failed},
        // A refused poll is repeated like any refused request, then fails.
        {"poll refused", "SZ,W," + Ack, "SZ,C," + Nak, Cancel::No, 6000, 4, LinkStatus::Failed},
        // "Not yet" for ever: Cancel ends it, during a poll or between two.
        {"cancel on poll", "SZ,W," + Ack, "SZ,C," + Sub, Cancel::OnPoll, 6000, 1, LinkStatus::Cancelled},
        {"cancel between polls", "SZ,W," + Ack, "SZ,C," + Sub, Cancel::AfterAnswer, 6000, 1, LinkStatus::Cancelled},
        // "Not yet" for ever: the poll limit ends it. 40 ticks allow four
        // polls, one every 10 ticks.
        {"limit", "SZ,W," + Ack, "SZ,C," + Sub, Cancel::No, 40, 4, LinkStatus::Failed},
    };
    // Each answer comes before the next tick: the ticks are the polls' pauses.
    DriveTicks();
    // Each case must fail with exactly one write at the head, nothing else but polls sent, the
    // expected status, one more failure log, and no zero result left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        port->sent.clear();
        // Set on every pass because the limit stays on the link from the previous case.
        link->PollLimitTicks(c.limit);
        Answer([&](const QByteArray &body) -> QByteArray {
            if (body.startsWith("SZ,W"))
                return c.write;
            if (body.startsWith("SZ,C")) {
                if (c.cancel == Cancel::OnPoll)
                    link->Cancel(true);
                if (c.cancel == Cancel::AfterAnswer)
                    QTimer::singleShot(0, link.get(), [&] { QTimer::singleShot(0, link.get(), [&] { link->Cancel(true); }); });
                return c.confirm;
            }
            return {};
        });
        // Read before the call because the log keeps the failures of earlier cases.
        const int logged = LogCount(MessageHead(Msg::CalibrationUploadFailedLog));
        EXPECT_FALSE(link->ZeroCal(QStringLiteral("1,1,1,1,1")));
        const QList<QByteArray> sent = port->SentBodies();
        EXPECT_EQ(sent.first(), QByteArray("SZ,W,1,1,1,1,1"));
        EXPECT_EQ(sent.count("SZ,W,1,1,1,1,1"), 1) << "never repeated";
        EXPECT_EQ(sent.count("SZ,C,"), c.polls);
        EXPECT_EQ(sent.size(), 1 + sent.count("SZ,C,"));
        EXPECT_EQ(link->Status(), c.status);
        EXPECT_EQ(LogCount(MessageHead(Msg::CalibrationUploadFailedLog)), logged + 1);
        EXPECT_FALSE(link->ZeroStatus(0));
    }
}

// After a "not yet" the result is still to come: a poll whose answers are
// lost or garbled (every repeat included) is made again, a refusal ends the
// calibration, and so does the link going away.
TEST_F(OperationsTest, ZeroCalibrationPollsAgainAfterNotYet)
{
    // Answers are whole frames here, so lost and garbled frames can be sent as they are.
    const QByteArray notYet = Reply("SZ,C," + Sub);
    const QByteArray lost;
    QByteArray garbled = Reply("SZ,C,01000");
    // Swaps '0' and '1' in the byte just after the last ETX, garbling the frame while the body
    // text before the ETX stays "SZ,C,01000".
    garbled[garbled.lastIndexOf(Wire::ETX) + 1] = garbled.at(garbled.lastIndexOf(Wire::ETX) + 1) == '0' ? '1' : '0';
    const QByteArray refused = Reply("SZ,C," + Nak);
    const QByteArray result = Reply("SZ,C,01000");
    const struct
    {
        const char *name;
        QList<QByteArray> answers; // to each "SZ,C," in turn; the last one repeats
        bool dropLine;             // the lines drop at the second poll
        bool ok;
        int polls;
        qint32 status;
    } cases[] = {
        {"lost and garbled", {notYet, lost, garbled, lost, garbled, result}, false, true, 6, LinkStatus::Done},
        {"refused", {notYet, refused}, false, false, 5, LinkStatus::Failed},
        {"line dropped", {notYet, lost}, true, false, 2, LinkStatus::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        port->sent.clear();
        int polls = 0;
        port->Respond([&](const QByteArray &frame) -> QList<QByteArray> {
            const QByteArray body = BodyOf(frame);
            if (body.startsWith("SZ,W"))
                return {Reply("SZ,W," + Ack)};
            if (body != "SZ,C,")
                return {};
            // The index stops at the last answer, so it repeats: in "refused" the polls get notYet
            // and then refused every time, giving 1 + 1 + 3 repeats = 5 polls.
            const QByteArray answer = c.answers.at(qMin(polls, int(c.answers.size()) - 1));
            // The drop is posted through a zero timer so it takes effect after this lost answer
            // has been returned, ending the calibration at 2 polls.
            if (++polls == 2 && c.dropLine)
                QTimer::singleShot(0, port, [&] { port->SetLines(0); });
            return answer.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{answer};
        });
        EXPECT_EQ(link->ZeroCal(QStringLiteral("1,1,1,1,1")), c.ok);
        EXPECT_EQ(port->SentBodies().count("SZ,C,"), c.polls);
        EXPECT_EQ(link->Status(), c.status);
        EXPECT_EQ(link->ZeroStatus(0), c.ok);
    }
}

TEST_F(OperationsTest, LogClearsPollForCompletion)
{
    const struct
    {
        const char *name;
        // Both log clears write, then confirm with "<code>,C," until acknowledged.
        std::function<bool(uclKqif &)> run;
        QByteArray code;
    } cases[] = {
        {"logger", [](uclKqif &l) { return l.BodyDataClear(); }, "XC"},
        {"power log", [](uclKqif &l) { return l.PowerDataClear(); }, "XY"},
    };
    for (const auto &c : cases) {
        port->sent.clear();
        int confirms = 0;
        QList<quint32> ticksAtConfirm;
        Answer([&](const QByteArray &body) -> QByteArray {
            // The first confirmation is answered NAK (not done yet) and the second ACK, so one
            // write and two confirmations go out, each after at least 50 ticks.
            if (body == c.code + ",C,") {
                ticksAtConfirm.append(link->TickCounter());
                return ++confirms < 2 ? c.code + ",C," + Nak : c.code + ",C," + Ack;
            }
            return {};
        });
        // Start messages build up over the loop, so the count is taken before each run.
        const int started = LogCount(LoadMessage(Msg::DataRemoveStartLog));
        EXPECT_TRUE(c.run(*link)) << c.name;
        EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{c.code + ",W,", c.code + ",C,", c.code + ",C,"}));
        for (quint32 t : ticksAtConfirm)
            EXPECT_GE(t, 50u) << "five seconds of ticks before each confirmation";
        EXPECT_EQ(LogCount(LoadMessage(Msg::DataRemoveStartLog)), started + 1);
        // The finished message must be the last thing logged, with its CRLF line end.
        EXPECT_TRUE(LogText().endsWith(LoadMessage(Msg::DataRemoveFinishedLog) + QStringLiteral("\r\n"))) << c.name;
    }
}

TEST_F(OperationsTest, RefusedLogClearIsNotRepeatedAndFails)
{
    // A refused clear request is not sent again and no confirmation follows; the failed message
    // ends the log.
    Answer([](const QByteArray &body) { return body == "XC,W," ? "XC,W," + Nak : QByteArray(); });
    EXPECT_FALSE(link->BodyDataClear());
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"XC,W,"});
    EXPECT_TRUE(LogText().endsWith(LoadMessage(Msg::DataRemoveFailedLog) + QStringLiteral("\r\n")));
}

TEST_F(OperationsTest, LogClearCancelledWhileWaiting)
{
    // The write still gets the standard answer, but the cancel made while answering it stops the
    // operation before any confirmation is sent.
    Answer([&](const QByteArray &body) -> QByteArray {
        if (body == "XY,W,")
            link->Cancel(true); // the user cancels during the five-second wait
        return {};
    });
    EXPECT_FALSE(link->PowerDataClear());
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"XY,W,"});
}

// A completion poll that does not end in completion leaves the outcome in
// Status: 7 after the poll limit or a failed poll, 8 after Cancel between
// polls; never 6.
TEST_F(OperationsTest, CompletionPollFailuresLeaveFailedOrCancelled)
{
    // The two log clears and the defaults reset share the same completion poll, each with its own
    // failure message.
    const struct
    {
        const char *name;
        std::function<bool(uclKqif &)> run;
        QByteArray code;
        int failedMessage;
    } operations[] = {
        {"logger", [](uclKqif &l) { return l.BodyDataClear(); }, "XC", Msg::DataRemoveFailedLog},
        {"power log", [](uclKqif &l) { return l.PowerDataClear(); }, "XY", Msg::DataRemoveFailedLog},
        {"defaults", [](uclKqif &l) { return l.DefaultInstrument(); }, "UX", Msg::DefaultFailed},
    };
    enum class End { Limit, FailedPoll, CancelBetweenPolls };
    const struct
    {
        End end;
        qint32 status;
    } endings[] = {{End::Limit, LinkStatus::Failed},
                   {End::FailedPoll, LinkStatus::Failed},
                   {End::CancelBetweenPolls, LinkStatus::Cancelled}};
    // Each answer comes before the next tick: 120 ticks allow three
    // confirmations, one every 50 ticks.
    DriveTicks();
    for (const auto &op : operations) {
        for (const auto &e : endings) {
            SCOPED_TRACE(std::string(op.name) + " ending " + std::to_string(int(e.end)));
            port->sent.clear();
            // Only the Limit ending uses the short limit; the others get 6000 ticks so the limit
            // cannot end them.
            link->PollLimitTicks(e.end == End::Limit ? 120 : 6000);
            Answer([&](const QByteArray &body) -> QByteArray {
                if (body == op.code + ",C,") {
                    if (e.end == End::FailedPoll)
                        return "-";
                    if (e.end == End::CancelBetweenPolls)
                        QTimer::singleShot(0, link.get(), [&] { QTimer::singleShot(0, link.get(), [&] { link->Cancel(true); }); });
                    return op.code + ",C," + Nak; // not done yet
                }
                return {};
            });
            // Failure messages build up over the nine runs, so the count is taken before each one.
            const int failed = LogCount(LoadMessage(op.failedMessage));
            EXPECT_FALSE(op.run(*link));
            EXPECT_EQ(link->Status(), e.status);
            EXPECT_EQ(LogCount(LoadMessage(op.failedMessage)), failed + 1);
            const int confirms = port->SentBodies().count(op.code + ",C,");
            if (e.end == End::CancelBetweenPolls)
                EXPECT_EQ(confirms, 1);
            else if (e.end == End::FailedPoll)
                EXPECT_EQ(confirms, 4);
            else
                EXPECT_EQ(confirms, 3);
        }
    }
    // Puts back the 6000-tick limit that the non-limit endings use.
    link->PollLimitTicks(6000);
}

TEST_F(OperationsTest, DefaultsResetConfirmsUntilDone)
{
    int confirms = 0;
    // Two NAKs and then an ACK: the write plus three confirmations, and the finished message is
    // logged.
    Answer([&](const QByteArray &body) -> QByteArray {
        if (body == "UX,C,")
            return ++confirms < 3 ? "UX,C," + Nak : "UX,C," + Ack;
        return {};
    });
    EXPECT_TRUE(link->DefaultInstrument());
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"UX,W,", "UX,C,", "UX,C,", "UX,C,"}));
    EXPECT_TRUE(LogText().contains(LoadMessage(Msg::DefaultFinished)));

    port->sent.clear();
    // With confirmations unanswered the reset fails and logs its failure message.
    Answer([](const QByteArray &body) { return body == "UX,C," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->DefaultInstrument());
    EXPECT_TRUE(LogText().contains(LoadMessage(Msg::DefaultFailed)));
}

TEST_F(OperationsTest, PowerOffClosesThePortAndLeavesConnectedMode)
{
    // SetUp is run again on each pass so both passes start connected with nothing sent.
    for (const bool answered : {true, false}) {
        SetUp();
        if (!answered)
            Answer([](const QByteArray &) { return QByteArray("-"); });
        // Power off succeeds whether or not the instrument answers "RO,W,"; either way the port is
        // closed, the link leaves connected mode with status Nothing, and nothing is sent into the
        // closed port.
        EXPECT_TRUE(link->BodyPowerOff());
        EXPECT_FALSE(port->PortOpen());
        EXPECT_EQ(link->LinkMode(), LinkModes::Off);
        EXPECT_EQ(link->Status(), LinkStatus::Nothing);
        EXPECT_EQ(port->sentWhileClosed, 0) << "nothing repeated into the closed port";
        EXPECT_EQ(port->SentBodies().first(), QByteArray("RO,W,"));
        EXPECT_TRUE(LogText().contains(MessageHead(Msg::AutoPowerOffStartLog)));
        EXPECT_TRUE(LogText().contains(MessageHead(Msg::AutoPowerOffFinishedLog)));
    }
}

TEST_F(OperationsTest, IdentityReadSendsTheFirstSlots)
{
    // The identity read sends four requests in this order, "XS,R," with the fixed argument "****",
    // and fills the ROM number and user ID from the standard answers.
    EXPECT_TRUE(link->GetRomNo(&record));
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"VP,R,", "XZ,R,", "XS,R,****", "IN,R,"}));
    EXPECT_EQ(record.RomNumber(), 12345);
    EXPECT_EQ(record.UserID(), QStringLiteral("USER-ONE"));

    port->sent.clear();
    // Without a record nothing is sent at all.
    EXPECT_FALSE(link->GetRomNo(nullptr));
    EXPECT_TRUE(port->sent.isEmpty());

    // When "XZ,R," is never answered, the read stops there: its repeats are the last frames and
    // "IN,R," is never sent.
    Answer([](const QByteArray &body) { return body == "XZ,R," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->GetRomNo(&record));
    EXPECT_EQ(port->SentBodies().last(), QByteArray("XZ,R,"));
    EXPECT_FALSE(port->SentBodies().contains("IN,R,"));
}

TEST_F(OperationsTest, MessagesAreForwardedWhileWaiting)
{
    QStringList inst;
    QStringList inter;
    QObject::connect(link.get(), &uclKqif::InstMessage, [&](const QString &t) { inst.append(t); });
    QObject::connect(link.get(), &uclKqif::InterMessage, [&](const QString &t) { inter.append(t); });
    // Each request sets the record's message string to the request's two-letter code, so the
    // signals show which request each forwarded message came from.
    Answer([&](const QByteArray &body) -> QByteArray {
        record.MessageString(QString::fromLatin1(body.left(2)));
        return {};
    });
    EXPECT_TRUE(link->GetRomNo(&record));
    EXPECT_TRUE(link->GetLatestHistory(&record));
    // Identity requests are forwarded as InstMessage and the history read "SO" as InterMessage,
    // and the record's message string is left empty afterwards.
    EXPECT_EQ(inst, (QStringList{QStringLiteral("VP"), QStringLiteral("XZ"), QStringLiteral("XS"), QStringLiteral("IN")}));
    EXPECT_EQ(inter, QStringList{QStringLiteral("SO")});
    EXPECT_TRUE(record.MessageString().isEmpty());
}

TEST_F(OperationsTest, HistoryReadFailureGoesIdle)
{
    // The standard history answer gives a calibration-before value of 1.0 for gas 0.
    EXPECT_TRUE(link->GetLatestHistory(&record));
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"SO,R,"});
    EXPECT_EQ(record.CalibBefore(0), 1.0f);

    // A two-field history answer makes the read fail, and the link goes back to Idle rather than
    // Failed.
    Answer([](const QByteArray &body) { return body == "SO,R," ? QByteArray("SO,R,1,2") : QByteArray(); });
    EXPECT_FALSE(link->GetLatestHistory(&record));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
}

TEST_F(OperationsTest, SpanValuesReadFailureLeavesNoValueWithoutRaisingFlags)
{
    // The standard answer gives 19.5 for gas 1 and leaves gas 4 without a value.
    EXPECT_TRUE(link->GetAutoCalDensty(&record));
    EXPECT_EQ(record.AutoCalib(1), 19.5f);
    EXPECT_EQ(record.AutoCalib(4), float(NoValue));

    // Only gas 2 is flagged before the failing read, to show the read neither raises nor clears
    // change flags.
    record.ClearChangeFlags();
    record.Change_AutoCal(2, true);
    Answer([](const QByteArray &body) { return body == "SA,R," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->GetAutoCalDensty(&record));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    // After the failure every gas reads NoValue while the change flags are exactly as they were
    // set.
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(record.AutoCalib(g), float(NoValue)) << g;
        EXPECT_EQ(record.Change_AutoCal(g), g == 2) << g;
    }
}

TEST_F(OperationsTest, SingleReadRestoresThePreviousRecord)
{
    clsInstrument other;
    // Reading into another record fills that record while the link stays bound to `record`.
    EXPECT_TRUE(link->GetAutoCalDensty(&other));
    EXPECT_EQ(link->Instrument(), &record);
    EXPECT_EQ(other.AutoCalib(0), 10.0f);
}
