#pragma once
// Records an event of a window's flow in the history the host keeps, and says
// in the information log what the user must know: in red when the event could
// not be stored (kept in the spool for later, or lost), and how many spooled
// events were delivered. The action itself has completed either way.

class WindowHost;
struct HistoryEvent;

void RecordInHistory(WindowHost &host, const HistoryEvent &event);
