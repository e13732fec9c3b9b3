// The instrument exchange of the main window: information download (with
// and without the setting record), power off, "Update", "Update ID" and
// "Date/Time Set".

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/setting_record.h"
#include "ui/common/asker.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "link/kqif.h"
#include "link/serial_log.h"
#include "ui/common/widget_utilities.h"
#include "ui/common/window_openers.h"
#include "ui/main/exchange_commands.h"
#include "instrument/instrument.h"
#include "ui/main/command_host.h"
#include "ui/main/file_commands.h"

#include <QDateTime>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <cmath>

namespace {

// Hourglass for the lifetime of the object.
class WaitCursor
{
public:
    // Because the destructor restores the cursor, every return of a scope that holds one, early or
    // not, undoes the hourglass. Copies are deleted so that one set is never matched by two
    // restores.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QString Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// Gives whole seconds from start to now, used for the elapsed time in the finish log lines.
qint64 SecondsSince(const QDateTime &start)
{
    return start.secsTo(QDateTime::currentDateTime());
}

} // namespace

ExchangeCommands::ExchangeCommands(CommandHost &host, FileCommands &files) : m_host(host), m_files(files) {}

// ------------------------------------------------------------------ buttons

void ExchangeCommands::ReadInformation()
{
    // DownloadInformation returns false only on a cancel. So control states are refreshed after a
    // read, a failed read, or no connection, but not after a cancel.
    bool result = false;
    {
        m_host.SetCommandFramesEnabled(false);
        m_host.ShowUpload(LoadMessage(Msg::Download), QString());
        result = DownloadInformation();
        m_host.CloseUpload();
        m_host.SetCommandFramesEnabled(true);
    }
    if (result)
        m_host.UpdateControlStates();
}

// ------------------------------------------------------------------ information download

bool ExchangeCommands::DownloadInformation(bool *succeeded)
{
    // succeeded is cleared first, so it is true only on the path where the instrument was fully
    // read.
    if (succeeded)
        *succeeded = false;
    WaitCursor hourglass;
    // No connection returns true: it is not a cancel, and the caller goes on to refresh states.
    if (!m_host.Link()->Connected()) {
        m_host.AddInfo(LoadMessage(Msg::NoResponseDownload), WindowHost::ColorFailure());
        m_host.Link()->AddLog(LoadMessage(Msg::DownloadNoResponseLog, {}));
        return true;
    }

    m_host.AddInfo(LoadMessage(Msg::InformationDownload), WindowHost::ColorProgress());
    m_host.Link()->AddLog(LoadMessage(Msg::DownloadStartLog, {Now()}));
    const QDateTime start = QDateTime::currentDateTime();

    if (m_host.Link()->GetInstrument(&m_host.Record())) {
        m_host.Record().CommFlags(-1);
        m_host.Record().ImportFlag(-1);
        // A channel the configuration locks on stays on: an edit, which the
        // instrument does not hold.
        std::array<bool, 4> lockedOn{};
        // If gas 2 is off on the instrument and GasLocked[2] is set, the record shows it on. The
        // asRead copy shows it off, so the difference stays an edit for the next write.
        for (int g = 0; g < 4; ++g) {
            lockedOn[size_t(g)] = !m_host.Record().GasEnabled(g) && Config().GasLocked[size_t(g)];
            if (lockedOn[size_t(g)])
                m_host.Record().GasEnabled(g, true);
        }
        m_host.ShowRecordSuffix();
        m_host.RefreshStatus();
        // The latest history is fetched into the record before the copy, so the as-read state
        // includes it.
        m_host.Link()->GetLatestHistory(&m_host.Record());
        clsInstrument asRead = m_host.Record();
        for (int g = 0; g < 4; ++g)
            if (lockedOn[size_t(g)])
                asRead.GasEnabled(g, false);
        // The as-read copy, without the locked-on edits, becomes the base that later change
        // previews compare against.
        m_host.Instrument().Read(asRead);
        m_host.ShowAdValues();
        m_host.AddInfo(LoadMessage(Msg::InformationDownloadComplete), WindowHost::ColorProgress());
        NoteInstrumentInFleet(m_host, m_host.Record().SerialNo(), Config().FleetDueDays);
        m_host.InstrumentRead();
        m_host.Link()->AddLog(LoadMessage(Msg::DownloadFinishedLog, {Now(), ElapsedText(SecondsSince(start))}));
        if (succeeded)
            *succeeded = true;
        return true;
    }

    // A cancel returns false, so callers stop: no control refresh and no record row.
    if (m_host.Link()->Cancel()) {
        m_host.AddInfo(LoadMessage(Msg::CommunicationCanceled), WindowHost::ColorFailure());
        m_host.Link()->AddLog(LoadMessage(Msg::ProcessCanceledLog, {Now()}));
        return false;
    }

    // A failed read is a failure whether or not some replies came back.
    m_host.AddInfo(LoadMessage(Msg::InformationDownloadFailed), WindowHost::ColorFailure());
    m_host.Link()->AddLog(LoadMessage(Msg::DownloadFailLineLog));
    // This extra date message appears only when the failing line is exactly that reply.
    if (m_host.Record().FailLine() == QLatin1String("HC,R"))
        m_host.AddInfo(LoadMessage(Msg::DateInvalid), WindowHost::ColorFailure());
    m_host.Link()->AddLog(LoadMessage(Msg::DownloadFailedLog, {Now(), ElapsedText(SecondsSince(start))}));
    return true;
}

void ExchangeCommands::InformationGetAndSave()
{
    // The suffix is checked for characters that file names cannot hold. This happens before any
    // exchange, and focus moves to the suffix field when one is found.
    static const QString forbidden = QStringLiteral("\\/:|<>*?\"");
    const QString suffix = Config().FactoryRecordSuffix;
    for (QChar ch : suffix) {
        if (forbidden.contains(ch)) {
            Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::BadFileNameCharacter), LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
            m_host.FocusRecordSuffix();
            return;
        }
    }

    bool succeeded = false;
    m_host.SetCommandFramesEnabled(false);
    m_host.ShowUpload(LoadMessage(Msg::Download), QString());
    const bool result = DownloadInformation(&succeeded);
    m_host.CloseUpload();
    m_host.SetCommandFramesEnabled(true);
    // After a cancel nothing more happens, not even a refresh of control states.
    if (!result)
        return;
    m_host.UpdateControlStates();
    // The record gets a "Read" row only for an instrument actually read.
    if (!succeeded)
        return;
    QString error;
    // A failed append ends the method quietly, with no message that the record was written.
    if (!m_files.AppendRecord(SettingRecordKind::Read, &error))
        return;
    const QString written = m_files.RecordPath();
    m_host.AddInfo(LoadMessage(Msg::SettingRecordWritten, {QDir::toNativeSeparators(written)}), WindowHost::ColorProgress());
}

void ExchangeCommands::CheckClockOffset()
{
    // The magnitude is compared with 1, so an offset of 1.5 or -2 is reported and an offset of 1
    // is not.
    if (std::fabs(m_host.Record().SysDateOffset()) > 1)
        m_host.AddInfo(LoadMessage(Msg::DateMismatch), WindowHost::ColorFailure());
}

// ------------------------------------------------------------------ power off

void ExchangeCommands::PowerOff()
{
    if (!Asker().AskYesNo(m_host.HostWindow(), LoadMessage(Msg::PowerOffConfirm), LoadMessage(Msg::PowerOffTitle), AskIcon::Question))
        return;
    // The window stays busy for the whole exchange. The inner scope ends the hourglass before busy
    // is cleared.
    m_host.SetWindowBusy(true);
    bool restart = false;
    {
        WaitCursor hourglass;
        if (!m_host.Link()->Connected()) {
            m_host.AddInfo(LoadMessage(Msg::NoResponsePowerOff), WindowHost::ColorFailure());
        } else {
            m_host.AddInfo(LoadMessage(Msg::AutoPowerOff), WindowHost::ColorProgress());
            const bool off = m_host.Link()->BodyPowerOff();
            // Switched off (or maybe so): what it holds next time is read anew.
            if (off || m_host.Link()->ReplySeen())
                m_host.Instrument().Forget(AsReadLoss::PowerOff);
            // Only a confirmed power off restarts the window. A reply seen without confirmation
            // still reports completion but does not restart.
            if (off) {
                m_host.AddInfo(LoadMessage(Msg::AutoPowerOffComplete), WindowHost::ColorProgress());
                restart = true;
            } else if (m_host.Link()->ReplySeen()) {
                m_host.AddInfo(LoadMessage(Msg::AutoPowerOffComplete), WindowHost::ColorProgress());
            } else {
                m_host.AddInfo(LoadMessage(Msg::AutoPowerOffFailed), WindowHost::ColorFailure());
            }
        }
    }
    m_host.SetWindowBusy(false);
    // StartOver runs after busy has been cleared and the cursor restored.
    if (restart)
        m_host.StartOver();
}

// ------------------------------------------------------------------ writes

int ExchangeCommands::RunUpdateChecks()
{
    return ::RunUpdateChecks(m_host.Record());
}

void ExchangeCommands::WriteSettings(bool identityOnly)
{
    // A non-zero result is a message id. It is shown as the error text, and its title comes from
    // UpdateCheckTitle.
    const int failed = RunUpdateChecks();
    if (failed != 0) {
        m_host.MarkDoubtfulCells();
        Asker().Tell(m_host.HostWindow(), LoadMessage(failed), LoadMessage(UpdateCheckTitle(failed)),
                     AskIcon::Error);
        return;
    }
    // The confirmation lists what the write will change on the instrument,
    // and the user gas edits "Update" leaves out.
    clsInstrument flagged = m_host.Record();
    UserGasHold held;
    // An identity-only write flags only the ID steps and holds no user gas rows, so held stays
    // empty.
    if (identityOnly)
        FlagForUpdateId(flagged);
    else
        held = FlagForUpdate(flagged);
    QStringList heldLines;
    QStringList previewLines;
    // Without a known read there is nothing to compare against. The preview is then just the
    // reason the read was lost, and no held lines are listed.
    if (m_host.Instrument().Known()) {
        const std::vector<PreviewEntry> preview = ChangePreview(m_host.Instrument().Record(), flagged, held);
        for (const PreviewEntry &entry : preview)
            if (entry.held)
                heldLines << PreviewLine(entry);
        previewLines = PreviewLines(preview);
    } else {
        previewLines << AsReadLossText(m_host.Instrument().Loss());
    }
    const QString question = previewLines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + LoadMessage(Msg::UpdateConfirm);
    if (!Asker().AskYesNo(m_host.HostWindow(), question, LoadMessage(Msg::UpdateTitle), AskIcon::Question))
        return;
    m_host.ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));

    // The user gas rows the write leaves out stay flagged for a later one.
    const UserGasHold kept = identityOnly ? FlagForUpdateId(m_host.Record()) : FlagForUpdate(m_host.Record());
    // The snapshot is taken after the real record is flagged. Written, FirstStepNotTaken and
    // LastStepWritten then compare what was meant to go out with what the link left.
    const clsInstrument before = m_host.Record();

    bool ok = false;
    // -1 means every step took, or the write failed before a step could be checked.
    int notTaken = -1;
    bool recordFailed = false;
    QString recordError;
    m_host.SetWindowBusy(true);
    {
        WaitCursor hourglass;
        m_host.Link()->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
        m_host.AddInfo(LoadMessage(Msg::InformationUpload), WindowHost::ColorProgress());
        // The link updates the record in place as it writes, and flags that stay raised mark steps
        // that did not take.
        ok = m_host.Link()->SetInstrument(&m_host.Record());
        // What was sent, completely or up to a failed step, is on the instrument.
        m_host.Instrument().Written(before, m_host.Record());
        // A step the instrument answered with other values than were sent
        // (its flags are still raised) did not take: the write is not complete.
        notTaken = ok ? FirstStepNotTaken(before, m_host.Record()) : -1;
        if (notTaken >= 0) {
            m_host.AddInfo(LoadMessage(Msg::AnswerDiffers, {WriteStepCaption(size_t(notTaken))}), WindowHost::ColorFailure());
        } else if (ok) {
            // Only a complete write gets its row.
            if (!m_files.AppendRecord(identityOnly ? SettingRecordKind::WriteID : SettingRecordKind::Write,
                                      &recordError))
                recordFailed = true;
            m_host.AddInfo(LoadMessage(Msg::InstrumentUploadComplete), WindowHost::ColorProgress());
            for (const QString &line : heldLines)
                m_host.AddInfo(line, WindowHost::ColorFailure());
        } else {
            if (!m_host.Link()->WriteRefusal().isEmpty())
                m_host.AddInfo(m_host.Link()->WriteRefusal(), WindowHost::ColorFailure());
            m_host.AddInfo(LoadMessage(Msg::UploadFailed), WindowHost::ColorFailure());
            m_host.Link()->AddLog(LoadMessage(Msg::UploadFailedLog, {Now()}));
        }
    }
    // The held user gas rows are flagged again whatever the outcome, so a later "Update" still
    // sends them.
    kept.Raise(m_host.Record());
    m_host.SetWindowBusy(false);
    m_host.CloseUpload();
    m_host.RefreshStatus();
    // A step that did not take gets its own error box. Every other outcome goes to
    // ShowWriteResult.
    if (notTaken >= 0)
        Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::AnswerDiffers, {WriteStepCaption(size_t(notTaken))}), LoadMessage(Msg::UploadTitle),
                     AskIcon::Error);
    else
        ShowWriteResult(ok, before, recordFailed, recordError, heldLines);
}

void ExchangeCommands::ShowWriteResult(bool ok, const clsInstrument &before, bool recordFailed,
                              const QString &recordError, const QStringList &heldLines)
{
    if (ok) {
        // The held user gas lines follow the completion text, so the user sees what was left for
        // later.
        const QString done = (QStringList{LoadMessage(Msg::UploadComplete)} + heldLines).join(QLatin1Char('\n'));
        if (!recordFailed) {
            Asker().Tell(m_host.HostWindow(), done, LoadMessage(Msg::UploadTitle), AskIcon::Information);
            return;
        }
        const QString file = QDir::toNativeSeparators(m_files.RecordPath());
        Asker().Tell(m_host.HostWindow(),
                     done + QStringLiteral("\n\n") + LoadMessage(Msg::RecordRowNotAdded) + QStringLiteral("\n")
                         + LoadMessage(Msg::FileCannotBeWritten, {file, recordError}),
                     LoadMessage(Msg::UploadTitle), AskIcon::Warning);
        return;
    }
    // Stopped after some settings went out: the instrument holds a mix.
    const int last = LastStepWritten(before, m_host.Record());
    // A non-negative step means the write stopped after that step. The text says whether a cancel
    // or a failure stopped it.
    if (last >= 0) {
        const QString text =
            LoadMessage(m_host.Link()->Cancel() ? Msg::WriteCanceledPartWay : Msg::WriteStoppedPartWay, {WriteStepCaption(size_t(last))});
        m_host.AddInfo(text, WindowHost::ColorFailure());
        Asker().Tell(m_host.HostWindow(), text, LoadMessage(Msg::UploadTitle), AskIcon::Error);
    } else if (!m_host.Link()->WriteRefusal().isEmpty()) {
        Asker().Tell(m_host.HostWindow(), m_host.Link()->WriteRefusal(), LoadMessage(Msg::UploadTitle), AskIcon::Error);
    } else {
        Asker().Tell(m_host.HostWindow(), LoadMessage(m_host.Link()->Cancel() ? Msg::CommunicationCanceled : Msg::UploadFailed), LoadMessage(Msg::UploadTitle),
                     AskIcon::Error);
    }
}

void ExchangeCommands::SetClock()
{
    // Setting the clock asks the same confirmation question as "Update".
    if (!Asker().AskYesNo(m_host.HostWindow(), LoadMessage(Msg::UpdateConfirm), LoadMessage(Msg::UpdateTitle), AskIcon::Question))
        return;
    m_host.ShowUpload(LoadMessage(Msg::Upload), LoadMessage(Msg::NowUploading));
    m_host.Link()->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
    m_host.AddInfo(LoadMessage(Msg::InformationUpload), WindowHost::ColorProgress());
    bool ok = false;
    m_host.SetWindowBusy(true);
    {
        WaitCursor hourglass;
        // The instrument is sent the PC's time as read at this moment.
        ok = m_host.Link()->SetDateTime(QDateTime::currentDateTime());
    }
    m_host.SetWindowBusy(false);
    // Only a successful set clears the stored clock offset, so CheckClockOffset stays quiet
    // afterward.
    if (ok) {
        // The instrument now runs on the PC's time.
        m_host.Record().SysDateOffset(0);
        m_host.AddInfo(LoadMessage(Msg::InstrumentUploadComplete), WindowHost::ColorProgress());
    } else {
        m_host.AddInfo(LoadMessage(Msg::SetDateTimeFailed), WindowHost::ColorFailure());
        m_host.Link()->AddLog(LoadMessage(Msg::UploadFailedLog, {Now()}));
    }
    m_host.CloseUpload();
    if (ok)
        Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::UploadComplete), LoadMessage(Msg::UploadTitle), AskIcon::Information);
    else
        Asker().Tell(m_host.HostWindow(), LoadMessage(Msg::SetDateTimeFailed), LoadMessage(Msg::UploadTitle), AskIcon::Error);
}
