#pragma once
// The fleet list as a table model that fetches as it scrolls: the count and
// the first page when the query changes, further pages when the view asks
// for them. Filtering and sorting re-query the database; nothing scans the
// fleet per paint.

#include "history/history_store.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>

#include <optional>

class FleetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int PageSize = 200;
    // The row's DueState, as an int.
    static constexpr int DueStateRole = Qt::UserRole + 1;

    FleetModel(int dueWithinDays, QObject *parent = nullptr);

    // The database the list comes from; null: an empty list.
    void Store(HistoryStore *store);
    HistoryStore *Store() const { return m_store; }
    // The day the states are worked out for (today unless set).
    void Today(const QDate &today);
    QDate Today() const { return m_today; }
    int DueWithinDays() const { return m_dueWithinDays; }

    void Filter(const QString &text);
    const FleetQuery &Query() const { return m_query; }
    // Counts and fetches the first page again. False on a failed query
    // (the list is then empty and LastError() says why).
    bool Reload();
    const QString &LastError() const { return m_error; }
    // Instruments matching the filter; loaded rows are the first RowsLoaded().
    int TotalCount() const { return m_total; }
    int RowsLoaded() const { return int(m_rows.size()); }
    const FleetRow &Row(int row) const { return m_rows.at(row); }
    // The row of `serial`, fetching further pages until it is loaded; -1
    // when no instrument of the list has that serial.
    int RowOf(const QString &serial);
    // Every row of the current filter and order (for the exports).
    bool AllRows(QList<FleetRow> *rows, QString *error, std::optional<FleetColumn> sortBy = std::nullopt);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A query failed; `error` says why.
    void QueryFailed(const QString &error);

private:
    // The page after the loaded rows.
    bool FetchPage(QList<FleetRow> *rows);

    HistoryStore *m_store = nullptr;
    int m_dueWithinDays;
    QDate m_today;
    FleetQuery m_query;
    QList<FleetRow> m_rows;
    int m_total = 0;
    QString m_error;
};
