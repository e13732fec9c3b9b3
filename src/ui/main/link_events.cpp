// The main window's answers to the link's events: connection and its lamps,
// live readings, retries, the instrument's messages, a lost connection.

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "link/kqif.h"
#include "ui/common/upload_dialog.h"
#include "ui/main/bench_status.h"
#include "ui/main/download_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/status_lamp.h"

#include <QLabel>

void frmMain::ConnectLinkEvents()
{
    uclKqif *link = m_link.get();
    connect(link, &uclKqif::OnConnect, this, &frmMain::OnConnect);
    connect(link, &uclKqif::Densty, this, &frmMain::OnDensty);
    connect(link, &uclKqif::ConnectRetry, this, &frmMain::OnConnectRetry);
    connect(link, &uclKqif::InstMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::InterMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::AlarmMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::DumpMessage, this, &frmMain::OnDumpMessage);
    connect(link, &uclKqif::ListBlock, this,
            [this](int blocks, qint64 bytes) { m_downloads->OnListBlock(blocks, bytes); });
    connect(link, &uclKqif::OnDisconnect, this, &frmMain::OnDisconnect);
    connect(link, &uclKqif::IrDAError, this, &frmMain::OnIrDAError);
}

void frmMain::OnConnect()
{
    if (!m_link->Connected())
        return;
    m_wasConnected = true;
    // Connected anew: it may be another instrument, or this one changed.
    if (m_instrument.Known())
        m_instrument.Forget(AsReadLoss::Reconnected);
    m_bench->Forget();
    AddInfo(LoadMessage(Msg::ConnectionSuccessful), ColorConnect());
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Lit);
    UpdateControlStates();
}

void frmMain::OnDensty(float r0, float r1, float r2, float r3, float r4)
{
    m_liveReadings = {r0, r1, r2, r3, r4};
    m_newReadings = true;
    // The calibration dialog refreshes its live readings from here when it
    // is open; it reads LiveReadings().
    if (m_calibrationOpen) {
        if (QWidget *calibration = FindLoadedForm(QStringLiteral("frmCalibration")))
            QMetaObject::invokeMethod(calibration, "Refresh_InstMoment", Qt::DirectConnection);
    }
}

void frmMain::OnConnectRetry(int count)
{
    AddInfo(LoadMessage(Msg::ConnectSequence, {QString::number(count)}), ColorProgress());
}

void frmMain::OnLinkMessage(const QString &text)
{
    AddInfo(text, ColorMessage());
}

void frmMain::OnDumpMessage(const QString &text)
{
    if (m_upload)
        m_upload->SetDumpMessage(text);
    m_downloads->TrackDumpMessage(text);
}

void frmMain::OnDisconnect()
{
    // Lost while nothing ran: say so, a grey lamp alone goes unnoticed. A
    // command that loses the instrument reports its own failure.
    if (m_wasConnected && !m_busy && !m_upload && !m_destroying)
        AddInfo(LoadMessage(Msg::ConnectionLost), ColorFailure());
    m_wasConnected = false;
    if (m_instrument.Known())
        m_instrument.Forget(AsReadLoss::Reconnected);
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Off);
    UpdateControlStates();
    for (int i : {LampCalUnit, LampCalGas}) {
        shpStatus[i]->setVisible(false);
        lblStatus[i]->setVisible(false);
    }
}

void frmMain::OnIrDAError(int code)
{
    if (code != 10060 && code != 10048)
        return;
    AddInfo(LoadMessage(Msg::PortsErrorRestart), ColorFailure());
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Error);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Off);
    Asker().Tell(this, LoadMessage(Msg::PortsErrorRestart), LoadMessage(Msg::PortError), AskIcon::None);
}
