// "Load local file" and "Store local file": the record's settings to and
// from a setting file (".seq") chosen in a file dialog.

#include "messages/messages.h"
#include "messages/unwritable_value_text.h"
#include "app/setting_file_text.h"
#include "ui/shell/asker.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "instrument/command_set.h"
#include "instrument/setting_file.h"
#include "link/kqif.h"
#include "ui/common/file_chooser.h"
#include "ui/main/main_window.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

FileDialogRequest SettingFileDialog(bool save, const QString &caption, const QString &folder)
{
    FileDialogRequest request;
    request.save = save;
    request.caption = caption;
    request.suggested = folder;
    request.filters = {QStringLiteral("All files (*)"), QStringLiteral("Config Data (*.seq)")};
    request.selectedFilter = 1;
    request.defaultSuffix = QStringLiteral("seq");
    return request;
}

} // namespace

void frmMain::cmdExportSetting_Click()
{
    const QString path =
        ChooseFile(this, SettingFileDialog(true, cmdExportSetting->text(), m_applicationFolder));
    if (path.isEmpty())
        return;
    QString error;
    UnwritableValue refused;
    if (!ExportSettings(m_record, path, &error, &refused)) {
        const QString text = LoadMessage(
            Msg::FileCannotBeWritten, {QDir::toNativeSeparators(path), refused.code.isEmpty() ? error : UnwritableValueText(refused)});
        AddInfo(text, ColorFailure());
        Asker().Tell(this, text, LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
        return;
    }
    AddInfo(LoadMessage(Msg::SettingFileWritten, {QDir::toNativeSeparators(path)}), ColorProgress());
}

void frmMain::cmdImportSetting_Click()
{
    const QString path =
        ChooseFile(this, SettingFileDialog(false, cmdImportSetting->text(), m_applicationFolder));
    if (path.isEmpty())
        return;

    SettingFileError fault;
    bool ok = false;
    SetWindowBusy(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The file is read once and checked whole before the record changes: a
    // bad file, or one without a single setting, leaves it as it was.
    ok = ImportSettings(m_record, path, &fault);
    if (ok) {
        m_link->Instrument(&m_record);
        m_link->Status(LinkStatus::Done);
        for (int g = 0; g < 4; ++g)
            if (!m_record.GasEnabled(g) && Config().GasLocked[size_t(g)])
                m_record.GasEnabled(g, true);
        txtSuffix->setText(Config().FactoryRecordSuffix);
        RefreshStatus();
    }
    QGuiApplication::restoreOverrideCursor();
    SetWindowBusy(false);

    if (!ok) {
        const QString text = SettingFileErrorText(fault);
        AddInfo(text, ColorFailure());
        Asker().Tell(this, text, LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
        return;
    }
    AddInfo(LoadMessage(Msg::SettingFileLoaded, {QDir::toNativeSeparators(path)}), ColorProgress());
    UpdateControlStates();
}
