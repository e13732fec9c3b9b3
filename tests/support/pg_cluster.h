#pragma once
// A throwaway PostgreSQL cluster for the tests: initdb into a temporary
// folder, trust authentication, a superuser role of a known name, listening
// only on a Unix socket inside that folder. When the tests run as root (CI),
// the cluster belongs to and runs as "nobody", since the server refuses to
// run as root. The server is stopped and the folder removed at the end, also
// when the test program dies: a watchdog child holds a pipe to this process
// and cleans up when the pipe closes.
//
// One cluster per test program: SharedPgCluster() starts it on first use; a
// GoogleTest global environment stops it after the last test. When
// PostgreSQL is not installed, a test that needs it fails with a clear
// message; it never skips.

#include "history/history_store.h"

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // The folder named by KQ_TEST_PG_BIN, else the newest
    // /usr/lib/postgresql/<version>/bin; empty when it lacks initdb, pg_ctl
    // or psql (PostgreSQL is not installed).
    static QString BinFolder();

    // initdb, configuration and first start. False with the reason.
    bool Create(QString *error);
    // Stops the server at once (pg_ctl stop -m immediate): open connections
    // break as when a server goes away.
    bool Stop(QString *error);
    // Starts the stopped server again on the same folder and socket.
    bool Start(QString *error);
    bool Running() const { return m_running; }

    // A new, empty database; a fresh name each call.
    bool CreateDatabase(QString *name, QString *error);
    // Runs SQL through psql as the superuser; `output` gets psql's unaligned,
    // tuples-only output. False with psql's error text.
    bool Sql(const QString &database, const QString &sql, QString *output, QString *error);

    // Where a database of this cluster lives, for the history store; `user`
    // empty for the superuser.
    DatabaseLocation Location(const QString &database, const QString &user = QString()) const;
    // postgresql://user@<socket folder, percent-encoded>:port/database
    QString Url(const QString &database, const QString &user = QString()) const;

    QString SocketFolder() const;
    int Port() const { return m_port; }
    QString DataFolder() const;
    QString PgCtlCommand() const;   // pg_ctl with its data folder, as this cluster's owner runs it
    // The user the server runs as when the tests run as root; empty otherwise
    // (the server runs as this process's user).
    QString Owner() const { return m_owner; }

    static constexpr const char *SuperUser = "kq_test";
    // A role that exists but that pg_hba.conf rejects.
    static constexpr const char *RejectedUser = "kq_rejected";

private:
    bool Run(const QString &program, const QStringList &arguments, bool asOwner, QString *output,
             QString *error, const QByteArray &input = QByteArray());
    bool StartWatchdog(QString *error);
    void Destroy();

    QString m_bin;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_watchdog;
    QString m_owner;     // the user the server runs as; empty: this process's user
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
};

// The test program's cluster, created on the first call. On failure
// (PostgreSQL missing, initdb failing) it records a GoogleTest failure with
// the reason and returns null.
PgCluster *SharedPgCluster();
