// Memory downloads of the main window: the logger's FLASH image (with one
// more attempt after a block time-out) and the FRAM dump list, with the
// progress dialog counting blocks as the link reports them.

#include "messages/messages.h"
#include "ui/shell/asker.h"
#include "link/kqif.h"
#include "ui/common/file_chooser.h"
#include "ui/main/main_window.h"
#include "ui/common/upload_dialog.h"

#include <QDateTime>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

const QLatin1String FlashBlockMessage("Get FLASH Image ");

QString Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// The file a download writes: the save dialog, proposing `path`.
QString ChooseDumpFile(QWidget *parent, const QString &caption, const QString &path)
{
    FileDialogRequest request;
    request.save = true;
    request.caption = caption;
    request.suggested = path;
    request.filters = {QStringLiteral("All files (*)")};
    return ChooseFile(parent, request);
}

} // namespace

void frmMain::TrackDumpMessage(const QString &text)
{
    if (!text.startsWith(FlashBlockMessage) || m_flash.total <= 0)
        return;
    bool ok = false;
    const int block = text.mid(FlashBlockMessage.size()).toInt(&ok, 16);
    if (!ok)
        return;
    m_flash.lastReported = block;
    // The message follows the block's wait: a block that failed or was
    // cancelled is reported too, and only the outcome tells which it was.
    if (m_link->Status() == LinkStatus::Done && !m_link->Cancel())
        m_flash.done = block - m_flash.first + 1;
    if (m_upload)
        m_upload->SetBlockProgress(m_flash.done, m_flash.total, uclKqif::BlockSize);
}

void frmMain::OnListBlock(int blocks, qint64 bytes)
{
    if (!m_list.running)
        return;
    m_list.blocks = blocks;
    m_list.bytes = bytes;
    if (m_upload)
        m_upload->SetCountProgress(blocks, bytes, m_list.clock.elapsed());
}

bool frmMain::DownloadLogger(int firstBlock, int lastBlock)
{
    SetProgressMode(ProgressMode::Download);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finish = [this](bool result) {
        QGuiApplication::restoreOverrideCursor();
        SetProgressMode(ProgressMode::None);
        m_flash = {};
        return result;
    };
    if (!m_link->Connected()) {
        AddInfo(LoadMessage(Msg::NoResponseLogDownload), ColorFailure());
        m_link->AddLog(LoadMessage(Msg::TrendDownloadNoResponseLog, {Now()}));
        return finish(false);
    }
    QGuiApplication::restoreOverrideCursor();
    const QString path = ChooseDumpFile(this, cmdDown[2]->text(), m_dataFilePath);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (path.isEmpty())
        return finish(false);

    AddInfo(LoadMessage(Msg::LogDataDownload), ColorProgress());
    m_link->AddLog(LoadMessage(Msg::TrendDownloadStartLog, {Now()}));
    SetCommandFramesEnabled(false);
    ShowUpload(LoadMessage(Msg::Download), QString());

    m_link->VerifyBlocks(chkVerify->isChecked());
    m_flash.first = firstBlock;
    m_flash.total = lastBlock - firstBlock + 1;
    m_flash.clock.start();
    bool ok = false;
    bool romRead = true;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_flash.done = 0;
        m_flash.lastReported = -1;
        // Each attempt starts from the first block: its times start anew.
        if (m_upload)
            m_upload->StartBlocks(m_flash.total, uclKqif::BlockSize);
        if (!m_link->GetRomNo(&m_record)) {
            romRead = false;
            break;
        }
        ok = m_link->GetBinDump(path, qint16(firstBlock), qint16(lastBlock));
        if (ok || (!m_link->BinaryRetry() && m_link->Cancel()))
            break;
        if (!m_link->BinaryRetry() || attempt == 2)
            break;
        if (m_upload)
            m_upload->SetLabel(QStringLiteral("One more time !"));
    }

    // The link replaces the image only when every block came: a download
    // that did not end well left the file as it was.
    const bool canceled = !ok && m_upload && m_upload->Canceled();
    CloseUpload();
    SetCommandFramesEnabled(true);

    const QString file = QDir::toNativeSeparators(path);
    if (ok) {
        AddInfo(LoadMessage(Msg::LoggerDataWritten, {file}), ColorProgress());
    } else if (canceled) {
        AddInfo(LoadMessage(Msg::DownloadCanceledFileKept, {QString::number(m_flash.done), QString::number(m_flash.total), file}),
                ColorFailure());
    } else {
        // The link does not sound the failure: the window does.
        Asker().Beep();
        if (m_link->UnsettledBlock() >= 0)
            AddInfo(LoadMessage(Msg::FlashBlockUnstable, {QString::number(m_link->UnsettledBlock()),
                                        QString::number(uclKqif::VerifyReads)}),
                    ColorFailure());
        else if (romRead && m_flash.lastReported >= 0)
            AddInfo(LoadMessage(Msg::FlashDownloadFailed, {QString::number(m_flash.lastReported)}), ColorFailure());
        AddInfo(LoadMessage(Msg::DataDownloadFailed), ColorFailure());
        if (!m_link->DumpFileError().isEmpty())
            AddInfo(LoadMessage(Msg::FileCannotBeWritten, {file, m_link->DumpFileError()}), ColorFailure());
        AddInfo(LoadMessage(Msg::FileLeftAsItWas, {file}), ColorFailure());
    }
    return finish(ok);
}

void frmMain::cmdFRAMDump_Click()
{
    const QColor dumpColor(128, 32, 0);
    if (m_link->RunDensty()) {
        Asker().Tell(this, LoadMessage(Msg::OtherOperationRunning), LoadMessage(Msg::FramNotAvailable), AskIcon::Information);
        return;
    }
    if (!Asker().AskYesNo(this, LoadMessage(Msg::FramDumpConfirm), LoadMessage(Msg::FramDumpTitle), AskIcon::Question))
        return;
    const QString path = ChooseDumpFile(this, cmdFRAMDump->text(),
                                        QDir(m_applicationFolder).filePath(QStringLiteral("DumpEF.dat")));
    if (path.isEmpty())
        return;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SetProgressMode(ProgressMode::Download);
    ShowUpload(LoadMessage(Msg::FramDumpList), LoadMessage(Msg::DataDownloadNow));
    SetCommandFramesEnabled(false);
    AddInfo(LoadMessage(Msg::DumpListDownloadStart, {}), dumpColor);
    const QDateTime start = QDateTime::currentDateTime();
    m_link->AddLog(LoadMessage(Msg::DumpListStartedLog, {Now()}));

    m_list = {};
    m_list.running = true;
    m_list.clock.start();
    const bool ok = m_link->GetRomDump2(path);
    m_list.running = false;

    m_link->AddLog(LoadMessage(Msg::DumpListFinishedLog, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
    const bool canceled = m_upload && m_upload->Canceled();
    CloseUpload();
    SetCommandFramesEnabled(true);
    SetProgressMode(ProgressMode::None);
    AddInfo(LoadMessage(Msg::DumpListDownloadFinished, {}), dumpColor);
    const QString file = QDir::toNativeSeparators(path);
    // The list is done only when its last block came: a cancel pressed
    // after that leaves a whole listing.
    if (ok)
        AddInfo(LoadMessage(Msg::DumpListWritten, {file}), ColorProgress());
    else if (canceled)
        AddInfo(LoadMessage(Msg::DumpListCanceled, {QString::number(m_list.blocks), QString::number(m_list.bytes)}),
                ColorFailure());
    else if (!m_link->DumpFileError().isEmpty()) {
        // A listing that could not be written whole replaced nothing.
        AddInfo(LoadMessage(Msg::FileCannotBeWritten, {file, m_link->DumpFileError()}), ColorFailure());
        AddInfo(LoadMessage(Msg::FileLeftAsItWas, {file}), ColorFailure());
    } else
        AddInfo(LoadMessage(Msg::DataDownloadFailed), ColorFailure());
    QGuiApplication::restoreOverrideCursor();
}
