// FLASH image download and the dump list listing.

#include "link_fixture.h"

#include "instrument/framing.h"

#include "support/file_size_limit_posix.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The block number of an "EP,R,nnnn" request, -1 for anything else.
int BlockOf(const QByteArray &body)
{
    if (!body.startsWith("EP,R,"))
        return -1;
    bool ok = false;
    const int n = body.mid(5).toInt(&ok, 16);
    return ok ? n : -1;
}

QByteArray BlockData(int n)
{
    QByteArray data(uclKqif::BlockSize, static_cast<char>(n & 0xFF));
    data[0] = static_cast<char>(0xA5); // marks the start of each block
    return data;
}

} // namespace

class DumpTest : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ConnectLink();
        QObject::connect(link.get(), &uclKqif::DumpMessage, [this](const QString &t) { messages.append(t); });
        image = dir.filePath(QStringLiteral("KQ7300.DAT"));
    }
    // The instrument sends each requested block as raw bytes, cut into the
    // given chunk sizes, followed by `trailer`; blocks in `silent` get no
    // answer.
    void SendBlocks(QList<int> chunkSizes, QByteArray trailer = {}, QList<int> silent = {})
    {
        port->Respond([=](const QByteArray &frame) -> QList<QByteArray> {
            const int n = BlockOf(BodyOf(frame));
            if (n < 0 || silent.contains(n))
                return {};
            const QByteArray data = BlockData(n) + trailer;
            QList<QByteArray> chunks;
            int at = 0;
            for (int size : chunkSizes) {
                chunks.append(data.mid(at, size));
                at += size;
            }
            if (at < data.size())
                chunks.append(data.mid(at));
            return chunks;
        });
    }

    QStringList messages;
    QString image;
};

TEST_F(DumpTest, PartialDumpKeepsTheRestOfAnExistingImage)
{
    WriteFile(image, QByteArray(uclKqif::ImageSize, 0x11));
    // Split blocks, with stray bytes after each block in the same event.
    SendBlocks({300}, QByteArray(40, static_cast<char>(0xEE)));
    EXPECT_TRUE(link->GetBinDump(image, 10, 20));
    QList<QByteArray> expected;
    for (int n = 10; n <= 20; ++n)
        expected.append("EP,R,00" + QByteArray::number(n, 16).toUpper().rightJustified(2, '0'));
    EXPECT_EQ(port->SentBodies(), expected);

    const QByteArray bytes = ReadFile(image);
    ASSERT_EQ(bytes.size(), uclKqif::ImageSize);
    for (int n = 0; n < uclKqif::BlockCount; ++n) {
        const QByteArray block = bytes.mid(n * uclKqif::BlockSize, uclKqif::BlockSize);
        const QByteArray want = (n >= 10 && n <= 20) ? BlockData(n) : QByteArray(uclKqif::BlockSize, 0x11);
        ASSERT_EQ(block, want) << "block " << n;
    }
    EXPECT_EQ(messages.first(), QStringLiteral("Initialize Local Image"));
    EXPECT_EQ(messages.at(1), QStringLiteral("Get FLASH Image"));
    EXPECT_EQ(messages.at(2), QStringLiteral("Get FLASH Image 000A"));
    EXPECT_EQ(messages.last(), QStringLiteral("Get FLASH Image 0014"));
    EXPECT_FALSE(link->BinaryRetry());
}

TEST_F(DumpTest, BlockNumberIsFourHexDigits)
{
    SendBlocks({});
    EXPECT_TRUE(link->GetBinDump(image, 255, 255));
    EXPECT_EQ(port->SentBodies(), QList<QByteArray>{"EP,R,00FF"});
    const QByteArray bytes = ReadFile(image);
    ASSERT_EQ(bytes.size(), uclKqif::ImageSize) << "missing image created blank first";
    EXPECT_EQ(bytes.mid(255 * 512, 512), BlockData(255));
    EXPECT_EQ(bytes.mid(0, 512), QByteArray(512, static_cast<char>(0xFF)));
    EXPECT_EQ(link->BinDumpPath(), image);
}

TEST_F(DumpTest, ShortExistingImageIsCompletedWithBlankBytes)
{
    // An empty file (as a save dialog may leave) and a short image: both end
    // as a full image, what they held kept, the rest blank.
    for (int existing : {0, 700}) {
        SCOPED_TRACE(existing);
        WriteFile(image, QByteArray(existing, 0x11));
        SendBlocks({});
        EXPECT_TRUE(link->GetBinDump(image, 3, 3));
        const QByteArray bytes = ReadFile(image);
        ASSERT_EQ(bytes.size(), uclKqif::ImageSize);
        QByteArray want(uclKqif::ImageSize, static_cast<char>(0xFF));
        want.replace(0, existing, QByteArray(existing, 0x11));
        want.replace(3 * uclKqif::BlockSize, uclKqif::BlockSize, BlockData(3));
        EXPECT_EQ(bytes, want);
    }
}

TEST_F(DumpTest, LastBlockNeverGrowsTheImage)
{
    SendBlocks({1}, QByteArray(700, 0x22));
    EXPECT_TRUE(link->GetBinDump(image, 1023, 1023));
    const QByteArray bytes = ReadFile(image);
    EXPECT_EQ(bytes.size(), uclKqif::ImageSize);
    EXPECT_EQ(bytes.right(512), BlockData(1023));
}

TEST_F(DumpTest, WholeMemoryStopsOnATimeout)
{
    WriteFile(image, QByteArray(uclKqif::ImageSize, 0x11));
    SendBlocks({}, {}, {1});
    EXPECT_FALSE(link->GetBinDump(image, 0, 1023));
    EXPECT_TRUE(link->BinaryRetry());
    EXPECT_TRUE(link->Cancel());
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"EP,R,0000", "EP,R,0001"}));
    EXPECT_EQ(ReadFile(image), QByteArray(uclKqif::ImageSize, 0x11)) << "the image is left as it was";
    EXPECT_TRUE(LogText().contains(QStringLiteral("= timeout =")));
}

// A dump that does not get every block (a time-out, a cancel, the modem
// lines changing) leaves the image file exactly as it was, or absent when
// there was none; whole or partial, and on both kinds of start.
TEST_F(DumpTest, AnIncompleteDumpLeavesTheImageFileAsItWas)
{
    enum class Stop { Timeout, Cancel, Lines };
    const struct
    {
        const char *name;
        Stop stop;
    } stops[] = {{"time-out", Stop::Timeout}, {"cancel", Stop::Cancel}, {"modem lines", Stop::Lines}};
    const struct
    {
        const char *name;
        QByteArray existing; // empty: no file
        qint16 first, last;
    } starts[] = {
        {"no file, whole", {}, 0, 1023},
        {"no file, partial", {}, 2, 6},
        {"image, whole", QByteArray(uclKqif::ImageSize, 0x11), 0, 1023},
        {"image, partial", QByteArray(uclKqif::ImageSize, 0x11), 2, 6},
        {"short file, partial", QByteArray(700, 0x22), 2, 6},
    };
    for (const auto &stop : stops) {
        for (const auto &start : starts) {
            SCOPED_TRACE(std::string(stop.name) + ", " + start.name);
            QFile::remove(image);
            if (!start.existing.isEmpty())
                WriteFile(image, start.existing);
            // Blocks come until the third of the range, which meets the stop.
            const int stopAt = start.first + 2;
            port->Respond([&](const QByteArray &frame) -> QList<QByteArray> {
                const QByteArray body = BodyOf(frame);
                if (body == "RC,R,")
                    return {Reply("RC,R,KQ-7300")};
                const int n = BlockOf(body);
                if (n < 0)
                    return {};
                if (n != stopAt)
                    return {BlockData(n)};
                if (stop.stop == Stop::Timeout)
                    return {};
                if (stop.stop == Stop::Cancel) {
                    link->Cancel(true);
                    return {BlockData(n).left(100)};
                }
                QTimer::singleShot(0, port, [this] { port->SetLines(ModemLine::Cts); });
                return {BlockData(n).left(100)};
            });
            EXPECT_FALSE(link->GetBinDump(image, start.first, start.last));
            if (start.existing.isEmpty())
                EXPECT_FALSE(QFile::exists(image));
            else
                EXPECT_EQ(ReadFile(image), start.existing);
            EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("KQ7300*")}, QDir::Files),
                      QStringList(start.existing.isEmpty() ? QStringList() : QStringList{QStringLiteral("KQ7300.DAT")}))
                << "no temporary file is left behind";
            // Back to a connected link for the next case.
            if (stop.stop == Stop::Lines)
                ASSERT_TRUE(RunUntil([this] { return link->Connected() && link->Status() == LinkStatus::Done; }));
            link->Cancel(false);
            port->sent.clear();
        }
    }
}

// A whole dump writes exactly the image, however long the file was; a
// partial one keeps the first image-size bytes of an existing file and
// completes a short one.
TEST_F(DumpTest, TheImageFileIsExactlyTheImageSize)
{
    const struct
    {
        const char *name;
        int existing;
        qint16 first, last;
    } cases[] = {
        {"whole over a longer file", uclKqif::ImageSize + 1000, 0, 1023},
        {"partial over a longer file", uclKqif::ImageSize + 1000, 4, 5},
        {"partial over a short file", 1000, 4, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, QByteArray(c.existing, 0x11));
        SendBlocks({});
        EXPECT_TRUE(link->GetBinDump(image, c.first, c.last));
        const QByteArray bytes = ReadFile(image);
        ASSERT_EQ(bytes.size(), uclKqif::ImageSize);
        for (int n = c.first; n <= c.last; ++n)
            EXPECT_EQ(bytes.mid(n * 512, 512), BlockData(n)) << n;
        if (c.first > 0)
            EXPECT_EQ(bytes.left(512), QByteArray(512, 0x11));
    }
}

// The dump blocks carry no checksum. Verified, each block is read until a
// read equals an earlier one; a block whose reads never agree fails the
// dump, named, and the image file is left as it was.
TEST_F(DumpTest, VerifiedBlocksAreReadUntilTwoReadsAgree)
{
    const QByteArray good = BlockData(5);
    auto damaged = [&](int k) {
        QByteArray bytes = good;
        bytes[100 + k] = static_cast<char>(bytes.at(100 + k) ^ 0x40);
        return bytes;
    };
    const struct
    {
        const char *name;
        bool verify;
        QList<QByteArray> reads; // block 5's answers, in turn
        bool ok;
        int requests;
    } cases[] = {
        {"unverified takes the first read", false, {damaged(0)}, true, 1},
        {"two good reads", true, {good, good}, true, 2},
        {"damaged first", true, {damaged(0), good, good}, true, 3},
        {"damaged between", true, {good, damaged(0), good}, true, 3},
        {"damaged twice", true, {damaged(0), good, damaged(1), damaged(2), good}, true, 5},
        {"never twice the same", true,
         {damaged(0), damaged(1), damaged(2), damaged(3), damaged(4), damaged(5), good, good},
         false, uclKqif::VerifyReads},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, QByteArray(uclKqif::ImageSize, 0x11));
        port->sent.clear();
        int read = 0;
        port->Respond([&](const QByteArray &frame) -> QList<QByteArray> {
            const int n = BlockOf(BodyOf(frame));
            if (n < 0)
                return {};
            return {n == 5 ? c.reads.at(read++) : BlockData(n)};
        });
        link->VerifyBlocks(c.verify);
        EXPECT_EQ(link->GetBinDump(image, 4, 6), c.ok);
        EXPECT_EQ(port->SentBodies().count("EP,R,0005"), c.requests);
        const QByteArray bytes = ReadFile(image);
        if (c.ok) {
            EXPECT_EQ(link->UnsettledBlock(), -1);
            EXPECT_EQ(bytes.mid(5 * 512, 512), c.reads.first() == damaged(0) && !c.verify ? damaged(0) : good);
            EXPECT_EQ(port->SentBodies().count("EP,R,0006"), c.verify ? 2 : 1);
        } else {
            EXPECT_EQ(link->UnsettledBlock(), 5);
            EXPECT_EQ(bytes, QByteArray(uclKqif::ImageSize, 0x11));
            EXPECT_EQ(port->SentBodies().count("EP,R,0006"), 0);
            EXPECT_EQ(link->Status(), LinkStatus::Idle);
        }
    }
    link->VerifyBlocks(false);
}

// The block that timed out comes after all, a little later (with bytes that
// look like frame ends in it), while the next attempt waits for a quiet
// line: the late bytes land nowhere, nothing is sent because of them, and
// the next block request goes out only a full quiet period after them.
TEST_F(DumpTest, ALateBlockAfterItsTimeoutLandsNowhere)
{
    QByteArray late = BlockData(0x77);
    late[100] = Wire::CR;
    late[200] = Wire::EOT;
    quint64 ticks = 0;
    quint64 pushAt = 0;
    int sentAtPush = -1;
    DriveTicks([&] {
        if (++ticks == pushAt) {
            port->Push(late);
            sentAtPush = int(port->sent.size());
        }
    });
    SendBlocks({}, {}, {7});
    EXPECT_FALSE(link->GetBinDump(image, 7, 7));
    ASSERT_TRUE(link->BinaryRetry());

    // Five ticks into the next attempt's wait for a quiet line.
    pushAt = ticks + 5;
    SendBlocks({});
    ASSERT_TRUE(link->GetBinDump(image, 7, 8));
    EXPECT_EQ(sentAtPush, 1) << "the late bytes came before the next request";
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"EP,R,0007", "EP,R,0007", "EP,R,0008"}));
    const QByteArray bytes = ReadFile(image);
    EXPECT_EQ(bytes.mid(7 * 512, 512), BlockData(7));
    EXPECT_EQ(bytes.mid(8 * 512, 512), BlockData(8));
    EXPECT_FALSE(link->BinaryRetry());
}

// The modem lines change in the middle of a block, and the link goes back to
// probing. The dump fails at once: no further block is asked for, and neither
// the probe's reply nor anything else lands in the image.
TEST_F(DumpTest, ModemLinesChangingDuringABlockFailTheDump)
{
    WriteFile(image, QByteArray(uclKqif::ImageSize, 0x11));
    port->Respond([this](const QByteArray &frame) -> QList<QByteArray> {
        const QByteArray body = BodyOf(frame);
        if (body == "RC,R,")
            return {Reply("RC,R,KQ-7300")};
        const int n = BlockOf(body);
        if (n < 0)
            return {};
        if (n != 1)
            return {BlockData(n)};
        // The first 100 bytes arrive, then the lines change.
        port->Push(BlockData(n).left(100));
        QTimer::singleShot(0, port, [this] { port->SetLines(ModemLine::Cts); });
        return {};
    });
    EXPECT_FALSE(link->GetBinDump(image, 0, 3));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    QList<QByteArray> blocks;
    for (const QByteArray &body : port->SentBodies())
        if (body.startsWith("EP,"))
            blocks.append(body);
    EXPECT_EQ(blocks, (QList<QByteArray>{"EP,R,0000", "EP,R,0001"}));

    // Whatever the probing brings afterwards stays out of the image.
    RunUntil([this] { return link->Connected(); }, 2000);
    EXPECT_EQ(ReadFile(image), QByteArray(uclKqif::ImageSize, 0x11));
}

TEST_F(DumpTest, InvalidRangesSendNothing)
{
    const struct
    {
        qint16 first;
        qint16 last;
    } cases[] = {{-1, 3}, {5, 4}, {0, 1024}};
    for (const auto &c : cases) {
        EXPECT_FALSE(link->GetBinDump(image, c.first, c.last)) << c.first << ".." << c.last;
        EXPECT_TRUE(port->sent.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(image));
}

TEST_F(DumpTest, UnwritableImageFailsTheDump)
{
    SendBlocks({});
    EXPECT_FALSE(link->GetBinDump(dir.filePath(QStringLiteral("no/such/dir/x.dat")), 0, 0));
    EXPECT_TRUE(port->sent.isEmpty());
}

class ListingTest : public DumpTest
{
protected:
    // Answers "EF,R," with blocks of the given line counts; all but the last
    // end with ETB. `lines` gives each line's 16 bytes as hex.
    void SendList(const QList<QList<QByteArray>> &blocks, bool stopAfterFirst = false)
    {
        int next = 0;
        port->Respond([=](const QByteArray &frame) mutable -> QList<QByteArray> {
            const QByteArray body = BodyOf(frame);
            const bool start = body == "EF,R,";
            const bool ack = body.startsWith(QByteArray(1, Wire::ACK));
            if (!start && !ack)
                return {};
            if (start)
                next = 0;
            if (next >= blocks.size() || (stopAfterFirst && next > 0))
                return {};
            const int b = next++;
            const char term = next == blocks.size() ? Wire::EOT : Wire::ETB;
            return {Reply("EF,R,0," + QByteArray::number(b + 1) + ",0," + blocks.at(b).join(), term)};
        });
    }
    QStringList ListingLines(const QString &path) const
    {
        return QString::fromUtf8(ReadFile(path)).split(QStringLiteral("\r\n"));
    }
};

namespace {

QByteArray LineHex(int firstByte)
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(static_cast<char>(firstByte + i));
    return bytes.toHex().toUpper();
}

} // namespace

TEST_F(ListingTest, TwentyLinesMakeTwoBlocksFilledWithFf)
{
    // Blocks of 8, 8 and 4 lines: addresses 0, 128, 256.
    QList<QList<QByteArray>> blocks(3);
    for (int i = 0; i < 8; ++i)
        blocks[0].append(i == 0 ? LineHex(0x41) : LineHex(0x10 * i));
    for (int i = 0; i < 8; ++i)
        blocks[1].append(QByteArray(32, 'F'));
    for (int i = 0; i < 4; ++i)
        blocks[2].append(LineHex(0x30));
    SendList(blocks);
    const QString path = dir.filePath(QStringLiteral("DumpEF.dat"));
    EXPECT_TRUE(link->GetRomDump2(path));

    const QByteArray ack = "\x06" "EF,R,";
    EXPECT_EQ(port->SentBodies(), (QList<QByteArray>{"EF,R,", ack, ack}));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Get Dump 000000-0000FF"),
                                     QStringLiteral("Get Dump 000100-0001FF")}));

    const QStringList lines = ListingLines(path);
    const QString header = QStringLiteral(
        "Adrs   +0 +1 +2 +3 +4 +5 +6 +7  +8 +9 +A +B +C +D +E +F   List Of ASCII   ");
    ASSERT_GE(lines.size(), 3 + 2 * 19 + 2);
    EXPECT_EQ(lines.at(0), QStringLiteral(";\tKQ-7300 Data Logger Program"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral(";\tFlush ROM Dump (EF) List ")));
    EXPECT_EQ(lines.at(2), QString());
    EXPECT_EQ(lines.at(3), header);
    EXPECT_EQ(lines.at(4), QString(74, QLatin1Char('-')));
    EXPECT_EQ(lines.at(5),
              QStringLiteral("000000 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(lines.at(6),
              QStringLiteral("000010 10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F   ................"));
    EXPECT_EQ(lines.at(5 + 8),
              QStringLiteral("000080 FF FF FF FF FF FF FF FF  FF FF FF FF FF FF FF FF   ................"));
    EXPECT_EQ(lines.at(21), QString());
    EXPECT_EQ(lines.at(22), header);
    EXPECT_EQ(lines.at(24),
              QStringLiteral("000100 30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F   0123456789:;<=>?"));
    EXPECT_TRUE(lines.at(28).startsWith(QStringLiteral("000140 FF FF"))) << "fill continues the addresses";
    EXPECT_TRUE(lines.at(39).startsWith(QStringLiteral("0001F0 FF FF")));
    EXPECT_EQ(lines.at(40), QString());
    EXPECT_EQ(lines.at(41), QString());
    EXPECT_TRUE(lines.at(42).startsWith(QStringLiteral(";\tTotal Download Time = 00:00:0")));
    EXPECT_EQ(lines.size(), 44); // the last line ends with CR LF
}

TEST_F(ListingTest, FailedTransferStillWritesWhatArrived)
{
    QList<QList<QByteArray>> blocks(2);
    for (int i = 0; i < 3; ++i)
        blocks[0].append(LineHex(0x41));
    blocks[1].append(LineHex(0x41));
    SendList(blocks, true);
    const QString path = dir.filePath(QStringLiteral("DumpEF.dat"));
    EXPECT_FALSE(link->GetRomDump2(path));
    EXPECT_EQ(link->Status(), LinkStatus::Idle);
    // The missing block is asked for again with a negative acknowledgement.
    const QByteArray nak = "\x15" "EF,R,";
    EXPECT_EQ(port->SentBodies().count(nak), 3);
    const QStringList lines = ListingLines(path);
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("000000 41")));
    EXPECT_TRUE(lines.at(7).startsWith(QStringLiteral("000020 41")));
    EXPECT_TRUE(lines.at(8).startsWith(QStringLiteral("000030 FF")));
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral(";\tTotal Download Time = ")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Get Dump 000000-0000FF")});
}

TEST_F(ListingTest, ExistingListingIsReplaced)
{
    const QString path = dir.filePath(QStringLiteral("DumpEF.dat"));
    WriteFile(path, QByteArray(5000, 'x'));
    SendList({{LineHex(0x41)}});
    EXPECT_TRUE(link->GetRomDump2(path));
    EXPECT_FALSE(ReadFile(path).contains('x'));
}

TEST_F(ListingTest, EachBlockTakenIsCountedWithItsBytesAndARejectedOneIsNot)
{
    QList<QPair<int, qint64>> reports;
    QObject::connect(link.get(), &uclKqif::ListBlock,
                     [&reports](int blocks, qint64 bytes) { reports.append({blocks, bytes}); });
    // Block 2 comes garbled first (no hex data) and again after the NAK.
    const QByteArray good2 = "EF,R,0,2,0," + LineHex(0x41) + LineHex(0x42);
    int garbled = 0;
    port->Respond([&](const QByteArray &frame) -> QList<QByteArray> {
        const QByteArray body = BodyOf(frame);
        if (body == "EF,R,")
            return {Reply("EF,R,0,1,0," + LineHex(0x30).repeated(8), Wire::ETB)};
        if (body.startsWith(QByteArray(1, Wire::ACK)) && garbled++ == 0)
            return {Reply("EF,R,0,2,0,NOT-HEX", Wire::ETB)};
        if (body.startsWith(QByteArray(1, Wire::NAK)))
            return {Reply(good2, Wire::ETB)};
        if (body.startsWith(QByteArray(1, Wire::ACK)))
            return {Reply("EF,R,0,3,0," + LineHex(0x50), Wire::EOT)};
        return {};
    });
    EXPECT_TRUE(link->GetRomDump2(dir.filePath(QStringLiteral("DumpEF.dat"))));
    EXPECT_EQ(port->SentBodies().count("\x15" "EF,R,"), 1);
    EXPECT_EQ(reports, (QList<QPair<int, qint64>>{{1, 128}, {2, 160}, {3, 176}}));
}

// A disk that cannot take the whole file: the dump fails with the system's
// reason and the previous file stays as it was, the listing as the image.
TEST_F(ListingTest, AFileThatCannotBeWrittenWholeLeavesThePreviousOne)
{
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    // The link's own log goes elsewhere, so only the dump files meet the limit.
    QTemporaryDir logDir;
    link->LogDirectory(logDir.path());
    const QString listing = dir.filePath(QStringLiteral("DumpEF.dat"));
    const QByteArray previous = "previous listing\r\n";
    WriteFile(listing, previous);
    QList<QList<QByteArray>> blocks(2);
    for (int i = 0; i < 16; ++i)
        blocks[i / 8].append(LineHex(0x41));
    SendList(blocks);
    {
        FileSizeLimit limit(300);
        EXPECT_FALSE(link->GetRomDump2(listing));
    }
    EXPECT_FALSE(link->DumpFileError().isEmpty());
    EXPECT_EQ(ReadFile(listing), previous);

    const QByteArray previousImage(uclKqif::ImageSize, 0x11);
    WriteFile(image, previousImage);
    SendBlocks({});
    {
        FileSizeLimit limit(300);
        EXPECT_FALSE(link->GetBinDump(image, 2, 3));
    }
    EXPECT_FALSE(link->DumpFileError().isEmpty());
    for (const QByteArray &body : port->SentBodies())
        EXPECT_FALSE(body.startsWith("EP,")) << "nothing asked for an image with no room";
    EXPECT_EQ(ReadFile(image), previousImage);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("DumpEF*"), QStringLiteral("KQ7300*")}, QDir::Files),
              (QStringList{QStringLiteral("DumpEF.dat"), QStringLiteral("KQ7300.DAT")}))
        << "no temporary file is left behind";
}
