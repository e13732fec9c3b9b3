#pragma once
// The main window's file commands: "Store local file" and "Load local
// file" (setting files), and the rows of the setting record.

#include "app/setting_record.h"

#include <QString>

class CommandHost;

class FileCommands
{
public:
    explicit FileCommands(CommandHost &host);

    // "Store local file": the record's settings into a file the user chooses.
    void cmdExportSetting_Click();
    // "Load local file": a setting file into the record, checked whole first.
    void cmdImportSetting_Click();
    // The setting file at `path` into the record, as "Load local file" loads
    // it; a refused file is said and leaves the record as it was.
    bool LoadSettingFile(const QString &path);

    // Adds a row of `kind` for the record to the setting record. A failure
    // is said in the information log and returned in *error.
    bool AppendRecord(SettingRecordKind kind, QString *error);
    // The setting record file of the configured suffix.
    QString RecordPath() const;

private:
    // The file dialog for a setting file, in the working folder.
    QString ChooseSettingFile(bool save, const QString &caption);
    // A failure in the information log and in a box.
    void ReportFailure(const QString &text);
    void ReportRecordFailure(const QString &error);

    CommandHost &m_host;
};
