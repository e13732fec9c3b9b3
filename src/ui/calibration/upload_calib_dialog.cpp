#include "ui/calibration/upload_calib_dialog.h"

#include "messages/messages.h"
#include "ui/shell/widget_utilities.h"
#include "link/kqif.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui/common/upload_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

frmUploadCalib::frmUploadCalib(frmCalibration *owner, uclKqif *link, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_owner(owner), m_link(link)
{
    setObjectName(QStringLiteral("frmUploadCalib"));
    setModal(true);

    aniUpload = new QProgressBar(this);
    aniUpload->setRange(0, 0); // busy indicator
    aniUpload->setTextVisible(false);
    lblUpload = new QLabel(this);
    lblUpload->setAlignment(Qt::AlignCenter);
    lblUpload->setWordWrap(true);
    lblElapsed = new QLabel(this);
    lblElapsed->setObjectName(QStringLiteral("lblElapsed"));
    lblElapsed->setAlignment(Qt::AlignCenter);
    cmdUpload = new QPushButton(LoadMessage(Msg::ProgressCancel), this);
    cmdUpload->setAutoDefault(false);

    // Animation, texts and button one below the other, 60 twips in from the
    // left edge, each as wide as the inner width less 120 twips.
    const int margin = TwipsToPixelsX(60);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(aniUpload);
    layout->addWidget(lblUpload);
    layout->addWidget(lblElapsed);
    layout->addWidget(cmdUpload);

    // Calibration runs have no cancel: the instrument finishes what it started.
    const ProgressMode mode = CurrentProgressMode();
    if (mode == ProgressMode::ZeroCalibration || mode == ProgressMode::SpanCalibration) {
        const QString text =
            LoadMessage(mode == ProgressMode::ZeroCalibration ? Msg::AdjustingZero : Msg::AdjustingSpan);
        setWindowTitle(text);
        lblUpload->setText(text);
        cmdUpload->setVisible(false);
    } else {
        setWindowTitle(LoadMessage(Msg::NowDownloading));
        lblUpload->setText(LoadMessage(Msg::NowDownloading));
    }
    connect(cmdUpload, &QPushButton::clicked, this, &frmUploadCalib::cmdUpload_Click);
    ApplySharedFont(this);
    setFixedWidth(288 + TwipsToPixelsX(240));
    ShowElapsed(0);
    adjustSize();

    m_clock.start();
    tmrElapsed.setInterval(1000);
    connect(&tmrElapsed, &QTimer::timeout, this, [this] { ShowElapsed(m_clock.elapsed() / 1000); });
    tmrElapsed.start();
    tmrFocus.setInterval(frmUpload::FocusMilliseconds);
    connect(&tmrFocus, &QTimer::timeout, this, &frmUploadCalib::KeepFocus);
    tmrFocus.start();
    tmrInter.setSingleShot(true);
    tmrInter.setInterval(1);
    connect(&tmrInter, &QTimer::timeout, this, &frmUploadCalib::tmrInter_Timer);
    tmrInter.start();
}

void frmUploadCalib::ShowElapsed(qint64 seconds)
{
    lblElapsed->setText(LoadMessage(Msg::ElapsedTime, {ElapsedText(seconds)}));
}

void frmUploadCalib::tmrInter_Timer()
{
    tmrInter.stop();
    const ProgressMode mode = CurrentProgressMode();
    if (mode != ProgressMode::ZeroCalibration && mode != ProgressMode::SpanCalibration)
        return; // nothing to run: the dialog stays until closed
    m_started = true;
    if (mode == ProgressMode::ZeroCalibration)
        m_owner->ZeroSequence();
    else
        m_owner->SpanSequence();
    tmrElapsed.stop();
    tmrFocus.stop();
    QDialog::done(QDialog::Accepted);
}

void frmUploadCalib::cmdUpload_Click()
{
    lblUpload->setText(LoadMessage(Msg::NowCanceling));
    if (m_link) {
        m_link->Cancel(true);
        m_link->AddLog(QStringLiteral("= User Cancel ="));
    }
    m_canceled = true;
    cmdUpload->setEnabled(false);
}

void frmUploadCalib::KeepFocus()
{
    if (isVisible() && MayTakeFocus(this))
        activateWindow();
}

void frmUploadCalib::closeEvent(QCloseEvent *event)
{
    // A running calibration closes the dialog itself when it is over; a
    // dialog with nothing to run closes when the user asks.
    if (m_started) {
        event->ignore();
        return;
    }
    tmrInter.stop();
    tmrElapsed.stop();
    tmrFocus.stop();
    QDialog::done(QDialog::Rejected);
    event->accept();
}
