/*
 * Tests the simulator's fault layer: the text form of fault settings, what each fault kind does to
 * a reply frame, one-shot faults queued for a command, and repeatability per seed.
 * FaultSettings::Parse fills the settings from a comma list, and ToString writes a form that Parse
 * reads back. A FaultInjector either draws faults from those rates or takes a queued shot whose
 * command matches, and returns the emissions with their time offsets. Device-level tests drive the
 * same injector through device->Faults() and the harness clock. They check that delayed and split
 * replies leave in order, that disturbed requests are not carried out, and that the trace shows
 * the bytes sent.
 */
#include "sim/fault_injector.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace kqsim;
using namespace simtest;

TEST(SimFaultSpec, ParsesTheCommandLineSyntax)
{
    FaultSettings s;
    QString error;
    // The spec mixes fractions and percentages ("2%" gives 0.02), uses "corrupt" to fill the
    // checksum rate, and gives gap times in ms or s, so "1.5s" must come out as delayMs 1500.
    ASSERT_TRUE(FaultSettings::Parse("drop=0.05,corrupt=0.02,data=2%,nak=0.02,split=0.1:5ms,delay=0.05:1.5s,silent,"
                                     "request-garble=0.03,request-cut=4%",
                                     &s, &error))
        << error.toStdString();
    EXPECT_DOUBLE_EQ(s.requestGarble, 0.03);
    EXPECT_DOUBLE_EQ(s.requestCut, 0.04);
    EXPECT_DOUBLE_EQ(s.drop, 0.05);
    EXPECT_DOUBLE_EQ(s.checksum, 0.02);
    EXPECT_DOUBLE_EQ(s.data, 0.02);
    EXPECT_DOUBLE_EQ(s.nak, 0.02);
    EXPECT_DOUBLE_EQ(s.split, 0.1);
    EXPECT_EQ(s.splitGapMs, 5);
    EXPECT_DOUBLE_EQ(s.delay, 0.05);
    EXPECT_EQ(s.delayMs, 1500);
    EXPECT_TRUE(s.silent);

    // what ToString writes, Parse reads back
    FaultSettings again;
    // Comparing the two ToString results, not single fields, makes the round trip cover every
    // field that ToString writes.
    ASSERT_TRUE(FaultSettings::Parse(s.ToString(), &again, &error));
    EXPECT_EQ(again.ToString(), s.ToString());

    // Parsing into the already filled s shows that a successful Parse replaces all earlier values:
    // the empty spec leaves nothing enabled.
    ASSERT_TRUE(FaultSettings::Parse("", &s, &error));
    EXPECT_FALSE(s.Any());
}

TEST(SimFaultSpec, RejectsBadSpecs)
{
    // Each spec fails differently: a missing value, a rate outside 0..1, a non-number, an unknown
    // name, a bad time, a time on nak, a value on the flag silent, a negative gap, a sensor number
    // missing or outside 1..5, and a fractional number or a time on slow-sensor.
    for (const char *bad : {"drop", "drop=1.5", "drop=-0.1", "drop=x", "explode=0.1", "delay=0.1:soon",
                            "nak=0.1:20ms", "silent=yes", "split=0.1:-3ms", "dead-sensor", "dead-sensor=0",
                            "dead-sensor=6", "slow-sensor=x", "slow-sensor=1.5", "slow-sensor=2:5s"}) {
        FaultSettings s;
        // Drop is set beforehand so the check below can show that a failed Parse leaves the target
        // as it was.
        s.drop = 0.25;
        QString error;
        EXPECT_FALSE(FaultSettings::Parse(bad, &s, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
        EXPECT_DOUBLE_EQ(s.drop, 0.25) << bad; // untouched on failure
    }
}

TEST(SimFaultSpec, NamesDeadAndSlowSensorsWithoutTouchingTheLine)
{
    FaultSettings s;
    QString error;
    // dead-sensor may repeat to name several sensors, and spaces after commas are accepted; sensor
    // numbers count from 1, so dead-sensor=2 marks index 1.
    ASSERT_TRUE(FaultSettings::Parse("dead-sensor=2,slow-sensor=5, dead-sensor=4,drop=0.1", &s, &error))
        << error.toStdString();
    EXPECT_EQ(s.deadSensor, (std::array<bool, 5>{false, true, false, true, false}));
    EXPECT_EQ(s.slowSensor, (std::array<bool, 5>{false, false, false, false, true}));
    FaultSettings again;
    ASSERT_TRUE(FaultSettings::Parse(s.ToString(), &again, &error)) << s.ToString().toStdString();
    EXPECT_EQ(again.deadSensor, s.deadSensor);
    EXPECT_EQ(again.slowSensor, s.slowSensor);
    EXPECT_DOUBLE_EQ(again.drop, 0.1);

    // Sensor faults alone draw no random numbers: the line's faults for a
    // seed stay what they were.
    ASSERT_TRUE(FaultSettings::Parse("slow-sensor=1,dead-sensor=3", &s, &error));
    // Parsing into s again also clears the drop rate set above, so Any is false here only because
    // no line fault remains.
    EXPECT_FALSE(s.Any());
    EXPECT_FALSE(s.AnyRequest());
}

namespace {

// A well-formed reply frame built with the harness's Req; the injector tests change it and compare
// the result against it.
const QByteArray kReply = Req("XP,R,003C");

// Fires one fault of the given kind on a fresh injector with a fixed seed by queueing a shot with
// an empty command, which the "XP,R" reply is expected to take; raw marks the bytes as a block
// with no checksum field.
FaultOutcome Shot(FaultKind kind, const QByteArray &reply = kReply, bool raw = false)
{
    FaultInjector f(7);
    f.Queue({kind, QByteArray()});
    return f.Apply(reply, "XP,R", raw);
}

} // namespace

TEST(SimFaults, EachKindDoesWhatItSays)
{
    // Drop yields no emission at all, not an empty one.
    EXPECT_TRUE(Shot(FaultKind::Drop).parts.isEmpty());

    // Checksum keeps the length and everything before the last three bytes, changes the two bytes
    // starting three from the end, and leaves a frame that no longer parses as valid.
    const FaultOutcome checksum = Shot(FaultKind::Checksum);
    ASSERT_EQ(checksum.parts.size(), 1);
    const QByteArray c = checksum.parts.first().bytes;
    EXPECT_EQ(c.size(), kReply.size());
    EXPECT_EQ(c.left(c.size() - 3), kReply.left(kReply.size() - 3));
    EXPECT_NE(c.mid(c.size() - 3, 2), kReply.mid(kReply.size() - 3, 2));
    EXPECT_FALSE(Parse(c).valid);

    const QByteArray d = Shot(FaultKind::Data).parts.first().bytes;
    ASSERT_EQ(d.size(), kReply.size());
    // Data must change exactly one byte, at index 10 or later and before the last four bytes,
    // while the trailing three bytes stay as they were.
    int differ = 0;
    for (int i = 0; i < d.size(); ++i)
        if (d.at(i) != kReply.at(i)) {
            ++differ;
            EXPECT_GE(i, 10); // in the fields
            EXPECT_LT(i, kReply.size() - 4);
        }
    EXPECT_EQ(differ, 1);
    EXPECT_EQ(d.right(3), kReply.right(3)); // checksum left as it was

    // Nak replaces the reply with a valid frame for the same command that carries NAK as its
    // acknowledgement character.
    const Parsed nak = Parse(Shot(FaultKind::Nak).parts.first().bytes);
    EXPECT_TRUE(nak.valid);
    EXPECT_EQ(nak.command, QByteArray("XP,R"));
    EXPECT_EQ(nak.ackChar, NAK);

    // With no delay given in the shot or the settings, the reply comes whole at an offset of 200
    // ms.
    const FaultOutcome delay = Shot(FaultKind::Delay);
    ASSERT_EQ(delay.parts.size(), 1);
    EXPECT_EQ(delay.parts.first().offsetMs, 200);
    EXPECT_EQ(delay.parts.first().bytes, kReply);

    // Split cuts the reply into three non-empty pieces that join back to it, with the last piece
    // sent later than the first.
    const FaultOutcome split = Shot(FaultKind::Split);
    ASSERT_EQ(split.parts.size(), 3);
    QByteArray joined;
    for (const Emission &e : split.parts) {
        EXPECT_FALSE(e.bytes.isEmpty());
        joined += e.bytes;
    }
    EXPECT_EQ(joined, kReply);
    EXPECT_LT(split.parts.at(0).offsetMs, split.parts.at(2).offsetMs);

    // a raw FLASH block: one byte flipped instead of a checksum
    const QByteArray block(512, char(0x5A));
    const QByteArray hit = Shot(FaultKind::Checksum, block, true).parts.first().bytes;
    ASSERT_EQ(hit.size(), 512);
    int flipped = 0;
    for (int i = 0; i < 512; ++i)
        flipped += hit.at(i) != block.at(i);
    EXPECT_EQ(flipped, 1);
}

TEST(SimFaults, QueuedShotWaitsForItsCommand)
{
    // This injector has no rates, so only the queued shot can act: it waits through a reply for
    // another command, is taken by the first "XP,W" reply, and is then gone.
    FaultInjector f;
    f.Queue({FaultKind::Drop, "XP,W"});
    EXPECT_EQ(f.Apply(kReply, "XP,R", false).parts.size(), 1); // not this one
    EXPECT_EQ(f.QueuedCount(), 1);
    EXPECT_TRUE(f.Apply(Req("XP,W,003C"), "XP,W", false).parts.isEmpty());
    EXPECT_EQ(f.QueuedCount(), 0);
    EXPECT_EQ(f.Apply(Req("XP,W,003C"), "XP,W", false).parts.size(), 1); // used up
}

TEST(SimFaults, SilentSendsNothing)
{
    // Silent is a flag, not a rate, so every one of the ten replies is swallowed.
    FaultInjector f;
    FaultSettings s;
    s.silent = true;
    f.SetSettings(s);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(f.Apply(kReply, "XP,R", false).parts.isEmpty());
}

namespace {

// Renders each reply's outcome as the applied fault names joined by '+', then '|', then each
// emission as offset:hex, so two runs compare as whole lists and kinds can be counted by text.
QStringList RunFaults(quint64 seed, const FaultSettings &settings, int replies)
{
    FaultInjector f(seed);
    f.SetSettings(settings);
    QStringList out;
    for (int i = 0; i < replies; ++i) {
        const FaultOutcome o = f.Apply(kReply, "XP,R", false);
        QStringList parts;
        for (const Emission &e : o.parts)
            parts << QString::number(e.offsetMs) + QLatin1Char(':') + QString::fromLatin1(e.bytes.toHex());
        out << o.applied.join(QLatin1Char('+')) + QLatin1Char('|') + parts.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

TEST(SimFaults, SameSeedSameFaults)
{
    FaultSettings s;
    ASSERT_TRUE(FaultSettings::Parse("drop=0.1,checksum=0.1,data=0.1,nak=0.1,split=0.2,delay=0.1", &s, nullptr));
    // The same seed must give the same sequence and a different seed a different one, which shows
    // every draw comes from the seeded generator.
    const QStringList a = RunFaults(42, s, 400);
    EXPECT_EQ(a, RunFaults(42, s, 400));
    EXPECT_NE(a, RunFaults(43, s, 400));

    // every kind turns up, at roughly its rate
    for (const char *kind : {"drop", "checksum", "data", "nak", "split", "delay"})
        EXPECT_FALSE(a.filter(QLatin1String(kind)).isEmpty()) << kind;
    // "^drop\|" matches replies where drop was the only fault applied; at 0.1 over 400 replies
    // about 40 are expected, and 20..60 leaves room for chance.
    const int drops = int(a.filter(QRegularExpression(QStringLiteral("^drop\\|"))).size());
    EXPECT_GT(drops, 20);
    EXPECT_LT(drops, 60);
}

TEST_F(DeviceTest, FaultsAreReproducibleThroughTheDevice)
{
    FaultSettings s;
    ASSERT_TRUE(FaultSettings::Parse("drop=0.2,data=0.2,split=0.3", &s, nullptr));
    // Make rebuilds the device with the given seed, so both the device and its injector start
    // over; requests alternate between GJ and XP reads, and whatever is due at once is collected.
    auto session = [&](quint64 seed) {
        Make(State::Defaults(), seed);
        device->Faults().SetSettings(s);
        QList<QByteArray> out;
        for (int i = 0; i < 50; ++i) {
            device->Receive(Req(i % 2 ? "XP,R," : "GJ,R,"));
            out += device->TakeDue();
        }
        return out;
    };
    const QList<QByteArray> first = session(5);
    EXPECT_EQ(first, session(5));
    EXPECT_NE(first, session(6));
}

TEST_F(DeviceTest, DelayedReplyComesWhenItsTimeIsUpAndKeepsItsPlace)
{
    // The third field gives this shot its own delay of 250 ms; the command "VP" is matched against
    // the "VP,R" reply.
    device->Faults().Queue({FaultKind::Delay, "VP", 250});
    EXPECT_TRUE(Send("VP,R,").isEmpty());
    // NextDueMs gives the absolute clock time of the earliest pending emission.
    EXPECT_EQ(device->NextDueMs(), clock.NowMs() + 250);
    // a later reply does not overtake it
    EXPECT_TRUE(Send("XP,R,").isEmpty());
    // At 249 ms nothing is due; the last millisecond releases both replies, the delayed one first.
    clock.Advance(249);
    EXPECT_TRUE(Due().isEmpty());
    clock.Advance(1);
    const QList<QByteArray> due = device->TakeDue();
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(Parse(due.at(0)).command, QByteArray("VP,R"));
    EXPECT_EQ(Parse(due.at(1)).command, QByteArray("XP,R"));
    // -1 means nothing is pending.
    EXPECT_EQ(device->NextDueMs(), -1);
}

TEST_F(DeviceTest, SplitReplyComesInSeparatePieces)
{
    FaultSettings s;
    // The gap between pieces comes from the settings (3 ms), and the shot's fourth field asks for
    // four pieces: one sent at once and the others one gap apart.
    s.splitGapMs = 3;
    device->Faults().SetSettings(s);
    device->Faults().Queue({FaultKind::Split, "GJ", -1, 4});
    device->Receive(Req("GJ,R,"));
    QList<QByteArray> pieces = device->TakeDue();
    ASSERT_EQ(pieces.size(), 1);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(3);
        pieces += device->TakeDue();
    }
    ASSERT_EQ(pieces.size(), 4);
    const Parsed p = Parse(pieces.join());
    EXPECT_TRUE(p.valid);
    // The joined pieces must form one valid frame; a GJ read answers with five fields.
    EXPECT_EQ(p.fields.size(), 5);
}

TEST_F(DeviceTest, TraceShowsTheBytesActuallySent)
{
    QStringList lines;
    device->SetTrace([&lines](const QString &line) { lines << line; });
    device->Faults().Queue({FaultKind::Checksum, "XP"});
    const QByteArray sent = Send("XP,R,");
    ASSERT_FALSE(sent.isEmpty());
    // One line is traced for the request received ("<-") and one for the bytes sent ("->"),
    // rendered by RenderBytes and followed by the applied fault's name.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("<- <STX>0001XP,R,<ETX>")));
    EXPECT_EQ(lines.at(1), QStringLiteral("-> ") + RenderBytes(sent) + QStringLiteral("   [fault: checksum]"));
}

TEST_F(DeviceTest, ARefusedRequestIsNotCarriedOutButADroppedReplyFollowsOne)
{
    // A NAK means the request was refused, so intervals stays at its earlier value; a dropped
    // reply loses only the answer, and the write of "0003" still sets intervals to 3.
    const int before = device->GetState().intervals;
    device->Faults().Queue({FaultKind::Nak, "XP,W"});
    const Parsed refused = Parse(Send("XP,W,0003"));
    EXPECT_EQ(refused.ackChar, NAK);
    EXPECT_EQ(device->GetState().intervals, before);

    device->Faults().Queue({FaultKind::Drop, "XP,W"});
    EXPECT_TRUE(Send("XP,W,0003").isEmpty());
    EXPECT_EQ(device->GetState().intervals, 3);
}

// A disturbed request is never carried out: garbled, the instrument ignores
// it; cut short, it waits for an end that never comes, and the next request
// starts over. Either way the next request is answered.
TEST_F(DeviceTest, ADisturbedRequestIsNotCarriedOutAndTheNextOneIsAnswered)
{
    // traceWord is nullptr when the trace need not contain any particular words.
    struct Case
    {
        FaultKind kind;
        const char *traceWord; // on the line after the request
    };
    const Case cases[] = {
        {FaultKind::RequestGarble, "checksum error, ignored"},
        {FaultKind::RequestCut, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(FaultName(c.kind).toStdString());
        // Each case gets a fresh device, so neither queued shots nor state carry over from the
        // case before.
        Make(kqsim::State::Defaults());
        QStringList trace;
        device->SetTrace([&trace](const QString &line) { trace << line; });
        const int before = St().intervals;
        device->Faults().Queue({c.kind, "XP,W"});
        // QueuedCount staying at 1 below shows that the request fault took only its own shot and
        // left the reply shot queued.
        device->Faults().Queue({FaultKind::Drop, "XP,R"}); // a reply shot is not taken for a request
        EXPECT_TRUE(Send("XP,W,0003").isEmpty());
        EXPECT_EQ(St().intervals, before);
        ASSERT_FALSE(trace.isEmpty());
        EXPECT_TRUE(trace.first().endsWith(QStringLiteral("[fault: %1]").arg(FaultName(c.kind))))
            << trace.first().toStdString();
        if (c.traceWord)
            EXPECT_TRUE(trace.join(QLatin1Char('\n')).contains(QLatin1String(c.traceWord)));
        EXPECT_EQ(device->Faults().QueuedCount(), 1);

        // Ask sends the request and parses the answer: the next request is both answered and
        // carried out.
        const Parsed again = Ask("XP,W,0003");
        EXPECT_EQ(again.command, QByteArray("XP,W"));
        EXPECT_EQ(St().intervals, 3);
    }
}

TEST(SimFaults, DisturbedRequestsChangeTheFrameAsSaid)
{
    const QByteArray frame = Req("XP,W,0003");
    // Fifty rounds on one seeded injector give many different draws for both disturbances.
    FaultInjector f(3);
    for (int i = 0; i < 50; ++i) {
        const QByteArray garbled = f.GarbleRequest(frame);
        ASSERT_EQ(garbled.size(), frame.size());
        int changed = 0;
        for (int k = 0; k < frame.size(); ++k)
            if (garbled.at(k) != frame.at(k)) {
                ++changed;
                // between STX and ETX, and never a control character
                EXPECT_GT(k, 0);
                EXPECT_LT(k, frame.indexOf(ETX));
                EXPECT_GE(static_cast<unsigned char>(garbled.at(k)), 32);
            }
        EXPECT_EQ(changed, 1);
        EXPECT_FALSE(Parse(garbled).valid);

        // A cut request is a non-empty proper prefix of the frame, so its end never arrives.
        const QByteArray cut = f.CutRequest(frame);
        EXPECT_GE(cut.size(), 1);
        EXPECT_LT(cut.size(), frame.size());
        EXPECT_TRUE(frame.startsWith(cut));
    }
}
