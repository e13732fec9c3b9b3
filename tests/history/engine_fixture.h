#pragma once
// The history tests run as one table over both engines: each test of a
// HistoryEngineTest fixture runs once on an SQLite file and once on a database
// of the test program's PostgreSQL cluster (support/pg_cluster.h).

#include "history/history_store.h"
#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <ostream>

using Engine = DatabaseLocation::Engine;

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// The engine's name in test listings (CTest names the tests by it).
inline void PrintTo(Engine engine, std::ostream *out)
{
    *out << (engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
}

// Every table of the database, rows sorted, values as text: read through a
// connection of its own, not through the store, so a test can compare what
// is stored before and after a fault without trusting the code under test.
inline bool DumpDatabase(const DatabaseLocation &location, QString *dump, QString *error)
{
    const QString name = QStringLiteral("dump-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            location.engine == Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (location.engine == Engine::SQLite) {
            db.setDatabaseName(location.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.user);
            db.setDatabaseName(location.database);
        }
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QStringList tables = db.tables();
            std::sort(tables.begin(), tables.end());
            dump->clear();
            // Every database a test dumps holds tables: none means it could
            // not be read.
            ok = !tables.isEmpty();
            if (!ok)
                *error = QStringLiteral("no tables read from %1: %2").arg(location.Display(), db.lastError().text());
            for (const QString &table : tables) {
                const QString quoted = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
                QSqlQuery probe(db);
                if (!probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quoted))) {
                    *error = probe.lastError().text();
                    ok = false;
                    break;
                }
                const int columns = probe.record().count();
                QStringList order;
                for (int c = 1; c <= columns; ++c)
                    order << QString::number(c);
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(quoted, order.join(QLatin1Char(','))))) {
                    *error = q.lastError().text();
                    ok = false;
                    break;
                }
                *dump += QStringLiteral("== %1\n").arg(table);
                while (q.next()) {
                    QStringList values;
                    for (int c = 0; c < columns; ++c)
                        values << (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString());
                    *dump += values.join(QLatin1Char('|')) + QLatin1Char('\n');
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Runs statements on the database through a connection of the test's own.
inline bool ExecOn(const DatabaseLocation &location, const QStringList &statements, QString *error)
{
    const QString name = QStringLiteral("exec-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            location.engine == Engine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (location.engine == Engine::SQLite) {
            db.setDatabaseName(location.path);
        } else {
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.user);
            db.setDatabaseName(location.database);
        }
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery q(db);
            ok = q.exec(statement);
            if (!ok)
                *error = statement + QStringLiteral(": ") + q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A working folder (where the spool lives) with a "db" folder for SQLite
// files, and fresh databases of the engine under test.
class HistoryDatabaseTest : public ::testing::Test {
protected:
    virtual Engine EngineUnderTest() const = 0;

    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        // The database apart from the working folder, where the spool lives.
        ASSERT_TRUE(QDir(m_work.path()).mkpath(QStringLiteral("db")));
        if (EngineUnderTest() == Engine::PostgreSQL) {
            ASSERT_TRUE(SharedPgCluster()) << "no PostgreSQL cluster, no PostgreSQL test";
        }
        m_location = NewLocation();
    }

    // A fresh, empty database of the engine under test.
    DatabaseLocation NewLocation()
    {
        DatabaseLocation location;
        if (EngineUnderTest() == Engine::SQLite) {
            location.engine = Engine::SQLite;
            location.path = m_work.filePath(QStringLiteral("db/history-%1.sqlite").arg(++m_files));
            return location;
        }
        PgCluster *cluster = SharedPgCluster();
        if (!cluster)
            return location;   // the failure is recorded
        QString name, error;
        EXPECT_TRUE(cluster->CreateDatabase(&name, &error)) << error.toStdString();
        return cluster->Location(name);
    }

    std::unique_ptr<HistoryStore> Open(const DatabaseLocation &location)
    {
        QString error;
        std::unique_ptr<HistoryStore> store = HistoryStore::Open(location, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    std::unique_ptr<HistoryStore> Open() { return Open(m_location); }

    QString Dump(const DatabaseLocation &location)
    {
        QString dump, error;
        EXPECT_TRUE(DumpDatabase(location, &dump, &error)) << error.toStdString();
        return dump;
    }
    QString Dump() { return Dump(m_location); }

    QString WorkFolder() const { return m_work.path(); }

    QTemporaryDir m_work;
    DatabaseLocation m_location;
    int m_files = 0;
};

class HistoryEngineTest : public HistoryDatabaseTest, public ::testing::WithParamInterface<Engine> {
protected:
    Engine EngineUnderTest() const override { return GetParam(); }
};

#define KQ_BOTH_ENGINES(fixture)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Engines, fixture, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), \
                             EngineName)
