// Memory downloads of the main window: the logger's FLASH image (with one
// more attempt after a block time-out) and the FRAM dump list, with the
// progress dialog counting blocks as the link reports them.

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "link/kqif.h"
#include "history/history_event.h"
#include "ui/common/file_chooser.h"
#include "ui/common/history_log.h"
#include "ui/common/upload_dialog.h"
#include "instrument/instrument.h"
#include "ui/main/command_host.h"
#include "ui/main/download_commands.h"

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>

namespace {

// Dump messages from the link start with this prefix. TrackDumpMessage reads the rest as a
// hexadecimal block number, so "Get FLASH Image 1F" gives block 31.
const QLatin1String FlashBlockMessage("Get FLASH Image ");

// Gives the timestamp text that goes into the link log lines written when a download starts and
// finishes.
QString Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// The file a download writes: the save dialog, proposing `path`.
QString ChooseDumpFile(QWidget *parent, const QString &caption, const QString &path)
{
    // Opens a save dialog that lists all files and proposes the given path. Both callers treat an
    // empty result as the user backing out and start no download.
    FileDialogRequest request;
    request.save = true;
    request.caption = caption;
    request.suggested = path;
    request.filters = {QStringLiteral("All files (*)")};
    return ChooseFile(parent, request);
}

} // namespace

DownloadCommands::DownloadCommands(CommandHost &host) : m_host(host) {}

void DownloadCommands::TrackDumpMessage(const QString &text)
{
    // Only FLASH block messages count, and only while DownloadLogger runs. Outside it, finish has
    // reset m_flash, so total is 0 and the message is ignored.
    if (!text.startsWith(FlashBlockMessage) || m_flash.total <= 0)
        return;
    bool ok = false;
    // A tail that is not hexadecimal leaves ok false, and the message changes nothing.
    const int block = text.mid(FlashBlockMessage.size()).toInt(&ok, 16);
    if (!ok)
        return;
    // This is set whether or not the block arrived, so a failed download can still name the last
    // block the link reached.
    m_flash.lastReported = block;
    // The message follows the block's wait: a block that failed or was
    // cancelled is reported too, and only the outcome tells which it was.
    if (m_host.Link()->Status() == LinkStatus::Done && !m_host.Link()->Cancel())
        m_flash.done = block - m_flash.first + 1;
    // With first 0 and block 0x1F finished, done is 32. The dialog then shows 32 of 1024 blocks of
    // BlockSize bytes each.
    if (m_host.UploadDialog())
        m_host.UploadDialog()->SetBlockProgress(m_flash.done, m_flash.total, uclKqif::BlockSize);
}

void DownloadCommands::OnListBlock(int blocks, qint64 bytes)
{
    // Reports outside GetRomDump2 are ignored, because running is true only around that call.
    if (!m_list.running)
        return;
    // The counts are kept so that a cancelled list can report how many blocks and bytes arrived.
    m_list.blocks = blocks;
    m_list.bytes = bytes;
    if (m_host.UploadDialog())
        m_host.UploadDialog()->SetCountProgress(blocks, bytes, m_list.clock.elapsed());
}

bool DownloadCommands::DownloadLogger(int firstBlock, int lastBlock)
{
    SetProgressMode(ProgressMode::Download);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Every exit goes through finish. It restores the cursor, clears the progress mode and resets
    // m_flash, which sets total back to 0, so later dump messages are ignored.
    const auto finish = [this](bool result) {
        QGuiApplication::restoreOverrideCursor();
        SetProgressMode(ProgressMode::None);
        m_flash = {};
        return result;
    };
    if (!m_host.Link()->Connected()) {
        m_host.AddInfo(LoadMessage(Msg::NoResponseLogDownload), WindowHost::ColorFailure());
        m_host.Link()->AddLog(LoadMessage(Msg::TrendDownloadNoResponseLog, {Now()}));
        return finish(false);
    }
    // The normal pointer is shown while the save dialog is open, then the hourglass comes back.
    QGuiApplication::restoreOverrideCursor();
    const QString path = ChooseDumpFile(m_host.HostWindow(), LoadMessage(Msg::DownloadLoggerData), m_host.DataFilePath());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (path.isEmpty())
        return finish(false);

    m_host.AddInfo(LoadMessage(Msg::LogDataDownload), WindowHost::ColorProgress());
    m_host.Link()->AddLog(LoadMessage(Msg::TrendDownloadStartLog, {Now()}));
    // The command frames stay disabled until the attempts are over, so no other command can use
    // the link meanwhile.
    m_host.SetCommandFramesEnabled(false);
    m_host.ShowUpload(LoadMessage(Msg::Download), QString());

    m_host.Link()->VerifyBlocks(m_host.VerifyBlocks());
    m_flash.first = firstBlock;
    // With the default blocks 0 to 1023, total is 1024.
    m_flash.total = lastBlock - firstBlock + 1;
    m_flash.clock.start();
    bool ok = false;
    bool romRead = true;
    const QDateTime start = QDateTime::currentDateTime();
    // The loop makes at most two attempts. The second one runs only when the link asks for a
    // binary retry after a failed first attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_flash.done = 0;
        m_flash.lastReported = -1;
        // Each attempt starts from the first block: its times start anew.
        if (m_host.UploadDialog())
            m_host.UploadDialog()->StartBlocks(m_flash.total, uclKqif::BlockSize);
        // If the ROM number cannot be read, the instrument was not reached. romRead goes false,
        // and no history event is written later.
        if (!m_host.Link()->GetRomNo(&m_host.Record())) {
            romRead = false;
            break;
        }
        // The block numbers are passed as qint16, so the default 1023 fits.
        ok = m_host.Link()->GetBinDump(path, qint16(firstBlock), qint16(lastBlock));
        // Success ends the loop. So does a cancel that the link did not mark for retry.
        if (ok || (!m_host.Link()->BinaryRetry() && m_host.Link()->Cancel()))
            break;
        // The loop also ends when no retry is asked for, or after the second attempt; otherwise
        // the dialog says one more try follows.
        if (!m_host.Link()->BinaryRetry() || attempt == 2)
            break;
        if (m_host.UploadDialog())
            m_host.UploadDialog()->SetLabel(QStringLiteral("One more time !"));
    }

    // The link replaces the image only when every block came: a download
    // that did not end well left the file as it was.
    const bool canceled = !ok && m_host.UploadDialog() && m_host.UploadDialog()->Canceled();
    // Canceled() was read just before, while the upload dialog was still open.
    m_host.CloseUpload();
    m_host.SetCommandFramesEnabled(true);
    // A download that reached the instrument is an event of its history.
    if (romRead)
        RecordInHistory(m_host, OperationHistoryEvent(m_host.Record(), HistoryEventKind::Download,
                                                      QStringLiteral("flash-dump"), ok, start,
                                                      QStringLiteral("blocks %1..%2").arg(firstBlock).arg(lastBlock)));

    // The path is shown with native separators in every outcome message below.
    const QString file = QDir::toNativeSeparators(path);
    if (ok) {
        m_host.AddInfo(LoadMessage(Msg::LoggerDataWritten, {file}), WindowHost::ColorProgress());
    } else if (canceled) {
        // The count is as of the cancel; for example, "32 of 1024" blocks arrived before the user
        // stopped.
        m_host.AddInfo(LoadMessage(Msg::DownloadCanceledFileKept, {QString::number(m_flash.done), QString::number(m_flash.total), file}),
                WindowHost::ColorFailure());
    } else {
        // The link does not sound the failure: the window does.
        Asker().Beep();
        // When the link names a block it could not settle, that block and the number of verify
        // reads are reported. Otherwise the last reported block is named, but only if the
        // instrument was reached and some block was reported.
        if (m_host.Link()->UnsettledBlock() >= 0)
            m_host.AddInfo(LoadMessage(Msg::FlashBlockUnstable, {QString::number(m_host.Link()->UnsettledBlock()),
                                        QString::number(uclKqif::VerifyReads)}),
                    WindowHost::ColorFailure());
        else if (romRead && m_flash.lastReported >= 0)
            m_host.AddInfo(LoadMessage(Msg::FlashDownloadFailed, {QString::number(m_flash.lastReported)}), WindowHost::ColorFailure());
        // A general failure line always follows the specific one.
        m_host.AddInfo(LoadMessage(Msg::DataDownloadFailed), WindowHost::ColorFailure());
        // A non-empty DumpFileError means the file itself could not be written, and the message
        // adds the link's reason.
        if (!m_host.Link()->DumpFileError().isEmpty())
            m_host.AddInfo(LoadMessage(Msg::FileCannotBeWritten, {file, m_host.Link()->DumpFileError()}), WindowHost::ColorFailure());
        m_host.AddInfo(LoadMessage(Msg::FileLeftAsItWas, {file}), WindowHost::ColorFailure());
    }
    return finish(ok);
}

// The FRAM dump list is refused while RunDensty is running. It also needs a confirmation and a
// file before the link is used.
void DownloadCommands::cmdFRAMDump_Click()
{
    // This fixed dark brown marks the start and finish lines of the dump list in the info pane.
    const QColor dumpColor(128, 32, 0);
    if (m_host.Link()->RunDensty()) {
        Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::OtherOperationRunning), LoadMessage(Msg::FramNotAvailable), AskIcon::Information);
        return;
    }
    if (!Asker().AskYesNo(m_host.HostWindow(), LoadMessage(Msg::FramDumpConfirm), LoadMessage(Msg::FramDumpTitle), AskIcon::Question))
        return;
    // The dialog proposes DumpEF.dat in the application folder.
    const QString path = ChooseDumpFile(m_host.HostWindow(), LoadMessage(Msg::FramDumpButton),
                                        QDir(m_host.ApplicationFolder()).filePath(QStringLiteral("DumpEF.dat")));
    if (path.isEmpty())
        return;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SetProgressMode(ProgressMode::Download);
    m_host.ShowUpload(LoadMessage(Msg::FramDumpList), LoadMessage(Msg::DataDownloadNow));
    m_host.SetCommandFramesEnabled(false);
    m_host.AddInfo(LoadMessage(Msg::DumpListDownloadStart, {}), dumpColor);
    const QDateTime start = QDateTime::currentDateTime();
    m_host.Link()->AddLog(LoadMessage(Msg::DumpListStartedLog, {Now()}));

    // Resetting m_list first clears the counts from any earlier list, so a cancel reports only
    // this run.
    m_list = {};
    m_list.running = true;
    m_list.clock.start();
    // This call blocks until the list ends; while it runs, the link's block reports reach
    // OnListBlock.
    const bool ok = m_host.Link()->GetRomDump2(path);
    // running is cleared right away, so reports that come after the call are ignored.
    m_list.running = false;
    // Unlike the FLASH download, this history event is written whatever the outcome.
    RecordInHistory(m_host, OperationHistoryEvent(m_host.Record(), HistoryEventKind::Download,
                                                  QStringLiteral("dump-list"), ok, start));

    m_host.Link()->AddLog(LoadMessage(Msg::DumpListFinishedLog, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
    // The cancel state is read before CloseUpload, just as in DownloadLogger.
    const bool canceled = m_host.UploadDialog() && m_host.UploadDialog()->Canceled();
    m_host.CloseUpload();
    m_host.SetCommandFramesEnabled(true);
    SetProgressMode(ProgressMode::None);
    m_host.AddInfo(LoadMessage(Msg::DumpListDownloadFinished, {}), dumpColor);
    const QString file = QDir::toNativeSeparators(path);
    // The list is done only when its last block came: a cancel pressed
    // after that leaves a whole listing.
    if (ok)
        m_host.AddInfo(LoadMessage(Msg::DumpListWritten, {file}), WindowHost::ColorProgress());
    else if (canceled)
        m_host.AddInfo(LoadMessage(Msg::DumpListCanceled, {QString::number(m_list.blocks), QString::number(m_list.bytes)}),
                WindowHost::ColorFailure());
    else if (!m_host.Link()->DumpFileError().isEmpty()) {
        // A listing that could not be written whole replaced nothing.
        m_host.AddInfo(LoadMessage(Msg::FileCannotBeWritten, {file, m_host.Link()->DumpFileError()}), WindowHost::ColorFailure());
        m_host.AddInfo(LoadMessage(Msg::FileLeftAsItWas, {file}), WindowHost::ColorFailure());
    } else
        m_host.AddInfo(LoadMessage(Msg::DataDownloadFailed), WindowHost::ColorFailure());
    // The cursor is restored only here, because every early return above happens before it is set.
    QGuiApplication::restoreOverrideCursor();
}
