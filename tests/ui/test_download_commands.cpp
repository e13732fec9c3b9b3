// Logger download and FRAM dump list from the main window against the
// simulated instrument: block progress, cancelling, a failing block, and the
// files they write.

#include "info_log_support.h"
#include "support/file_size_limit_posix.h"
#include "ui/common/file_chooser.h"
#include "ui/common/upload_dialog.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QColor Red(255, 0, 0);

// Seeds a file with known bytes so a test can later prove that a cancelled or failed download left
// them untouched. Truncate makes a shorter write replace an older, longer file instead of
// overlaying its start. The ASSERTs here end only this helper on failure, not the calling test.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a missing file never compares equal to
// the non-empty contents a test wrote before.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a connected main window, a file chooser that answers with `path` at once, and a
// record of what the upload dialog showed at every block request. The lambdas capture `this`, so
// they must not outlive the fixture.
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The download commands need a live link, so nothing else is set up until the simulated
        // instrument has answered.
        ASSERT_TRUE(h.WaitConnected());
        // Every file lands in the harness's own folder, so tests never see each other's output.
        path = QDir(h.folder.path()).filePath(QStringLiteral("logger.dat"));
        // No dialog opens: the chooser keeps the name the window offered in `suggested`, for the
        // tests to check, and hands back `path` as the user's choice.
        SetFileChooser([this](QWidget *, const FileDialogRequest &request) {
            suggested = request.suggested;
            return path;
        });
        // Every block report: what the dialog shows at that moment.
        QObject::connect(h.W().Link(), &uclKqif::DumpMessage, h.W().Link(), [this](const QString &text) {
            frmUpload *dialog = h.W().UploadDialog();
            // Only block requests count, and only while an upload dialog is open; other link
            // messages are ignored.
            if (!text.startsWith(QLatin1String("Get FLASH Image ")) || !dialog)
                return;
            // The snapshot is taken as the request text goes out.
            // FewBlocksCountUpAndTheFileIsNamed expects the n-th snapshot to show a value of n out
            // of the block count.
            seen.push_back({dialog->aniUpload->value(), dialog->aniUpload->maximum(), dialog->lblProgress->text(),
                            dialog->windowTitle()});
            // The count is 1-based, so a test can act at, say, the second block by checking for 2.
            if (onBlock)
                onBlock(int(seen.size()), dialog);
        });
    }
    // The global chooser holds a lambda bound to this fixture, so it is cleared before the fixture
    // goes away.
    void TearDown() override { SetFileChooser({}); }

    // One view of the upload dialog: bar value and maximum (0 makes the bar a busy indicator),
    // label text and window title.
    struct Seen
    {
        int value;
        int maximum;
        QString text;
        QString title;
    };
    // `true` asks for a connected harness; WithoutConnectionNothingIsAsked builds an offline one
    // with `false`.
    MainWindowHarness h{true};
    QString path;
    QString suggested;
    std::vector<Seen> seen;
    // Called after each snapshot with the 1-based block count and the open dialog, for example to
    // press its button.
    std::function<void(int, frmUpload *)> onBlock;
};

TEST_F(DownloadTest, FewBlocksCountUpAndTheFileIsNamed)
{
    frmMain &w = h.W();
    // Blocks 0 through 3 inclusive: four requests of 512 bytes each, so the label reads 1 of 4
    // with 512 of 2048 bytes, and so on up to 4 of 4 with 2048.
    ASSERT_TRUE(w.DownloadLogger(0, 3));
    EXPECT_EQ(suggested, w.DataFilePath());
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[size_t(i)].value, i + 1);
        EXPECT_EQ(seen[size_t(i)].maximum, 4);
        // A prefix match, because the label may go on after the block and byte counts.
        EXPECT_TRUE(seen[size_t(i)].text.startsWith(
            LoadMessage(Msg::BlocksProgress, {QString::number(i + 1), QStringLiteral("4"), QString::number((i + 1) * 512),
                                QStringLiteral("2048")})))
            << seen[size_t(i)].text.toStdString();
    }
    EXPECT_EQ(seen[0].title, LoadMessage(Msg::Download));
    // The written file has the full image size even though only four blocks were read.
    EXPECT_EQ(QFileInfo(path).size(), uclKqif::ImageSize);
    EXPECT_TRUE(InfoColor(w, Msg::LoggerDataWritten, {QDir::toNativeSeparators(path)}).isValid());
    EXPECT_TRUE(InfoColor(w, Msg::LogDataDownload).isValid());
    // Once done, the dialog is gone, the progress mode is reset and the command frame is usable
    // again, with no beep.
    EXPECT_EQ(w.UploadDialog(), nullptr);
    EXPECT_EQ(CurrentProgressMode(), ProgressMode::None);
    EXPECT_TRUE(Ui(w).fraCommand[0]->isEnabled());
    EXPECT_EQ(h.asker.beeps, 0);
}

TEST_F(DownloadTest, CancelStopsAndLeavesTheImageFileAsItWas)
{
    frmMain &w = h.W();
    // A full image of a single known byte, so any write to the file would show.
    const QByteArray previous(uclKqif::ImageSize, char(0x11));
    WriteBytes(path, previous);
    // On the second block the dialog's button is pressed, which stops the download.
    onBlock = [](int count, frmUpload *dialog) {
        if (count == 2)
            dialog->cmdUpload->click();
    };
    // Blocks 0 to 7 make eight; no third request must follow the cancel.
    EXPECT_FALSE(w.DownloadLogger(0, 7));
    EXPECT_EQ(seen.size(), 2u);
    // The cancel line names blocks done and blocks asked for (2 of 8) and the kept file, in red.
    EXPECT_EQ(InfoColor(w, Msg::DownloadCanceledFileKept, {QStringLiteral("2"), QStringLiteral("8"), QDir::toNativeSeparators(path)}),
              Red);
    EXPECT_FALSE(InfoColor(w, Msg::LoggerDataWritten, {QDir::toNativeSeparators(path)}).isValid());
    // The file still holds exactly the bytes written before.
    EXPECT_EQ(ReadBytes(path), previous);
    EXPECT_EQ(CurrentProgressMode(), ProgressMode::None);
}

TEST_F(DownloadTest, FailedBlockBeepsAndIsNamed)
{
    frmMain &w = h.W();
    const QByteArray previous(uclKqif::ImageSize, char(0x11));
    WriteBytes(path, previous);
    // Block 2 never answers, in both attempts.
    QObject::connect(w.Link(), &uclKqif::DumpMessage, w.Link(), [this](const QString &text) {
        if (text == QLatin1String("Get FLASH Image 0001"))
            h.simulator->QueueFault({kqsim::FaultKind::Drop, "EP,R"});
    });
    EXPECT_FALSE(w.DownloadLogger(0, 3));
    // The failure beeps once and names block "2", the 1-based number of block 0001, then says the
    // data download failed and the file was kept.
    EXPECT_EQ(h.asker.beeps, 1);
    EXPECT_EQ(InfoColor(w, Msg::FlashDownloadFailed, {QStringLiteral("2")}), Red);
    EXPECT_EQ(InfoColor(w, Msg::DataDownloadFailed), Red);
    EXPECT_EQ(InfoColor(w, Msg::FileLeftAsItWas, {QDir::toNativeSeparators(path)}), Red);
    EXPECT_EQ(ReadBytes(path), previous);
}

// The "Verify" box: each block is read until two reads agree. A damaged
// read is read again; a block whose reads never agree fails the download,
// named, and the image file is left as it was.
TEST_F(DownloadTest, VerifyReadsEachBlockUntilTwoReadsAgree)
{
    frmMain &w = h.W();
    // The box exists, carries the Verify text and starts unchecked.
    ASSERT_NE(Ui(w).chkVerify, nullptr);
    EXPECT_EQ(Ui(w).chkVerify->text(), LoadMessage(Msg::Verify));
    EXPECT_FALSE(Ui(w).chkVerify->isChecked());
    Ui(w).chkVerify->setChecked(true);
    int requests = 0;
    QObject::connect(w.Link(), &uclKqif::DumpMessage, w.Link(), [&](const QString &text) {
        if (text.startsWith(QLatin1String("Get FLASH Image ")))
            ++requests;
    });
    // One damaged reply with Verify on: the disagreeing read is read again, so the download still
    // succeeds and the fault is used up.
    h.simulator->QueueFault({kqsim::FaultKind::Data, "EP,R"});
    ASSERT_TRUE(w.DownloadLogger(0, 1));
    EXPECT_TRUE(InfoColor(w, Msg::LoggerDataWritten, {QDir::toNativeSeparators(path)}).isValid());
    EXPECT_EQ(h.simulator->QueuedFaults(), 0);
    const QByteArray good = ReadBytes(path);
    ASSERT_EQ(good.size(), uclKqif::ImageSize);

    // Enough damaged replies to spoil every one of the VerifyReads reads of the first block.
    for (int i = 0; i < uclKqif::VerifyReads; ++i)
        h.simulator->QueueFault({kqsim::FaultKind::Data, "EP,R"});
    EXPECT_FALSE(w.DownloadLogger(0, 1));
    // This message gives the block as "0", the zero-based number, with the read count, unlike the
    // 1-based number in FlashDownloadFailed.
    EXPECT_EQ(InfoColor(w, Msg::FlashBlockUnstable, {QStringLiteral("0"), QString::number(uclKqif::VerifyReads)}), Red);
    EXPECT_EQ(InfoColor(w, Msg::FileLeftAsItWas, {QDir::toNativeSeparators(path)}), Red);
    // The failed verify left the file as the earlier successful download wrote it.
    EXPECT_EQ(ReadBytes(path), good);
    // Puts the box back to its default.
    Ui(w).chkVerify->setChecked(false);
}

TEST_F(DownloadTest, WithoutConnectionNothingIsAsked)
{
    // A second, unconnected window; the fixture's chooser is still installed for it.
    MainWindowHarness offline(false);
    EXPECT_FALSE(offline.W().DownloadLogger(0, 3));
    EXPECT_EQ(InfoColor(offline.W(), Msg::NoResponseLogDownload), Red);
    // `suggested` stays empty, which proves the chooser was never asked.
    EXPECT_TRUE(suggested.isEmpty());
}

TEST_F(DownloadTest, DumpListGoesToTheChosenFile)
{
    frmMain &w = h.W();
    // The chooser now answers with a text file name instead of the image file.
    path = QDir(h.folder.path()).filePath(QStringLiteral("list.txt"));
    // One "yes" for the question the command asks before it starts.
    h.asker.answers = {true};
    w.cmdFRAMDump_Click();
    // The name offered is DumpEF.dat, whatever name the user picks.
    EXPECT_EQ(QFileInfo(suggested).fileName(), QStringLiteral("DumpEF.dat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(";\tKQ-7300 Data Logger Program"));
    // The start line is the only one here checked for its exact colour, a brown.
    EXPECT_EQ(InfoColor(w, Msg::DumpListDownloadStart, {}), QColor(128, 32, 0));
    EXPECT_TRUE(InfoColor(w, Msg::DumpListWritten, {QDir::toNativeSeparators(path)}).isValid());
    EXPECT_EQ(w.UploadDialog(), nullptr);
}

// A disk too full for the listing: the window says the file could not be
// written and was left as it was, and the previous listing is still there.
TEST_F(DownloadTest, DumpListOnAFullDiskLeavesThePreviousListing)
{
    // The test needs a per-process file size limit; without one it cannot make the disk appear
    // full.
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    frmMain &w = h.W();
    path = QDir(h.folder.path()).filePath(QStringLiteral("list.txt"));
    const QByteArray previous = "previous listing\r\n";
    WriteBytes(path, previous);
    h.asker.answers = {true};
    {
        // 4000 bytes is less than the listing needs. The scope ends the limit before the file is
        // read back.
        FileSizeLimit limit(4000);
        w.cmdFRAMDump_Click();
    }
    EXPECT_EQ(InfoColor(w, Msg::FileLeftAsItWas, {QDir::toNativeSeparators(path)}), Red);
    EXPECT_FALSE(InfoColor(w, Msg::DumpListWritten, {QDir::toNativeSeparators(path)}).isValid());
    EXPECT_EQ(ReadBytes(path), previous);
}

// The simulated instrument's FRAM list: 40 reply blocks of 128 bytes.
constexpr int ListBlocks = 40;
// 40 blocks of 128 bytes make 5120 bytes of list data.
constexpr int ListBlockBytes = 128;

// Adds to DownloadTest a record of the dialog at every list block, kept apart from the image
// download's `seen`.
class DumpListTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // All tests here write the listing to list.txt.
        path = QDir(h.folder.path()).filePath(QStringLiteral("list.txt"));
        // One "yes" for the start question; a test that runs the command again must queue another.
        h.asker.answers = {true};
        // Every list block: what the dialog shows at that moment.
        QObject::connect(h.W().Link(), &uclKqif::ListBlock, h.W().Link(), [this](int blocks, qint64) {
            frmUpload *dialog = h.W().UploadDialog();
            if (!dialog)
                return;
            listSeen.push_back({dialog->aniUpload->value(), dialog->aniUpload->maximum(),
                                dialog->lblProgress->text(), dialog->windowTitle()});
            // Lets a test act on a given block, as onBlock does for the image download.
            if (onListBlock)
                onListBlock(blocks, dialog);
        });
    }
    std::vector<Seen> listSeen;
    std::function<void(int, frmUpload *)> onListBlock;
};

TEST_F(DumpListTest, EveryBlockIsCountedWithItsBytesAndTheTime)
{
    frmMain &w = h.W();
    w.cmdFRAMDump_Click();
    ASSERT_TRUE(InfoColor(w, Msg::DumpListWritten, {QDir::toNativeSeparators(path)}).isValid());
    // One snapshot per block, so the last block must have been reported.
    ASSERT_EQ(listSeen.size(), size_t(ListBlocks));
    // Samples the first, second, a middle and the last block.
    for (int block : {1, 2, 17, ListBlocks}) {
        const Seen &at = listSeen[size_t(block - 1)];
        // The list's length is not announced: the bar stays a busy indicator.
        EXPECT_EQ(at.maximum, 0) << block;
        // Line one holds the block count and bytes so far, line two the elapsed time.
        const QStringList lines = at.text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << at.text.toStdString();
        // Block 17, for example, must read 17 blocks and 2176 bytes.
        EXPECT_EQ(lines[0], LoadMessage(Msg::BlockReceived, {QString::number(block), QString::number(block * ListBlockBytes)}));
        // Only the prefix of the elapsed line is fixed; the time itself varies.
        EXPECT_TRUE(lines[1].startsWith(LoadMessage(Msg::Elapsed, {QString()}))) << lines[1].toStdString();
        EXPECT_EQ(at.title, LoadMessage(Msg::FramDumpList)) << block;
    }
    EXPECT_EQ(w.UploadDialog(), nullptr);
}

TEST_F(DumpListTest, CancelStopsAndSaysHowFarTheListGot)
{
    frmMain &w = h.W();
    // Cancels after the first block, after a middle one and one block before the end.
    for (int stopAt : {1, 7, ListBlocks - 1}) {
        listSeen.clear();
        // Each run uses up the queued answer, so it is queued again.
        h.asker.answers = {true};
        // Clicks the dialog's button when the chosen block arrives.
        onListBlock = [stopAt](int blocks, frmUpload *dialog) {
            if (blocks == stopAt)
                dialog->cmdUpload->click();
        };
        w.cmdFRAMDump_Click();
        EXPECT_EQ(listSeen.size(), size_t(stopAt)) << stopAt;
        EXPECT_EQ(InfoColor(w, Msg::DumpListCanceled, {QString::number(stopAt), QString::number(stopAt * ListBlockBytes)}), Red)
            << stopAt;
        EXPECT_FALSE(InfoColor(w, Msg::DumpListWritten, {QDir::toNativeSeparators(path)}).isValid()) << stopAt;
        EXPECT_EQ(CurrentProgressMode(), ProgressMode::None);
        EXPECT_TRUE(Ui(w).fraCommand[0]->isEnabled());
        // The listing holds what came, in 16-line blocks, and its closing line.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray listing = file.readAll();
        // Each block holds 128 / 16 = 8 lines. A heading opens every 16 lines, so the count rounds
        // up: 7 blocks make 56 lines and 4 headings, 39 blocks make 312 lines and 20 headings.
        const int lines = stopAt * ListBlockBytes / 16;
        EXPECT_EQ(listing.count("List Of ASCII"), (lines + 15) / 16) << stopAt;
        EXPECT_TRUE(listing.contains("Total Download Time = ")) << stopAt;
        // The link is free again for the next command.
        ASSERT_TRUE(WaitFor([&w] { return w.Link()->Connected(); }));
    }
}

} // namespace
