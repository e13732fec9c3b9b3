// Test helper: writes made-up events into a history database through the
// recorder, as one of several programs sharing the database does.
//   kq_history_writer DATABASE WORK_FOLDER FIRST COUNT
// Event n (FIRST <= n < FIRST + COUNT) is ConcurrentEvent(n). Exit 0 when
// every event was stored; otherwise 1, with each failure on standard error.
#include "history/concurrent_events.h"
#include "history/history_recorder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool firstOk = false, countOk = false;
    const int first = args.value(3).toInt(&firstOk);
    const int count = args.value(4).toInt(&countOk);
    if (args.size() != 5 || !firstOk || !countOk) {
        std::fprintf(stderr, "usage: kq_history_writer DATABASE WORK_FOLDER FIRST COUNT\n");
        return 2;
    }
    DatabaseLocation location;
    QString error;
    if (!ParseDatabaseLocation(args[1], args[2], &location, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    HistoryRecorder recorder(args[2], location);
    int failures = 0;
    for (int n = first; n < first + count; ++n) {
        const HistoryOutcome outcome = recorder.Record(ConcurrentEvent(n));
        if (!outcome.stored) {
            ++failures;
            std::fprintf(stderr, "event %d not stored (%s): %s\n", n, outcome.spooled ? "spooled" : "lost",
                         qPrintable(outcome.message));
        }
    }
    return failures == 0 ? 0 : 1;
}
