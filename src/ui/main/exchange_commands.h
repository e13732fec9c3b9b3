#pragma once
// The instrument exchange of the main window: information download (with
// and without the setting record), power off, "Update", "Update ID" and
// "Date/Time Set". Each command runs its whole flow: questions, the link
// calls, the log lines and the result box.

#include <QStringList>

class CommandHost;
class FileCommands;
class clsInstrument;

class ExchangeCommands
{
public:
    // `files` adds the setting record rows.
    ExchangeCommands(CommandHost &host, FileCommands &files);

    // "Information Download": the read under the progress dialog.
    void ReadInformation();
    // The information download; `succeeded` tells whether the read worked.
    // False when it was cancelled.
    bool DownloadInformation(bool *succeeded = nullptr);
    // "Information Download and Save": the read and its setting record row.
    void InformationGetAndSave();
    // A line when the instrument's clock is more than a day off.
    void CheckClockOffset();
    void PowerOff();
    // The checks before "Update": 0 when they pass, else the message shown.
    int RunUpdateChecks();
    // "Update" (all settings) or "Update ID" (the identity only).
    void WriteSettings(bool identityOnly);
    // "Date/Time Set".
    void SetClock();

private:
    // The result box of "Update" or "Update ID": `before` is the record as
    // the write began; `recordFailed` with `recordError` when its setting
    // record row could not be added.
    void ShowWriteResult(bool ok, const clsInstrument &before, bool recordFailed, const QString &recordError,
                         const QStringList &heldLines = {});

    CommandHost &m_host;
    FileCommands &m_files;
};
