// The command buttons of the main window: information download (with and
// without the setting record), power off, "Update", "Update ID" and
// "Date/Time Set".

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/setting_record.h"
#include "ui/shell/asker.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "link/kqif.h"
#include "link/serial_log.h"
#include "ui/shell/widget_utilities.h"
#include "ui/main/main_window.h"
#include "ui/main/status_lamp.h"
#include "ui/common/upload_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {

// Hourglass for the lifetime of the object.
class WaitCursor
{
public:
    // Each object pushes one override cursor and its destructor pops it, so nested objects stack
    // correctly; copying is deleted so a push is never popped twice.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Keyboard focus back to the button that ran a command: while the command
// ran the button was disabled and the focus moved on to the next control.
void RefocusButton(QPushButton *button)
{
    // A button that is hidden or still disabled after the command does not get the focus.
    if (button && button->isVisible() && button->isEnabled())
        button->setFocus(Qt::OtherFocusReason);
}

QString Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

qint64 SecondsSince(const QDateTime &start)
{
    // Counted in whole seconds; the result is negative if the PC clock was set back during the
    // command.
    return start.secsTo(QDateTime::currentDateTime());
}

} // namespace

// ------------------------------------------------------------------ frame helpers

void frmMain::ReportRecordFailure(const QString &error)
{
    // The file name comes from the configured suffix, the same one AppendSettingRecord uses.
    const QString name = SettingRecordFileName(Config().FactoryRecordSuffix);
    AddInfo(LoadMessage(Msg::FileCannotBeWritten, {name, error}), ColorFailure());
}

void frmMain::ShowUpload(const QString &caption, const QString &label)
{
    // Any earlier dialog is closed first, so m_upload refers to the only one.
    CloseUpload();
    m_upload = new frmUpload(m_link.get(), this);
    // Closing must not delete the dialog, because CloseUpload deletes it itself with deleteLater.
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
    // Deletion waits for the event loop; clearing the pointer makes UploadDialog() return null
    // from now on.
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
    // Remembers the busy state in m_busy.
    centralWidget()->setEnabled(!busy);
}

// ------------------------------------------------------------------ buttons

void frmMain::cmdDown_Click(int index)
{
    // Button index 1 reads the information, 2 downloads the logger, 4 powers off, and 5 reads and
    // saves the record. Every handled index is followed by a clock check; other indexes do
    // nothing.
    switch (index) {
    case 1: {
        bool result = false;
        {
            // The command frames stay disabled and the progress dialog stays up only for the
            // length of the download.
            SetCommandFramesEnabled(false);
            ShowUpload(LoadMessage(Msg::Download), QString());
            result = DownloadInformation();
            CloseUpload();
            SetCommandFramesEnabled(true);
        }
        // Result is false only after a cancel; then the control states are left as they were.
        if (result)
            UpdateControlStates();
        // Uses whatever offset m_record holds, even after a failed read.
        CheckClockOffset();
        break;
    }
    case 2:
        DownloadLogger();
        CheckClockOffset();
        break;
    case 4:
        PowerOff();
        CheckClockOffset();
        break;
    case 5:
        InformationGetAndSave();
        CheckClockOffset();
        break;
    default:
        break;
    }
    // Checks the index against cmdDown before refocusing its button.
    if (index >= 0 && index < static_cast<int>(cmdDown.size()))
        RefocusButton(cmdDown[index]);
}

void frmMain::cmdOption_Click(int index)
{
    switch (index) {
    // Index 0 runs "Update" and index 7 runs "Update ID" (identity only). Index 1 sets the clock,
    // 2 runs the calibration, and 3 to 6 run service commands.
    case 0: WriteSettings(false); break;
    case 7: WriteSettings(true); break;
    case 1: SetClock(); break;
    case 2: RunCalibration(); break;
    case 3: case 4: case 5: case 6: RunServiceCommand(index); break;
    default: break;
    }
    if (index >= 0 && index < static_cast<int>(cmdOption.size()))
        RefocusButton(cmdOption[index]);
}

// ------------------------------------------------------------------ information download

bool frmMain::DownloadInformation(bool *succeeded)
{
    // Cleared first, so every early return leaves it false.
    if (succeeded)
        *succeeded = false;
    WaitCursor hourglass;
    if (!m_link->Connected()) {
        AddInfo(LoadMessage(Msg::NoResponseDownload), ColorFailure());
        m_link->AddLog(LoadMessage(Msg::DownloadNoResponseLog, {}));
        // No connection still returns true; the return value is false only when the link reports a
        // cancel, while succeeded says whether the instrument was actually read.
        return true;
    }

    AddInfo(LoadMessage(Msg::InformationDownload), ColorProgress());
    m_link->AddLog(LoadMessage(Msg::DownloadStartLog, {Now()}));
    const QDateTime start = QDateTime::currentDateTime();

    if (m_link->GetInstrument(&m_record)) {
        // Both are set to -1 after a successful read; StartOver sets them back to 0.
        m_record.CommFlags(-1);
        m_record.ImportFlag(-1);
        // A channel the configuration locks on stays on: an edit, which the
        // instrument does not hold.
        std::array<bool, 4> lockedOn{};
        // If channel 2 is off on the instrument but locked in the configuration, m_record shows it
        // on and lockedOn[2] remembers it was switched on here.
        for (int g = 0; g < 4; ++g) {
            lockedOn[size_t(g)] = !m_record.GasEnabled(g) && Config().GasLocked[size_t(g)];
            if (lockedOn[size_t(g)])
                m_record.GasEnabled(g, true);
        }
        txtSuffix->setText(Config().FactoryRecordSuffix);
        RefreshStatus();
        // The latest history is fetched into m_record before the copy, so the as-read copy
        // includes it.
        m_link->GetLatestHistory(&m_record);
        clsInstrument asRead = m_record;
        // Channels switched on by the lock are turned off again in the copy, so m_instrument holds
        // what the instrument really has, and a later preview shows the switch-on as a change.
        for (int g = 0; g < 4; ++g)
            if (lockedOn[size_t(g)])
                asRead.GasEnabled(g, false);
        m_instrument.Read(asRead);
        ShowAdValues();
        AddInfo(LoadMessage(Msg::InformationDownloadComplete), ColorProgress());
        m_link->AddLog(LoadMessage(Msg::DownloadFinishedLog, {Now(), ElapsedText(SecondsSince(start))}));
        if (succeeded)
            *succeeded = true;
        return true;
    }

    // A cancel returns false and skips the failure messages.
    if (m_link->Cancel()) {
        AddInfo(LoadMessage(Msg::CommunicationCanceled), ColorFailure());
        m_link->AddLog(LoadMessage(Msg::ProcessCanceledLog, {Now()}));
        return false;
    }

    // A failed read is a failure whether or not some replies came back.
    AddInfo(LoadMessage(Msg::InformationDownloadFailed), ColorFailure());
    m_link->AddLog(LoadMessage(Msg::DownloadFailLineLog));
    // When the step that failed is the one whose line is "HC,R", the date message is added.
    if (m_record.FailLine() == QLatin1String("HC,R"))
        AddInfo(LoadMessage(Msg::DateInvalid), ColorFailure());
    m_link->AddLog(LoadMessage(Msg::DownloadFailedLog, {Now(), ElapsedText(SecondsSince(start))}));
    return true;
}

void frmMain::InformationGetAndSave()
{
    // The suffix becomes part of a file name, so these characters are rejected before anything is
    // read.
    static const QString forbidden = QStringLiteral("\\/:|<>*?\"");
    const QString suffix = Config().FactoryRecordSuffix;
    for (QChar ch : suffix) {
        // The first forbidden character stops the command: an error box appears and the focus goes
        // to the suffix box.
        if (forbidden.contains(ch)) {
            Asker().Tell(this, LoadMessage(Msg::BadFileNameCharacter), LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
            txtSuffix->setFocus();
            return;
        }
    }

    bool succeeded = false;
    SetCommandFramesEnabled(false);
    ShowUpload(LoadMessage(Msg::Download), QString());
    const bool result = DownloadInformation(&succeeded);
    CloseUpload();
    SetCommandFramesEnabled(true);
    // A canceled download ends here; control states are renewed only for a read that was not
    // canceled.
    if (!result)
        return;
    UpdateControlStates();
    // The record gets a "Read" row only for an instrument actually read.
    if (!succeeded)
        return;
    QString error;
    // The row is stamped with the current PC time and written under the application folder with
    // the configured suffix.
    if (!AppendSettingRecord(m_record, SettingRecordKind::Read, m_applicationFolder,
                             Config().FactoryRecordSuffix, QDateTime::currentDateTime(), &error)) {
        ReportRecordFailure(error);
        return;
    }
    const QString written =
        JoinPath(m_applicationFolder, SettingRecordFileName(Config().FactoryRecordSuffix));
    AddInfo(LoadMessage(Msg::SettingRecordWritten, {QDir::toNativeSeparators(written)}), ColorProgress());
}

void frmMain::CheckClockOffset()
{
    // Warns when the offset exceeds 1 in either direction: -2 warns, 1 does not.
    if (std::fabs(m_record.SysDateOffset()) > 1)
        AddInfo(LoadMessage(Msg::DateMismatch), ColorFailure());
}

// ------------------------------------------------------------------ power off

void frmMain::PowerOff()
{
    // Nothing happens unless the user confirms.
    if (!Asker().AskYesNo(this, LoadMessage(Msg::PowerOffConfirm), LoadMessage(Msg::PowerOffTitle), AskIcon::Question))
        return;
    SetWindowBusy(true);
    bool restart = false;
    {
        WaitCursor hourglass;
        if (!m_link->Connected()) {
            AddInfo(LoadMessage(Msg::NoResponsePowerOff), ColorFailure());
        } else {
            AddInfo(LoadMessage(Msg::AutoPowerOff), ColorProgress());
            // A confirmed power-off triggers a full restart below. A reply without confirmation
            // reports completion but keeps the window as it is. No reply at all reports failure.
            const bool off = m_link->BodyPowerOff();
            // Switched off (or maybe so): what it holds next time is read anew.
            if (off || m_link->ReplySeen())
                m_instrument.Forget(AsReadLoss::PowerOff);
            if (off) {
                AddInfo(LoadMessage(Msg::AutoPowerOffComplete), ColorProgress());
                restart = true;
            } else if (m_link->ReplySeen()) {
                AddInfo(LoadMessage(Msg::AutoPowerOffComplete), ColorProgress());
            } else {
                AddInfo(LoadMessage(Msg::AutoPowerOffFailed), ColorFailure());
            }
        }
    }
    SetWindowBusy(false);
    // StartOver runs only after the busy state is cleared.
    if (restart)
        StartOver();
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
    // The suffix box is refilled from the configuration just read.
    txtSuffix->setText(Config().FactoryRecordSuffix);
    m_firstActivation = true;
    FirstActivate();
    FindUsbSerialPort();
    UpdateControlStates();
}

// ------------------------------------------------------------------ writes

int frmMain::RunUpdateChecks()
{
    // The :: prefix calls the free function rather than this member, which would otherwise call
    // itself.
    return ::RunUpdateChecks(m_record);
}

void frmMain::WriteSettings(bool identityOnly)
{
    // A nonzero result is a message id, used both for the box text and, through UpdateCheckTitle,
    // for its title; the doubtful cells are marked first.
    const int failed = RunUpdateChecks();
    if (failed != 0) {
        MarkDoubtfulCells();
        Asker().Tell(this, LoadMessage(failed), LoadMessage(UpdateCheckTitle(failed)),
                     AskIcon::Error);
        return;
    }
    // The confirmation lists what the write will change on the instrument,
    // and the user gas edits "Update" leaves out.
    clsInstrument flagged = m_record;
    UserGasHold held;
    if (identityOnly)
        FlagForUpdateId(flagged);
    else
        held = FlagForUpdate(flagged);
    QStringList heldLines;
    QStringList previewLines;
    // The change list needs known instrument contents; otherwise the question shows why they are
    // unknown.
    if (m_instrument.Known()) {
        const std::vector<PreviewEntry> preview = ChangePreview(m_instrument.Record(), flagged, held);
        for (const PreviewEntry &entry : preview)
            if (entry.held)
                heldLines << PreviewLine(entry);
        previewLines = PreviewLines(preview);
    } else {
        previewLines << AsReadLossText(m_instrument.Loss());
    }
    const QString question = previewLines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + LoadMessage(Msg::UpdateConfirm);
    if (!Asker().AskYesNo(this, question, LoadMessage(Msg::UpdateTitle), AskIcon::Question))
        return;
    ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));

    // The user gas rows the write leaves out stay flagged for a later one.
    const UserGasHold kept = identityOnly ? FlagForUpdateId(m_record) : FlagForUpdate(m_record);
    // This snapshot is compared with m_record after the write by Written, FirstStepNotTaken and
    // LastStepWritten.
    const clsInstrument before = m_record;

    bool ok = false;
    int notTaken = -1;
    bool recordFailed = false;
    QString recordError;
    SetWindowBusy(true);
    {
        WaitCursor hourglass;
        m_link->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
        AddInfo(LoadMessage(Msg::InformationUpload), ColorProgress());
        ok = m_link->SetInstrument(&m_record);
        // What was sent, completely or up to a failed step, is on the instrument.
        m_instrument.Written(before, m_record);
        // A step the instrument answered with other values than were sent
        // (its flags are still raised) did not take: the write is not complete.
        notTaken = ok ? FirstStepNotTaken(before, m_record) : -1;
        // A step that did not take counts as incomplete: no record row is added, and an error box
        // follows instead of ShowWriteResult.
        if (notTaken >= 0) {
            AddInfo(LoadMessage(Msg::AnswerDiffers, {WriteStepCaption(size_t(notTaken))}), ColorFailure());
        } else if (ok) {
            // Only a complete write gets its row.
            if (!AppendSettingRecord(m_record,
                                     identityOnly ? SettingRecordKind::WriteID : SettingRecordKind::Write,
                                     m_applicationFolder, Config().FactoryRecordSuffix,
                                     QDateTime::currentDateTime(), &recordError)) {
                recordFailed = true;
                ReportRecordFailure(recordError);
            }
            AddInfo(LoadMessage(Msg::InstrumentUploadComplete), ColorProgress());
            // The held user gas edits are listed in the failure color, because the instrument does
            // not have them yet.
            for (const QString &line : heldLines)
                AddInfo(line, ColorFailure());
        } else {
            // The link's refusal text, when it has one, is shown before the general failure
            // message.
            if (!m_link->WriteRefusal().isEmpty())
                AddInfo(m_link->WriteRefusal(), ColorFailure());
            AddInfo(LoadMessage(Msg::UploadFailed), ColorFailure());
            m_link->AddLog(LoadMessage(Msg::UploadFailedLog, {Now()}));
        }
    }
    // Raised after SetInstrument, so the held rows stay flagged for a later write.
    kept.Raise(m_record);
    SetWindowBusy(false);
    // The dialog is closed and the status refreshed before any result box appears.
    CloseUpload();
    RefreshStatus();
    if (notTaken >= 0)
        Asker().Tell(this, LoadMessage(Msg::AnswerDiffers, {WriteStepCaption(size_t(notTaken))}), LoadMessage(Msg::UploadTitle),
                     AskIcon::Error);
    else
        ShowWriteResult(ok, before, recordFailed, recordError, heldLines);
}

void frmMain::ShowWriteResult(bool ok, const clsInstrument &before, bool recordFailed,
                              const QString &recordError, const QStringList &heldLines)
{
    if (ok) {
        // The success text is followed by the held lines, one per line.
        const QString done = (QStringList{LoadMessage(Msg::UploadComplete)} + heldLines).join(QLatin1Char('\n'));
        if (!recordFailed) {
            Asker().Tell(this, done, LoadMessage(Msg::UploadTitle), AskIcon::Information);
            return;
        }
        // A successful write whose record row failed gets a warning that names the full file path
        // and the error.
        const QString file = QDir::toNativeSeparators(
            JoinPath(m_applicationFolder, SettingRecordFileName(Config().FactoryRecordSuffix)));
        Asker().Tell(this,
                     done + QStringLiteral("\n\n") + LoadMessage(Msg::RecordRowNotAdded) + QStringLiteral("\n")
                         + LoadMessage(Msg::FileCannotBeWritten, {file, recordError}),
                     LoadMessage(Msg::UploadTitle), AskIcon::Warning);
        return;
    }
    // Stopped after some settings went out: the instrument holds a mix.
    const int last = LastStepWritten(before, m_record);
    if (last >= 0) {
        const QString text =
            LoadMessage(m_link->Cancel() ? Msg::WriteCanceledPartWay : Msg::WriteStoppedPartWay, {WriteStepCaption(size_t(last))});
        AddInfo(text, ColorFailure());
        Asker().Tell(this, text, LoadMessage(Msg::UploadTitle), AskIcon::Error);
    } else if (!m_link->WriteRefusal().isEmpty()) {
        Asker().Tell(this, m_link->WriteRefusal(), LoadMessage(Msg::UploadTitle), AskIcon::Error);
    } else {
        Asker().Tell(this, LoadMessage(m_link->Cancel() ? Msg::CommunicationCanceled : Msg::UploadFailed), LoadMessage(Msg::UploadTitle), AskIcon::Error);
    }
}

void frmMain::SetClock()
{
    if (!Asker().AskYesNo(this, LoadMessage(Msg::UpdateConfirm), LoadMessage(Msg::UpdateTitle), AskIcon::Question))
        return;
    ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));
    m_link->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
    AddInfo(LoadMessage(Msg::InformationUpload), ColorProgress());
    bool ok = false;
    SetWindowBusy(true);
    {
        WaitCursor hourglass;
        // Sends the PC time as it is at the moment of the call.
        ok = m_link->SetDateTime(QDateTime::currentDateTime());
    }
    SetWindowBusy(false);
    if (ok) {
        // The instrument now runs on the PC's time.
        m_record.SysDateOffset(0);
        AddInfo(LoadMessage(Msg::InstrumentUploadComplete), ColorProgress());
    } else {
        AddInfo(LoadMessage(Msg::SetDateTimeFailed), ColorFailure());
        m_link->AddLog(LoadMessage(Msg::UploadFailedLog, {Now()}));
    }
    // The progress dialog is closed before the result box appears.
    CloseUpload();
    if (ok)
        Asker().Tell(this, LoadMessage(Msg::UploadComplete), LoadMessage(Msg::UploadTitle), AskIcon::Information);
    else
        Asker().Tell(this, LoadMessage(Msg::SetDateTimeFailed), LoadMessage(Msg::UploadTitle), AskIcon::Error);
}
