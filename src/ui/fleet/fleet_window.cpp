/*
 * Builds the fleet window: a filter box, a refresh button, an error label, a read-only table with
 * single-row selection over a FleetModel, a count label, and CSV and PDF export buttons. The
 * window opens its HistoryStore in Refresh, keeps it and lends the model a raw pointer to it.
 * Query failures reach ShowFailure, which disables the list behind an error text; ShowCount turns
 * that back once the model reports no error. Both exports ask for a file, fetch every filtered row
 * through the model and write through WriteExport; double-clicking a row opens that instrument's
 * history.
 */
#include "ui/fleet/fleet_window.h"

#include "app/app_state.h"
#include "history/fleet_list.h"
#include "instrument/output_file.h"
#include "messages/messages.h"
#include "report/fleet_due_list.h"
#include "ui/common/asker.h"
#include "ui/common/file_chooser.h"
#include "ui/common/widget_utilities.h"
#include "ui/fleet/fleet_model.h"
#include "ui/fleet/history_window.h"

#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

frmFleet::frmFleet(const DatabaseLocation &database, int dueWithinDays, QWidget *parent)
    : QWidget(parent, Qt::Window), m_database(database)
{
    setObjectName(QStringLiteral("frmFleet"));
    m_model = new FleetModel(dueWithinDays, this);

    lblFilter = new QLabel(this);
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    txtFilter->setClearButtonEnabled(true);
    // Gives the filter label's mnemonic the filter box as its target.
    lblFilter->setBuddy(txtFilter);
    cmdRefresh = new QPushButton(this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblError->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 0, 0); font-weight: bold; }"));
    lblError->hide();
    tblFleet = new QTableView(this);
    tblFleet->setObjectName(QStringLiteral("tblFleet"));
    tblFleet->setModel(m_model);
    tblFleet->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFleet->setSelectionMode(QAbstractItemView::SingleSelection);
    tblFleet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks go to FleetModel::sort, so ordering is done by the database over the whole
    // list, not over the loaded rows.
    tblFleet->setSortingEnabled(true);
    tblFleet->horizontalHeader()->setSortIndicator(fleetlist::Serial, Qt::AscendingOrder);
    tblFleet->horizontalHeader()->setStretchLastSection(true);
    tblFleet->verticalHeader()->hide();
    // One line per instrument, whatever the list's length: no wrapping and
    // column widths from the captions and the widest dates, not from the rows.
    tblFleet->setWordWrap(false);
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    cmdExportCsv = new QPushButton(this);
    cmdExportCsv->setObjectName(QStringLiteral("cmdExportCsv"));
    cmdExportPdf = new QPushButton(this);
    cmdExportPdf->setObjectName(QStringLiteral("cmdExportPdf"));

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(lblFilter);
    filterRow->addWidget(txtFilter, 1);
    filterRow->addWidget(cmdRefresh);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(lblCount, 1);
    bottomRow->addWidget(cmdExportCsv);
    bottomRow->addWidget(cmdExportPdf);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(lblError);
    layout->addWidget(tblFleet, 1);
    layout->addLayout(bottomRow);

    // Each keystroke re-queries through Filter; ShowCount then shows the new total, or leaves the
    // error up if the query failed.
    connect(txtFilter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->Filter(text);
        ShowCount();
    });
    connect(cmdRefresh, &QPushButton::clicked, this, &frmFleet::Refresh);
    connect(cmdExportCsv, &QPushButton::clicked, this, &frmFleet::ExportCsv);
    connect(cmdExportPdf, &QPushButton::clicked, this, &frmFleet::ExportPdf);
    connect(tblFleet, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { OpenHistory(index.row()); });
    connect(m_model, &FleetModel::QueryFailed, this, &frmFleet::ShowFailure);
    // Fired for each page fetched; the count shown is the model's total, not the rows loaded.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &frmFleet::ShowCount);

    ApplySharedFont(this);
    ApplyCaptions();
    // Wide enough for every column where the screen allows it.
    int width = 2 * tblFleet->frameWidth() + tblFleet->verticalScrollBar()->sizeHint().width()
                + (tblFleet->verticalHeader()->isVisible() ? tblFleet->verticalHeader()->sizeHint().width() : 0);
    for (int c = 0; c < fleetlist::ColumnCount; ++c)
        width += tblFleet->columnWidth(c);
    const QMargins margins = QWidget::layout() ? QWidget::layout()->contentsMargins() : QMargins();
    width += margins.left() + margins.right() + 4;
    if (const QScreen *display = screen())
        width = std::min(width, display->availableGeometry().width() - 40);
    resize(std::max(width, 800), 560);
    // A store that cannot be opened shows in lblError; the window is still built and shown.
    Refresh();
}

frmFleet::~frmFleet()
{
    // The model goes before the connection it reads.
    m_model->Store(nullptr);
}

void frmFleet::ApplyCaptions()
{
    setWindowTitle(LoadMessage(Msg::FleetTitle));
    lblFilter->setText(LoadMessage(Msg::FleetFilter));
    cmdRefresh->setText(LoadMessage(Msg::FleetRefresh));
    cmdExportCsv->setText(LoadMessage(Msg::FleetExportCsv));
    cmdExportPdf->setText(LoadMessage(Msg::FleetExportPdf));
    FitColumns();
}

void frmFleet::FitColumns()
{
    // Widths come from captions and sample texts measured in the table's fonts, not from the data,
    // so they stay put as pages load.
    const QFontMetrics text(tblFleet->font());
    const QFontMetrics header(tblFleet->horizontalHeader()->font());
    const int timeWidth = text.horizontalAdvance(QStringLiteral("2026/12/31 23:59"));
    const int codeWidth = text.horizontalAdvance(QStringLiteral("WWWWWWWWWWWW"));
    tblFleet->verticalHeader()->setDefaultSectionSize(text.height() + 8);
    for (int c = 0; c < fleetlist::ColumnCount; ++c) {
        int width = header.horizontalAdvance(fleetlist::Header(c)) + 28;   // room for the sort arrow
        switch (c) {
        case fleetlist::Serial:
        case fleetlist::Station:
        case fleetlist::User: width = std::max(width, codeWidth); break;
        case fleetlist::BumpResult:
            for (const char *result : {"OK", "Failed"})
                width = std::max(width, text.horizontalAdvance(fleetlist::ResultText(QLatin1String(result))) + 16);
            break;
        case fleetlist::State:
            for (DueState state : {DueState::Ok, DueState::Due, DueState::Overdue, DueState::Unknown})
                width = std::max(width, text.horizontalAdvance(fleetlist::StateText(state)) + 16);
            break;
        // The remaining columns are dates and times, sized to a full date and time sample.
        default: width = std::max(width, timeWidth + 12); break;
        }
        tblFleet->setColumnWidth(c, width);
    }
}

void frmFleet::Refresh()
{
    lblError->hide();
    // The store is opened once and kept; a failed open leaves m_store null so the next Refresh
    // tries again.
    if (!m_store) {
        QString error;
        m_store = HistoryStore::Open(m_database, &error);
        if (!m_store) {
            m_model->Store(nullptr);
            ShowFailure(error);
            return;
        }
    }
    // The selection is read before Store resets the model, then found again afterwards, fetching
    // pages as far as needed.
    const QString selected = SelectedSerial();
    m_model->Store(m_store.get());
    if (m_model->LastError().isEmpty() && !selected.isEmpty())
        SelectInstrument(selected);
    ShowCount();
}

void frmFleet::ShowFailure(const QString &text)
{
    // Said where the list would be: an empty list would read as "no instruments".
    lblError->setText(text);
    lblError->show();
    // The table and exports stay off until ShowCount sees a query that worked.
    tblFleet->setEnabled(false);
    cmdExportCsv->setEnabled(false);
    cmdExportPdf->setEnabled(false);
    lblCount->clear();
}

void frmFleet::ShowCount()
{
    // Does nothing while there is no store or the last query failed, so a failure text stays up.
    const bool ok = m_store && m_model->LastError().isEmpty();
    if (!ok)
        return;
    lblError->hide();
    tblFleet->setEnabled(true);
    cmdExportCsv->setEnabled(true);
    cmdExportPdf->setEnabled(true);
    lblCount->setText(LoadMessage(Msg::FleetCount, {QString::number(m_model->TotalCount())}));
}

bool frmFleet::SelectInstrument(const QString &serial)
{
    // RowOf may fetch further pages, so selecting an instrument far down the list loads every page
    // before it.
    const int row = m_model->RowOf(serial);
    if (row < 0)
        return false;
    const QModelIndex index = m_model->index(row, 0);
    tblFleet->setCurrentIndex(index);
    tblFleet->selectRow(row);
    tblFleet->scrollTo(index);
    return true;
}

QString frmFleet::SelectedSerial() const
{
    const QModelIndexList rows = tblFleet->selectionModel()->selectedRows();
    // Only the first selected row counts, and only if it is loaded.
    if (rows.isEmpty() || rows.first().row() >= m_model->RowsLoaded())
        return QString();
    return m_model->Row(rows.first().row()).serial;
}

bool frmFleet::WriteExport(const QString &path, const std::function<bool(QString *)> &write)
{
    QString error;
    // The writer fills error on failure; the box names the file and that reason.
    if (!write(&error)) {
        const QString text = LoadMessage(Msg::FleetFileWriteFailure, {QDir::toNativeSeparators(path), error});
        Asker().Tell(this, text, LoadMessage(Msg::FleetTitle), AskIcon::Error);
        return false;
    }
    // Success replaces the count with the saved path until ShowCount runs again.
    lblCount->setText(LoadMessage(Msg::FleetSaved, {QDir::toNativeSeparators(path)}));
    return true;
}

void frmFleet::ExportCsv()
{
    FileDialogRequest request;
    request.save = true;
    request.caption = LoadMessage(Msg::FleetExportCsv);
    // Named after the model's day in yyyyMMdd form, in the working folder.
    request.suggested = QDir(WorkingFolder()).filePath(
        QStringLiteral("KQ7300_Fleet_%1.csv").arg(m_model->Today().toString(QStringLiteral("yyyyMMdd"))));
    request.filters = {LoadMessage(Msg::CsvFilter)};
    request.defaultSuffix = QStringLiteral("csv");
    const QString path = ChooseFile(this, request);
    if (path.isEmpty())
        return;
    // The lambda captures by reference, which holds because WriteExport calls it before returning.
    WriteExport(path, [&](QString *error) {
        QList<FleetRow> rows;
        if (!m_model->AllRows(&rows, error))
            return false;
        return WriteWholeFile(path, fleetlist::Csv(rows, m_model->Today(), m_model->DueWithinDays()), error);
    });
}

void frmFleet::ExportPdf()
{
    const QString proposed = QDir(WorkingFolder()).filePath(
        QStringLiteral("KQ7300_DueList_%1.pdf").arg(m_model->Today().toString(QStringLiteral("yyyyMMdd"))));
    const QString path = ChooseFile(this, PdfSaveRequest(LoadMessage(Msg::FleetExportPdf), proposed));
    if (path.isEmpty())
        return;
    WriteExport(path, [&](QString *error) {
        // A due list: the earliest due date first.
        QList<FleetRow> rows;
        // This order is used whatever column the table is sorted by.
        if (!m_model->AllRows(&rows, error, FleetColumn::CalibrationDue))
            return false;
        DueListHeading heading;
        heading.today = m_model->Today();
        heading.dueWithinDays = m_model->DueWithinDays();
        heading.made = QDateTime::currentDateTime();
        heading.source = m_database.Display();
        return WriteFleetDueListPdf(path, rows, heading, error);
    });
}

QWidget *frmFleet::OpenHistory(int row)
{
    // No store, or a row that is not loaded, gives null.
    if (!m_store || row < 0 || row >= m_model->RowsLoaded())
        return nullptr;
    // The history window is parented to this one and reads the same store by reference.
    auto *history = new frmHistory(*m_store, m_model->Row(row).serial, this);
    history->setAttribute(Qt::WA_DeleteOnClose, true);
    history->show();
    history->raise();
    return history;
}
