/*
 * Shows transfer progress in one of two modes that share m_start, m_done and the one-second timer
 * tmrTimes. In block mode, set up by StartBlocks and SetBlockProgress, the total is known and the
 * bar shows a percentage, with elapsed and estimated remaining time. In count mode, set up by
 * SetCountProgress, the length is unknown, so a busy bar runs while blocks, bytes and elapsed time
 * are reported. The timer calls ShowTimes, which hands over to ShowCount while m_counting is set.
 * The file also keeps the program-wide progress mode in one global variable.
 */
#include "ui/common/upload_dialog.h"

#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "link/kqif.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// A plain global with no locking, read and written only through the two functions below.
ProgressMode g_progressMode = ProgressMode::None;
}

ProgressMode CurrentProgressMode()
{
    return g_progressMode;
}

void SetProgressMode(ProgressMode mode)
{
    g_progressMode = mode;
}

frmUpload::frmUpload(uclKqif *link, QWidget *parent)
    : ProgressDialog(link, QStringLiteral("frmUpload"), false, parent)
{
    // lblProgress is the base dialog's detail label under another name; it stays hidden until
    // ShowTimes or ShowCount first fills it.
    lblProgress = m_detail;
    lblProgress->setWordWrap(true);
    lblProgress->hide();

    // The button cancels whatever runs, and says so in every mode.
    const QString text = LoadMessage(Msg::NowDownloading);
    setWindowTitle(text);
    lblUpload->setText(text);
    Relayout();

    // Now() measures from here unless a Clock function has been assigned.
    m_clock.start();
    tmrTimes.setObjectName(QStringLiteral("tmrTimes"));
    tmrTimes.setParent(this);
    // The timer is only configured here; StartBlocks or SetCountProgress starts it.
    tmrTimes.setInterval(1000);
    connect(&tmrTimes, &QTimer::timeout, this, &frmUpload::ShowTimes);
}

qint64 frmUpload::Now() const
{
    return Clock ? Clock() : m_clock.elapsed();
}

void frmUpload::Relayout()
{
    FixWidth();
    adjustSize();
}

void frmUpload::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void frmUpload::SetLabel(const QString &text)
{
    lblUpload->setText(text);
    // repaint() paints at once instead of scheduling an update.
    lblUpload->repaint();
    repaint();
}

void frmUpload::StartBlocks(int total, int blockSize)
{
    // A non-positive total is ignored and leaves the previous state as it was.
    if (total <= 0)
        return;
    // Leaves count mode, and elapsed time restarts from this call.
    m_counting = false;
    m_total = total;
    m_blockSize = blockSize;
    m_done = 0;
    m_start = Now();
    tmrTimes.start();
    ShowTimes();
}

void frmUpload::SetBlockProgress(int done, int total, int blockSize)
{
    if (total <= 0)
        return;
    // A block report that arrives without StartBlocks, or after count mode set m_total to 0,
    // starts the timing here.
    if (m_total <= 0)
        StartBlocks(total, blockSize);
    m_total = total;
    m_blockSize = blockSize;
    // Clamped to 0..total, so the bar and the estimate never pass 100 %.
    m_done = qBound(0, done, total);
    ShowTimes();
}

void frmUpload::ShowTimes()
{
    if (m_counting) {
        ShowCount();
        return;
    }
    if (m_total <= 0)
        return;
    aniUpload->setRange(0, m_total);
    aniUpload->setValue(m_done);
    aniUpload->setTextVisible(true);
    aniUpload->setFormat(QStringLiteral("%p%"));
    const qint64 elapsedMs = qMax<qint64>(0, Now() - m_start);
    // The remaining time follows the rate so far (so it grows while a block
    // is awaited); unknown before the first block.
    const QString remaining = m_done > 0
        ? ElapsedText(elapsedMs * (m_total - m_done) / m_done / 1000)
        : QStringLiteral("--:--:--");
    // Byte counts are computed in qint64 so that blocks × block size cannot overflow int.
    lblProgress->setText(
        LoadMessage(Msg::BlocksProgress, {QString::number(m_done), QString::number(m_total),
                            QString::number(qint64(m_done) * m_blockSize),
                            QString::number(qint64(m_total) * m_blockSize)})
        + QLatin1Char('\n') + LoadMessage(Msg::ElapsedRemaining, {ElapsedText(elapsedMs / 1000), remaining}));
    // The label is shown, and the dialog resized to fit it, only the first time.
    if (!lblProgress->isVisible()) {
        lblProgress->show();
        Relayout();
    }
    repaint();
}

void frmUpload::SetDumpMessage(const QString &text)
{
    static const QLatin1String flashBlock("Get FLASH Image ");
    bool ok = false;
    // The rest of the text after the prefix must parse entirely as hexadecimal: "Get FLASH Image
    // 1A" is shown as "Get FLASH Image 26". Any other text, or a failed parse, is shown unchanged.
    const int block = text.startsWith(flashBlock) ? text.mid(flashBlock.size()).toInt(&ok, 16) : 0;
    SetLabel(ok ? flashBlock + QString::number(block) : text);
}

void frmUpload::SetCountProgress(int blocks, qint64 bytes, qint64 elapsedMs)
{
    // A zero total keeps ShowTimes out of block mode and makes a later SetBlockProgress restart
    // through StartBlocks.
    m_total = 0;
    m_counting = true;
    m_done = blocks;
    m_bytes = bytes;
    // Back-dates the start so that elapsed time includes the time reported so far: with Now() at
    // 20000 and elapsedMs at 5000, m_start becomes 15000.
    m_start = Now() - elapsedMs;
    if (!tmrTimes.isActive())
        tmrTimes.start();
    ShowTimes();
}

void frmUpload::ShowCount()
{
    // A 0..0 range turns the bar into a busy indicator.
    aniUpload->setRange(0, 0);
    aniUpload->setTextVisible(false);
    const qint64 elapsedMs = qMax<qint64>(0, Now() - m_start);
    lblProgress->setText(LoadMessage(Msg::BlockReceived, {QString::number(m_done), QString::number(m_bytes)}) + QLatin1Char('\n')
                         + LoadMessage(Msg::Elapsed, {ElapsedText(elapsedMs / 1000)}));
    if (!lblProgress->isVisible()) {
        lblProgress->show();
        Relayout();
    }
    repaint();
}

void frmUpload::closeEvent(QCloseEvent *event)
{
    // Both timers stop so that neither fires into a closed dialog.
    tmrFocus.stop();
    tmrTimes.stop();
    QDialog::closeEvent(event);
}
