// The factory setting dialog: working copy, OK and Cancel with their change
// flags, the parameter grid's editing, the gas table's rules and group test,
// the station page's filter, label, import and export, and "Detail
// Settings" end to end against the simulated instrument.

#include "app/factory_tables.h"
#include "app/station_csv.h"
#include "ui/factory/fs_dialog.h"
#include "ui/factory/gas_table_page.h"
#include "ui/factory/parameter_page.h"
#include "ui/factory/station_page.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QComboBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolTip>

#include <cstring>

namespace {

// ---------------------------------------------------------------- driving the grids

void FlushDeletes()
{
    // Destroys editors the grid has closed with deleteLater, so a search for the open editor
    // cannot find one of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The editor open on the grid now (closed ones are hidden until deleted).
template <typename Editor>
Editor *OpenEditorOf(QTableWidget *grid)
{
    // The first editor that is not hidden; null when none is open.
    for (Editor *editor : grid->viewport()->findChildren<Editor *>())
        if (!editor->isHidden())
            return editor;
    return nullptr;
}

template <typename Editor>
Editor *OpenEditor(QTableWidget *grid, int row, int col)
{
    // Old editors go first, so only the one opened here can be found.
    FlushDeletes();
    // The grid's page comes to the front, as the user would see it.
    for (QWidget *w = grid; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget())) {
            tabs->setCurrentWidget(w);
            break;
        }
    }
    grid->setFocus();
    grid->setCurrentCell(row, col);
    // edit() opens nothing on a cell that cannot be edited, so the search below then gives null.
    grid->edit(grid->model()->index(row, col));
    return OpenEditorOf<Editor>(grid);
}

void Key(QWidget *editor, int key, const QString &text = QString())
{
    // Only the press is sent; the text carries the character that the editor inserts or refuses.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
}

// Types `text` key by key into the open line editor.
void Type(QLineEdit *editor, const QString &text)
{
    // The key code is upper case because Qt's letter key codes match upper-case characters, while
    // the text keeps the typed case.
    for (QChar ch : text)
        Key(editor, ch.toUpper().unicode(), QString(ch));
}

// Clears the cell's editor, types `text` and presses Enter. True when the
// edit was taken (the editor closed).
bool EnterText(QTableWidget *grid, int row, int col, const QString &text)
{
    auto *editor = OpenEditor<QLineEdit>(grid, row, col);
    EXPECT_NE(editor, nullptr) << row << "," << col;
    if (!editor)
        return false;
    editor->clear();
    Type(editor, text);
    // The delegate may delete the editor when the edit is taken, so a guarded pointer tells
    // whether it is still there.
    QPointer<QLineEdit> alive(editor);
    Key(editor, Qt::Key_Return);
    // The delegate commits and closes through a queued call.
    QCoreApplication::processEvents();
    FlushDeletes();
    // Closed means deleted or hidden; an editor still showing means the value was refused.
    const bool closed = !alive || alive->isHidden();
    if (!closed) {
        // Escape drops the refused value, so the next helper call starts with no editor open.
        Key(editor, Qt::Key_Escape);
        QCoreApplication::processEvents();
        FlushDeletes();
    }
    return closed;
}

// Chooses item `text` of a cell's drop-down list.
bool Choose(QTableWidget *grid, int row, int col, const QString &text)
{
    auto *combo = OpenEditor<QComboBox>(grid, row, col);
    EXPECT_NE(combo, nullptr) << row << "," << col;
    if (!combo)
        return false;
    const int index = combo->findText(text);
    EXPECT_GE(index, 0) << text.toStdString();
    // Setting the index alone does not emit activated, which a user's pick does, so it is emitted
    // by hand.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QCoreApplication::processEvents();
    FlushDeletes();
    // False when the item is not in the list; the EXPECT above has already reported it.
    return index >= 0;
}

QString Text(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    // A cell without an item reads as empty text.
    return item ? item->text() : QString();
}

bool Red(const QTableWidget *grid, int row, int col)
{
    // Needs an item in the cell; the red is the background of a refused value.
    return grid->item(row, col)->background().color() == QColor(255, 0, 0);
}

// Leaves the open editor as a click elsewhere does: the editor loses the
// focus and another cell becomes current.
void LeaveEditor(QTableWidget *grid, QWidget *editor, int row, int col)
{
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(editor, &out);
    // Any other row of the same column becomes current: row 1 when leaving row 0, row 0 otherwise.
    grid->setCurrentCell(row == 0 ? 1 : 0, col);
    QCoreApplication::processEvents();
    FlushDeletes();
}

// Opens cell (row, col) and leaves it without typing; true when an editor
// opened.
bool OpenAndLeave(QTableWidget *grid, int row, int col)
{
    // OpenEditor opens the cell whatever editor it uses; when it is a drop-down, the second search
    // finds that one without opening the cell again.
    QWidget *editor = OpenEditor<QLineEdit>(grid, row, col);
    if (!editor)
        editor = OpenEditorOf<QComboBox>(grid);
    if (!editor)
        return false;
    LeaveEditor(grid, editor, row, col);
    return true;
}

void Mouse(QWidget *target, QEvent::Type type, const QPoint &at)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

QPoint CellCentre(QTableWidget *grid, int row, int col)
{
    const QModelIndex index = grid->model()->index(row, col);
    // Scrolled into view first, so the rectangle lies within the viewport and a click there
    // reaches the cell.
    grid->scrollTo(index);
    QCoreApplication::processEvents();
    return grid->visualRect(index).center();
}

// As the user does it: a double click opens the cell, a click on the row's
// number cell leaves it. True when an editor opened.
bool DoubleClickAndClickAway(QTableWidget *grid, int row, int col)
{
    FlushDeletes();
    QWidget *viewport = grid->viewport();
    const QPoint at = CellCentre(grid, row, col);
    // Press, release, double click, release: the event order of a real double click.
    Mouse(viewport, QEvent::MouseButtonPress, at);
    Mouse(viewport, QEvent::MouseButtonRelease, at);
    Mouse(viewport, QEvent::MouseButtonDblClick, at);
    Mouse(viewport, QEvent::MouseButtonRelease, at);
    QCoreApplication::processEvents();
    QWidget *editor = OpenEditorOf<QLineEdit>(grid);
    if (!editor)
        editor = OpenEditorOf<QComboBox>(grid);
    if (editor) {
        // The click elsewhere takes the focus from the editor first.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(editor, &out);
    }
    // Column 0 of the same row, the row's number cell.
    const QPoint away = CellCentre(grid, row, 0);
    Mouse(viewport, QEvent::MouseButtonPress, away);
    Mouse(viewport, QEvent::MouseButtonRelease, away);
    QCoreApplication::processEvents();
    FlushDeletes();
    return editor != nullptr;
}

// ---------------------------------------------------------------- fixture

constexpr int ValueCol = 1;
// The row of the user gas in the gas table.
constexpr int UserGas = factory::UserGasRow;

// Maps a sensor (0 or 1) and its column kind to a grid column. By the red-cell checks below,
// Col(0, 6) is column 7 and Col(1, 12) is column 27.
int Col(int sensor, int k) { return GasTablePage::Column(sensor, k); }

clsInstrument DialogRecord()
{
    // A record with known values on every page; the change flags the setters raise are cleared at
    // the end, so a test sees only the dialog's flags.
    clsInstrument r;
    StandardRecord(r);
    r.RomNumber(4426);
    r.SpecNo(QStringLiteral("STD-0001"));
    r.AlarmMode(0);
    r.CalLimit(180);
    r.CalCheck(2);
    r.LcdBackLight(30);
    r.BumpTime(2);
    r.StationList(0, QStringLiteral("PLANT-A TANK-01"));
    r.StationList(4, QStringLiteral("  LEAD-SP"));
    // Built-in gas rows are filled from 1; row 0 is left as StandardRecord made it.
    for (int row = 1; row < clsInstrument::LiRows; ++row) {
        r.LI_Name(row, QStringLiteral("GAS%1").arg(row));
        r.LI_FullScale(row, 100);
        r.LI_Digit(row, 1);
        r.LI_Unit(row, QStringLiteral("%LEL"));
        r.LI_elem_vol(row, 2700);
        r.LI_Ratio(row, 100);
        r.LI_Linear1_c(row, 1);
    }
    // Both user gas rows share the name USER-GAS but differ in unit, so a swap of the sensors
    // would show.
    for (int s = 0; s < 2; ++s) {
        r.LS_Name(s, QStringLiteral("USER-GAS"));
        r.LS_FullScale(s, 100);
        r.LS_Digit(s, 1);
        r.LS_Unit(s, s == 0 ? QStringLiteral("%LEL") : QStringLiteral("VOL%"));
        r.LS_elem_vol(s, 2700);
        r.LS_Ratio(s, 100);
        r.LS_Linear1_a(s, 1.2e-6);
        r.LS_Linear1_b(s, -3.1e-4);
        r.LS_Linear1_c(s, 1.0215);
        r.LS_Linear2_a(s, 8.4e-7);
        r.LS_Linear2_b(s, -2.2e-4);
        r.LS_Linear2_c(s, 0.987);
    }
    r.ClearChangeFlags();
    return r;
}

// Every change flag the dialog could raise, as a list, for comparisons.
std::vector<bool> Flags(const clsInstrument &r)
{
    // Also includes Change_Warn(0), which the dialog does not edit, so a flag raised before the
    // dialog must also survive it.
    std::vector<bool> f = {
        r.Change_UserID(), r.Change_StationID(), r.Change_SerialNo(), r.Change_SpecNo(),
        r.Change_HCMode(), r.Change_AlarmMode(), r.Change_DispCalLimit(), r.Change_CalLimit(),
        r.Change_CalCheck(), r.Change_Confirmation(), r.Change_LogOverWrite(),
        r.Change_LcdBackLight(), r.Change_autoBackLight(), r.Change_AlarmOnOff(),
        r.Change_BumpTime(), r.Change_BumpThreshold(), r.Change_BumpFailCalTime(),
        r.Change_BumpFailAfter(), r.Change_AlarmO2(), r.Change_AutoZero(), r.Change_DemandZero(),
        r.Change_FlowLevel(), r.Change_pressOffset(), r.Change_LSData(0), r.Change_LSData(1),
        r.Change_Warn(0)};
    // One flag per station follows, after the fixed ones.
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        f.push_back(r.Change_StationList(k));
    return f;
}

// The exact bit pattern as hex, so -0.0 differs from 0.0 and any rounding shows where a compare
// with a tolerance would hide it.
QString Bits(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return QString::number(bits, 16);
}

// Widening a float to double is exact, so distinct floats keep distinct patterns; the 'f' keeps a
// float field apart from a double of the same value.
QString Bits(float v) { return Bits(double(v)) + QLatin1Char('f'); }

QStringList RowImage(const clsInstrument::SensorRow &row)
{
    return {row.Name, Bits(row.FullScale), Bits(row.Digit), QString::number(row.Point), row.Unit,
            QString::number(row.elem_vol), Bits(row.Ratio), Bits(row.Linear1_a), Bits(row.Linear1_b),
            Bits(row.Linear1_c), Bits(row.Linear1_d), Bits(row.Linear2_a), Bits(row.Linear2_b),
            Bits(row.Linear2_c), Bits(row.Linear2_d)};
}

// Every value the dialog shows, bit for bit.
QStringList RecordImage(const clsInstrument &r)
{
    QStringList image{r.SpecNo()};
    // Only rows that have a getter are read, through a member-function pointer.
    for (const factory::ParamRow &row : factory::ParameterRows())
        if (row.get)
            image << QString::number((r.*row.get)());
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        image << r.StationList(k);
    for (int s = 0; s < clsInstrument::LsRows; ++s)
        image << RowImage(r.LS_Row(s));
    for (int s = 0; s < clsInstrument::LiRows; ++s)
        image << RowImage(r.LI_Row(s));
    return image;
}

// A record as the instrument gives it: singles that a fixed number of
// decimals shows wrongly, a ratio that is no whole number, values outside the
// lists and the number rows' ranges.
clsInstrument InstrumentRecord()
{
    clsInstrument r = DialogRecord();
    r.CalCheck(3);
    r.AlarmMode(5);
    r.CalLimit(0);
    for (int s = 0; s < 2; ++s) {
        r.LS_Ratio(s, 1.5f);
        // Stored as the double of a float, so the dialog shows it with float precision,
        // "1.2345679e-09".
        r.LS_Linear1_a(s, double(1.23456789e-9f));
        r.LS_Linear1_b(s, double(-3.1e-4f));
        r.LS_Linear1_c(s, double(1.0215f));
        r.LS_Linear2_a(s, double(0.4f));
        // A negative zero, which a reformat could turn into a plain 0.
        r.LS_Linear2_d(s, double(-0.0f));
    }
    // The first built-in gas carries the user gas's name.
    r.LI_Name(1, QStringLiteral("USER-GAS"));
    r.LI_Ratio(2, 2.5f);
    r.LI_Linear1_a(3, double(1.23456789e-9f));
    r.ClearChangeFlags();
    return r;
}

class FsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixed English, so the texts compared below do not depend on the machine's language.
        SetLanguage(Language::English);
        record = DialogRecord();
        dialog = std::make_unique<frmFsDialog>();
        // The dialog works on `record` through this pointer; OK writes back into it.
        dialog->Instrument(&record);
        dialog->show();
        params = dialog->parameterPage->vfgDatas;
        gases = dialog->gasTablePage->vfgGasTbl;
        stations = dialog->stationPage->vfgStation;
    }
    void TearDown() override
    {
        // The dialog goes before the language override is cleared.
        dialog.reset();
        ClearLanguageOverride();
    }

    void ShowTab(int tab)
    {
        dialog->SSTab1->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }

    FakeAsker asker;
    clsInstrument record;
    std::unique_ptr<frmFsDialog> dialog;
    QTableWidget *params = nullptr;
    QTableWidget *gases = nullptr;
    QTableWidget *stations = nullptr;
};

// ---------------------------------------------------------------- frame

TEST_F(FsDialogTest, FillsThePagesOnTheFirstActivationOnly)
{
    EXPECT_EQ(dialog->windowTitle(), LoadMessage(Msg::FactorySetting));
    EXPECT_EQ(Text(params, 1, ValueCol), QStringLiteral("STD-0001"));
    // CalCheck 2 shows as the "None" list item.
    EXPECT_EQ(Text(params, 6, ValueCol), LoadMessage(Msg::None)); // CalCheck 2
    EXPECT_EQ(Text(params, 4, ValueCol), QStringLiteral("180"));
    EXPECT_EQ(Text(stations, 4, 1), QStringLiteral("  LEAD-SP"));
    // The number column counts from 1, so the last of 256 rows shows 256.
    EXPECT_EQ(Text(stations, 255, 0), QStringLiteral("256"));
    EXPECT_EQ(Text(gases, 1, Col(0, 0)), QStringLiteral("GAS1"));
    EXPECT_EQ(Text(gases, 1, Col(1, 0)), QStringLiteral("GAS16"));
    EXPECT_EQ(Text(gases, UserGas, 0), QStringLiteral("201"));
    EXPECT_EQ(Text(gases, UserGas, Col(1, 3)), QStringLiteral("VOL%"));
    // The number column plus two sensors of 14 columns each.
    EXPECT_EQ(gases->columnCount(), 29);

    // A later activation (after a message box, say) keeps what was typed.
    ASSERT_TRUE(EnterText(params, 4, ValueCol, "30"));
    // Changed in the record after typing; a second activation must not fill the grid again from
    // it.
    record.CalLimit(99);
    dialog->hide();
    dialog->show();
    dialog->FirstActivate();
    EXPECT_EQ(Text(params, 4, ValueCol), QStringLiteral("30"));
}

TEST_F(FsDialogTest, OkWithoutEditsChangesNothingEvenForValuesOutsideTheLists)
{
    record.CalCheck(3);
    record.AlarmMode(5);
    record.BumpTime(7);
    // A program number different from the fixture's 4426.
    record.RomNumber(4425);
    record.AlarmO2(2);
    record.LS_Linear1_a(0, 1.23456789e-9); // shows as 0.00000000
    record.ClearChangeFlags();
    const clsInstrument before = record;
    dialog = std::make_unique<frmFsDialog>();
    dialog->Instrument(&record);
    dialog->FirstActivate();
    params = dialog->parameterPage->vfgDatas;
    // Values outside the lists show as their bare numbers, not as a list item.
    EXPECT_EQ(Text(params, 6, ValueCol), QStringLiteral("3"));
    EXPECT_EQ(Text(params, 2, ValueCol), QStringLiteral("5"));
    EXPECT_EQ(Text(params, 8, ValueCol), QStringLiteral("2"));

    dialog->cmdOK_Click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record.CalCheck(), 3);
    EXPECT_EQ(record.AlarmMode(), 5);
    EXPECT_EQ(record.BumpTime(), 7);
    EXPECT_EQ(record.AlarmO2(), 2);
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(0), 1.23456789e-9);
    EXPECT_EQ(Flags(record), Flags(before));
    // OK without edits counts no changed settings or stations.
    EXPECT_EQ(dialog->ChangedSettings(), 0);
    EXPECT_EQ(dialog->ChangedStations(), 0);
}

TEST_F(FsDialogTest, OkCopiesBackEachPagesEditsWithTheirFlagsOnly)
{
    ASSERT_TRUE(Choose(params, 2, ValueCol, LoadMessage(Msg::Latch)));   // AlarmMode 1
    ASSERT_TRUE(Choose(params, 6, ValueCol, LoadMessage(Msg::CannotUse)));   // CalCheck 1
    ASSERT_TRUE(EnterText(params, 10, ValueCol, "45"));            // LcdBackLight
    ASSERT_TRUE(EnterText(stations, 9, 1, "  NEW-ST"));
    ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 8), "1.5"));      // c X of row 0
    EXPECT_EQ(Text(gases, UserGas, Col(0, 8)), QStringLiteral("1.5"));
    // The editor takes a value on a built-in row, but OK does not copy it back.
    EXPECT_TRUE(EnterText(gases, 3, Col(0, 1), "50"));             // built-in: discarded

    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record.AlarmMode(), 1);
    EXPECT_EQ(record.CalCheck(), 1);
    EXPECT_EQ(record.LcdBackLight(), 45);
    EXPECT_EQ(record.StationList(9), QStringLiteral("  NEW-ST"));
    EXPECT_EQ(record.StationList(4), QStringLiteral("  LEAD-SP"));
    EXPECT_DOUBLE_EQ(record.LS_Linear1_c(0), 1.5);
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(0), 1.2e-6); // untouched, not rounded
    EXPECT_FLOAT_EQ(record.LI_FullScale(3), 100);

    EXPECT_TRUE(record.Change_AlarmMode());
    EXPECT_TRUE(record.Change_CalCheck());
    EXPECT_TRUE(record.Change_LcdBackLight());
    EXPECT_TRUE(record.Change_StationList(9));
    EXPECT_TRUE(record.Change_LSData(0));
    EXPECT_FALSE(record.Change_LSData(1));
    EXPECT_FALSE(record.Change_StationList(4));
    EXPECT_FALSE(record.Change_BumpTime());
    EXPECT_FALSE(record.Change_CalLimit());
    EXPECT_FALSE(record.Change_SpecNo());
    // AlarmMode, CalCheck, LcdBackLight and the first user gas row make four.
    EXPECT_EQ(dialog->ChangedSettings(), 4);
    EXPECT_EQ(dialog->ChangedStations(), 1);
}

TEST_F(FsDialogTest, CancelLeavesTheRecordAndItsFlagsAsTheyWere)
{
    // Raises the Warn(0) flag, which Cancel must not clear.
    record.Warning(0, 12); // a flag raised in the main window before
    const clsInstrument before = record;
    // LogOverWrite's row, set to On.
    ASSERT_TRUE(Choose(params, 3, ValueCol, QStringLiteral("On")));
    ASSERT_TRUE(EnterText(params, 4, ValueCol, "30"));
    ASSERT_TRUE(EnterText(stations, 0, 1, "CHANGED"));
    ASSERT_TRUE(EnterText(gases, UserGas, Col(1, 6), "2"));
    dialog->cmdCancel->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(record.LogOverWrite(), before.LogOverWrite());
    EXPECT_EQ(record.CalLimit(), 180);
    EXPECT_EQ(record.StationList(0), QStringLiteral("PLANT-A TANK-01"));
    EXPECT_DOUBLE_EQ(record.LS_Linear2_a(1), before.LS_Linear2_a(1));
    EXPECT_EQ(Flags(record), Flags(before));
}

// Opening a cell and leaving it without typing is no edit: no reformatting,
// no flag, the record bit for bit as it was; nor is typing the text shown.
TEST_F(FsDialogTest, OpeningAndLeavingEveryCellChangesNothing)
{
    record = InstrumentRecord();
    const clsInstrument before = record;
    dialog = std::make_unique<frmFsDialog>();
    dialog->Instrument(&record);
    dialog->show();
    params = dialog->parameterPage->vfgDatas;
    gases = dialog->gasTablePage->vfgGasTbl;
    stations = dialog->stationPage->vfgStation;

    int opened = 0;
    for (int row = 1; row < factory::ParameterGridRows; ++row)
        opened += OpenAndLeave(params, row, ValueCol) ? 1 : 0;
    // Row 0 is skipped by the loop, and Spec No opens no editor.
    EXPECT_EQ(opened, factory::ParameterGridRows - 2); // Spec No is not edited
    opened = 0;
    for (int row = 1; row < factory::GasTableRows; ++row)
        for (int col = 1; col < factory::GasTableColumns; ++col)
            opened += OpenAndLeave(gases, row, col) ? 1 : 0;
    // Every row from 1 and every column from 1 opens an editor: 16 rows times 28 columns.
    EXPECT_EQ(opened, 16 * 28);
    for (int row = 0; row < clsInstrument::StationCount; ++row)
        EXPECT_TRUE(OpenAndLeave(stations, row, 1)) << row;
    // The user gas row typed again as it is shown.
    for (int col = 1; col < factory::GasTableColumns; ++col) {
        // The column's kind within its sensor; the unit column is a drop-down, which EnterText
        // cannot type into.
        const int k = (col - 1) % factory::GasColumnsPerSensor;
        if (factory::GasColumnKind(k) == factory::GasColumn::Unit)
            continue;
        EXPECT_TRUE(EnterText(gases, UserGas, col, Text(gases, UserGas, col))) << col;
    }
    // The texts as shown: a ratio of 1.5, the float's shortest form and 0.4.
    EXPECT_EQ(Text(gases, UserGas, Col(0, 5)), QStringLiteral("1.5"));
    EXPECT_EQ(Text(gases, UserGas, Col(0, 6)), QStringLiteral("1.2345679e-09"));
    EXPECT_EQ(Text(gases, UserGas, Col(1, 10)), QStringLiteral("0.4"));

    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Flags(record), Flags(before));
    // Bit for bit as before, so typing a shown value back did not round it.
    EXPECT_EQ(RecordImage(record), RecordImage(before));
    EXPECT_EQ(dialog->ChangedSettings(), 0);
    EXPECT_EQ(dialog->ChangedStations(), 0);
}

// Every refused entry says why, in the status line and on the cell; a
// refused key says it too.
TEST_F(FsDialogTest, EveryRefusalSaysWhy)
{
    // One case per rule: the typed text and the reason that must appear both in the status line
    // and on the cell.
    const struct
    {
        int grid; // 0 parameters, 1 gas table
        int row, col;
        const char *typed;
        QString reason;
    } cases[] = {
        {0, 4, ValueCol, "366", LoadMessage(Msg::AllowedRange, {"1", "365"})},
        {0, 10, ValueCol, "0", LoadMessage(Msg::AllowedRange, {"1", "255"})},
        {0, 4, ValueCol, "", LoadMessage(Msg::ValueRequired)},
        {1, UserGas, Col(0, 0), "GAS3", LoadMessage(Msg::NameIsBuiltInGas, {"GAS3", "3"})},
        {1, UserGas, Col(0, 1), "123456", LoadMessage(Msg::AllowedRange, {"0", "99999"})},
        {1, UserGas, Col(1, 2), "0", LoadMessage(Msg::StepFormat)},
        {1, UserGas, Col(0, 4), "70000", LoadMessage(Msg::AllowedRange, {"1", "65535"})},
        {1, UserGas, Col(0, 5), "1e300", LoadMessage(Msg::AllowedRange, {"-1000000000", "1000000000"})},
        {1, UserGas, Col(0, 6), "1e39", LoadMessage(Msg::AllowedRange, {"-3.4028235e+38", "3.4028235e+38"})},
        {1, UserGas, Col(0, 7), "-1e-50", LoadMessage(Msg::ValueTooCloseToZero, {"1e-45"})},
        {1, 2, Col(1, 9), "x", LoadMessage(Msg::EnterNumber)},
    };
    // Each refused entry keeps its editor open, and EnterText closes it with Escape.
    for (const auto &c : cases) {
        QTableWidget *grid = c.grid == 0 ? params : gases;
        EXPECT_FALSE(EnterText(grid, c.row, c.col, QString::fromLatin1(c.typed))) << c.typed;
        EXPECT_EQ(dialog->lblStatus->text(), c.reason) << c.typed;
        EXPECT_EQ(grid->item(c.row, c.col)->toolTip(), c.reason) << c.typed;
    }
    // An accepted entry clears the reason.
    ASSERT_TRUE(EnterText(params, 4, ValueCol, "30"));
    EXPECT_EQ(dialog->lblStatus->text(), QString());
    EXPECT_EQ(params->item(4, ValueCol)->toolTip(), QString());

    // A dropped key.
    auto *editor = OpenEditor<QLineEdit>(params, 10, ValueCol);
    ASSERT_NE(editor, nullptr);
    // Row 10 takes digits only, so a letter is dropped and the reason shown at once.
    Type(editor, "a");
    EXPECT_EQ(dialog->lblStatus->text(), LoadMessage(Msg::EnterNumber));
    Key(editor, Qt::Key_Escape);
    editor = OpenEditor<QLineEdit>(gases, UserGas, Col(0, 0));
    ASSERT_NE(editor, nullptr);
    Type(editor, "*");
    // The name rule names its length limit, 10.
    EXPECT_EQ(dialog->lblStatus->text(), LoadMessage(Msg::NameCharacters, {"10"}));
    Key(editor, Qt::Key_Escape);
}

// OK while an editor holds a refused value keeps the dialog open with the
// editor and its reason, on every page; once corrected, OK takes the value.
TEST_F(FsDialogTest, OkWithARefusedValueInAnEditorDoesNotCloseOrDropIt)
{
    // One case per grid page, each with a refused value, a good value and the reason.
    const struct
    {
        int tab;
        int grid; // 0 parameters, 1 gas table
        int row, col;
        const char *refused, *good;
        QString reason;
    } cases[] = {
        {frmFsDialog::TabParameter, 0, 4, ValueCol, "366", "200", LoadMessage(Msg::AllowedRange, {"1", "365"})},
        {frmFsDialog::TabGasTable, 1, UserGas, Col(0, 4), "70000", "2800", LoadMessage(Msg::AllowedRange, {"1", "65535"})},
    };
    for (const auto &c : cases) {
        QTableWidget *grid = c.grid == 0 ? params : gases;
        auto *editor = OpenEditor<QLineEdit>(grid, c.row, c.col);
        ASSERT_NE(editor, nullptr);
        editor->clear();
        Type(editor, QString::fromLatin1(c.refused));
        // Another page is current when OK is pressed, so OK must bring the editor's page back.
        dialog->SSTab1->setCurrentIndex(frmFsDialog::TabStation);
        dialog->cmdOK_Click();
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.refused;
        EXPECT_TRUE(dialog->lblStatus->text().contains(c.reason)) << dialog->lblStatus->text().toStdString();
        EXPECT_EQ(grid->item(c.row, c.col)->toolTip(), c.reason);
        EXPECT_EQ(dialog->SSTab1->currentIndex(), c.tab); // the editor is shown
        // The same editor is still open and still holds the refused text.
        EXPECT_EQ(OpenEditorOf<QLineEdit>(grid), editor);
        EXPECT_EQ(editor->text(), QString::fromLatin1(c.refused));
        editor->clear();
        // Left typed but not entered; the final OK must take it.
        Type(editor, QString::fromLatin1(c.good));
    }
    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record.CalLimit(), 200);
    EXPECT_EQ(record.LS_elem_vol(0), 2800);
}

// Before the instrument has been read the dialog says so at its top; OK
// then takes only what was edited.
TEST_F(FsDialogTest, ValuesNotReadFromTheInstrumentAreSaidAndOnlyEditsAreTaken)
{
    // The fixture's dialog shows no such line.
    EXPECT_TRUE(dialog->lblNotRead->isHidden());
    clsInstrument fresh;
    const clsInstrument before = fresh;
    dialog = std::make_unique<frmFsDialog>();
    dialog->Instrument(&fresh);
    dialog->ValuesFromInstrument(false);
    dialog->show();
    EXPECT_FALSE(dialog->lblNotRead->isHidden());
    EXPECT_EQ(dialog->lblNotRead->text(), LoadMessage(Msg::ValuesNotRead, {LoadMessage(Msg::InstrumentInformation)}));
    // The line sits wholly above the tab pages.
    EXPECT_LT(dialog->lblNotRead->geometry().bottom(), dialog->SSTab1->geometry().top());

    QTableWidget *p = dialog->parameterPage->vfgDatas;
    QTableWidget *g = dialog->gasTablePage->vfgGasTbl;
    // Opening and leaving every cell of a record that was never read must not count as edits
    // either.
    for (int row = 1; row < factory::ParameterGridRows; ++row)
        OpenAndLeave(p, row, ValueCol);
    for (int col = 1; col < factory::GasTableColumns; ++col)
        OpenAndLeave(g, UserGas, col);
    ASSERT_TRUE(EnterText(p, 10, ValueCol, "45"));
    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(fresh.LcdBackLight(), 45);
    clsInstrument expected = before;
    expected.LcdBackLight(45);
    // Only LcdBackLight changed, with only its flag.
    EXPECT_EQ(Flags(fresh), Flags(expected));
    EXPECT_EQ(RecordImage(fresh), RecordImage(expected));
}

// Nothing clips: a 10-character user gas name, a long coefficient and the
// unit drop-down's items fit their columns, in both languages.
TEST_F(FsDialogTest, NothingClipsInTheGasTable)
{
    // Japanese texts differ in width, so both languages are checked.
    for (Language language : {Language::English, Language::Japanese}) {
        SetLanguage(language);
        record = DialogRecord();
        dialog = std::make_unique<frmFsDialog>();
        dialog->Instrument(&record);
        dialog->show();
        gases = dialog->gasTablePage->vfgGasTbl;
        ShowTab(frmFsDialog::TabGasTable);
        ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 0), "WWWWWWWWWW"));
        // The longest texts a cell can take: a 10-character name, coefficients with exponents and
        // a nine-digit number.
        ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 6), "-1.23456789e-09"));
        ASSERT_TRUE(EnterText(gases, UserGas, Col(1, 13), "-1.17549435e-38"));
        ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 5), "-123456789"));
        const QFontMetrics metrics(gases->font());
        // The focus frame's margin plus one pixel, on each side of the text.
        const int margin = gases->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, gases) + 1;
        for (int row = 0; row < gases->rowCount(); ++row)
            for (int col = 0; col < gases->columnCount(); ++col) {
                const QString text = Text(gases, row, col);
                EXPECT_LE(metrics.horizontalAdvance(text) + 2 * margin, gases->columnWidth(col))
                    << row << "," << col << " '" << text.toStdString() << "'";
            }
        QComboBox units;
        units.setFont(gases->font());
        // The drop-down's size hint covers its widest item.
        units.addItems(factory::GasUnitItems());
        for (int s = 0; s < 2; ++s)
            EXPECT_GE(gases->columnWidth(Col(s, 3)), units.sizeHint().width()) << s;

        // The parameter grid's lists fit their column too.
        ShowTab(frmFsDialog::TabParameter);
        QTableWidget *p = dialog->parameterPage->vfgDatas;
        // Rows without a drop-down give no items and are skipped.
        for (int row = 2; row < factory::ParameterGridRows; ++row) {
            const QStringList items = dialog->parameterPage->ComboItems(row, ValueCol);
            if (items.isEmpty())
                continue;
            QComboBox list;
            list.setFont(p->font());
            list.addItems(items);
            EXPECT_GE(p->columnWidth(ValueCol), list.sizeHint().width()) << row;
        }
    }
}

// ---------------------------------------------------------------- parameter grid

TEST_F(FsDialogTest, ParameterGridKeysAndEndOfEditChecks)
{
    ShowTab(frmFsDialog::TabParameter);
    // Row 10: a letter beeps and leaves the text as it was.
    auto *editor = OpenEditor<QLineEdit>(params, 10, ValueCol);
    ASSERT_NE(editor, nullptr);
    // Text set directly, cursor at its end, before the refused key.
    editor->setText(QStringLiteral("3"));
    editor->setCursorPosition(1);
    Type(editor, "a");
    EXPECT_EQ(editor->text(), QStringLiteral("3"));
    EXPECT_EQ(asker.beeps, 1);
    Key(editor, Qt::Key_Escape);

    // Row 4: "366" goes in key by key and is refused when the edit ends.
    EXPECT_FALSE(EnterText(params, 4, ValueCol, "366"));
    // A value refused at the end of the edit does not beep; only the dropped key did.
    EXPECT_EQ(asker.beeps, 1);
    EXPECT_EQ(Text(params, 4, ValueCol), QStringLiteral("180"));
    // Row 10 takes 1 to 255, so 256 is refused, and an empty row 4 is refused too.
    EXPECT_FALSE(EnterText(params, 10, ValueCol, "256"));
    EXPECT_FALSE(EnterText(params, 4, ValueCol, ""));
    EXPECT_TRUE(EnterText(params, 4, ValueCol, "365"));

    // Heading row, Spec No and the captions are not edited.
    for (auto [row, col] : {std::pair{0, 1}, {1, 1}, {5, 0}}) {
        FlushDeletes();
        params->edit(params->model()->index(row, col));
        EXPECT_EQ(OpenEditorOf<QLineEdit>(params), nullptr) << row << "," << col;
        EXPECT_EQ(OpenEditorOf<QComboBox>(params), nullptr) << row << "," << col;
    }
}

TEST_F(FsDialogTest, ListRowsOfferTheirItems)
{
    auto *combo = OpenEditor<QComboBox>(params, 8, ValueCol);
    ASSERT_NE(combo, nullptr);
    // The row has three items for program 4426.
    EXPECT_EQ(combo->count(), 3); // program 4426
    Key(combo, Qt::Key_Escape);
    combo = OpenEditor<QComboBox>(params, 6, ValueCol);
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, QStringList({LoadMessage(Msg::ConfirmToUse), LoadMessage(Msg::CannotUse), LoadMessage(Msg::None)}));
}

// ---------------------------------------------------------------- gas table

TEST_F(FsDialogTest, AllZeroCoefficientGroupsTurnRedBlockOkAndTurnWhiteWhenFixed)
{
    ShowTab(frmFsDialog::TabGasTable);
    // All three coefficients of sensor 0's first group set to zero.
    for (int k : {6, 7, 8})
        ASSERT_TRUE(EnterText(gases, UserGas, Col(0, k), "0"));
    for (int c : {7, 8, 9})
        EXPECT_TRUE(Red(gases, UserGas, c)) << c;
    // Column 10 belongs to no zeroed group and stays white.
    EXPECT_FALSE(Red(gases, UserGas, 10));
    for (int k : {10, 11, 12})
        ASSERT_TRUE(EnterText(gases, UserGas, Col(1, k), "0"));
    EXPECT_TRUE(Red(gases, UserGas, 25));

    dialog->cmdOK_Click();
    // OK is refused with an error box naming the gas table, and the record keeps its value.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_FALSE(asker.boxes.isEmpty());
    EXPECT_EQ(asker.boxes.last().text, LoadMessage(Msg::ImproperDataFound, {LoadMessage(Msg::HcGasTable)}));
    EXPECT_EQ(asker.boxes.last().icon, AskIcon::Error);
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(0), 1.2e-6);

    // Fixing the first group whitens it while the other stays red.
    ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 6), "0.5"));
    for (int c : {7, 8, 9})
        EXPECT_FALSE(Red(gases, UserGas, c)) << c;
    for (int c : {25, 26, 27})
        EXPECT_TRUE(Red(gases, UserGas, c)) << c;
    // Fixing sensor 1's group whitens all the rest, and OK then passes.
    ASSERT_TRUE(EnterText(gases, UserGas, Col(1, 12), "1"));
    for (int c = 7; c <= 27; ++c)
        EXPECT_FALSE(Red(gases, UserGas, c)) << c;
    dialog->cmdOK_Click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(FsDialogTest, GasNamesDigitsAndVoltsFollowTheirRules)
{
    ShowTab(frmFsDialog::TabGasTable);
    // Ten characters fit; the eleventh beeps.
    auto *editor = OpenEditor<QLineEdit>(gases, UserGas, Col(0, 0));
    ASSERT_NE(editor, nullptr);
    editor->clear();
    // The eleventh letter is dropped with a beep, and "*" beeps too.
    Type(editor, "ABCDEFGHIJK");
    EXPECT_EQ(editor->text(), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(asker.beeps, 1);
    Type(editor, "*");
    EXPECT_EQ(asker.beeps, 2);
    Key(editor, Qt::Key_Escape);

    // A built-in name of the same column is refused; the user gas name is
    // shared by both sensors.
    EXPECT_FALSE(EnterText(gases, UserGas, Col(0, 0), "GAS3"));
    // Even a name from the other sensor's column is refused for the user gas.
    EXPECT_FALSE(EnterText(gases, UserGas, Col(0, 0), "GAS17")); // the other sensor's
    EXPECT_FALSE(EnterText(gases, 2, Col(0, 0), "GAS4"));
    // Its own name again is accepted, as no edit.
    EXPECT_TRUE(EnterText(gases, 2, Col(0, 0), "GAS2")); // its own name again: no edit
    // The user gas name is shared, so an entry in sensor 1's column shows in sensor 0's.
    EXPECT_TRUE(EnterText(gases, UserGas, Col(1, 0), "PROPANE"));
    EXPECT_EQ(Text(gases, UserGas, Col(0, 0)), QStringLiteral("PROPANE"));

    // Digit with two decimals; the full scale then follows it.
    ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 2), "0.05"));
    // A digit of two decimals shows with a leading blank, and the full scale takes two decimals
    // after it.
    EXPECT_EQ(Text(gases, UserGas, Col(0, 2)), QStringLiteral(" 0.05"));
    ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 1), "20"));
    EXPECT_EQ(Text(gases, UserGas, Col(0, 1)), QStringLiteral("20.00"));
    // With the new digit, 100 is refused, though it was the record's full scale.
    EXPECT_FALSE(EnterText(gases, UserGas, Col(0, 1), "100"));
    EXPECT_FALSE(EnterText(gases, UserGas, Col(0, 4), "70000"));
    ASSERT_TRUE(EnterText(gases, UserGas, Col(0, 4), "12.7"));
    // A whole-number column rounds 12.7 to 13.
    EXPECT_EQ(Text(gases, UserGas, Col(0, 4)), QStringLiteral("13"));

    auto *combo = OpenEditor<QComboBox>(gases, UserGas, Col(1, 3));
    ASSERT_NE(combo, nullptr);
    // The unit list has four items.
    EXPECT_EQ(combo->count(), 4);
    Key(combo, Qt::Key_Escape);

    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record.LS_Name(0), QStringLiteral("PROPANE"));
    EXPECT_EQ(record.LS_Name(1), QStringLiteral("PROPANE"));
    EXPECT_FLOAT_EQ(record.LS_FullScale(0), 20);
    EXPECT_FLOAT_EQ(record.LS_Digit(0), 0.05f);
    // Two decimals in the digit give a point of 2.
    EXPECT_EQ(record.LS_Point(0), 2);
    EXPECT_EQ(record.LS_elem_vol(0), 13);
    // The name is in both rows, so the second row is flagged too.
    EXPECT_TRUE(record.Change_LSData(1));
}

// ---------------------------------------------------------------- station list

TEST_F(FsDialogTest, StationKeysAndTheLeadingBlankLabel)
{
    ShowTab(frmFsDialog::TabStation);
    auto *editor = OpenEditor<QLineEdit>(stations, 20, 1);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    Type(editor, "  AB");
    // The label counts the leading blanks typed so far.
    EXPECT_EQ(dialog->lblSpaceCount->text(), QStringLiteral("(Left space 2)"));
    Type(editor, "*");
    EXPECT_EQ(asker.beeps, 1);
    Type(editor, "CDEFGHIJKLMNOP"); // 16 characters now
    // "*" beeps once, and the 15th and 16th new letters are dropped past the 16-character limit:
    // three beeps in all.
    EXPECT_EQ(asker.beeps, 3);      // "O" and "P" dropped
    EXPECT_EQ(editor->text(), QStringLiteral("  ABCDEFGHIJKLMN"));
    // Blanks only are accepted as a name, as the counter and the cell after Return show.
    editor->setText(QStringLiteral("   "));
    EXPECT_EQ(dialog->lblSpaceCount->text(), QStringLiteral("(Left space 3)"));
    Key(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(stations, 20, 1), QStringLiteral("   "));

    stations->setCurrentCell(4, 1);
    // The label follows the current cell and is empty on the number column.
    EXPECT_EQ(dialog->lblSpaceCount->text(), QStringLiteral("(Left space 2)"));
    stations->setCurrentCell(4, 0);
    EXPECT_EQ(dialog->lblSpaceCount->text(), QString());
}

class StationFileTest : public FsDialogTest
{
protected:
    QString Write(const QByteArray &data)
    {
        // A new numbered file on each call, so one test can write several.
        const QString path = folder.filePath(QStringLiteral("in%1.csv").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    QTemporaryDir folder;
    int files = 0;
};

TEST_F(StationFileTest, ImportTakesAtMost256LinesAndAShortLineGivesAnEmptyName)
{
    QByteArray data;
    // 300 lines, more than the 256 rows.
    for (int i = 1; i <= 300; ++i)
        data += QByteArray::number(i) + ",  S" + QByteArray::number(i) + "\r\n";
    data.replace("3,  S3\r\n", "3\r\n");
    ASSERT_TRUE(dialog->stationPage->ImportFrom(Write(data)));
    EXPECT_EQ(Text(stations, 0, 1), QStringLiteral("  S1"));
    // A short line gives an empty name, not the previous line's.
    EXPECT_EQ(Text(stations, 2, 1), QString()); // not the previous line's name
    EXPECT_EQ(Text(stations, 255, 1), QStringLiteral("  S256"));

    dialog->cmdOK_Click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record.StationList(0), QStringLiteral("  S1"));
    EXPECT_EQ(record.StationList(2), QString());
    // Asserted as all 256 rows.
    EXPECT_EQ(dialog->ChangedStations(), 256);
}

// A file that is not numbered name lines is refused whole, with the line
// named; an accepted one reports what it read and changed, in the status line
// and for the main window's log.
TEST_F(StationFileTest, RefusedFilesChangeNothingAndAnImportSaysWhatItRead)
{
    const QStringList before = dialog->stationPage->Names();
    QByteArray blanks;
    // 256 blank lines, which hold no name at all.
    for (int i = 0; i < 256; ++i)
        blanks += "\r\n";
    const struct
    {
        QByteArray data;
        QString reason;
    } refused[] = {
        {blanks, LoadMessage(Msg::StationFileEmpty)},
        {QByteArray(40, '\0'), LoadMessage(Msg::StationLineNotText, {"1"})},
        {"1,A\r\n2,B\r\n4,D\r\n", LoadMessage(Msg::StationLineOutOfOrder, {"3", "4", "3"})},
    };
    for (const auto &c : refused) {
        // Each refusal shows exactly one error box.
        asker.boxes.clear();
        const QString path = Write(c.data);
        EXPECT_FALSE(dialog->stationPage->ImportFrom(path));
        // A refused file changes no row.
        EXPECT_EQ(dialog->stationPage->Names(), before);
        ASSERT_EQ(asker.boxes.size(), 1);
        EXPECT_EQ(asker.boxes.last().text, LoadMessage(Msg::StationFileRefused, {QDir::toNativeSeparators(path), c.reason}));
        EXPECT_EQ(asker.boxes.last().icon, AskIcon::Error);
    }

    QStringList logged;
    QObject::connect(dialog.get(), &frmFsDialog::LogLine, [&logged](const QString &line) { logged << line; });
    const QString path = Write("1,PLANT-A TANK-01\r\n2,SECOND\r\n\r\n3,THIRD\r\n");
    ASSERT_TRUE(dialog->stationPage->ImportFrom(path));
    const QString report = LoadMessage(Msg::StationFileRead, {QDir::toNativeSeparators(path), "3", "2"});
    EXPECT_EQ(dialog->lblStatus->text(), report);
    // The same report goes to the status line and out through LogLine.
    EXPECT_EQ(logged, QStringList{report});
    EXPECT_EQ(Text(stations, 2, 1), QStringLiteral("THIRD"));
}

TEST_F(StationFileTest, InvalidImportedNamesTurnRedAndBlockOkAndExport)
{
    // 17 characters, a "*", and a name with a comma.
    const QString path = Write("1,ABCDEFGHIJKLMNOPQ\r\n2,A*B\r\n3,A,B\r\n");
    ASSERT_TRUE(dialog->stationPage->ImportFrom(path));
    EXPECT_TRUE(Red(stations, 0, 1));  // 17 characters
    EXPECT_TRUE(Red(stations, 1, 1));  // "*"
    EXPECT_TRUE(Red(stations, 2, 1));  // "A,B" comes back whole, and "," is not allowed
    EXPECT_FALSE(Red(stations, 3, 1)); // beyond the file: kept
    // A red name says why on the cell, and in the status line when edited.
    EXPECT_EQ(stations->item(1, 1)->toolTip(), LoadMessage(Msg::NameCharacters, {"16"}));
    EXPECT_EQ(stations->item(3, 1)->toolTip(), QString());
    auto *editor = OpenEditor<QLineEdit>(stations, 5, 1);
    ASSERT_NE(editor, nullptr);
    // setText bypasses the key filter, as a paste does, so the name is only checked when the edit
    // ends.
    editor->setText(QStringLiteral("PASTED*NAME")); // as a paste puts it
    Key(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Red(stations, 5, 1));
    EXPECT_EQ(dialog->lblStatus->text(), LoadMessage(Msg::NameCharacters, {"16"}));

    dialog->cmdOK_Click();
    // Red names refuse OK with a box naming the station list, and export writes no file; the
    // record is not touched.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(asker.boxes.last().text, LoadMessage(Msg::ImproperDataFound, {LoadMessage(Msg::StationList)}));
    const QString out = folder.filePath(QStringLiteral("out.csv"));
    EXPECT_FALSE(dialog->stationPage->ExportTo(out));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(record.StationList(0), QStringLiteral("PLANT-A TANK-01"));
}

TEST_F(StationFileTest, AnUnreadableFileChangesNothingAndIsReported)
{
    // The file does not exist: the grid keeps its names and an error box is shown.
    EXPECT_FALSE(dialog->stationPage->ImportFrom(folder.filePath(QStringLiteral("missing.csv"))));
    EXPECT_EQ(Text(stations, 4, 1), QStringLiteral("  LEAD-SP"));
    ASSERT_FALSE(asker.boxes.isEmpty());
    EXPECT_EQ(asker.boxes.last().icon, AskIcon::Error);
}

TEST_F(StationFileTest, ExportAndImportGiveTheSameListWithLeadingBlanks)
{
    const QString path = folder.filePath(QStringLiteral("Station.csv"));
    ASSERT_TRUE(dialog->stationPage->ExportTo(path));
    // The export confirms with a box.
    EXPECT_EQ(asker.boxes.last().text, LoadMessage(Msg::ExportComplete));
    const QStringList exported = dialog->stationPage->Names();
    // Changed after export, so the import must bring the exported name back.
    ASSERT_TRUE(EnterText(stations, 4, 1, "OTHER"));
    ASSERT_TRUE(dialog->stationPage->ImportFrom(path));
    EXPECT_EQ(dialog->stationPage->Names(), exported);
    EXPECT_EQ(Text(stations, 4, 1), QStringLiteral("  LEAD-SP"));
    // The list as it stands changes nothing.
    dialog->cmdOK_Click();
    // The imported list equals the record, so nothing counts as changed.
    EXPECT_EQ(dialog->ChangedStations(), 0);
    EXPECT_FALSE(record.Change_StationList(4));
}

// ---------------------------------------------------------------- the main window

TEST(DetailSettings, TheButtonHandsTheRecordOverAndLogsWhatWaits)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.started);
    ASSERT_TRUE(h.WaitConnected());
    bool read = false;
    // Reads the instrument into the window's record first.
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    const QString name4 = h.W().Record().StationList(4);
    int shown = 0;
    // Stands in for the dialog's exec: checks the dialog's state, edits station 7 and presses OK.
    h.asker.onExec = [&shown, name4](QDialog &d) {
        auto *dialog = qobject_cast<frmFsDialog *>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        ++shown;
        dialog->FirstActivate();
        EXPECT_TRUE(dialog->ValuesFromInstrument()); // the record was read
        EXPECT_EQ(Text(dialog->stationPage->vfgStation, 4, 1), name4);
        // Written into the cell directly, as no edit through the editor.
        SetCellText(dialog->stationPage->vfgStation, 7, 1, QStringLiteral(" B7"));
        dialog->cmdOK_Click();
        return dialog->result();
    };
    Ui(h.W()).cmdFactorySetting->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(h.W().Record().StationList(7), QStringLiteral(" B7"));
    // The log says what waits, here 0 settings and 1 station, and names the Update button.
    EXPECT_TRUE(Ui(h.W()).rtbLog->toPlainText().contains(LoadMessage(Msg::DetailSettingsPending, {"0", "1", Ui(h.W()).cmdOption[0]->text()})));

    // OK without edits: the entry still waits for "Update", and the line says so.
    Ui(h.W()).rtbLog->clear();
    h.asker.onExec = [](QDialog &d) {
        auto &dialog = static_cast<frmFsDialog &>(d);
        dialog.cmdOK_Click();
        EXPECT_EQ(dialog.ChangedStations(), 0);
        return dialog.result();
    };
    Ui(h.W()).cmdFactorySetting->click();
    EXPECT_TRUE(Ui(h.W()).rtbLog->toPlainText().contains(LoadMessage(Msg::DetailSettingsPending, {"0", "1", Ui(h.W()).cmdOption[0]->text()})));

    // Cancel: no line.
    h.asker.onExec = [](QDialog &d) { d.reject(); return int(QDialog::Rejected); };
    Ui(h.W()).rtbLog->clear();
    Ui(h.W()).cmdFactorySetting->click();
    EXPECT_TRUE(Ui(h.W()).rtbLog->toPlainText().trimmed().isEmpty());
}

TEST(DetailSettings, BeforeAReadTheDialogSaysItsValuesAreNotTheInstruments)
{
    // Not connected, so no read has happened before the dialog opens.
    MainWindowHarness h(false);
    bool notRead = false;
    h.asker.onExec = [&notRead](QDialog &d) {
        auto &dialog = static_cast<frmFsDialog &>(d);
        dialog.show();
        notRead = !dialog.ValuesFromInstrument() && !dialog.lblNotRead->isHidden();
        d.reject();
        return int(QDialog::Rejected);
    };
    Ui(h.W()).cmdFactorySetting->click();
    EXPECT_TRUE(notRead);
}

// The line "N settings wait" counts what the next "Update" sends; user gas
// edits that "Update" leaves out (no channel uses the user gas) are named as
// not written after OK, in the confirmation and after "Update", stay flagged,
// and go with the "Update" after the user gas is chosen.
TEST(DetailSettings, WaitingSettingsAreWhatUpdateSendsAndHeldUserGasEditsAreNamed)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.started);
    ASSERT_TRUE(h.WaitConnected());
    bool read = false;
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    const QString update = Ui(h.W()).cmdOption[0]->text();
    auto waitLine = [&h]() {
        // The message is formatted with "#" for its arguments, and the text before the first "#"
        // is the fixed start a waiting line begins with.
        for (const QString &line : Ui(h.W()).rtbLog->toPlainText().split(QLatin1Char('\n')))
            if (line.startsWith(LoadMessage(Msg::DetailSettingsPending, {"#", "#", "#"}).section(QLatin1Char('#'), 0, 0)))
                return line;
        return QString();
    };
    auto okWith = [&h](std::function<void(frmFsDialog &)> edit) {
        h.asker.onExec = [edit](QDialog &d) {
            auto &dialog = static_cast<frmFsDialog &>(d);
            dialog.show();
            edit(dialog);
            dialog.cmdOK_Click();
            return dialog.result();
        };
        Ui(h.W()).cmdFactorySetting->click();
    };

    // "Update" without edits, then OK without edits: nothing waits.
    h.W().cmdOption_Click(0);
    ASSERT_FALSE(h.asker.Showed(Msg::UploadFailed));
    Ui(h.W()).rtbLog->clear();
    okWith([](frmFsDialog &) {});
    EXPECT_EQ(waitLine(), QString());

    // A user gas edit while no channel uses the user gas.
    const QString held = LoadMessage(Msg::TextWithDetail, {LoadMessage(Msg::UserGasSetting, {"1", "c X"}) + QStringLiteral(": 1.0215 \u2192 1.25"),
                                            LoadMessage(Msg::UserGasUnused)});
    Ui(h.W()).rtbLog->clear();
    okWith([](frmFsDialog &dialog) {
        EXPECT_TRUE(EnterText(dialog.gasTablePage->vfgGasTbl, UserGas, Col(0, 8), "1.25"));
    });
    EXPECT_TRUE(Ui(h.W()).rtbLog->toPlainText().contains(held)) << Ui(h.W()).rtbLog->toPlainText().toStdString();
    // A held user gas edit is not counted as waiting.
    EXPECT_EQ(waitLine(), QString());

    h.asker.boxes.clear();
    Ui(h.W()).rtbLog->clear();
    // Update asks first, and its question names the held edit.
    h.W().cmdOption_Click(0);
    ASSERT_FALSE(h.asker.boxes.isEmpty());
    EXPECT_TRUE(h.asker.boxes.first().question);
    EXPECT_TRUE(h.asker.boxes.first().text.contains(held)) << h.asker.boxes.first().text.toStdString();
    const QString log = Ui(h.W()).rtbLog->toPlainText();
    // The held note comes after the upload-complete line.
    EXPECT_GT(log.indexOf(held), log.indexOf(LoadMessage(Msg::InstrumentUploadComplete).trimmed())) << log.toStdString();
    // The instrument kept the old coefficient, and the record keeps the flag.
    EXPECT_FLOAT_EQ(h.simulator->Snapshot().sensorTable[0].linear1[2], 1.0215f);
    EXPECT_TRUE(h.W().Record().Change_LSData(0));

    // The user gas becomes channel 1's gas: the next "Update" writes it.
    Ui(h.W()).rtbLog->clear();
    okWith([](frmFsDialog &dialog) {
        // Naming the user gas CH4 makes it channel 1's gas.
        EXPECT_TRUE(EnterText(dialog.gasTablePage->vfgGasTbl, UserGas, Col(0, 0), "CH4"));
    });
    EXPECT_FALSE(Ui(h.W()).rtbLog->toPlainText().contains(LoadMessage(Msg::UserGasUnused)));
    // Three settings wait: the name in both rows, and c X.
    EXPECT_EQ(waitLine(), LoadMessage(Msg::DetailSettingsPending, {"3", "0", update})); // the name of both rows, and c X
    h.W().cmdOption_Click(0);
    const kqsim::State after = h.simulator->Snapshot();
    EXPECT_FLOAT_EQ(after.sensorTable[0].linear1[2], 1.25f);
    EXPECT_EQ(after.sensorTable[0].name.trimmed(), QStringLiteral("CH4"));
    // Once sent, the flag is cleared.
    EXPECT_FALSE(h.W().Record().Change_LSData(0));
}

// The user's walk: open the dialog, click through every gas table cell
// without typing, OK, "Update": the instrument holds what it held, and the
// user gas was not sent, though channel 1 uses it.
class ClickThroughWalk : public ::testing::TestWithParam<Language>
{
};

TEST_P(ClickThroughWalk, ClickingThroughEveryCellAndUpdatingWritesNothingNew)
{
    MainWindowHarness h(true, GetParam());
    ASSERT_TRUE(h.started);
    // Every row gets the same name and values a fixed number of decimals would round.
    h.simulator->Modify([](kqsim::State &s) {
        for (auto &row : s.sensorTable) {
            row.name = QStringLiteral("CH4"); // channels 1 and 5 use the user gas
            row.ratio = 1.5f;
            row.linear1[0] = 1.23456789e-9f;
            row.linear2[1] = 0.4f;
        }
    });
    ASSERT_TRUE(h.WaitConnected());
    bool read = false;
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    // The instrument's whole state before the walk, to compare with after "Update".
    const QJsonObject before = h.simulator->Snapshot().ToJson();

    h.asker.onExec = [](QDialog &d) {
        auto &dialog = static_cast<frmFsDialog &>(d);
        dialog.show();
        QTableWidget *gases = dialog.gasTablePage->vfgGasTbl;
        dialog.SSTab1->setCurrentIndex(frmFsDialog::TabGasTable);
        for (int row = 1; row < factory::GasTableRows; ++row)
            for (int col = 1; col < factory::GasTableColumns; ++col)
                EXPECT_TRUE(DoubleClickAndClickAway(gases, row, col)) << row << "," << col;
        EXPECT_EQ(OpenEditorOf<QLineEdit>(gases), nullptr);
        dialog.cmdOK->click();
        return dialog.result();
    };
    Ui(h.W()).cmdFactorySetting->click();
    // Neither user gas row is flagged after OK.
    EXPECT_FALSE(h.W().Record().Change_LSData(0));
    EXPECT_FALSE(h.W().Record().Change_LSData(1));
    h.W().cmdOption_Click(0);
    ASSERT_FALSE(h.asker.Showed(Msg::UploadFailed));
    EXPECT_EQ(h.simulator->Snapshot().ToJson(), before);
    QFile log(h.W().Link()->LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The link log's frames: Update wrote the "AP" data but no "LS" data.
    const QByteArray frames = log.readAll();
    EXPECT_TRUE(frames.contains("AP,W,")); // "Update" ran
    EXPECT_FALSE(frames.contains("LS,W,"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ClickThroughWalk, ::testing::Values(Language::English, Language::Japanese),
                         [](const ::testing::TestParamInfo<Language> &info) {
                             // Test names show the language rather than an index.
                             return std::string(info.param == Language::English ? "English" : "Japanese");
                         });

TEST(DetailSettings, EditsSurviveOkUpdateAndARead)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.started);
    ASSERT_TRUE(h.WaitConnected());
    bool read = false;
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    const clsInstrument before = h.W().Record();

    h.asker.onExec = [](QDialog &d) {
        auto &dialog = static_cast<frmFsDialog &>(d);
        dialog.FirstActivate();
        QTableWidget *params = dialog.parameterPage->vfgDatas;
        QTableWidget *gases = dialog.gasTablePage->vfgGasTbl;
        QTableWidget *stations = dialog.stationPage->vfgStation;
        dialog.show();
        const QString latch = LoadMessage(Msg::Latch);
        // Picks whichever of Latch and Reset is not shown now, so the read back must differ from
        // the value before.
        EXPECT_TRUE(Choose(params, 2, ValueCol, Text(params, 2, ValueCol) == latch ? LoadMessage(Msg::Reset) : latch));
        EXPECT_TRUE(EnterText(params, 4, ValueCol, "77"));
        // Station 5 takes the name station 4 has, with its leading blanks.
        EXPECT_TRUE(EnterText(stations, 5, 1, "  LEAD-SP"));
        // The user gas becomes channel 0's gas, so "Update" sends it.
        EXPECT_TRUE(EnterText(gases, UserGas, Col(0, 0), "CH4"));
        EXPECT_TRUE(EnterText(gases, UserGas, Col(0, 8), "1.25"));
        dialog.cmdOK_Click();
        return dialog.result();
    };
    h.W().cmdFactorySetting_Click();
    ASSERT_EQ(h.W().Record().CalLimit(), 77);
    h.W().cmdOption_Click(0); // "Update"
    EXPECT_FALSE(h.asker.Showed(Msg::UploadFailed));

    // Read back into a clean record.
    h.W().Record().ClearDatas();
    read = false;
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    const clsInstrument &after = h.W().Record();
    EXPECT_NE(after.AlarmMode(), before.AlarmMode());
    EXPECT_EQ(after.CalLimit(), 77);
    // The name comes back with its leading blanks (the wire pads it to 16).
    EXPECT_TRUE(after.StationList(5).startsWith(QStringLiteral("  LEAD-SP"))) << after.StationList(5).toStdString();
    EXPECT_EQ(after.StationList(5).trimmed(), QStringLiteral("LEAD-SP"));
    EXPECT_EQ(after.LS_Name(0).trimmed(), QStringLiteral("CH4"));
    EXPECT_FLOAT_EQ(float(after.LS_Linear1_c(0)), 1.25f);
    // The untouched coefficient is compared at float precision, as the instrument stores it.
    EXPECT_FLOAT_EQ(float(after.LS_Linear1_a(0)), float(before.LS_Linear1_a(0)));
    // A station that was not edited comes back as it was.
    EXPECT_EQ(after.StationList(6), before.StationList(6));
}

} // namespace
