/*
 * Runs zero, span and nitrogen calibrations of the connected instrument and shows a five-row grid.
 * Each row has the channel, its select box, its span gas concentration (editable), its live
 * reading and whether that reading is stable. The calibration record and the channel selection
 * live at file scope, behind CalibrationRecord and CalSelected. FirstActivate fills them from the
 * instrument after the window is first shown, and then starts the readings. Each
 * Refresh_InstMoment call feeds the grid and the trend chart. Every run follows BeginRun, then the
 * link command, then EndRun, which writes the calibration record and the history event;
 * SetCalibResult then builds the text that cmdCal_Click shows when m_result is set. The range
 * button moves into a range state for nitrogen calibration; EndRange, the exit button or reject
 * leave it.
 */
#include "ui/calibration/calibration_dialog.h"

#include "app/app_state.h"
#include "history/history_event.h"
#include "ui/common/history_log.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/span_text.h"
#include "link/kqif.h"
#include "ui/common/trend_chart.h"
#include "ui/calibration/upload_calib_dialog.h"
#include "ui/common/window_host.h"
#include "ui/common/window_openers.h"
#include "ui/common/upload_dialog.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shared by every use of the window through CalibrationRecord(). It outlives each dialog, and
// FirstActivate fills it again each time.
clsInstrument g_calibrationRecord;
// One selection flag per channel, read and written only through CalSelected.
std::array<bool, 5> g_calSelected{};

// The current date and time as text, for the link's log lines.
QString Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// Shown in the concentration cell of a channel that cannot be calibrated.
const QString Dashes = QStringLiteral("-----");

// Colours of the "stable" column and of the rows that cannot be calibrated.
const QColor StableColor(200, 240, 200);
// Background of the stable cell while the reading is not yet stable.
const QColor SettlingColor(255, 240, 200);
// Background of every cell in a row that cannot be calibrated.
const QColor DisabledRowColor(224, 224, 224);

// The grid: typing never moves the current cell (no keyboard search), so a
// key typed on a row that takes no typing does nothing.
class CalibrationGrid : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;
    void keyboardSearch(const QString &) override {}
};

// Editor of the concentration cells: the edit is checked when committed, and
// a refused edit keeps the editor open, its reason shown, until corrected or
// reverted (Escape).
class CalibrationCellDelegate : public QStyledItemDelegate
{
public:
    // The grid is the Qt parent, so it owns and deletes the delegate.
    CalibrationCellDelegate(frmCalibration *owner, QTableWidget *grid)
        : QStyledItemDelegate(grid), m_owner(owner), m_grid(grid)
    {
    }

    // Opens an editor only for the concentration column, and only where BeginEdit allows it.
    // Returning nullptr leaves the cell uneditable. The row is kept on the editor because
    // eventFilter gets only the widget.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        if (index.column() != frmCalibration::ColAutoCal ||
            !m_owner->BeginEdit(index.row(), index.column()))
            return nullptr;
        auto *editor = new QLineEdit(parent);
        editor->setProperty("kqRow", index.row());
        editor->setFrame(false);
        editor->setAlignment(Qt::AlignCenter);
        return editor;
    }

    // The editor's text is ignored: eventFilter has already validated it into the record, so the
    // cell is rewritten from the record.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The record holds the value; the cell shows it formatted.
        if (QTableWidgetItem *item = m_grid->item(index.row(), index.column()))
            item->setText(m_owner->CellText(index.row(), index.column()));
    }

protected:
    // Treats focus-out, Return, Enter, Tab and Backtab as a commit. ValidateEdit returns true when
    // it refuses the text; the event is then swallowed, so the editor stays open with its text
    // selected and the reason in its tooltip. Escape is not a commit here, so the base class
    // handles it and reverts the edit.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QLineEdit *>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        bool commit = event->type() == QEvent::FocusOut;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            commit = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                     key == Qt::Key_Backtab;
        }
        if (commit) {
            QString text = editor->text();
            const int row = editor->property("kqRow").toInt();
            if (m_owner->ValidateEdit(row, frmCalibration::ColAutoCal, &text)) {
                Asker().Beep();
                editor->setToolTip(m_owner->RefusalReason());
                m_owner->EditorRefused(row, m_owner->RefusalReason());
                editor->selectAll();
                return true;
            }
            // An accepted edit shows the formatted value before the base class commits and closes.
            editor->setText(text);
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    frmCalibration *m_owner;
    QTableWidget *m_grid;
};

// Maps a run kind to its chart mark. Every kind other than Span and Nitrogen gets the zero mark.
ReadingTrend::MarkKind MarkKindOf(CalibrationKind kind)
{
    switch (kind) {
    case CalibrationKind::Span: return ReadingTrend::MarkKind::Span;
    case CalibrationKind::Nitrogen: return ReadingTrend::MarkKind::Nitrogen;
    default: return ReadingTrend::MarkKind::Zero;
    }
}

} // namespace

clsInstrument &CalibrationRecord()
{
    return g_calibrationRecord;
}

// Out-of-range channels read as not selected.
bool CalSelected(int i)
{
    return i >= 0 && i < 5 && g_calSelected[size_t(i)];
}

// Out-of-range channels are ignored.
void CalSelected(int i, bool selected)
{
    if (i >= 0 && i < 5)
        g_calSelected[size_t(i)] = selected;
}

// ------------------------------------------------------------------ load

frmCalibration::frmCalibration(WindowHost *main, QWidget *parent)
    : QDialog(parent ? parent : main->HostWindow()), m_main(main), m_link(main->Link())
{
    setObjectName(QStringLiteral("frmCalibration"));
    setWindowTitle(LoadMessage(Msg::CalibrationTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    BuildControls();
    ApplySharedFont(this);

    // Readings start only after the first activation's reads: a reading
    // poll during those reads would end them.
    m_main->CalibrationWindowOpen(true);
    m_link->Cancel(false);
    m_firstActivation = true;
    StartLinkWatch();
}

// After reject has run (m_leaving set), it has already stopped the readings and released the flag,
// so they are not repeated here.
frmCalibration::~frmCalibration()
{
    if (!m_leaving) {
        m_main->CalibrationWindowOpen(false);
        m_link->RunDensty(false);
    }
}

void frmCalibration::BuildControls()
{
    vfgCal = new CalibrationGrid(Rows, GridCols, this);
    vfgCal->setObjectName(QStringLiteral("vfgCal"));
    // The header message holds the column titles separated by '|'. The stable column's title is
    // appended after them.
    QStringList titles = LoadMessage(Msg::CalibrationGridHeader).split(QLatin1Char('|'));
    titles << LoadMessage(Msg::StableHeader);
    vfgCal->setHorizontalHeaderLabels(titles);
    vfgCal->verticalHeader()->setVisible(false);
    vfgCal->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key starts editing in an editable cell. CalibrationGrid stops a key typed elsewhere from
    // moving the current cell.
    vfgCal->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    vfgCal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vfgCal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *delegate = new CalibrationCellDelegate(this, vfgCal);
    vfgCal->setItemDelegate(delegate);
    // An editor that closes (accepted or reverted) no longer holds refused text.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { EditorRefused(-1, QString()); });
    vfgCal->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vfgCal->horizontalHeader()->setSectionResizeMode(ColGas, QHeaderView::Stretch);
    // Creates every cell up front, so later vfgCal->item calls always find one.
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < GridCols; ++c)
            SetItem(r, c, QString(), false);
    // itemChanged also fires for changes the code makes. m_guard is set while WriteRow and
    // Refresh_InstMoment write cells, so only a user's toggle reaches SelectionChanged.
    connect(vfgCal, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_guard && item->column() == ColSelect)
            SelectionChanged();
    });

    fraCal = new QGroupBox(LoadMessage(Msg::CalibrationButton), this);
    fraCal->setObjectName(QStringLiteral("fraCal"));
    auto *buttons = new QVBoxLayout(fraCal);
    const int captions[4] = {Msg::Zero, Msg::Span, Msg::SetRange, Msg::ExitCalibration};
    for (int i = 0; i < 4; ++i) {
        cmdCal[size_t(i)] = new QPushButton(LoadMessage(captions[i]), fraCal);
        cmdCal[size_t(i)]->setObjectName(QStringLiteral("cmdCal%1").arg(i));
        cmdCal[size_t(i)]->setAutoDefault(false);
        cmdCal[size_t(i)]->setMinimumHeight(32);
        buttons->addWidget(cmdCal[size_t(i)]);
        // The button's index is passed to cmdCal_Click, which dispatches it.
        connect(cmdCal[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdCal_Click(i); });
    }
    buttons->addStretch(1);
    // Wide enough for every caption the buttons take, so the layout does
    // not shift when the range state changes them.
    int widest = 0;
    // Includes the two range-state captions that RangeButton and EndRange swap in; 32 pixels are
    // added for padding.
    for (int message : {Msg::Zero, Msg::Span, Msg::SetRange, Msg::ExitCalibration, Msg::N2Cal, Msg::N2CalEnd})
        widest = std::max(widest, cmdCal[0]->fontMetrics().horizontalAdvance(LoadMessage(message)));
    for (QPushButton *button : cmdCal)
        button->setMinimumWidth(widest + 32);

    // The grid shows its five rows, no more.
    int height = vfgCal->horizontalHeader()->sizeHint().height() + 2 * vfgCal->frameWidth();
    for (int r = 0; r < Rows; ++r)
        height += vfgCal->rowHeight(r);
    vfgCal->setFixedHeight(height);

    m_chart = new TrendChart(this);
    auto *legend = new QLabel(LoadMessage(Msg::CalibrationChartHelp), this);
    legend->setObjectName(QStringLiteral("lblMarks"));
    legend->setWordWrap(true);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    // Hidden at start; it holds status and failure text.
    lblStatus->setVisible(false);

    auto *top = new QHBoxLayout;
    top->addWidget(vfgCal, 1, Qt::AlignTop);
    top->addWidget(fraCal);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblStatus);
    layout->addWidget(m_chart, 1);
    layout->addWidget(legend);
    resize(900, 640);
}

// The zero-delay timer runs FirstActivate once control is back in the event loop, after the window
// is on screen.
void frmCalibration::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_firstActivation)
        QTimer::singleShot(0, this, &frmCalibration::FirstActivate);
}

// The flag is checked again because more than one queued call can arrive if the window is shown
// twice before the first runs. Readings start only at the end, after the instrument reads.
void frmCalibration::FirstActivate()
{
    if (!m_firstActivation)
        return;
    m_firstActivation = false;
    clsInstrument &cal = CalibrationRecord();
    if (m_link->Connected()) {
        // What the record, the certificate and the result name comes from
        // the instrument, never from the main window's editable fields.
        cal.ClearDatas();
        m_link->GetCalibrationIdentity(&cal);
        m_link->GetGasInfo(&cal);
        m_link->GetAutoCalDensty(&cal);
    } else {
        // Nothing to read from: the main window's record stands in, for
        // display only (the calibration buttons need the instrument).
        cal = m_main->Record();
    }
    for (int g = 0; g < Rows; ++g) {
        m_usable[size_t(g)] = IsCalibrationUsable(cal, g);
        // Without a preselection every usable channel is selected. With one, a usable channel is
        // selected only if it is preselected: for example {false, true, false, false, false}
        // selects only channel 1, and only if it is usable.
        CalSelected(g, m_usable[size_t(g)] && (!m_preselected || (*m_preselected)[size_t(g)]));
    }
    FillGrid();
    m_link->RunDensty(true);
    RefreshLinkState();
}

// ------------------------------------------------------------------ grid

void frmCalibration::SetItem(int row, int col, const QString &text, bool editable)
{
    // Creates the cell if needed and resets its flags on every call. This also drops the checkable
    // flag, so WriteRow adds it back after calling this.
    QTableWidgetItem *item = vfgCal->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        vfgCal->setItem(row, col, item);
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setText(text);
    item->setTextAlignment(col == ColGas ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
}

// Text for any cell, taken from the shared record and the live readings. Rows out of range, and
// the select column, give empty text.
QString frmCalibration::CellText(int row, int col) const
{
    if (row < 0 || row >= Rows)
        return QString();
    const clsInstrument &cal = CalibrationRecord();
    switch (col) {
    case ColGas: return GasCaption(cal, row, true);
    case ColAutoCal:
        return Usable(row) ? FormatReading(cal.AutoCalib(row), cal.GasPoint(row), false) : Dashes;
    case ColReading: return FormatReading(Reading(row), cal.GasPoint(row), false);
    case ColStable:
        if (!Usable(row))
            return QString();
        return LoadMessage(IsStableShown(row) ? Msg::Stable : Msg::Settling);
    default: return QString();
    }
}

bool frmCalibration::IsStableShown(int g) const
{
    // A channel is shown as stable only if it is usable, a reading came within StableAgeTicks, and
    // the chart's trend says it is stable.
    return Usable(g) && ReadingYoungerThan(StableAgeTicks) && m_chart->Trend().IsStable(g);
}

bool frmCalibration::ReadingYoungerThan(quint64 ticks) const
{
    // False until the first reading arrives. The age is the link's tick count minus the tick of
    // the last reading.
    return m_haveReading && m_link->TotalTicks() - m_readingTick < ticks;
}

// Rewrites one row and its chart channel from the record. The guard keeps these writes from
// counting as selection changes.
void frmCalibration::WriteRow(int g)
{
    const bool usable = Usable(g);
    m_guard = true;
    SetItem(g, ColGas, CellText(g, ColGas), false);
    SetItem(g, ColSelect, QString(), false);
    QTableWidgetItem *box = vfgCal->item(g, ColSelect);
    if (usable) {
        box->setFlags(box->flags() | Qt::ItemIsUserCheckable);
        box->setCheckState(CalSelected(g) ? Qt::Checked : Qt::Unchecked);
    } else {
        // Removing the check state data stops an unusable row from drawing a box at all.
        box->setData(Qt::CheckStateRole, QVariant());
    }
    SetItem(g, ColAutoCal, CellText(g, ColAutoCal), usable);
    SetItem(g, ColReading, CellText(g, ColReading), false);
    SetItem(g, ColStable, CellText(g, ColStable), false);
    for (int c = 0; c < GridCols; ++c) {
        QTableWidgetItem *item = vfgCal->item(g, c);
        if (!usable)
            item->setBackground(DisabledRowColor);
        else if (c == ColStable)
            item->setBackground(IsStableShown(g) ? StableColor : SettlingColor);
        else
            item->setBackground(QBrush());
    }
    m_guard = false;

    const clsInstrument &cal = CalibrationRecord();
    TrendChart::ChannelInfo info;
    info.usable = usable;
    info.name = cal.GasName(g);
    info.unit = cal.GasUnit(g);
    info.fullScale = cal.GasFullScale(g);
    info.decimals = cal.GasPoint(g);
    m_chart->Configure(g, info);
}

void frmCalibration::FillGrid()
{
    for (int g = 0; g < Rows; ++g)
        WriteRow(g);
}

// Allows the box and the concentration in usable rows only, and rejects out-of-range cells.
bool frmCalibration::BeginEdit(int row, int col)
{
    if (row < 0 || row >= Rows || col < 0 || col >= GridCols)
        return false;
    // The box is toggled and the concentration typed, in usable rows only.
    return Usable(row) && (col == ColSelect || col == ColAutoCal);
}

// Returns true only when the text is refused, with the reason in m_refusalReason. When it returns
// false, the edit was accepted or reverted, and *editText holds what the cell should show.
bool frmCalibration::ValidateEdit(int row, int col, QString *editText)
{
    if (!editText || col != ColAutoCal || !BeginEdit(row, col))
        return false;
    clsInstrument &cal = CalibrationRecord();
    const int g = row;
    const QString text = editText->trimmed();
    m_refusalReason.clear();
    // Text with dashes is the placeholder itself, so the cell reverts to its current value.
    if (text.contains(QLatin1String("--"))) {
        *editText = CellText(row, col);
        return false;
    }
    if (text.isEmpty()) {
        // No span gas concentration: the channel can no longer be spanned,
        // so it is taken out of the selection at once.
        cal.AutoCalib(g, NoValue);
        m_usable[size_t(g)] = false;
        CalSelected(g, false);
        WriteRow(g);
        *editText = CellText(row, col);
        return false;
    }
    if (!IsNumeric(text)) {
        m_refusalReason = LoadMessage(Msg::EnterNumber);
        return true;
    }
    const float value = float(ToNumber(text));
    // Example: with a full scale of 100, "120" is refused with the allowed range 0 to 100, shown
    // in the channel's decimals.
    if (value < 0 || value > cal.GasFullScale(g)) {
        m_refusalReason = LoadMessage(Msg::AllowedRange, {FormatReading(0, cal.GasPoint(g), false),
                                              FormatReading(cal.GasFullScale(g), cal.GasPoint(g), false)});
        return true;
    }
    if (!IsAtWarningLevel(g, value, cal)) {
        m_refusalReason = LoadMessage(Msg::SpanBelowWarning);
        return true;
    }
    // The value is stored rounded to the channel's GasDesit step.
    cal.AutoCalib(g, RoundToStep(value, cal.GasDesit(g)));
    *editText = CellText(row, col);
    return false;
}

// Reads every box again; a box in an unusable row never counts.
void frmCalibration::SelectionChanged()
{
    for (int g = 0; g < Rows; ++g) {
        QTableWidgetItem *box = vfgCal->item(g, ColSelect);
        CalSelected(g, Usable(g) && box && box->checkState() == Qt::Checked);
    }
}

// The last live reading for the channel, or NoValue once no reading has come within
// ReadingAgeTicks.
float frmCalibration::Reading(int g) const
{
    // A reading that stopped coming is no reading.
    if (!ReadingYoungerThan(ReadingAgeTicks))
        return NoValue;
    return m_main->LiveReadings()[size_t(g)];
}

// The chart's time in milliseconds. It comes from the m_clock hook if set, otherwise from one
// timer that starts on the first call and is shared by every window.
qint64 frmCalibration::NowMs() const
{
    if (m_clock)
        return m_clock();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

// Takes the host's current readings, notes the link tick they came at, adds them to the chart, and
// updates the reading and stable cells under the guard.
void frmCalibration::Refresh_InstMoment()
{
    const std::array<float, 5> readings = m_main->LiveReadings();
    m_haveReading = true;
    m_readingTick = m_link->TotalTicks();
    m_chart->AddReadings(NowMs(), readings);
    m_guard = true;
    for (int g = 0; g < Rows; ++g) {
        if (QTableWidgetItem *item = vfgCal->item(g, ColReading))
            item->setText(CellText(g, ColReading));
        if (QTableWidgetItem *item = vfgCal->item(g, ColStable)) {
            item->setText(CellText(g, ColStable));
            if (Usable(g))
                item->setBackground(IsStableShown(g) ? StableColor : SettlingColor);
        }
    }
    m_guard = false;
    if (m_awaitAfter) {
        // The first reading after a run is its "after" value.
        m_awaitAfter = false;
        for (int g = 0; g < Rows; ++g)
            if (m_lastRun.involved[size_t(g)])
                m_lastRun.after[size_t(g)] = readings[size_t(g)];
    }
    vfgCal->viewport()->update();
}

// ------------------------------------------------------------------ runs

void frmCalibration::BeginRun(CalibrationKind kind)
{
    m_awaitAfter = false;
    m_failure.clear();
    ShowStatus();
    m_lastRun = CalibrationRun();
    m_lastRun.when = QDateTime::currentDateTime();
    m_lastRun.kind = kind;
    const clsInstrument &cal = CalibrationRecord();
    for (int g = 0; g < Rows; ++g) {
        bool involved = false;
        switch (kind) {
        // The instrument zeroes every enabled channel, span gas or not.
        case CalibrationKind::Zero: involved = cal.GasEnabled(g); break;
        case CalibrationKind::Span: involved = CalSelected(g); break;
        // Any other kind, such as Nitrogen, covers channel 4 only, the channel whose status zCal
        // sets in RangeButton.
        default: involved = g == 4; break;
        }
        m_lastRun.involved[size_t(g)] = involved;
        if (involved)
            m_lastRun.before[size_t(g)] = Reading(g);
        if (involved && kind == CalibrationKind::Span)
            m_lastRun.spanGas[size_t(g)] = cal.AutoCalib(g);
    }
    m_chart->AddMark(NowMs(), MarkKindOf(kind), true);
}

// A channel passes only if it took part and the instrument reported success for it. m_awaitAfter
// makes the next reading fill the run's after values.
void frmCalibration::EndRun(const std::array<bool, 5> &ok)
{
    for (int g = 0; g < Rows; ++g)
        m_lastRun.ok[size_t(g)] = m_lastRun.involved[size_t(g)] && ok[size_t(g)];
    m_chart->AddMark(NowMs(), MarkKindOf(m_lastRun.kind), false);
    m_awaitAfter = true;
    AppendRecord();
}

// If the record file cannot be written, the error goes to the host log. The history event is
// recorded only if at least one channel took part.
void frmCalibration::AppendRecord()
{
    const QString suffix = Config().FactoryRecordSuffix;
    QString error;
    if (!AppendCalibrationRecord(CalibrationRecord(), m_lastRun, WorkingFolder(), suffix, &error))
        m_main->AddInfo(LoadMessage(Msg::FileCannotBeWritten, {CalibrationRecordFileName(suffix), error}),
                        WindowHost::ColorFailure());
    if (std::any_of(m_lastRun.involved.begin(), m_lastRun.involved.end(), [](bool b) { return b; }))
        RecordInHistory(*m_main, CalibrationHistoryEvent(CalibrationRecord(), m_lastRun));
}

// Stops the readings during the link command and starts them again afterwards. The per-channel
// statuses are read only if the command itself succeeded; otherwise they all stay false.
void frmCalibration::ZeroSequence()
{
    m_link->RunDensty(false);
    BeginRun(CalibrationKind::Zero);
    std::array<bool, 5> status{};
    const bool ok = m_link->ZeroCal(QStringLiteral("11111"));
    if (ok) {
        for (int g = 0; g < Rows; ++g)
            status[size_t(g)] = m_link->ZeroStatus(g);
    } else {
        m_main->AddInfo(LoadMessage(Msg::CalibrationFail), WindowHost::ColorFailure());
        m_link->AddLog(LoadMessage(Msg::CalibrationUploadFailedLog, {Now()}));
    }
    EndRun(status);
    // A failure is shown if the command failed or any channel's status differs from whether it
    // took part, such as an enabled channel that was not zeroed.
    if (!ok || status != m_lastRun.involved)
        ShowFailure(FailureReason(ok, status));
    m_link->RunDensty(true);
    // The summary shows the current readings: the first after the run.
    AwaitAfterReading();
    SetCalibResult(ok, status, true);
}

// Sends a span for the selected channels. The instrument's latest history is read into the host's
// record, and on success its dates and before/after values are copied into the calibration record.
void frmCalibration::SpanSequence()
{
    m_link->RunDensty(false);
    m_link->AddLog(LoadMessage(Msg::CalibrationUploadStartedLog, {Now()}));
    BeginRun(CalibrationKind::Span);
    std::array<bool, 5> selected{};
    for (int g = 0; g < Rows; ++g)
        selected[size_t(g)] = CalSelected(g);
    std::array<bool, 5> status{};
    const bool ok = m_link->SpanCal(BuildSpanText(CalibrationRecord(), selected));
    if (ok) {
        for (int g = 0; g < Rows; ++g)
            status[size_t(g)] = m_link->SpanStatus(g);
    } else {
        m_main->AddInfo(LoadMessage(Msg::CalibrationFail), WindowHost::ColorFailure());
    }
    m_lastRun.historyRead = m_link->GetLatestHistory(&m_main->Record());
    if (m_lastRun.historyRead) {
        // The record and certificate take the calibration record's copy.
        clsInstrument &cal = CalibrationRecord();
        const clsInstrument &main = m_main->Record();
        for (int g = 0; g < Rows; ++g) {
            cal.CalibDate(g, main.CalibDate(g));
            cal.CalibBefore(g, main.CalibBefore(g));
            cal.CalibAfter(g, main.CalibAfter(g));
        }
    }
    EndRun(status);
    if (!ok || status != m_lastRun.involved)
        ShowFailure(FailureReason(ok, status));
    m_link->RunDensty(true);
    AwaitAfterReading();
    SetCalibResult(ok, status, false);
}

// Builds one line per channel the run covered, separated by "\r\n". A channel that did not pass
// shows its current reading in parentheses, or the NoValue text when it has no reading.
void frmCalibration::SetCalibResult(bool result, const std::array<bool, 5> &status, bool zero)
{
    m_result = result;
    const clsInstrument &cal = CalibrationRecord();
    QString text;
    for (int g = 0; g < Rows; ++g) {
        // A zero covers every enabled channel; a span the selected ones.
        if (zero ? !cal.GasEnabled(g) : !CalSelected(g))
            continue;
        text += GasCaption(cal, g, true);
        if (status[size_t(g)]) {
            text += QStringLiteral("  ") + LoadMessage(Msg::AdjustmentComplete);
        } else {
            const float value = (zero ? cal.GasEnabled(g) : Usable(g)) ? Reading(g) : NoValue;
            text += QLatin1Char('(') + FormatReading(value, cal.GasPoint(g), false) +
                    QStringLiteral(") Failed");
        }
        text += QStringLiteral("\r\n");
    }
    m_resultText = text;
}

// The progress dialog is in its own block so it is destroyed before the mode is reset.
void frmCalibration::RunProgress(ProgressMode mode)
{
    SetProgressMode(mode);
    {
        frmUploadCalib progress(this, m_link, this);
        progress.exec();
    }
    SetProgressMode(ProgressMode::None);
}

// ------------------------------------------------------------------ buttons

void frmCalibration::cmdCal_Click(int index)
{
    switch (index) {
    case BtnZero:
        if (!ReadyToRun(true))
            return;
        RunProgress(ProgressMode::ZeroCalibration);
        if (m_result)
            ShowResultBox(m_resultText);
        break;
    case BtnSpan: {
        // A span needs at least one selected channel; otherwise it stops here with an error box.
        bool any = false;
        for (int g = 0; g < Rows; ++g)
            any = any || CalSelected(g);
        if (!any) {
            Asker().Tell(this, LoadMessage(Msg::NoSensorsSelected), LoadMessage(Msg::SpanNotPerformed), AskIcon::Error);
            return;
        }
        if (!ReadyToRun(true))
            return;
        RunProgress(ProgressMode::SpanCalibration);
        // The result box appears only when SetCalibResult recorded success.
        if (m_result)
            ShowResultBox(m_resultText);
        break;
    }
    case BtnRange: RangeButton(); break;
    case BtnExit: ExitButton(); break;
    default: break;
    }
}

// Changes its action with m_rangeState. The first press reads the HC mode, saves it, and writes
// mode 2. If the write fails, the saved mode is put back in the record. Once in the range state, a
// press runs a nitrogen calibration.
void frmCalibration::RangeButton()
{
    if (!Usable(4)) {
        Asker().Tell(this, LoadMessage(Msg::TeDisabled), LoadMessage(Msg::TeN2Cal), AskIcon::Error);
        return;
    }
    if (!ReadyToRun(false))
        return;
    clsInstrument &record = m_main->Record();
    // Readings are stopped around the range reads and writes and started again on every path out.
    if (!m_rangeState) {
        m_link->RunDensty(false);
        if (!m_link->LpR(&record)) {
            // The HC mode is unknown: nothing is changed or remembered.
            Asker().Tell(this, LoadMessage(Msg::RangeSettingFailed), LoadMessage(Msg::TeN2Cal), AskIcon::Error);
            m_link->RunDensty(true);
            return;
        }
        m_savedHcMode = record.HcMode();
        record.HcMode(2);
        if (m_link->Lp(&record)) {
            m_rangeState = true;
            cmdCal[BtnRange]->setText(LoadMessage(Msg::N2Cal));
            cmdCal[BtnExit]->setText(LoadMessage(Msg::N2CalEnd));
        } else {
            record.HcMode(m_savedHcMode);
            Asker().Tell(this, LoadMessage(Msg::RangeSettingFailed), LoadMessage(Msg::TeN2Cal), AskIcon::Error);
        }
        m_link->RunDensty(true);
        return;
    }

    // Nitrogen calibration: the oxygen reading shows the nitrogen is there;
    // without a current one there is nothing to send.
    const clsInstrument &cal = CalibrationRecord();
    if (!ReadingYoungerThan(ReadingAgeTicks)) {
        ShowFailure(LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentRefused)}));
        return;
    }
    m_link->RunDensty(false);
    BeginRun(CalibrationKind::Nitrogen);
    // The channel 1 reading is right-justified to five characters, so "20.9" is sent as " 20.9".
    const QString text = FormatReading(Reading(1), cal.GasPoint(1), false).rightJustified(5, QLatin1Char(' '));
    const bool ok = m_link->zCal(text);
    std::array<bool, 5> status{};
    status[4] = ok;
    EndRun(status);
    if (!ok)
        ShowFailure(FailureReason(m_link->Status() == LinkStatus::Done, status));
    m_link->RunDensty(true);
    AwaitAfterReading();
    QString line = GasCaption(cal, 4, true);
    if (ok) {
        line += QStringLiteral("  ") + LoadMessage(Msg::AdjustmentComplete);
    } else {
        const float value = Usable(4) ? Reading(4) : NoValue;
        line += QLatin1Char('(') + FormatReading(value, cal.GasPoint(4), false) + QStringLiteral(") Failed");
    }
    if (!ok) {
        Asker().Tell(this, line, LoadMessage(Msg::TeN2Cal), AskIcon::Error);
        return;
    }
    // A passed nitrogen run has its certificate like the other runs.
    ShowResultBox(line, LoadMessage(Msg::TeN2Cal));
}

// Writes the saved HC mode back. If that write fails, the range state and the captions stay, so
// the exit button can try again. Returns whether it worked.
bool frmCalibration::EndRange()
{
    clsInstrument &record = m_main->Record();
    m_link->RunDensty(false);
    record.HcMode(m_savedHcMode);
    bool ok = m_link->Lp(&record);
    if (!ok) {
        Asker().Tell(this, LoadMessage(Msg::RangeSettingFailed), LoadMessage(Msg::TeN2Cal), AskIcon::Error);
    } else {
        m_link->Dw();
        m_rangeState = false;
        cmdCal[BtnRange]->setText(LoadMessage(Msg::SetRange));
        cmdCal[BtnExit]->setText(LoadMessage(Msg::ExitCalibration));
    }
    m_link->RunDensty(true);
    return ok;
}

// In the range state this button only ends the range state and keeps the window open.
void frmCalibration::ExitButton()
{
    if (m_rangeState) {
        EndRange();
        return;
    }
    reject();
}

// m_leaving makes the leaving steps run once, including when reject is called again; the
// destructor skips them once they have run.
void frmCalibration::reject()
{
    // Every way out (the exit button, the close box, Escape) leaves the
    // same way: the range state undone, the readings stopped.
    if (!m_leaving) {
        if (m_rangeState)
            EndRange();
        m_leaving = true;
        m_link->RunDensty(false);
        m_main->CalibrationWindowOpen(false);
    }
    QDialog::reject();
}

void RunCalibrationWindow(WindowHost &host, const std::optional<std::array<bool, 5>> &channels)
{
    frmCalibration dialog(&host);
    // The channels, when given, go to Preselect before the dialog runs, for FirstActivate to use.
    if (channels)
        dialog.Preselect(*channels);
    Asker().Exec(dialog);
}
