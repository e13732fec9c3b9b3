#pragma once
// What a write will change: the settings the write-all sequence is about to
// send (its steps' change flags) whose value as written on the wire differs
// from the record as last read from the instrument, with the captions and
// value texts the program shows. Widget-free: the main window's confirmation and the
// command-line tool's dry run list the same entries.

#include "app/update_checks.h"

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
