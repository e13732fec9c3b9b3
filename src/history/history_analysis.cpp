/*
 * Derives two views from an instrument's recorded events. Span calibrations are grouped per sensor
 * into as-found ratio points. PredictSensorWear fits a least-squares line through one sensor's
 * points to date its fall to the replacement ratio, and SensorWearText phrases that date.
 * Separately, events that hold a settings row are put in PC-time order, and each is compared
 * column by column with the one before it. Sorting is stable throughout, so entries with equal
 * times keep their given order.
 */
#include "history/history_analysis.h"

#include "messages/messages.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// Milliseconds in a day, used to turn QDateTime gaps into fractional days.
constexpr double kMsPerDay = 86400000.0;

bool IsSpanRun(const HistoryEvent &event)
{
    // Matched without regard to case, so any capitalisation of the operation word counts.
    return event.kind == HistoryEventKind::Calibration &&
           event.operation.compare(QLatin1String("Span"), Qt::CaseInsensitive) == 0;
}

bool HoldsSettings(const HistoryEvent &event)
{
    switch (event.kind) {
    case HistoryEventKind::Read:
    case HistoryEventKind::Write:
    // A read or write with an empty row is skipped and never becomes the comparison baseline.
    case HistoryEventKind::WriteID: return !event.settings.isEmpty();
    default: return false;
    }
}

QList<HistoryEvent> InTimeOrder(QList<HistoryEvent> events)
{
    // The list is taken by value, so the caller's list keeps its order.
    std::stable_sort(events.begin(), events.end(),
                     [](const HistoryEvent &a, const HistoryEvent &b) { return a.pcTime < b.pcTime; });
    return events;
}

} // namespace

QList<SensorSpanHistory> SpanResponses(const QList<HistoryEvent> &events)
{
    QList<SensorSpanHistory> sensors;
    // The sensor each channel holds now, as an index into `sensors`.
    QMap<int, int> current;
    for (const HistoryEvent &event : InTimeOrder(events)) {
        if (!IsSpanRun(event) || !event.pcTime.isValid())
            continue;
        for (const HistoryChannel &c : event.channels) {
            // A point needs a positive span gas to divide by and a finite as-found reading. A
            // missing as-left reading does not drop it.
            if (!(std::isfinite(c.spanGas) && c.spanGas > 0 && std::isfinite(c.before)))
                continue;
            auto it = current.find(c.channel);
            // A gas word that differs from the channel's current sensor starts a new entry, so one
            // channel can own several sensors, each holding only its own runs.
            if (it == current.end() || sensors.at(*it).gas != c.gas) {
                sensors.append(SensorSpanHistory{c.channel, c.gas, {}});
                it = current.insert(c.channel, int(sensors.size()) - 1);
            }
            SpanResponsePoint p;
            p.when = event.pcTime;
            p.spanGas = c.spanGas;
            p.before = c.before;
            p.after = std::isfinite(c.after) ? c.after : NoHistoryValue;
            sensors[*it].points.append(p);
        }
    }
    // Stable, so a channel's sensors stay in the order they first appeared.
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const SensorSpanHistory &a, const SensorSpanHistory &b) { return a.channel < b.channel; });
    return sensors;
}

double SensorWear::RatioAt(const QDateTime &when) const
{
    // With intercept 1.0 and slope -0.001, a time 100 days after the origin gives 0.9.
    return intercept + slopePerDay * double(origin.msecsTo(when)) / kMsPerDay;
}

std::optional<SensorWear> PredictSensorWear(const QList<SpanResponsePoint> &points)
{
    QList<SpanResponsePoint> valid;
    for (const SpanResponsePoint &p : points)
        if (p.when.isValid() && p.spanGas > 0 && std::isfinite(p.BeforeRatio()))
            valid.append(p);
    // Counted after unusable points are dropped, so three runs with one missing reading give no
    // prediction.
    if (valid.size() < SensorWearMinimumPoints)
        return std::nullopt;
    std::stable_sort(valid.begin(), valid.end(),
                     [](const SpanResponsePoint &a, const SpanResponsePoint &b) { return a.when < b.when; });

    // Least squares on days since the first point.
    const QDateTime origin = valid.first().when;
    const double n = double(valid.size());
    double sx = 0, sy = 0;
    for (const SpanResponsePoint &p : valid) {
        sx += double(origin.msecsTo(p.when)) / kMsPerDay;
        sy += p.BeforeRatio();
    }
    // Worked case: ratios 1.0, 0.9 and 0.8 at days 0, 100 and 200 give means 100 and 0.9, sxx
    // 20000, sxy -20, slope -0.001 and intercept 1.0, hence 500 days to 0.5.
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const SpanResponsePoint &p : valid) {
        const double dx = double(origin.msecsTo(p.when)) / kMsPerDay - mx;
        sxx += dx * dx;
        sxy += dx * (p.BeforeRatio() - my);
    }
    if (!(sxx > 0))
        return std::nullopt;   // every point at one time: no line
    const double slope = sxy / sxx;
    if (!(slope < 0) || !std::isfinite(slope))
        return std::nullopt;   // flat or rising
    const double intercept = my - slope * mx;
    // A line already below the ratio at the origin gives a negative count, which places the
    // replacement before the first point.
    const double days = (SensorReplacementRatio - intercept) / slope;
    // The horizon is 50 years of 365.25 days, that is 18262.5 days.
    if (!std::isfinite(days) || days > SensorWearHorizonYears * 365.25)
        return std::nullopt;   // falls too slowly to say anything

    SensorWear wear;
    wear.calibrations = int(valid.size());
    wear.slopePerDay = slope;
    wear.intercept = intercept;
    wear.origin = origin;
    wear.replacement = origin.addMSecs(qint64(std::llround(days * kMsPerDay)));
    return wear;
}

QString SensorWearText(const SensorWear &wear)
{
    return LoadMessage(Msg::SensorWearPrediction,
                       {wear.replacement.toString(QStringLiteral("yyyy-MM")), QString::number(wear.calibrations)});
}

bool IsComparedSettingColumn(int column)
{
    using namespace SettingColumn;
    if (column == Kind || column == PcTime || column == InstrumentTime)
        return false;
    // The per-gas block is five channels of PerGas columns each. Within a channel, its last
    // calibration, as-found and as-left positions are left out.
    if (column >= FirstGas && column < FirstGas + 5 * PerGas) {
        const int within = (column - FirstGas) % PerGas;
        return within != LastCalibration && within != Before && within != After;
    }
    // Any other non-negative column is compared, even one past the named ones. Negative columns
    // are not.
    return column >= 0;
}

QList<SettingChange> CompareSettingRows(const QStringList &before, const QStringList &after,
                                        const QStringList &header)
{
    using namespace SettingColumn;
    QList<SettingChange> changes;
    // Walks the longer row. A missing field reads as empty, so a field present on one side only
    // counts as a change unless it is blank.
    const int columns = int(std::max(before.size(), after.size()));
    for (int c = 0; c < columns; ++c) {
        if (!IsComparedSettingColumn(c))
            continue;
        // The record pads numbers to their field width: the padding is no change.
        const QString from = before.value(c).trimmed(), to = after.value(c).trimmed();
        if (from == to)
            continue;
        SettingChange change;
        change.column = c;
        change.from = from;
        change.to = to;
        change.name = header.value(c);
        if (c >= FirstGas && c < FirstGas + 5 * PerGas) {
            // The gas block's headers repeat per channel: say which one.
            const int g = (c - FirstGas) / PerGas;
            const int nameColumn = FirstGas + g * PerGas + GasName;
            QString gas = after.value(nameColumn);
            // The later row's gas name is preferred. An empty or dash-marked one falls back to the
            // earlier row's.
            if (gas.isEmpty() || gas == QLatin1String("-----"))
                gas = before.value(nameColumn);
            // The zero-based block index is shown one-based.
            change.name = LoadMessage(Msg::SensorWearLine, {QString::number(g + 1), gas, change.name});
        }
        if (change.name.isEmpty())
            change.name = QString::number(c + 1);
        changes.append(change);
    }
    return changes;
}

QList<SettingsChangeSet> SettingsChanges(const QList<HistoryEvent> &events, const QStringList &header)
{
    QList<SettingsChangeSet> sets;
    const HistoryEvent *previous = nullptr;
    // Kept in a named list because `previous` points into it across iterations.
    const QList<HistoryEvent> ordered = InTimeOrder(events);
    for (const HistoryEvent &event : ordered) {
        if (!HoldsSettings(event))
            continue;
        // The first settings event only sets the baseline and yields no set.
        if (previous) {
            SettingsChangeSet set;
            set.changes = CompareSettingRows(previous->settings, event.settings, header);
            if (!set.changes.isEmpty()) {
                set.eventId = event.id;
                set.kind = event.kind;
                set.when = event.pcTime;
                set.previous = previous->pcTime;
                set.pcUser = event.pcUser;
                set.host = event.host;
                set.user = event.user;
                sets.append(set);
            }
        }
        // Updated even when nothing changed, so each event is compared with its immediate
        // predecessor, not with the last one that differed.
        previous = &event;
    }
    return sets;
}
