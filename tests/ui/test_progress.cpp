// The progress dialog: texts by mode and the cancel button.

#include "ui/common/file_chooser.h"
#include "ui/common/upload_dialog.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace {

// The progress mode is a global that the dialog reads when it is built, so it is set before each
// construction. Whatever the mode, the title and label show the downloading message and the
// visible button offers cancel; int(mode) names the mode that failed.
TEST(Progress, TextsFollowTheMode)
{
    // The button cancels in every mode, and says so.
    for (ProgressMode mode : {ProgressMode::Download, ProgressMode::None, ProgressMode::ZeroCalibration,
                              ProgressMode::SpanCalibration}) {
        SetProgressMode(mode);
        frmUpload dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), LoadMessage(Msg::NowDownloading)) << int(mode);
        EXPECT_EQ(dialog.lblUpload->text(), LoadMessage(Msg::NowDownloading)) << int(mode);
        EXPECT_EQ(dialog.cmdUpload->text(), LoadMessage(Msg::ProgressCancel)) << int(mode);
        EXPECT_FALSE(dialog.cmdUpload->isHidden());
    }
    // Restores the neutral mode, so the last mode tried (span calibration) does not reach dialogs
    // built by later tests.
    SetProgressMode(ProgressMode::None);
}

TEST(Progress, ElapsedAndRemainingKeepMovingThroughAStallAndRestartForAnotherAttempt)
{
    qint64 now = 0;
    frmUpload dialog(nullptr);
    // The injected clock returns `now` in milliseconds, so each assignment below moves time
    // without any waiting.
    dialog.Clock = [&now] { return now; };
    // The times sit on the second line of the progress label, after its first newline.
    auto times = [&dialog] { return dialog.lblProgress->text().section(QLatin1Char('\n'), 1); };
    auto expected = [](const char *elapsed, const char *remaining) {
        return LoadMessage(Msg::ElapsedRemaining, {QLatin1String(elapsed), QLatin1String(remaining)});
    };

    dialog.StartBlocks(100, 512);
    // Before any block has arrived there is nothing to scale, so remaining shows dashes.
    EXPECT_EQ(times(), expected("00:00:00", "--:--:--"));
    now = 10000;
    // Remaining scales elapsed by blocks left over blocks done: 10 s × 90 / 10 = 90 s, shown as
    // 00:01:30.
    dialog.SetBlockProgress(10, 100, 512);
    EXPECT_EQ(times(), expected("00:00:10", "00:01:30"));
    // A block that does not come: the clock's tick still moves both times.
    ASSERT_NE(dialog.findChild<QTimer *>(QStringLiteral("tmrTimes")), nullptr);
    EXPECT_TRUE(dialog.findChild<QTimer *>(QStringLiteral("tmrTimes"))->isActive());
    now = 15000;
    // Called directly, as a tick with no new block: 15 s × 90 / 10 = 135 s, shown as 00:02:15.
    dialog.ShowTimes();
    EXPECT_EQ(times(), expected("00:00:15", "00:02:15"));
    // The second attempt starts again from block 0, and so do the times.
    now = 20000;
    // StartBlocks restarts the count at now = 20000, so elapsed drops back to zero.
    dialog.StartBlocks(100, 512);
    EXPECT_EQ(times(), expected("00:00:00", "--:--:--"));
    now = 22000;
    // At 22000 with 1 of 100 blocks done: 2 s elapsed and 2 × 99 / 1 = 198 s remaining, shown as
    // 00:03:18.
    dialog.SetBlockProgress(1, 100, 512);
    EXPECT_EQ(times(), expected("00:00:02", "00:03:18"));
}

TEST(Progress, ElapsedTimeOfAListKeepsMovingWhileABlockIsAwaited)
{
    qint64 now = 5000;
    frmUpload dialog(nullptr);
    dialog.Clock = [&now] { return now; };
    dialog.SetCountProgress(3, 1536, 5000);
    // A count of received blocks has no total, so its second line shows elapsed time only, with no
    // remaining estimate.
    EXPECT_EQ(dialog.lblProgress->text().section(QLatin1Char('\n'), 1), LoadMessage(Msg::Elapsed, {QStringLiteral("00:00:05")}));
    now = 12000;
    // No new block arrives, yet ShowTimes alone moves elapsed to 12 s while the first line still
    // reports block 3 and 1536.
    dialog.ShowTimes();
    EXPECT_EQ(dialog.lblProgress->text().section(QLatin1Char('\n'), 1), LoadMessage(Msg::Elapsed, {QStringLiteral("00:00:12")}));
    EXPECT_TRUE(dialog.lblProgress->text().startsWith(LoadMessage(Msg::BlockReceived, {QStringLiteral("3"), QStringLiteral("1536")})));
}

TEST(Progress, BlockNumbersAreDecimalLikeTheCounts)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    QTemporaryDir dir;
    SetFileChooser([&dir](QWidget *, const FileDialogRequest &) { return dir.filePath(QStringLiteral("image.dat")); });
    QStringList labels;
    // Each dump line that begins with the image request captures the dialog's label at that
    // moment, so the labels line up with the requests.
    QObject::connect(w.Link(), &uclKqif::DumpMessage, w.Link(), [&](const QString &text) {
        if (text.startsWith(QLatin1String("Get FLASH Image ")) && w.UploadDialog())
            labels << w.UploadDialog()->lblUpload->text();
    });
    // Blocks 0 to 17 inclusive give 18 labels, and labels 10 and 17 must print their numbers in
    // decimal.
    ASSERT_TRUE(w.DownloadLogger(0, 17));
    // Clears the chooser seam so that later tests get the normal dialog.
    SetFileChooser({});
    ASSERT_EQ(labels.size(), 18);
    EXPECT_EQ(labels[10], QStringLiteral("Get FLASH Image 10"));
    EXPECT_EQ(labels[17], QStringLiteral("Get FLASH Image 17"));
}

TEST(Progress, CancelAsksTheLinkToStopOnce)
{
    QTemporaryDir dir;
    uclKqif link;
    link.LogDirectory(dir.path());
    // Download mode is needed only while the dialog is built; it is restored at once so it does
    // not reach other tests.
    SetProgressMode(ProgressMode::Download);
    frmUpload dialog(&link);
    SetProgressMode(ProgressMode::None);
    EXPECT_FALSE(dialog.Canceled());
    // One click sets the link's cancel flag, disables the button so cancel cannot be asked twice,
    // switches the label to the canceling message and writes a user-cancel marker into the link's
    // log.
    dialog.cmdUpload->click();
    EXPECT_TRUE(link.Cancel());
    EXPECT_TRUE(dialog.Canceled());
    EXPECT_FALSE(dialog.cmdUpload->isEnabled());
    EXPECT_EQ(dialog.lblUpload->text(), LoadMessage(Msg::NowCanceling));
    QFile log(link.LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("= User Cancel ="));
}

TEST(Progress, CancelledDownloadIsReportedAndRecordsNothing)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    // Slow replies, so the read is still running when cancel is pressed.
    kqsim::FaultSettings slow;
    // Delayed replies keep the read running long enough for the cancel to land mid-transfer.
    slow.delay = 1;
    slow.delayMs = 30;
    h.simulator->SetFaults(slow);
    // Cancel is pressed once the read has sent a few requests.
    bool pressed = false;
    int sent = 0;
    QObject context;
    QObject::connect(w.Link(), &uclKqif::StsTransmit, &context, [&] {
        // Acts once only: after the fifth transmit while the dialog is open. `pressed` shuts out
        // every later transmit.
        if (pressed || !w.UploadDialog() || ++sent < 5)
            return;
        pressed = true;
        // The click is queued on the context object, so it runs from the event loop rather than
        // inside the link's transmit signal.
        QMetaObject::invokeMethod(
            &context,
            [&w] {
                if (frmUpload *dialog = w.UploadDialog())
                    dialog->cmdUpload->click();
            },
            Qt::QueuedConnection);
    });
    w.cmdDown_Click(5);
    // Drops the handler and restores normal replies, so nothing later in the test is slowed or
    // counted.
    QObject::disconnect(w.Link(), nullptr, &context, nullptr);
    h.simulator->SetFaults(kqsim::FaultSettings());
    ASSERT_TRUE(pressed);
    const QString cancelled = LoadMessage(Msg::CommunicationCanceled);
    bool shown = false;
    // Scans every log block for a line that is exactly the cancel message.
    for (QTextBlock block = Ui(w).rtbLog->document()->begin(); block.isValid(); block = block.next())
        shown = shown || block.text() == cancelled;
    EXPECT_TRUE(shown);
    // A cancelled read must leave no setting record file. It must also close the dialog and
    // re-enable Exit.
    EXPECT_FALSE(QFile::exists(QDir(h.folder.path()).filePath(QStringLiteral("KQ7300_Setting.csv"))));
    EXPECT_EQ(w.UploadDialog(), nullptr);
    EXPECT_TRUE(Ui(w).cmdExit->isEnabled());
}

} // namespace
