#pragma once
// Recording an event from a flow and what the user is told about it: a
// failure (the window's red line, the tool's standard error) naming whether
// the event waits in the spool or is lost, and the number of spooled events
// delivered. The window and the tool say the same.

#include "history/history_recorder.h"

#include <QList>
#include <QString>

struct HistoryNotice {
    QString text;
    bool failure = false;
};

// Whether the serial number names an instrument (not empty, not the
// record's no-value dashes).
bool HistorySerialKnown(const QString &serial);

// Records the event and says what happened; nothing to say when it was
// stored and no spooled event was delivered. An event of an instrument whose
// serial number is not known is not recorded, and that is said.
QList<HistoryNotice> RecordHistoryEvent(HistoryRecorder &recorder, const HistoryEvent &event);
