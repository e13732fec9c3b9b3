#pragma once
// What a write will change: the settings the write-all sequence is about to
// send (its steps' change flags) whose shown text differs from the record as
// last read from the instrument, with the captions and value texts the
// program shows. Widget-free: the main window's confirmation and the
// command-line tool's dry run list the same entries.

#include <QString>
#include <QStringList>
#include <vector>

class clsInstrument;

struct PreviewEntry
{
    QString setting; // caption in the active language
    QString old;     // as read from the instrument
    QString now;     // as it will be written
    bool quoted = false; // free text (identity, names, station entries)
};

// The entries `written` (with its change flags raised) would change on an
// instrument that holds `read`, in write order; unchanged ones left out.
std::vector<PreviewEntry> ChangePreview(const clsInstrument &read, const clsInstrument &written);

// "caption: old → new" (free text in double quotes, so blanks show).
QString PreviewLine(const PreviewEntry &entry);

// One line per entry, or the "nothing differs" message when there are none.
QStringList PreviewLines(const std::vector<PreviewEntry> &entries);
