#pragma once
// The read-all command list and the write-all steps, as tables.

#include <QByteArray>
#include <QList>
#include <functional>
#include <vector>

class clsInstrument;

// The read-all list: 323 slots (0..322) of command text, "" for empty slots.
// Slots 0..4 are the identity reads.
const QList<QByteArray> &ReadCommandList();

// One step of the write-all sequence: sent when `gate` holds, built by
// `line`; after a successful write `clearFlags` lowers the flags that gated
// it. The steps Warning..Twa (alarm levels and calibration gas) clear their
// flags only when the reply was the exact echo of the line sent.
struct WriteStep
{
    int number;  // 1..27 (27: one entry of the station list)
    std::function<bool(const clsInstrument &)> gate;
    std::function<QByteArray(const clsInstrument &)> line;
    std::function<void(clsInstrument &)> clearFlags;
    bool clearOnlyOnExactEcho;
};

// Steps 1..26 in order, then 256 x step 27 (station entry k = 0..255).
const std::vector<WriteStep> &WriteAllSteps();
