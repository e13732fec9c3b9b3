/*
 * A table delegate that sends every edit of a factory grid through GridHooks. BeginEdit decides
 * whether an editor opens, and a non-empty ComboItems list gives a combo box instead of a line
 * edit. KeyAllowed screens each typed character, and ValidateEdit refuses an entry by returning
 * true with a reason. Each editor carries its row, column and originally shown text as dynamic
 * properties, so unchanged text is never validated. A refusal appears as a tool tip and a Refusal
 * signal and leaves the cell's text alone; an accepted edit is written with SetCellText and
 * reported through AfterEdit.
 */
#include "ui/factory/factory_grid.h"

#include "ui/common/asker.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolTip>

namespace {

// Names of dynamic properties set on each editor widget.
const char *const kRow = "kqRow";
const char *const kCol = "kqCol";
// The text the cell showed when the editor opened.
const char *const kShown = "kqShown";
// Set once setEditorData has filled the editor.
const char *const kLoaded = "kqLoaded";

int RowOf(const QObject *editor) { return editor->property(kRow).toInt(); }
int ColOf(const QObject *editor) { return editor->property(kCol).toInt(); }
QString ShownOf(const QObject *editor) { return editor->property(kShown).toString(); }

QString EditorText(const QWidget *editor)
{
    // A combo box with no current item, for instance because the cell's text is not among its
    // items, reports the shown text and so counts as unchanged.
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentIndex() < 0 ? ShownOf(editor) : combo->currentText();
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    return ShownOf(editor);
}

} // namespace

// The grid becomes the delegate's QObject parent; the hooks are only referenced.
GridDelegate::GridDelegate(GridHooks *hooks, QTableWidget *grid)
    : QStyledItemDelegate(grid), m_hooks(hooks), m_grid(grid)
{
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(option);
    const int row = index.row();
    const int col = index.column();
    // When BeginEdit refuses, no editor opens for this attempt.
    if (!m_hooks->BeginEdit(row, col))
        return nullptr;
    QWidget *editor = nullptr;
    const QStringList items = m_hooks->ComboItems(row, col);
    if (!items.isEmpty()) {
        auto *combo = new QComboBox(parent);
        combo->addItems(items);
        // A choice ends the edit at once.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] {
            // createEditor is const but emitting signals is not, hence the cast.
            auto *self = const_cast<GridDelegate *>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        editor = combo;
    } else {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        // Row and column are captured when the editor is created and sent with every text change.
        connect(line, &QLineEdit::textChanged, this, [this, row, col](const QString &text) {
            m_hooks->EditTextChanged(row, col, text);
        });
        editor = line;
    }
    editor->setProperty(kRow, row);
    editor->setProperty(kCol, col);
    // Kept so that later steps can tell an unchanged cell from an edit.
    editor->setProperty(kShown, CellText(m_grid, row, col));
    // OpenEditor reports only the most recently created editor, and only while it is not hidden.
    m_editor = editor;
    return editor;
}

QWidget *GridDelegate::OpenEditor() const
{
    return m_editor && !m_editor->isHidden() ? m_editor.data() : nullptr;
}

void GridDelegate::ShowRefusal(QWidget *editor, int row, int col, const QString &reason) const
{
    // The item keeps this tool tip after the editor closes, until ClearRefusal removes it.
    if (QTableWidgetItem *item = m_grid->item(row, col))
        item->setToolTip(reason);
    if (editor) {
        editor->setToolTip(reason);
        // The tip pops up under the editor only when the editor is visible.
        if (editor->isVisible())
            QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
    }
    emit const_cast<GridDelegate *>(this)->Refusal(reason);
}

void GridDelegate::ClearRefusal(int row, int col) const
{
    if (QTableWidgetItem *item = m_grid->item(row, col))
        item->setToolTip(QString());
    emit const_cast<GridDelegate *>(this)->Refusal(QString());
}

bool GridDelegate::FinishEdit()
{
    // Without an open editor there is nothing to finish, which counts as success.
    QWidget *editor = OpenEditor();
    if (!editor)
        return true;
    const QString text = EditorText(editor);
    if (text != ShownOf(editor)) {
        QString checked = text;
        QString reason;
        // On refusal the editor regains focus with its text selected, and false is returned. On
        // acceptance, commitData leads to setModelData, which validates again and writes the text
        // that that call leaves in its argument; changes made to `checked` here are discarded.
        if (m_hooks->ValidateEdit(RowOf(editor), ColOf(editor), &checked, &reason)) {
            ShowRefusal(editor, RowOf(editor), ColOf(editor), reason);
            editor->setFocus();
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->selectAll();
            return false;
        }
    }
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Only when the editor opens: a later change of the cell (its tool tip
    // saying why an entry was refused) must not take back what was typed.
    if (editor->property(kLoaded).toBool())
        return;
    // Marked before loading, so any later call returns early.
    editor->setProperty(kLoaded, true);
    const QString text = CellText(m_grid, index.row(), index.column());
    // Text that is not among the items gives index -1, which EditorText reads as unchanged.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(combo->findText(text));
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    Q_UNUSED(model);
    QString text = EditorText(editor);
    // Left as it was shown: no edit.
    if (text == ShownOf(editor))
        return;
    const int row = index.row();
    const int col = index.column();
    QString reason;
    // The hook may rewrite `text`, and the rewritten text is what gets written into the cell.
    if (m_hooks->ValidateEdit(row, col, &text, &reason)) {
        ShowRefusal(nullptr, row, col, reason); // the cell keeps its text
        return;
    }
    // Acceptance removes any earlier refusal tip from the cell.
    ClearRefusal(row, col);
    SetCellText(m_grid, row, col, text);
    m_hooks->AfterEdit(row, col);
}

bool GridDelegate::TypeKey(QLineEdit *editor, QChar key) const
{
    // Builds the text as it would read after the key, replacing any selection or inserting at the
    // cursor: "12" with the cursor at the end and key 5 gives "125".
    QString after = editor->text();
    if (editor->hasSelectedText())
        after.replace(editor->selectionStart(), editor->selectedText().size(), key);
    else
        after.insert(editor->cursorPosition(), key);
    QChar typed = key;
    QString reason;
    // The hook may substitute the character through `typed`, and that character is what gets
    // inserted. A refusal emits Refusal only when it has a non-empty reason, and it always beeps.
    if (!m_hooks->KeyAllowed(RowOf(editor), ColOf(editor), after, &typed, &reason)) {
        if (!reason.isEmpty())
            emit const_cast<GridDelegate *>(this)->Refusal(reason);
        Asker().Beep();
        return false;
    }
    editor->insert(QString(typed));
    return true;
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Only line edits are filtered here; combo boxes get the default behaviour.
    auto *editor = qobject_cast<QLineEdit *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    bool commit = false;
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        // Return, Enter, Tab and Backtab commit, and so does losing focus.
        commit = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab
                 || key == Qt::Key_Backtab;
        const QString text = keyEvent->text();
        // Printable single characters go through TypeKey and are consumed whether allowed or not.
        // Backspace, Escape and non-printing keys such as Delete or the arrows fall through to the
        // default handling.
        if (!commit && key != Qt::Key_Backspace && key != Qt::Key_Escape && text.size() == 1
            && text.at(0).isPrint()) {
            TypeKey(editor, text.at(0));
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        commit = true;
    }
    // Unchanged text skips validation.
    if (commit && editor->text() != ShownOf(editor)) {
        QString text = editor->text();
        QString reason;
        if (m_hooks->ValidateEdit(RowOf(editor), ColOf(editor), &text, &reason)) {
            ShowRefusal(editor, RowOf(editor), ColOf(editor), reason);
            editor->selectAll();
            return true; // refused: the editor stays open
        }
    }
    // An accepted or non-committing event goes to the default filter, which commits and closes on
    // these keys and on focus loss.
    return QStyledItemDelegate::eventFilter(object, event);
}

void SetUpFactoryGrid(QTableWidget *grid, int rows, int cols)
{
    // After clear(), every cell gets an empty item, so item() is never null inside the grid's
    // bounds.
    grid->clear();
    grid->setRowCount(rows);
    grid->setColumnCount(cols);
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key press starts an edit, as well as double clicks, the edit key and clicking a selected
    // cell.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid->setItem(r, c, new QTableWidgetItem);
}

QString CellText(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    // A cell without an item reads as empty.
    return item ? item->text() : QString();
}

void SetCellText(QTableWidget *grid, int row, int col, const QString &text)
{
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    item->setText(text);
}

void PaintCell(QTableWidget *grid, int row, int col, bool red)
{
    // Only an existing item is coloured; "not red" means explicitly white.
    if (QTableWidgetItem *item = grid->item(row, col))
        item->setBackground(red ? QColor(255, 0, 0) : QColor(255, 255, 255));
}

bool IsCellRed(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    // Only this exact red counts, so a background set any other way reads as not red.
    return item && item->background().color() == QColor(255, 0, 0);
}

void MakeFixedCell(QTableWidget *grid, int row, int col)
{
    if (QTableWidgetItem *item = grid->item(row, col)) {
        // The cell stays selectable but can no longer be edited, and the button colour of the
        // grid's palette marks it as fixed.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setBackground(grid->palette().button());
    }
}
