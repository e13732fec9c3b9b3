#include "ui/factory/factory_grid.h"

#include "app/shell/asker.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace {

const char *const kRow = "kqRow";
const char *const kCol = "kqCol";

int RowOf(const QObject *editor) { return editor->property(kRow).toInt(); }
int ColOf(const QObject *editor) { return editor->property(kCol).toInt(); }

} // namespace

clsGridDelegate::clsGridDelegate(clsGridHooks *hooks, QTableWidget *grid)
    : QStyledItemDelegate(grid), m_hooks(hooks), m_grid(grid)
{
}

QWidget *clsGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(option);
    const int row = index.row();
    const int col = index.column();
    if (!m_hooks->BeginEdit(row, col))
        return nullptr;
    QWidget *editor = nullptr;
    const QStringList items = m_hooks->ComboItems(row, col);
    if (!items.isEmpty()) {
        auto *combo = new QComboBox(parent);
        combo->addItems(items);
        // A choice ends the edit at once.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] {
            auto *self = const_cast<clsGridDelegate *>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        editor = combo;
    } else {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        connect(line, &QLineEdit::textChanged, this, [this, row, col](const QString &text) {
            m_hooks->EditTextChanged(row, col, text);
        });
        editor = line;
    }
    editor->setProperty(kRow, row);
    editor->setProperty(kCol, col);
    return editor;
}

void clsGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString text = CellText(m_grid, index.row(), index.column());
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(combo->findText(text));
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
}

void clsGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    Q_UNUSED(model);
    QString text;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->currentIndex() < 0)
            return;
        text = combo->currentText();
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        text = line->text();
    }
    const int row = index.row();
    const int col = index.column();
    if (m_hooks->ValidateEdit(row, col, &text))
        return; // refused: the cell keeps its text
    SetCellText(m_grid, row, col, text);
    m_hooks->AfterEdit(row, col);
}

bool clsGridDelegate::TypeKey(QLineEdit *editor, QChar key) const
{
    QString after = editor->text();
    if (editor->hasSelectedText())
        after.replace(editor->selectionStart(), editor->selectedText().size(), key);
    else
        after.insert(editor->cursorPosition(), key);
    QChar typed = key;
    if (!m_hooks->KeyAllowed(RowOf(editor), ColOf(editor), after, &typed)) {
        Asker().Beep();
        return false;
    }
    editor->insert(QString(typed));
    return true;
}

bool clsGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QLineEdit *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    bool commit = false;
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        commit = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab
                 || key == Qt::Key_Backtab;
        const QString text = keyEvent->text();
        if (!commit && key != Qt::Key_Backspace && key != Qt::Key_Escape && text.size() == 1
            && text.at(0).isPrint()) {
            TypeKey(editor, text.at(0));
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        commit = true;
    }
    if (commit) {
        QString text = editor->text();
        if (m_hooks->ValidateEdit(RowOf(editor), ColOf(editor), &text)) {
            editor->selectAll();
            return true; // refused: the editor stays open
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void SetUpFactoryGrid(QTableWidget *grid, int rows, int cols)
{
    grid->clear();
    grid->setRowCount(rows);
    grid->setColumnCount(cols);
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid->setItem(r, c, new QTableWidgetItem);
}

QString CellText(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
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
    if (QTableWidgetItem *item = grid->item(row, col))
        item->setBackground(red ? QColor(255, 0, 0) : QColor(255, 255, 255));
}

bool IsCellRed(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item && item->background().color() == QColor(255, 0, 0);
}

void MakeFixedCell(QTableWidget *grid, int row, int col)
{
    if (QTableWidgetItem *item = grid->item(row, col)) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setBackground(grid->palette().button());
    }
}
