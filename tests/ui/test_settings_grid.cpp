// The settings grid: validation, snapping, read-only cells, red marking, the
// enable check box with the gas selection dialog, and the identity boxes.

#include "instrument/formatting.h"
#include "ui/calibration/gas_select_dialog.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

// Fixture for an unconnected window whose record is filled by StandardRecord and shown through
// RefreshStatus. The helpers read vfgOption cells directly; column 1 carries each channel's enable
// check box.
class GridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandardRecord(h.W().Record());
        h.W().RefreshStatus();
    }

    QString Cell(int row, int col) { return Ui(h.W()).vfgOption->item(row, col)->text(); }
    bool Ticked(int row) { return Ui(h.W()).vfgOption->item(row, 1)->checkState() == Qt::Checked; }
    // Changing the item's check state triggers the window's handler, so a test sees the same
    // questions and dialogs a user's click would.
    void SetTicked(int row, bool on)
    {
        Ui(h.W()).vfgOption->item(row, 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    MainWindowHarness h{false};
};

// ------------------------------------------------------------------ validation

struct EditCase
{
    const char *name;
    // 1 makes the oxygen channel alarm falling and 0 rising, which changes the limits an O2 level
    // may take.
    qint16 alarmO2;
    int row;
    int col;
    const char *typed;
    // What ValidateEdit must return; a refused edit also costs exactly one beep.
    bool refused;
    float stored;       // the record's value afterwards
    const char *shown;  // the editor text afterwards
};

// Maps a grid cell to its record field. Gas rows start at FirstGasRow, so row 2 is channel 0.
// Columns 2 to 5 are warning, alarm, STEL and TWA, and any other column is read as the span
// (AutoCalib) value.
float RecordValue(const clsInstrument &r, int row, int col)
{
    const int g = row - frmMain::FirstGasRow;
    switch (col) {
    case 2: return r.Warning(g);
    case 3: return r.Alarm(g);
    case 4: return r.Stel(g);
    case 5: return r.Twa(g);
    default: return r.AutoCalib(g);
    }
}

class GridEditTest : public GridTest, public ::testing::WithParamInterface<EditCase>
{
};

// ValidateEdit takes the text by pointer and may rewrite it: an accepted value comes back snapped,
// and a cleared value as "-----". A refused edit keeps the text as typed so the editor shows what
// was rejected.
TEST_P(GridEditTest, ValidatesSnapsAndStores)
{
    const EditCase &c = GetParam();
    clsInstrument &r = h.W().Record();
    r.AlarmO2(c.alarmO2);
    h.W().RefreshStatus();
    QString text = QString::fromLatin1(c.typed);
    EXPECT_EQ(h.W().ValidateEdit(c.row, c.col, &text), c.refused);
    EXPECT_FLOAT_EQ(RecordValue(r, c.row, c.col), c.stored);
    EXPECT_EQ(text, QString::fromLatin1(c.shown));
    EXPECT_EQ(h.asker.beeps, c.refused ? 1 : 0);
}

// Channel 0's alarm limit is 60% of scale. "60.4" snaps to 60 before the check and passes, while
// "61" is refused and the record keeps 50. For H2S, "10.3" snaps to the nearest half step, 10.5. A
// cleared level is refused yet stores NoValue, while a cleared span is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridEditTest,
    ::testing::Values(
        EditCase{"ch0_alarm_above_60pct_of_scale", 1, 2, 3, "61", true, 50, "61"},
        EditCase{"ch0_alarm_at_60pct", 1, 2, 3, "60", false, 60, "60"},
        EditCase{"ch0_alarm_snapped_before_the_check", 1, 2, 3, "60.4", false, 60, "60"},
        EditCase{"negative_snaps_to_zero", 1, 2, 2, "-1", false, 0, "0"},
        EditCase{"o2_falling_above_20_9", 1, 3, 2, "21.0", true, 19.5f, "21.0"},
        EditCase{"o2_falling_at_20_9", 1, 3, 2, "20.9", false, 20.9f, "20.9"},
        EditCase{"o2_rising_at_25", 0, 3, 3, "25.0", false, 25.0f, "25.0"},
        EditCase{"o2_rising_above_25", 0, 3, 3, "25.1", true, 18.0f, "25.1"},
        EditCase{"h2s_snapped_to_half_steps", 1, 4, 2, "10.3", false, 10.5f, "10.5"},
        EditCase{"h2s_stel_above_30", 1, 4, 4, "30.5", true, 15, "30.5"},
        EditCase{"co_twa_at_200", 1, 5, 5, " 200 ", false, 200, "200"},
        EditCase{"not_a_number", 1, 5, 2, "12a", true, 25, "12a"},
        EditCase{"cleared_level_stays_open", 1, 2, 2, "  ", true, NoValue, "-----"},
        EditCase{"cleared_span_accepted", 1, 2, 6, "", false, NoValue, "-----"},
        EditCase{"span_above_full_scale", 1, 2, 6, "100.5", true, 50, "100.5"},
        EditCase{"span_below_warning", 1, 2, 6, "9", true, 50, "9"},
        EditCase{"span_snapped", 1, 2, 6, "40.4", false, 40, "40"},
        EditCase{"o2_span_above_warning", 1, 3, 6, "20", true, 12, "20"}),
    [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

// Goes through the real editor. Return with a refused value leaves the editor as the cell's index
// widget; an accepted "45.4" closes it and stores 45.
TEST_F(GridTest, RefusedEditThroughTheEditorKeepsItOpen)
{
    QTableWidget *grid = Ui(h.W()).vfgOption;
    h.W().show();
    grid->setCurrentCell(2, 3);
    grid->editItem(grid->item(2, 3));
    auto *editor = grid->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("61"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    // Lets queued events run so the editor is closed or kept before indexWidget is checked.
    QCoreApplication::processEvents();
    const QModelIndex index = grid->model()->index(2, 3);
    EXPECT_EQ(grid->indexWidget(index), editor);
    EXPECT_FLOAT_EQ(h.W().Record().Alarm(0), 50);

    editor->setText(QStringLiteral("45.4"));
    QApplication::sendEvent(editor, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->indexWidget(index), nullptr);
    EXPECT_FLOAT_EQ(h.W().Record().Alarm(0), 45);
    EXPECT_EQ(Cell(2, 3), QStringLiteral("45"));
}

// Return on a cleared level is refused but puts "-----" into the editor. Escape then closes it,
// and the record already holds NoValue from that refused edit.
TEST_F(GridTest, CancelledEditShowsWhatTheRecordHolds)
{
    QTableWidget *grid = Ui(h.W()).vfgOption;
    h.W().show();
    grid->setCurrentCell(4, 3);
    grid->editItem(grid->item(4, 3));
    auto *editor = grid->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_EQ(editor->text(), QStringLiteral("-----"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(h.W().Record().Alarm(2), NoValue);
    EXPECT_EQ(Cell(4, 3), QStringLiteral("-----"));
    // An enabled channel without an alarm level cannot be written: red.
    EXPECT_TRUE(h.W().IsRedCell(4, 3));
}

// ------------------------------------------------------------------ display

TEST_F(GridTest, ShowsTheRecordWithDecimalsAndNoValueMarks)
{
    // Rows 0 and 1 are caption rows, with gas rows following from row 2.
    EXPECT_EQ(Cell(1, 2), LoadMessage(Msg::Warning));
    EXPECT_EQ(Cell(0, 3), LoadMessage(Msg::WarningAndAlarmPoint));
    EXPECT_EQ(Cell(2, 0), GasCaption(h.W().Record(), 0, true));
    EXPECT_EQ(Cell(3, 2), QStringLiteral("19.5"));
    EXPECT_EQ(Cell(3, 3), QStringLiteral("18.0"));
    EXPECT_EQ(Cell(2, 4), QStringLiteral("-----")); // not a ppm channel
    EXPECT_EQ(Cell(4, 4), QStringLiteral("15.0"));
    EXPECT_EQ(Cell(6, 2), QStringLiteral("-----"));
    EXPECT_TRUE(Ticked(2));
    // Channel 3 is row 5. Once its unit is VOL%, its STEL and TWA cells show "-----" like other
    // non-ppm channels.
    h.W().Record().GasUnit(3, QStringLiteral("VOL%"));
    h.W().RefreshStatus();
    EXPECT_EQ(Cell(5, 4), QStringLiteral("-----"));
    EXPECT_EQ(Cell(5, 5), QStringLiteral("-----"));
}

// Locking channel 3 fixes its check box cell (5, 1). The other fixed cells are the captions,
// channel 0's STEL and TWA, and row 6's levels. BeginEdit must open only non-fixed cells from
// column 2 on.
TEST_F(GridTest, ReadOnlyCellsRefuseEditing)
{
    Config().GasLocked[3] = true;
    h.W().RefreshStatus();
    struct Case
    {
        int row;
        int col;
        bool fixed;
    };
    const QList<Case> cases{
        {0, 2, true},  {1, 3, true},  {2, 4, true},  {2, 5, true},  {3, 4, true},
        {3, 5, true},  {6, 2, true},  {6, 3, true},  {6, 4, true},  {6, 5, true},
        {5, 1, true},  {2, 0, true},  {2, 2, false}, {2, 6, false}, {4, 4, false},
        {5, 5, false}, {6, 6, false}, {4, 1, false},
    };
    // Fixed cells are painted in the palette's Button colour, so any other background marks an
    // editable cell.
    const QColor fixedColour = h.W().palette().color(QPalette::Button);
    for (const Case &c : cases) {
        EXPECT_EQ(h.W().IsFixedCell(c.row, c.col), c.fixed) << c.row << "," << c.col;
        const QTableWidgetItem *item = Ui(h.W()).vfgOption->item(c.row, c.col);
        EXPECT_EQ(item->background().color() == fixedColour, c.fixed) << c.row << "," << c.col;
        // The check box column is ticked, never typed into.
        const bool typeable = !c.fixed && c.col >= 2;
        EXPECT_EQ(h.W().BeginEdit(c.row, c.col), typeable) << c.row << "," << c.col;
    }
}

TEST_F(GridTest, DoubtfulCellsTurnRed)
{
    clsInstrument &r = h.W().Record();
    // The standard record alone gives no red cell in any gas row.
    h.W().MarkDoubtfulCells();
    for (int row = 2; row < 7; ++row)
        for (int col = 0; col < 7; ++col)
            EXPECT_FALSE(h.W().IsRedCell(row, col)) << row << "," << col;

    // A warning above the alarm is accepted, but both cells turn red.
    QString text = QStringLiteral("60");
    // ValidateEdit returns false here, meaning the edit is accepted.
    EXPECT_FALSE(h.W().ValidateEdit(5, 2, &text));
    EXPECT_TRUE(h.W().IsRedCell(5, 2));
    EXPECT_TRUE(h.W().IsRedCell(5, 3));
    EXPECT_EQ(Ui(h.W()).vfgOption->item(5, 2)->foreground().color(), QColor(Qt::red));
    text = QStringLiteral("30");
    // Bringing the warning back below the alarm clears the red from both cells.
    EXPECT_FALSE(h.W().ValidateEdit(5, 2, &text));
    EXPECT_FALSE(h.W().IsRedCell(5, 2));
    EXPECT_FALSE(h.W().IsRedCell(5, 3));

    // Values out of range from the instrument, a span gas below the warning
    // level, and a missing level on an enabled channel only.
    r.Stel(2, 40);
    r.AutoCalib(3, 10);
    r.Warning(0, NoValue);
    r.Alarm(1, NoValue);
    r.GasEnabled(1, false);
    // Expected red cells: channel 2's STEL of 40 (row 4, col 4) is out of range; channel 3's span
    // of 10 (row 5, col 6) is below its warning; channel 0 (row 2, col 2) has no warning. Channel
    // 1 lost its alarm but is disabled, so (3, 3) stays plain.
    h.W().RefreshStatus();
    EXPECT_TRUE(h.W().IsRedCell(4, 4));
    EXPECT_FALSE(h.W().IsRedCell(4, 5));
    EXPECT_TRUE(h.W().IsRedCell(5, 6));
    EXPECT_TRUE(h.W().IsRedCell(2, 2));
    EXPECT_FALSE(h.W().IsRedCell(3, 3));
}

// ------------------------------------------------------------------ enable check box

TEST_F(GridTest, LockedChannelCannotBeSwitchedOff)
{
    // Channel 2 (row 4) is locked. Unticking it only shows an information box, and the tick and
    // the record stay as they were.
    Config().GasLocked[2] = true;
    h.W().RefreshStatus();
    SetTicked(4, false);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::SensorNotRemoved));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(Msg::SensorOnOff));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Information);
    EXPECT_TRUE(Ticked(4));
    EXPECT_TRUE(h.W().Record().GasEnabled(2));
}

TEST_F(GridTest, SwitchingOffAsksFirst)
{
    // Answering No keeps channel 3 on; the later Yes turns off channel 3 alone, without opening
    // the gas selection dialog.
    h.asker.answers = {false};
    SetTicked(5, false);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_TRUE(h.asker.boxes[0].question);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::SensorDisableConfirm));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(Msg::SensorDisable));
    EXPECT_TRUE(Ticked(5));
    EXPECT_TRUE(h.W().Record().GasEnabled(3));

    h.asker.answers = {true};
    SetTicked(5, false);
    EXPECT_FALSE(Ticked(5));
    EXPECT_FALSE(h.W().Record().GasEnabled(3));
    EXPECT_TRUE(h.W().Record().GasEnabled(2));
    EXPECT_EQ(h.asker.dialogs, 0);
}

// How the gas selection dialog is answered.
enum class GasAnswer { Cancel, AcceptWithoutChoice, ChooseFirst };

class GasChoiceTest : public GridTest, public ::testing::WithParamInterface<GasAnswer>
{
};

TEST_P(GasChoiceTest, SwitchingOnGoesThroughTheGasSelection)
{
    // Channel 1 starts disabled, named "OLD", with a rising O2 alarm, so any change after the
    // dialog is visible.
    clsInstrument &r = h.W().Record();
    r.GasEnabled(1, false);
    r.GasName(1, QStringLiteral("OLD"));
    r.AlarmO2(0);
    h.W().RefreshStatus();
    ASSERT_FALSE(Ticked(3));

    qint16 listedFor = -1;
    QStringList captions;
    // onExec stands in for running the modal dialog. It records the channel offered and the
    // visible captions, clicks as the parameter says, and returns the dialog's result to the
    // caller.
    h.asker.onExec = [&](QDialog &dialog) {
        auto &select = dynamic_cast<frmGasSel &>(dialog);
        listedFor = select.GasNo();
        for (int k = 0; k < frmGasSel::OptionCount; ++k)
            if (select.OptionVisible(k))
                captions << select.OptionCaption(k);
        switch (GetParam()) {
        case GasAnswer::Cancel: select.cmdGasSel[1]->click(); break;
        case GasAnswer::AcceptWithoutChoice: select.cmdGasSel[0]->click(); break;
        case GasAnswer::ChooseFirst:
            select.optGasList[0]->click();
            select.cmdGasSel[0]->click();
            break;
        }
        return dialog.result();
    };
    SetTicked(3, true);

    EXPECT_EQ(h.asker.dialogs, 1);
    EXPECT_EQ(listedFor, 1);
    EXPECT_EQ(captions, QStringList{QStringLiteral("O2(40.0VOL%)")});
    // Cancel and OK without a choice both leave the channel off and its name and alarm direction
    // untouched.
    if (GetParam() != GasAnswer::ChooseFirst) {
        EXPECT_FALSE(Ticked(3));
        EXPECT_FALSE(r.GasEnabled(1));
        EXPECT_EQ(r.GasName(1), QStringLiteral("OLD"));
        EXPECT_EQ(r.AlarmO2(), 0);
        return;
    }
    EXPECT_TRUE(Ticked(3));
    EXPECT_TRUE(r.GasEnabled(1));
    EXPECT_EQ(r.GasName(1), QStringLiteral("O2"));
    EXPECT_EQ(r.AlarmO2(), 1); // an oxygen channel alarms falling
    EXPECT_EQ(Cell(3, 0), QStringLiteral("O2(40.0VOL%)"));
    EXPECT_EQ(Cell(3, 2), QStringLiteral("19.5"));
    EXPECT_EQ(Cell(3, 3), QStringLiteral("18.0"));
    EXPECT_EQ(Cell(3, 6), QStringLiteral("12.0"));
}

INSTANTIATE_TEST_SUITE_P(Answers, GasChoiceTest,
                         ::testing::Values(GasAnswer::Cancel, GasAnswer::AcceptWithoutChoice,
                                           GasAnswer::ChooseFirst),
                         [](const ::testing::TestParamInfo<GasAnswer> &info) {
                             // ChooseFirst breaks out to the single return after the switch, so
                             // every value gives a name.
                             switch (info.param) {
                             case GasAnswer::Cancel: return std::string("Cancel");
                             case GasAnswer::AcceptWithoutChoice: return std::string("AcceptWithoutChoice");
                             case GasAnswer::ChooseFirst: break;
                             }
                             return std::string("ChooseFirst");
                         });

// ------------------------------------------------------------------ identity boxes

void Type(QWidget *box, const QString &text)
{
    // Each character is sent as a key press with key code 0 and only its text, which is what the
    // box's key filter inspects.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(box, &press);
    }
}

// Serial box: lower case is upper-cased, and "-" and "*" pass. Each of "_", "/" and "{" is dropped
// with a beep. 5 + 15 characters fill the 20-character limit, so "r" is the fourth beep.
TEST_F(GridTest, IdentityBoxesFilterKeys)
{
    QLineEdit *serial = Ui(h.W()).txtOption[0];
    serial->clear();
    Type(serial, QStringLiteral("ab-1*"));
    EXPECT_EQ(serial->text(), QStringLiteral("AB-1*"));
    EXPECT_EQ(h.asker.beeps, 0);
    Type(serial, QStringLiteral("_/{"));
    EXPECT_EQ(serial->text(), QStringLiteral("AB-1*"));
    EXPECT_EQ(h.asker.beeps, 3);
    Type(serial, QStringLiteral("cdefghijklmnopq"));
    EXPECT_EQ(serial->text().size(), 20);
    Type(serial, QStringLiteral("r"));
    EXPECT_EQ(serial->text().size(), 20);
    EXPECT_EQ(h.asker.beeps, 4);

    // A 16-character box takes 16.
    QLineEdit *user = Ui(h.W()).txtOption[2];
    user->clear();
    // Seventeen characters are typed, so the "g" is dropped at the 16-character limit.
    Type(user, QStringLiteral("0123456789abcdefg"));
    EXPECT_EQ(user->text(), QStringLiteral("0123456789ABCDEF"));
}

TEST_F(GridTest, LeavingAnIdentityBoxStoresOrReverts)
{
    clsInstrument &r = h.W().Record();
    r.UserID(QStringLiteral("OLD USER"));
    Ui(h.W()).txtOption[2]->setText(QStringLiteral("new user-1"));
    // Losing focus stores the box's text upper-cased.
    h.W().txtOption_LostFocus(2);
    EXPECT_EQ(r.UserID(), QStringLiteral("NEW USER-1"));

    Ui(h.W()).txtOption[1]->setText(QStringLiteral("BAD_STATION"));
    const QString before = r.StationID();
    // "BAD_STATION" holds a refused "_", so the record keeps its station and the box reverts to
    // it.
    h.W().txtOption_LostFocus(1);
    EXPECT_EQ(r.StationID(), before);
    EXPECT_EQ(Ui(h.W()).txtOption[1]->text(), before);

    Ui(h.W()).txtOption[0]->setText(QString(21, QLatin1Char('A')));
    h.W().txtOption_LostFocus(0);
    // 21 characters exceed the serial box's 20, so the text is not stored.
    EXPECT_NE(r.SerialNo(), QString(21, QLatin1Char('A')));
}

TEST_F(GridTest, ChoosingInTheComboBoxesStoresIntoTheRecord)
{
    clsInstrument &r = h.W().Record();
    // Combo index to seconds: 0 is 10, 4 is 180, 6 is 600. Each pass resets the value to 1 and
    // clears the change flags, so both the new value and Change_Interval prove that this
    // activation stored it.
    const struct
    {
        int index;
        qint16 seconds;
    } intervals[] = {{0, 10}, {4, 180}, {6, 600}};
    for (const auto &c : intervals) {
        r.Intervals(1);
        r.ClearChangeFlags();
        emit Ui(h.W()).cmbInterval->activated(c.index);
        EXPECT_EQ(r.Intervals(), c.seconds) << "index " << c.index;
        EXPECT_TRUE(r.Change_Interval()) << "index " << c.index;
    }

    // Entries 0, 17 and 255 cover both ends of the station list; activating an entry copies it
    // into StationID and into the station box.
    r.StationList(0, QStringLiteral("FIRST"));
    r.StationList(17, QStringLiteral("TANK 18"));
    r.StationList(255, QStringLiteral("LAST"));
    r.StationID(QStringLiteral("NONE"));
    h.W().RefreshStatus();
    for (int k : {17, 255, 0}) {
        r.ClearChangeFlags();
        emit Ui(h.W()).cmbStation->activated(k);
        EXPECT_EQ(r.StationID(), r.StationList(k)) << "entry " << k;
        EXPECT_EQ(Ui(h.W()).txtOption[1]->text(), r.StationList(k)) << "entry " << k;
        EXPECT_TRUE(r.Change_StationID()) << "entry " << k;
    }
}

// ------------------------------------------------------------------ gas selection dialog

class GasSelectTest : public ::testing::Test
{
protected:
    // Every LI row gets a name G<row> at 100 %LEL with no decimals. Row 3's dashes and row 20's
    // blanks make rows that must be hidden, and LS entries 0 and 1 feed the extra last option.
    void SetUp() override
    {
        ResetConfigState();
        FillBuiltInGasTypes();
        for (int row = 1; row < clsInstrument::LiRows; ++row) {
            record.LI_Name(row, QStringLiteral("G%1").arg(row));
            record.LI_Unit(row, QStringLiteral("%LEL"));
            record.LI_FullScale(row, 100);
            record.LI_Point(row, 0);
        }
        record.LI_Name(3, QStringLiteral("----------"));
        record.LI_Name(20, QStringLiteral("   "));
        record.LS_Name(0, QStringLiteral("SPECIAL"));
        record.LS_Unit(0, QStringLiteral("VOL%"));
        record.LS_FullScale(0, 5);
        record.LS_Point(0, 2);
        record.LS_Name(1, QStringLiteral("OTHER"));
        record.LS_Unit(1, QStringLiteral("%LEL"));
        record.LS_FullScale(1, 100);
    }
    clsInstrument record;
};

TEST_F(GasSelectTest, CombustibleChannelsListTheirHcRows)
{
    struct Case
    {
        qint16 channel;
        int firstRow;
        int hiddenOption; // the row named "---" or blank
        QString lastCaption;
    };
    // Channel 0 lists LI rows 1 to 15 and channel 4 rows 16 to 30, so the hidden row 3 is option 2
    // and row 20 is option 4. Option 15 shows the LS entry: full scale 5 with 2 decimals gives
    // "5.00", and 100 with none gives "100".
    for (const Case &c : {Case{0, 1, 2, "SPECIAL(5.00VOL%)"}, Case{4, 16, 4, "OTHER(100%LEL)"}}) {
        frmGasSel dialog(record);
        dialog.GasNo(c.channel);
        for (int k = 0; k < 15; ++k) {
            EXPECT_EQ(dialog.OptionVisible(k), k != c.hiddenOption) << c.channel << " " << k;
            if (k != c.hiddenOption) {
                EXPECT_EQ(dialog.OptionCaption(k),
                          QStringLiteral("G%1(100%LEL)").arg(c.firstRow + k));
            }
        }
        EXPECT_TRUE(dialog.OptionVisible(15));
        EXPECT_EQ(dialog.OptionCaption(15), c.lastCaption);
    }
}

TEST_F(GasSelectTest, LinearisationOptionHiddenWhenBlankOrAlreadyListed)
{
    {
        // A blank LS name hides option 15.
        record.LS_Name(0, QStringLiteral("  "));
        frmGasSel dialog(record);
        dialog.GasNo(0);
        EXPECT_FALSE(dialog.OptionVisible(15));
    }
    {
        // " G7 " matches row 7's name after trimming, so channel 0 already lists it.
        record.LS_Name(0, QStringLiteral(" G7 "));
        frmGasSel dialog(record);
        dialog.GasNo(0);
        EXPECT_FALSE(dialog.OptionVisible(15));
        dialog.GasNo(4); // rows 16..30 do not carry "G7": the row 1 option shows
        EXPECT_TRUE(dialog.OptionVisible(15));
    }
}

TEST_F(GasSelectTest, OtherChannelsListEnabledGasTypes)
{
    // Enabling channel 3's type slot 2 as NO2 makes options 0 (a built-in CO) and 2 visible. Full
    // scale 20 with 1 decimal shows as "20.0".
    GasTypeTable()[3][2] = GasTypeEntry{};
    GasTypeTable()[3][2].Enabled = true;
    GasTypeTable()[3][2].Name = QStringLiteral("NO2");
    GasTypeTable()[3][2].Unit = QStringLiteral("ppm");
    GasTypeTable()[3][2].FullScale = 20;
    GasTypeTable()[3][2].Points = 1;
    frmGasSel dialog(record);
    dialog.GasNo(3);
    QList<int> visible;
    for (int k = 0; k < frmGasSel::OptionCount; ++k)
        if (dialog.OptionVisible(k))
            visible << k;
    EXPECT_EQ(visible, (QList<int>{0, 2}));
    EXPECT_EQ(dialog.OptionCaption(0), QStringLiteral("CO(500ppm)"));
    EXPECT_EQ(dialog.OptionCaption(2), QStringLiteral("NO2(20.0ppm)"));
}

// OK sets Flags even though no option was chosen, leaving SelNum at -1. Choosing option 5 sets
// SelNum to 5, and Cancel clears Flags.
TEST_F(GasSelectTest, AcceptingWithoutAChoiceLeavesSelNumUnset)
{
    frmGasSel dialog(record);
    dialog.GasNo(2);
    dialog.cmdGasSel[0]->click();
    EXPECT_TRUE(dialog.Flags());
    EXPECT_EQ(dialog.SelNum(), -1);

    frmGasSel second(record);
    second.GasNo(0);
    second.optGasList[5]->click();
    EXPECT_EQ(second.SelNum(), 5);
    second.cmdGasSel[1]->click();
    EXPECT_FALSE(second.Flags());
}

} // namespace
