// The settings grid of the main window and the identity boxes beside it.

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "app/utilities.h"
#include "instrument/formatting.h"
#include "link/kqif.h"
#include "ui/common/window_openers.h"
#include "ui/main/main_window.h"

#include <QApplication>
#include <cmath>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolTip>

namespace {

// Shown in the STEL and TWA cells of a gas whose unit is not ppm, and put back into the editor
// when an empty entry is taken.
const QString NoValueText = QStringLiteral("-----");

// The trimmed unit must equal "ppm" exactly, case included. CellText uses this to decide whether
// the STEL and TWA columns show a reading for gas g.
bool IsPpm(const clsInstrument &record, int g)
{
    return record.GasUnit(g).trimmed() == QLatin1String("ppm");
}

// The level kind of a grid column (2 warning .. 5 TWA).
int KindOfColumn(int col)
{
    // Example: column 3, the alarm, gives kind 2. Column 6 would give 5, but ValidateEdit's
    // levelReason handles column 6 itself and never passes it here.
    return col - 1;
}

// Editor of the level cells: the edit is validated when it is committed and
// a refused edit keeps the editor open.
class GridDelegate : public QStyledItemDelegate
{
public:
    // The grid is the delegate's Qt parent, so the delegate is deleted with the grid. The owner is
    // only pointed to.
    GridDelegate(frmMain *owner, QTableWidget *grid)
        : QStyledItemDelegate(grid), m_owner(owner), m_grid(grid)
    {
    }

    // Returning nullptr makes the view start no edit. BeginEdit also makes the cell current, so a
    // refused click still moves the selection.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (!m_owner->BeginEdit(index.row(), index.column()))
            return nullptr;
        // The row and column are kept on the editor as properties because eventFilter receives
        // only the editor object, not its model index.
        auto *editor = new QLineEdit(parent);
        editor->setProperty("kqRow", index.row());
        editor->setProperty("kqCol", index.column());
        editor->setFrame(false);
        editor->setAlignment(Qt::AlignCenter);
        Q_UNUSED(option);
        return editor;
    }

    // Reached after eventFilter has let a commit through. ValidateEdit has by then stored the
    // value in the record, so the model is not written from the editor.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        // The record already holds the value; the cell shows it formatted.
        Q_UNUSED(editor);
        Q_UNUSED(model);
        // During window teardown the owner's record and cells may no longer be usable.
        if (m_owner->Destroying())
            return;
        // Setting the text fires itemChanged, but OnGridItemChanged ignores every column except
        // the check box column. Editors only exist from column 2.
        if (QTableWidgetItem *item = m_grid->item(index.row(), index.column()))
            item->setText(m_owner->CellText(index.row(), index.column()));
        m_owner->MarkDoubtfulCells();
    }

protected:
    // Return, Enter, Tab, Backtab and focus loss are checked before the base class sees them. Only
    // an accepted entry reaches the base class, which then commits and closes the editor.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QLineEdit *>(object);
        if (!editor || m_owner->Destroying())
            return QStyledItemDelegate::eventFilter(object, event);
        bool commit = false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            commit = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                     key == Qt::Key_Backtab;
            // Escape is consumed here. After a refused empty entry the record already holds the
            // empty value, so that is what the cell then shows.
            if (key == Qt::Key_Escape) {
                // Leaving without a commit: the cell shows what the record holds.
                const int row = editor->property("kqRow").toInt();
                const int col = editor->property("kqCol").toInt();
                emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                if (QTableWidgetItem *item = m_grid->item(row, col))
                    item->setText(m_owner->CellText(row, col));
                m_owner->MarkDoubtfulCells();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Clicking elsewhere validates the entry too. A refused entry swallows the focus-out,
            // so the base class neither commits nor closes the editor.
            commit = true;
        }
        if (commit) {
            const int row = editor->property("kqRow").toInt();
            const int col = editor->property("kqCol").toInt();
            QString text = editor->text();
            // ValidateEdit returns true for a refused entry. It may rewrite the text, for example
            // to the no-value dashes after an empty entry, and the selection lets the user type
            // over it.
            if (m_owner->ValidateEdit(row, col, &text)) {
                editor->setText(text);
                editor->selectAll();
                // Why the entry was refused, where the user looks.
                editor->setToolTip(m_owner->EditRefusal());
                // The tip appears just under the editor's bottom-left corner, so it does not cover
                // the text being typed.
                QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())),
                                   m_owner->EditRefusal(), editor);
                return true; // refused: the editor stays open
            }
            // Accepted: the editor takes the formatted text ValidateEdit returned before the base
            // class commits it.
            editor->setText(text);
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    frmMain *m_owner;
    QTableWidget *m_grid;
};

} // namespace

// ------------------------------------------------------------------ layout

void frmMain::BuildGrid()
{
    vfgOption = new QTableWidget(GridRows, GridCols, centralWidget());
    vfgOption->setObjectName(QStringLiteral("vfgOption"));
    vfgOption->horizontalHeader()->setVisible(false);
    vfgOption->verticalHeader()->setVisible(false);
    vfgOption->setSelectionMode(QAbstractItemView::SingleSelection);
    vfgOption->setSelectionBehavior(QAbstractItemView::SelectItems);
    vfgOption->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    vfgOption->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vfgOption->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vfgOption->setItemDelegate(new GridDelegate(this, vfgOption));
    // Merges columns 2 to 5 of row 0 into one cell. FillGrid writes the shared warning-and-alarm
    // caption across it.
    vfgOption->setSpan(0, 2, 1, 4);
    // Every cell gets an item up front. FillGrid, PaintFixedCells and MarkDoubtfulCells
    // dereference item(r, c) without checking for null.
    for (int r = 0; r < GridRows; ++r)
        for (int c = 0; c < GridCols; ++c)
            vfgOption->setItem(r, c, new QTableWidgetItem);
    // Fires for text changes as well as check box toggles. OnGridItemChanged keeps only check box
    // toggles made outside m_gridGuard.
    connect(vfgOption, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        OnGridItemChanged(item->row(), item->column());
    });

    // Every row fully visible; the gas column fits its captions, the value
    // columns share the rest.
    vfgOption->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lets FitGridHeight's row height apply without the header's own minimum section size getting
    // in the way.
    vfgOption->verticalHeader()->setMinimumSectionSize(1);
    vfgOption->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The caption and check box columns fit their contents; setSectionResizeMode per column
    // overrides the Stretch set for all columns just above.
    vfgOption->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    vfgOption->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    vfgOption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts blank: no check boxes and no editable cells until FillGrid(false) runs with data.
    FillGrid(true);
}

namespace {

// Rows as high as the font needs; the grid as high as all its rows, so
// nothing scrolls.
void FitGridHeight(QTableWidget *grid)
{
    // Ten pixels of padding above the font height. For example, a 16-pixel font gives 26-pixel
    // rows.
    const int rowHeight = grid->fontMetrics().height() + 10;
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowHeight(r, rowHeight);
    // With 8 rows and a 1-pixel frame this is 26 * 8 + 2 = 210. The scroll bars are off, so a
    // shorter grid would hide rows.
    grid->setFixedHeight(rowHeight * grid->rowCount() + 2 * grid->frameWidth());
}

} // namespace

// Recreates a missing item instead of failing. setText still emits itemChanged, so callers hold
// m_gridGuard when that matters.
void frmMain::SetCell(int row, int col, const QString &text)
{
    QTableWidgetItem *item = vfgOption->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        vfgOption->setItem(row, col, item);
    }
    item->setText(text);
}

// Row r maps to gas r - FirstGasRow. Header rows, rows past the gases, column 1 and unknown
// columns give an empty string. Readings are formatted with the gas's point setting.
QString frmMain::CellText(int row, int col) const
{
    const int g = row - FirstGasRow;
    if (g < 0 || g >= clsInstrument::GasCount)
        return QString();
    const qint16 points = m_record.GasPoint(g);
    switch (col) {
    case 0: return GasCaption(m_record, g, true);
    case 2: return FormatReading(m_record.Warning(g), points, false);
    case 3: return FormatReading(m_record.Alarm(g), points, false);
    case 4: return IsPpm(m_record, g) ? FormatReading(m_record.Stel(g), points, false) : NoValueText;
    case 5: return IsPpm(m_record, g) ? FormatReading(m_record.Twa(g), points, false) : NoValueText;
    case 6: return FormatReading(m_record.AutoCalib(g), points, false);
    default: return QString();
    }
}

// Fixed cells are the header rows, the gas caption column, STEL and TWA of gases 0 and 1, columns
// 2 to 5 of gas 4, and the check box of a locked gas-type channel. The GasTypeChannels bound is
// checked before GasLocked is indexed.
bool frmMain::IsFixedCell(int row, int col) const
{
    if (row < FirstGasRow)
        return true;
    const int g = row - FirstGasRow;
    if (col == 0)
        return true; // the gas caption column is a header column
    if ((col == 4 || col == 5) && (g == 0 || g == 1))
        return true;
    if (col >= 2 && col <= 5 && g == 4)
        return true;
    if (col == 1 && g >= 0 && g < GasTypeChannels && Config().GasLocked[g])
        return true;
    return false;
}

// Reads outside the grid answer false. SetRed below does no such check, so its callers stay within
// GridRows and GridCols.
bool frmMain::IsRedCell(int row, int col) const
{
    if (row < 0 || row >= GridRows || col < 0 || col >= GridCols)
        return false;
    return m_red[row][col];
}

// Keeps the flag and the colour together. Clearing the flag returns the text to the palette's text
// colour.
void frmMain::SetRed(int row, int col, bool red)
{
    m_red[row][col] = red;
    if (QTableWidgetItem *item = vfgOption->item(row, col))
        item->setForeground(red ? QBrush(Qt::red) : QBrush(palette().color(QPalette::Text)));
}

bool frmMain::CheckedBox(int row) const
{
    const QTableWidgetItem *item = vfgOption->item(row, 1);
    return item && item->checkState() == Qt::Checked;
}

// The previous guard value is saved and put back, not cleared. This lets the call nest inside
// FillGrid and AfterEdit, which already hold the guard, while stopping setCheckState from
// re-entering AfterEdit.
void frmMain::SetCheckBox(int row, bool ticked)
{
    const bool guard = m_gridGuard;
    m_gridGuard = true;
    if (QTableWidgetItem *item = vfgOption->item(row, 1))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    m_gridGuard = guard;
}

// Fixed cells take the button colour and the rest the base colour. Gas captions are left-aligned
// and every other cell is centred.
void frmMain::PaintFixedCells(bool blank)
{
    const QColor fixed = palette().color(QPalette::Button);
    const QColor base = palette().color(QPalette::Base);
    for (int r = 0; r < GridRows; ++r) {
        for (int c = 0; c < GridCols; ++c) {
            QTableWidgetItem *item = vfgOption->item(r, c);
            const bool isFixed = IsFixedCell(r, c);
            item->setBackground(isFixed ? fixed : base);
            // A blank grid gets only enabled and selectable flags. Otherwise every gas row's check
            // box is checkable, even a fixed one.
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // An empty grid takes no input; a locked box answers with a message.
            if (!blank && r >= FirstGasRow && c == 1)
                flags |= Qt::ItemIsUserCheckable;
            else if (!blank && !isFixed)
                flags |= Qt::ItemIsEditable;
            // Editable is given only to cells that are neither fixed nor check boxes. Column 0 of
            // gas rows is fixed and so never editable.
            item->setFlags(flags);
            item->setTextAlignment(c == 0 && r >= FirstGasRow ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                              : Qt::Alignment(Qt::AlignCenter));
        }
    }
}

// The guard is held for the whole fill, so the many itemChanged signals from SetCell and check
// states are ignored.
void frmMain::FillGrid(bool blank)
{
    const bool guard = m_gridGuard;
    m_gridGuard = true;
    // Header rows.
    QFont bold = vfgOption->font();
    bold.setBold(true);
    for (int c = 0; c < GridCols; ++c) {
        // Only columns 2 to 5 of row 0 carry the caption. They are one spanned cell, so it shows
        // once.
        SetCell(0, c, (c >= 2 && c <= 5) ? LoadMessage(Msg::WarningAndAlarmPoint) : QString());
        vfgOption->item(0, c)->setFont(bold);
        vfgOption->item(1, c)->setFont(bold);
    }
    // One caption per column for header row 1, indexed by column.
    const int headers[GridCols] = {Msg::Gas, Msg::Enable, Msg::Warning, Msg::Alarm,
                                   Msg::Stel, Msg::Twa, Msg::AutoCal};
    for (int c = 0; c < GridCols; ++c)
        SetCell(1, c, LoadMessage(headers[c]));
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const int row = FirstGasRow + g;
        if (blank) {
            for (int c = 0; c < GridCols; ++c)
                SetCell(row, c, QString());
            // Clearing the check-state role removes the check box indicator itself, not only its
            // tick.
            vfgOption->item(row, 1)->setData(Qt::CheckStateRole, QVariant());
        } else {
            WriteGasRow(g);
        }
    }
    PaintFixedCells(blank);
    // Red flags from earlier data are dropped. MarkDoubtfulCells sets them again once edits begin.
    for (int r = 0; r < GridRows; ++r)
        for (int c = 0; c < GridCols; ++c)
            SetRed(r, c, false);
    vfgOption->resizeColumnsToContents();
    FitGridHeight(vfgOption);
    m_gridGuard = guard;
}

// The check column's text is emptied so only the indicator shows, and its state comes from the
// record. Columns past 6 get an empty string from CellText.
void frmMain::WriteGasRow(int g)
{
    const int row = FirstGasRow + g;
    SetCell(row, 0, CellText(row, 0));
    SetCell(row, 1, QString());
    SetCheckBox(row, m_record.GasEnabled(g));
    for (int c = 2; c < GridCols; ++c)
        SetCell(row, c, CellText(row, c));
}

// ------------------------------------------------------------------ editing

bool frmMain::BeginEdit(int row, int col)
{
    // Refused while the grid is being filled or changed in code, or while the window is torn down.
    if (m_gridGuard || m_destroying)
        return false;
    if (row < 0 || row >= GridRows || col < 0 || col >= GridCols)
        return false;
    vfgOption->setCurrentCell(row, col);
    // Column 1 of a gas row passes the fixed-cell test but is still refused by the column check
    // below.
    if (IsFixedCell(row, col) || row < FirstGasRow)
        return false;
    // The check box is toggled, never typed into.
    return col >= 2;
}

// Returns true when the entry is refused. Text on success becomes the stored value formatted by
// CellText. The guard is held while the record changes and is then set to false, not restored.
bool frmMain::ValidateEdit(int row, int col, QString *editText)
{
    if (m_gridGuard || m_destroying || !editText || col < 2 || col >= GridCols || row < FirstGasRow ||
        row >= GridRows)
        return false;
    m_gridGuard = true;
    const int g = row - FirstGasRow;
    bool refused = false;
    QString reason;
    const QString text = editText->trimmed();
    // Six significant digits. An infinite low bound gives a maximum-only message and an infinite
    // high bound a minimum-only one.
    auto rangeText = [](float low, float high) {
        const QString lo = QString::number(low, 'g', 6), hi = QString::number(high, 'g', 6);
        if (std::isinf(low))
            return LoadMessage(Msg::AllowedRangeMax, {hi});
        if (std::isinf(high))
            return LoadMessage(Msg::AllowedRangeMin, {lo});
        return LoadMessage(Msg::AllowedRange, {lo, hi});
    };
    // For column 6, a value within 0 to full scale must have failed the warning-level test, hence
    // that message. For levels, LevelRange supplies the bounds, or the level cannot be set at all.
    auto levelReason = [&](float value) {
        float low = 0, high = 0;
        if (col == 6)
            return value >= 0 && value <= m_record.GasFullScale(g) ? LoadMessage(Msg::SpanBelowWarning)
                                                                   : rangeText(0, m_record.GasFullScale(g));
        return LevelRange(g, KindOfColumn(col), m_record, &low, &high) ? rangeText(low, high)
                                                                      : LoadMessage(Msg::LevelNotSettable);
    };

    // Maps a grid column to the record setter of gas g. Column 6 is the auto-calibration value.
    auto storeLevel = [this, g](int c, float value) {
        switch (c) {
        case 2: m_record.Warning(g, value); break;
        case 3: m_record.Alarm(g, value); break;
        case 4: m_record.Stel(g, value); break;
        case 5: m_record.Twa(g, value); break;
        case 6: m_record.AutoCalib(g, value); break;
        default: break;
        }
    };

    if (text.isEmpty()) {
        // No value: stored at once; a level must still be entered, the span
        // value may stay empty.
        storeLevel(col, NoValue);
        *editText = NoValueText;
        // The empty value is stored either way. Only columns 2 to 5 refuse it; m_editRefusal is
        // cleared later when not refused.
        refused = col <= 5;
        reason = LoadMessage(Msg::ValueRequired);
    } else if (!IsNumeric(text)) {
        refused = true;
        reason = LoadMessage(Msg::EnterNumber);
    } else {
        const float value = static_cast<float>(ToNumber(text));
        if (col <= 5) {
            // Snapped to the gas's step before the range check, so the value checked is the value
            // stored.
            const float snapped = RoundToStep(value, m_record.GasDesit(g));
            if (!CheckLevelRange(g, snapped, KindOfColumn(col), m_record)) {
                refused = true;
                reason = levelReason(snapped);
            } else {
                storeLevel(col, snapped);
                *editText = CellText(row, col);
            }
        } else {
            // Column 6 is checked as typed against 0 to full scale and the warning level, then
            // stored after snapping.
            if (!(value >= 0 && value <= m_record.GasFullScale(g)) ||
                !IsAtWarningLevel(g, value, m_record)) {
                refused = true;
                reason = levelReason(value);
            } else {
                storeLevel(col, RoundToStep(value, m_record.GasDesit(g)));
                *editText = CellText(row, col);
            }
        }
    }
    m_gridGuard = false;
    // One level can change the validity of others, for example through the warning order, so the
    // whole grid is recoloured.
    MarkDoubtfulCells();
    // The reason stays in the status bar and on the cell until an entry is
    // accepted.
    m_editRefusal = refused ? reason : QString();
    if (QTableWidgetItem *item = vfgOption->item(row, col))
        item->setToolTip(m_editRefusal);
    if (refused)
        statusBar()->showMessage(m_editRefusal);
    else
        statusBar()->clearMessage();
    if (refused)
        Asker().Beep();
    return refused;
}

// Text edits of columns 2 to 6 go through the delegate instead; only check box toggles by the user
// get past here.
void frmMain::OnGridItemChanged(int row, int col)
{
    if (m_gridGuard || m_destroying || col != 1 || row < FirstGasRow)
        return;
    AfterEdit(row, col);
}

void frmMain::AfterEdit(int row, int col)
{
    if (col != 1 || row < FirstGasRow || row >= GridRows)
        return;
    // Bails out instead of nesting: the steps below change check states and cells, which would
    // call back into this method.
    if (m_gridGuard)
        return;
    m_gridGuard = true;
    const int g = row - FirstGasRow;
    const bool ticked = CheckedBox(row);

    // Locked channels keep their sensor. The cell stays checkable so the click can be answered
    // with this message, and the tick is restored.
    if (g < GasTypeChannels && Config().GasLocked[g]) {
        Asker().Tell(this, LoadMessage(Msg::SensorNotRemoved), LoadMessage(Msg::SensorOnOff), AskIcon::Information);
        SetCheckBox(row, true);
        m_gridGuard = false;
        return;
    }

    if (!ticked) {
        if (!Asker().AskYesNo(this, LoadMessage(Msg::SensorDisableConfirm), LoadMessage(Msg::SensorDisable), AskIcon::Question)) {
            SetCheckBox(row, true);
            m_gridGuard = false;
            return;
        }
        // Every gas row's check state is copied into the record, not only the one toggled.
        for (int channel = 0; channel < clsInstrument::GasCount; ++channel)
            m_record.GasEnabled(channel, CheckedBox(FirstGasRow + channel));
        for (int c = 2; c < GridCols; ++c)
            SetCell(row, c, CellText(row, c));
        m_gridGuard = false;
        RefreshStatus();
        return;
    }

    // A negative choice means no type was chosen, and the box goes back to unticked.
    const int chosen = ChooseGasType(m_record, g, this);
    if (chosen < 0) {
        SetCheckBox(row, false);
        m_gridGuard = false;
        return;
    }
    ApplyGasType(g, chosen, m_record, m_link->Connected());
    const QString caption = GasCaption(m_record, g, true);
    SetCell(row, 0, caption);
    // Caption, warning and alarm are rewritten after ApplyGasType, since the new type can change
    // them.
    SetCell(row, 2, CellText(row, 2));
    SetCell(row, 3, CellText(row, 3));
    // Decided from the caption just written. The STEL, TWA and span cells are rewritten after it.
    if (caption.startsWith(QLatin1String("OXY")) || caption.startsWith(QLatin1String("O2")))
        m_record.AlarmO2(1);
    SetCell(row, 4, CellText(row, 4));
    SetCell(row, 5, CellText(row, 5));
    SetCell(row, 6, CellText(row, 6));
    m_gridGuard = false;
    RefreshStatus();
}

void frmMain::MarkDoubtfulCells()
{
    if (m_destroying)
        return;
    // Only gas rows are cleared; the header rows keep their colour.
    for (int r = FirstGasRow; r < GridRows; ++r)
        for (int c = 0; c < GridCols; ++c)
            SetRed(r, c, false);
    // Skips marking only when the grid is disabled and no data is held.
    if (!vfgOption->isEnabled() && !HoldsData())
        return;

    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const int row = FirstGasRow + g;
        if (g < 4) {
            // One failed order check marks both the warning and the alarm of gas g.
            const bool order = CheckWarningOrder(g, m_record);
            SetRed(row, 2, !order);
            SetRed(row, 3, !order);
        }
        // Checked for every gas, including those whose level cells are fixed.
        SetRed(row, 6, !IsAtWarningLevel(g, m_record.AutoCalib(g), m_record));
    }
    // Gases 0 to 3 are checked from the cell text, not the record. Text that is not numeric, such
    // as the no-value dashes, is skipped by IsNumeric.
    for (int g = 0; g < 4; ++g) {
        const int row = FirstGasRow + g;
        QList<int> cols{2, 3};
        // Only gases 2 and 3 have editable STEL and TWA among the first four.
        if (g == 2 || g == 3)
            cols << 4 << 5;
        for (int c : cols) {
            const QString text = vfgOption->item(row, c)->text();
            if (IsNumeric(text) &&
                !CheckLevelRange(g, static_cast<float>(ToNumber(text)), KindOfColumn(c), m_record))
                SetRed(row, c, true);
            // A level the write needs but that holds no value.
            if (IsMissingLevel(m_record, g, KindOfColumn(c)))
                SetRed(row, c, true);
        }
    }
}

// ------------------------------------------------------------------ identity boxes

bool frmMain::IdentityTextAllowed(int box, const QString &text) const
{
    // Box 0 is the serial number and its length limit; the other boxes use the id limit. An empty
    // text passes.
    const int limit = box == 0 ? clsInstrument::SerialLength : clsInstrument::IdLength;
    if (text.size() > limit)
        return false;
    for (QChar ch : text) {
        // Characters above 0xFF are refused before IsIdKey sees them.
        if (ch.unicode() > 0xFF || !IsIdKey(ch.unicode()))
            return false;
    }
    return true;
}

void frmMain::txtOption_LostFocus(int box)
{
    // Only boxes 0 to 2 exist; box 2 is the user id, reached through the default branches.
    if (m_destroying || box < 0 || box > 2)
        return;
    const QString text = txtOption[box]->text();
    // Allowed text is stored and shown upper-cased. Refused text is replaced by the value the
    // record still holds.
    if (IdentityTextAllowed(box, text)) {
        const QString upper = text.toUpper();
        switch (box) {
        case 0: m_record.SerialNo(upper); break;
        case 1: m_record.StationID(upper); break;
        default: m_record.UserID(upper); break;
        }
        txtOption[box]->setText(upper);
        return;
    }
    switch (box) {
    case 0: txtOption[box]->setText(m_record.SerialNo()); break;
    case 1: txtOption[box]->setText(m_record.StationID()); break;
    default: txtOption[box]->setText(m_record.UserID()); break;
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (m_destroying)
        return QMainWindow::eventFilter(watched, event);
    int box = -1;
    for (int i = 0; i < 3; ++i)
        if (watched == txtOption[i])
            box = i;
    // Only key presses on the three identity boxes are filtered.
    if (box < 0 || event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    // Editing keys (arrows, delete, backspace, shortcuts) pass unchanged.
    if (typed.isEmpty() || key->key() == Qt::Key_Backspace || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QMainWindow::eventFilter(watched, event);

    QLineEdit *edit = txtOption[box];
    QString before = edit->text();
    // Builds the text the key would leave. For example, "ABC" with the cursor at 2 and "x" typed
    // gives "ABxC"; a selection is replaced by the typed text instead.
    int start = edit->cursorPosition();
    int length = 0;
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        length = edit->selectedText().size();
    }
    const QString after = before.left(start) + typed + before.mid(start + length);
    // The key is swallowed with a beep, so the box never holds a refused text.
    if (!IdentityTextAllowed(box, after)) {
        Asker().Beep();
        return true;
    }
    // Letters go in upper case.
    const QString upper = typed.toUpper();
    // A lower-case letter is inserted upper-cased and the original key is swallowed. Other keys go
    // on to the default handling.
    if (upper != typed) {
        edit->insert(upper);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
