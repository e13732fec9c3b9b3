#pragma once
// One instrument's history: every event in time order with its details, a
// span drift chart per sensor, the settings changed between consecutive
// reads and writes, and each sensor's wear prediction. Reads the database
// once, when it opens.

#include "history/history_analysis.h"
#include "history/history_store.h"

#include <QList>
#include <QWidget>

class DriftChart;
class QLabel;
class QTabWidget;
class QTableWidget;

class frmHistory : public QWidget
{
    Q_OBJECT
public:
    // Event table columns.
    enum EventColumn { Kind, PcTime, InstrumentTime, PcUser, Host, User, Station, Operation, Result, Channels };
    static constexpr int EventColumns = 10;
    enum ChangeColumn { When, ChangePcUser, ChangeUser, Setting, From, To };
    static constexpr int ChangeColumns = 6;

    frmHistory(HistoryStore &store, const QString &serial, QWidget *parent = nullptr);

    const QString &Serial() const { return m_serial; }
    bool Loaded() const { return m_loaded; }
    const QList<DriftChart *> &Charts() const { return m_charts; }

    // The kind's name in the active language.
    static QString KindText(HistoryEventKind kind);

private:
    void Load(HistoryStore &store);
    void FillEvents(const QList<HistoryEvent> &events);
    void FillDrift(const QList<SensorSpanHistory> &sensors);
    void FillChanges(const QList<SettingsChangeSet> &changes);
    void FillWear(const QList<SensorSpanHistory> &sensors);

    QString m_serial;
    bool m_loaded = false;
    QList<DriftChart *> m_charts;

    QLabel *lblError = nullptr;
    QTabWidget *tabHistory = nullptr;
    QTableWidget *tblEvents = nullptr;
    QWidget *pnlDrift = nullptr;
    QTableWidget *tblChanges = nullptr;
    QTableWidget *tblWear = nullptr;
};
