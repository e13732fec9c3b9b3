#pragma once
// Reads the rows of setting-record and calibration-record CSV files (as this
// program writes them: UTF-8 with or without a byte-order mark, the header in
// English or Japanese, CR LF or LF, quoted fields) back into history events,
// with the ids the live recording gives the same rows, so importing rows that
// were already recorded, or importing a file twice, adds nothing. A
// calibration run is the consecutive rows with the same PC time, serial and
// kind, channels ascending; it becomes one event.
//
// Files are read as a stream and stored in batches: a file of a million rows
// never sits in memory whole.

#include "history/history_event.h"

#include <QString>

#include <functional>

class QIODevice;
class HistoryStore;

// A line that was not imported, and why (in the active language).
struct HistoryImportRefusal {
    QString file;
    qint64 line = 0;    // 1-based
    QString reason;
};

using HistoryEventSink = std::function<bool(HistoryEvent &&event)>;
using HistoryRefusalSink = std::function<void(const HistoryImportRefusal &refusal)>;

// Reads one record file from `device`, naming it `fileName` in refusals.
// Each complete event goes to `events` in file order (a false return stops
// the reading), each refused line to `refused`; `rowsRead` counts the data
// rows (the header and empty lines not). A file whose first line is no
// record header is refused at line 1 and nothing of it is read. False when
// the reading was stopped by `events`.
bool ReadHistoryRecord(QIODevice &device, const QString &fileName, const HistoryEventSink &events,
                       const HistoryRefusalSink &refused, qint64 *rowsRead);

// Imports record files into a history database, in batches of `batchSize` events.
class HistoryImporter {
public:
    explicit HistoryImporter(HistoryStore &store, int batchSize = 50000);

    enum class Outcome { Done, Unreadable, NotStored };
    // Reads the file and stores its events. Unreadable: the file could not
    // be opened or read (`error` says why); NotStored: the database refused a
    // batch (`error` says why; the batches before it stay stored).
    Outcome ImportFile(const QString &path, const HistoryRefusalSink &refused, QString *error);

    qint64 RowsRead() const { return m_rowsRead; }
    qint64 RowsRefused() const { return m_rowsRefused; }
    qint64 EventsAdded() const { return m_eventsAdded; }

private:

    HistoryStore &m_store;
    int m_batchSize;
    qint64 m_rowsRead = 0;
    qint64 m_rowsRefused = 0;
    qint64 m_eventsAdded = 0;
};
