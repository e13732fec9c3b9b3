// The instrument's history window, opened from the fleet window on a real
// SQLite history: the events in time order, a drift chart per sensor with
// its wear line, the settings changed between reads and writes, and the
// wear prediction.

#include "fleet_fixture.h"
#include "ui_test_support.h"

#include "history/fleet_list.h"
#include "ui/fleet/drift_chart.h"
#include "ui/fleet/fleet_model.h"
#include "ui/fleet/fleet_window.h"
#include "ui/fleet/history_window.h"

#include <QLineSeries>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// The serial shared by every event in these tests.
const QString kSerial = QStringLiteral("KQ-HIST");

// Builds a span calibration on channel 4 (CO, span gas 100) whose as-found reading is `before` and
// as-left 100. Each call draws a fresh id, so runs stay separate events.
HistoryEvent SpanRun(const QDateTime &when, double before)
{
    HistoryEvent e;
    e.id = NewHistoryEventId();
    e.kind = HistoryEventKind::Calibration;
    e.pcTime = when;
    e.pcUser = QStringLiteral("taro");
    e.serial = kSerial;
    e.operation = QStringLiteral("Span");
    e.result = QStringLiteral("OK");
    HistoryChannel c;
    c.channel = 4;
    c.gas = QStringLiteral("CO");
    c.spanGas = 100;
    c.before = before;
    c.after = 100;
    c.ok = true;
    e.channels << c;
    return e;
}

class HistoryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLanguage(Language::English);
        // Four span runs a quarter apart, the as-found response falling by
        // 0.03 % of the span gas a day: half is reached 1500 days after the
        // first.
        for (int i = 0; i < 4; ++i)
            db.Add(SpanRun(kFirst.addDays(91 * i), 95.0 - 0.03 * 91 * i));
        // A read, then a write that changes the calibration interval.
        FleetInstrument instrument{kSerial, QStringLiteral("PLANT-1"), QStringLiteral("USER A"), 10, 30};
        // The read comes 10 days and the write 20 days after the first calibration, both before
        // the second span run.
        HistoryEvent read = FleetReadEvent(instrument, kFirst.addDays(10));
        read.pcUser = QStringLiteral("taro");
        db.Add(read);
        // Raising calLimit from 30 to 90 is the one setting the write changes.
        instrument.calLimit = 90;
        HistoryEvent write = FleetReadEvent(instrument, kFirst.addDays(20));
        write.kind = HistoryEventKind::Write;
        // The kind is set in the settings row as well; the change table shows it beside the time.
        write.settings[SettingColumn::Kind] = QStringLiteral("Write");
        // The write gets an id of its own, apart from the read's.
        write.id = NewHistoryEventId();
        write.pcUser = QStringLiteral("hana");
        db.Add(write);
    }
    void TearDown() override { ClearLanguageOverride(); }

    // kFirst is declared before db, so it is initialized first and SetUp can use it.
    const QDateTime kFirst{QDate(2024, 2, 1), QTime(10, 0)};
    FleetDatabase db;
    FakeAsker asker;
};

TEST_F(HistoryWindowTest, DoubleClickShowsEventsDriftChangesAndWear)
{
    frmFleet fleet(db.location, 7);
    const int row = fleet.Model().RowOf(kSerial);
    ASSERT_GE(row, 0);
    // OpenHistory returns a widget the test owns and deletes.
    QWidget *opened = fleet.OpenHistory(row);
    auto *w = qobject_cast<frmHistory *>(opened);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Loaded());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("History of KQ-HIST"));

    // Every event, oldest first.
    auto *events = w->findChild<QTableWidget *>(QStringLiteral("tblEvents"));
    ASSERT_TRUE(events);
    ASSERT_EQ(events->rowCount(), 6);
    QStringList kinds;
    for (int r = 0; r < events->rowCount(); ++r)
        kinds << events->item(r, frmHistory::Kind)->text();
    // Time order: calibration at day 0, read at day 10, write at day 20, then calibrations at days
    // 91, 182 and 273.
    EXPECT_EQ(kinds, (QStringList{"Calibration", "Read", "Write", "Calibration", "Calibration", "Calibration"}));
    EXPECT_EQ(events->item(0, frmHistory::PcTime)->text(), QStringLiteral("2024/02/01 10:00:00"));
    EXPECT_EQ(events->item(0, frmHistory::Operation)->text(), QStringLiteral("Span"));
    EXPECT_EQ(events->item(0, frmHistory::PcUser)->text(), QStringLiteral("taro"));
    // The one channel reads as channel, gas, [span gas], as-found → as-left, result.
    EXPECT_EQ(events->item(0, frmHistory::Channels)->text(), QStringLiteral("4 CO [100] 95 \u2192 100 OK"));
    // Row 2 is the write, carrying the instrument's station.
    EXPECT_EQ(events->item(2, frmHistory::Station)->text(), QStringLiteral("PLANT-1"));

    // One chart for the one sensor: as found and as left in % of the span gas.
    ASSERT_EQ(w->Charts().size(), 1);
    DriftChart *chart = w->Charts().first();
    ASSERT_EQ(chart->AsFound()->count(), 4);
    EXPECT_NEAR(chart->AsFound()->at(0).y(), 95.0, 1e-9);
    // The fourth run is 95 − 0.03 × 273 = 86.81.
    EXPECT_NEAR(chart->AsFound()->at(3).y(), 95.0 - 0.03 * 273, 1e-9);
    // X values are milliseconds since the epoch.
    EXPECT_EQ(qint64(chart->AsFound()->at(1).x()), kFirst.addDays(91).toMSecsSinceEpoch());
    ASSERT_EQ(chart->AsLeft()->count(), 4);
    EXPECT_NEAR(chart->AsLeft()->at(2).y(), 100.0, 1e-9);
    ASSERT_TRUE(chart->WearLine());
    const QDateTime replacement = kFirst.addDays(1500);
    // The wear line's second point is where the fitted response reaches 50 %. It must fall within
    // one day (86,400,000 ms) of the first run plus 1500 days.
    EXPECT_NEAR(chart->WearLine()->at(1).x(), double(replacement.toMSecsSinceEpoch()), 86400000.0);
    EXPECT_NEAR(chart->WearLine()->at(1).y(), 50.0, 1e-6);

    // The write changed the interval: when, by whom, from what to what.
    auto *changes = w->findChild<QTableWidget *>(QStringLiteral("tblChanges"));
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->rowCount(), 1);
    // The change is dated 20 days after the first run and shows the kind Write beside the time.
    EXPECT_TRUE(changes->item(0, frmHistory::When)->text().startsWith(QStringLiteral("2024/02/21")));
    EXPECT_TRUE(changes->item(0, frmHistory::When)->text().contains(QStringLiteral("Write")));
    EXPECT_EQ(changes->item(0, frmHistory::ChangePcUser)->text(), QStringLiteral("hana"));
    EXPECT_EQ(changes->item(0, frmHistory::Setting)->text(), SettingRecordHeader().at(SettingColumn::CalLimit));
    EXPECT_EQ(changes->item(0, frmHistory::From)->text(), QStringLiteral("30"));
    EXPECT_EQ(changes->item(0, frmHistory::To)->text(), QStringLiteral("90"));

    auto *wear = w->findChild<QTableWidget *>(QStringLiteral("tblWear"));
    ASSERT_TRUE(wear);
    ASSERT_EQ(wear->rowCount(), 1);
    EXPECT_EQ(wear->item(0, 1)->text(), QStringLiteral("CO"));
    // The prediction is given by month, counting the 4 calibrations it rests on.
    EXPECT_EQ(wear->item(0, 2)->text(),
              QStringLiteral("replacement expected around %1, from 4 calibrations")
                  .arg(replacement.toString(QStringLiteral("yyyy-MM"))));
    delete w;
}

TEST_F(HistoryWindowTest, TooFewCalibrationsGiveNoPredictionAndNoWearLine)
{
    FleetDatabase two;
    for (int i = 0; i < 2; ++i) {
        // Only two runs, 95 and 85, are too few for a prediction or a wear line.
        HistoryEvent e = SpanRun(kFirst.addDays(91 * i), 95.0 - 10 * i);
        two.Add(e);
    }
    frmFleet fleet(two.location, 7);
    auto *w = qobject_cast<frmHistory *>(fleet.OpenHistory(fleet.Model().RowOf(kSerial)));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Charts().size(), 1);
    EXPECT_EQ(w->Charts().first()->AsFound()->count(), 2);
    EXPECT_EQ(w->Charts().first()->WearLine(), nullptr);
    auto *wear = w->findChild<QTableWidget *>(QStringLiteral("tblWear"));
    EXPECT_EQ(wear->item(0, 2)->text(), LoadMessage(Msg::SensorWearNone));
    auto *changes = w->findChild<QTableWidget *>(QStringLiteral("tblChanges"));
    ASSERT_EQ(changes->rowCount(), 1);
    // With no read or write, the change table holds one row whose first cell says there are no
    // changes.
    EXPECT_EQ(changes->item(0, 0)->text(), LoadMessage(Msg::HistoryNoChanges));
    delete w;
}

} // namespace
