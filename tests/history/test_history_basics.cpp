// The history's own round trip on an SQLite file: events from the record,
// stored once, summarised, read back; the spool taking what the database
// cannot.
#include "app/calibration_record.h"
#include "app/setting_record.h"
#include "history/history_recorder.h"
#include "instrument/command_set.h"
#include "app/record_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

clsInstrument Instrument(const QDateTime &lastCalibration, qint16 calLimit)
{
    // Enabled gas g gets a last-calibration date of lastCalibration plus g days, so the lowest
    // enabled channel holds the oldest date. Disabled gases get 0.
    clsInstrument r = FixtureRecord();
    r.CalLimit(calLimit);
    for (int g = 0; g < 5; ++g)
        r.CalibDate(g, r.GasEnabled(g) ? DateTimeToDays(lastCalibration.addDays(g)) : 0);
    return r;
}

} // namespace

TEST(HistoryBasics, ReadIsStoredOnceAndSummarised)
{
    QTemporaryDir dir;
    QString error;
    // Opens an SQLite file at the default location inside the temporary directory. Open reports
    // failures through error.
    auto store = HistoryStore::Open(DefaultDatabaseLocation(dir.path()), &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QDateTime calibrated(QDate(2026, 3, 1), QTime(9, 30));
    const clsInstrument record = Instrument(calibrated, 180);
    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0, 5));
    const HistoryEvent read = SettingHistoryEvent(record, SettingRecordKind::Read, now);
    EXPECT_EQ(store->Insert(read, &error), HistoryStore::InsertResult::Added) << error.toStdString();
    // Inserting the same event again is recognised by its id. It is reported as AlreadyStored and
    // the event count stays at 1.
    EXPECT_EQ(store->Insert(read, &error), HistoryStore::InsertResult::AlreadyStored);
    EXPECT_EQ(store->EventCount(&error), 1);

    const std::optional<FleetRow> row = store->Instrument(QStringLiteral("SN0001"), &error);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->station, QStringLiteral("PLANT-1"));
    EXPECT_EQ(row->lastSeen, now);
    // The oldest enabled channel's date, plus the interval.
    EXPECT_EQ(row->lastCalibration, calibrated);
    // The due date is the oldest channel date plus the 180-day calibration limit.
    EXPECT_EQ(row->calibrationDue, calibrated.date().addDays(180));
    EXPECT_EQ(row->calLimit, 180);

    QList<HistoryEvent> events;
    ASSERT_TRUE(store->History(QStringLiteral("SN0001"), &events, &error));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).settings, read.settings);
    EXPECT_EQ(events.at(0).pcTime, now);
    EXPECT_EQ(events.at(0).kind, HistoryEventKind::Read);
}

TEST(HistoryBasics, EventSurvivesJson)
{
    const clsInstrument record = Instrument(QDateTime(QDate(2026, 1, 1), QTime(8, 0)), 90);
    CalibrationRun run;
    run.when = QDateTime(QDate(2026, 2, 2), QTime(14, 0));
    run.kind = CalibrationKind::Span;
    // Only channels 0 and 2 are involved, so the event holds two channels. The -101 entries sit in
    // the channels that take no part.
    run.involved = {true, false, true, false, false};
    run.ok = {true, false, false, false, false};
    run.before = {47.0f, -101, 8.5f, -101, -101};
    run.spanGas = {50, -101, 10, -101, -101};
    const HistoryEvent e = CalibrationHistoryEvent(record, run);
    HistoryEvent back;
    ASSERT_TRUE(HistoryEventFromJson(HistoryEventToJson(e), &back));
    EXPECT_EQ(back.id, e.id);
    ASSERT_EQ(back.channels.size(), 2);
    EXPECT_DOUBLE_EQ(back.channels.at(0).before, 47.0);
    EXPECT_DOUBLE_EQ(back.channels.at(1).spanGas, 10.0);
    // after is never set on the run, so the second channel's after value comes back as NaN rather
    // than a number.
    EXPECT_TRUE(std::isnan(back.channels.at(1).after));
    // One of the two involved channels is not ok, so the event's result reads "Failed".
    EXPECT_EQ(back.result, QStringLiteral("Failed"));
    EXPECT_EQ(back.pcTime, e.pcTime);
}

TEST(HistoryBasics, UnopenableDatabaseSpoolsAndDeliversLater)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kq7300.sqlite"));
    {
        QFile junk(path);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // Fills the file with 4096 bytes of filler that is not an SQLite database, so opening the
        // store must fail.
        junk.write(QByteArray(4096, '\x5a'));
    }
    const clsInstrument record = Instrument(QDateTime(QDate(2026, 1, 1), QTime(8, 0)), 90);
    const HistoryEvent read = SettingHistoryEvent(record, SettingRecordKind::Read, QDateTime::currentDateTime());
    {
        // The recorder is scoped so it is destroyed before the file is reopened and checked.
        HistoryRecorder recorder(dir.path(), DefaultDatabaseLocation(dir.path()));
        const HistoryOutcome outcome = recorder.Record(read);
        EXPECT_FALSE(outcome.stored);
        EXPECT_TRUE(outcome.spooled);
        // The message names the database path, so the user can tell which file could not be used.
        EXPECT_TRUE(outcome.message.contains(path)) << outcome.message.toStdString();
    }
    QFile junk(path);
    QByteArray before;
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    before = junk.readAll();
    junk.close();
    EXPECT_EQ(before, QByteArray(4096, '\x5a'));   // not altered
    // Removes the filler file so the next recorder can create a fresh database there.
    ASSERT_TRUE(QFile::remove(path));
    HistoryRecorder recorder(dir.path(), DefaultDatabaseLocation(dir.path()));
    // The new recorder finds the spooled event and stores it.
    const HistoryOutcome delivered = recorder.DeliverSpool();
    EXPECT_TRUE(delivered.stored) << delivered.message.toStdString();
    EXPECT_EQ(delivered.delivered, 1);
    QString error;
    EXPECT_EQ(recorder.Store(&error)->EventCount(&error), 1);
    // A second delivery finds nothing, so the first one emptied the spool.
    EXPECT_EQ(recorder.DeliverSpool().delivered, 0);
}

TEST(HistoryBasics, LocationsParse)
{
    DatabaseLocation l;
    QString error;
    ASSERT_TRUE(ParseDatabaseLocation(QStringLiteral("postgresql://kq@db.example:5433/fleet"), QStringLiteral("/w"), &l, &error));
    EXPECT_EQ(l.engine, DatabaseLocation::Engine::PostgreSQL);
    EXPECT_EQ(l.user, QStringLiteral("kq"));
    EXPECT_EQ(l.host, QStringLiteral("db.example"));
    EXPECT_EQ(l.port, 5433);
    EXPECT_EQ(l.database, QStringLiteral("fleet"));
    // A percent-encoded host decodes to a socket directory path. Display gives back the encoded
    // form.
    ASSERT_TRUE(ParseDatabaseLocation(QStringLiteral("postgresql://%2Ftmp%2Fpg:5999/x"), QStringLiteral("/w"), &l, &error));
    EXPECT_EQ(l.host, QStringLiteral("/tmp/pg"));
    EXPECT_EQ(l.Display(), QStringLiteral("postgresql://%2Ftmp%2Fpg:5999/x"));
    // A URL that carries a password is refused, and the error text must not echo the password.
    EXPECT_FALSE(ParseDatabaseLocation(QStringLiteral("postgresql://kq:secret@h/db"), QStringLiteral("/w"), &l, &error));
    EXPECT_FALSE(error.contains(QStringLiteral("secret")));
    // A bare file name is resolved against the given working directory "/w".
    ASSERT_TRUE(ParseDatabaseLocation(QStringLiteral("h.sqlite"), QStringLiteral("/w"), &l, &error));
    EXPECT_EQ(l.path, QStringLiteral("/w/h.sqlite"));
    EXPECT_FALSE(ParseDatabaseLocation(QStringLiteral("mysql://h/db"), QStringLiteral("/w"), &l, &error));
}

TEST(HistoryBasics, VersionOneDatabaseIsMigratedAndItsInstrumentsFound)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kq7300.sqlite"));
    {
        // A database as the first schema left it, with one instrument.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char *statement :
             {"CREATE TABLE schema_version (version INTEGER NOT NULL)", "INSERT INTO schema_version VALUES (1)",
              "CREATE TABLE event (id TEXT PRIMARY KEY, kind TEXT NOT NULL, pc_time TEXT NOT NULL,"
              " instrument_time TEXT, pc_user TEXT, host TEXT, program_version TEXT, serial TEXT NOT NULL,"
              " program_number TEXT, station TEXT, user_id TEXT, operation TEXT, result TEXT, settings TEXT,"
              " details TEXT)",
              "CREATE TABLE event_channel (event_id TEXT NOT NULL, channel INTEGER NOT NULL, gas TEXT,"
              " span_gas DOUBLE PRECISION, before_value DOUBLE PRECISION, after_value DOUBLE PRECISION,"
              " ok INTEGER NOT NULL, last_calibration TEXT, peak DOUBLE PRECISION, seconds_to_pass DOUBLE PRECISION,"
              " fresh_air DOUBLE PRECISION, PRIMARY KEY (event_id, channel))",
              "CREATE TABLE instrument (serial TEXT PRIMARY KEY, station TEXT, user_id TEXT, last_seen TEXT NOT NULL,"
              " settings_time TEXT, cal_limit INTEGER, last_calibration TEXT, calibration_due TEXT,"
              " last_bump TEXT, last_bump_result TEXT)",
              "CREATE TABLE instrument_channel (serial TEXT NOT NULL, channel INTEGER NOT NULL, enabled INTEGER,"
              " enabled_time TEXT, last_calibration TEXT, PRIMARY KEY (serial, channel))",
              "INSERT INTO instrument (serial, station, user_id, last_seen) VALUES"
              " ('SN-OLD-7', 'Tank Farm', 'Ann', '2026-01-01T00:00:00.000Z')"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(statement))) << q.lastError().text().toStdString();
        db.close();
    }
    // The connection is closed and removed before Open, so the store has sole use of the file
    // while it migrates it.
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    QString error;
    auto store = HistoryStore::Open(DefaultDatabaseLocation(dir.path()), &error);
    ASSERT_TRUE(store) << error.toStdString();
    FleetQuery byStation;
    // The filter matches part of the station name without regard to case: "tank f" finds "Tank
    // Farm".
    byStation.filter = QStringLiteral("tank f");
    const QList<FleetRow> rows = store->Fleet(byStation, &error);
    ASSERT_EQ(rows.size(), 1) << error.toStdString();
    EXPECT_EQ(rows.at(0).serial, QStringLiteral("SN-OLD-7"));
    // A filter never spans two fields.
    FleetQuery across;
    across.filter = QStringLiteral("farm ann");
    EXPECT_EQ(store->FleetCount(across, &error), 0);
}
