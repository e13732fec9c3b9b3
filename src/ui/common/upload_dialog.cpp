#include "ui/common/upload_dialog.h"

#include "messages/messages.h"
#include "ui/shell/widget_utilities.h"
#include "link/kqif.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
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
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_link(link)
{
    setObjectName(QStringLiteral("frmUpload"));
    setModal(false);

    aniUpload = new QProgressBar(this);
    aniUpload->setRange(0, 0); // busy indicator
    aniUpload->setTextVisible(false);
    lblUpload = new QLabel(this);
    lblUpload->setAlignment(Qt::AlignCenter);
    lblUpload->setWordWrap(true);
    lblProgress = new QLabel(this);
    lblProgress->setAlignment(Qt::AlignCenter);
    lblProgress->setWordWrap(true);
    lblProgress->hide();
    cmdUpload = new QPushButton(this);
    cmdUpload->setAutoDefault(false);

    // Animation, label and button one below the other, 60 twips in from the
    // left edge, each as wide as the inner width less 120 twips.
    const int margin = TwipsToPixelsX(60);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(aniUpload);
    layout->addWidget(lblUpload);
    layout->addWidget(lblProgress);
    layout->addWidget(cmdUpload);

    // The button cancels whatever runs, and says so in every mode.
    const QString text = LoadMessage(Msg::NowDownloading);
    setWindowTitle(text);
    lblUpload->setText(text);
    cmdUpload->setText(LoadMessage(Msg::ProgressCancel));

    connect(cmdUpload, &QPushButton::clicked, this, &frmUpload::cmdUpload_Click);
    ApplySharedFont(this);
    Relayout();

    tmrInter.setInterval(FocusMilliseconds);
    connect(&tmrInter, &QTimer::timeout, this, &frmUpload::KeepFocus);
    tmrInter.start();

    m_clock.start();
    tmrTimes.setObjectName(QStringLiteral("tmrTimes"));
    tmrTimes.setParent(this);
    tmrTimes.setInterval(1000);
    connect(&tmrTimes, &QTimer::timeout, this, &frmUpload::ShowTimes);
}

qint64 frmUpload::Now() const
{
    return Clock ? Clock() : m_clock.elapsed();
}

void frmUpload::Relayout()
{
    // 288 pixels plus 240 twips wide; the height follows the contents.
    setFixedWidth(288 + TwipsToPixelsX(240));
    adjustSize();
}

void frmUpload::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void frmUpload::SetLabel(const QString &text)
{
    lblUpload->setText(text);
    lblUpload->repaint();
    repaint();
}

void frmUpload::StartBlocks(int total, int blockSize)
{
    if (total <= 0)
        return;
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
    if (m_total <= 0)
        StartBlocks(total, blockSize);
    m_total = total;
    m_blockSize = blockSize;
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
    lblProgress->setText(
        LoadMessage(Msg::BlocksProgress, {QString::number(m_done), QString::number(m_total),
                            QString::number(qint64(m_done) * m_blockSize),
                            QString::number(qint64(m_total) * m_blockSize)})
        + QLatin1Char('\n') + LoadMessage(Msg::ElapsedRemaining, {ElapsedText(elapsedMs / 1000), remaining}));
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
    const int block = text.startsWith(flashBlock) ? text.mid(flashBlock.size()).toInt(&ok, 16) : 0;
    SetLabel(ok ? flashBlock + QString::number(block) : text);
}

void frmUpload::SetCountProgress(int blocks, qint64 bytes, qint64 elapsedMs)
{
    m_total = 0;
    m_counting = true;
    m_done = blocks;
    m_bytes = bytes;
    m_start = Now() - elapsedMs;
    if (!tmrTimes.isActive())
        tmrTimes.start();
    ShowTimes();
}

void frmUpload::ShowCount()
{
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

void frmUpload::cmdUpload_Click()
{
    lblUpload->setText(LoadMessage(Msg::NowCanceling));
    if (m_link) {
        m_link->Cancel(true);
        m_link->AddLog(QStringLiteral("= User Cancel ="));
    }
    m_canceled = true;
    cmdUpload->setEnabled(false);
}

bool MayTakeFocus(bool applicationActive, const QWidget *activeModal, const QWidget *dialog)
{
    return applicationActive && (activeModal == nullptr || activeModal == dialog);
}

bool MayTakeFocus(const QWidget *dialog)
{
    return MayTakeFocus(QGuiApplication::applicationState() == Qt::ApplicationActive,
                        QApplication::activeModalWidget(), dialog);
}

void frmUpload::KeepFocus()
{
    if (isVisible() && MayTakeFocus(this))
        activateWindow();
}

void frmUpload::closeEvent(QCloseEvent *event)
{
    tmrInter.stop();
    tmrTimes.stop();
    QDialog::closeEvent(event);
}
