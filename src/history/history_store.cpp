/*
 * Stores history events in SQLite or PostgreSQL through one schema, and keeps a summary row per
 * instrument for the fleet view. HistoryStore::Open adds a uniquely named Qt connection, checks
 * the file, and migrates the schema inside one transaction. Writes go through HistoryBatch, which
 * validates, sorts and de-duplicates the events and precomputes their bound values and one
 * SummaryDelta per serial. Store then inserts events, their channels and the summaries in one
 * transaction, using multi-row statements kept within 999 bound values. Fleet, Instrument and
 * History read rows back and turn the stored UTC stamps into local times.
 */
#include "history/history_store.h"

#include "app/csv_record.h"
#include "messages/messages.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {

// The SQLite file that DefaultDatabaseLocation places in the work folder.
const QString kDefaultFileName = QStringLiteral("kq7300.sqlite");

// Milliseconds an SQLite writer waits for another process's transaction.
constexpr int kBusyTimeoutMs = 15000;

// One schema for both engines: TEXT, INTEGER and DOUBLE PRECISION mean the
// same to SQLite and PostgreSQL. Times are stored as ISO 8601 texts in UTC,
// which sort as times; dates as "yyyy-MM-dd".
const QStringList kSchemaV1 = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS event ("
                   " id TEXT PRIMARY KEY,"
                   " kind TEXT NOT NULL,"
                   " pc_time TEXT NOT NULL,"
                   " instrument_time TEXT,"
                   " pc_user TEXT, host TEXT, program_version TEXT,"
                   " serial TEXT NOT NULL, program_number TEXT, station TEXT, user_id TEXT,"
                   " operation TEXT, result TEXT,"
                   " settings TEXT,"
                   " details TEXT)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS event_serial_time ON event (serial, pc_time)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS event_channel ("
                   " event_id TEXT NOT NULL,"
                   " channel INTEGER NOT NULL,"
                   " gas TEXT,"
                   " span_gas DOUBLE PRECISION, before_value DOUBLE PRECISION, after_value DOUBLE PRECISION,"
                   " ok INTEGER NOT NULL,"
                   " last_calibration TEXT,"
                   " peak DOUBLE PRECISION, seconds_to_pass DOUBLE PRECISION, fresh_air DOUBLE PRECISION,"
                   " PRIMARY KEY (event_id, channel))"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS instrument ("
                   " serial TEXT PRIMARY KEY,"
                   " station TEXT, user_id TEXT,"
                   " last_seen TEXT NOT NULL,"
                   " settings_time TEXT, cal_limit INTEGER,"
                   " last_calibration TEXT, calibration_due TEXT,"
                   " last_bump TEXT, last_bump_result TEXT)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_station ON instrument (station)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_user ON instrument (user_id)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_last_seen ON instrument (last_seen)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_last_calibration ON instrument (last_calibration)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_due ON instrument (calibration_due)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS instrument_last_bump ON instrument (last_bump)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS instrument_channel ("
                   " serial TEXT NOT NULL,"
                   " channel INTEGER NOT NULL,"
                   " enabled INTEGER,"
                   " enabled_time TEXT,"
                   " last_calibration TEXT,"
                   " PRIMARY KEY (serial, channel))"),
};

// Version 2: the fleet filter's text, one lower-case column holding serial,
// station and user, so a keystroke scans one column instead of three.
const QStringList kSchemaV2 = {
    QStringLiteral("ALTER TABLE instrument ADD COLUMN search_text TEXT"),
};

// The migrations, in order: entry n takes the schema from version n to n + 1.
const QList<QStringList> kMigrations = {kSchemaV1, kSchemaV2};
// Ties the constant to the two migrations above: changing HistorySchemaVersion stops the build
// until this check and kMigrations are changed with it.
static_assert(HistorySchemaVersion == 2, "a schema version needs its migration");

// What the fleet filter searches: serial, station and user in lower case,
// joined by a character nobody types, so a search never spans two fields.
QString SearchText(const QString &serial, const QString &station, const QString &user)
{
    const QChar separator(0x1f);
    // Example: serial "AB1", station "North" and an empty user give "ab1", the separator, "north",
    // the separator, and nothing more; LIKE matches against this one text.
    return (serial + separator + station + separator + user).toLower();
}

// The offset from UTC of local times on `date`. Turning a local time into a
// moment costs a time-zone look-up; events and records come in runs of
// nearby dates, so the offsets of recent days are remembered. A day on
// which the offset changes (a daylight-saving switch) is never remembered
// and its times are always converted exactly.
std::optional<int> CachedLocalOffset(const QDate &date)
{
    // thread_local: each thread has its own cache, so it needs no lock.
    thread_local QHash<qint64, int> offsets;
    const auto known = offsets.constFind(date.toJulianDay());
    if (known != offsets.constEnd())
        return *known;
    const QDateTime first(date, QTime(0, 0));
    const QDateTime last(date, QTime(23, 59, 59, 999));
    // The offsets at the first and last millisecond of the day must agree. A switching day, or a
    // day whose midnight does not exist locally, yields nullopt, and the caller converts through
    // Qt.
    if (!first.isValid() || !last.isValid() || first.offsetFromUtc() != last.offsetFromUtc())
        return std::nullopt;
    // The cache is emptied whole once it holds 100000 days, which bounds its memory on imports
    // that span many dates.
    if (offsets.size() >= 100000)
        offsets.clear();
    offsets.insert(date.toJulianDay(), first.offsetFromUtc());
    return first.offsetFromUtc();
}

// "yyyy-MM-ddTHH:mm:ss.zzzZ" of a UTC time, as Qt::ISODateWithMs writes it,
// without the general formatter: stamps are made for every stored event.
QString UtcStampText(const QDateTime &utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    // The fixed layout below assumes a four-digit year, so other years use Qt's formatter.
    if (d.year() < 1000 || d.year() > 9999)
        return utc.toString(Qt::ISODateWithMs);
    // 24 characters: 10 for the date, the T, 8 for the time, the dot, 3 for milliseconds and the
    // Z. Every position is overwritten below.
    QString text(24, QLatin1Char('0'));
    QChar *c = text.data();
    // Writes value as digits zero-padded digits from the right, then moves the cursor past them;
    // put(7, 2) writes "07".
    auto put = [&c](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            c[i] = QLatin1Char(char('0' + value % 10));
            value /= 10;
        }
        c += digits;
    };
    put(d.year(), 4);
    *c++ = QLatin1Char('-');
    put(d.month(), 2);
    *c++ = QLatin1Char('-');
    put(d.day(), 2);
    *c++ = QLatin1Char('T');
    put(t.hour(), 2);
    *c++ = QLatin1Char(':');
    put(t.minute(), 2);
    *c++ = QLatin1Char(':');
    put(t.second(), 2);
    *c++ = QLatin1Char('.');
    put(t.msec(), 3);
    *c = QLatin1Char('Z');
    return text;
}

// The stamp of a local date and time.
QString LocalStamp(const QDate &date, const QTime &time)
{
    // With a known offset the local time is shifted by hand: 10:00 on a day at +3600 seconds
    // becomes 09:00Z. Otherwise Qt converts the exact time.
    if (const std::optional<int> offset = CachedLocalOffset(date))
        return UtcStampText(QDateTime(date, time, Qt::UTC).addSecs(-*offset));
    return UtcStampText(QDateTime(date, time).toUTC());
}

// An invalid time gives an empty text. Local times take the cached path; UTC and offset times are
// converted by Qt.
QString Stamp(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    if (time.timeSpec() == Qt::LocalTime)
        return LocalStamp(time.date(), time.time());
    return UtcStampText(time.toUTC());
}

// The stamp of a record's date-time text ("yyyy/MM/dd HH:mm:ss", local
// time); empty for "-----" or any text that is not such a time.
QString RecordTextStamp(QStringView text)
{
    // The separators are checked before any digit is read: '/' at 4 and 7, a space at 10, ':' at
    // 13 and 16, and 19 characters in all.
    if (text.size() != 19 || text.at(4) != QLatin1Char('/') || text.at(7) != QLatin1Char('/')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QString();
    // Reads a fixed run of digits without allocating; any non-digit clears ok and yields 0.
    auto number = [&text](int from, int length, bool *ok) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                *ok = false;
                return 0;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    // QDate and QTime reject out-of-range parts such as month 13 or hour 24, so such text gives no
    // stamp.
    if (!ok || !date.isValid() || !time.isValid())
        return QString();
    return LocalStamp(date, time);
}

QDateTime FromStamp(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    // Stored stamps are UTC texts and are handed back in local time. A text that does not parse
    // gives an invalid time, as NULL does.
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

QVariant StampOrNull(const QDateTime &time)
{
    // A null QVariant typed as a string, so the column receives SQL NULL.
    return time.isValid() ? QVariant(Stamp(time)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant NumberOrNull(double value)
{
    // NaN and infinities are written as NULL; NumberFrom reads NULL as NoHistoryValue.
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double NumberFrom(const QVariant &value)
{
    return value.isNull() ? NoHistoryValue : value.toDouble();
}

QString ErrorText(const QSqlError &error)
{
    // Falls back to the driver's native code, then to "?", so a message never carries an empty
    // reason.
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = error.nativeErrorCode();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString FleetColumnName(FleetColumn column)
{
    // Only these fixed names reach ORDER BY, never the user's text. Serial, and any value that
    // leaves the switch, sorts by serial.
    switch (column) {
    case FleetColumn::Station: return QStringLiteral("station");
    case FleetColumn::User: return QStringLiteral("user_id");
    case FleetColumn::LastSeen: return QStringLiteral("last_seen");
    case FleetColumn::LastCalibration: return QStringLiteral("last_calibration");
    case FleetColumn::CalibrationDue: return QStringLiteral("calibration_due");
    case FleetColumn::LastBump: return QStringLiteral("last_bump");
    case FleetColumn::Serial: break;
    }
    return QStringLiteral("serial");
}

// "%" and "_" of the user's text match themselves.
QString LikePattern(const QString &filter)
{
    // Lower-cased to match search_text. The backslash is escaped first, so the escapes added for %
    // and _ are not doubled. Example: "A_1" becomes "%a\_1%".
    QString escaped = filter.trimmed().toLower();
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QAtomicInt g_connectionCounter;

// Declared early so that Private can name UpdateSummaries before SummaryDelta is defined.
struct SummaryDelta;

} // namespace

QString DatabaseLocation::Display() const
{
    if (engine == Engine::SQLite)
        return QDir::toNativeSeparators(path);
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += QString::fromLatin1(QUrl::toPercentEncoding(host, "-._~"));
    text += QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
    return text;
}

DatabaseLocation DefaultDatabaseLocation(const QString &workFolder)
{
    DatabaseLocation location;
    location.path = QDir(workFolder).filePath(kDefaultFileName);
    return location;
}

bool ParseDatabaseLocation(const QString &text, const QString &workFolder, DatabaseLocation *location,
                           QString *error)
{
    const QString trimmed = text.trimmed();
    auto fail = [&](const QString &reason) {
        if (error)
            *error = LoadMessage(Msg::HistoryBadLocation, {trimmed, reason});
        return false;
    };
    if (trimmed.isEmpty())
        return fail(QStringLiteral("empty"));
    DatabaseLocation parsed;
    for (const QString &scheme : {QStringLiteral("postgresql://"), QStringLiteral("postgres://")}) {
        if (!trimmed.startsWith(scheme, Qt::CaseInsensitive))
            continue;
        QString rest = trimmed.mid(scheme.size());
        // The first '/' ends the authority. What follows, percent-decoded, is the database name;
        // it may hold no further '/' or '?', so query options are refused.
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0 || slash == rest.size() - 1)
            return fail(QStringLiteral("no database name"));
        parsed.database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
        if (parsed.database.contains(QLatin1Char('?')) || parsed.database.contains(QLatin1Char('/')))
            return fail(QStringLiteral("unexpected text after the database name"));
        rest.truncate(slash);
        // The last '@' separates the user from the host, so an '@' inside the user part stays in
        // the user name.
        const int at = rest.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userInfo = rest.left(at);
            // A ':' in the user part would carry a password; it is refused with its own message
            // rather than kept.
            if (userInfo.contains(QLatin1Char(':'))) {
                if (error)
                    *error = LoadMessage(Msg::HistoryPasswordInLocation);
                return false;
            }
            parsed.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
            rest = rest.mid(at + 1);
        }
        // The text after the last ':' is the port and must be 1 to 65535. Without a port, the
        // location's default port stays.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            bool ok = false;
            const int port = rest.mid(colon + 1).toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                return fail(QStringLiteral("bad port"));
            parsed.port = port;
            rest.truncate(colon);
        }
        parsed.host = QUrl::fromPercentEncoding(rest.toUtf8());
        if (parsed.host.isEmpty())
            return fail(QStringLiteral("no host"));
        parsed.engine = DatabaseLocation::Engine::PostgreSQL;
        *location = parsed;
        return true;
    }
    if (trimmed.contains(QStringLiteral("://")))
        return fail(QStringLiteral("only postgresql:// addresses or file paths"));
    // A relative path is taken from the work folder and cleaned: "../h.sqlite" from folder "/a/b"
    // gives "/a/h.sqlite".
    parsed.path = QDir::cleanPath(QDir(workFolder).absoluteFilePath(trimmed));
    *location = parsed;
    return true;
}

// Example with dueWithinDays 30: a due date 10 days ahead is Due, 31 days ahead is Ok, and
// yesterday is Overdue. A row with no due date is Unknown.
DueState FleetDueState(const FleetRow &row, const QDate &today, int dueWithinDays)
{
    if (!row.calibrationDue.isValid())
        return DueState::Unknown;
    if (row.calibrationDue < today)
        return DueState::Overdue;
    if (today.daysTo(row.calibrationDue) <= dueWithinDays)
        return DueState::Due;
    return DueState::Ok;
}

QString DueStateWord(DueState state)
{
    switch (state) {
    case DueState::Ok: return QStringLiteral("ok");
    case DueState::Due: return QStringLiteral("due");
    case DueState::Overdue: return QStringLiteral("overdue");
    case DueState::Unknown: break;
    }
    return QStringLiteral("unknown");
}

// Holds the connection name and the engine. Every statement finds the connection by name through
// Db(), so no QSqlDatabase handle is kept past a call.
struct HistoryStore::Private {
    QString connection;
    bool sqlite = true;

    // false: the look-up never opens a closed connection.
    QSqlDatabase Db() const { return QSqlDatabase::database(connection, false); }

    // Runs a statement with bound values; false with the error in `error`.
    bool Exec(QSqlQuery &query, QString *error) const
    {
        if (query.exec())
            return true;
        if (error)
            *error = ErrorText(query.lastError());
        return false;
    }

    bool ExecText(const QString &statement, QString *error) const
    {
        QSqlQuery query(Db());
        if (query.exec(statement))
            return true;
        if (error)
            *error = ErrorText(query.lastError());
        return false;
    }

    // SQLite takes the write lock at the start so that two writers never
    // deadlock upgrading a read lock; PostgreSQL locks rows as it goes.
    bool Begin(QString *error) const
    {
        return ExecText(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error);
    }
    bool Commit(QString *error) const { return ExecText(QStringLiteral("COMMIT"), error); }
    // Errors are ignored; it runs only on paths that already report a failure.
    void Rollback() const { ExecText(QStringLiteral("ROLLBACK"), nullptr); }

    bool UpdateSummaries(const QList<SummaryDelta> &deltas, QString *error) const;

    // The filter text of every instrument stored before it had one.
    bool FillSearchText(QString *error) const
    {
        // All rows are read and the query finished before any update, so no read stays open on the
        // table while it is written.
        QSqlQuery rows(Db());
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT serial, station, user_id FROM instrument"))) {
            *error = ErrorText(rows.lastError());
            return false;
        }
        QList<std::array<QString, 3>> all;
        while (rows.next())
            all.push_back({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString()});
        rows.finish();
        QSqlQuery update(Db());
        update.prepare(QStringLiteral("UPDATE instrument SET search_text = ? WHERE serial = ?"));
        for (const auto &row : all) {
            update.bindValue(0, SearchText(row[0], row[1], row[2]));
            update.bindValue(1, row[0]);
            if (!Exec(update, error))
                return false;
        }
        return true;
    }
    bool ReadRow(QSqlQuery &query, FleetRow *row) const;
};

HistoryStore::HistoryStore(const DatabaseLocation &location, std::unique_ptr<Private> p)
    : m_location(location), d(std::move(p))
{
}

HistoryStore::~HistoryStore()
{
    // The name is copied first; removeDatabase runs only after the block has released its handle.
    const QString name = d->connection;
    {
        QSqlDatabase db = d->Db();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Runs in this order: add the connection, open it, check that an SQLite file holds this program's
// tables, read the version, refuse newer schemas, set WAL, then migrate. Every failure returns
// null with a message.
std::unique_ptr<HistoryStore> HistoryStore::Open(const DatabaseLocation &location, QString *error)
{
    const bool sqlite = location.engine == DatabaseLocation::Engine::SQLite;
    const QString name = QStringLiteral("kq-history-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    auto p = std::make_unique<Private>();
    p->connection = name;
    p->sqlite = sqlite;
    // Made before the connection is added, so every early return destroys the store, and its
    // destructor removes the connection.
    auto store = std::unique_ptr<HistoryStore>(new HistoryStore(location, std::move(p)));
    const QString where = location.Display();
    auto openFailed = [&](const QString &reason) {
        if (error)
            *error = LoadMessage(Msg::HistoryOpenFailed, {where, reason});
        return nullptr;
    };

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (!db.isValid())
            return openFailed(ErrorText(db.lastError()));
        if (sqlite) {
            const QFileInfo file(location.path);
            // Checked up front, because SQLite creates a missing file but not a missing folder.
            if (!file.dir().exists())
                return openFailed(QStringLiteral("the folder %1 does not exist")
                                      .arg(QDir::toNativeSeparators(file.absolutePath())));
            db.setDatabaseName(location.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        } else {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setDatabaseName(location.database);
            if (!location.user.isEmpty())
                db.setUserName(location.user);
            // No password: libpq reads ~/.pgpass or PGPASSWORD itself.
            db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=kq7300"));
        }
        if (!db.open())
            return openFailed(ErrorText(db.lastError()));
    }
    Private &d = *store->d;

    // The schema version, read before anything is written.
    QString reason;
    int version = 0;
    {
        QSqlQuery probe(d.Db());
        if (sqlite) {
            // A file that is not an SQLite database fails here.
            if (!probe.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
                return openFailed(ErrorText(probe.lastError()));
            QStringList tables;
            while (probe.next())
                tables << probe.value(0).toString();
            // A file with tables but none named schema_version is left untouched as belonging to
            // something else; an empty file is treated as new.
            if (!tables.isEmpty() && !tables.contains(QStringLiteral("schema_version"))) {
                if (error)
                    *error = LoadMessage(Msg::HistoryNotOurs, {where});
                return nullptr;
            }
        }
        // Runs for both engines. On PostgreSQL this is the only check, so a database without the
        // table is read as version 0 and given the schema.
        if (d.Db().tables().contains(QStringLiteral("schema_version"))) {
            QSqlQuery current(d.Db());
            if (!current.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !current.next())
                return openFailed(ErrorText(current.lastError()));
            version = current.value(0).toInt();
        }
    }
    // A newer schema is refused before anything is written, so an older program never alters it.
    if (version > HistorySchemaVersion) {
        if (error)
            *error = LoadMessage(Msg::HistoryNewerSchema,
                                 {where, QString::number(version), QString::number(HistorySchemaVersion)});
        return nullptr;
    }

    if (sqlite) {
        // Several processes (one per converter, scripts) share the file.
        QSqlQuery wal(d.Db());
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return openFailed(ErrorText(wal.lastError()));
        // Imports and large fleets touch more pages than the default 2 MB
        // cache holds; the cache grows only as far as it is used.
        if (!wal.exec(QStringLiteral("PRAGMA cache_size=-32768")))
            return openFailed(ErrorText(wal.lastError()));
    }
    // An up-to-date database opens without any write or transaction.
    if (version < HistorySchemaVersion) {
        if (!d.Begin(&reason))
            return openFailed(reason);
        // Two programs opening a new database at once: the second waits
        // here (SQLite: the write lock; PostgreSQL: the advisory lock) and
        // then finds the schema made.
        if (!sqlite && !d.ExecText(QStringLiteral("SELECT pg_advisory_xact_lock(73007300)"), &reason)) {
            d.Rollback();
            return openFailed(reason);
        }
        if (!d.ExecText(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
                        &reason)) {
            d.Rollback();
            return openFailed(reason);
        }
        QSqlQuery current(d.Db());
        // The version read before the lock may be out of date; this one, read inside the
        // transaction, decides which migrations run.
        if (!current.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !current.next()) {
            reason = ErrorText(current.lastError());
            d.Rollback();
            return openFailed(reason);
        }
        // An empty table gives NULL, read as version 0.
        version = current.value(0).isNull() ? 0 : current.value(0).toInt();
        current.finish();
        // Example: at version 1 only kMigrations[1] runs, adding search_text, and the step fills
        // it. At version 0 both entries run in turn.
        for (int step = version; step < HistorySchemaVersion; ++step) {
            for (const QString &statement : kMigrations.at(step)) {
                if (!d.ExecText(statement, &reason)) {
                    d.Rollback();
                    return openFailed(reason);
                }
            }
            // search_text is filled right after the ALTER that adds it, within the same
            // transaction, so no instrument is left without filter text.
            if (step == 1 && !d.FillSearchText(&reason)) {
                d.Rollback();
                return openFailed(reason);
            }
        }
        // The table is rewritten to hold a single row with the current version.
        if (version < HistorySchemaVersion) {
            QSqlQuery set(d.Db());
            set.prepare(QStringLiteral("DELETE FROM schema_version"));
            bool ok = d.Exec(set, &reason);
            if (ok) {
                QSqlQuery insert(d.Db());
                insert.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
                insert.bindValue(0, HistorySchemaVersion);
                ok = d.Exec(insert, &reason);
            }
            if (!ok) {
                d.Rollback();
                return openFailed(reason);
            }
        }
        if (!d.Commit(&reason)) {
            d.Rollback();
            return openFailed(reason);
        }
    }
    return store;
}

namespace {

// What a batch of events says about one instrument: for each value, the
// newest event's. The summary's upserts keep the newer of this and what is
// stored, so the order in which events arrive does not matter.
struct SummaryDelta {
    QString serial;
    QString lastSeen;            // newest event time (UTC stamp)
    QString station, user;       // of that event
    QString settingsTime;        // newest event with settings; empty none
    // A null Int when the newest settings gave no number for the limit.
    QVariant calLimit;
    QString bumpTime;            // newest bump test; empty none
    QString bumpResult;
    struct Channel {
        QString enabledTime;     // empty: not known from settings
        // 1 when the newest settings name a gas for the channel, 0 otherwise.
        int enabled = 0;
        QString lastCalibration; // newest known; empty none
    };
    std::array<Channel, 6> channels{};   // index 1 to 5
    // Set when settings or a calibration told something about a channel. UpdateSummaries does no
    // channel work for deltas without it.
    bool touchesChannels = false;

    // Merges one event into the delta. Each value keeps the newest event's by comparing UTC stamp
    // texts, which sort as times; on equal times (>=) the event added later wins.
    void Add(const HistoryEvent &e)
    {
        const QString when = Stamp(e.pcTime);
        if (lastSeen.isEmpty() || when >= lastSeen) {
            lastSeen = when;
            station = e.station;
            user = e.user;
        }
        // The settings row's fields, read in place from the record line
        // when the event carries only that.
        QStringList owned;
        QList<QStringView> fields;
        // A quote could hide a comma inside a field, so a quoted line is not split here but goes
        // through HistorySettingFields.
        if (e.settings.isEmpty() && !e.settingsLine.contains(QLatin1Char('"'))) {
            if (!e.settingsLine.isEmpty())
                fields = QStringView(e.settingsLine).split(u',');
        } else {
            owned = HistorySettingFields(e);
            fields.reserve(owned.size());
            for (const QString &field : std::as_const(owned))
                fields << QStringView(field);
        }
        // Settings count only when the row reaches the end of the fifth gas block; a shorter row
        // changes neither the limit nor the channels.
        const bool hasSettings = fields.size() >= SettingColumn::FirstGas + 5 * SettingColumn::PerGas;
        if (hasSettings && (settingsTime.isEmpty() || when >= settingsTime)) {
            settingsTime = when;
            bool ok = false;
            // Text that is not a number leaves a null limit rather than 0.
            const int limit = fields.at(SettingColumn::CalLimit).trimmed().toInt(&ok);
            calLimit = ok ? QVariant(limit) : QVariant(QMetaType(QMetaType::Int));
        }
        if (e.kind == HistoryEventKind::Bump && (bumpTime.isEmpty() || when >= bumpTime)) {
            bumpTime = when;
            bumpResult = e.result;
        }
        // Keeps the newest calibration per channel. Channels outside 1 to 5 and empty stamps are
        // ignored, and an equal stamp changes nothing (>).
        auto calibratedStamp = [this](int channel, const QString &stamp) {
            if (channel < 1 || channel > 5 || stamp.isEmpty())
                return;
            Channel &c = channels[size_t(channel)];
            if (c.lastCalibration.isEmpty() || stamp > c.lastCalibration)
                c.lastCalibration = stamp;
            touchesChannels = true;
        };
        if (hasSettings) {
            for (int g = 0; g < 5; ++g) {
                const int base = SettingColumn::FirstGas + g * SettingColumn::PerGas;
                Channel &c = channels[size_t(g + 1)];
                if (c.enabledTime.isEmpty() || when >= c.enabledTime) {
                    c.enabledTime = when;
                    // A gas name of exactly "-----" reads as disabled; any other text reads as
                    // enabled.
                    c.enabled = fields.at(base + SettingColumn::GasName) != QLatin1String("-----") ? 1 : 0;
                }
                touchesChannels = true;
                // The settings' own last-calibration text is local time and is turned into a UTC
                // stamp; text that is not a date gives none.
                calibratedStamp(g + 1, RecordTextStamp(fields.at(base + SettingColumn::LastCalibration)));
            }
        }
        if (e.kind == HistoryEventKind::Calibration) {
            for (const HistoryChannel &c : e.channels) {
                // A successful span run calibrates the channel even when the
                // instrument's own date was not read back.
                if (c.lastCalibration.isValid())
                    calibratedStamp(c.channel, Stamp(c.lastCalibration));
                else if (c.ok && e.operation == QLatin1String("Span"))
                    calibratedStamp(c.channel, when);
            }
        }
    }
};

} // namespace

namespace {

// Every statement below stays within 999 bound values, the most an SQLite
// build before 3.32 takes.
constexpr int kMaxBoundValues = 999;

// The placeholder of each position: ":v0", ":v1" and on. Qt binds a named
// value by a look-up but formats a positional one's name first, and a
// statement of many rows binds hundreds of values.
const QStringList &Placeholders()
{
    // Built once, on first use; C++ initialises a function-local static only once, even when
    // threads race.
    static const QStringList names = [] {
        QStringList all;
        for (int i = 0; i < kMaxBoundValues; ++i)
            all << QStringLiteral(":v%1").arg(i);
        return all;
    }();
    return names;
}

void Bind(QSqlQuery &query, int at, const QVariant &value)
{
    // at must stay below kMaxBoundValues; RowsPerRun keeps every run within that.
    query.bindValue(Placeholders().at(at), value);
}

// Example: ValuesRows(2, 3) gives "(:v0, :v1, :v2), (:v3, :v4, :v5)".
QString ValuesRows(int rows, int columns)
{
    QStringList all;
    for (int r = 0; r < rows; ++r) {
        QStringList marks;
        for (int c = 0; c < columns; ++c)
            marks << Placeholders().at(r * columns + c);
        all << QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return all.join(QStringLiteral(", "));
}

// A statement of many rows of values: one round trip stores many rows. It
// is prepared once for each row count a batch uses (the full count and the
// rest).
class RowStatement {
public:
    RowStatement(QSqlDatabase db, int columns, QString before, QString after = QString())
        : m_db(std::move(db)), m_columns(columns), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    int Columns() const { return m_columns; }
    // Example: 15 columns give 66 rows per run (990 values), 11 give 90, and 1 gives 999.
    int RowsPerRun() const { return kMaxBoundValues / m_columns; }

    QSqlQuery *For(int rows, QString *error)
    {
        // Prepared statements are cached by row count. std::map keeps the returned pointers valid
        // as more counts are added.
        auto found = m_prepared.find(rows);
        if (found != m_prepared.end())
            return &found->second;
        QSqlQuery query(m_db);
        if (!query.prepare(m_before + ValuesRows(rows, m_columns) + m_after)) {
            *error = ErrorText(query.lastError());
            return nullptr;
        }
        return &m_prepared.emplace(rows, std::move(query)).first->second;
    }

private:
    QSqlDatabase m_db;
    int m_columns;
    QString m_before, m_after;
    std::map<int, QSqlQuery> m_prepared;
};

// Runs `statement` over `count` rows, as many to a run as it takes. `bind`
// binds row `row`'s values from position `at` on; `read` sees each run's
// returned rows, with the run's first row and its number of rows.
bool RunRows(RowStatement &statement, int count, const std::function<void(QSqlQuery &, int row, int at)> &bind,
             const std::function<void(QSqlQuery &, int first, int rows)> &read, QString *error)
{
    // Example: 200 rows at 66 per run give runs of 66, 66, 66 and 2, and prepare two statements.
    for (int first = 0; first < count; first += statement.RowsPerRun()) {
        const int rows = std::min(statement.RowsPerRun(), count - first);
        QSqlQuery *query = statement.For(rows, error);
        if (!query)
            return false;
        // Row r of a run binds its values from position r times the column count, matching the
        // placeholders of ValuesRows.
        for (int r = 0; r < rows; ++r)
            bind(*query, first + r, r * statement.Columns());
        if (!query->exec()) {
            *error = ErrorText(query->lastError());
            return false;
        }
        if (read)
            read(*query, first, rows);
        // Releases the run's results so the same prepared statement can run again.
        query->finish();
    }
    return true;
}

// Each column merges by its own rule: station, user and search text follow an equal or newer
// last_seen, and last_seen keeps the larger. cal_limit moves with settings_time, and the bump
// result with last_bump, only when the incoming time is present and not older. In an UPDATE every
// right-hand side sees the old row, so the order of assignments does not matter.
const QString kInstrumentUpsertTail = QStringLiteral(
    " ON CONFLICT (serial) DO UPDATE SET"
    " station = CASE WHEN excluded.last_seen >= instrument.last_seen THEN excluded.station"
    "  ELSE instrument.station END,"
    " user_id = CASE WHEN excluded.last_seen >= instrument.last_seen THEN excluded.user_id"
    "  ELSE instrument.user_id END,"
    " search_text = CASE WHEN excluded.last_seen >= instrument.last_seen THEN excluded.search_text"
    "  ELSE instrument.search_text END,"
    " last_seen = CASE WHEN excluded.last_seen > instrument.last_seen THEN excluded.last_seen"
    "  ELSE instrument.last_seen END,"
    " cal_limit = CASE WHEN excluded.settings_time IS NOT NULL AND (instrument.settings_time IS NULL"
    "  OR excluded.settings_time >= instrument.settings_time) THEN excluded.cal_limit"
    "  ELSE instrument.cal_limit END,"
    " settings_time = CASE WHEN excluded.settings_time IS NOT NULL AND (instrument.settings_time IS NULL"
    "  OR excluded.settings_time >= instrument.settings_time) THEN excluded.settings_time"
    "  ELSE instrument.settings_time END,"
    " last_bump_result = CASE WHEN excluded.last_bump IS NOT NULL AND (instrument.last_bump IS NULL"
    "  OR excluded.last_bump >= instrument.last_bump) THEN excluded.last_bump_result"
    "  ELSE instrument.last_bump_result END,"
    " last_bump = CASE WHEN excluded.last_bump IS NOT NULL AND (instrument.last_bump IS NULL"
    "  OR excluded.last_bump >= instrument.last_bump) THEN excluded.last_bump"
    "  ELSE instrument.last_bump END");

// enabled follows the newer settings time. last_calibration only moves forward (strict >), and an
// incoming NULL never clears a stored value.
const QString kChannelUpsertTail = QStringLiteral(
    " ON CONFLICT (serial, channel) DO UPDATE SET"
    " enabled = CASE WHEN excluded.enabled_time IS NOT NULL AND (instrument_channel.enabled_time IS NULL"
    "  OR excluded.enabled_time >= instrument_channel.enabled_time) THEN excluded.enabled"
    "  ELSE instrument_channel.enabled END,"
    " enabled_time = CASE WHEN excluded.enabled_time IS NOT NULL AND (instrument_channel.enabled_time IS NULL"
    "  OR excluded.enabled_time >= instrument_channel.enabled_time) THEN excluded.enabled_time"
    "  ELSE instrument_channel.enabled_time END,"
    " last_calibration = CASE WHEN excluded.last_calibration IS NOT NULL"
    "  AND (instrument_channel.last_calibration IS NULL"
    "  OR excluded.last_calibration > instrument_channel.last_calibration)"
    "  THEN excluded.last_calibration ELSE instrument_channel.last_calibration END");

} // namespace

// The summary rows of the batch's instruments and their channels' last
// calibrations, a few statements for the whole batch. `deltas` are in
// serial order, one per instrument.
bool HistoryStore::Private::UpdateSummaries(const QList<SummaryDelta> &deltas, QString *error) const
{
    if (deltas.isEmpty())
        return true;
    const QVariant noText = QVariant(QMetaType(QMetaType::QString));
    const QVariant noNumber = QVariant(QMetaType(QMetaType::Int));
    // An empty text is written as NULL, which the upsert's CASE reads as "nothing known".
    auto textOrNull = [&](const QString &text) { return text.isEmpty() ? noText : QVariant(text); };

    // The instruments' rows first, in serial order: on PostgreSQL this takes
    // their locks, so that two batches written at once update a summary one
    // after the other and never wait on each other crosswise.
    RowStatement upsert(Db(), 9,
                        QStringLiteral("INSERT INTO instrument (serial, station, user_id, last_seen, settings_time,"
                                       " cal_limit, last_bump, last_bump_result, search_text) VALUES "),
                        kInstrumentUpsertTail);
    const auto bindInstrument = [&](QSqlQuery &q, int row, int at) {
        const SummaryDelta &s = deltas.at(row);
        Bind(q, at + 0, s.serial);
        Bind(q, at + 1, s.station);
        Bind(q, at + 2, s.user);
        Bind(q, at + 3, s.lastSeen);
        Bind(q, at + 4, textOrNull(s.settingsTime));
        // cal_limit goes with settings_time: without settings it is NULL, and the upsert keeps the
        // stored limit.
        Bind(q, at + 5, s.settingsTime.isEmpty() ? noNumber : s.calLimit);
        Bind(q, at + 6, textOrNull(s.bumpTime));
        Bind(q, at + 7, s.bumpTime.isEmpty() ? noText : QVariant(s.bumpResult));
        // Computed from the newest event's serial, station and user; the upsert keeps it only when
        // that event's last_seen wins.
        Bind(q, at + 8, SearchText(s.serial, s.station, s.user));
    };
    if (!RunRows(upsert, int(deltas.size()), bindInstrument, nullptr, error))
        return false;

    // Channel state: enabled from the newest settings; last calibration the
    // latest date known from any event. A row for each channel the batch
    // knows something of.
    struct ChannelRow {
        const SummaryDelta *delta;
        int channel;
    };
    QList<ChannelRow> channelRows;
    QList<const SummaryDelta *> touched;
    for (const SummaryDelta &s : deltas) {
        if (!s.touchesChannels)
            continue;
        touched << &s;
        for (int c = 1; c <= 5; ++c) {
            const SummaryDelta::Channel &u = s.channels[size_t(c)];
            if (!u.enabledTime.isEmpty() || !u.lastCalibration.isEmpty())
                channelRows.push_back({&s, c});
        }
    }
    // Without channel news, neither an instrument's last calibration nor its due date can change.
    // Its cal_limit changes only with settings, which also touch its channels.
    if (touched.isEmpty())
        return true;
    RowStatement channel(Db(), 5,
                         QStringLiteral("INSERT INTO instrument_channel (serial, channel, enabled, enabled_time,"
                                        " last_calibration) VALUES "),
                         kChannelUpsertTail);
    const auto bindChannel = [&](QSqlQuery &q, int row, int at) {
        const ChannelRow &r = channelRows.at(row);
        const SummaryDelta::Channel &u = r.delta->channels[size_t(r.channel)];
        Bind(q, at + 0, r.delta->serial);
        Bind(q, at + 1, r.channel);
        Bind(q, at + 2, u.enabledTime.isEmpty() ? noNumber : QVariant(u.enabled));
        Bind(q, at + 3, textOrNull(u.enabledTime));
        Bind(q, at + 4, textOrNull(u.lastCalibration));
    };
    if (!RunRows(channel, int(channelRows.size()), bindChannel, nullptr, error))
        return false;

    // An instrument's last calibration is its oldest enabled channel's; the
    // due date adds the calibration interval to it, in local days. Read for
    // the instruments the batch touched, written where it changed.
    struct Current {
        QDateTime oldest;
        QVariant limit, storedLast, storedDue;
    };
    QHash<QString, Current> current;
    // One value per row makes an IN list of up to 999 serials per run. The LEFT JOIN yields a row
    // for each channel, or one row with NULL channel values.
    RowStatement read(Db(), 1,
                      QStringLiteral("SELECT i.serial, c.enabled, c.last_calibration, i.cal_limit,"
                                     " i.last_calibration, i.calibration_due"
                                     " FROM instrument i LEFT JOIN instrument_channel c ON c.serial = i.serial"
                                     " WHERE i.serial IN ("),
                      QStringLiteral(")"));
    const auto bindSerial = [&](QSqlQuery &q, int row, int at) { Bind(q, at, touched.at(row)->serial); };
    const auto readCurrent = [&](QSqlQuery &q, int, int) {
        while (q.next()) {
            // Creates the entry even for an instrument without channel rows, so its limit and
            // stored values are still read.
            Current &now = current[q.value(0).toString()];
            now.limit = q.value(3);
            now.storedLast = q.value(4);
            now.storedDue = q.value(5);
            // A channel only ever seen in a calibration run counts as enabled.
            if (q.value(2).isNull() || (!q.value(1).isNull() && q.value(1).toInt() == 0))
                continue;
            // The oldest last calibration among the enabled channels is the instrument's last
            // calibration.
            const QDateTime last = FromStamp(q.value(2));
            if (last.isValid() && (!now.oldest.isValid() || last < now.oldest))
                now.oldest = last;
        }
    };
    // Each serial is a one-value row, "(?)", of the IN list.
    if (!RunRows(read, int(touched.size()), bindSerial, readCurrent, error))
        return false;

    struct Change {
        QString serial;
        QVariant last, due;
    };
    QList<Change> changes;
    for (const SummaryDelta *s : touched) {
        const Current now = current.value(s->serial);
        QVariant due = noText;
        // The due date is the local date of the oldest calibration plus cal_limit days, so a limit
        // of 180 gives the date 180 days later. A missing or non-positive limit, or no
        // calibration, gives NULL.
        if (!now.limit.isNull() && now.oldest.isValid() && now.limit.toInt() > 0)
            due = now.oldest.toLocalTime().date().addDays(now.limit.toInt()).toString(Qt::ISODate);
        const QVariant last = StampOrNull(now.oldest);
        // Null-ness and text are compared separately, so a NULL and an empty text differ; an
        // instrument is written only when either value changed.
        if (now.storedLast.isNull() == last.isNull() && now.storedLast.toString() == last.toString()
            && now.storedDue.isNull() == due.isNull() && now.storedDue.toString() == due.toString())
            continue;
        changes.push_back({s->serial, last, due});
    }
    // Both engines name the columns of a VALUES list column1, column2 and so on, which the join
    // below uses.
    RowStatement update(Db(), 3,
                        QStringLiteral("UPDATE instrument SET last_calibration = v.column2, calibration_due = v.column3"
                                       " FROM (VALUES "),
                        QStringLiteral(") AS v WHERE instrument.serial = v.column1"));
    const auto bindChange = [&](QSqlQuery &q, int row, int at) {
        const Change &c = changes.at(row);
        Bind(q, at + 0, c.serial);
        Bind(q, at + 1, c.last);
        Bind(q, at + 2, c.due);
    };
    // With no changes RunRows runs nothing and returns true.
    return RunRows(update, int(changes.size()), bindChange, nullptr, error);
}

// The bound values of each event and each of its channels, in storing
// order, and what each instrument's events say of its summary.
struct HistoryBatch::Data {
    // Must match the 15 columns of the event INSERT and the 15 values pushed per event below.
    static constexpr int EventColumns = 15;
    // Must match the 11 columns of the event_channel INSERT and the 11 values pushed per channel.
    static constexpr int ChannelColumns = 11;

    QList<HistoryEvent> events;     // as given
    QString invalid;                // why the batch cannot be stored; empty: it can
    QList<int> order;               // indexes into events, each id once
    QList<QVariant> eventValues;    // EventColumns per entry of order
    QList<QVariant> channelValues;  // ChannelColumns per channel
    QList<int> channelStart;        // per entry of order, its first channel; one more at the end
    QList<int> serialStart;         // per instrument, its first entry of order; one more at the end
    QList<SummaryDelta> deltas;     // per instrument, of all its events in the batch
};

HistoryBatch::HistoryBatch() = default;
HistoryBatch::~HistoryBatch() = default;
HistoryBatch::HistoryBatch(HistoryBatch &&other) noexcept = default;
HistoryBatch &HistoryBatch::operator=(HistoryBatch &&other) noexcept = default;

// A default or moved-from batch has no Data and counts as empty, as does one built from no events.
bool HistoryBatch::IsEmpty() const
{
    return !d || d->events.isEmpty();
}

HistoryBatch::HistoryBatch(QList<HistoryEvent> events) : d(std::make_unique<Data>())
{
    Data &b = *d;
    b.events = std::move(events);
    for (const HistoryEvent &e : std::as_const(b.events)) {
        // One incomplete event marks the whole batch invalid and stops building; Store then
        // refuses it without beginning a transaction.
        if (e.id.isEmpty() || e.serial.isEmpty() || !e.pcTime.isValid()) {
            b.invalid = QStringLiteral("an event without id, serial number or time");
            return;
        }
    }
    // In serial and id order: two batches written at once take their locks
    // in the same order. An id twice in the batch is one event.
    b.order.reserve(b.events.size());
    for (int i = 0; i < b.events.size(); ++i)
        b.order << i;
    const QList<HistoryEvent> &all = b.events;
    // Ties on serial and id fall back to the given index, so of a repeated id the first copy given
    // comes first.
    std::sort(b.order.begin(), b.order.end(), [&all](int x, int y) {
        const int bySerial = QString::compare(all.at(x).serial, all.at(y).serial);
        if (bySerial != 0)
            return bySerial < 0;
        const int byId = QString::compare(all.at(x).id, all.at(y).id);
        return byId != 0 ? byId < 0 : x < y;
    });
    // std::unique drops copies of an id that sit next to each other; the sort puts equal ids of
    // one serial side by side.
    b.order.erase(std::unique(b.order.begin(), b.order.end(),
                              [&all](int x, int y) { return all.at(x).id == all.at(y).id; }),
                  b.order.end());

    const QVariant noText = QVariant(QMetaType(QMetaType::QString));
    b.eventValues.reserve(b.order.size() * Data::EventColumns);
    b.channelStart.reserve(b.order.size() + 1);
    for (int at = 0; at < b.order.size(); ++at) {
        const HistoryEvent &e = all.at(b.order.at(at));
        // The settings column holds the raw line when there is one, else the parsed fields joined
        // as CSV, else NULL.
        b.eventValues << e.id << HistoryEventKindWord(e.kind) << Stamp(e.pcTime) << StampOrNull(e.instrumentTime)
                      << e.pcUser << e.host << e.programVersion << e.serial << e.programNumber << e.station
                      << e.user << e.operation << e.result
                      << (!e.settingsLine.isEmpty() ? QVariant(e.settingsLine)
                          : e.settings.isEmpty()      ? noText
                                                      : QVariant(CsvLine(e.settings)))
                      << e.details;
        // Where this event's channels begin, counted in channel rows; the entry added after the
        // loop closes the last range.
        b.channelStart << int(b.channelValues.size() / Data::ChannelColumns);
        for (const HistoryChannel &c : e.channels)
            b.channelValues << e.id << c.channel << c.gas << NumberOrNull(c.spanGas) << NumberOrNull(c.before)
                            << NumberOrNull(c.after) << (c.ok ? 1 : 0) << StampOrNull(c.lastCalibration)
                            << NumberOrNull(c.peak) << NumberOrNull(c.secondsToPass) << NumberOrNull(c.freshAir);
        // order is sorted by serial, so a new serial starts a new delta, and serialStart marks its
        // first entry.
        if (b.deltas.isEmpty() || b.deltas.last().serial != e.serial) {
            b.serialStart << at;
            b.deltas.push_back(SummaryDelta());
            b.deltas.last().serial = e.serial;
        }
        b.deltas.last().Add(e);
    }
    b.channelStart << int(b.channelValues.size() / Data::ChannelColumns);
    b.serialStart << int(b.order.size());
}

HistoryStore::InsertResult HistoryStore::Insert(const HistoryEvent &event, QString *error)
{
    int added = 0;
    // A single-event batch: an id already stored gives AlreadyStored, not Failed.
    if (!InsertAll({event}, &added, error))
        return InsertResult::Failed;
    return added > 0 ? InsertResult::Added : InsertResult::AlreadyStored;
}

bool HistoryStore::InsertAll(const QList<HistoryEvent> &events, int *added, QString *error)
{
    return Store(HistoryBatch(events), added, error);
}

bool HistoryStore::Store(const HistoryBatch &batch, int *added, QString *error)
{
    if (added)
        *added = 0;
    // An empty batch succeeds with 0 added and touches the database not at all.
    if (batch.IsEmpty())
        return true;
    const HistoryBatch::Data &b = *batch.d;
    QString reason;
    // Every failure reports the same message with the location; rollback is skipped only when no
    // transaction was begun.
    auto failed = [&](bool rollback) {
        if (rollback)
            d->Rollback();
        if (error)
            *error = LoadMessage(Msg::HistoryWriteFailed, {m_location.Display(), reason});
        return false;
    };
    if (!b.invalid.isEmpty()) {
        reason = b.invalid;
        return failed(false);
    }
    if (!d->Begin(&reason))
        return failed(false);

    // The events; an id stored before adds nothing, and the ids returned are
    // those added.
    RowStatement insert(d->Db(), HistoryBatch::Data::EventColumns,
                        QStringLiteral("INSERT INTO event (id, kind, pc_time, instrument_time, pc_user, host,"
                                       " program_version, serial, program_number, station, user_id, operation,"
                                       " result, settings, details) VALUES "),
                        QStringLiteral(" ON CONFLICT (id) DO NOTHING RETURNING id"));
    const auto bindEvent = [&](QSqlQuery &q, int row, int at) {
        const qsizetype from = qsizetype(row) * HistoryBatch::Data::EventColumns;
        for (int c = 0; c < HistoryBatch::Data::EventColumns; ++c)
            Bind(q, at + c, b.eventValues.at(from + c));
    };
    // fresh has one entry per entry of order and says whether that event was inserted now.
    QList<bool> fresh(b.order.size(), false);
    int count = 0;
    // RETURNING lists only the rows inserted, so a run's events count as fresh when their ids come
    // back.
    const auto readAdded = [&](QSqlQuery &q, int first, int rows) {
        QSet<QString> ids;
        while (q.next())
            ids.insert(q.value(0).toString());
        for (int r = first; r < first + rows; ++r) {
            // All of a run added is the usual case: no look-up then.
            fresh[r] = ids.size() == rows || ids.contains(b.events.at(b.order.at(r)).id);
            count += fresh[r] ? 1 : 0;
        }
    };
    if (!RunRows(insert, int(b.order.size()), bindEvent, readAdded, &reason))
        return failed(true);

    // Events stored before were summarised then: only those added count.
    QList<int> channelRows;
    // Channel rows are inserted only for fresh events; a stored event's channels were written when
    // the event was.
    for (int at = 0; at < b.order.size(); ++at)
        if (fresh.at(at))
            for (int c = b.channelStart.at(at); c < b.channelStart.at(at + 1); ++c)
                channelRows << c;
    RowStatement channel(d->Db(), HistoryBatch::Data::ChannelColumns,
                         QStringLiteral("INSERT INTO event_channel (event_id, channel, gas, span_gas, before_value,"
                                        " after_value, ok, last_calibration, peak, seconds_to_pass, fresh_air)"
                                        " VALUES "));
    const auto bindChannel = [&](QSqlQuery &q, int row, int at) {
        const qsizetype from = qsizetype(channelRows.at(row)) * HistoryBatch::Data::ChannelColumns;
        for (int c = 0; c < HistoryBatch::Data::ChannelColumns; ++c)
            Bind(q, at + c, b.channelValues.at(from + c));
    };
    if (!RunRows(channel, int(channelRows.size()), bindChannel, nullptr, &reason))
        return failed(true);

    QList<SummaryDelta> deltas;
    deltas.reserve(b.deltas.size());
    for (int s = 0; s < b.deltas.size(); ++s) {
        const int from = b.serialStart.at(s), to = b.serialStart.at(s + 1);
        const int stored = int(std::count(fresh.begin() + from, fresh.begin() + to, true));
        // All fresh: the precomputed delta is used as is. Some fresh: a delta is rebuilt from the
        // fresh events only. None fresh: the instrument is left out.
        if (stored == to - from) {
            deltas << b.deltas.at(s);
        } else if (stored > 0) {
            SummaryDelta some;
            some.serial = b.deltas.at(s).serial;
            for (int at = from; at < to; ++at)
                if (fresh.at(at))
                    some.Add(b.events.at(b.order.at(at)));
            deltas << some;
        }
    }
    if (!d->UpdateSummaries(deltas, &reason))
        return failed(true);
    if (!d->Commit(&reason))
        return failed(true);
    // added is set only after the commit, so a failed write always reports 0.
    if (added)
        *added = count;
    return true;
}

// Column order follows kFleetColumns. NULL stamps give invalid times, and a NULL cal_limit gives
// 0.
bool HistoryStore::Private::ReadRow(QSqlQuery &q, FleetRow *row) const
{
    row->serial = q.value(0).toString();
    row->station = q.value(1).toString();
    row->user = q.value(2).toString();
    row->lastSeen = FromStamp(q.value(3));
    row->lastCalibration = FromStamp(q.value(4));
    row->calibrationDue = q.value(5).isNull() ? QDate() : QDate::fromString(q.value(5).toString(), Qt::ISODate);
    row->calLimit = q.value(6).toInt();
    row->lastBump = FromStamp(q.value(7));
    row->lastBumpResult = q.value(8).toString();
    return true;
}

namespace {

const QString kFleetColumns = QStringLiteral(
    "serial, station, user_id, last_seen, last_calibration, calibration_due, cal_limit, last_bump, last_bump_result");

// The WHERE clause of a fleet query and its values, in order.
QString FleetWhere(const FleetQuery &query, QVariantList *values)
{
    QStringList conditions;
    // A blank filter adds no condition at all.
    if (!query.filter.trimmed().isEmpty()) {
        conditions << QStringLiteral("search_text LIKE ? ESCAPE '\\'");
        *values << LikePattern(query.filter);
    }
    if (query.dueBy) {
        // ISO date texts compare as dates; an instrument with no due date never matches.
        conditions << QStringLiteral("calibration_due <= ?");
        *values << query.dueBy->toString(Qt::ISODate);
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

// Uses the same WHERE as Fleet, so the count matches the rows a page can show.
int HistoryStore::FleetCount(const FleetQuery &query, QString *error)
{
    QVariantList values;
    QSqlQuery q(d->Db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM instrument") + FleetWhere(query, &values));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QString reason;
    if (!d->Exec(q, &reason) || !q.next()) {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), reason});
        return -1;
    }
    return q.value(0).toInt();
}

QList<FleetRow> HistoryStore::Fleet(const FleetQuery &query, QString *error)
{
    QVariantList values;
    QString text = QStringLiteral("SELECT ") + kFleetColumns + QStringLiteral(" FROM instrument")
                   + FleetWhere(query, &values);
    const QString column = FleetColumnName(query.sortColumn);
    const QString direction = query.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // NULLS LAST puts instruments without a value at the end in either direction. Serial breaks
    // ties, so pages do not overlap.
    text += QStringLiteral(" ORDER BY ") + column + direction + QStringLiteral(" NULLS LAST");
    if (query.sortColumn != FleetColumn::Serial)
        text += QStringLiteral(", serial") + direction;
    // A negative limit means no limit; a negative offset is read as 0.
    if (query.limit >= 0) {
        text += QStringLiteral(" LIMIT ? OFFSET ?");
        values << query.limit << std::max(0, query.offset);
    } else if (query.offset > 0) {
        // Both engines accept a large LIMIT where none is wanted.
        text += QStringLiteral(" LIMIT ? OFFSET ?");
        values << std::numeric_limits<int>::max() << query.offset;
    }
    QSqlQuery q(d->Db());
    q.setForwardOnly(true);
    q.prepare(text);
    for (const QVariant &v : values)
        q.addBindValue(v);
    QString reason;
    QList<FleetRow> rows;
    if (!d->Exec(q, &reason)) {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), reason});
        return rows;
    }
    while (q.next()) {
        FleetRow row;
        d->ReadRow(q, &row);
        rows << row;
    }
    // Cleared on success, so the caller can tell an empty result from a failure.
    if (error)
        error->clear();
    return rows;
}

std::optional<FleetRow> HistoryStore::Instrument(const QString &serial, QString *error)
{
    QSqlQuery q(d->Db());
    q.prepare(QStringLiteral("SELECT ") + kFleetColumns + QStringLiteral(" FROM instrument WHERE serial = ?"));
    q.bindValue(0, serial);
    QString reason;
    if (!d->Exec(q, &reason)) {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), reason});
        return std::nullopt;
    }
    if (error)
        error->clear();
    // A serial with no instrument row gives nullopt with the error cleared, unlike a failed query.
    if (!q.next())
        return std::nullopt;
    FleetRow row;
    d->ReadRow(q, &row);
    return row;
}

// Two queries: the events in time and id order, then their channels joined by event id. index maps
// each id to its place in the list, so each channel row is attached to its event.
bool HistoryStore::History(const QString &serial, QList<HistoryEvent> *events, QString *error)
{
    events->clear();
    QString reason;
    auto failed = [&]() {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), reason});
        events->clear();
        return false;
    };
    QSqlQuery q(d->Db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT id, kind, pc_time, instrument_time, pc_user, host, program_version, serial, program_number,"
        " station, user_id, operation, result, settings, details FROM event WHERE serial = ?"
        " ORDER BY pc_time, id"));
    q.bindValue(0, serial);
    if (!d->Exec(q, &reason))
        return failed();
    QHash<QString, int> index;
    while (q.next()) {
        HistoryEvent e;
        e.id = q.value(0).toString();
        // The result is not checked, so a word not recognised leaves the event's default kind.
        HistoryEventKindFromWord(q.value(1).toString(), &e.kind);
        e.pcTime = FromStamp(q.value(2));
        e.instrumentTime = FromStamp(q.value(3));
        e.pcUser = q.value(4).toString();
        e.host = q.value(5).toString();
        e.programVersion = q.value(6).toString();
        e.serial = q.value(7).toString();
        e.programNumber = q.value(8).toString();
        e.station = q.value(9).toString();
        e.user = q.value(10).toString();
        e.operation = q.value(11).toString();
        e.result = q.value(12).toString();
        if (!q.value(13).isNull())
            CsvFields(q.value(13).toString(), &e.settings);
        e.details = q.value(14).toString();
        index.insert(e.id, int(events->size()));
        events->append(e);
    }
    QSqlQuery c(d->Db());
    c.setForwardOnly(true);
    c.prepare(QStringLiteral(
        "SELECT c.event_id, c.channel, c.gas, c.span_gas, c.before_value, c.after_value, c.ok,"
        " c.last_calibration, c.peak, c.seconds_to_pass, c.fresh_air"
        " FROM event_channel c JOIN event e ON e.id = c.event_id WHERE e.serial = ? ORDER BY c.event_id, c.channel"));
    c.bindValue(0, serial);
    if (!d->Exec(c, &reason))
        return failed();
    while (c.next()) {
        const auto at = index.constFind(c.value(0).toString());
        // A channel row whose event is not in the list is skipped.
        if (at == index.constEnd())
            continue;
        HistoryChannel ch;
        ch.channel = c.value(1).toInt();
        ch.gas = c.value(2).toString();
        ch.spanGas = NumberFrom(c.value(3));
        ch.before = NumberFrom(c.value(4));
        ch.after = NumberFrom(c.value(5));
        // ok is stored as 0 or 1.
        ch.ok = c.value(6).toInt() != 0;
        ch.lastCalibration = FromStamp(c.value(7));
        ch.peak = NumberFrom(c.value(8));
        ch.secondsToPass = NumberFrom(c.value(9));
        ch.freshAir = NumberFrom(c.value(10));
        (*events)[*at].channels << ch;
    }
    if (error)
        error->clear();
    return true;
}

int HistoryStore::EventCount(QString *error)
{
    QSqlQuery q(d->Db());
    QString reason;
    // -1 marks a failure; the reason comes from the query's own error.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM event")) || !q.next()) {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), ErrorText(q.lastError())});
        return -1;
    }
    return q.value(0).toInt();
}
