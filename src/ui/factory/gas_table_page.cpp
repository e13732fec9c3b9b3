/*
 * Fills and edits the gas table grid. It has a heading row and one row per built-in gas, with
 * sensor 0's data in the first half of the columns and sensor 1's in the second; the user gas row
 * holds each sensor's user gas, and column 0 numbers the rows. As the grid's hooks, the page
 * limits editing to data cells, offers unit drop-downs, filters name keys, and validates and
 * formats each finished edit. After an edit of the user gas it marks the column edited, mirrors a
 * name into the other sensor and paints any all-zero coefficient groups red. IsValid reads that
 * paint, and Collect passes the user gas texts to CollectUserGas.
 */
#include "ui/factory/gas_table_page.h"

#include "messages/messages.h"
#include "app/utilities.h"
#include "ui/common/widget_utilities.h"
#include "instrument/instrument.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace factory;

namespace {

constexpr int ColNo = 0;
constexpr int UserGasNumber = 201;

// The coefficient groups a, b, c (without d) tested after an edit of the
// user gas: first column of each group.
constexpr int kGroupStarts[] = {7, 11, 21, 25};
// Every group start..start+2 lies within this range, from 7 up to 25 + 2 = 27, so the range bounds
// both the whitening and the red check.
constexpr int kFirstCoefficientCol = 7;
constexpr int kLastCoefficientCol = 27;

// Sensor and column of its half for a grid column 1..28.
int SensorOf(int col) { return (col - 1) / GasColumnsPerSensor; }
// These invert Column: grid column 1 + GasColumnsPerSensor gives sensor 1 and half column 0, the
// same cell as Column(1, 0). Column 0 would give half column -1, so callers test col > ColNo
// first.
int HalfColumn(int col) { return (col - 1) % GasColumnsPerSensor; }

} // namespace

GasTablePage::GasTablePage(QWidget *parent) : QWidget(parent)
{
    vfgGasTbl = new QTableWidget(this);
    vfgGasTbl->setObjectName(QStringLiteral("vfgGasTbl"));
    // The page itself is the delegate's GridHooks, so the overrides below decide each edit of this
    // grid.
    m_delegate = new GridDelegate(this, vfgGasTbl);
    vfgGasTbl->setItemDelegate(m_delegate);
    vfgGasTbl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(vfgGasTbl);
}

void GasTablePage::SetUp(const clsInstrument &work)
{
    SetUpFactoryGrid(vfgGasTbl, GasTableRows, GasTableColumns);
    SetCellText(vfgGasTbl, 0, ColNo, QStringLiteral("No"));
    const QStringList headings = GasColumnHeadings();
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < GasColumnsPerSensor; ++k)
            SetCellText(vfgGasTbl, 0, Column(s, k), headings.at(k));
    for (int c = 0; c < GasTableColumns; ++c)
        MakeFixedCell(vfgGasTbl, 0, c);

    auto fillRow = [this](int row, int number, const QStringList &first, const QStringList &second) {
        SetCellText(vfgGasTbl, row, ColNo, QString::number(number));
        MakeFixedCell(vfgGasTbl, row, ColNo);
        for (int k = 0; k < GasColumnsPerSensor; ++k) {
            SetCellText(vfgGasTbl, row, Column(0, k), first.at(k));
            SetCellText(vfgGasTbl, row, Column(1, k), second.at(k));
        }
    };
    // Built-in row r shows LI_Row(r) for sensor 0 and LI_Row(r + BuiltInGases) for sensor 1.
    for (int r = 1; r <= BuiltInGases; ++r)
        fillRow(r, r, SensorRowTexts(work.LI_Row(r), true),
                SensorRowTexts(work.LI_Row(r + BuiltInGases), true));
    // The user gas texts are kept as first shown so that Collect can compare against them; the
    // edit marks are reset along with them.
    m_original[0] = SensorRowTexts(work.LS_Row(0), false);
    m_original[1] = SensorRowTexts(work.LS_Row(1), false);
    fillRow(UserGasRow, UserGasNumber, m_original[0], m_original[1]);
    for (auto &edited : m_edited)
        edited.fill(false);

    // Numbers right-aligned, as they are formatted to a field.
    for (int r = 1; r < GasTableRows; ++r)
        for (int c = 1; c < GasTableColumns; ++c) {
            // SetUpFactoryGrid gives every cell an item, so item(r, c) is not null here.
            const GasColumn kind = GasColumnKind(HalfColumn(c));
            if (kind != GasColumn::Name && kind != GasColumn::Unit)
                vfgGasTbl->item(r, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }

    // Widths are zeroed first because FitColumns only widens from the current width; without this,
    // a second SetUp would keep the widths of old texts.
    for (int c = 0; c < GasTableColumns; ++c)
        vfgGasTbl->setColumnWidth(c, 0);
    FitColumns();
    vfgGasTbl->resizeRowsToContents();
}

void GasTablePage::FitColumns()
{
    const QFontMetrics metrics(vfgGasTbl->font());
    // The item view draws a cell's text inside this margin on each side, and
    // the grid line takes a pixel.
    const int margin = vfgGasTbl->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vfgGasTbl) + 1;
    QComboBox units;
    units.setFont(vfgGasTbl->font());
    units.addItems(GasUnitItems());
    for (int c = 0; c < GasTableColumns; ++c) {
        // Starting from the current width means the fit only grows, so a column never narrows
        // after an edit shortens its texts.
        int width = vfgGasTbl->columnWidth(c);
        for (int r = 0; r < GasTableRows; ++r)
            width = std::max(width, metrics.horizontalAdvance(CellText(vfgGasTbl, r, c)) + 2 * margin + 2);
        int minimum = 0;
        if (c == ColNo) {
            minimum = TwipsToPixelsX(400);
        } else {
            const int k = HalfColumn(c);
            switch (GasColumnKind(k)) {
            case GasColumn::Name: minimum = TwipsToPixelsX(1000); break;
            case GasColumn::FullScale:
            case GasColumn::Digit: minimum = TwipsToPixelsX(900); break;
            // A unit cell is edited through a drop-down, so the column is at least as wide as a
            // combo box holding every unit item.
            case GasColumn::Unit: minimum = units.sizeHint().width(); break;
            // Only sensor 1's coefficient columns get a floor; sensor 0's take their text width
            // alone.
            case GasColumn::Coefficient: minimum = SensorOf(c) == 1 ? TwipsToPixelsX(1100) : 0; break;
            default: break;
            }
        }
        vfgGasTbl->setColumnWidth(c, std::max(width, minimum));
    }
}

QStringList GasTablePage::UserGasTexts(int sensor) const
{
    QStringList texts;
    for (int k = 0; k < GasColumnsPerSensor; ++k)
        texts << CellText(vfgGasTbl, UserGasRow, Column(sensor, k));
    return texts;
}

bool GasTablePage::IsValid() const
{
    // Reads the paint that TestCoefficientGroups left; the coefficient texts themselves are not
    // checked again here.
    for (int c = kFirstCoefficientCol; c <= kLastCoefficientCol; ++c)
        if (IsCellRed(vfgGasTbl, UserGasRow, c))
            return false;
    return true;
}

void GasTablePage::Collect(clsInstrument &work) const
{
    // Each sensor's user gas texts are passed to CollectUserGas together with that sensor's
    // originals and edit marks, to be written into work.
    for (int s = 0; s < 2; ++s)
        CollectUserGas(work, s, UserGasTexts(s), m_original[size_t(s)], m_edited[size_t(s)]);
}

void GasTablePage::TestCoefficientGroups()
{
    // Whitens the whole range first, so a group that is no longer all zero loses its red.
    for (int c = kFirstCoefficientCol; c <= kLastCoefficientCol; ++c)
        PaintCell(vfgGasTbl, UserGasRow, c, false);
    for (int start : kGroupStarts) {
        // Each group is the three columns start..start+2; for example, start 11 tests 11, 12 and
        // 13.
        const bool zero = IsZeroGroup(CellText(vfgGasTbl, UserGasRow, start),
                                      CellText(vfgGasTbl, UserGasRow, start + 1),
                                      CellText(vfgGasTbl, UserGasRow, start + 2));
        if (zero)
            for (int c = start; c < start + 3; ++c)
                PaintCell(vfgGasTbl, UserGasRow, c, true);
    }
}

bool GasTablePage::BeginEdit(int row, int col)
{
    // The heading row and the number column are refused; every other cell may be edited, built-in
    // rows included, though Collect reads only the user gas row.
    return row > 0 && row < GasTableRows && col > ColNo && col < GasTableColumns;
}

QStringList GasTablePage::ComboItems(int row, int col)
{
    Q_UNUSED(row);
    // Testing col > ColNo keeps HalfColumn away from column 0.
    if (col > ColNo && GasColumnKind(HalfColumn(col)) == GasColumn::Unit)
        return GasUnitItems();
    return {};
}

bool GasTablePage::KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason)
{
    Q_UNUSED(row);
    // Only name columns are filtered; every other key passes unchanged.
    if (col <= ColNo || GasColumnKind(HalfColumn(col)) != GasColumn::Name)
        return true;
    // `after` already includes the typed key, so the key that would make the name one longer than
    // GasNameLength is refused.
    if (IsTextKey(key->unicode()) && after.size() <= GasNameLength)
        return true;
    *reason = LoadMessage(Msg::NameCharacters, {QString::number(GasNameLength)});
    return false;
}

bool GasTablePage::ValidateEdit(int row, int col, QString *text, QString *reason)
{
    // A call that arrives while one is running, or for the heading row or the number column, is
    // accepted without checking.
    if (m_validating || col <= ColNo || row <= 0)
        return false;
    m_validating = true;
    const GasColumn kind = GasColumnKind(HalfColumn(col));
    if (kind == GasColumn::Name) {
        // A pasted text is held to what typing allows.
        *reason = NameRefusal(*text, GasNameLength);
        // The user gas name is shared by both sensors, so it must differ from
        // the built-in names of both.
        const QString name = text->trimmed();
        // A built-in row's name is checked only against its own column; the user gas row checks
        // the name columns of both sensors.
        QList<int> columns{col};
        if (row == UserGasRow)
            columns = {Column(0, 0), Column(1, 0)};
        for (int c : columns)
            for (int r = 1; r <= BuiltInGases && reason->isEmpty(); ++r)
                if (CellText(vfgGasTbl, r, c).trimmed() == name)
                    *reason = LoadMessage(Msg::NameIsBuiltInGas, {name, QString::number(r)});
    } else {
        // The sensor's digit column, half column 2, tells FinishGasEdit how to format the number;
        // the text is replaced only when it returns true.
        const int digitCol = Column(SensorOf(col), 2);
        QString shown;
        if (FinishGasEdit(kind, *text, CellText(vfgGasTbl, row, digitCol), &shown, reason))
            *text = shown;
    }
    m_validating = false;
    // Any reason refuses the edit; an empty reason accepts it.
    return !reason->isEmpty();
}

void GasTablePage::AfterEdit(int row, int col)
{
    // Columns are refitted first for an edit in any row; the user gas steps below may write more
    // text, so they are fitted again at the end.
    FitColumns();
    if (row != UserGasRow || col <= ColNo)
        return;
    const int sensor = SensorOf(col);
    const int k = HalfColumn(col);
    // Marks this field of this sensor as edited, for Collect.
    m_edited[size_t(sensor)][size_t(k)] = true;
    if (GasColumnKind(k) == GasColumn::Name) {
        // One user gas, one name: both sensors carry it.
        const int other = 1 - sensor;
        SetCellText(vfgGasTbl, row, Column(other, k), CellText(vfgGasTbl, row, col));
        m_edited[size_t(other)][size_t(k)] = true;
    }
    // Every user gas edit repaints the groups, whichever column changed.
    TestCoefficientGroups();
    FitColumns();
}
