// The calibration window's view of the link: reading ages, the buttons that
// need the instrument, refused edits that hold the runs back, and the red
// line that says why a run failed.

#include "ui/calibration/calibration_dialog.h"

#include "messages/messages.h"
#include "instrument/formatting.h"
#include "link/kqif.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

void frmCalibration::StartLinkWatch()
{
    // The ages are counted in link ticks; this timer only looks at them.
    m_linkTimer = new QTimer(this);
    m_linkTimer->setInterval(m_link->TickInterval());
    connect(m_linkTimer, &QTimer::timeout, this, &frmCalibration::RefreshLinkState);
    m_linkTimer->start();
    connect(m_link, &uclKqif::OnDisconnect, this, &frmCalibration::RefreshLinkState);
    connect(m_link, &uclKqif::OnConnect, this, &frmCalibration::RefreshLinkState);
}

void frmCalibration::RefreshLinkState()
{
    if (m_firstActivation)
        return;
    m_guard = true;
    for (int g = 0; g < Rows; ++g) {
        if (QTableWidgetItem *item = vfgCal->item(g, ColReading)) {
            const QString text = CellText(g, ColReading);
            if (item->text() != text)
                item->setText(text);
        }
        if (QTableWidgetItem *item = vfgCal->item(g, ColStable)) {
            const QString text = CellText(g, ColStable);
            if (item->text() != text)
                item->setText(text);
        }
    }
    m_guard = false;
    const bool connected = m_link->Connected();
    const bool ready = connected && !EditPending();
    cmdCal[BtnZero]->setEnabled(ready);
    cmdCal[BtnSpan]->setEnabled(ready);
    cmdCal[BtnRange]->setEnabled(connected);
    ShowStatus();
}

void frmCalibration::EditorRefused(int row, const QString &reason)
{
    // The editor itself carries the reason as its tool tip: a change to the
    // cell's item would put the cell's value back into the open editor.
    m_pendingRow = row;
    m_pendingReason = row >= 0 ? reason : QString();
    RefreshLinkState();
}

bool frmCalibration::ReadyToRun(bool needsEdits)
{
    if (needsEdits && EditPending()) {
        ShowStatus();
        return false;
    }
    if (!m_link->Connected()) {
        RefreshLinkState();
        return false;
    }
    return true;
}

QString frmCalibration::StatusLine() const
{
    QStringList lines;
    if (EditPending())
        lines << LoadMessage(Msg::CorrectSpanGas, {GasCaption(CalibrationRecord(), m_pendingRow, true), m_pendingReason});
    if (!m_failure.isEmpty())
        lines << m_failure;
    if (!m_firstActivation && !m_link->Connected())
        lines << LoadMessage(Msg::CalibrationNotConnected);
    return lines.join(QLatin1Char('\n'));
}

void frmCalibration::ShowStatus()
{
    const QString line = StatusLine();
    if (lblStatus->text() != line)
        lblStatus->setText(line);
    lblStatus->setVisible(!line.isEmpty());
}

QString frmCalibration::FailureReason(bool requestOk, const std::array<bool, 5> &status) const
{
    if (!m_link->Connected())
        return LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::ConnectionLostReason)});
    if (!requestOk)
        return LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentRefused)});
    QStringList failed;
    for (int g = 0; g < Rows; ++g)
        if (m_lastRun.involved[size_t(g)] && !status[size_t(g)])
            failed << GasCaption(CalibrationRecord(), g, true);
    return LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentReportedFailure, {failed.join(QStringLiteral(", "))})});
}

void frmCalibration::ShowFailure(const QString &reason)
{
    m_failure = reason;
    ShowStatus();
}

void frmCalibration::AwaitAfterReading()
{
    // The reading poll goes on only from an idle link: after a failed
    // request it is idle again (the failure has been taken).
    if (m_link->Status() == LinkStatus::Failed || m_link->Status() == LinkStatus::Cancelled)
        m_link->Status(LinkStatus::Idle);
    // The first reading after the run is its "after" value; it comes within
    // a poll period, or the instrument is gone and there is none.
    const quint64 start = m_link->TotalTicks();
    while (m_awaitAfter && m_link->Connected() && m_link->TimerEnabled()
           && m_link->TotalTicks() - start < ReadingAgeTicks)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
