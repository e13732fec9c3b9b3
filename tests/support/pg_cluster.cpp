/*
 * Runs a throwaway PostgreSQL server through child processes: Run starts initdb, pg_ctl and psql,
 * wrapping them in runuser when a cluster owner is set, and reports failures with their output.
 * Create finds the tools, makes a short temporary folder, hands it to the owner when running as
 * root, and starts a watchdog before initdb, then configures and starts the server. m_folder,
 * m_bin, m_port, m_owner and m_running are shared by every later call. Destroy stops the server
 * and closes the watchdog's input so the watchdog removes the folder. SharedPgCluster builds one
 * cluster lazily, and a GoogleTest environment destroys it after the last test.
 */
#include "support/pg_cluster.h"

#include "support/pg_cluster_posix.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <algorithm>

namespace {

// The user the cluster runs as when the tests run as root.
const QString kClusterOwner = QStringLiteral("nobody");
// Two minutes, the bound for starting and for finishing each child process and the watchdog.
constexpr int kProcessWaitMs = 120000;

// Single-quotes text for sh; each embedded quote becomes '\'' (close, escaped quote, reopen), so
// it's turns into 'it'\''s'.
QString Quoted(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

// Members stay empty or zero until Create fills them.
PgCluster::PgCluster() = default;

PgCluster::~PgCluster()
{
    // Destroy returns at once when Create never made the folder, so a cluster that was never
    // created needs no cleanup.
    Destroy();
}

QString PgCluster::BinFolder()
{
    // True only when all three tools exist and are executable in that folder.
    auto complete = [](const QString &bin) {
        for (const char *tool : {"initdb", "pg_ctl", "psql"})
            if (!QFileInfo(bin + QLatin1Char('/') + QLatin1String(tool)).isExecutable())
                return false;
        return true;
    };
    const QString chosen = qEnvironmentVariable("KQ_TEST_PG_BIN");
    // A set KQ_TEST_PG_BIN is used alone: an incomplete folder gives empty rather than falling
    // back to the installed versions.
    if (!chosen.isEmpty())
        return complete(chosen) ? chosen : QString();
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        // Versions compare numerically, so "16" beats "9.6" where string order would not; the
        // first complete folder is taken whatever its number.
        if (complete(bin) && (best.isEmpty() || number > bestVersion)) {
            best = bin;
            bestVersion = number;
        }
    }
    return best;
}

QString PgCluster::SocketFolder() const
{
    return m_folder ? m_folder->path() : QString();
}

QString PgCluster::DataFolder() const
{
    return SocketFolder() + QStringLiteral("/data");
}

QString PgCluster::PgCtlCommand() const
{
    return Quoted(m_bin + QStringLiteral("/pg_ctl")) + QStringLiteral(" -D ") + Quoted(DataFolder());
}

bool PgCluster::Run(const QString &program, const QStringList &arguments, bool asOwner, QString *output,
                    QString *error, const QByteArray &input)
{
    QProcess p;
    QString exe = program;
    QStringList args = arguments;
    // Only owner-run commands go through runuser ("runuser -u nobody -- initdb ..."); psql runs as
    // this process and reaches the server over the trusted socket.
    if (asOwner && !m_owner.isEmpty()) {
        args = QStringList{QStringLiteral("-u"), m_owner, QStringLiteral("--"), exe} + args;
        exe = QStringLiteral("runuser");
    }
    // Children run from a folder every user may enter.
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(exe, args);
    // `error` must be non-null on every path; only `output` may be null.
    if (!p.waitForStarted(kProcessWaitMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(exe, p.errorString());
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing the write channel gives the child end of input, which psql's "-f -" needs to finish
    // reading the SQL.
    p.closeWriteChannel();
    if (!p.waitForFinished(kProcessWaitMs)) {
        // Killing and waiting keeps the QProcess from being destroyed while its child still runs.
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("%1 did not finish").arg(QFileInfo(program).fileName());
        return false;
    }
    // The failure text prefers stderr and falls back to stdout, and names the requested program
    // rather than runuser.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (output)
        *output = out.trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed (exit %3): %4")
                     .arg(QFileInfo(program).fileName(), arguments.join(QLatin1Char(' ')))
                     .arg(p.exitCode())
                     .arg(err.isEmpty() ? out.trimmed() : err);
        return false;
    }
    return true;
}

bool PgCluster::StartWatchdog(QString *error)
{
    // Waits for end of input, which comes when this process closes the pipe
    // or dies; then stops the server and removes the folder. In its own
    // session, so a signal to this process's group does not end it too.
    const QString stop = PgCtlCommand() + QStringLiteral(" -m immediate stop >/dev/null 2>&1");
    // cat blocks until the write channel closes (Destroy) or this process exits; then the server
    // is stopped as its owner and the whole folder removed.
    const QString script = QStringLiteral("cat >/dev/null; %1; rm -rf %2")
                               .arg(m_owner.isEmpty() ? stop
                                                      : QStringLiteral("runuser -u %1 -- %2")
                                                            .arg(m_owner, stop),
                                    Quoted(SocketFolder()));
    m_watchdog = std::make_unique<QProcess>();
    m_watchdog->setWorkingDirectory(QStringLiteral("/"));
    m_watchdog->setProcessChannelMode(QProcess::ForwardedChannels);
    m_watchdog->start(QStringLiteral("setsid"), {QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!m_watchdog->waitForStarted(kProcessWaitMs)) {
        *error = QStringLiteral("cannot start the cluster's watchdog: %1").arg(m_watchdog->errorString());
        m_watchdog.reset();
        return false;
    }
    return true;
}

bool PgCluster::Create(QString *error)
{
    m_bin = BinFolder();
    if (m_bin.isEmpty()) {
        *error = QStringLiteral(
            "PostgreSQL is not installed (no initdb, pg_ctl and psql in %1); "
            "install the postgresql package (scripts/install-deps.sh does)")
                     .arg(qEnvironmentVariableIsEmpty("KQ_TEST_PG_BIN") ? QStringLiteral("/usr/lib/postgresql/*/bin")
                                                                         : qEnvironmentVariable("KQ_TEST_PG_BIN"));
        return false;
    }
    // A short path: the socket's full name ("<folder>/.s.PGSQL.<port>") must
    // fit in 107 bytes, so a long temporary folder gives way to /tmp.
    QString base = QDir::tempPath();
    // 70 bytes leaves room for "/kq-pg-XXXXXX" (13) and "/.s.PGSQL.44456" (15): 70 + 13 + 15 = 98,
    // under 107.
    if (QFile::encodeName(base).size() > 70)
        base = QStringLiteral("/tmp");
    m_folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kq-pg-XXXXXX"));
    if (!m_folder->isValid()) {
        *error = QStringLiteral("cannot make a temporary folder for the cluster: %1").arg(m_folder->errorString());
        return false;
    }
    // The watchdog removes the folder; the temporary-folder object must not
    // race it.
    m_folder->setAutoRemove(false);
    // The server refuses to run as root, so the folder must belong to the owner before initdb
    // writes into it.
    if (PgRunningAsRoot()) {
        m_owner = kClusterOwner;
        if (!PgGiveFolderTo(SocketFolder(), m_owner, error))
            return false;
    }
    // Started before initdb so any later failure, or the test program dying, still leads to the
    // server being stopped and the folder removed.
    if (!StartWatchdog(error))
        return false;

    // The socket lives in this private folder, so no other server can hold
    // the number; it is still not the default, so a location that lost its
    // port does not reach a server by chance.
    m_port = 41000 + int(QCoreApplication::applicationPid() % 20000);

    // initdb runs as the owner, makes the SuperUser role, and trusts every local connection.
    if (!Run(m_bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), DataFolder(), QStringLiteral("-U"), QLatin1String(SuperUser),
              QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
             true, nullptr, error))
        return false;

    // Only the Unix socket in the folder; durability is not needed for a
    // throwaway cluster.
    QFile conf(DataFolder() + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot configure the cluster: %1").arg(conf.errorString());
        return false;
    }
    // Appended at the end of the file, where each setting overrides any earlier line for the same
    // name.
    conf.write(QStringLiteral("\nlisten_addresses = ''\n"
                              "unix_socket_directories = %1\n"
                              "port = %2\n"
                              "fsync = off\n"
                              "full_page_writes = off\n"
                              "max_connections = 40\n"
                              "shared_buffers = 16MB\n")
                   .arg(Quoted(SocketFolder()))
                   .arg(m_port)
                   .toUtf8());
    conf.close();
    // The rejected role is refused before the trust lines.
    QFile hba(DataFolder() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read pg_hba.conf: %1").arg(hba.errorString());
        return false;
    }
    const QByteArray rules = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write pg_hba.conf: %1").arg(hba.errorString());
        return false;
    }
    // pg_hba.conf uses the first matching line, so the reject line must come before initdb's trust
    // lines.
    hba.write(QByteArray("local all ") + RejectedUser + " reject\n" + rules);
    hba.close();

    if (!Start(error))
        return false;
    // The role needs the running server; it exists so a connection as RejectedUser fails at
    // authentication, not for a missing role.
    return Sql(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1 LOGIN").arg(QLatin1String(RejectedUser)),
               nullptr, error);
}

bool PgCluster::Start(QString *error)
{
    // -w waits up to 60 seconds for the server to accept connections; the log lives in the folder
    // so it goes away with it.
    if (!Run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), DataFolder(), QStringLiteral("-l"), SocketFolder() + QStringLiteral("/server.log"),
              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
             true, nullptr, error)) {
        QFile log(SocketFolder() + QStringLiteral("/server.log"));
        if (log.open(QIODevice::ReadOnly))
            *error += QStringLiteral("\nserver log:\n") + QString::fromLocal8Bit(log.readAll().right(2000));
        return false;
    }
    m_running = true;
    return true;
}

bool PgCluster::Stop(QString *error)
{
    // Immediate mode skips the shutdown checkpoint; -w waits until the server has exited.
    if (!Run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), DataFolder(), QStringLiteral("-m"), QStringLiteral("immediate"),
              QStringLiteral("-w"), QStringLiteral("stop")},
             true, nullptr, error))
        return false;
    m_running = false;
    return true;
}

bool PgCluster::CreateDatabase(QString *name, QString *error)
{
    *name = QStringLiteral("history_%1").arg(++m_databases);
    return Sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(*name), nullptr, error);
}

bool PgCluster::Sql(const QString &database, const QString &sql, QString *output, QString *error)
{
    // -X skips psqlrc, -A and -t give bare rows, ON_ERROR_STOP makes a failing statement exit
    // non-zero, and "-f -" reads the SQL passed as input.
    return Run(m_bin + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), SocketFolder(),
                QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), QLatin1String(SuperUser),
                QStringLiteral("-d"), database, QStringLiteral("-f"), QStringLiteral("-")},
               false, output, error, sql.toUtf8());
}

DatabaseLocation PgCluster::Location(const QString &database, const QString &user) const
{
    DatabaseLocation location;
    location.engine = DatabaseLocation::Engine::PostgreSQL;
    location.host = SocketFolder();
    location.port = m_port;
    // An empty user means the superuser role.
    location.user = user.isEmpty() ? QLatin1String(SuperUser) : user;
    location.database = database;
    return location;
}

QString PgCluster::Url(const QString &database, const QString &user) const
{
    return Location(database, user).Display();
}

void PgCluster::Destroy()
{
    // No folder means never created or already destroyed, so repeated calls are harmless.
    if (!m_folder)
        return;
    if (m_running) {
        QString error;
        // A failed stop is reported but cleanup continues; the watchdog still stops whatever is
        // left.
        if (!Stop(&error))
            ADD_FAILURE() << "stopping the PostgreSQL test cluster: " << error.toStdString();
    }
    if (m_watchdog) {
        // End of input: the watchdog stops what is left and removes the folder.
        m_watchdog->closeWriteChannel();
        if (!m_watchdog->waitForFinished(kProcessWaitMs))
            ADD_FAILURE() << "the PostgreSQL test cluster's watchdog did not finish";
        m_watchdog.reset();
    } else {
        // Without a watchdog (it failed to start, or Create stopped before it) the folder is
        // removed here.
        QDir(SocketFolder()).removeRecursively();
    }
    // Auto-removal is off, so this only drops the object and leaves removal to the watchdog or the
    // line above.
    m_folder.reset();
}

namespace {

// A recorded error stops later calls from trying again; they report the same reason.
std::unique_ptr<PgCluster> g_cluster;
QString g_clusterError;

class PgClusterEnvironment : public ::testing::Environment {
public:
    // Runs after the last test, so the destructor's Destroy stops the server before the program
    // exits.
    void TearDown() override { g_cluster.reset(); }
};

// Registered before main() runs: any program linking the fixture stops its
// cluster after the last test.
[[maybe_unused]] const ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(new PgClusterEnvironment);

} // namespace

PgCluster *SharedPgCluster()
{
    // Creation is tried only once: not when a cluster exists, nor after a failure was recorded.
    if (!g_cluster && g_clusterError.isEmpty()) {
        auto cluster = std::make_unique<PgCluster>();
        QString error;
        if (cluster->Create(&error))
            g_cluster = std::move(cluster);
        else
            g_clusterError = error.isEmpty() ? QStringLiteral("unknown failure") : error;
    }
    // Every call without a cluster adds a failure to the current test and returns null.
    if (!g_cluster)
        ADD_FAILURE() << "PostgreSQL test cluster: " << g_clusterError.toStdString();
    return g_cluster.get();
}
