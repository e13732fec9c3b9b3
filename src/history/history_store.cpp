#include "history/history_store.h"

#include "app/csv_record.h"
#include "messages/messages.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QHash>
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

namespace {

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
static_assert(HistorySchemaVersion == 2, "a schema version needs its migration");

// What the fleet filter searches: serial, station and user in lower case,
// joined by a character nobody types, so a search never spans two fields.
QString SearchText(const QString &serial, const QString &station, const QString &user)
{
    const QChar separator(0x1f);
    return (serial + separator + station + separator + user).toLower();
}

// The offset from UTC of local times on `date`. Turning a local time into a
// moment costs a time-zone look-up; events and records come in runs of
// nearby dates, so the offsets of recent days are remembered. A day on
// which the offset changes (a daylight-saving switch) is never remembered
// and its times are always converted exactly.
std::optional<int> CachedLocalOffset(const QDate &date)
{
    thread_local QHash<qint64, int> offsets;
    const auto known = offsets.constFind(date.toJulianDay());
    if (known != offsets.constEnd())
        return *known;
    const QDateTime first(date, QTime(0, 0));
    const QDateTime last(date, QTime(23, 59, 59, 999));
    if (!first.isValid() || !last.isValid() || first.offsetFromUtc() != last.offsetFromUtc())
        return std::nullopt;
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
    if (d.year() < 1000 || d.year() > 9999)
        return utc.toString(Qt::ISODateWithMs);
    QString text(24, QLatin1Char('0'));
    QChar *c = text.data();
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
    if (const std::optional<int> offset = CachedLocalOffset(date))
        return UtcStampText(QDateTime(date, time, Qt::UTC).addSecs(-*offset));
    return UtcStampText(QDateTime(date, time).toUTC());
}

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
QString RecordTextStamp(const QString &text)
{
    if (text.size() != 19 || text.at(4) != QLatin1Char('/') || text.at(7) != QLatin1Char('/')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QString();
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
    if (!ok || !date.isValid() || !time.isValid())
        return QString();
    return LocalStamp(date, time);
}

QDateTime FromStamp(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

QVariant StampOrNull(const QDateTime &time)
{
    return time.isValid() ? QVariant(Stamp(time)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant NumberOrNull(double value)
{
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double NumberFrom(const QVariant &value)
{
    return value.isNull() ? NoHistoryValue : value.toDouble();
}

QString ErrorText(const QSqlError &error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = error.nativeErrorCode();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString FleetColumnName(FleetColumn column)
{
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
    QString escaped = filter.trimmed().toLower();
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QAtomicInt g_connectionCounter;

struct SummaryDelta;

// The summary's statements, prepared once per batch.
struct SummaryStatements {
    QSqlQuery upsert, current, update;
    std::array<QSqlQuery, 6> channel;   // by the number of channels written
    bool ready = false;
};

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
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0 || slash == rest.size() - 1)
            return fail(QStringLiteral("no database name"));
        parsed.database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
        if (parsed.database.contains(QLatin1Char('?')) || parsed.database.contains(QLatin1Char('/')))
            return fail(QStringLiteral("unexpected text after the database name"));
        rest.truncate(slash);
        const int at = rest.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userInfo = rest.left(at);
            if (userInfo.contains(QLatin1Char(':'))) {
                if (error)
                    *error = LoadMessage(Msg::HistoryPasswordInLocation);
                return false;
            }
            parsed.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
            rest = rest.mid(at + 1);
        }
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
    parsed.path = QDir::cleanPath(QDir(workFolder).absoluteFilePath(trimmed));
    *location = parsed;
    return true;
}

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

struct HistoryStore::Private {
    QString connection;
    bool sqlite = true;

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
    void Rollback() const { ExecText(QStringLiteral("ROLLBACK"), nullptr); }

    bool UpdateSummary(const SummaryDelta &delta, SummaryStatements &statements, QString *error) const;

    // The filter text of every instrument stored before it had one.
    bool FillSearchText(QString *error) const
    {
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
    const QString name = d->connection;
    {
        QSqlDatabase db = d->Db();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const DatabaseLocation &location, QString *error)
{
    const bool sqlite = location.engine == DatabaseLocation::Engine::SQLite;
    const QString name = QStringLiteral("kq-history-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    auto p = std::make_unique<Private>();
    p->connection = name;
    p->sqlite = sqlite;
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
            if (!tables.isEmpty() && !tables.contains(QStringLiteral("schema_version"))) {
                if (error)
                    *error = LoadMessage(Msg::HistoryNotOurs, {where});
                return nullptr;
            }
        }
        if (d.Db().tables().contains(QStringLiteral("schema_version"))) {
            QSqlQuery current(d.Db());
            if (!current.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !current.next())
                return openFailed(ErrorText(current.lastError()));
            version = current.value(0).toInt();
        }
    }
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
    }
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
        if (!current.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !current.next()) {
            reason = ErrorText(current.lastError());
            d.Rollback();
            return openFailed(reason);
        }
        version = current.value(0).isNull() ? 0 : current.value(0).toInt();
        current.finish();
        for (int step = version; step < HistorySchemaVersion; ++step) {
            for (const QString &statement : kMigrations.at(step)) {
                if (!d.ExecText(statement, &reason)) {
                    d.Rollback();
                    return openFailed(reason);
                }
            }
            if (step == 1 && !d.FillSearchText(&reason)) {
                d.Rollback();
                return openFailed(reason);
            }
        }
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
    QVariant calLimit;
    QString bumpTime;            // newest bump test; empty none
    QString bumpResult;
    struct Channel {
        QString enabledTime;     // empty: not known from settings
        int enabled = 0;
        QString lastCalibration; // newest known; empty none
    };
    std::array<Channel, 6> channels{};   // index 1 to 5
    bool touchesChannels = false;

    void Add(const HistoryEvent &e)
    {
        const QString when = Stamp(e.pcTime);
        if (lastSeen.isEmpty() || when >= lastSeen) {
            lastSeen = when;
            station = e.station;
            user = e.user;
        }
        const bool hasSettings = e.settings.size() >= SettingColumn::FirstGas + 5 * SettingColumn::PerGas;
        if (hasSettings && (settingsTime.isEmpty() || when >= settingsTime)) {
            settingsTime = when;
            bool ok = false;
            const int limit = e.settings.at(SettingColumn::CalLimit).trimmed().toInt(&ok);
            calLimit = ok ? QVariant(limit) : QVariant(QMetaType(QMetaType::Int));
        }
        if (e.kind == HistoryEventKind::Bump && (bumpTime.isEmpty() || when >= bumpTime)) {
            bumpTime = when;
            bumpResult = e.result;
        }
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
                    c.enabled = e.settings.at(base + SettingColumn::GasName) != QLatin1String("-----") ? 1 : 0;
                }
                touchesChannels = true;
                calibratedStamp(g + 1, RecordTextStamp(e.settings.at(base + SettingColumn::LastCalibration)));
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

// The instrument's summary row and its channels' last calibrations.
bool HistoryStore::Private::UpdateSummary(const SummaryDelta &s, SummaryStatements &st, QString *error) const
{
    if (!st.ready) {
        st.upsert = QSqlQuery(Db());
        st.upsert.prepare(QStringLiteral(
            "INSERT INTO instrument (serial, station, user_id, last_seen, settings_time, cal_limit, last_bump,"
            " last_bump_result, search_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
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
            "  ELSE instrument.last_bump END"));
        st.current = QSqlQuery(Db());
        st.current.prepare(QStringLiteral(
            "SELECT c.enabled, c.last_calibration, i.cal_limit, i.last_calibration, i.calibration_due"
            " FROM instrument i LEFT JOIN instrument_channel c ON c.serial = i.serial WHERE i.serial = ?"));
        st.update = QSqlQuery(Db());
        st.update.prepare(QStringLiteral("UPDATE instrument SET last_calibration = ?, calibration_due = ? WHERE serial = ?"));
        st.ready = true;
    }
    const QVariant noText = QVariant(QMetaType(QMetaType::QString));
    const QVariant noNumber = QVariant(QMetaType(QMetaType::Int));
    auto textOrNull = [&](const QString &text) { return text.isEmpty() ? noText : QVariant(text); };

    // The first statement takes the row's lock (PostgreSQL), so that events
    // of one instrument written at once update its summary one at a time.
    QSqlQuery &upsert = st.upsert;
    upsert.bindValue(0, s.serial);
    upsert.bindValue(1, s.station);
    upsert.bindValue(2, s.user);
    upsert.bindValue(3, s.lastSeen);
    upsert.bindValue(4, textOrNull(s.settingsTime));
    upsert.bindValue(5, s.settingsTime.isEmpty() ? noNumber : s.calLimit);
    upsert.bindValue(6, textOrNull(s.bumpTime));
    upsert.bindValue(7, s.bumpTime.isEmpty() ? noText : QVariant(s.bumpResult));
    upsert.bindValue(8, SearchText(s.serial, s.station, s.user));
    if (!Exec(upsert, error))
        return false;
    if (!s.touchesChannels)
        return true;

    // Channel state: enabled from the newest settings; last calibration the
    // latest date known from any event. One statement for the channels the
    // batch knows something of.
    QList<int> known;
    for (int c = 1; c <= 5; ++c) {
        const SummaryDelta::Channel &u = s.channels[size_t(c)];
        if (!u.enabledTime.isEmpty() || !u.lastCalibration.isEmpty())
            known << c;
    }
    if (!known.isEmpty()) {
        QSqlQuery &channel = st.channel[size_t(known.size())];
        if (!channel.isValid() && channel.lastQuery().isEmpty()) {
            channel = QSqlQuery(Db());
            QStringList rows;
            for (int i = 0; i < known.size(); ++i)
                rows << QStringLiteral("(?, ?, ?, ?, ?)");
            channel.prepare(QStringLiteral(
                "INSERT INTO instrument_channel (serial, channel, enabled, enabled_time, last_calibration)"
                " VALUES ") + rows.join(QStringLiteral(", ")) + QStringLiteral(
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
                "  THEN excluded.last_calibration ELSE instrument_channel.last_calibration END"));
        }
        int at = 0;
        for (int c : known) {
            const SummaryDelta::Channel &u = s.channels[size_t(c)];
            channel.bindValue(at++, s.serial);
            channel.bindValue(at++, c);
            channel.bindValue(at++, u.enabledTime.isEmpty() ? noNumber : QVariant(u.enabled));
            channel.bindValue(at++, textOrNull(u.enabledTime));
            channel.bindValue(at++, textOrNull(u.lastCalibration));
        }
        if (!Exec(channel, error))
            return false;
    }
    if (!s.touchesChannels)
        return true;

    // The instrument's last calibration is its oldest enabled channel's; the
    // due date adds the calibration interval to it. Written only when it
    // changed.
    QSqlQuery &current = st.current;
    current.bindValue(0, s.serial);
    if (!Exec(current, error))
        return false;
    QDateTime oldest;
    QVariant limit, storedLast, storedDue;
    while (current.next()) {
        limit = current.value(2);
        storedLast = current.value(3);
        storedDue = current.value(4);
        // A channel only ever seen in a calibration run counts as enabled.
        if (current.value(1).isNull() || (!current.value(0).isNull() && current.value(0).toInt() == 0))
            continue;
        const QDateTime last = FromStamp(current.value(1));
        if (last.isValid() && (!oldest.isValid() || last < oldest))
            oldest = last;
    }
    current.finish();
    QVariant due = noText;
    if (!limit.isNull() && oldest.isValid() && limit.toInt() > 0)
        due = oldest.toLocalTime().date().addDays(limit.toInt()).toString(Qt::ISODate);
    const QVariant last = StampOrNull(oldest);
    if (storedLast.isNull() == last.isNull() && storedLast.toString() == last.toString()
        && storedDue.isNull() == due.isNull() && storedDue.toString() == due.toString())
        return true;
    QSqlQuery &update = st.update;
    update.bindValue(0, last);
    update.bindValue(1, due);
    update.bindValue(2, s.serial);
    return Exec(update, error);
}

HistoryStore::InsertResult HistoryStore::Insert(const HistoryEvent &event, QString *error)
{
    int added = 0;
    if (!InsertAll({event}, &added, error))
        return InsertResult::Failed;
    return added > 0 ? InsertResult::Added : InsertResult::AlreadyStored;
}

bool HistoryStore::InsertAll(const QList<HistoryEvent> &events, int *added, QString *error)
{
    if (added)
        *added = 0;
    if (events.isEmpty())
        return true;
    // One instrument after another: two batches written at once lock the
    // instruments' rows in the same order.
    QList<const HistoryEvent *> order;
    order.reserve(events.size());
    for (const HistoryEvent &e : events)
        order << &e;
    std::stable_sort(order.begin(), order.end(),
                     [](const HistoryEvent *a, const HistoryEvent *b) { return a->serial < b->serial; });
    QString reason;
    auto failed = [&](bool rollback) {
        if (rollback)
            d->Rollback();
        if (error)
            *error = LoadMessage(Msg::HistoryWriteFailed, {m_location.Display(), reason});
        return false;
    };
    if (!d->Begin(&reason))
        return failed(false);

    QSqlQuery insert(d->Db());
    insert.prepare(QStringLiteral(
        "INSERT INTO event (id, kind, pc_time, instrument_time, pc_user, host, program_version, serial,"
        " program_number, station, user_id, operation, result, settings, details)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"));
    QSqlQuery channel(d->Db());
    channel.prepare(QStringLiteral(
        "INSERT INTO event_channel (event_id, channel, gas, span_gas, before_value, after_value, ok,"
        " last_calibration, peak, seconds_to_pass, fresh_air) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariant noText = QVariant(QMetaType(QMetaType::QString));

    int count = 0;
    SummaryDelta delta;
    SummaryStatements summary;
    for (const HistoryEvent *event : order) {
        const HistoryEvent &e = *event;
        if (e.id.isEmpty() || e.serial.isEmpty() || !e.pcTime.isValid()) {
            reason = QStringLiteral("an event without id, serial number or time");
            return failed(true);
        }
        if (!delta.serial.isEmpty() && delta.serial != e.serial) {
            if (!d->UpdateSummary(delta, summary, &reason))
                return failed(true);
            delta = SummaryDelta();
        }
        insert.bindValue(0, e.id);
        insert.bindValue(1, HistoryEventKindWord(e.kind));
        insert.bindValue(2, Stamp(e.pcTime));
        insert.bindValue(3, StampOrNull(e.instrumentTime));
        insert.bindValue(4, e.pcUser);
        insert.bindValue(5, e.host);
        insert.bindValue(6, e.programVersion);
        insert.bindValue(7, e.serial);
        insert.bindValue(8, e.programNumber);
        insert.bindValue(9, e.station);
        insert.bindValue(10, e.user);
        insert.bindValue(11, e.operation);
        insert.bindValue(12, e.result);
        insert.bindValue(13, e.settings.isEmpty() ? noText
                                                  : QVariant(e.settingsLine.isEmpty() ? CsvLine(e.settings) : e.settingsLine));
        insert.bindValue(14, e.details);
        if (!d->Exec(insert, &reason))
            return failed(true);
        // Stored before: it was summarised then.
        if (insert.numRowsAffected() <= 0)
            continue;
        ++count;
        for (const HistoryChannel &c : e.channels) {
            channel.bindValue(0, e.id);
            channel.bindValue(1, c.channel);
            channel.bindValue(2, c.gas);
            channel.bindValue(3, NumberOrNull(c.spanGas));
            channel.bindValue(4, NumberOrNull(c.before));
            channel.bindValue(5, NumberOrNull(c.after));
            channel.bindValue(6, c.ok ? 1 : 0);
            channel.bindValue(7, StampOrNull(c.lastCalibration));
            channel.bindValue(8, NumberOrNull(c.peak));
            channel.bindValue(9, NumberOrNull(c.secondsToPass));
            channel.bindValue(10, NumberOrNull(c.freshAir));
            if (!d->Exec(channel, &reason))
                return failed(true);
        }
        delta.serial = e.serial;
        delta.Add(e);
    }
    if (!delta.serial.isEmpty() && !d->UpdateSummary(delta, summary, &reason))
        return failed(true);
    if (!d->Commit(&reason))
        return failed(true);
    if (added)
        *added = count;
    return true;
}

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
    if (!query.filter.trimmed().isEmpty()) {
        conditions << QStringLiteral("search_text LIKE ? ESCAPE '\\'");
        *values << LikePattern(query.filter);
    }
    if (query.dueBy) {
        conditions << QStringLiteral("calibration_due <= ?");
        *values << query.dueBy->toString(Qt::ISODate);
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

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
    text += QStringLiteral(" ORDER BY ") + column + direction + QStringLiteral(" NULLS LAST");
    if (query.sortColumn != FleetColumn::Serial)
        text += QStringLiteral(", serial") + direction;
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
    if (!q.next())
        return std::nullopt;
    FleetRow row;
    d->ReadRow(q, &row);
    return row;
}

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
        if (at == index.constEnd())
            continue;
        HistoryChannel ch;
        ch.channel = c.value(1).toInt();
        ch.gas = c.value(2).toString();
        ch.spanGas = NumberFrom(c.value(3));
        ch.before = NumberFrom(c.value(4));
        ch.after = NumberFrom(c.value(5));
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
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM event")) || !q.next()) {
        if (error)
            *error = LoadMessage(Msg::HistoryQueryFailed, {m_location.Display(), ErrorText(q.lastError())});
        return -1;
    }
    return q.value(0).toInt();
}
