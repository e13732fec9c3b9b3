// The main window as the host of its command objects: the progress dialog,
// the window states a command changes, and starting over after power-off.

#include "app/app_state.h"
#include "app/user_config.h"
#include "ui/common/widget_utilities.h"
#include "link/kqif.h"
#include "ui/common/upload_dialog.h"
#include "ui/main/bench_status.h"
#include "ui/main/main_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void frmMain::ShowUpload(const QString &caption, const QString &label)
{
    CloseUpload();
    m_upload = new frmUpload(m_link.get(), this);
    m_upload->setAttribute(Qt::WA_DeleteOnClose, false);
    m_upload->SetCaption(caption);
    if (!label.isEmpty())
        m_upload->SetLabel(label);
    m_upload->show();
    m_upload->raise();
}

void frmMain::CloseUpload()
{
    if (!m_upload)
        return;
    // The dialog refuses a close (its reject() does nothing): hide it, so
    // it is gone before any result box shows.
    m_upload->hide();
    m_upload->close();
    m_upload->deleteLater();
    m_upload = nullptr;
}

void frmMain::SetCommandFramesEnabled(bool on)
{
    for (QGroupBox *frame : fraCommand)
        frame->setEnabled(on);
    cmdExit->setEnabled(on);
}

void frmMain::SetWindowBusy(bool busy)
{
    // The window's controls, not the window itself: the progress dialog
    // stays usable while an operation runs.
    m_busy = busy;
    centralWidget()->setEnabled(!busy);
}

void frmMain::ShowRecordSuffix()
{
    txtSuffix->setText(Config().FactoryRecordSuffix);
}

void frmMain::FocusRecordSuffix()
{
    txtSuffix->setFocus();
}

bool frmMain::VerifyBlocks() const
{
    return chkVerify->isChecked();
}

void frmMain::StartOver()
{
    // As after a fresh start: the record forgets the instrument, the
    // configuration is stored and read again, and the port is opened anew.
    m_record.CommFlags(0);
    m_record.ImportFlag(0);
    m_record.ClearDatas();
    WriteUserConfig();
    ApplyInitialValues();
    ReadUserConfig();
    ApplySharedFont(this);
    ShowRecordSuffix();
    m_firstActivation = true;
    FirstActivate();
    FindUsbSerialPort();
    UpdateControlStates();
}

HistoryRecorder &frmMain::History()
{
    if (!m_history) {
        m_history = std::make_unique<HistoryRecorder>(WorkingFolder(), m_database);
    }
    return *m_history;
}

void frmMain::InstrumentRead()
{
    m_bench->InstrumentRead(m_record.SerialNo());
}

void frmMain::HistoryRecorded(const HistoryEvent &)
{
    // A calibration, bump test or write may have moved the due date.
    m_bench->RefreshDue();
}
