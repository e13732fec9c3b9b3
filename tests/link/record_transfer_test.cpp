// Read-all, gas configuration read and write-all against the scripted
// instrument.

#include "link_fixture.h"

#include "messages/messages.h"
#include "instrument/framing.h"
#include "instrument/sequences.h"

namespace {

QString MessageHead(int id)
{
    // The "\x01" argument acts as a marker, and the text before it is the fixed part of the
    // message.
    return LoadMessage(id, {QStringLiteral("\x01")}).section(QChar(1), 0, 0);
}

QByteArray Hex(int value, int digits)
{
    // Uppercase hex, left-padded with zeros: Hex(30, 4) gives "001E" and Hex(255, 2) gives "FF".
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

// The read-all order, written out independently of the command list.
QList<QByteArray> ExpectedReadAll()
{
    // 32 fixed commands, then LI 01 to 0F (15) and XS 0000 to 00FF (256), which makes the 303
    // frames that the read-all test expects.
    QList<QByteArray> order = {"VP,R,", "XZ,R,", "XS,R,****", "IN,R,", "HC,R,", "AP,R,", "XP,R,", "SD,R,",
                               "SM,R,", "SC,R,", "XB,R,", "XW,R,", "XT,R,", "HF,R,", "GJ,R,", "A1,R,",
                               "A2,R,", "AS,R,", "AW,R,", "HA,R,", "VS,R,", "SA,R,", "AT,R,", "SJ,R,",
                               "SG,R,", "LP,R,", "CP,R,", "UQ,R,", "BU,R,", "AF,R,", "BS,R,", "LS,R,"};
    for (int n = 1; n <= 15; ++n)
        order.append("LI,R," + Hex(n, 2));
    for (int k = 0; k <= 255; ++k)
        order.append("XS,R," + Hex(k, 4));
    return order;
}

QList<QByteArray> StationWrites()
{
    QList<QByteArray> codes;
    // One write per station slot, 256 in all, from "XS,W,0000" to "XS,W,00FF".
    for (int k = 0; k <= 255; ++k)
        codes.append("XS,W," + Hex(k, 4));
    return codes;
}

// Body prefixes up to the second comma ("XS,W,****" and the station
// entries keep their first field so they can be told apart).
QList<QByteArray> Heads(const QList<QByteArray> &bodies)
{
    QList<QByteArray> heads;
    for (const QByteArray &b : bodies)
        heads.append(b.startsWith("XS,W,") ? b.left(9) : b.left(5));
    return heads;
}

} // namespace

// Each test starts on a connected link with the record attached and the sent list emptied, so the
// connection traffic is not counted.
class RecordTransferTest : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ConnectLink();
        link->Instrument(&record);
        port->sent.clear();
    }
    // The answer's return value picks the reply. "-" sends nothing, an empty array falls back to
    // the default instrument responder, and anything else is framed as the reply.
    void Answer(std::function<QByteArray(const QByteArray &body)> answer)
    {
        port->Respond([answer](const QByteArray &frame) -> QList<QByteArray> {
            const QByteArray body = BodyOf(frame);
            QByteArray reply = answer(body);
            if (reply == "-")
                return {};
            if (reply.isEmpty())
                return InstrumentResponder()(frame);
            return {Reply(reply)};
        });
    }
    // Reads the whole record, then forgets what was sent.
    void ReadAll()
    {
        // ASSERT inside this helper returns only from the helper, but gtest still records the
        // failure.
        ASSERT_TRUE(link->GetInstrument(&record));
        port->sent.clear();
    }
};

TEST_F(RecordTransferTest, ReadAllSendsEveryFilledSlotInOrder)
{
    QStringList messages;
    EXPECT_TRUE(link->GetInstrument(&record));
    EXPECT_EQ(port->SentBodies(), ExpectedReadAll());
    // 303 frames go out while the command list holds 323 entries, so 20 entries produce no frame.
    EXPECT_EQ(port->sent.size(), 303);
    EXPECT_EQ(ReadCommandList().size(), 323);
    EXPECT_EQ(record.UserID(), QStringLiteral("USER-ONE"));
    EXPECT_EQ(record.StationID(), QStringLiteral("STATION-A"));
    EXPECT_EQ(record.StationList(255), QStringLiteral("ST00FF"));
    EXPECT_EQ(record.GasName(0), QStringLiteral("CH4"));
    EXPECT_FALSE(record.GasEnabled(4));
    EXPECT_EQ(record.Warning(1), 19.5f);
    EXPECT_EQ(link->Status(), LinkStatus::Done);
}

TEST_F(RecordTransferTest, ReadAllStopsAtTheFirstFailure)
{
    // Only GJ gets a malformed reply. It is sent four times and nothing after it goes out, so A1
    // is never sent.
    Answer([](const QByteArray &body) { return body == "GJ,R," ? QByteArray("GJ,R,short") : QByteArray(); });
    EXPECT_FALSE(link->GetInstrument(&record));
    const QList<QByteArray> sent = port->SentBodies();
    EXPECT_EQ(sent.last(), QByteArray("GJ,R,"));
    EXPECT_EQ(sent.count("GJ,R,"), 4);
    EXPECT_FALSE(sent.contains("A1,R,"));
    // Intervals came from XP, which is read before GJ, so its value stays.
    EXPECT_EQ(record.Intervals(), 10) << "values read before the failure stay";
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    // A null record is refused with false.
    EXPECT_FALSE(link->GetInstrument(nullptr));
}

// An instrument clock with an impossible date fails the read-all at "HC,R,"
// and names the command, so the windows can say that the date is wrong.
TEST_F(RecordTransferTest, ReadAllWithAnImproperClockNamesTheClockCommand)
{
    // The clock reply holds an impossible date, which fails the read at HC. FailLine keeps the
    // command without its trailing comma.
    Answer([](const QByteArray &body) { return body == "HC,R," ? QByteArray("HC,R,241305140709") : QByteArray(); });
    EXPECT_FALSE(link->GetInstrument(&record));
    EXPECT_EQ(port->SentBodies().last(), QByteArray("HC,R,"));
    EXPECT_EQ(record.FailLine(), QStringLiteral("HC,R"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("<<< improper date at HC >>> 241305140709")));
}

TEST_F(RecordTransferTest, GasInfoFailureLeavesNoGasConfigured)
{
    // The first call uses the default replies: one GJ read fills the gas table.
    EXPECT_TRUE(link->GetGasInfo(&record));
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"GJ,R,"});
    EXPECT_TRUE(record.GasEnabled(0));
    EXPECT_EQ(record.GasName(3), QStringLiteral("CO"));

    // "-" gives GJ no reply. The call fails with status Idle, not Failed, and all five gases are
    // left disabled and unnamed.
    Answer([](const QByteArray &body) { return body == "GJ,R," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->GetGasInfo(&record));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    for (int g = 0; g < 5; ++g) {
        EXPECT_FALSE(record.GasEnabled(g)) << g;
        EXPECT_TRUE(record.GasName(g).isEmpty()) << g;
    }
}

TEST_F(RecordTransferTest, OnlyTheIntervalRaisedSendsItAndTheEndCommand)
{
    ReadAll();
    // Raising the interval to 30 sends "XP,W,001E" followed by the closing "DW,W,", and the flag
    // is cleared.
    record.Intervals(30);
    EXPECT_TRUE(link->SetInstrument(&record));
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"XP,W,001E", "DW,W,"}));
    EXPECT_FALSE(record.Change_Interval());
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadStartedLog)));
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadFinishedLog)));
}

TEST_F(RecordTransferTest, NothingRaisedSendsNothingAndReturnsFalse)
{
    ReadAll();
    // With nothing raised, no frame is sent and false is returned, but both the start and finish
    // log lines are still written.
    EXPECT_FALSE(link->SetInstrument(&record));
    EXPECT_TRUE(port->sent.isEmpty());
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadStartedLog)));
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadFinishedLog)));
    EXPECT_FALSE(link->SetInstrument(nullptr));
}

TEST_F(RecordTransferTest, FailedStepStopsTheSequenceAndKeepsLaterFlags)
{
    ReadAll();
    record.SpecNo(QStringLiteral("SPEC000002"));
    record.UserID(QStringLiteral("NEW USER"));
    // BS writes go unanswered. Only BS frames are sent, and the later SpecNo and UserID flags stay
    // raised.
    Answer([](const QByteArray &body) { return body.startsWith("BS,W") ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->SetInstrument(&record));
    for (const QByteArray &body : port->SentBodies())
        EXPECT_TRUE(body.startsWith("BS,W,")) << body.constData();
    EXPECT_TRUE(record.Change_SpecNo());
    EXPECT_TRUE(record.Change_UserID());
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadFailedLog)));
}

TEST_F(RecordTransferTest, AValueItsFieldCannotCarrySendsNothingAndSaysWhich)
{
    ReadAll();
    // The refusal comes before any send, even for a step that comes before the refused one.
    record.SpecNo(QStringLiteral("SPEC000002"));  // a step before the refused one
    record.GasPoint(1, 0);
    record.Alarm(1, 123456.0f);
    EXPECT_FALSE(link->SetInstrument(&record));
    EXPECT_TRUE(port->sent.isEmpty()) << port->SentBodies().join(' ').constData();
    // The message names channel A2 at place 2 and the value 123456, which the field cannot carry.
    const QString expected = LoadMessage(Msg::ValueDoesNotFit, {LoadMessage(Msg::ChannelPlace, {QStringLiteral("A2"), QStringLiteral("2")}),
                                                 QStringLiteral("123456")});
    EXPECT_EQ(link->WriteRefusal(), expected);
    EXPECT_TRUE(link->WriteRefusal().contains(QStringLiteral("123456")));
    EXPECT_TRUE(LogText().contains(expected));
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadFailedLog)));
    EXPECT_TRUE(record.Change_SpecNo());
    EXPECT_TRUE(record.Change_Alarm(1));

    // Once the value fits, the write goes and the refusal is gone.
    record.Alarm(1, 12345.0f);
    EXPECT_TRUE(link->SetInstrument(&record));
    EXPECT_TRUE(link->WriteRefusal().isEmpty());
    bool sentAlarms = false;
    for (const QByteArray &body : port->SentBodies())
        sentAlarms = sentAlarms || (body.startsWith("A2,W,") && body.contains(",12345,"));
    EXPECT_TRUE(sentAlarms);
}

TEST_F(RecordTransferTest, EverythingRaisedGoesInTheWriteOrder)
{
    ReadAll();
    // Every flag is raised, so each write goes out in order: 26 commands, then the 256 station
    // writes, then DW.
    record.SetChangeFlags(true, true);
    EXPECT_TRUE(link->SetInstrument(&record)) << LogText().right(3000).toStdString();
    QList<QByteArray> expected = {"BS,W,", "XZ,W,", "XS,W,****", "IN,W,", "GJ,W,", "LS,W,", "LP,W,",
                                  "AP,W,", "SD,W,", "SM,W,", "XB,W,", "XW,W,", "XT,W,", "UQ,W,",
                                  "BU,W,", "AF,W,", "AT,W,", "A1,W,", "A2,W,", "SA,W,", "AS,W,",
                                  "AW,W,", "SC,W,", "XP,W,", "SJ,W,", "SG,W,"};
    expected += StationWrites();
    expected.append("DW,W,");
    EXPECT_EQ(Heads(port->SentBodies()), expected);
    // Exact echoes clear every flag; nothing is left for a second run.
    port->sent.clear();
    // Exact echoes cleared every flag, so a second run sends nothing and returns false.
    EXPECT_FALSE(link->SetInstrument(&record));
    EXPECT_TRUE(port->sent.isEmpty());
}

TEST_F(RecordTransferTest, LevelGroupIsRepeatedWhileEchoesAreNotExact)
{
    ReadAll();
    record.Warning(0, 15.0f);
    record.Alarm(0, 60.0f);
    record.Stel(2, 20.0f);
    // The instrument echoes the levels reformatted: accepted, not exact.
    Answer([](const QByteArray &body) -> QByteArray {
        // The static list is built once for the lambda. Any level write is echoed with reformatted
        // values, so it is accepted but the echo is never exact.
        static const QList<QByteArray> levels = {"A1,W", "A2,W", "SA,W", "AS,W", "AW,W"};
        if (levels.contains(body.left(4)))
            return body.left(5) + "15.0,60.0,20.0,25.0,*****";
        return {};
    });
    EXPECT_TRUE(link->SetInstrument(&record));
    // A1 and A2 go three times each, AS once, then DW. The changed levels keep their flags because
    // no echo matched exactly.
    EXPECT_EQ(Heads(port->SentBodies()),
              (QList<QByteArray>{"A1,W,", "A2,W,", "A1,W,", "A2,W,", "A1,W,", "A2,W,", "AS,W,", "DW,W,"}));
    EXPECT_TRUE(record.Change_Warn(0));
    EXPECT_TRUE(record.Change_Alarm(0));
    EXPECT_TRUE(record.Change_Stel(2));

    // Exact echoes: each level write goes once and its flags are cleared.
    port->sent.clear();
    port->Respond(InstrumentResponder());
    EXPECT_TRUE(link->SetInstrument(&record));
    EXPECT_EQ(Heads(port->SentBodies()), (QList<QByteArray>{"A1,W,", "A2,W,", "AS,W,", "DW,W,"}));
    EXPECT_FALSE(record.Change_Warn(0));
    EXPECT_FALSE(record.Change_Alarm(0));
    EXPECT_FALSE(record.Change_Stel(2));
}

TEST_F(RecordTransferTest, GasFourEnableAloneSendsNoGasConfiguration)
{
    ReadAll();
    // Enabling gas 4 alone raises no gas configuration write, so nothing is sent and false is
    // returned.
    record.Change_GasEnable(4, true);
    EXPECT_FALSE(link->SetInstrument(&record));
    EXPECT_TRUE(port->sent.isEmpty());
}

TEST_F(RecordTransferTest, FailedEndCommandFailsTheWrite)
{
    ReadAll();
    record.Intervals(30);
    // DW is answered with NAK. XP has already gone out and its flag is cleared, yet the write as a
    // whole fails.
    Answer([](const QByteArray &body) { return body == "DW,W," ? "DW,W," + QByteArray(1, Wire::NAK) : QByteArray(); });
    EXPECT_FALSE(link->SetInstrument(&record));
    EXPECT_EQ(port->SentBodies().first(), QByteArray("XP,W,001E"));
    EXPECT_FALSE(record.Change_Interval());
    EXPECT_TRUE(LogText().contains(MessageHead(Msg::UploadFailedLog)));
}
