/*
 * Serves the fleet list to a view in pages of PageSize rows from a HistoryStore. Reload counts the
 * instruments matching m_query and fetches the first page; the view's canFetchMore and fetchMore
 * then append later pages at an offset equal to the rows already loaded. Changing the store, the
 * filter or the sort resets the model through Reload, while changing the day only repaints,
 * because display text and due colours are worked out on each data call from the row, m_today and
 * m_dueWithinDays. A failure keeps its message in m_error and is sent with QueryFailed.
 */
#include "ui/fleet/fleet_model.h"

#include "history/fleet_list.h"

#include <QBrush>
#include <QColor>

namespace {

// Backgrounds for the State and CalibrationDue cells of overdue and due instruments.
const QColor kOverdue(255, 110, 110);
const QColor kDue(255, 196, 80);

} // namespace

FleetModel::FleetModel(int dueWithinDays, QObject *parent)
    : QAbstractTableModel(parent), m_dueWithinDays(dueWithinDays), m_today(QDate::currentDate())
{
    m_query.limit = PageSize;
}

void FleetModel::Store(HistoryStore *store)
{
    m_store = store;
    Reload();
}

void FleetModel::Today(const QDate &today)
{
    // Only states and colours depend on the day, so the rows stay and every cell is marked
    // changed.
    m_today = today;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, fleetlist::ColumnCount - 1));
}

void FleetModel::Filter(const QString &text)
{
    // The same filter again does not re-query, which keeps the pages already loaded.
    if (text == m_query.filter)
        return;
    m_query.filter = text;
    Reload();
}

bool FleetModel::Reload()
{
    // Rows, total and error are cleared inside the reset so the view never sees a count that
    // disagrees with m_rows; with no store the list stays empty and Reload returns true.
    beginResetModel();
    m_rows.clear();
    m_total = 0;
    m_error.clear();
    bool ok = true;
    if (m_store) {
        // A negative count is a failed query, with the reason in m_error.
        const int total = m_store->FleetCount(m_query, &m_error);
        if (total < 0) {
            ok = false;
        } else {
            m_total = total;
            QList<FleetRow> rows;
            // FetchPage starts at offset m_rows.size(), which is 0 here because the rows were just
            // cleared.
            ok = FetchPage(&rows);
            // A short first page ends the list: e.g. a count of 150 with 140 rows returned sets
            // the total to 140, so no further fetch is asked for.
            m_rows = rows;
            // Fewer than counted: rows went since the count.
            if (rows.size() < PageSize)
                m_total = int(rows.size());
        }
    }
    endResetModel();
    if (!ok)
        emit QueryFailed(m_error);
    return ok;
}

bool FleetModel::FetchPage(QList<FleetRow> *rows)
{
    // A copy of the query, so filter and sort stay and only offset and limit move on; a failure is
    // known only by a non-empty message.
    FleetQuery page = m_query;
    page.offset = int(m_rows.size());
    page.limit = PageSize;
    QString error;
    *rows = m_store->Fleet(page, &error);
    if (!error.isEmpty()) {
        m_error = error;
        return false;
    }
    return true;
}

int FleetModel::RowOf(const QString &serial)
{
    // Searches the loaded rows, then loads one more page and searches again; it stops with -1 when
    // nothing more can be fetched or a fetch adds no rows, so a failing store cannot keep it
    // looping.
    for (;;) {
        for (int r = 0; r < m_rows.size(); ++r)
            if (m_rows.at(r).serial == serial)
                return r;
        if (!canFetchMore(QModelIndex()))
            return -1;
        const int before = int(m_rows.size());
        fetchMore(QModelIndex());
        if (m_rows.size() == before)
            return -1;
    }
}

bool FleetModel::AllRows(QList<FleetRow> *rows, QString *error, std::optional<FleetColumn> sortBy)
{
    if (!m_store)
        return false;
    // Offset 0 and limit -1 ask for the whole filtered list whatever is loaded; sortBy replaces
    // the current order with that column ascending.
    FleetQuery all = m_query;
    all.offset = 0;
    all.limit = -1;
    if (sortBy) {
        all.sortColumn = *sortBy;
        all.descending = false;
    }
    QString reason;
    *rows = m_store->Fleet(all, &reason);
    if (!reason.isEmpty()) {
        *error = reason;
        return false;
    }
    return true;
}

int FleetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FleetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fleetlist::ColumnCount;
}

QVariant FleetModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the loaded rows give an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const FleetRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return fleetlist::Text(row, index.column(), m_today, m_dueWithinDays);
    case DueStateRole: return int(FleetDueState(row, m_today, m_dueWithinDays));
    case Qt::BackgroundRole:
        // Only State and CalibrationDue are coloured; ok and unknown states keep the view's own
        // background.
        if (index.column() == fleetlist::State || index.column() == fleetlist::CalibrationDue) {
            switch (FleetDueState(row, m_today, m_dueWithinDays)) {
            case DueState::Overdue: return QBrush(kOverdue);
            case DueState::Due: return QBrush(kDue);
            default: break;
            }
        }
        return QVariant();
    default: return QVariant();
    }
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return fleetlist::Header(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FleetModel::canFetchMore(const QModelIndex &parent) const
{
    // True while fewer rows are loaded than m_total; Reload and fetchMore lower m_total when a
    // page comes back short, which ends the fetching.
    return !parent.isValid() && m_store && m_rows.size() < m_total;
}

void FleetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int first = int(m_rows.size());
    QList<FleetRow> rows;
    if (!FetchPage(&rows)) {
        m_total = first;   // no endless retries from the view
        emit QueryFailed(m_error);
        return;
    }
    // A short page marks the end: e.g. 200 loaded, 450 counted and a page of 120 give m_total 320.
    if (rows.size() < PageSize)
        m_total = first + int(rows.size());
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
}

void FleetModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= fleetlist::ColumnCount)
        return;
    // The database does the ordering, so a sort reloads from the first page.
    m_query.sortColumn = fleetlist::SortColumn(column);
    m_query.descending = order == Qt::DescendingOrder;
    Reload();
}
