// Blocking instrument operations against the scripted instrument, with the
// link's time base running at 1 ms per tick.

#include "link_fixture.h"

#include "app/messages.h"
#include "instrument/formatting.h"
#include "instrument/framing.h"

#include <QDateTime>

namespace {

const QByteArray Ack(1, Wire::ACK);
const QByteArray Nak(1, Wire::NAK);
const QByteArray Sub(1, Wire::SUB);

QString MessageHead(int id)
{
    return LoadMessage(id, {QStringLiteral("\x01")}).section(QChar(1), 0, 0);
}

} // namespace

class OperationsTest : public LinkTest
{
protected:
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
    int LogCount(const QString &needle) const { return LogText().count(needle); }
};

TEST_F(OperationsTest, SingleRequestsSendTheirCommand)
{
    record.HcMode(2);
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
    EXPECT_FALSE(link->Lp(nullptr));
    EXPECT_FALSE(link->LpR(nullptr));
}

TEST_F(OperationsTest, UnansweredRequestFailsAfterItsRepeats)
{
    Answer([](const QByteArray &) { return QByteArray("-"); });
    EXPECT_FALSE(link->SpanCal(QStringLiteral("00100")));
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    EXPECT_EQ(port->sent.size(), 4);
    EXPECT_EQ(LogCount(MessageHead(5516)), 1);
}

TEST_F(OperationsTest, SpanResultGivesThePerGasStatus)
{
    Answer([](const QByteArray &body) { return body.startsWith("S2,W") ? QByteArray("S2,W,01011") : QByteArray(); });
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
    EXPECT_TRUE(link->zCal(QStringLiteral("20.9")));
    EXPECT_EQ(link->NitrogenResult(), QStringLiteral("12.5"));
    EXPECT_EQ(LogCount(MessageHead(5516)), 0);

    Answer([](const QByteArray &body) { return body.startsWith("SN,W") ? "SN,W," + Nak : QByteArray(); });
    EXPECT_FALSE(link->zCal(QStringLiteral("20.9")));
    EXPECT_TRUE(link->NitrogenResult().isEmpty());
    EXPECT_EQ(LogCount(MessageHead(5516)), 1);
}

TEST_F(OperationsTest, ZeroCalibrationPollsOnceASecondUntilTheResultArrives)
{
    int polls = 0;
    QList<quint32> ticksAtPoll;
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
    const bool expected[] = {true, false, true, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link->ZeroStatus(i), expected[i]) << i;
    EXPECT_FALSE(link->ZeroStatus(5));
}

TEST_F(OperationsTest, ZeroCalibrationEnds)
{
    const struct
    {
        const char *name;
        std::function<QByteArray(const QByteArray &)> confirm; // answer to "SZ,C,"
        bool cancelOnPoll;
        quint32 limit;
    } cases[] = {
        // The write itself refused: logged, no polling.
        {"write refused", nullptr, false, 6000},
        // A refused poll fails.
        {"poll refused", [](const QByteArray &) { return "SZ,C," + Nak; }, false, 6000},
        // "Not yet" for ever: Cancel ends it.
        {"cancel", [](const QByteArray &) { return "SZ,C," + Sub; }, true, 6000},
        // "Not yet" for ever: the poll limit ends it.
        {"limit", [](const QByteArray &) { return "SZ,C," + Sub; }, false, 40},
    };
    for (const auto &c : cases) {
        port->sent.clear();
        link->PollLimitTicks(c.limit);
        Answer([&](const QByteArray &body) -> QByteArray {
            if (body.startsWith("SZ,W"))
                return c.confirm ? QByteArray() : "SZ,W," + Nak;
            if (body.startsWith("SZ,C")) {
                if (c.cancelOnPoll)
                    link->Cancel(true);
                return c.confirm(body);
            }
            return {};
        });
        const int logged = LogCount(MessageHead(5516));
        EXPECT_FALSE(link->ZeroCal(QStringLiteral("1,1,1,1,1"))) << c.name;
        if (!c.confirm) {
            EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"SZ,W,1,1,1,1,1"}) << "never repeated";
            EXPECT_EQ(LogCount(MessageHead(5516)), logged + 1);
        }
    }
}

TEST_F(OperationsTest, LogClearsPollForCompletion)
{
    const struct
    {
        const char *name;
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
            if (body == c.code + ",C,") {
                ticksAtConfirm.append(link->TickCounter());
                return ++confirms < 2 ? c.code + ",C," + Nak : c.code + ",C," + Ack;
            }
            return {};
        });
        const int started = LogCount(LoadMessage(5556));
        EXPECT_TRUE(c.run(*link)) << c.name;
        EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{c.code + ",W,", c.code + ",C,", c.code + ",C,"}));
        for (quint32 t : ticksAtConfirm)
            EXPECT_GE(t, 50u) << "five seconds of ticks before each confirmation";
        EXPECT_EQ(LogCount(LoadMessage(5556)), started + 1);
        EXPECT_TRUE(LogText().endsWith(LoadMessage(5557) + QStringLiteral("\r\n"))) << c.name;
    }
}

TEST_F(OperationsTest, RefusedLogClearIsNotRepeatedAndFails)
{
    Answer([](const QByteArray &body) { return body == "XC,W," ? "XC,W," + Nak : QByteArray(); });
    EXPECT_FALSE(link->BodyDataClear());
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"XC,W,"});
    EXPECT_TRUE(LogText().endsWith(LoadMessage(5558) + QStringLiteral("\r\n")));
}

TEST_F(OperationsTest, LogClearCancelledWhileWaiting)
{
    Answer([&](const QByteArray &body) -> QByteArray {
        if (body == "XY,W,")
            link->Cancel(true); // the user cancels during the five-second wait
        return {};
    });
    EXPECT_FALSE(link->PowerDataClear());
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"XY,W,"});
}

TEST_F(OperationsTest, DefaultsResetConfirmsUntilDone)
{
    int confirms = 0;
    Answer([&](const QByteArray &body) -> QByteArray {
        if (body == "UX,C,")
            return ++confirms < 3 ? "UX,C," + Nak : "UX,C," + Ack;
        return {};
    });
    EXPECT_TRUE(link->DefaultInstrument());
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"UX,W,", "UX,C,", "UX,C,", "UX,C,"}));
    EXPECT_TRUE(LogText().contains(LoadMessage(5375)));

    port->sent.clear();
    Answer([](const QByteArray &body) { return body == "UX,C," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->DefaultInstrument());
    EXPECT_TRUE(LogText().contains(LoadMessage(5376)));
}

TEST_F(OperationsTest, PowerOffClosesThePortAndLeavesConnectedMode)
{
    for (const bool answered : {true, false}) {
        SetUp();
        if (!answered)
            Answer([](const QByteArray &) { return QByteArray("-"); });
        EXPECT_TRUE(link->BodyPowerOff());
        EXPECT_FALSE(port->PortOpen());
        EXPECT_EQ(link->LinkMode(), LinkModes::Off);
        EXPECT_EQ(link->Status(), LinkStatus::Nothing);
        EXPECT_EQ(port->sentWhileClosed, 0) << "nothing repeated into the closed port";
        EXPECT_EQ(port->SentBodies().first(), QByteArray("RO,W,"));
        EXPECT_TRUE(LogText().contains(MessageHead(5506)));
        EXPECT_TRUE(LogText().contains(MessageHead(5507)));
    }
}

TEST_F(OperationsTest, IdentityReadSendsTheFirstSlots)
{
    EXPECT_TRUE(link->GetRomNo(&record));
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"VP,R,", "XZ,R,", "XS,R,****", "IN,R,"}));
    EXPECT_EQ(record.RomNumber(), 12345);
    EXPECT_EQ(record.UserID(), QStringLiteral("USER-ONE"));

    port->sent.clear();
    EXPECT_FALSE(link->GetRomNo(nullptr));
    EXPECT_TRUE(port->sent.isEmpty());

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
    Answer([&](const QByteArray &body) -> QByteArray {
        record.MessageString(QString::fromLatin1(body.left(2)));
        return {};
    });
    EXPECT_TRUE(link->GetRomNo(&record));
    EXPECT_TRUE(link->GetLatestHistory(&record));
    EXPECT_EQ(inst, (QStringList{QStringLiteral("VP"), QStringLiteral("XZ"), QStringLiteral("XS"), QStringLiteral("IN")}));
    EXPECT_EQ(inter, QStringList{QStringLiteral("SO")});
    EXPECT_TRUE(record.MessageString().isEmpty());
}

TEST_F(OperationsTest, HistoryReadFailureGoesIdle)
{
    EXPECT_TRUE(link->GetLatestHistory(&record));
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"SO,R,"});
    EXPECT_EQ(record.CalibBefore(0), 1.0f);

    Answer([](const QByteArray &body) { return body == "SO,R," ? QByteArray("SO,R,1,2") : QByteArray(); });
    EXPECT_FALSE(link->GetLatestHistory(&record));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
}

TEST_F(OperationsTest, SpanValuesReadFailureLeavesNoValueWithoutRaisingFlags)
{
    EXPECT_TRUE(link->GetAutoCalDensty(&record));
    EXPECT_EQ(record.AutoCalib(1), 19.5f);
    EXPECT_EQ(record.AutoCalib(4), float(NoValue));

    record.ClearChangeFlags();
    record.Change_AutoCal(2, true);
    Answer([](const QByteArray &body) { return body == "SA,R," ? QByteArray("-") : QByteArray(); });
    EXPECT_FALSE(link->GetAutoCalDensty(&record));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(record.AutoCalib(g), float(NoValue)) << g;
        EXPECT_EQ(record.Change_AutoCal(g), g == 2) << g;
    }
}

TEST_F(OperationsTest, SingleReadRestoresThePreviousRecord)
{
    clsInstrument other;
    EXPECT_TRUE(link->GetAutoCalDensty(&other));
    EXPECT_EQ(link->Instrument(), &record);
    EXPECT_EQ(other.AutoCalib(0), 10.0f);
}
