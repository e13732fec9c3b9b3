#pragma once
// What is worked out from an instrument's history: the sensor wear line of
// each gas channel (as-found response over time, and when it is expected to
// fall to half) and the settings that changed between consecutive reads and
// writes.

#include "history/history_event.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One span run of a channel: the as-found reading relative to the span gas.
struct SpanResponsePoint {
    QDateTime when;
    double spanGas = 0;
    double before = NoHistoryValue;   // as found
    double after = NoHistoryValue;    // as left; NaN when unknown
    double BeforeRatio() const { return before / spanGas; }
    double AfterRatio() const { return after / spanGas; }
};

// A sensor: one gas on one channel, with its span runs oldest first.
struct SensorSpanHistory {
    int channel = 0;
    QString gas;
    QList<SpanResponsePoint> points;
};

// The span runs of each sensor of `events` (any order), in channel order.
// Only span calibrations count, and only channels whose span gas is above 0
// and whose as-found reading is known. A channel that changed its gas starts
// a new sensor.
QList<SensorSpanHistory> SpanResponses(const QList<HistoryEvent> &events);

// The as-found ratio below which a sensor is due for replacement.
constexpr double SensorReplacementRatio = 0.5;
// Fewest span runs a prediction is made from.
constexpr int SensorWearMinimumPoints = 3;
// A falling line that takes longer than this to reach the replacement ratio
// is treated as flat: no prediction.
constexpr int SensorWearHorizonYears = 50;

struct SensorWear {
    int calibrations = 0;       // points the line was fitted to
    double slopePerDay = 0;     // ratio change per day (negative)
    double intercept = 0;       // ratio at `origin`
    QDateTime origin;           // time of the first point
    QDateTime replacement;      // when the line reaches SensorReplacementRatio
    // The line's ratio at `when`.
    double RatioAt(const QDateTime &when) const;
};

// The least-squares line of the as-found ratio over time and when it reaches
// half; nothing with fewer than three points, a flat or rising line, or all
// points at one time.
std::optional<SensorWear> PredictSensorWear(const QList<SpanResponsePoint> &points);

// "replacement expected around 2027-05, from 6 calibrations", in the active language.
QString SensorWearText(const SensorWear &wear);

// One setting that differs between two setting rows.
struct SettingChange {
    int column = 0;       // position in the setting record row
    QString name;         // header text, with the gas for the per-gas columns
    QString from;
    QString to;
};

// The changes an event shows against the previous event holding settings.
struct SettingsChangeSet {
    QString eventId;
    HistoryEventKind kind = HistoryEventKind::Read;
    QDateTime when;        // PC time of the event that shows the change
    QDateTime previous;    // PC time of the event compared with
    QString pcUser;
    QString host;
    QString user;          // the instrument's user ID after the event
    QList<SettingChange> changes;
};

// The setting columns compared (every column but the row's kind, its times
// and the per-gas calibration results, which change without a settings write).
bool IsComparedSettingColumn(int column);

// The differences between two setting rows, with header names from `header`.
QList<SettingChange> CompareSettingRows(const QStringList &before, const QStringList &after,
                                        const QStringList &header);

// Between consecutive reads and writes of `events` (any order; taken in PC
// time order), the settings that changed; events without a change give nothing.
QList<SettingsChangeSet> SettingsChanges(const QList<HistoryEvent> &events, const QStringList &header);
