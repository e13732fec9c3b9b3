#pragma once
// The editing machinery the factory dialog's grids share: a delegate that
// asks its page before editing, filters typed keys, offers drop-down lists,
// validates the edit when it ends (a refused edit keeps the editor open, and
// says why) and reports the finished edit. An editor left with the text it
// was opened with is no edit: nothing is validated, reformatted or reported.

#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

class QLineEdit;
class QTableWidget;

// What a page decides for its grid.
class GridHooks
{
public:
    virtual ~GridHooks() = default;
    // False refuses editing the cell.
    virtual bool BeginEdit(int row, int col) = 0;
    // The drop-down items of the cell; empty for free text.
    virtual QStringList ComboItems(int row, int col) { Q_UNUSED(row); Q_UNUSED(col); return {}; }
    // A typed character (never backspace): `after` is the text the cell
    // would hold. False drops the key with a beep and *reason says why; the
    // hook may change *key.
    virtual bool KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason)
    {
        Q_UNUSED(row); Q_UNUSED(col); Q_UNUSED(after); Q_UNUSED(key); Q_UNUSED(reason);
        return true;
    }
    // End of an edit that changed the text: *text is the text entered and
    // receives the text to show. True refuses the edit, *reason says why.
    virtual bool ValidateEdit(int row, int col, QString *text, QString *reason) = 0;
    // After the cell took its new text.
    virtual void AfterEdit(int row, int col) = 0;
    // The text being edited changed.
    virtual void EditTextChanged(int row, int col, const QString &text)
    {
        Q_UNUSED(row); Q_UNUSED(col); Q_UNUSED(text);
    }
};

class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    GridDelegate(GridHooks *hooks, QTableWidget *grid);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // Types one character into a line editor as the keyboard would; false
    // when the key was dropped.
    bool TypeKey(QLineEdit *editor, QChar key) const;

    // Ends the edit in progress, if any: commits a text that passes and
    // closes the editor. False when the editor holds a refused text: it stays
    // open with the reason shown.
    bool FinishEdit();
    // The editor open on the grid; null when none is.
    QWidget *OpenEditor() const;

signals:
    // Why an entry or key was refused; empty when an entry was taken.
    void Refusal(const QString &reason);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // Shows the reason on the cell, at the editor and in the status line.
    void ShowRefusal(QWidget *editor, int row, int col, const QString &reason) const;
    void ClearRefusal(int row, int col) const;

    GridHooks *m_hooks;
    QTableWidget *m_grid;
    mutable QPointer<QWidget> m_editor;
};

// A grid of the factory dialog: no header bars, single cell selection,
// editing on double click, F2 or a typed key, every cell holding an item.
void SetUpFactoryGrid(QTableWidget *grid, int rows, int cols);
// Cell text ("" for a missing item) and cell writer (creates the item).
QString CellText(const QTableWidget *grid, int row, int col);
void SetCellText(QTableWidget *grid, int row, int col, const QString &text);
// Background of a cell: red or white.
void PaintCell(QTableWidget *grid, int row, int col, bool red);
bool IsCellRed(const QTableWidget *grid, int row, int col);
// A heading or number cell: grey and not editable.
void MakeFixedCell(QTableWidget *grid, int row, int col);
