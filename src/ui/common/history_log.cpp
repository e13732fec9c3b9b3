/*
 * Stores the event through the host's history, logs each resulting notice in failure or message
 * colour, then tells the host.
 */
#include "ui/common/history_log.h"

#include "history/history_notice.h"
#include "ui/common/window_host.h"

void RecordInHistory(WindowHost &host, const HistoryEvent &event)
{
    for (const HistoryNotice &notice : RecordHistoryEvent(host.History(), event))
        host.AddInfo(notice.text, notice.failure ? WindowHost::ColorFailure() : WindowHost::ColorMessage());
    host.HistoryRecorded(event);
}
