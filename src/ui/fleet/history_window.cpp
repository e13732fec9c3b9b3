/*
 * Builds a top-level window showing one serial's history, read once from a HistoryStore. The
 * constructor lays out an error label and four tabs (events, drift, settings changes, wear), then
 * calls Load. If the read fails, the error is shown, the tabs are disabled and m_loaded stays
 * false. On success, the span responses derived from the events feed both the drift charts and the
 * wear table, and SettingsChanges compares consecutive events against the setting record header.
 * Helpers in the anonymous namespace format times, numbers and channel lines, and build the
 * read-only tables.
 */
#include "ui/fleet/history_window.h"

#include "app/setting_record.h"
#include "history/fleet_list.h"
#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "ui/fleet/drift_chart.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shared by every time cell in the events and changes tables.
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
// Shown for an invalid time or a non-finite number, so an unknown value never looks like an empty
// field.
const QString kNone = QStringLiteral("-----");

QString TimeText(const QDateTime &when)
{
    return when.isValid() ? when.toString(kTimeFormat) : kNone;
}

QString Number(double value)
{
    // Uses six significant digits, so 45.0 prints as "45" and 0.1234567 as "0.123457"; NaN and
    // infinities print as kNone.
    return std::isfinite(value) ? QString::number(value, 'g', 6) : kNone;
}

// "2 CO [50] 45 → 50 OK": channel, gas, span or applied gas, before and
// after, result; a channel per line.
QString ChannelsText(const HistoryEvent &event)
{
    // For channel 2 with gas CO, span 50, before 45, after 50, no peak and ok set, the line reads
    // "2 CO [50] 45 → 50" followed by the translated OK text.
    QStringList lines;
    for (const HistoryChannel &c : event.channels) {
        QString line = QString::number(c.channel) + QLatin1Char(' ') + c.gas;
        // The bracketed span and the parenthesised peak are each added only when finite, so a
        // channel without them skips those parts.
        if (std::isfinite(c.spanGas))
            line += QStringLiteral(" [") + Number(c.spanGas) + QLatin1Char(']');
        line += QLatin1Char(' ') + Number(c.before) + QStringLiteral(" \u2192 ") + Number(c.after);
        if (std::isfinite(c.peak))
            line += QStringLiteral(" (") + Number(c.peak) + QLatin1Char(')');
        // The raw "OK" or "Failed" goes through fleetlist::ResultText, which gives the same
        // wording the fleet list uses.
        line += QLatin1Char(' ') + fleetlist::ResultText(c.ok ? QStringLiteral("OK") : QStringLiteral("Failed"));
        lines << line;
    }
    // Free-text details, if any, come last, after all the channel lines.
    if (!event.details.isEmpty())
        lines << event.details;
    return lines.join(QLatin1Char('\n'));
}

QTableWidget *Table(QWidget *parent, const QString &name, const QStringList &headers)
{
    // Starts with zero rows; each Fill method sets the row count before calling SetRow.
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells are read-only and whole rows are selected. The last column stretches and word wrap is
    // on, so the multi-line channel text can grow in height once rows are resized to contents.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(true);
    return table;
}

void SetRow(QTableWidget *table, int row, const QStringList &cells)
{
    // Each cell gets a new item owned by the table; setItem replaces any item already in that
    // cell.
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}

} // namespace

QString frmHistory::KindText(HistoryEventKind kind)
{
    switch (kind) {
    case HistoryEventKind::Read: return LoadMessage(Msg::HistoryKindRead);
    case HistoryEventKind::Write: return LoadMessage(Msg::HistoryKindWrite);
    case HistoryEventKind::WriteID: return LoadMessage(Msg::HistoryKindWriteId);
    case HistoryEventKind::Calibration: return LoadMessage(Msg::HistoryKindCalibration);
    case HistoryEventKind::Service: return LoadMessage(Msg::HistoryKindService);
    case HistoryEventKind::Download: return LoadMessage(Msg::HistoryKindDownload);
    case HistoryEventKind::Bump: return LoadMessage(Msg::HistoryKindBump);
    }
    // Reached only for a value outside the enumerators; the column then shows an empty cell.
    return QString();
}

// Qt::Window makes this a separate top-level window even when a parent is given.
frmHistory::frmHistory(HistoryStore &store, const QString &serial, QWidget *parent)
    : QWidget(parent, Qt::Window), m_serial(serial)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(LoadMessage(Msg::HistoryTitle, {serial}));

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 0, 0); font-weight: bold; }"));
    // Stays hidden unless Load fails.
    lblError->hide();
    tabHistory = new QTabWidget(this);
    tabHistory->setObjectName(QStringLiteral("tabHistory"));

    tblEvents = Table(tabHistory, QStringLiteral("tblEvents"),
                      {LoadMessage(Msg::HistoryKind), LoadMessage(Msg::HistoryPcTime),
                       LoadMessage(Msg::HistoryInstrumentTime), LoadMessage(Msg::HistoryPcUser),
                       LoadMessage(Msg::HistoryHost), LoadMessage(Msg::UserId), LoadMessage(Msg::StationId),
                       LoadMessage(Msg::HistoryOperation), LoadMessage(Msg::Result), LoadMessage(Msg::HistoryChannels)});
    auto *driftScroll = new QScrollArea(tabHistory);
    driftScroll->setWidgetResizable(true);
    // Created without a parent; setWidget on the scroll area takes it over.
    pnlDrift = new QWidget;
    pnlDrift->setObjectName(QStringLiteral("pnlDrift"));
    // The layout is not stored; FillDrift gets it back through pnlDrift->layout().
    new QVBoxLayout(pnlDrift);
    driftScroll->setWidget(pnlDrift);
    tblChanges = Table(tabHistory, QStringLiteral("tblChanges"),
                       {LoadMessage(Msg::HistoryChangeWhen), LoadMessage(Msg::HistoryPcUser), LoadMessage(Msg::UserId),
                        LoadMessage(Msg::HistorySetting), LoadMessage(Msg::HistoryFrom), LoadMessage(Msg::HistoryTo)});
    tblWear = Table(tabHistory, QStringLiteral("tblWear"),
                    {LoadMessage(Msg::Channel), LoadMessage(Msg::Gas), LoadMessage(Msg::HistoryWear)});
    tabHistory->addTab(tblEvents, LoadMessage(Msg::HistoryEvents));
    tabHistory->addTab(driftScroll, LoadMessage(Msg::HistoryDrift));
    tabHistory->addTab(tblChanges, LoadMessage(Msg::HistoryChanges));
    tabHistory->addTab(tblWear, LoadMessage(Msg::HistoryWear));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblError);
    layout->addWidget(tabHistory, 1);

    // Load runs before ApplySharedFont, so the charts and labels it adds already exist when the
    // font is applied.
    Load(store);
    ApplySharedFont(this);
    resize(1000, 620);
}

void frmHistory::Load(HistoryStore &store)
{
    QList<HistoryEvent> events;
    QString error;
    // On failure the window stays open with only the error visible; nothing is filled and Loaded()
    // stays false.
    if (!store.History(m_serial, &events, &error)) {
        lblError->setText(error);
        lblError->show();
        tabHistory->setEnabled(false);
        return;
    }
    m_loaded = true;
    // Computed once and passed to both FillDrift and FillWear.
    const QList<SensorSpanHistory> sensors = SpanResponses(events);
    FillEvents(events);
    FillDrift(sensors);
    FillChanges(SettingsChanges(events, SettingRecordHeader()));
    FillWear(sensors);
}

void frmHistory::FillEvents(const QList<HistoryEvent> &events)
{
    // The store gives them oldest first; the table keeps that order.
    tblEvents->setRowCount(int(events.size()));
    for (int r = 0; r < events.size(); ++r) {
        const HistoryEvent &e = events.at(r);
        SetRow(tblEvents, r,
               {KindText(e.kind), TimeText(e.pcTime), TimeText(e.instrumentTime), e.pcUser, e.host, e.user, e.station,
                e.operation, e.result.isEmpty() ? QString() : fleetlist::ResultText(e.result), ChannelsText(e)});
        // Only the exact result "Failed" turns red. The Result enumerator indexes the column, so
        // the EventColumn order must match the header list in the constructor.
        if (e.result == QLatin1String("Failed"))
            tblEvents->item(r, Result)->setForeground(QColor(255, 0, 0));
    }
    tblEvents->resizeColumnsToContents();
    tblEvents->resizeRowsToContents();
}

void frmHistory::FillDrift(const QList<SensorSpanHistory> &sensors)
{
    // Relies on the QVBoxLayout the constructor put on pnlDrift.
    auto *layout = static_cast<QVBoxLayout *>(pnlDrift->layout());
    // With no sensors there is one explanatory label and the loop below adds nothing.
    if (sensors.isEmpty()) {
        auto *none = new QLabel(LoadMessage(Msg::HistoryNoSpan), pnlDrift);
        none->setObjectName(QStringLiteral("lblNoSpan"));
        layout->addWidget(none);
    }
    for (const SensorSpanHistory &sensor : sensors) {
        // When there is no prediction, the caption shows the SensorWearNone text instead of a wear
        // text.
        const std::optional<SensorWear> wear = PredictSensorWear(sensor.points);
        auto *chart = new DriftChart(sensor, wear, pnlDrift);
        // m_charts only lists the charts for Charts(); pnlDrift owns the widgets.
        m_charts << chart;
        layout->addWidget(chart);
        auto *caption = new QLabel(wear ? SensorWearText(*wear) : LoadMessage(Msg::SensorWearNone), pnlDrift);
        layout->addWidget(caption);
    }
    // The stretch keeps the charts packed at the top when they are shorter than the scroll area.
    layout->addStretch(1);
}

void frmHistory::FillChanges(const QList<SettingsChangeSet> &changes)
{
    // The first pass counts rows so the row count is set once. Each change gets its own row that
    // repeats its set's time, kind and users, so sets with 3 and 1 changes give 4 rows.
    int rows = 0;
    for (const SettingsChangeSet &set : changes)
        rows += int(set.changes.size());
    tblChanges->setRowCount(rows);
    int r = 0;
    for (const SettingsChangeSet &set : changes)
        for (const SettingChange &change : set.changes)
            SetRow(tblChanges, r++,
                   {TimeText(set.when) + QStringLiteral(" (") + KindText(set.kind) + QLatin1Char(')'), set.pcUser,
                    set.user, change.name, change.from, change.to});
    // With no change sets, a single row spanning all ChangeColumns columns holds the
    // HistoryNoChanges message.
    if (changes.isEmpty()) {
        tblChanges->setRowCount(1);
        tblChanges->setSpan(0, 0, 1, ChangeColumns);
        tblChanges->setItem(0, 0, new QTableWidgetItem(LoadMessage(Msg::HistoryNoChanges)));
    }
    tblChanges->resizeColumnsToContents();
}

void frmHistory::FillWear(const QList<SensorSpanHistory> &sensors)
{
    tblWear->setRowCount(int(sensors.size()));
    for (int r = 0; r < sensors.size(); ++r) {
        const SensorSpanHistory &sensor = sensors.at(r);
        // Repeats the prediction FillDrift made for the same points, so the table and the chart
        // captions agree.
        const std::optional<SensorWear> wear = PredictSensorWear(sensor.points);
        SetRow(tblWear, r,
               {QString::number(sensor.channel), sensor.gas,
                wear ? SensorWearText(*wear) : LoadMessage(Msg::SensorWearNone)});
    }
    tblWear->resizeColumnsToContents();
}
