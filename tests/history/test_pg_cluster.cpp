// The PostgreSQL test cluster itself: it must really be a separate server,
// reachable only through its socket folder, owned by an unprivileged user,
// and able to go away and come back mid-test.
#include "support/pg_cluster.h"
#include "support/pg_cluster_posix.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

TEST(PgClusterTest, ListensOnlyOnItsSocketFolderAsAnUnprivilegedUser)
{
    PgCluster *cluster = SharedPgCluster();
    ASSERT_TRUE(cluster);
    QString out, error;
    ASSERT_TRUE(cluster->Sql(QStringLiteral("postgres"),
                             QStringLiteral("SELECT current_setting('listen_addresses') || '|' || "
                                            "current_setting('unix_socket_directories') || '|' || "
                                            "current_setting('port') || '|' || "
                                            "(SELECT rolsuper FROM pg_roles WHERE rolname = current_user)"),
                             &out, &error))
        << error.toStdString();
    EXPECT_EQ(out.toStdString(),
              QStringLiteral("|%1|%2|true").arg(cluster->SocketFolder()).arg(cluster->Port()).toStdString());
    EXPECT_TRUE(QFileInfo::exists(cluster->SocketFolder() + QStringLiteral("/.s.PGSQL.%1").arg(cluster->Port())));
    // Ownership is checked only when the suite itself runs as root, since only then could the
    // server's data folder end up owned by uid 0.
    if (PgRunningAsRoot()) {
        EXPECT_NE(QFileInfo(cluster->DataFolder()).ownerId(), 0u) << "the server must not run as root";
    }
}

TEST(PgClusterTest, StopsAndStartsAgainKeepingItsDatabases)
{
    PgCluster *cluster = SharedPgCluster();
    ASSERT_TRUE(cluster);
    QString db, out, error;
    ASSERT_TRUE(cluster->CreateDatabase(&db, &error)) << error.toStdString();
    ASSERT_TRUE(cluster->Sql(db, QStringLiteral("CREATE TABLE t (v text); INSERT INTO t VALUES ('kept');"), nullptr,
                             &error))
        << error.toStdString();
    // Stopping is proved by a query failing, not just by Stop reporting success; the table written
    // before must then read back after Start, so the data folder survives a restart.
    ASSERT_TRUE(cluster->Stop(&error)) << error.toStdString();
    EXPECT_FALSE(cluster->Sql(db, QStringLiteral("SELECT 1"), nullptr, &error));
    ASSERT_TRUE(cluster->Start(&error)) << error.toStdString();
    ASSERT_TRUE(cluster->Sql(db, QStringLiteral("SELECT v FROM t"), &out, &error)) << error.toStdString();
    EXPECT_EQ(out.toStdString(), "kept");
}

// The cluster is private to this block, so its destructor has run before the checks after the
// block.
TEST(PgClusterTest, StopsItsServerAndRemovesItsFolderWhenDone)
{
    QString folder, error;
    qint64 postmaster = 0;
    {
        PgCluster cluster;
        // The postmaster's pid is the first line of postmaster.pid, read while the server runs so
        // it can be looked up in /proc afterwards.
        ASSERT_TRUE(cluster.Create(&error)) << error.toStdString();
        folder = cluster.SocketFolder();
        QFile pidFile(cluster.DataFolder() + QStringLiteral("/postmaster.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        postmaster = pidFile.readLine().trimmed().toLongLong();
        ASSERT_GT(postmaster, 0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Gone, or a zombie nobody has reaped yet.
    QFile status(QStringLiteral("/proc/%1/status").arg(postmaster));
    // If /proc still has an entry for that pid, the only accepted state is zombie (exited, not yet
    // reaped); no entry at all passes too.
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        EXPECT_TRUE(text.contains("State:\tZ")) << "the server still runs: " << text.left(200).toStdString();
    }
}
