// Several programs writing one history at once, on both engines: four
// writer processes start together on a database none of them has made yet,
// 250 events each; every event must be there exactly once and each
// instrument's summary must be that of its newest event.
#include "history/concurrent_events.h"
#include "history/engine_fixture.h"
#include "history/history_recorder.h"

#include <QDir>
#include <QProcess>
#include <QSet>

#include <map>

namespace {

constexpr int kWriters = 4;
constexpr int kEventsPerWriter = 250;
constexpr int kWriterWaitMs = 240000;
// Fewer while the database is away: each spooled event waits its turn at
// the one spool file.
constexpr int kSpooledPerWriter = 100;

} // namespace

using ConcurrentWritersTest = HistoryEngineTest;

TEST_P(ConcurrentWritersTest, FourProcessesStoreEveryEventExactlyOnce)
{
    const QString database =
        GetParam() == Engine::SQLite ? m_location.path : SharedPgCluster()->Url(m_location.database);
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each program has its own working folder, as one per converter does.
        const QString work = QDir(WorkFolder()).filePath(QStringLiteral("writer-%1").arg(w));
        ASSERT_TRUE(QDir().mkpath(work));
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(KQ_HISTORY_WRITER));
        p->setArguments({database, work, QString::number(w * kEventsPerWriter), QString::number(kEventsPerWriter)});
        writers.push_back(std::move(p));
    }
    for (auto &p : writers)
        p->start();
    for (int w = 0; w < kWriters; ++w) {
        QProcess &p = *writers[size_t(w)];
        ASSERT_TRUE(p.waitForFinished(kWriterWaitMs)) << "writer " << w << " did not finish";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << "writer " << w << ": " << p.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(WorkFolder()).filePath(
            QStringLiteral("writer-%1/%2").arg(w).arg(QLatin1String(HistorySpoolFileName)))))
            << "writer " << w << " had to spool";
    }

    auto store = Open();
    ASSERT_TRUE(store);
    QString error;
    EXPECT_EQ(store->EventCount(&error), kWriters * kEventsPerWriter) << error.toStdString();
    EXPECT_EQ(store->FleetCount(FleetQuery(), &error), ConcurrentInstruments);

    QSet<QString> expected;
    std::map<int, int> newest;   // instrument -> number of its newest event
    for (int n = 0; n < kWriters * kEventsPerWriter; ++n) {
        expected.insert(ConcurrentEvent(n).id);
        newest[n % ConcurrentInstruments] = n;
    }
    QSet<QString> seen;
    int doubled = 0;
    for (const auto &[instrument, n] : newest) {
        const QString serial = ConcurrentSerial(n);
        QList<HistoryEvent> events;
        ASSERT_TRUE(store->History(serial, &events, &error)) << error.toStdString();
        EXPECT_EQ(events.size(), kWriters * kEventsPerWriter / ConcurrentInstruments) << serial.toStdString();
        for (const HistoryEvent &e : events) {
            doubled += seen.contains(e.id) ? 1 : 0;
            seen.insert(e.id);
            EXPECT_EQ(e.settings.size(), SettingRecordColumns);
        }
        const std::optional<FleetRow> row = store->Instrument(serial, &error);
        ASSERT_TRUE(row) << error.toStdString();
        const QDateTime last = ConcurrentTime(n);
        EXPECT_EQ(row->lastSeen, last) << serial.toStdString();
        EXPECT_EQ(row->station, QStringLiteral("ST-%1").arg(n));
        EXPECT_EQ(row->user, QStringLiteral("U-%1").arg(n));
        // Channel 1 was calibrated ten days before each read, channel 2 three.
        EXPECT_EQ(row->lastCalibration, last.addDays(-10));
        EXPECT_EQ(row->calibrationDue, last.addDays(-10).date().addDays(180));
    }
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(seen, expected);
}

// The same four programs share one working folder, and so one spool, while
// the database is out of reach: every event waits in the spool, none twice,
// and one delivery later the database holds each exactly once.
TEST_P(ConcurrentWritersTest, FourProcessesSpoolIntoOneSpoolAndOneDeliveryStoresEachOnce)
{
    const bool sqlite = GetParam() == Engine::SQLite;
    const QString database = sqlite ? m_location.path : SharedPgCluster()->Url(m_location.database);
    QString error;
    if (sqlite) {
        ASSERT_TRUE(QDir(WorkFolder()).rename(QStringLiteral("db"), QStringLiteral("db-away")));
    } else {
        ASSERT_TRUE(SharedPgCluster()->Stop(&error)) << error.toStdString();
    }
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(KQ_HISTORY_WRITER));
        p->setArguments(
            {database, WorkFolder(), QString::number(w * kSpooledPerWriter), QString::number(kSpooledPerWriter)});
        writers.push_back(std::move(p));
    }
    for (auto &p : writers)
        p->start();
    for (int w = 0; w < kWriters; ++w) {
        QProcess &p = *writers[size_t(w)];
        ASSERT_TRUE(p.waitForFinished(kWriterWaitMs)) << "writer " << w << " did not finish";
        const QString report = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << "writer " << w << " stored events with the database away";
        EXPECT_EQ(report.count(QStringLiteral("(spooled)")), kSpooledPerWriter) << report.left(2000).toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("(lost)"))) << report.left(2000).toStdString();
    }
    if (sqlite) {
        ASSERT_TRUE(QDir(WorkFolder()).rename(QStringLiteral("db-away"), QStringLiteral("db")));
    } else {
        ASSERT_TRUE(SharedPgCluster()->Start(&error)) << error.toStdString();
    }

    HistorySpool spool(QDir(WorkFolder()).filePath(QLatin1String(HistorySpoolFileName)));
    EXPECT_EQ(spool.Count(&error), kWriters * kSpooledPerWriter) << error.toStdString();
    HistoryRecorder recorder(WorkFolder(), m_location);
    const HistoryOutcome delivery = recorder.DeliverSpool();
    EXPECT_TRUE(delivery.stored) << delivery.message.toStdString();
    EXPECT_EQ(delivery.delivered, kWriters * kSpooledPerWriter);
    EXPECT_EQ(spool.Count(&error), 0);
    HistoryStore *store = recorder.Store(&error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->EventCount(&error), kWriters * kSpooledPerWriter);
    for (int i = 0; i < ConcurrentInstruments; ++i) {
        const int newest = kWriters * kSpooledPerWriter - ConcurrentInstruments + i;
        const std::optional<FleetRow> row = store->Instrument(ConcurrentSerial(newest), &error);
        ASSERT_TRUE(row) << error.toStdString();
        EXPECT_EQ(row->lastSeen, ConcurrentTime(newest));
        EXPECT_EQ(row->station, QStringLiteral("ST-%1").arg(newest));
    }
}

KQ_BOTH_ENGINES(ConcurrentWritersTest);
