/*
 * Runs a zero or span calibration from a modal progress dialog. The constructor sets the texts for
 * the current progress mode and starts a one-shot timer; when it fires, the owner's ZeroSequence
 * or SpanSequence is called and the dialog closes as Accepted once that call returns. In any other
 * mode nothing runs, the cancel button stays, and the dialog waits to be closed, closing as
 * Rejected.
 */
#include "ui/calibration/upload_calib_dialog.h"

#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "link/kqif.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui/common/upload_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

frmUploadCalib::frmUploadCalib(frmCalibration *owner, uclKqif *link, QWidget *parent)
    : ProgressDialog(link, QStringLiteral("frmUploadCalib"), true, parent), m_owner(owner)
{
    // The elapsed-time text reuses the base dialog's second label.
    lblElapsed = m_detail;
    lblElapsed->setObjectName(QStringLiteral("lblElapsed"));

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
    FixWidth();
    ShowElapsed(0);
    adjustSize();

    m_clock.start();
    tmrElapsed.setInterval(1000);
    // Whole seconds since construction, truncated: 65400 ms shows as 65.
    connect(&tmrElapsed, &QTimer::timeout, this, [this] { ShowElapsed(m_clock.elapsed() / 1000); });
    tmrElapsed.start();
    tmrInter.setSingleShot(true);
    // The 1 ms one-shot lets the constructor return and the dialog's modal loop start before the
    // sequence runs.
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
    // done is called directly because the base class overrides reject with an empty body.
    QDialog::done(QDialog::Accepted);
}

void frmUploadCalib::closeEvent(QCloseEvent *event)
{
    // A running calibration closes the dialog itself when it is over; a
    // dialog with nothing to run closes when the user asks.
    if (m_started) {
        // While a run is under way the close request is refused.
        event->ignore();
        return;
    }
    tmrInter.stop();
    tmrElapsed.stop();
    tmrFocus.stop();
    QDialog::done(QDialog::Rejected);
    event->accept();
}
