/*
 * Keeps events that the history database cannot take in a separate SQLite spool file, and feeds
 * them back later. HistorySpool opens its file through its own named Qt connection on every call,
 * making the table when it is missing. HistoryRecorder opens the store lazily. Each Record first
 * delivers the spool in batches, then inserts the new event, and spools that event when the insert
 * fails. A failed store write drops the cached store, so the next call opens the database again.
 */
#include "history/history_recorder.h"

#include "messages/messages.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Gives each HistorySpool its own connection name, so two spools in one process never share a Qt
// connection.
QAtomicInt g_spoolCounter;

// Events delivered from the spool per transaction.
constexpr int kDeliveryBatch = 500;

QString SqlErrorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    // Never returns an empty text, so every spool failure has a reason to show.
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

HistorySpool::HistorySpool(const QString &path)
    : m_path(path), m_connection(QStringLiteral("kq-spool-%1").arg(g_spoolCounter.fetchAndAddRelaxed(1)))
{
}

HistorySpool::~HistorySpool()
{
    {
        // The handle lives in its own block so it is released before removeDatabase, which expects
        // no handle of the connection to remain.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

namespace {

// Opens the spool file (made with its table when missing). The file is
// opened for each use: the spool is touched only when something failed.
bool OpenSpool(const QString &connection, const QString &path, QSqlDatabase *db, QString *error)
{
    *db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // False when Qt cannot provide the QSQLITE driver for this connection.
    if (!db->isValid()) {
        *error = SqlErrorText(db->lastError());
        return false;
    }
    // A connection left open by an earlier call is reused as it is; only a closed one gets its
    // file name and timeout set before opening.
    if (!db->isOpen()) {
        db->setDatabaseName(path);
        // Waits up to 15 seconds for another process's lock on the spool instead of failing at
        // once.
        db->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db->open()) {
            *error = SqlErrorText(db->lastError());
            return false;
        }
    }
    QSqlQuery make(*db);
    if (!make.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spool ("
                                  " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                  " id TEXT NOT NULL UNIQUE,"
                                  " event TEXT NOT NULL)"))) {
        *error = SqlErrorText(make.lastError());
        // Closed on failure, so the next call reopens the file from the start.
        db->close();
        return false;
    }
    return true;
}

} // namespace

bool HistorySpool::Add(const HistoryEvent &event, QString *error)
{
    QSqlDatabase db;
    QString reason;
    if (OpenSpool(m_connection, m_path, &db, &reason)) {
        QSqlQuery insert(db);
        // Spooling an id that already waits succeeds and keeps the first copy, so spooling the
        // same event twice leaves one entry.
        insert.prepare(QStringLiteral("INSERT INTO spool (id, event) VALUES (?, ?) ON CONFLICT (id) DO NOTHING"));
        insert.addBindValue(event.id);
        // The whole event is kept as compact JSON text, which Pending turns back into an event.
        insert.addBindValue(
            QString::fromUtf8(QJsonDocument(HistoryEventToJson(event)).toJson(QJsonDocument::Compact)));
        if (insert.exec())
            return true;
        reason = SqlErrorText(insert.lastError());
        db.close();
    }
    if (error)
        *error = reason;
    return false;
}

bool HistorySpool::Pending(QList<HistoryEvent> *events, QString *error)
{
    // Cleared first, so a failed read leaves the caller an empty list.
    events->clear();
    QSqlDatabase db;
    QString reason;
    if (OpenSpool(m_connection, m_path, &db, &reason)) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // seq grows with every insert, so this order is the order in which events were spooled.
        if (q.exec(QStringLiteral("SELECT event FROM spool ORDER BY seq"))) {
            while (q.next()) {
                HistoryEvent e;
                // An entry that no longer reads as an event stays in the
                // spool file rather than being thrown away.
                if (HistoryEventFromJson(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object(), &e))
                    events->append(e);
            }
            return true;
        }
        reason = SqlErrorText(q.lastError());
    }
    if (error)
        *error = reason;
    return false;
}

bool HistorySpool::Remove(const QStringList &ids, QString *error)
{
    QSqlDatabase db;
    QString reason;
    if (!OpenSpool(m_connection, m_path, &db, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QSqlQuery begin(db);
    // All deletions run in one transaction taken with the write lock: either every id of the batch
    // leaves the spool or none does.
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (error)
            *error = SqlErrorText(begin.lastError());
        return false;
    }
    for (const QString &id : ids) {
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM spool WHERE id = ?"));
        remove.addBindValue(id);
        if (!remove.exec()) {
            if (error)
                *error = SqlErrorText(remove.lastError());
            // Undoes the deletions already made in this transaction, so no part of the batch is
            // removed.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        if (error)
            *error = SqlErrorText(commit.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

int HistorySpool::Count(QString *error)
{
    QSqlDatabase db;
    QString reason;
    if (OpenSpool(m_connection, m_path, &db, &reason)) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM spool")) && q.next())
            return q.value(0).toInt();
        reason = SqlErrorText(q.lastError());
    }
    if (error)
        *error = reason;
    // -1 marks a failure; 0 is an empty spool.
    return -1;
}

// The spool file lies in the work folder under HistorySpoolFileName; the location is kept for
// Store's lazy open.
HistoryRecorder::HistoryRecorder(const QString &workFolder, const DatabaseLocation &location)
    : m_workFolder(workFolder), m_location(location),
      m_spool(QDir(workFolder).filePath(QString::fromLatin1(HistorySpoolFileName)))
{
}

HistoryRecorder::~HistoryRecorder() = default;

HistoryStore *HistoryRecorder::Store(QString *error)
{
    // Opened once and kept. A failed open leaves m_store null, so the next call tries again.
    if (!m_store)
        m_store = HistoryStore::Open(m_location, error);
    return m_store.get();
}

HistoryOutcome HistoryRecorder::DeliverSpool()
{
    HistoryOutcome outcome;
    QString error;
    HistoryStore *store = Store(&error);
    if (!store) {
        outcome.message = error;
        return outcome;
    }
    // From here on, stored means the database is reachable; it turns false only when a batch
    // insert fails.
    outcome.stored = true;
    // No file means nothing waits. Checking first keeps an SQLite open from creating the spool
    // file just to read it.
    if (!QFileInfo::exists(m_spool.Path()))
        return outcome;
    QList<HistoryEvent> pending;
    if (!m_spool.Pending(&pending, &error)) {
        outcome.message = error;
        return outcome;
    }
    // Delivered in batches; each batch is removed from the spool only after
    // the database committed it. Delivered twice (a failure between the two
    // steps), an event is stored once: its id is already there.
    for (int from = 0; from < pending.size(); from += kDeliveryBatch) {
        const QList<HistoryEvent> batch = pending.mid(from, kDeliveryBatch);
        int added = 0;
        // A failed insert drops the store; Record sees the null m_store and spools the new event
        // instead.
        if (!store->InsertAll(batch, &added, &error)) {
            m_store.reset();
            outcome.stored = false;
            outcome.message = error;
            return outcome;
        }
        QStringList ids;
        for (const HistoryEvent &e : batch)
            ids << e.id;
        // The batch is already committed; returning here leaves it and later batches spooled, and
        // stored stays true so Record still writes the new event.
        if (!m_spool.Remove(ids, &error)) {
            outcome.message = error;
            return outcome;
        }
        // Counts events handed to the database, including ids it already had.
        outcome.delivered += int(batch.size());
    }
    return outcome;
}

HistoryOutcome HistoryRecorder::Record(const HistoryEvent &event)
{
    HistoryOutcome outcome;
    // No database takes such an event; in the spool it would fail every
    // later delivery and hold up every event spooled behind it.
    if (event.id.isEmpty() || event.serial.isEmpty() || !event.pcTime.isValid()) {
        outcome.message = LoadMessage(Msg::HistoryEventIncomplete, {m_location.Display()});
        return outcome;
    }
    QString error;
    HistoryStore *store = Store(&error);
    if (store) {
        // The spool is emptied before the new event is written, and its delivered count is passed
        // on even when the new event then fails.
        const HistoryOutcome delivery = DeliverSpool();
        outcome.delivered = delivery.delivered;
        // Read again because DeliverSpool resets m_store when the database refuses a batch; the
        // pointer taken above would then point at a destroyed store.
        store = m_store.get();
        if (!store)
            error = delivery.message;
    }
    if (store) {
        // Added and AlreadyStored both count as stored; a repeated id is not a failure.
        if (store->Insert(event, &error) != HistoryStore::InsertResult::Failed) {
            outcome.stored = true;
            return outcome;
        }
        // Open again next time: the server may have gone away.
        m_store.reset();
    }
    QString spoolError;
    // The message starts with the database's error, from the open or the insert, and adds either
    // where the event now waits or why the spool failed too.
    if (m_spool.Add(event, &spoolError)) {
        outcome.spooled = true;
        outcome.message = error + QLatin1Char('\n') + LoadMessage(Msg::HistorySpooled, {QDir::toNativeSeparators(m_spool.Path())});
    } else {
        outcome.message = error + QLatin1Char('\n')
                          + LoadMessage(Msg::HistoryLost, {QDir::toNativeSeparators(m_spool.Path()), spoolError});
    }
    // With both failing, stored and spooled stay false and only the message records that the event
    // is lost.
    return outcome;
}
