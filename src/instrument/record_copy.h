#pragma once
// Copying the changed part of one instrument record into another: what a
// dialog that edits a working copy hands back when the user confirms.

class clsInstrument;

// Copies every field whose change flag is raised in `from` into `to`
// through `to`'s setters, so `to` raises the same flags. Fields without a
// flag, and the flow level and pressure offset (which belong to one unit and
// are never written by the program), are not copied.
void CopyChangedFields(const clsInstrument &from, clsInstrument &to);
