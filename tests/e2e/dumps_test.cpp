// Memory dumps from the simulated instrument: the FLASH image file and the
// dump list written as a hexadecimal listing.

#include "e2e_harness.h"
#include "file_support.h"

#include "sim/device.h"
#include "sim/sim_clock.h"


using namespace e2e;

// Suite names carry "e2e" so `ctest -R e2e` selects them.
using e2eDumps = LinkSimTest;

namespace {

// The instrument's own memory for its present state.
QByteArray FlashBlockOf(const kqsim::State &state, int block)
{
    const kqsim::ManualSimClock clock;
    return kqsim::Device(state, &clock).FlashBlock(block);
}

QByteArray FramListOf(const kqsim::State &state)
{
    const kqsim::ManualSimClock clock;
    return kqsim::Device(state, &clock).FramList();
}

// Expects `image` to hold the instrument's blocks where `fetched` says so and
// erased memory (0xFF) elsewhere.
void ExpectImage(const QByteArray &image, const kqsim::State &state, const std::function<bool(int)> &fetched)
{
    ASSERT_EQ(image.size(), uclKqif::ImageSize);
    const QByteArray erased(uclKqif::BlockSize, char(0xFF));
    int wrong = 0;
    for (int n = 0; n < uclKqif::BlockCount && wrong < 5; ++n) {
        const QByteArray block = image.mid(n * uclKqif::BlockSize, uclKqif::BlockSize);
        const QByteArray expected = fetched(n) ? FlashBlockOf(state, n) : erased;
        if (block != expected) {
            ++wrong;
            ADD_FAILURE() << "block " << n << " differs";
        }
    }
}

} // namespace

TEST_F(e2eDumps, AFewBlocksLandAtTheirPlaceInTheImage)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = Path(QStringLiteral("KQ7300.DAT"));

    // A new image: blank, with blocks 0..3 filled in.
    int mark = m_trace.Size();
    ASSERT_TRUE(Link().GetBinDump(path, 0, 3));
    EXPECT_EQ(m_trace.Requests(mark),
              (QStringList{QStringLiteral("EP,R,0000"), QStringLiteral("EP,R,0001"), QStringLiteral("EP,R,0002"),
                           QStringLiteral("EP,R,0003")}));
    const kqsim::State state = Sim().Snapshot();
    ExpectImage(ReadFile(path), state, [](int n) { return n <= 3; });

    // The kept image gets more blocks, around the start of erased memory.
    mark = m_trace.Size();
    ASSERT_TRUE(Link().GetBinDump(path, 958, 961));
    EXPECT_EQ(m_trace.Requests(mark).size(), 4);
    EXPECT_EQ(m_trace.Requests(mark).first(), QStringLiteral("EP,R,03BE"));
    ExpectImage(ReadFile(path), state, [](int n) { return n <= 3 || (n >= 958 && n <= 961); });
    // Block 959 is the last with data, 960 the first erased one.
    EXPECT_NE(ReadFile(path).mid(959 * 512, 512), QByteArray(512, char(0xFF)));
}

TEST_F(e2eDumps, TheWholeImageEqualsTheInstrumentsFlashAlsoAfterALoggerClear)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = Path(QStringLiteral("full.dat"));

    ASSERT_TRUE(Link().GetBinDump(path, 0, uclKqif::BlockCount - 1));
    ExpectImage(ReadFile(path), Sim().Snapshot(), [](int) { return true; });

    // After a logger clear the logged blocks come back erased; the whole
    // image is made anew.
    ASSERT_TRUE(Link().BodyDataClear());
    const kqsim::State cleared = Sim().Snapshot();
    ASSERT_TRUE(cleared.loggerCleared);
    ASSERT_TRUE(Link().GetBinDump(path, 0, uclKqif::BlockCount - 1));
    const QByteArray image = ReadFile(path);
    ExpectImage(image, cleared, [](int) { return true; });
    EXPECT_EQ(image.mid(64 * 512, 512), QByteArray(512, char(0xFF)));
    EXPECT_NE(image.left(512), QByteArray(512, char(0xFF)));
}

TEST_F(e2eDumps, DumpListingHoldsTheInstrumentsListLineByLine)
{
    StartSimulator([](kqsim::State &s) { s.serialNo = QStringLiteral("LISTING-SN-77"); });
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = Path(QStringLiteral("DumpEF.dat"));

    const int mark = m_trace.Size();
    ASSERT_TRUE(Link().GetRomDump2(path));

    // One request, then an acknowledgement for each of the 39 blocks that
    // end with ETB; the 40th ends the transfer.
    QStringList expected{QStringLiteral("EF,R,")};
    for (int i = 0; i < 39; ++i)
        expected << QStringLiteral("<ACK>EF,R,");
    EXPECT_EQ(m_trace.Requests(mark), expected);

    const QByteArray list = FramListOf(Sim().Snapshot());
    ASSERT_EQ(list.size(), kqsim::kFramListBytes);
    const QList<ListingLine> lines = ParseListing(QString::fromUtf8(ReadFile(path)));
    ASSERT_EQ(lines.size(), kqsim::kFramListBytes / 16);
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines.at(i).address, quint32(16 * i)) << "line " << i;
        EXPECT_EQ(lines.at(i).bytes, list.mid(16 * i, 16)) << "line " << i;
    }
    EXPECT_EQ(lines.at(0).ascii, QStringLiteral("KQ-7300 FRAM    "));
    EXPECT_EQ(lines.at(1).ascii, QStringLiteral("LISTING-SN-77   "));
}

// The dump blocks carry no checksum: on a line that damages a byte in one
// reply of twenty, a plain dump takes damaged blocks for good ones. Verified,
// every block is read until two reads agree, and the image equals the
// instrument's memory.
TEST_F(e2eDumps, AVerifiedDumpOverADamagingLineEqualsTheFlash)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    kqsim::FaultSettings faults;
    faults.data = 0.05;
    Sim().SetFaults(faults);
    const QString path = Path(QStringLiteral("KQ7300.DAT"));
    const int last = 199;
    const kqsim::State state = Sim().Snapshot();
    auto wrongBlocks = [&] {
        const QByteArray image = ReadFile(path);
        int wrong = 0;
        for (int n = 0; n <= last; ++n)
            wrong += image.mid(n * uclKqif::BlockSize, uclKqif::BlockSize) != FlashBlockOf(state, n);
        return wrong;
    };

    ASSERT_TRUE(Link().GetBinDump(path, 0, last));
    EXPECT_GT(wrongBlocks(), 0) << "the line damages blocks";

    Link().VerifyBlocks(true);
    const int mark = m_trace.Size();
    ASSERT_TRUE(Link().GetBinDump(path, 0, last));
    EXPECT_EQ(wrongBlocks(), 0);
    ExpectImage(ReadFile(path), state, [last](int n) { return n <= last; });
    const int reads = int(m_trace.Requests(mark).size());
    EXPECT_GT(reads, 2 * (last + 1)) << "damaged blocks were read again";
    EXPECT_EQ(Link().UnsettledBlock(), -1);
}

// A block whose reads never agree stops the dump, named; the image file
// is left as it was.
TEST_F(e2eDumps, AVerifiedDumpStopsAtABlockWhoseReadsNeverAgree)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = Path(QStringLiteral("KQ7300.DAT"));
    const QByteArray previous(uclKqif::ImageSize, char(0x11));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(previous), previous.size());
    }
    Link().VerifyBlocks(true);
    // Blocks 10 and 11 read twice alike; every read of block 12 is damaged.
    const int mark = m_trace.Size();
    QObject::connect(&Link(), &uclKqif::DumpMessage, &Link(), [&](const QString &text) {
        if (text == QLatin1String("Get FLASH Image 000B"))
            for (int i = 0; i < uclKqif::VerifyReads; ++i)
                Sim().QueueFault({kqsim::FaultKind::Data, "EP"});
    });
    EXPECT_FALSE(Link().GetBinDump(path, 10, 13));
    EXPECT_EQ(Link().UnsettledBlock(), 12);
    const QStringList sent = m_trace.Requests(mark);
    EXPECT_EQ(sent.count(QStringLiteral("EP,R,000C")), uclKqif::VerifyReads);
    EXPECT_EQ(sent.count(QStringLiteral("EP,R,000D")), 0);
    EXPECT_EQ(ReadFile(path), previous);
}
