// The history's fault table, on each engine where the fault exists: a
// corrupted file, another program's SQLite file, a database of a newer
// schema, a read-only database, a full disk, a refused login, a server that
// goes away in the middle of a transaction. Each time the recorder gives a clear message naming the
// database, keeps the event in the spool (behind two spooled earlier), and
// leaves everything stored before exactly as it was; once the fault is gone,
// the spooled events are delivered, each once.
#include "history/engine_fixture.h"
#include "history/history_fixture.h"
#include "history/history_recorder.h"
#include "support/pg_cluster_posix.h"
#include "support/tiny_disk.h"
#include "support/without_file_override_linux.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <functional>

using namespace history_fixture;

namespace {

const QString kSerial = QStringLiteral("SN-F");
const QString kNewId = QStringLiteral("fault-new");

QList<HistoryEvent> EarlierEvents()
{
    return {ReadEvent(QStringLiteral("fault-read"), kSerial, At(2026, 1, 10), QStringLiteral("ST"), QStringLiteral("ann"), 180,
                      {GasBlock{true, QStringLiteral("CH4"), At(2026, 1, 2)}, GasBlock{}}),
            SpanEvent(QStringLiteral("fault-span"), kSerial, At(2026, 1, 11), QStringLiteral("ST"), QStringLiteral("ann"), {1, 2}),
            BumpEvent(QStringLiteral("fault-bump"), kSerial, At(2026, 1, 12), QStringLiteral("ST"), QStringLiteral("ann"), true)};
}

// Events recorded during the fault: two left in the spool by an earlier
// outage, delivered as one batch before the new one. Their settings are
// large and do not compress, so storing any of them needs new pages wherever
// it goes.
HistoryEvent LargeEvent(const QString &id, const QDateTime &when, quint32 seed)
{
    HistoryEvent e = ReadEvent(id, kSerial, when, QStringLiteral("ST2"), QStringLiteral("bob"), 90,
                               {GasBlock{true, QStringLiteral("CH4"), when.addDays(-2)}});
    QRandomGenerator random(seed);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    for (int i = 80; i < SettingRecordColumns; ++i) {
        QString field;
        for (int k = 0; k < 64; ++k)
            field += alphabet.at(int(random.bounded(alphabet.size())));
        e.settings[i] = field;
    }
    return e;
}

QList<HistoryEvent> SpooledEarlier()
{
    return {LargeEvent(QStringLiteral("fault-spooled-1"), At(2026, 1, 20), 21),
            LargeEvent(QStringLiteral("fault-spooled-2"), At(2026, 1, 21), 22)};
}

HistoryEvent NewEvent()
{
    return LargeEvent(kNewId, At(2026, 2, 1), 20);
}

QStringList Ids(const QList<HistoryEvent> &events)
{
    QStringList ids;
    for (const HistoryEvent &e : events)
        ids << e.id;
    return ids;
}


QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct FaultCase {
    const char *name;
    Engine engine;
};

std::string FaultName(const ::testing::TestParamInfo<FaultCase> &info)
{
    return std::string(info.param.name) + (info.param.engine == Engine::SQLite ? "_SQLite" : "_PostgreSQL");
}

void PrintTo(const FaultCase &fault, std::ostream *out)
{
    *out << fault.name << " on ";
    PrintTo(fault.engine, out);
}

} // namespace

// What a fault does and how it goes again.
struct Fault {
    std::function<void()> apply;     // after the earlier events are stored
    std::function<void()> arm;       // after the snapshot of what is stored
    std::function<void()> restore;   // the database as reachable as before the fault
    std::function<void()> disarm;    // nothing of the fault left, for the delivery
    DatabaseLocation recordTo;       // where the recorder writes
    bool compareBytes = false;       // compare the SQLite file's bytes, not its tables
    bool withoutFileOverride = false;
    int keptEvents = 3;              // events readable after disarming
};

class HistoryFaultTest : public HistoryDatabaseTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    Engine EngineUnderTest() const override { return GetParam().engine; }

    void TearDown() override
    {
        // The server must be up for the next test, whatever happened here.
        if (EngineUnderTest() == Engine::PostgreSQL && SharedPgCluster()) {
            QString error;
            if (!SharedPgCluster()->Sql(QStringLiteral("postgres"), QStringLiteral("SELECT 1"), nullptr, &error))
                RestartServer();
        }
        if (!m_tablespace.isEmpty()) {
            QString error;
            SharedPgCluster()->Sql(QStringLiteral("postgres"),
                                   QStringLiteral("DROP DATABASE IF EXISTS %1; DROP TABLESPACE IF EXISTS %2")
                                       .arg(m_location.database, m_tablespace),
                                   nullptr, &error);
        }
        m_disk.reset();
    }

    void RestartServer()
    {
        PgCluster *cluster = SharedPgCluster();
        QString error;
        // The server may still be on its way down; stopping waits for that.
        cluster->Stop(&error);
        ASSERT_TRUE(cluster->Start(&error)) << error.toStdString();
    }

    void Exec(const DatabaseLocation &location, const QStringList &statements)
    {
        QString error;
        ASSERT_TRUE(ExecOn(location, statements, &error)) << error.toStdString();
    }

    void Psql(const QString &sql)
    {
        QString error;
        ASSERT_TRUE(SharedPgCluster()->Sql(QStringLiteral("postgres"), sql, nullptr, &error)) << error.toStdString();
    }

    // A small tmpfs; false (the test skips) where mounting is not allowed.
    // For PostgreSQL inside the cluster's folder, where the server's user
    // can reach it, and large enough for a whole database (about 8 MiB).
    bool MountTinyDisk()
    {
        const bool sqlite = EngineUnderTest() == Engine::SQLite;
        const QString parent = sqlite ? WorkFolder() : SharedPgCluster()->SocketFolder();
        m_disk = std::make_unique<TinyDisk>(QDir(parent).filePath(QStringLiteral("disk-%1").arg(++m_disks)),
                                            sqlite ? 2048 : 24 * 1024);
        return m_disk->Mounted();
    }

    Fault MakeFault(const QString &name);

    std::unique_ptr<TinyDisk> m_disk;
    int m_disks = 0;
    QString m_tablespace;
};

Fault HistoryFaultTest::MakeFault(const QString &name)
{
    Fault f;
    f.recordTo = m_location;
    const bool sqlite = EngineUnderTest() == Engine::SQLite;
    if (name == QLatin1String("CorruptedFile")) {
        f.compareBytes = true;
        f.keptEvents = 0;
        f.apply = [this] {
            QFile file(m_location.path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray noise(int(file.size()), '\0');
            QRandomGenerator random(11);
            for (char &c : noise)
                c = char(random.bounded(256));
            ASSERT_EQ(file.write(noise), noise.size());
        };
        f.disarm = [this] { ASSERT_TRUE(QFile::remove(m_location.path)); };
    } else if (name == QLatin1String("ForeignDatabase")) {
        // Another program's SQLite file where the history should be.
        f.compareBytes = true;
        f.keptEvents = 0;
        f.apply = [this] {
            ASSERT_TRUE(QFile::remove(m_location.path));
            Exec(m_location, {QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY, item TEXT)"),
                              QStringLiteral("INSERT INTO orders (item) VALUES ('valve')")});
        };
        f.disarm = [this] { ASSERT_TRUE(QFile::remove(m_location.path)); };
    } else if (name == QLatin1String("NewerSchema")) {
        // Never written: on SQLite not a byte of the file changes.
        f.compareBytes = sqlite;
        f.apply = [this] { Exec(m_location, {QStringLiteral("UPDATE schema_version SET version = 99")}); };
        f.disarm = [this] {
            Exec(m_location, {QStringLiteral("UPDATE schema_version SET version = %1").arg(HistorySchemaVersion)});
        };
    } else if (name == QLatin1String("ReadOnly") && sqlite) {
        // Root passes file permissions by its capabilities: the recorder runs
        // without them, as any user would.
        f.withoutFileOverride = true;
        f.apply = [this] { ASSERT_TRUE(QFile::setPermissions(m_location.path, QFile::ReadOwner | QFile::ReadGroup)); };
        f.restore = [this] {
            ASSERT_TRUE(QFile::setPermissions(m_location.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        };
    } else if (name == QLatin1String("ReadOnly")) {
        f.apply = [this] {
            Psql(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(m_location.database));
        };
        f.restore = [this] {
            Psql(QStringLiteral("ALTER DATABASE %1 RESET default_transaction_read_only").arg(m_location.database));
        };
    } else if (name == QLatin1String("FullDisk") && sqlite) {
        f.apply = [this] {
            if (!MountTinyDisk())
                GTEST_SKIP() << "needs a tmpfs of its own: " << m_disk->Reason().toStdString();
            const QString moved = QDir(m_disk->Folder()).filePath(QStringLiteral("history.sqlite"));
            ASSERT_TRUE(QFile::copy(m_location.path, moved));
            m_location.path = moved;
        };
        f.arm = [this] { ASSERT_TRUE(m_disk->Fill()); };
        f.restore = [this] { ASSERT_TRUE(m_disk->Free()); };
    } else if (name == QLatin1String("FullDisk")) {
        // The database moves into a tablespace on the tiny disk; the server's
        // own files stay where they are.
        f.apply = [this] {
            if (!MountTinyDisk())
                GTEST_SKIP() << "needs a tmpfs of its own: " << m_disk->Reason().toStdString();
            const QString space = QDir(m_disk->Folder()).filePath(QStringLiteral("space"));
            ASSERT_TRUE(QDir().mkpath(space));
            QString error;
            const QString owner = SharedPgCluster()->Owner();
            if (!owner.isEmpty()) {
                ASSERT_TRUE(PgGiveFolderTo(space, owner, &error)) << error.toStdString();
            }
            m_tablespace = QStringLiteral("tiny_%1").arg(m_location.database);
            Psql(QStringLiteral("CREATE TABLESPACE %1 LOCATION '%2'").arg(m_tablespace, space));
            Psql(QStringLiteral("ALTER DATABASE %1 SET TABLESPACE %2").arg(m_location.database, m_tablespace));
        };
        f.arm = [this] { ASSERT_TRUE(m_disk->Fill()); };
        f.restore = [this] { ASSERT_TRUE(m_disk->Free()); };
    } else if (name == QLatin1String("UnknownRole")) {
        f.recordTo = SharedPgCluster()->Location(m_location.database, QStringLiteral("kq_no_such_role"));
    } else if (name == QLatin1String("RejectedLogin")) {
        f.recordTo = SharedPgCluster()->Location(m_location.database, QLatin1String(PgCluster::RejectedUser));
    } else if (name == QLatin1String("ServerGoesAway")) {
        // Delivering the second spooled event stops the whole server at
        // once, from inside the transaction that has just stored the first.
        f.apply = [this] {
            const QString stop = SharedPgCluster()->PgCtlCommand() + QStringLiteral(" -m immediate stop");
            Exec(m_location,
                 {QStringLiteral("CREATE TABLE fault_armed (event_id TEXT)"),
                  QStringLiteral("INSERT INTO fault_armed VALUES ('fault-spooled-2')"),
                  QStringLiteral("CREATE FUNCTION fault_server_goes_away() RETURNS trigger LANGUAGE plpgsql AS $f$"
                                 " BEGIN"
                                 "  IF EXISTS (SELECT 1 FROM fault_armed WHERE event_id = NEW.id) THEN"
                                 "   EXECUTE format('COPY (SELECT 1) TO PROGRAM %L', %1);"
                                 "  END IF;"
                                 "  RETURN NEW;"
                                 " END $f$")
                      .arg(QStringLiteral("$s$") + stop + QStringLiteral("$s$")),
                  QStringLiteral("CREATE TRIGGER fault_server_goes_away AFTER INSERT ON event"
                                 " FOR EACH ROW EXECUTE FUNCTION fault_server_goes_away()")});
        };
        f.restore = [this] { RestartServer(); };
        f.disarm = [this] {
            Exec(m_location, {QStringLiteral("DROP TRIGGER fault_server_goes_away ON event"),
                              QStringLiteral("DROP FUNCTION fault_server_goes_away()"),
                              QStringLiteral("DROP TABLE fault_armed")});
        };
    } else {
        ADD_FAILURE() << "no such fault: " << name.toStdString();
    }
    return f;
}

TEST_P(HistoryFaultTest, MessageSpoolAndNothingStoredBeforeLost)
{
    {
        auto store = Open();
        ASSERT_TRUE(store);
        QString error;
        int added = 0;
        ASSERT_TRUE(store->InsertAll(EarlierEvents(), &added, &error)) << error.toStdString();
    }
    Fault fault = MakeFault(QLatin1String(GetParam().name));
    if (fault.apply)
        fault.apply();
    if (HasFatalFailure() || IsSkipped())
        return;
    if (fault.recordTo.engine == Engine::SQLite)
        fault.recordTo.path = m_location.path;
    const QByteArray bytesBefore = fault.compareBytes ? FileBytes(m_location.path) : QByteArray();
    const QString before = fault.compareBytes ? QString() : Dump();
    if (fault.arm)
        fault.arm();
    ASSERT_FALSE(HasFatalFailure());

    HistorySpool spool(QDir(WorkFolder()).filePath(QLatin1String(HistorySpoolFileName)));
    QString error;
    for (const HistoryEvent &e : SpooledEarlier())
        ASSERT_TRUE(spool.Add(e, &error)) << error.toStdString();
    HistoryOutcome outcome;
    auto recorder = std::make_unique<HistoryRecorder>(WorkFolder(), fault.recordTo);
    if (fault.withoutFileOverride) {
        WithoutFileOverride asAnyUser;
        outcome = recorder->Record(NewEvent());
    } else {
        outcome = recorder->Record(NewEvent());
    }
    EXPECT_FALSE(outcome.stored);
    EXPECT_TRUE(outcome.spooled);
    EXPECT_TRUE(outcome.message.contains(fault.recordTo.Display()))
        << "names the database: " << outcome.message.toStdString();
    QList<HistoryEvent> pending;
    ASSERT_TRUE(spool.Pending(&pending, &error)) << error.toStdString();
    const QList<HistoryEvent> waiting = SpooledEarlier() << NewEvent();
    ASSERT_EQ(Ids(pending), Ids(waiting));
    EXPECT_EQ(pending.last().settings, NewEvent().settings);

    if (fault.restore)
        fault.restore();
    ASSERT_FALSE(HasFatalFailure());
    if (fault.compareBytes) {
        EXPECT_EQ(FileBytes(m_location.path), bytesBefore) << "the file was changed";
    } else {
        EXPECT_EQ(Dump(), before) << "what was stored before changed";
    }

    // Without the fault, the same program (a window keeps its recorder)
    // delivers the events once; with a refused login, the next program with
    // a role the server takes.
    if (fault.disarm)
        fault.disarm();
    ASSERT_FALSE(HasFatalFailure());
    if (fault.recordTo.Display() != m_location.Display())
        recorder = std::make_unique<HistoryRecorder>(WorkFolder(), m_location);
    const HistoryOutcome delivery = recorder->DeliverSpool();
    EXPECT_TRUE(delivery.stored) << delivery.message.toStdString();
    EXPECT_EQ(delivery.delivered, waiting.size());
    HistoryStore *store = recorder->Store(&error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->EventCount(&error), fault.keptEvents + waiting.size());
    QList<HistoryEvent> history;
    ASSERT_TRUE(store->History(kSerial, &history, &error)) << error.toStdString();
    EXPECT_EQ(Ids(history.mid(fault.keptEvents)), Ids(waiting));
    EXPECT_EQ(spool.Count(&error), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryFaultTest,
                         ::testing::Values(FaultCase{"CorruptedFile", Engine::SQLite},
                                           FaultCase{"ForeignDatabase", Engine::SQLite},
                                           FaultCase{"NewerSchema", Engine::SQLite},
                                           FaultCase{"NewerSchema", Engine::PostgreSQL},
                                           FaultCase{"ReadOnly", Engine::SQLite},
                                           FaultCase{"ReadOnly", Engine::PostgreSQL},
                                           FaultCase{"FullDisk", Engine::SQLite},
                                           FaultCase{"FullDisk", Engine::PostgreSQL},
                                           FaultCase{"UnknownRole", Engine::PostgreSQL},
                                           FaultCase{"RejectedLogin", Engine::PostgreSQL},
                                           FaultCase{"ServerGoesAway", Engine::PostgreSQL}),
                         FaultName);

// The default layout puts the database and the spool in the working folder:
// a full disk there takes both. The event cannot be kept, and the message
// must say so rather than claim it was spooled; what was stored stays.
class SharedFullDiskTest : public HistoryDatabaseTest {
protected:
    Engine EngineUnderTest() const override { return Engine::SQLite; }
};

TEST_F(SharedFullDiskTest, DatabaseAndSpoolOnOneFullDiskSayTheEventIsMissing)
{
    TinyDisk disk(QDir(WorkFolder()).filePath(QStringLiteral("disk")), 2048);
    if (!disk.Mounted())
        GTEST_SKIP() << "needs a tmpfs of its own: " << disk.Reason().toStdString();
    const DatabaseLocation location = DefaultDatabaseLocation(disk.Folder());
    {
        auto store = Open(location);
        ASSERT_TRUE(store);
        QString error;
        int added = 0;
        ASSERT_TRUE(store->InsertAll(EarlierEvents(), &added, &error)) << error.toStdString();
    }
    const QString before = Dump(location);
    ASSERT_TRUE(disk.Fill());

    HistoryRecorder recorder(disk.Folder(), location);
    const HistoryOutcome outcome = recorder.Record(NewEvent());
    EXPECT_FALSE(outcome.stored);
    EXPECT_FALSE(outcome.spooled);
    const QString spoolPath = QDir(disk.Folder()).filePath(QLatin1String(HistorySpoolFileName));
    EXPECT_TRUE(outcome.message.contains(location.Display())) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(QDir::toNativeSeparators(spoolPath))) << outcome.message.toStdString();

    ASSERT_TRUE(disk.Free());
    EXPECT_EQ(Dump(location), before);
    const HistoryOutcome next = recorder.Record(SpooledEarlier().first());
    EXPECT_TRUE(next.stored) << next.message.toStdString();
    EXPECT_EQ(next.delivered, 0);
}
