/*
 * Builds the station-name page, a two-column grid of numbered rows whose name cells are edited
 * through a GridDelegate that is handed this page, a GridHooks, so edits come back through
 * BeginEdit, KeyAllowed, ValidateEdit, AfterEdit and EditTextChanged. A name that breaks the rules
 * is not refused: PaintRow paints it red and puts the reason in its tooltip, and IsValid and
 * RefuseInvalidList read that paint before anything is exported. SetUp fills the grid from the
 * working copy and Collect writes changed names back. A CSV import replaces names, repaints every
 * row and reports counts, while the SpaceCount signal follows the current name cell or editor.
 */
#include "ui/factory/station_page.h"

#include "app/app_state.h"
#include "app/factory_tables.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "app/station_csv.h"
#include "app/utilities.h"
#include "instrument/instrument.h"
#include "ui/common/file_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column 0 holds the 1-based row number and is made fixed in SetUp; NameCol is the only column
// that opens an editor.
constexpr int NumberCol = 0;

// Both filters are joined with ";;" as a file dialog expects; cmdExport_Click splits the string
// back into a list for ChooseFile, while cmdImport_Click passes it whole to QFileDialog.
QString FileFilter()
{
    return LoadMessage(Msg::CsvFilter) + QStringLiteral(";;") + LoadMessage(Msg::AllFilesFilter);
}

} // namespace

StationPage::StationPage(QWidget *parent) : QWidget(parent)
{
    lblStationList = new QLabel(LoadMessage(Msg::StationIdList), this);
    cmdExport = new QPushButton(LoadMessage(Msg::ExportCsv), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdImport = new QPushButton(LoadMessage(Msg::ImportCsv), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    vfgStation = new QTableWidget(this);
    vfgStation->setObjectName(QStringLiteral("vfgStation"));
    // The first argument is this page as GridHooks, so every edit check on vfgStation is answered
    // by the methods below.
    m_delegate = new GridDelegate(this, vfgStation);
    vfgStation->setItemDelegate(m_delegate);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblStationList);
    buttons->addStretch(1);
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdImport);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(vfgStation, 1);

    connect(cmdExport, &QPushButton::clicked, this, &StationPage::cmdExport_Click);
    connect(cmdImport, &QPushButton::clicked, this, &StationPage::cmdImport_Click);
    // Moving the current cell refreshes the count; ShowCurrentCount clears it when the new cell is
    // in the number column.
    connect(vfgStation, &QTableWidget::currentCellChanged, this,
            [this](int, int, int, int) { ShowCurrentCount(); });
    // The count belongs to the name being edited: it goes when the focus
    // leaves the grid (its editors count as the grid).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus going to any widget outside the grid, or to none, clears the count; focus on the
        // grid or one of its editors shows it again.
        if (now && (now == vfgStation || vfgStation->isAncestorOf(now)))
            ShowCurrentCount();
        else
            emit SpaceCount(QString());
    });
}

void StationPage::SetUp(const clsInstrument &work)
{
    // Hidden while filling so the grid is not redrawn row by row; each row is painted right away
    // so a stored name that breaks the rules shows red from the start.
    vfgStation->setVisible(false);
    SetUpFactoryGrid(vfgStation, clsInstrument::StationCount, 2);
    for (int r = 0; r < clsInstrument::StationCount; ++r) {
        SetCellText(vfgStation, r, NumberCol, QString::number(r + 1));
        MakeFixedCell(vfgStation, r, NumberCol);
        SetCellText(vfgStation, r, NameCol, work.StationList(r));
        PaintRow(r);
    }
    // The number column is the wider of 400 twips and the advance of four digits.
    vfgStation->setColumnWidth(NumberCol, std::max(TwipsToPixelsX(400),
                                                   vfgStation->fontMetrics().horizontalAdvance(QStringLiteral("0000"))));
    vfgStation->horizontalHeader()->setStretchLastSection(true);
    vfgStation->verticalHeader()->setDefaultSectionSize(vfgStation->fontMetrics().height() + 6);
    // Starting on a name cell, so the count is ready as soon as the grid takes focus.
    vfgStation->setCurrentCell(0, NameCol);
    vfgStation->setVisible(true);
}

bool StationPage::IsValid() const
{
    // Goes by the red paint, so the answer is only as current as the last PaintRow of each row;
    // SetUp, AfterEdit and ImportFrom all repaint.
    for (int r = 0; r < vfgStation->rowCount(); ++r)
        if (IsCellRed(vfgStation, r, NameCol))
            return false;
    return true;
}

QStringList StationPage::Names() const
{
    QStringList names;
    for (int r = 0; r < clsInstrument::StationCount; ++r)
        names << CellText(vfgStation, r, NameCol);
    return names;
}

void StationPage::Collect(clsInstrument &work) const
{
    // Only names that differ are written, so unchanged entries never reach the working copy's
    // setter.
    for (int r = 0; r < clsInstrument::StationCount; ++r) {
        const QString name = CellText(vfgStation, r, NameCol);
        if (name != work.StationList(r))
            work.StationList(r, name);
    }
}

void StationPage::PaintRow(int row)
{
    // Paint and tooltip are set together here; IsValid and AfterEdit rely on both matching the
    // current text.
    const bool valid = IsValidStationName(CellText(vfgStation, row, NameCol));
    PaintCell(vfgStation, row, NameCol, !valid);
    // A red name says why on the cell.
    if (QTableWidgetItem *item = vfgStation->item(row, NameCol))
        item->setToolTip(valid ? QString() : factory::NameRefusal(item->text(), StationNameLength));
}

QString StationPage::SpaceCountText(const QString &text)
{
    return LoadMessage(Msg::SpaceLeft, {QString::number(factory::LeadingBlanks(text))});
}

void StationPage::ShowCurrentCount()
{
    // Off the name column, including no current cell where currentColumn is -1, the count is
    // cleared instead.
    if (vfgStation->currentColumn() != NameCol) {
        emit SpaceCount(QString());
        return;
    }
    emit SpaceCount(SpaceCountText(CellText(vfgStation, vfgStation->currentRow(), NameCol)));
}

bool StationPage::BeginEdit(int row, int col)
{
    // Only name cells in rows 0 to StationCount - 1 open an editor; the number column never does.
    return row >= 0 && row < clsInstrument::StationCount && col == NameCol;
}

bool StationPage::KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason)
{
    Q_UNUSED(row);
    Q_UNUSED(col);
    // A key passes only when it is a text key and the text it would give is at most
    // StationNameLength long; otherwise the reason names that limit. Row and column are not
    // checked, since BeginEdit lets editors open only on name cells.
    if (IsTextKey(key->unicode()) && after.size() <= StationNameLength)
        return true;
    *reason = LoadMessage(Msg::NameCharacters, {QString::number(StationNameLength)});
    return false;
}

bool StationPage::ValidateEdit(int row, int col, QString *text, QString *reason)
{
    Q_UNUSED(row);
    Q_UNUSED(col);
    Q_UNUSED(text);
    Q_UNUSED(reason);
    return false; // a wrong name is painted red, never refused
}

void StationPage::AfterEdit(int row, int col)
{
    if (col != NameCol)
        return;
    // Repainted first so the red test below sees the text just written.
    PaintRow(row);
    // A name that breaks the rules (pasted) is painted red; the status line
    // says why.
    if (IsCellRed(vfgStation, row, col))
        emit m_delegate->Refusal(vfgStation->item(row, col)->toolTip());
}

// While typing, the count comes from the editor's text, which is not yet in the cell.
void StationPage::EditTextChanged(int row, int col, const QString &text)
{
    Q_UNUSED(row);
    if (col == NameCol)
        emit SpaceCount(SpaceCountText(text));
}

bool StationPage::RefuseInvalidList()
{
    if (IsValid())
        return false;
    // The box is shown here and true is returned, so callers just stop.
    Asker().Tell(this, LoadMessage(Msg::ImproperDataFound, {LoadMessage(Msg::StationList)}), LoadMessage(Msg::SetupProgramTitle), AskIcon::Error);
    return true;
}

bool StationPage::ExportTo(const QString &path)
{
    // A list with any red name is never written.
    if (RefuseInvalidList())
        return false;
    QString error;
    if (!ExportStationCsv(Names(), path, &error)) {
        Asker().Tell(this, LoadMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(path), error}),
                     LoadMessage(Msg::SetupProgramTitle), AskIcon::Error);
        return false;
    }
    Asker().Tell(this, LoadMessage(Msg::ExportComplete), LoadMessage(Msg::SetupProgramTitle), AskIcon::None);
    return true;
}

bool StationPage::ImportFrom(const QString &path)
{
    // names starts as a copy of the grid and only its first `lines` entries are taken below;
    // before is kept to count what changed.
    const QStringList before = Names();
    QStringList names = before;
    int lines = 0;
    QString error;
    bool refused = false;
    if (!ImportStationCsv(path, &names, &lines, &error, &refused)) {
        // Nothing was taken.
        Asker().Tell(this, LoadMessage(refused ? Msg::StationFileRefused : Msg::FileCannotBeRead, {QDir::toNativeSeparators(path), error}),
                     LoadMessage(Msg::SetupProgramTitle), AskIcon::Error);
        return false;
    }
    int changed = 0;
    for (int r = 0; r < lines && r < clsInstrument::StationCount; ++r) {
        if (names.at(r) != before.at(r))
            ++changed;
        SetCellText(vfgStation, r, NameCol, names.at(r));
    }
    // Whatever was taken is checked, so a wrong name cannot pass OK.
    for (int r = 0; r < clsInstrument::StationCount; ++r)
        PaintRow(r);
    // The current cell may hold a new name, so its count is sent again.
    ShowCurrentCount();
    emit ImportReport(LoadMessage(Msg::StationFileRead, {QDir::toNativeSeparators(path), QString::number(lines),
                                         QString::number(changed)}));
    return true;
}

void StationPage::cmdExport_Click()
{
    // Checked before the file dialog so the user is not asked for a file that would then be
    // refused; ExportTo checks again for callers that pass a path directly.
    if (RefuseInvalidList())
        return;
    const QString proposed = QDir(WorkingFolder()).filePath(QStringLiteral("Station.csv"));
    FileDialogRequest request;
    request.save = true;
    request.suggested = proposed;
    request.filters = FileFilter().split(QStringLiteral(";;"));
    request.defaultSuffix = QStringLiteral("csv");
    const QString path = ChooseFile(this, request);
    if (path.isEmpty())
        return;
    ExportTo(path);
}

void StationPage::cmdImport_Click()
{
    // An empty path is a cancelled dialog and changes nothing.
    const QString path = QFileDialog::getOpenFileName(this, QString(), WorkingFolder(), FileFilter());
    if (path.isEmpty())
        return;
    ImportFrom(path);
}
