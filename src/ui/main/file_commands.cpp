// "Load local file" and "Store local file": the record's settings to and
// from a setting file (".seq") chosen in a file dialog; the rows of the
// setting record.

#include "messages/messages.h"
#include "messages/unwritable_value_text.h"
#include "app/setting_file_text.h"
#include "app/setting_record.h"
#include "ui/common/asker.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "instrument/command_set.h"
#include "instrument/setting_file.h"
#include "link/kqif.h"
#include "history/history_event.h"
#include "ui/common/file_chooser.h"
#include "ui/common/history_log.h"
#include "instrument/instrument.h"
#include "ui/main/command_host.h"
#include "ui/main/file_commands.h"

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>

namespace {

// Builds the request for both setting file dialogs; only `save` and the caption differ, and the
// dialog starts in the folder passed, which ChooseSettingFile gives as the working folder.
FileDialogRequest SettingFileDialog(bool save, const QString &caption, const QString &folder)
{
    FileDialogRequest request;
    request.save = save;
    request.caption = caption;
    request.suggested = folder;
    request.filters = {QStringLiteral("All files (*)"), QStringLiteral("Config Data (*.seq)")};
    // Counted from zero, index 1 is the .seq filter, so setting files are offered first and "All
    // files" is one choice away.
    request.selectedFilter = 1;
    request.defaultSuffix = QStringLiteral("seq");
    return request;
}

} // namespace

FileCommands::FileCommands(CommandHost &host) : m_host(host) {}

QString FileCommands::RecordPath() const
{
    // The file name follows the suffix the user edits in the main window's suffix box, so a new
    // suffix sends rows to another record file.
    return JoinPath(m_host.ApplicationFolder(), SettingRecordFileName(Config().FactoryRecordSuffix));
}

bool FileCommands::AppendRecord(SettingRecordKind kind, QString *error)
{
    // The row and the history event of the same moment: the event's id is the row's.
    const QDateTime now = QDateTime::currentDateTime();
    // The history event below is recorded whether or not the row was added; only a failed row is
    // reported and returned.
    const bool appended = AppendSettingRecord(m_host.Record(), kind, m_host.ApplicationFolder(),
                                              Config().FactoryRecordSuffix, now, error);
    if (!appended)
        ReportRecordFailure(*error);
    RecordInHistory(m_host, SettingHistoryEvent(m_host.Record(), kind, now));
    return appended;
}

void FileCommands::ReportRecordFailure(const QString &error)
{
    const QString name = SettingRecordFileName(Config().FactoryRecordSuffix);
    m_host.AddInfo(LoadMessage(Msg::FileCannotBeWritten, {name, error}), WindowHost::ColorFailure());
}

QString FileCommands::ChooseSettingFile(bool save, const QString &caption)
{
    return ChooseFile(m_host.HostWindow(), SettingFileDialog(save, caption, m_host.ApplicationFolder()));
}

void FileCommands::ReportFailure(const QString &text)
{
    m_host.AddInfo(text, WindowHost::ColorFailure());
    // The log keeps the text after the box is gone; the box makes the user see it before going on.
    Asker().Tell(m_host.HostWindow(), text, LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
}

void FileCommands::cmdExportSetting_Click()
{
    const QString path = ChooseSettingFile(true, LoadMessage(Msg::StoreLocalFile));
    if (path.isEmpty())
        return;
    QString error;
    UnwritableValue refused;
    if (!ExportSettings(m_host.Record(), path, &error, &refused)) {
        // A value the setting file cannot hold is named by UnwritableValueText; when `refused`
        // carries no code, the export's own error text is shown instead.
        const QString text = LoadMessage(
            Msg::FileCannotBeWritten, {QDir::toNativeSeparators(path), refused.code.isEmpty() ? error : UnwritableValueText(refused)});
        ReportFailure(text);
        return;
    }
    m_host.AddInfo(LoadMessage(Msg::SettingFileWritten, {QDir::toNativeSeparators(path)}), WindowHost::ColorProgress());
}

void FileCommands::cmdImportSetting_Click()
{
    const QString path = ChooseSettingFile(false, LoadMessage(Msg::LoadLocalFile));
    // An empty path is a cancelled dialog: nothing changes and nothing is logged.
    if (path.isEmpty())
        return;
    LoadSettingFile(path);
}

bool FileCommands::LoadSettingFile(const QString &path)
{
    SettingFileError fault;
    bool ok = false;
    // The busy state and wait cursor cover only the import; both are undone before any box below,
    // so a failure box appears with a normal cursor and an enabled window.
    m_host.SetWindowBusy(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The file is read once and checked whole before the record changes: a
    // bad file, or one without a single setting, leaves it as it was.
    ok = ImportSettings(m_host.Record(), path, &fault);
    if (ok) {
        // The link is pointed at the changed record and set to Done, as on the window's first
        // activation.
        m_host.Link()->Instrument(&m_host.Record());
        m_host.Link()->Status(LinkStatus::Done);
        // A gas the file switched off but the configuration locks is switched back on: with gas 2
        // disabled in the file and GasLocked[2] true, gas 2 ends enabled. Gases 0 to 3 are
        // checked.
        for (int g = 0; g < 4; ++g)
            if (!m_host.Record().GasEnabled(g) && Config().GasLocked[size_t(g)])
                m_host.Record().GasEnabled(g, true);
        m_host.ShowRecordSuffix();
        m_host.RefreshStatus();
    }
    QGuiApplication::restoreOverrideCursor();
    m_host.SetWindowBusy(false);

    if (!ok) {
        ReportFailure(SettingFileErrorText(fault));
        return false;
    }
    m_host.AddInfo(LoadMessage(Msg::SettingFileLoaded, {QDir::toNativeSeparators(path)}), WindowHost::ColorProgress());
    // Control states are refreshed only after a load that worked; a refused file leaves them as
    // they were.
    m_host.UpdateControlStates();
    return true;
}
