// The progress dialog: texts by mode and the cancel button.

#include "ui/progress/upload_dialog.h"
#include "ui_test_support.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace {

TEST(Progress, TextsFollowTheMode)
{
    struct Case
    {
        qint16 mode;
        int text;
        QString button;
    };
    for (const Case &c : {Case{1, 6004, LoadMessage(6005)}, Case{0, 6004, QStringLiteral("Now Download")},
                          Case{2, 6004, QStringLiteral("Now Download")}}) {
        ProgressMode(c.mode);
        frmUpload dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), LoadMessage(c.text)) << c.mode;
        EXPECT_EQ(dialog.lblUpload->text(), LoadMessage(c.text)) << c.mode;
        EXPECT_EQ(dialog.cmdUpload->text(), c.button) << c.mode;
        EXPECT_FALSE(dialog.cmdUpload->isHidden());
    }
    ProgressMode(0);
}

TEST(Progress, CancelAsksTheLinkToStopOnce)
{
    QTemporaryDir dir;
    uclKqif link;
    link.LogDirectory(dir.path());
    ProgressMode(1);
    frmUpload dialog(&link);
    ProgressMode(0);
    EXPECT_FALSE(dialog.Canceled());
    dialog.cmdUpload->click();
    EXPECT_TRUE(link.Cancel());
    EXPECT_TRUE(dialog.Canceled());
    EXPECT_FALSE(dialog.cmdUpload->isEnabled());
    EXPECT_EQ(dialog.lblUpload->text(), LoadMessage(6006));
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
    slow.delay = 1;
    slow.delayMs = 30;
    h.simulator->SetFaults(slow);
    bool pressed = false;
    QTimer press;
    press.setInterval(50);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!pressed && w.UploadDialog()) {
            w.UploadDialog()->cmdUpload->click();
            pressed = true;
        }
    });
    press.start();
    w.cmdDown_Click(5);
    press.stop();
    h.simulator->SetFaults(kqsim::FaultSettings());
    ASSERT_TRUE(pressed);
    const QString cancelled = LoadMessage(5462);
    bool shown = false;
    for (QTextBlock block = w.rtbLog->document()->begin(); block.isValid(); block = block.next())
        shown = shown || block.text() == cancelled;
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QFile::exists(QDir(h.folder.path()).filePath(QStringLiteral("KQ7300_Setting.csv"))));
    EXPECT_EQ(w.UploadDialog(), nullptr);
    EXPECT_TRUE(w.cmdExit->isEnabled());
}

} // namespace
