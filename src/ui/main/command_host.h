#pragma once
// What the main window's command objects may use of it: the host interface
// of its dialogs, plus what the instrument holds as far as the window
// knows, the progress dialog, and the few window states a command changes.
// The commands never touch the window's controls.

#include "ui/common/window_host.h"

class AsReadRecord;
class frmUpload;

class CommandHost : public WindowHost
{
public:
    // What the instrument holds as last read or written, or why that is not
    // known.
    virtual AsReadRecord &Instrument() = 0;
    // The working folder and the default FLASH image file in it.
    virtual QString ApplicationFolder() const = 0;
    virtual QString DataFilePath() const = 0;

    // The progress dialog of a running command; null when none shows.
    virtual void ShowUpload(const QString &caption, const QString &label) = 0;
    virtual void CloseUpload() = 0;
    virtual frmUpload *UploadDialog() const = 0;

    // The command frames and the exit button, on or off.
    virtual void SetCommandFramesEnabled(bool on) = 0;
    // The window's controls off while an operation runs.
    virtual void SetWindowBusy(bool busy) = 0;
    virtual void UpdateControlStates() = 0;
    // Identity boxes, station and interval choices and the grid from the record.
    virtual void RefreshStatus() = 0;
    virtual void ShowAdValues() = 0;
    virtual void MarkDoubtfulCells() = 0;
    // The record suffix box: the configured suffix shown; the focus to it.
    virtual void ShowRecordSuffix() = 0;
    virtual void FocusRecordSuffix() = 0;
    // Whether the logger download reads each block until two reads agree.
    virtual bool VerifyBlocks() const = 0;
    // As after a fresh start: record, configuration and port anew.
    virtual void StartOver() = 0;
    // After a complete read of the instrument: the due state from the
    // history and the comparison with the site template, anew.
    virtual void InstrumentRead() = 0;

protected:
    ~CommandHost() override = default;
};
