#pragma once
// Records events into the history without ever losing one: when the database
// cannot be opened or written, the event goes into the spool
// ("kq7300-spool.sqlite" in the working folder), delivered at the next
// successful open. The action that made the event completes either way; the
// outcome says what happened so the window or the tool can say it.

#include "history/history_store.h"

#include <QString>

#include <memory>

inline constexpr const char *HistorySpoolFileName = "kq7300-spool.sqlite";

// Events waiting for the database.
class HistorySpool {
public:
    explicit HistorySpool(const QString &path);
    ~HistorySpool();
    bool Add(const HistoryEvent &event, QString *error);
    // Every spooled event, oldest first.
    bool Pending(QList<HistoryEvent> *events, QString *error);
    bool Remove(const QStringList &ids, QString *error);
    int Count(QString *error);
    const QString &Path() const { return m_path; }

private:
    QString m_path;
    QString m_connection;
};

struct HistoryOutcome {
    bool stored = false;    // in the database (added now or stored before)
    bool spooled = false;   // kept in the spool for later delivery
    int delivered = 0;      // spooled events delivered by this call
    QString message;        // what went wrong, for the user; empty when stored
};

class HistoryRecorder {
public:
    HistoryRecorder(const QString &workFolder, const DatabaseLocation &location);
    ~HistoryRecorder();
    // Opens the database if needed, delivers the spool, then stores the event;
    // spools it when the database cannot take it.
    HistoryOutcome Record(const HistoryEvent &event);
    // Opens the database if needed and delivers the spool.
    HistoryOutcome DeliverSpool();
    const DatabaseLocation &Location() const { return m_location; }
    // The open database, or null (with the reason in `error`) when it cannot be opened.
    HistoryStore *Store(QString *error);

private:
    QString m_workFolder;
    DatabaseLocation m_location;
    std::unique_ptr<HistoryStore> m_store;
    HistorySpool m_spool;
};
