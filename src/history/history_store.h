#pragma once
// The history database: SQLite (a file, by default "kq7300.sqlite" in the
// working folder) or a PostgreSQL server, through Qt SQL with one schema and
// one set of queries. Opening applies the schema migrations the database has
// not had yet; a database of a newer schema than this program knows is
// refused and never written.
//
// Besides the events, the database keeps one summary row per instrument
// (latest identity, last seen, last calibration, due date, last bump test),
// updated in the same transaction as each event, so the fleet list never
// scans the events.

#include "history/history_event.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

// Where the history lives. Never holds a password: PostgreSQL takes it from
// ~/.pgpass or PGPASSWORD, as every PostgreSQL client does.
struct DatabaseLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString path;     // SQLite: the file
    QString host;     // PostgreSQL: host name, or a folder for a Unix socket
    int port = 5432;
    QString user;     // empty: the PC user
    QString database;
    // For messages and logs: the file path, or postgresql://user@host:port/db.
    QString Display() const;
};

// "kq7300.sqlite" in `workFolder`.
DatabaseLocation DefaultDatabaseLocation(const QString &workFolder);
// A file path (relative to `workFolder` when not absolute) or
// "postgresql://[user@]host[:port]/dbname". A URL holding a password is
// refused. False with the reason in `error`.
bool ParseDatabaseLocation(const QString &text, const QString &workFolder,
                           DatabaseLocation *location, QString *error);

constexpr int HistorySchemaVersion = 2;

// One instrument of the fleet list.
struct FleetRow {
    QString serial;
    QString station;
    QString user;
    QDateTime lastSeen;
    QDateTime lastCalibration;   // the oldest enabled channel's; invalid when none known
    QDate calibrationDue;        // lastCalibration + calLimit days; invalid when unknown
    int calLimit = 0;            // days
    QDateTime lastBump;          // invalid when none
    QString lastBumpResult;      // "OK", "Failed" or empty
};

enum class DueState { Ok, Due, Overdue, Unknown };
// Overdue when the due date is before `today`, due when it is within
// `dueWithinDays` days of it, unknown without a due date.
DueState FleetDueState(const FleetRow &row, const QDate &today, int dueWithinDays);
// "ok", "due", "overdue" or "unknown".
QString DueStateWord(DueState state);

// The fleet list's sort columns.
enum class FleetColumn { Serial, Station, User, LastSeen, LastCalibration, CalibrationDue, LastBump };

struct FleetQuery {
    QString filter;                  // part of the serial, station or user; empty: all
    FleetColumn sortColumn = FleetColumn::Serial;
    bool descending = false;
    std::optional<QDate> dueBy;      // only rows due on or before this date
    int offset = 0;
    int limit = -1;                  // -1: all
};

// Events made ready for storing: checked, put in storing order, their
// values turned into what is bound and their instruments' summaries worked
// out. Made on any thread and without the database, so that an import
// readies the next batch while the database stores this one.
class HistoryBatch {
public:
    HistoryBatch();
    explicit HistoryBatch(QList<HistoryEvent> events);
    ~HistoryBatch();
    HistoryBatch(HistoryBatch &&other) noexcept;
    HistoryBatch &operator=(HistoryBatch &&other) noexcept;
    HistoryBatch(const HistoryBatch &) = delete;
    HistoryBatch &operator=(const HistoryBatch &) = delete;

    bool IsEmpty() const;

private:
    friend class HistoryStore;
    struct Data;
    std::unique_ptr<Data> d;
};

class HistoryStore {
public:
    // Opens (creating an SQLite file or the tables when missing) and migrates.
    // Null with a clear message in `error` when the database cannot be
    // opened, is not a history database, or is newer than this program.
    static std::unique_ptr<HistoryStore> Open(const DatabaseLocation &location, QString *error);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    const DatabaseLocation &Location() const { return m_location; }

    enum class InsertResult { Added, AlreadyStored, Failed };
    // Stores the event and updates its instrument's summary in one transaction.
    InsertResult Insert(const HistoryEvent &event, QString *error);
    // Stores events in one transaction; `added` counts those not stored before.
    // On failure nothing of the batch is stored.
    bool InsertAll(const QList<HistoryEvent> &events, int *added, QString *error);
    // The same for a batch made ready before.
    bool Store(const HistoryBatch &batch, int *added, QString *error);

    int FleetCount(const FleetQuery &query, QString *error);
    QList<FleetRow> Fleet(const FleetQuery &query, QString *error);
    std::optional<FleetRow> Instrument(const QString &serial, QString *error);
    // Every event of the instrument, oldest first. False on a failed query.
    bool History(const QString &serial, QList<HistoryEvent> *events, QString *error);
    int EventCount(QString *error);

private:
    struct Private;
    explicit HistoryStore(const DatabaseLocation &location, std::unique_ptr<Private> d);
    DatabaseLocation m_location;
    std::unique_ptr<Private> d;
};
