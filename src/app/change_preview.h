#pragma once
// What a write will change: the settings the write-all sequence is about to
// send (its steps' change flags) whose value as written on the wire differs
// from the record as last read from the instrument, with the captions and
// value texts the program shows. Widget-free: the main window's confirmation and the
// command-line tool's dry run list the same entries.

#include "instrument/instrument.h"
#include "app/update_checks.h"

#include <QString>
#include <QStringList>
#include <vector>

struct PreviewEntry
{
    QString setting; // caption in the active language
    QString old;     // as read from the instrument
    QString now;     // as it will be written
    bool quoted = false; // free text (identity, names, station entries)
    int station = -1;    // station entry 0..255; -1 for a setting
    bool held = false;   // not written: no channel uses the user gas
};

// The entries `written` (with its change flags raised) would change on an
// instrument that holds `read`, in write order; unchanged ones left out.
// The user gas rows of `held` (left out by "Update") are listed as well,
// marked held.
std::vector<PreviewEntry> ChangePreview(const clsInstrument &read, const clsInstrument &written,
                                        const UserGasHold &held = {});

// How many settings and station entries of `entries` the write sends.
void CountSent(const std::vector<PreviewEntry> &entries, int *settings, int *stations);

// "caption: old → new" (free text in double quotes, so blanks show), with
// "(not written: no channel uses the user gas)" for a held entry.
QString PreviewLine(const PreviewEntry &entry);

// One line per entry, or the "nothing differs" message when there are none.
QStringList PreviewLines(const std::vector<PreviewEntry> &entries);

// Why what the instrument holds is not known (see AsReadRecord).
enum class AsReadLoss {
    NeverRead,   // not read since the program started
    Defaults,    // restored to its defaults
    PowerOff,    // switched off
    Reconnected, // the connection was lost (it may be another instrument now)
};

// What the instrument holds as far as the program knows: the record as last
// read, renewed by every write with what that write sent. The change
// preview compares with it; after anything that may have changed the
// instrument behind the program's back it is forgotten, with the reason.
class AsReadRecord
{
public:
    bool Known() const { return m_known; }
    AsReadLoss Loss() const { return m_loss; }
    const clsInstrument &Record() const { return m_record; }

    // After a complete read of the instrument into `record`.
    void Read(const clsInstrument &record);
    // After a write, complete or not: `before` is the record as the write
    // began (its change flags say what was to be sent), `after` as it ended
    // (the flags of the steps written are lowered). The values of the steps
    // written become what the instrument holds.
    void Written(const clsInstrument &before, const clsInstrument &after);
    void Forget(AsReadLoss why);
    // The last calibration of every channel as `record` holds it: read from
    // the instrument after a calibration, never edited.
    void TakeCalibrationResults(const clsInstrument &record);

private:
    clsInstrument m_record;
    bool m_known = false;
    AsReadLoss m_loss = AsReadLoss::NeverRead;
};

// Why the instrument's settings cannot be compared, in the active language.
QString AsReadLossText(AsReadLoss why);

// The confirmation's list: the preview against what the instrument holds,
// or, when that is not known, why it is not.
QStringList PreviewLines(const AsReadRecord &instrument, const clsInstrument &written);

// Settings of `record` not on the instrument: what "Update" and "Update ID"
// would change. 0 when the instrument's settings are not known.
int UnwrittenSettings(const AsReadRecord &instrument, const clsInstrument &record);

// Index (into WriteAllSteps()) of the last step a write sent successfully:
// flagged in `before`, no longer flagged in `after`. -1 when none.
int LastStepWritten(const clsInstrument &before, const clsInstrument &after);

// Index of the first step that needs an exact echo (the levels) which
// `before` flagged and `after` still flags: on a write that succeeded, a
// step the instrument answered with other values than were sent. -1 when none.
int FirstStepNotTaken(const clsInstrument &before, const clsInstrument &after);

// What step `index` of WriteAllSteps() writes, as the preview names it.
QString WriteStepCaption(size_t index);
