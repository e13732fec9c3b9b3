// Faults on the line that the link must survive, injected by the simulated
// instrument for one chosen reply at a time, and an instrument that stays
// silent, which must end in a reported failure.

#include "e2e_harness.h"
#include "file_support.h"
#include "record_vs_state.h"

#include "sim/device.h"
#include "sim/sim_clock.h"

#include <QFile>
#include <QTimer>

using namespace e2e;
using kqsim::FaultKind;

// Suite names carry "e2e" so `ctest -R e2e` selects them.
using e2eFaults = LinkSimTest;

namespace {

struct FaultCase
{
    FaultKind kind;
    int requests;        // times the request goes out until it is answered
    const char *logWord; // expected in the serial log, or nullptr
};

// One reply disturbed; the request is repeated when the reply is lost or
// refused, and a reply in pieces is put together.
const FaultCase kReplyFaults[] = {
    {FaultKind::Drop, 2, nullptr},
    {FaultKind::Checksum, 2, "<<< Checksum error >>>"},
    {FaultKind::Data, 2, "<<< Checksum error >>>"},
    {FaultKind::Nak, 2, nullptr},
    {FaultKind::Split, 1, nullptr},
    {FaultKind::Delay, 1, nullptr},
};

QString SerialLogText(const uclKqif &link)
{
    QFile file(link.LogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

kqsim::FaultShot Shot(FaultKind kind, const char *command)
{
    kqsim::FaultShot shot;
    shot.kind = kind;
    shot.command = command;
    shot.delayMs = Ticks(10); // well inside the time-out (30 ticks)
    shot.parts = 4;
    return shot;
}

} // namespace

TEST_F(e2eFaults, ReadAllSurvivesADisturbedReply)
{
    StartSimulator(MakeDistinct);
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    for (const FaultCase &c : kReplyFaults) {
        SCOPED_TRACE(kqsim::FaultName(c.kind).toStdString());
        Sim().QueueFault(Shot(c.kind, "XP,R"));
        const int mark = m_trace.Size();
        const int logWordsBefore = c.logWord ? int(SerialLogText(Link()).count(QLatin1String(c.logWord))) : 0;
        clsInstrument record;
        ASSERT_TRUE(ReadAll(&record));
        EXPECT_EQ(Sim().QueuedFaults(), 0);
        EXPECT_EQ(m_trace.Count(QStringLiteral("XP,R,"), mark), c.requests);
        EXPECT_EQ(m_trace.Requests(mark).size(), 303 + c.requests - 1);
        ExpectRecordMatchesState(record, Sim().Snapshot(), LiveValues::Compare, m_skew);
        if (c.logWord) {
            EXPECT_EQ(SerialLogText(Link()).count(QLatin1String(c.logWord)), logWordsBefore + 1);
        }
    }
}

TEST_F(e2eFaults, WriteAllSurvivesADisturbedReply)
{
    StartSimulator();
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());
    qint16 interval = 100;
    for (const FaultCase &c : kReplyFaults) {
        SCOPED_TRACE(kqsim::FaultName(c.kind).toStdString());
        interval = qint16(interval + 10);
        m_record.Intervals(interval);
        ASSERT_TRUE(m_record.Change_Interval());
        Sim().QueueFault(Shot(c.kind, "XP,W"));
        const int mark = m_trace.Size();
        ASSERT_TRUE(Link().SetInstrument(&m_record));
        EXPECT_EQ(Sim().QueuedFaults(), 0);
        const QString line = QStringLiteral("XP,W,") + QString::number(interval, 16).toUpper().rightJustified(4, '0');
        QStringList expected;
        for (int i = 0; i < c.requests; ++i)
            expected << line;
        expected << QStringLiteral("DW,W,");
        EXPECT_EQ(m_trace.Requests(mark), expected);
        EXPECT_FALSE(m_record.Change_Interval());
        EXPECT_EQ(Sim().Snapshot().intervals, interval);
    }
}

// A request disturbed on its way (garbled, so the instrument ignores it, or
// cut short) gets no answer and changes nothing: the link repeats it after
// exactly its time-out, and the repeat is carried out.
TEST_F(e2eFaults, ADisturbedRequestIsRepeatedAfterExactlyItsTimeOut)
{
    StartSimulator();
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());
    qint16 interval = 100;
    for (FaultKind kind : {FaultKind::RequestGarble, FaultKind::RequestCut}) {
        SCOPED_TRACE(kqsim::FaultName(kind).toStdString());
        interval = qint16(interval + 10);
        m_record.Intervals(interval);
        Sim().QueueFault(Shot(kind, "XP,W"));
        const int mark = m_trace.Size();
        const quint64 start = m_time.Ticks();
        ASSERT_TRUE(Link().SetInstrument(&m_record));
        // 30 ticks of time-out, the repeat on the 31st; nothing else waited.
        EXPECT_EQ(m_time.Ticks() - start, 31u);
        EXPECT_EQ(Sim().QueuedFaults(), 0);
        const QStringList lines = m_trace.Lines(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("[fault: ")).size(), 1);
        const QStringList sent = m_trace.Requests(mark);
        const QString line = QStringLiteral("XP,W,") + QString::number(interval, 16).toUpper().rightJustified(4, '0');
        ASSERT_GE(sent.size(), 2);
        EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{line, QStringLiteral("DW,W,")}));
        EXPECT_EQ(Sim().Snapshot().intervals, interval);
    }
}

TEST_F(e2eFaults, ADumpListBlockLostOrRefusedIsFetchedAgain)
{
    struct Case
    {
        FaultKind kind;
        const char *again; // what the link sends to get the first block again
    };
    const Case cases[] = {
        {FaultKind::Checksum, "<NAK>EF,R,"}, // refused: a negative acknowledgement
        {FaultKind::Drop, "EF,R,"},          // lost: the request once more
    };
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const kqsim::ManualSimClock clock;
    const QByteArray list = kqsim::Device(Sim().Snapshot(), &clock).FramList();
    for (const Case &c : cases) {
        SCOPED_TRACE(kqsim::FaultName(c.kind).toStdString());
        Sim().QueueFault(Shot(c.kind, "EF,R"));
        const int mark = m_trace.Size();
        const QString path = Path(QStringLiteral("list-%1.dat").arg(int(c.kind)));
        ASSERT_TRUE(Link().GetRomDump2(path));
        QStringList expected{QStringLiteral("EF,R,"), QLatin1String(c.again)};
        for (int i = 0; i < 39; ++i)
            expected << QStringLiteral("<ACK>EF,R,");
        EXPECT_EQ(m_trace.Requests(mark), expected);
        // Every byte of the list, once, in order.
        QByteArray bytes;
        for (const ListingLine &line : ParseListing(QString::fromUtf8(ReadFile(path))))
            bytes += line.bytes;
        EXPECT_EQ(bytes, list);
    }
}

TEST_F(e2eFaults, AFlashBlockInPiecesIsAssembledALostOneFailsTheDump)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const kqsim::ManualSimClock clock;
    const kqsim::Device device(Sim().Snapshot(), &clock);
    const QString path = Path(QStringLiteral("KQ7300.DAT"));

    // In pieces: one request, the block complete.
    Sim().QueueFault(Shot(FaultKind::Split, "EP,R"));
    int mark = m_trace.Size();
    ASSERT_TRUE(Link().GetBinDump(path, 5, 6));
    EXPECT_EQ(m_trace.Requests(mark), (QStringList{QStringLiteral("EP,R,0005"), QStringLiteral("EP,R,0006")}));
    EXPECT_EQ(ReadFile(path).mid(5 * 512, 1024), device.FlashBlock(5) + device.FlashBlock(6));
    EXPECT_FALSE(Link().BinaryRetry());

    // Lost: the dump stops at the block with a failure and asks for another
    // attempt; it does not report an image it does not have.
    Sim().QueueFault(Shot(FaultKind::Drop, "EP,R"));
    mark = m_trace.Size();
    EXPECT_FALSE(Link().GetBinDump(path, 7, 9));
    EXPECT_TRUE(Link().BinaryRetry());
    EXPECT_EQ(m_trace.Requests(mark), QStringList{QStringLiteral("EP,R,0007")});
    EXPECT_EQ(ReadFile(path).mid(7 * 512, 512), QByteArray(512, char(0xFF)));

    // The second attempt gets everything.
    ASSERT_TRUE(Link().GetBinDump(path, 7, 9));
    EXPECT_EQ(ReadFile(path).mid(5 * 512, 5 * 512),
              device.FlashBlock(5) + device.FlashBlock(6) + device.FlashBlock(7) + device.FlashBlock(8)
                  + device.FlashBlock(9));
}

// A write whose repetition would start the action again is not repeated: a
// lost answer to the zero calibration request is a failure, not a second
// calibration.
TEST_F(e2eFaults, ALostAnswerToAZeroCalibrationRequestIsAFailureWithoutRepeat)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Link().Timeout(3)); // 30 ticks
    Link().Retry(2);
    Sim().QueueFault(Shot(FaultKind::Drop, "SZ,W"));
    const int mark = m_trace.Size();
    EXPECT_FALSE(Link().ZeroCal(QStringLiteral("11111")));
    EXPECT_EQ(Link().Status(), LinkStatus::Failed);
    EXPECT_EQ(m_trace.Requests(mark), QStringList{QStringLiteral("SZ,W,11111")});
}

TEST_F(e2eFaults, ASilentInstrumentEndsEveryOperationInAFailure)
{
    struct Case
    {
        const char *name;
        std::function<bool(uclKqif &, clsInstrument &)> run;
        const char *request;
    };
    const Case cases[] = {
        {"pump", [](uclKqif &l, clsInstrument &) { return l.SetPump(true); }, "BP,W,1"},
        {"clock", [](uclKqif &l, clsInstrument &) { return l.SetDateTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0))); },
         "HC,W,240601120000"},
        {"read-all", [](uclKqif &l, clsInstrument &r) { return l.GetInstrument(&r); }, "VP,R,"},
        {"write-all",
         [](uclKqif &l, clsInstrument &r) {
             r.Intervals(900);
             r.UserID(QStringLiteral("NOBODY"));
             return l.SetInstrument(&r);
         },
         "XZ,W,NOBODY          "},
    };
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // A short time-out (30 ticks) and two repeats: the instrument is not
    // going to answer anyway.
    ASSERT_TRUE(Link().Timeout(3));
    Link().Retry(2);
    kqsim::FaultSettings silent;
    silent.silent = true;
    Sim().SetFaults(silent);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument record;
        const int mark = m_trace.Size();
        EXPECT_FALSE(c.run(Link(), record));
        EXPECT_EQ(Link().Status(), LinkStatus::Failed);
        // The first request, sent once and repeated twice; nothing after it.
        EXPECT_EQ(m_trace.Requests(mark), QStringList(3, QLatin1String(c.request)));
    }
    // The write-all left its flags for a later attempt.
    clsInstrument record;
    record.Intervals(900);
    record.UserID(QStringLiteral("NOBODY"));
    EXPECT_FALSE(Link().SetInstrument(&record));
    EXPECT_TRUE(record.Change_UserID());
    EXPECT_TRUE(record.Change_Interval());

    // Answering again, the instrument gets the same write-all through.
    Sim().SetFaults(kqsim::FaultSettings());
    const int mark = m_trace.Size();
    EXPECT_TRUE(Link().SetInstrument(&record));
    EXPECT_EQ(m_trace.Requests(mark), (QStringList{QStringLiteral("XZ,W,NOBODY          "),
                                                   QStringLiteral("XP,W,0384"), QStringLiteral("DW,W,")}));
    EXPECT_EQ(Sim().Snapshot().userId, QStringLiteral("NOBODY"));
}

// A reply so late that the request was already repeated: the instrument
// answers both, in order, and the second answer comes while the link waits
// for the next step. It is not that step's answer: the step's own refusal is
// seen as such and the step repeated.
TEST_F(e2eFaults, ALateSecondAnswerIsNotTakenForTheNextStep)
{
    StartSimulator();
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Link().Timeout(10)); // 100 ticks
    // XP answered after 150 ticks (repeated after 100), its repeat after 180,
    // while the next step (SJ, sent after 150) waits; SJ is refused once.
    kqsim::FaultShot late = Shot(FaultKind::Delay, "XP,W");
    late.delayMs = Ticks(150);
    Sim().QueueFault(late);
    late.delayMs = Ticks(80);
    Sim().QueueFault(late);
    Sim().QueueFault(Shot(FaultKind::Nak, "SJ,W"));

    m_record.Intervals(700);
    m_record.AutoZero(1);
    const int mark = m_trace.Size();
    ASSERT_TRUE(Link().SetInstrument(&m_record));
    Sim().ClearFaultQueue();
    // The refused SJ is sent again; "DW,W," goes once, after the last step.
    const QStringList sent = m_trace.Requests(mark);
    EXPECT_EQ(sent.count(QStringLiteral("SJ,W,1")), 2);
    EXPECT_EQ(sent.count(QStringLiteral("DW,W,")), 1);
    EXPECT_EQ(sent.last(), QStringLiteral("DW,W,"));
    // No stray acknowledgement frames.
    for (const QString &body : sent)
        EXPECT_FALSE(body.startsWith(QLatin1Char('<'))) << body.toStdString();
    EXPECT_FALSE(m_record.Change_AutoZero());
    EXPECT_EQ(Sim().Snapshot().autoZero, 1);
    EXPECT_TRUE(SerialLogText(Link()).contains(QStringLiteral("<<< Reply to another command >>>")));
}

// Random line noise (seeded, so the same faults every run) over a whole
// read-all and a write-all: the record still equals the instrument.
TEST_F(e2eFaults, ReadAllAndWriteAllThroughRandomLineNoise)
{
    StartSimulator(MakeDistinct);
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    kqsim::FaultSettings noise;
    ASSERT_TRUE(kqsim::FaultSettings::Parse(QStringLiteral("checksum=0.03,data=0.02,nak=0.02,split=0.2"), &noise,
                                            nullptr));
    Sim().SetFaults(noise);

    const int mark = m_trace.Size();
    ASSERT_TRUE(ReadAll(&m_record));
    ExpectRecordMatchesState(m_record, Sim().Snapshot(), LiveValues::Compare, m_skew);
    // Some replies were refused and asked for again.
    EXPECT_GT(m_trace.Requests(mark).size(), 303);

    m_record.UserID(QStringLiteral("NOISY LINE"));
    m_record.Alarm(2, 25.0f);
    m_record.Intervals(120);
    for (int k = 0; k < 40; ++k)
        m_record.StationList(k, QStringLiteral("NOISE %1").arg(k));
    ASSERT_TRUE(Link().SetInstrument(&m_record));
    Sim().SetFaults(kqsim::FaultSettings());
    const kqsim::State s = Sim().Snapshot();
    ExpectRecordMatchesState(m_record, s, LiveValues::Skip);
    EXPECT_EQ(s.stations.at(39), QStringLiteral("NOISE 39"));
    EXPECT_FALSE(m_record.Change_Alarm(2));
}

// The instrument goes away in the middle of things (the simulator stops, its
// pseudo-terminal closes): the waiting operation fails, the link reports the
// disconnection, and a later operation fails after its time-outs instead of
// waiting for ever.
TEST_F(e2eFaults, AVanishedInstrumentFailsTheOperationAndLaterOnesDoNotHang)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    int disconnects = 0;
    QObject::connect(&Link(), &uclKqif::OnDisconnect, &Link(), [&disconnects] { ++disconnects; });
    // Rescues the test from a hang (and fails it) rather than letting it
    // block the suite.
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [this, &rescued] {
        rescued = true;
        Link().Status(LinkStatus::Cancelled);
    });
    rescue.start(20000);

    Sim().Stop();
    EXPECT_FALSE(Link().SetPump(true));
    EXPECT_EQ(Link().Status(), LinkStatus::Failed);
    EXPECT_TRUE(WaitUntil([&disconnects] { return disconnects > 0; }));
    EXPECT_FALSE(Link().PortOpen());
    EXPECT_FALSE(Link().Connected());

    ASSERT_TRUE(Link().Timeout(3)); // 30 ticks
    Link().Retry(1);
    EXPECT_FALSE(Link().SetPump(false));
    EXPECT_EQ(Link().Status(), LinkStatus::Failed);
    clsInstrument record;
    EXPECT_FALSE(Link().GetInstrument(&record));
    EXPECT_EQ(Link().Status(), LinkStatus::Failed);
    EXPECT_FALSE(rescued);
}

// A FLASH block that comes after its time-out: the dump fails and asks for
// another attempt; the late bytes do not land in the next attempt's blocks,
// and nothing is sent because of them.
TEST_F(e2eFaults, ALateFlashBlockDoesNotLandInTheNextAttempt)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Link().Timeout(6)); // 60 ticks
    const kqsim::ManualSimClock clock;
    const kqsim::Device device(Sim().Snapshot(), &clock);
    const QString path = Path(QStringLiteral("KQ7300.DAT"));
    // Block 7 answered after 90 ticks; the next block request answered after
    // 40 ticks.
    kqsim::FaultShot late = Shot(FaultKind::Delay, "EP,R");
    late.delayMs = Ticks(90);
    Sim().QueueFault(late);
    late.delayMs = Ticks(40);
    Sim().QueueFault(late);

    const int mark = m_trace.Size();
    EXPECT_FALSE(Link().GetBinDump(path, 7, 7));
    EXPECT_TRUE(Link().BinaryRetry());
    ASSERT_TRUE(Link().GetBinDump(path, 7, 9));
    const QByteArray image = ReadFile(path);
    for (int n = 7; n <= 9; ++n)
        EXPECT_EQ(image.mid(n * 512, 512), device.FlashBlock(n)) << "block " << n;
    EXPECT_TRUE(Link().SetPump(true));
    EXPECT_EQ(m_trace.Requests(mark), (QStringList{QStringLiteral("EP,R,0007"), QStringLiteral("EP,R,0007"),
                                                   QStringLiteral("EP,R,0008"), QStringLiteral("EP,R,0009"),
                                                   QStringLiteral("BP,W,1")}));
}
