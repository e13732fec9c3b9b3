#pragma once
// Copying the changed part of one instrument record into another: what a
// dialog that edits a working copy hands back when the user confirms.

class clsInstrument;

// Copies every field whose change flag is raised in `from` into `to`
// through `to`'s setters, so `to` raises the same flags. Fields without a
// flag, and the flow level and pressure offset (which belong to one unit and
// are never written by the program), are not copied.
void CopyChangedFields(const clsInstrument &from, clsInstrument &to);

// Channel `g`'s gas configuration (name, full scale, digit, decimals, unit,
// enabled), which travels as one block.
void CopyGasConfiguration(const clsInstrument &from, clsInstrument &to, int g);

// Raised change flags of the identity items, the general settings and the two
// sensor-table rows (what the factory dialog can change, station entries
// apart).
int RaisedSettingFlags(const clsInstrument &record);
// Raised change flags of station list entries.
int RaisedStationFlags(const clsInstrument &record);
