#pragma once
// Levels a write needs but that hold no value: the warning and alarm of an
// enabled channel 0..3, and the STEL and TWA of an enabled ppm channel 2 or 3.
// The settings grid paints them red and "Update" refuses to write them.

class clsInstrument;

// Whether level `kind` (1 warning .. 4 TWA) of channel g is such a level.
bool IsMissingLevel(const clsInstrument &record, int g, int kind);

// Whether any channel has one.
bool HasMissingLevel(const clsInstrument &record);
