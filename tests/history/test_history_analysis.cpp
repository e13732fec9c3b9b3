// Sensor wear prediction and the settings changes between reads and writes,
// on made-up histories.

#include "app/setting_record.h"
#include "history/history_analysis.h"
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds made-up calibration and settings histories, then checks the history analysis against
// values worked out from the same numbers. PredictSensorWear gets as-found span ratios over time
// and reports when their fitted line reaches 0.5. SpanResponses groups span results by channel and
// gas, in time order. SettingsChanges and CompareSettingRows compare consecutive settings
// snapshots column by column. Every helper counts time from kStart, a fixed UTC instant, so an
// expected date is kStart plus a computed number of days. Tests that check wording or headers set
// a language first and clear the override at the end, because the text depends on it.
const QDateTime kStart(QDate(2024, 1, 10), QTime(9, 30), Qt::UTC);

// Builds one calibration channel marked ok, with its span gas, as-found (before) and as-left
// (after) readings. Callers pass NoHistoryValue where a reading is unknown.
HistoryChannel SpanChannel(int channel, const QString &gas, double spanGas, double before, double after)
{
    HistoryChannel c;
    c.channel = channel;
    c.gas = gas;
    c.spanGas = spanGas;
    c.before = before;
    c.after = after;
    c.ok = true;
    return c;
}

// Wraps the channels in a Calibration event with a new id and one fixed serial, so every event
// built here belongs to the same instrument. The operation string ("Span" or "Zero") decides
// whether SpanResponses counts the run.
HistoryEvent Calibration(const QDateTime &when, const QString &operation, QList<HistoryChannel> channels)
{
    HistoryEvent e;
    e.id = NewHistoryEventId();
    e.kind = HistoryEventKind::Calibration;
    e.pcTime = when;
    e.serial = QStringLiteral("KQ0001");
    e.operation = operation;
    e.channels = channels;
    return e;
}

// Span runs every `everyDays` days whose as-found ratio follows
// ratio0 + slope * days exactly.
QList<SpanResponsePoint> Line(int count, double everyDays, double ratio0, double slopePerDay, double spanGas = 50)
{
    QList<SpanResponsePoint> points;
    for (int i = 0; i < count; ++i) {
        const double days = i * everyDays;
        SpanResponsePoint p;
        // Days are turned into milliseconds so that fractional intervals keep their fraction. For
        // example, point 3 at 30.5 days is 91.5 days, or 7,905,600,000 ms after kStart.
        p.when = kStart.addMSecs(qint64(days * 86400000.0));
        p.spanGas = spanGas;
        // The ratio is scaled back up by the span gas, so before/spanGas gives the line again.
        // With ratio0 1.0 and slope -0.0004 at day 91, before = 0.9636 * 50 = 48.18.
        p.before = (ratio0 + slopePerDay * days) * spanGas;
        // As-left always equals the span gas, which is an as-left ratio of exactly 1.
        p.after = spanGas;
        points << p;
    }
    return points;
}

} // namespace

TEST(SensorWear, PredictsTheDayTheLineReachesHalf)
{
    struct Case {
        const char *name;
        int count;
        double everyDays;
        double ratio0;
        double slopePerDay;
    };
    // Expected crossing days are (0.5 - ratio0) / slope: 1250, 2400, about 366.7 and 100. In the
    // last case the points at days 0, 60, 120 and 180 have ratios 0.6, 0.54, 0.48 and 0.42, so the
    // crossing falls inside the history and is still reported.
    const Case cases[] = {
        {"six calibrations a quarter apart", 6, 91.0, 1.0, -0.0004},
        {"three calibrations, the fewest that count", 3, 180.0, 0.98, -0.0002},
        {"monthly, steep", 12, 30.5, 1.05, -0.0015},
        {"already below half", 4, 60.0, 0.6, -0.001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto wear = PredictSensorWear(Line(c.count, c.everyDays, c.ratio0, c.slopePerDay));
        ASSERT_TRUE(wear.has_value());
        // The expected date comes from the exact line, not from the fit. Any error in the fitted
        // slope or intercept therefore moves the reported date away from it.
        const QDateTime expected = kStart.addMSecs(qint64((0.5 - c.ratio0) / c.slopePerDay * 86400000.0));
        // A one-day tolerance absorbs rounding when days are converted to whole milliseconds.
        EXPECT_LE(std::llabs(wear->replacement.msecsTo(expected)), 86400000LL)
            << wear->replacement.toString(Qt::ISODate).toStdString() << " vs "
            << expected.toString(Qt::ISODate).toStdString();
        // Every point built by Line is usable, so each one must count as a calibration.
        EXPECT_EQ(wear->calibrations, c.count);
        EXPECT_NEAR(wear->slopePerDay, c.slopePerDay, 1e-9);
        // Evaluating the fitted line at the reported date ties that date to the fit itself, not
        // just to the expected day.
        EXPECT_NEAR(wear->RatioAt(wear->replacement), 0.5, 1e-6);
    }
}

TEST(SensorWear, NoisyPointsAroundAKnownLine)
{
    // Noise mirrored around the middle time and summing to zero: the fit
    // stays on the line although no point lies on it.
    QList<SpanResponsePoint> points = Line(8, 45.0, 0.95, -0.0005);
    const double noise[] = {+0.03, -0.03, -0.02, +0.02, +0.02, -0.02, -0.03, +0.03};
    for (int i = 0; i < 8; ++i)
        points[i].before += noise[i] * points[i].spanGas;
    const auto wear = PredictSensorWear(points);
    ASSERT_TRUE(wear.has_value());
    // (0.5 - 0.95) / -0.0005 = 900 days after kStart.
    const QDateTime expected = kStart.addMSecs(qint64((0.5 - 0.95) / -0.0005 * 86400000.0));
    EXPECT_LE(std::llabs(wear->replacement.msecsTo(expected)), 86400000LL);
}

TEST(SensorWear, SaysNothingWithoutAFallingLineFromThreePoints)
{
    struct Case {
        const char *name;
        QList<SpanResponsePoint> points;
    };
    // With everyDays 0, all four points fall on kStart, so time gives the fit nothing to spread
    // over.
    QList<SpanResponsePoint> sameTime = Line(4, 0.0, 0.9, 0.0);
    sameTime[0].before = 30;   // different ratios, one instant: no line
    QList<SpanResponsePoint> unusable = Line(3, 90.0, 1.0, -0.001);
    unusable[1].spanGas = 0;   // span gas 0: the point does not count, two remain
    QList<SpanResponsePoint> unknownBefore = Line(3, 90.0, 1.0, -0.001);
    // An unknown as-found value also removes the third point, again leaving two, which is below
    // the minimum of three.
    unknownBefore[2].before = NoHistoryValue;
    // "flat" has slope 0 and "rising" has a positive slope, so neither falls toward half. The slow
    // case needs (0.5 - 1.0) / -0.00001 = 50,000 days to get there.
    const Case cases[] = {
        {"none", {}},
        {"two points", Line(2, 100.0, 1.0, -0.002)},
        {"flat", Line(6, 90.0, 0.9, 0.0)},
        {"rising", Line(6, 90.0, 0.8, 0.0003)},
        {"one instant", sameTime},
        {"span gas 0 leaves two points", unusable},
        {"unknown as-found leaves two points", unknownBefore},
        {"falls too slowly to reach half in fifty years", Line(5, 90.0, 1.0, -0.00001)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PredictSensorWear(c.points).has_value());
    }
}

TEST(SensorWear, TextInBothLanguages)
{
    const auto wear = PredictSensorWear(Line(6, 91.0, 1.0, -0.0004));
    ASSERT_TRUE(wear.has_value());
    // 2024-01-10 + 1250 days = 2027-06-13
    SetLanguage(Language::English);
    // Only the year and month of the predicted date appear in the text, along with the number of
    // calibrations used.
    EXPECT_EQ(SensorWearText(*wear), QStringLiteral("replacement expected around 2027-06, from 6 calibrations"));
    SetLanguage(Language::Japanese);
    EXPECT_EQ(SensorWearText(*wear), QStringLiteral("交換予定 2027-06 頃（校正 6 回から推定）"));
    // Clears the override so the next test does not run in Japanese.
    ClearLanguageOverride();
}

TEST(SpanResponses, SpanRunsOnlyPerSensorInTimeOrder)
{
    const QString co = QStringLiteral("CO"), h2s = QStringLiteral("H2S");
    QList<HistoryEvent> events;
    // Given out of order; a zero run and a read in between count for nothing.
    events << Calibration(kStart.addDays(200), QStringLiteral("Span"),
                          {SpanChannel(2, co, 50, 45, 50), SpanChannel(3, h2s, 25, 20, 25)});
    // Channel 3's span gas of 0 makes its H2S point unusable here. Only the day-200 H2S point
    // survives, which is why sensors[1] has one point.
    events << Calibration(kStart, QStringLiteral("Span"),
                          {SpanChannel(2, co, 50, 49, 50), SpanChannel(3, h2s, 0, 20, 25)});
    // A Zero run at day 100. Its readings must not become span points for channel 2.
    events << Calibration(kStart.addDays(100), QStringLiteral("Zero"), {SpanChannel(2, co, NoHistoryValue, 0.2, 0)});
    // An unknown as-found value drops this day-300 point. That leaves channel 2 with its day-0 and
    // day-200 points only.
    events << Calibration(kStart.addDays(300), QStringLiteral("Span"),
                          {SpanChannel(2, co, 50, NoHistoryValue, 50)});
    // Channel 3 gets another gas: a new sensor.
    events << Calibration(kStart.addDays(400), QStringLiteral("Span"), {SpanChannel(3, co, 50, 50, 50)});
    // A Read event has no channels and must contribute nothing.
    HistoryEvent read;
    read.kind = HistoryEventKind::Read;
    read.pcTime = kStart.addDays(50);
    events << read;

    const QList<SensorSpanHistory> sensors = SpanResponses(events);
    // Three sensors: channel 2 CO, channel 3 H2S and channel 3 CO. The same channel with a
    // different gas is listed separately, after the earlier one.
    ASSERT_EQ(sensors.size(), 3);
    EXPECT_EQ(sensors[0].channel, 2);
    EXPECT_EQ(sensors[0].gas, co);
    ASSERT_EQ(sensors[0].points.size(), 2);
    EXPECT_EQ(sensors[0].points[0].when, kStart);
    EXPECT_DOUBLE_EQ(sensors[0].points[0].BeforeRatio(), 49.0 / 50.0);
    EXPECT_DOUBLE_EQ(sensors[0].points[1].BeforeRatio(), 45.0 / 50.0);
    EXPECT_EQ(sensors[1].channel, 3);
    EXPECT_EQ(sensors[1].gas, h2s);
    ASSERT_EQ(sensors[1].points.size(), 1);
    // The as-left value 25 on a span gas of 25 gives a ratio of 1.0.
    EXPECT_DOUBLE_EQ(sensors[1].points[0].AfterRatio(), 1.0);
    EXPECT_EQ(sensors[2].channel, 3);
    EXPECT_EQ(sensors[2].gas, co);
}

namespace {

// Copies the row's User column into e.user and keeps the whole row as the event's settings
// snapshot.
HistoryEvent SettingsEvent(HistoryEventKind kind, const QDateTime &when, const QString &pcUser,
                           const QStringList &row)
{
    HistoryEvent e;
    e.id = NewHistoryEventId();
    e.kind = kind;
    e.pcTime = when;
    e.pcUser = pcUser;
    e.user = row.value(SettingColumn::User);
    e.settings = row;
    return e;
}

// Every cell holds "v" plus its column index, so a reported "from" value shows which column it
// came from. CalLimit reads "v9" and User reads "v7" in the test below.
QStringList BaseRow()
{
    QStringList row;
    for (int c = 0; c < SettingRecordColumns; ++c)
        row << QStringLiteral("v%1").arg(c);
    // Names the second gas block CO, so changes there are labelled "Channel 2 (CO)".
    row[SettingColumn::FirstGas + SettingColumn::PerGas + SettingColumn::GasName] = QStringLiteral("CO");
    return row;
}

} // namespace

TEST(SettingsChanges, BetweenConsecutiveReadsAndWrites)
{
    SetLanguage(Language::English);
    const QStringList header = SettingRecordHeader();
    ASSERT_EQ(header.size(), SettingRecordColumns);
    // The field right after the gas-name position in channel 2's block. It is what the test
    // changes to 35.
    const int coWarning = SettingColumn::FirstGas + SettingColumn::PerGas + 1;
    const int coBefore = SettingColumn::FirstGas + SettingColumn::PerGas + SettingColumn::Before;

    QStringList first = BaseRow();
    QStringList second = first;
    second[SettingColumn::PcTime] = QStringLiteral("later");        // times are not settings
    second[SettingColumn::InstrumentTime] = QStringLiteral("later");
    second[SettingColumn::CalLimit] = QStringLiteral("90");
    second[coWarning] = QStringLiteral("35");
    QStringList third = second;                                      // read back: nothing changed
    third[SettingColumn::Kind] = QStringLiteral("Read");
    third[coBefore] = QStringLiteral("48");                          // calibration result, not a setting
    third[coWarning] = QStringLiteral("  35");                       // padded as the record writes it
    QStringList fourth = third;
    fourth[SettingColumn::User] = QStringLiteral("B-Team");

    // Events are given out of time order. Sorted, they are Read (day 0), Write (day 10),
    // Calibration (day 15), Read (day 20) and WriteID (day 30). The calibration holds no settings
    // and must be skipped.
    QList<HistoryEvent> events;
    events << SettingsEvent(HistoryEventKind::Write, kStart.addDays(10), QStringLiteral("hana"), second);
    events << SettingsEvent(HistoryEventKind::Read, kStart, QStringLiteral("taro"), first);
    events << SettingsEvent(HistoryEventKind::WriteID, kStart.addDays(30), QStringLiteral("jiro"), fourth);
    events << SettingsEvent(HistoryEventKind::Read, kStart.addDays(20), QStringLiteral("taro"), third);
    events << Calibration(kStart.addDays(15), QStringLiteral("Span"), {SpanChannel(2, QStringLiteral("CO"), 50, 48, 50)});

    const QList<SettingsChangeSet> sets = SettingsChanges(events, header);
    // Only two sets result. The day-20 Read differs from the day-10 Write only in Kind, a Before
    // result and padding, none of which count as a change.
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].kind, HistoryEventKind::Write);
    EXPECT_EQ(sets[0].when, kStart.addDays(10));
    // previous is the time of the snapshot being compared against, here the day-0 Read.
    EXPECT_EQ(sets[0].previous, kStart);
    EXPECT_EQ(sets[0].pcUser, QStringLiteral("hana"));
    ASSERT_EQ(sets[0].changes.size(), 2);
    EXPECT_EQ(sets[0].changes[0].column, SettingColumn::CalLimit);
    EXPECT_EQ(sets[0].changes[0].name, header[SettingColumn::CalLimit]);
    EXPECT_EQ(sets[0].changes[0].from, QStringLiteral("v9"));
    EXPECT_EQ(sets[0].changes[0].to, QStringLiteral("90"));
    EXPECT_EQ(sets[0].changes[1].column, coWarning);
    // Per-gas columns get the channel number and gas name in front of the header text.
    EXPECT_EQ(sets[0].changes[1].name, QStringLiteral("Channel 2 (CO): ") + header[coWarning]);
    EXPECT_EQ(sets[0].changes[1].to, QStringLiteral("35"));

    EXPECT_EQ(sets[1].kind, HistoryEventKind::WriteID);
    // The WriteID is compared with the day-20 Read, the snapshot just before it, not with the
    // Write.
    EXPECT_EQ(sets[1].previous, kStart.addDays(20));
    EXPECT_EQ(sets[1].user, QStringLiteral("B-Team"));
    ASSERT_EQ(sets[1].changes.size(), 1);
    EXPECT_EQ(sets[1].changes[0].column, SettingColumn::User);
    EXPECT_EQ(sets[1].changes[0].from, QStringLiteral("v7"));
    ClearLanguageOverride();
}

TEST(SettingsChanges, ComparedColumns)
{
    using namespace SettingColumn;
    struct Case {
        int column;
        bool compared;
    };
    // Record kind and both times are excluded, as are each gas block's last-calibration, Before
    // and After fields, which are results rather than settings. FirstGas + 5 * PerGas is the first
    // column after the five gas blocks and is compared.
    const Case cases[] = {
        {Kind, false}, {PcTime, false}, {InstrumentTime, false}, {Serial, true}, {Station, true},
        {CalLimit, true}, {FirstGas + GasName, true}, {FirstGas + 1, true}, {FirstGas + LastCalibration, false},
        {FirstGas + 4 * PerGas + Before, false}, {FirstGas + 4 * PerGas + After, false},
        {FirstGas + 5 * PerGas, true}, {SettingRecordColumns - 1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsComparedSettingColumn(c.column), c.compared) << c.column;
}

TEST(SettingsChanges, RowsOfDifferentLengthCompareTheMissingFieldsAsEmpty)
{
    // Keeps the first 300 columns, so every column from 300 up to the end is missing on this side.
    QStringList shorter = BaseRow().mid(0, 300);
    const QList<SettingChange> changes = CompareSettingRows(shorter, BaseRow(), SettingRecordHeader());
    // Each missing field counts as an empty string. Every column from 300 on therefore reports a
    // change from empty to "v" plus its index.
    ASSERT_EQ(changes.size(), SettingRecordColumns - 300);
    EXPECT_EQ(changes.first().from, QString());
    EXPECT_EQ(changes.first().to, QStringLiteral("v300"));
}
