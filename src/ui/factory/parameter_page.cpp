/*
 * Shows the record's general parameters in a three-column grid: caption, value, and a hidden
 * column holding each list row's choices joined by '|'. Row 0 is the heading and row 1's value is
 * fixed; only value cells from row 2 on can be edited. Typed keys are checked against the text
 * they would produce and lower-case letters are raised; finished edits are checked by
 * ParameterRefusal, and AfterEdit marks the row. Collect writes back text and number rows whose
 * value differs from the record, and list rows only when they were edited.
 */
#include "ui/factory/parameter_page.h"

#include "messages/messages.h"
#include "instrument/instrument.h"
#include "instrument/token.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace factory;

namespace {

constexpr int ColCaption = 0;
constexpr int ColValue = 1;
constexpr int ColItems = 2;

} // namespace

ParameterPage::ParameterPage(QWidget *parent) : QWidget(parent)
{
    vfgDatas = new QTableWidget(this);
    vfgDatas->setObjectName(QStringLiteral("vfgDatas"));
    m_delegate = new GridDelegate(this, vfgDatas);
    vfgDatas->setItemDelegate(m_delegate);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(vfgDatas);
}

void ParameterPage::SetUp(clsInstrument *work)
{
    m_work = work;
    // Edit marks are reset so that a second SetUp starts with no row marked.
    m_edited.fill(false);
    SetUpFactoryGrid(vfgDatas, ParameterGridRows, 3);
    SetCellText(vfgDatas, 0, ColCaption, LoadMessage(Msg::Item));
    SetCellText(vfgDatas, 0, ColValue, LoadMessage(Msg::Value));
    MakeFixedCell(vfgDatas, 0, ColCaption);
    MakeFixedCell(vfgDatas, 0, ColValue);
    for (const ParamRow &row : ParameterRows()) {
        // List rows keep their choices, which depend on the record's RomNumber, in the hidden
        // column, where ComboItems reads them back.
        const QString items = row.kind == ParamKind::List
                                  ? ParameterItems(row, work->RomNumber()).join(QLatin1Char('|'))
                                  : QString();
        WriteRow(row.row, LoadMessage(row.caption), ParameterText(row, *work), items);
    }
    // The item lists are data of the grid, not something to show.
    vfgDatas->setColumnHidden(ColItems, true);
    vfgDatas->horizontalHeader()->setSectionResizeMode(ColCaption, QHeaderView::ResizeToContents);
    vfgDatas->horizontalHeader()->setSectionResizeMode(ColValue, QHeaderView::Stretch);
    // The value column holds the widest drop-down list whole.
    int widest = 0;
    for (const ParamRow &row : ParameterRows()) {
        if (row.kind != ParamKind::List)
            continue;
        QComboBox list;
        list.setFont(vfgDatas->font());
        list.addItems(ParameterItems(row, work->RomNumber()));
        widest = std::max(widest, list.sizeHint().width());
    }
    // The minimum is the caption width plus the widest list plus the frame on both sides.
    vfgDatas->setMinimumWidth(vfgDatas->columnWidth(ColCaption) + widest + vfgDatas->frameWidth() * 2);
    vfgDatas->resizeRowsToContents();
    vfgDatas->setCurrentCell(2, ColValue); // the first editable row
}

void ParameterPage::WriteRow(int row, const QString &caption, const QString &value,
                                const QString &items)
{
    // Rows outside 1..ParameterGridRows-1 are ignored, so a row numbered 0 cannot overwrite the
    // heading.
    if (row < 1 || row >= ParameterGridRows)
        return;
    SetCellText(vfgDatas, row, ColCaption, caption);
    MakeFixedCell(vfgDatas, row, ColCaption);
    SetCellText(vfgDatas, row, ColValue, value);
    SetCellText(vfgDatas, row, ColItems, items);
    // Row 1 shows a value that cannot be edited; BeginEdit refuses it as well.
    if (row == 1)
        MakeFixedCell(vfgDatas, row, ColValue);
}

bool ParameterPage::BeginEdit(int row, int col)
{
    return row > 1 && row < ParameterGridRows && col == ColValue;
}

QStringList ParameterPage::ComboItems(int row, int col)
{
    Q_UNUSED(col);
    // Splits the hidden list text at '|' back into the drop-down items; col is ignored because
    // only the value column is ever edited.
    clsToken tokens;
    tokens.AddDelimiters(QStringLiteral("|"));
    tokens.Source(CellText(vfgDatas, row, ColItems));
    QStringList items;
    for (int i = 0; i < tokens.TokenCount(); ++i)
        items << tokens.Field(i);
    return items;
}

bool ParameterPage::KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason)
{
    if (col != ColValue)
        return true;
    // The whole text the cell would hold is judged, not the key alone.
    if (!ParameterTextAllowed(row, after)) {
        *reason = ParameterKeyRefusal(row, after);
        return false;
    }
    // The check above saw the key as typed; only afterwards is an a..z letter raised, so typing
    // 'f' puts 'F' in the cell.
    if (key->unicode() >= 'a' && key->unicode() <= 'z')
        *key = key->toUpper();
    return true;
}

bool ParameterPage::ValidateEdit(int row, int col, QString *text, QString *reason)
{
    // Only value cells are checked, and a call made while one is running is accepted without
    // checking.
    if (col != ColValue || m_validating)
        return false;
    m_validating = true;
    // A number row is taken on OK when its value differs from the record's;
    // the same number typed again is no change.
    *reason = ParameterRefusal(row, *text);
    m_validating = false;
    return !reason->isEmpty();
}

void ParameterPage::AfterEdit(int row, int col)
{
    // Marks are kept for every row, but Collect consults them only for list rows.
    if (col == ColValue && row > 0 && row < ParameterGridRows)
        m_edited[size_t(row)] = true;
}

void ParameterPage::Collect(clsInstrument &work) const
{
    for (const ParamRow &row : ParameterRows()) {
        const QString text = CellText(vfgDatas, row.row, ColValue);
        switch (row.kind) {
        case ParamKind::Text:
            // The text is set only when it differs, so an unchanged SpecNo is not written.
            if (text != work.SpecNo())
                work.SpecNo(text);
            break;
        case ParamKind::Number: {
            bool ok = false;
            // A value that does not parse as an integer leaves the field as it is; "12" against a
            // record value of 12 also writes nothing.
            const int value = text.toInt(&ok);
            if (ok && value != (work.*row.get)())
                (work.*row.set)(qint16(value));
            break;
        }
        case ParamKind::List: {
            // A value the list cannot show stays as it is unless the user
            // chose another.
            if (!m_edited[size_t(row.row)])
                break;
            // ReadParameterRow turns the chosen text back into the row's value.
            const qint16 value = ReadParameterRow(row.row, text);
            if (value != (work.*row.get)())
                (work.*row.set)(value);
            break;
        }
        }
    }
}
