// The recorder on both engines: while the database is out of reach the
// events wait in the spool, and the next program that reaches it delivers
// them exactly once, also after a delivery that stopped between storing the
// events and clearing them from the spool.
#include "history/engine_fixture.h"
#include "history/history_fixture.h"
#include "history/history_recorder.h"

#include <QDir>
#include <QFile>

using namespace history_fixture;

namespace {

// The tests open the recorder's spool file themselves, by the same file name inside the work
// folder, to look at what is waiting.
QString SpoolPath(const QString &workFolder)
{
    return QDir(workFolder).filePath(QLatin1String(HistorySpoolFileName));
}

// Ids keep their order, so comparing two of these lists checks order as well as content.
QStringList Ids(const QList<HistoryEvent> &events)
{
    QStringList ids;
    for (const HistoryEvent &e : events)
        ids << e.id;
    return ids;
}

} // namespace

class HistoryRecorderTest : public HistoryEngineTest {
protected:
    // SQLite: the database's folder is gone; PostgreSQL: the server is down.
    void TakeDatabaseAway()
    {
        // For SQLite the "db" folder under the work folder is renamed, so the database path no
        // longer resolves; BringDatabaseBack renames it back, and the pair must be called in that
        // order.
        if (GetParam() == Engine::SQLite) {
            ASSERT_TRUE(QDir(WorkFolder()).rename(QStringLiteral("db"), QStringLiteral("db-away")));
        } else {
            QString error;
            ASSERT_TRUE(SharedPgCluster()->Stop(&error)) << error.toStdString();
        }
    }
    void BringDatabaseBack()
    {
        if (GetParam() == Engine::SQLite) {
            ASSERT_TRUE(QDir(WorkFolder()).rename(QStringLiteral("db-away"), QStringLiteral("db")));
        } else {
            QString error;
            ASSERT_TRUE(SharedPgCluster()->Start(&error)) << error.toStdString();
        }
    }
    // Only the PostgreSQL case can be left broken here, and the server is started again only if it
    // is not running, so a passing test costs nothing.
    void TearDown() override
    {
        // A failed test must not leave the shared server down for the next.
        if (GetParam() == Engine::PostgreSQL && SharedPgCluster() && !SharedPgCluster()->Running()) {
            QString error;
            EXPECT_TRUE(SharedPgCluster()->Start(&error)) << error.toStdString();
        }
    }
};

TEST_P(HistoryRecorderTest, SpoolsWhileTheDatabaseIsAwayAndDeliversExactlyOnce)
{
    const QString sn = QStringLiteral("SN-R");
    QList<HistoryEvent> events;
    for (int i = 0; i < 4; ++i)
        events << SpanEvent(QStringLiteral("rec-%1").arg(i), sn, At(2026, 5, 1 + i), QStringLiteral("S%1").arg(i),
                            QStringLiteral("u"), {1, 2});
    {
        // Each recorder lives in its own scope, so every Record call is made as by a fresh program
        // start. With the database reachable the first event is stored directly, with no spooling
        // and no message.
        HistoryRecorder recorder(WorkFolder(), m_location);
        const HistoryOutcome first = recorder.Record(events[0]);
        ASSERT_TRUE(first.stored) << first.message.toStdString();
        EXPECT_FALSE(first.spooled);
        EXPECT_TRUE(first.message.isEmpty());
    }
    // This snapshot holds only the first event; it is compared once the database is back, to show
    // the two spooled events never reached it.
    const QString stored = Dump();

    TakeDatabaseAway();
    // While the database is away each event goes to the spool, and the message names the
    // unreachable location.
    for (int i = 1; i <= 2; ++i) {
        HistoryRecorder recorder(WorkFolder(), m_location);
        const HistoryOutcome outcome = recorder.Record(events[i]);
        EXPECT_FALSE(outcome.stored);
        EXPECT_TRUE(outcome.spooled);
        EXPECT_TRUE(outcome.message.contains(m_location.Display())) << outcome.message.toStdString();
    }
    HistorySpool spool(SpoolPath(WorkFolder()));
    QList<HistoryEvent> pending;
    QString error;
    ASSERT_TRUE(spool.Pending(&pending, &error)) << error.toStdString();
    // The spool holds exactly events 1 and 2, in the order they were recorded.
    EXPECT_EQ(Ids(pending), Ids(events.mid(1, 2)));
    BringDatabaseBack();
    EXPECT_EQ(Dump(), stored) << "nothing reached the database while it was away";

    // A new recorder reaching the database first delivers the two waiting events (delivered is 2),
    // then stores event 3. The spool is then empty, and a second DeliverSpool finds nothing, so
    // each event is delivered once.
    HistoryRecorder recorder(WorkFolder(), m_location);
    const HistoryOutcome next = recorder.Record(events[3]);
    EXPECT_TRUE(next.stored) << next.message.toStdString();
    EXPECT_EQ(next.delivered, 2);
    EXPECT_EQ(spool.Count(&error), 0);
    EXPECT_EQ(recorder.DeliverSpool().delivered, 0);

    QList<HistoryEvent> history;
    ASSERT_TRUE(recorder.Store(&error)->History(sn, &history, &error)) << error.toStdString();
    // History comes back in event-time order, days 1 to 4, with the spooled events in their place
    // between the first and the last.
    EXPECT_EQ(Ids(history), Ids(events));
    EXPECT_EQ(history[1].channels.size(), 2);
    EXPECT_EQ(recorder.Store(&error)->EventCount(&error), 4);
    const std::optional<FleetRow> row = recorder.Store(&error)->Instrument(sn, &error);
    ASSERT_TRUE(row);
    // The summary follows the newest event, event 3: station "S3" and last seen on day 4.
    EXPECT_EQ(row->station, QStringLiteral("S3"));
    EXPECT_EQ(row->lastSeen, At(2026, 5, 4));
}

// A delivery that stored its events and then stopped before clearing the
// spool leaves them in both places; the next delivery stores nothing twice.
TEST_P(HistoryRecorderTest, DeliveryInterruptedBeforeTheSpoolIsClearedStoresOnce)
{
    // "both" is stored in the database and also put in the spool, as a delivery cut short between
    // the two steps would leave it; "spooledOnly" is only in the spool.
    const HistoryEvent both = SpanEvent(QStringLiteral("both"), QStringLiteral("SN-I"), At(2026, 6, 1),
                                        QStringLiteral("S"), QStringLiteral("u"), {1, 2, 3});
    const HistoryEvent spooledOnly = BumpEvent(QStringLiteral("spooled-only"), QStringLiteral("SN-I"), At(2026, 6, 2),
                                               QStringLiteral("S"), QStringLiteral("u"), true);
    QString error;
    {
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->Insert(both, &error), HistoryStore::InsertResult::Added) << error.toStdString();
    }
    {
        HistorySpool spool(SpoolPath(WorkFolder()));
        ASSERT_TRUE(spool.Add(both, &error)) << error.toStdString();
        ASSERT_TRUE(spool.Add(spooledOnly, &error)) << error.toStdString();
        // Adding the same id a second time leaves the spool at two entries.
        ASSERT_TRUE(spool.Add(spooledOnly, &error)) << error.toStdString();
        EXPECT_EQ(spool.Count(&error), 2) << "the spool keeps an id once";
    }
    HistoryRecorder recorder(WorkFolder(), m_location);
    // Delivery stores "spooledOnly", finds "both" already stored, and still reports success with
    // no message.
    const HistoryOutcome outcome = recorder.DeliverSpool();
    EXPECT_TRUE(outcome.stored) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.isEmpty()) << outcome.message.toStdString();
    QList<HistoryEvent> history;
    HistoryStore *store = recorder.Store(&error);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->History(QStringLiteral("SN-I"), &history, &error)) << error.toStdString();
    EXPECT_EQ(Ids(history), (QStringList{"both", "spooled-only"}));
    // "both" keeps its three channels, so storing it again added no channel rows.
    EXPECT_EQ(history[0].channels.size(), 3);
    EXPECT_EQ(store->EventCount(&error), 2);
    HistorySpool spool(SpoolPath(WorkFolder()));
    EXPECT_EQ(spool.Count(&error), 0);
}

// An event no database can take (no serial number, no time) must not sit in
// the spool ahead of the others: every later delivery would fail on it and
// every later event would be spooled behind it.
TEST_P(HistoryRecorderTest, AnEventNoDatabaseTakesDoesNotHoldUpTheOthers)
{
    // One event has an empty serial, the other an invalid QDateTime; both are expected to be
    // refused rather than spooled.
    HistoryEvent noSerial = BumpEvent(QStringLiteral("no-serial"), QString(), At(2026, 7, 1), QStringLiteral("S"),
                                      QStringLiteral("u"), true);
    HistoryEvent noTime = BumpEvent(QStringLiteral("no-time"), QStringLiteral("SN-P"), QDateTime(), QStringLiteral("S"),
                                    QStringLiteral("u"), true);
    const HistoryEvent good = BumpEvent(QStringLiteral("good"), QStringLiteral("SN-P"), At(2026, 7, 2),
                                        QStringLiteral("S"), QStringLiteral("u"), true);
    HistoryRecorder recorder(WorkFolder(), m_location);
    for (const HistoryEvent &bad : {noSerial, noTime}) {
        SCOPED_TRACE(bad.id.toStdString());
        // Each bad event is neither stored nor spooled, and the message names the database
        // location.
        const HistoryOutcome refused = recorder.Record(bad);
        EXPECT_FALSE(refused.stored);
        EXPECT_FALSE(refused.spooled);
        EXPECT_TRUE(refused.message.contains(m_location.Display())) << refused.message.toStdString();
    }
    // The good event after them is stored directly, not spooled, so nothing was left waiting in
    // front of it.
    const HistoryOutcome stored = recorder.Record(good);
    EXPECT_TRUE(stored.stored) << stored.message.toStdString();
    EXPECT_FALSE(stored.spooled);
    QString error;
    EXPECT_EQ(recorder.Store(&error)->EventCount(&error), 1);
    HistorySpool spool(SpoolPath(WorkFolder()));
    EXPECT_LE(spool.Count(&error), 0);
}

KQ_BOTH_ENGINES(HistoryRecorderTest);
