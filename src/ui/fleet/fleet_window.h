#pragma once
// The fleet window: one row per instrument of the history database with its
// due state, a filter box, sorting by any column, export as CSV and as a PDF
// due list; a double-click opens the instrument's history. It keeps its own
// connection to the database, so it works without an instrument and
// without the main window.

#include "history/history_store.h"

#include <QWidget>

#include <functional>

#include <memory>

class FleetModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class frmFleet : public QWidget
{
    Q_OBJECT
public:
    explicit frmFleet(const DatabaseLocation &database, int dueWithinDays,
                      QWidget *parent = nullptr);
    ~frmFleet() override;

    FleetModel &Model() { return *m_model; }
    // False while the database could not be opened (the window then says why).
    bool DatabaseOpen() const { return m_store != nullptr; }
    // Opens the database again if needed and reloads the list.
    void Refresh();
    // Selects and shows the row of `serial`; false when it is not in the list.
    bool SelectInstrument(const QString &serial);
    // The serial of the selected row; empty when none is selected.
    QString SelectedSerial() const;
    // The list (every row of the filter, in the window's order) as a CSV
    // file, and the due list as a PDF, where the user says.
    void ExportCsv();
    void ExportPdf();
    // The history window of row `row`.
    QWidget *OpenHistory(int row);

private:
    void ApplyCaptions();
    void FitColumns();
    void ShowFailure(const QString &text);
    void ShowCount();
    bool WriteExport(const QString &path, const std::function<bool(QString *)> &write);

    DatabaseLocation m_database;
    std::unique_ptr<HistoryStore> m_store;
    FleetModel *m_model = nullptr;

    QLabel *lblFilter = nullptr;
    QLineEdit *txtFilter = nullptr;
    QTableView *tblFleet = nullptr;
    QLabel *lblCount = nullptr;
    QLabel *lblError = nullptr;
    QPushButton *cmdRefresh = nullptr;
    QPushButton *cmdExportCsv = nullptr;
    QPushButton *cmdExportPdf = nullptr;
};
