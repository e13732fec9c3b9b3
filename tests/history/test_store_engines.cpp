// The history store on both engines, one table of behaviour: schema and
// version at open, data kept across opens, every event stored exactly once,
// the instrument summary whatever order events arrive in, the fleet query and
// the history read back field for field.
#include "history/engine_fixture.h"
#include "history/history_fixture.h"

#include <QSqlDatabase>

#include <cmath>

using namespace history_fixture;

namespace {

// NaN never equals itself, so two NaNs count as the same number here; every other pair must
// compare equal.
bool SameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

void ExpectSameEvent(const HistoryEvent &got, const HistoryEvent &want)
{
    SCOPED_TRACE(want.id.toStdString());
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.pcTime, want.pcTime);
    // Validity is compared on its own so that a lost or invented instrument time shows up as a
    // plain true/false mismatch.
    EXPECT_EQ(got.instrumentTime.isValid(), want.instrumentTime.isValid());
    EXPECT_EQ(got.instrumentTime, want.instrumentTime);
    EXPECT_EQ(got.pcUser, want.pcUser);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.programVersion, want.programVersion);
    EXPECT_EQ(got.serial, want.serial);
    EXPECT_EQ(got.programNumber, want.programNumber);
    EXPECT_EQ(got.station, want.station);
    EXPECT_EQ(got.user, want.user);
    EXPECT_EQ(got.operation, want.operation);
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.settings, want.settings);
    EXPECT_EQ(got.details, want.details);
    // An ASSERT inside this void helper returns only from the helper, so the loop below never
    // indexes past the shorter channel list, and the calling test goes on.
    ASSERT_EQ(got.channels.size(), want.channels.size());
    for (int i = 0; i < want.channels.size(); ++i) {
        const HistoryChannel &g = got.channels[i], &w = want.channels[i];
        SCOPED_TRACE(w.channel);
        EXPECT_EQ(g.channel, w.channel);
        EXPECT_EQ(g.gas, w.gas);
        EXPECT_TRUE(SameNumber(g.spanGas, w.spanGas)) << g.spanGas << " " << w.spanGas;
        EXPECT_TRUE(SameNumber(g.before, w.before)) << g.before << " " << w.before;
        EXPECT_TRUE(SameNumber(g.after, w.after)) << g.after << " " << w.after;
        EXPECT_EQ(g.ok, w.ok);
        EXPECT_EQ(g.lastCalibration, w.lastCalibration);
        EXPECT_TRUE(SameNumber(g.peak, w.peak));
        EXPECT_TRUE(SameNumber(g.secondsToPass, w.secondsToPass));
        EXPECT_TRUE(SameNumber(g.freshAir, w.freshAir));
    }
}

QStringList Serials(const QList<FleetRow> &rows)
{
    QStringList serials;
    for (const FleetRow &r : rows)
        serials << r.serial;
    return serials;
}

} // namespace

using HistoryStoreTest = HistoryEngineTest;

TEST_P(HistoryStoreTest, OpenMakesTheSchemaAndItsVersionAndReopenKeepsTheData)
{
    const HistoryEvent read = ReadEvent(QStringLiteral("id-kept"), QStringLiteral("SN-K"), At(2026, 3, 1), QStringLiteral("A"),
                                        QStringLiteral("ann"), 90, {GasBlock{true, QStringLiteral("CH4"), At(2026, 2, 1)}});
    {
        auto store = Open();
        ASSERT_TRUE(store);
        const QString dump = Dump();
        // Dump writes a "== name" line before each table's rows, so these checks find the three
        // tables and a schema_version table whose single row is HistorySchemaVersion.
        for (const char *table : {"== event\n", "== event_channel\n", "== instrument\n"})
            EXPECT_TRUE(dump.contains(QLatin1String(table))) << table;
        EXPECT_TRUE(dump.contains(QStringLiteral("== schema_version\n%1\n").arg(HistorySchemaVersion)))
            << dump.toStdString();
        QString error;
        ASSERT_EQ(store->Insert(read, &error), HistoryStore::InsertResult::Added) << error.toStdString();
    }
    // The dump is taken after the first store is destroyed; reopening a database already at the
    // current version must rewrite nothing.
    const QString before = Dump();
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(Dump(), before) << "opening a current database changes nothing";
    QString error;
    QList<HistoryEvent> events;
    ASSERT_TRUE(store->History(QStringLiteral("SN-K"), &events, &error)) << error.toStdString();
    ASSERT_EQ(events.size(), 1);
    ExpectSameEvent(events[0], read);
    // The default FleetQuery has no filter, so the count is the one instrument stored.
    EXPECT_EQ(store->FleetCount(FleetQuery(), &error), 1);
}

TEST_P(HistoryStoreTest, EachEventIsStoredExactlyOnce)
{
    auto store = Open();
    ASSERT_TRUE(store);
    const HistoryEvent a = SpanEvent(QStringLiteral("id-a"), QStringLiteral("SN-1"), At(2026, 1, 5), QStringLiteral("A"),
                                     QStringLiteral("ann"), {1, 2});
    const HistoryEvent b = BumpEvent(QStringLiteral("id-b"), QStringLiteral("SN-1"), At(2026, 1, 6), QStringLiteral("A"),
                                     QStringLiteral("ann"), true);
    const HistoryEvent c = ReadEvent(QStringLiteral("id-c"), QStringLiteral("SN-2"), At(2026, 1, 7), QStringLiteral("B"),
                                     QStringLiteral("bob"), 30, {GasBlock{}});
    QString error;
    EXPECT_EQ(store->Insert(a, &error), HistoryStore::InsertResult::Added) << error.toStdString();
    // Inserting the same id again is reported as AlreadyStored, not as a failure.
    EXPECT_EQ(store->Insert(a, &error), HistoryStore::InsertResult::AlreadyStored) << error.toStdString();
    const QString afterOne = Dump();

    // A batch of stored and new events, one of them twice: only the new ones count.
    int added = -1;
    // In {a, b, c, b}, a is already stored and b appears twice, so only b and c are new: added is
    // 2. Repeating the batch adds 0, leaving 3 events.
    ASSERT_TRUE(store->InsertAll({a, b, c, b}, &added, &error)) << error.toStdString();
    EXPECT_EQ(added, 2);
    ASSERT_TRUE(store->InsertAll({a, b, c}, &added, &error)) << error.toStdString();
    EXPECT_EQ(added, 0);
    EXPECT_EQ(store->EventCount(&error), 3);
    QList<HistoryEvent> events;
    ASSERT_TRUE(store->History(QStringLiteral("SN-1"), &events, &error));
    ASSERT_EQ(events.size(), 2);
    // a was inserted three times in all, yet still has its two channels.
    EXPECT_EQ(events[0].channels.size(), 2) << "the channels of an event stored again are not doubled";
    EXPECT_NE(Dump(), afterOne);

    // A batch that fails stores none of its events.
    const QString beforeFailure = Dump();
    // bad is c with an empty id. The batch d-then-bad must fail as a whole, so d, which comes
    // before it, is not stored either and the dump is unchanged.
    HistoryEvent bad = c;
    bad.id.clear();
    const HistoryEvent d = ReadEvent(QStringLiteral("id-d"), QStringLiteral("SN-3"), At(2026, 1, 8), QStringLiteral("C"),
                                     QStringLiteral("cy"), 30, {GasBlock{}});
    EXPECT_FALSE(store->InsertAll({d, bad}, &added, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Dump(), beforeFailure);
}

// The summary row after events arrive in a given order: each value comes
// from the newest event that holds it, not from the last one to arrive.
struct SummaryCase {
    // Cases are named so SCOPED_TRACE reports which one failed; arrivals are inserted in list
    // order; calLimit is the expected interval in days, and lastBump and bumpResult stay empty
    // when no bump event arrived.
    const char *name;
    QList<HistoryEvent> arrivals;
    QString station, user;
    QDateTime lastSeen, lastCalibration;
    QDate due;
    int calLimit;
    QDateTime lastBump;
    QString bumpResult;
};

// The newest read's channels are CH4 on 2026-03-01, O2 on 2026-02-10 and a third channel off. The
// oldest enabled date, 2026-02-10, is the last calibration, and due is that date plus 180 days.
// The older read enables CO from 2025-06-01, which counts only when that read is alone.
TEST_P(HistoryStoreTest, SummaryRowTakesEachValueFromTheNewestEventHoldingIt)
{
    const QString sn = QStringLiteral("SN-S");
    const GasBlock ch4{true, QStringLiteral("CH4"), At(2026, 3, 1)};
    const GasBlock o2{true, QStringLiteral("O2"), At(2026, 2, 10)};
    const GasBlock oldCo{true, QStringLiteral("CO"), At(2025, 6, 1)};
    const GasBlock off{false, QString(), QDateTime()};
    const HistoryEvent newer = ReadEvent(QStringLiteral("r-new"), sn, At(2026, 4, 1), QStringLiteral("NEW-ST"),
                                         QStringLiteral("new-user"), 180, {ch4, o2, off});
    const HistoryEvent older = ReadEvent(QStringLiteral("r-old"), sn, At(2026, 3, 5), QStringLiteral("OLD-ST"),
                                         QStringLiteral("old-user"), 30, {ch4, o2, oldCo});
    const HistoryEvent span2 = SpanEvent(QStringLiteral("span-2"), sn, At(2026, 4, 2), QStringLiteral("NEW-ST"),
                                         QStringLiteral("new-user"), {2});
    const HistoryEvent bumpOk = BumpEvent(QStringLiteral("bump-ok"), sn, At(2026, 4, 3), QStringLiteral("NEW-ST"),
                                          QStringLiteral("new-user"), true);
    const HistoryEvent bumpOldFail = BumpEvent(QStringLiteral("bump-old"), sn, At(2026, 3, 20), QStringLiteral("OLD-ST"),
                                               QStringLiteral("old-user"), false);
    // span2 recalibrates channel 2 (O2) on 2026-04-02, leaving CH4's 2026-03-01 as the oldest. The
    // failed bump on 2026-03-20 arrives after the OK bump on 2026-04-03 but is older, so the
    // result stays "OK". A bump with no read leaves calibration, due date and limit unknown (zero
    // limit).
    const QList<SummaryCase> cases = {
        {"one read: oldest enabled channel, due after the interval", {newer}, QStringLiteral("NEW-ST"),
         QStringLiteral("new-user"), At(2026, 4, 1), At(2026, 2, 10), QDate(2026, 2, 10).addDays(180), 180, {}, {}},
        // The older read had channel 3 enabled with an older date: the newer
        // settings say it is off, whatever order they arrive in.
        {"older read arrives later", {newer, older}, QStringLiteral("NEW-ST"), QStringLiteral("new-user"),
         At(2026, 4, 1), At(2026, 2, 10), QDate(2026, 2, 10).addDays(180), 180, {}, {}},
        {"older read arrives first", {older, newer}, QStringLiteral("NEW-ST"), QStringLiteral("new-user"),
         At(2026, 4, 1), At(2026, 2, 10), QDate(2026, 2, 10).addDays(180), 180, {}, {}},
        {"older read alone: channel 3 counts", {older}, QStringLiteral("OLD-ST"), QStringLiteral("old-user"),
         At(2026, 3, 5), At(2025, 6, 1), QDate(2025, 6, 1).addDays(30), 30, {}, {}},
        // Calibrating channel 2 leaves channel 1 the oldest.
        {"span of the oldest channel", {newer, span2}, QStringLiteral("NEW-ST"), QStringLiteral("new-user"),
         At(2026, 4, 2), At(2026, 3, 1), QDate(2026, 3, 1).addDays(180), 180, {}, {}},
        {"bump tests, the older one arriving later", {newer, bumpOk, bumpOldFail}, QStringLiteral("NEW-ST"),
         QStringLiteral("new-user"), At(2026, 4, 3), At(2026, 2, 10), QDate(2026, 2, 10).addDays(180), 180,
         At(2026, 4, 3), QStringLiteral("OK")},
        {"bump without settings: no calibration known", {bumpOldFail}, QStringLiteral("OLD-ST"),
         QStringLiteral("old-user"), At(2026, 3, 20), {}, {}, 0, At(2026, 3, 20), QStringLiteral("Failed")},
    };
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new, empty database, so arrivals from one case never reach the next.
        const DatabaseLocation location = NewLocation();
        auto store = Open(location);
        ASSERT_TRUE(store);
        QString error;
        for (const HistoryEvent &e : c.arrivals)
            ASSERT_EQ(store->Insert(e, &error), HistoryStore::InsertResult::Added) << error.toStdString();
        const std::optional<FleetRow> row = store->Instrument(sn, &error);
        ASSERT_TRUE(row) << error.toStdString();
        EXPECT_EQ(row->station, c.station);
        EXPECT_EQ(row->user, c.user);
        EXPECT_EQ(row->lastSeen, c.lastSeen);
        EXPECT_EQ(row->lastCalibration, c.lastCalibration);
        EXPECT_EQ(row->calibrationDue, c.due);
        EXPECT_EQ(row->calLimit, c.calLimit);
        EXPECT_EQ(row->lastBump, c.lastBump);
        EXPECT_EQ(row->lastBumpResult, c.bumpResult);
    }
}

struct FleetCase {
    const char *name;
    FleetQuery query;
    QStringList serials;
};

TEST_P(HistoryStoreTest, FleetFiltersSortsAndPages)
{
    auto store = Open();
    ASSERT_TRUE(store);
    struct Unit {
        const char *serial, *station, *user;
        QDateTime calibrated;
        int limit;
        QDateTime seen;
    };
    // Due dates: A 2026-03-02, B 2026-02-20, C 2026-06-30, D none, E 2026-01-31.
    const Unit units[] = {
        {"A100", "PLANT-1", "ann", At(2026, 1, 1), 60, At(2026, 5, 1)},
        {"B200", "Plant-2", "bob", At(2026, 1, 21), 30, At(2026, 5, 3)},
        {"C300", "yard", "cy_ann", At(2026, 1, 1), 180, At(2026, 5, 2)},
        {"D400", "50%_site", "dee", QDateTime(), 30, At(2026, 4, 1)},
        {"E500", "yard", "eve", At(2025, 11, 2), 90, At(2026, 5, 4)},
    };
    // Each unit gets one read event with a single enabled CH4 channel, so that channel's date is
    // the last calibration. A100 is 2026-01-01 plus 60 days, giving 2026-03-02; D400's invalid
    // date leaves it with no due date.
    QList<HistoryEvent> events;
    for (const Unit &u : units)
        events << ReadEvent(QStringLiteral("fleet-%1").arg(QLatin1String(u.serial)), QLatin1String(u.serial), u.seen,
                            QLatin1String(u.station), QLatin1String(u.user), u.limit,
                            {GasBlock{true, QStringLiteral("CH4"), u.calibrated}});
    QString error;
    int added = 0;
    ASSERT_TRUE(store->InsertAll(events, &added, &error)) << error.toStdString();

    // A limit of -1 means no limit, and a missing dueBy means no due-date filter.
    auto query = [](QString filter, FleetColumn column, bool descending, std::optional<QDate> dueBy = std::nullopt,
                    int offset = 0, int limit = -1) {
        FleetQuery q;
        q.filter = filter;
        q.sortColumn = column;
        q.descending = descending;
        q.dueBy = dueBy;
        q.offset = offset;
        q.limit = limit;
        return q;
    };
    const QStringList all = {"A100", "B200", "C300", "D400", "E500"};
    // The filter is a case-insensitive substring over serial, station and user. "%" and "_" are
    // literal: "y_r" would match "yard" if "_" were a wildcard, and "0%_" matches only "50%_site".
    // Instruments with no due date sort last both ways. Equal stations or calibration dates fall
    // back to serial order (C300 before E500, A100 before C300). dueBy includes its own date, so
    // A100, due exactly 2026-03-02, is listed.
    const QList<FleetCase> cases = {
        {"everything by serial", query({}, FleetColumn::Serial, false), all},
        {"serial descending", query({}, FleetColumn::Serial, true), {"E500", "D400", "C300", "B200", "A100"}},
        {"filter on station, any case", query(QStringLiteral("plant"), FleetColumn::Serial, false), {"A100", "B200"}},
        {"filter on user", query(QStringLiteral("ANN"), FleetColumn::Serial, false), {"A100", "C300"}},
        {"filter on serial", query(QStringLiteral("e5"), FleetColumn::Serial, false), {"E500"}},
        {"percent and underscore match themselves", query(QStringLiteral("0%_"), FleetColumn::Serial, false), {"D400"}},
        {"underscore matches itself", query(QStringLiteral("y_a"), FleetColumn::Serial, false), {"C300"}},
        {"underscore is not a wildcard", query(QStringLiteral("y_r"), FleetColumn::Serial, false), {}},
        {"quote in the filter is only text", query(QStringLiteral("x' OR '1'='1"), FleetColumn::Serial, false), {}},
        {"by due date, unknown last", query({}, FleetColumn::CalibrationDue, false), {"E500", "B200", "A100", "C300", "D400"}},
        {"by due date descending, unknown last", query({}, FleetColumn::CalibrationDue, true),
         {"C300", "A100", "B200", "E500", "D400"}},
        {"by station, then serial", query({}, FleetColumn::Station, false), {"D400", "A100", "B200", "C300", "E500"}},
        {"by last seen", query({}, FleetColumn::LastSeen, true), {"E500", "B200", "C300", "A100", "D400"}},
        {"by last calibration", query({}, FleetColumn::LastCalibration, false), {"E500", "A100", "C300", "B200", "D400"}},
        {"due by a date", query({}, FleetColumn::Serial, false, QDate(2026, 3, 2)), {"A100", "B200", "E500"}},
        {"due by, filtered", query(QStringLiteral("yard"), FleetColumn::Serial, false, QDate(2026, 3, 2)), {"E500"}},
        {"a page", query({}, FleetColumn::Serial, false, std::nullopt, 1, 2), {"B200", "C300"}},
        {"offset without limit", query({}, FleetColumn::Serial, false, std::nullopt, 3), {"D400", "E500"}},
        {"page past the end", query({}, FleetColumn::Serial, false, std::nullopt, 5, 2), {}},
    };
    for (const FleetCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FleetRow> rows = store->Fleet(c.query, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(Serials(rows), c.serials);
        // The count is taken with paging removed and must equal the unpaged Fleet row count for
        // the same filter, so FleetCount ignores offset and limit.
        FleetQuery counted = c.query;
        counted.offset = 0;
        counted.limit = -1;
        const int count = store->FleetCount(counted, &error);
        EXPECT_EQ(count, int(store->Fleet(counted, &error).size()));
    }
    // The due date is the oldest channel's date plus the interval, as a date.
    const std::optional<FleetRow> a = store->Instrument(QStringLiteral("A100"), &error);
    ASSERT_TRUE(a);
    // Two days before A100's due date, with 7 as the last argument, counts as Due; one day after
    // counts as Overdue.
    EXPECT_EQ(a->calibrationDue, QDate(2026, 3, 2));
    EXPECT_EQ(FleetDueState(*a, QDate(2026, 2, 28), 7), DueState::Due);
    EXPECT_EQ(FleetDueState(*a, QDate(2026, 3, 3), 7), DueState::Overdue);
}

TEST_P(HistoryStoreTest, HistoryReadsBackEveryFieldOldestFirst)
{
    auto store = Open();
    ASSERT_TRUE(store);
    const QString sn = QStringLiteral("SN-H");
    // Non-ASCII station and user texts must read back exactly as written.
    HistoryEvent read = ReadEvent(QStringLiteral("h-read"), sn, At(2026, 2, 1, 8, 15, 30), QStringLiteral("ステーション1"),
                                  QStringLiteral("技術者"), 180,
                                  {GasBlock{true, QStringLiteral("CH4"), At(2026, 1, 2)}, GasBlock{}});
    // Texts a CSV or a careless SQL writer would mangle.
    read.settings[12] = QStringLiteral("a,b;\"quoted\" 'single'");
    // An empty settings field must come back as empty, next to fields holding separators, quotes,
    // a newline, a tab, a backslash and SQL text.
    read.settings[13] = QString();
    read.settings[14] = QStringLiteral("line\nbreak\ttab\\");
    read.settings[15] = QStringLiteral("'); DROP TABLE event; --");
    // The 250 ms offset checks that stored times keep milliseconds.
    read.pcTime = read.pcTime.addMSecs(250);
    read.details = QStringLiteral("détails ü ✓");
    HistoryEvent span = SpanEvent(QStringLiteral("h-span"), sn, At(2026, 1, 20, 14), QStringLiteral("S"),
                                  QStringLiteral("u"), {1, 3, 5});
    // Channel 1 loses its span gas and after values and fails; channel 2 has no last calibration
    // and a negative before value. All must read back as given.
    span.channels[1].spanGas = NoHistoryValue;
    span.channels[1].after = NoHistoryValue;
    span.channels[1].ok = false;
    span.channels[2].lastCalibration = QDateTime();
    span.channels[2].before = -0.25;
    // The instrument time is set in UTC and differs from the PC time, so the two must be stored
    // separately.
    span.instrumentTime = QDateTime(QDate(2026, 1, 20), QTime(13, 58, 2), Qt::UTC);
    span.result = QStringLiteral("Failed");
    HistoryEvent bump = BumpEvent(QStringLiteral("h-bump"), sn, At(2026, 3, 1), QStringLiteral("S"), QStringLiteral("u"), false);
    bump.channels[0].secondsToPass = NoHistoryValue;
    HistoryEvent service = Identified(HistoryEventKind::Service, QStringLiteral("h-service"), sn, At(2026, 1, 1),
                                      QString(), QString());
    service.operation = QStringLiteral("Defaults");
    service.result = QStringLiteral("OK");
    HistoryEvent write = ReadEvent(QStringLiteral("h-write"), sn, At(2026, 2, 1, 8, 16), QStringLiteral("S"),
                                   QStringLiteral("u"), 90, {GasBlock{}}, HistoryEventKind::WriteID);
    // Either side of a daylight-saving switch and in summer, where the
    // zone has one (the suite runs these tests once more in such a zone).
    const HistoryEvent beforeSwitch = BumpEvent(QStringLiteral("h-before-switch"), sn, At(2026, 3, 29, 1, 30),
                                                QStringLiteral("S"), QStringLiteral("u"), true);
    const HistoryEvent afterSwitch = BumpEvent(QStringLiteral("h-after-switch"), sn, At(2026, 3, 29, 3, 30),
                                               QStringLiteral("S"), QStringLiteral("u"), true);
    HistoryEvent summer = ReadEvent(QStringLiteral("h-summer"), sn, At(2026, 7, 1, 12), QStringLiteral("S"),
                                    QStringLiteral("u"), 90, {GasBlock{true, QStringLiteral("CO"), At(2026, 6, 30, 23, 30)}});
    // Another instrument's event in between stays out of this history.
    const HistoryEvent other = BumpEvent(QStringLiteral("h-other"), QStringLiteral("SN-OTHER"), At(2026, 2, 1),
                                         QStringLiteral("S"), QStringLiteral("u"), true);
    QString error;
    int added = 0;
    // The events go in shuffled, with another instrument's event among them; all 9 are new.
    ASSERT_TRUE(store->InsertAll({summer, bump, afterSwitch, read, other, write, span, beforeSwitch, service}, &added,
                                 &error))
        << error.toStdString();
    ASSERT_EQ(added, 9);

    QList<HistoryEvent> events;
    ASSERT_TRUE(store->History(sn, &events, &error)) << error.toStdString();
    // Oldest first by event time: service 01-01, span 01-20, read 02-01 08:15:30.250, write 02-01
    // 08:16, bump 03-01, the two switch bumps on 03-29, then summer 07-01. SN-OTHER is left out.
    const QList<HistoryEvent> want = {service, span, read, write, bump, beforeSwitch, afterSwitch, summer};
    ASSERT_EQ(events.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        ExpectSameEvent(events[i], want[i]);
    // The read's settings row keeps its full column count after the round trip.
    ASSERT_EQ(events[2].settings.size(), SettingRecordColumns);

    // The summary's dates come from the settings row's local-time texts.
    const std::optional<FleetRow> row = store->Instrument(sn, &error);
    ASSERT_TRUE(row) << error.toStdString();
    // summer is the newest read, so its single CO channel, 2026-06-30 23:30, is the last
    // calibration; plus its 90-day interval that gives 2026-09-28.
    EXPECT_EQ(row->lastSeen, At(2026, 7, 1, 12));
    EXPECT_EQ(row->lastCalibration, At(2026, 6, 30, 23, 30));
    EXPECT_EQ(row->calibrationDue, QDate(2026, 9, 28));

    // An unknown serial is not an error: History succeeds with an empty list.
    ASSERT_TRUE(store->History(QStringLiteral("SN-NONE"), &events, &error));
    EXPECT_TRUE(events.isEmpty());
}

KQ_BOTH_ENGINES(HistoryStoreTest);
