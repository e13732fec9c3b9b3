/*
 * Runs a guided bump test on the connected instrument and shows its results. The constructor reads
 * the instrument's identity, bump settings, span values and gas setup into m_record, or copies the
 * host's record when there is no link, and fills the grid. Start checks the ticked channels and
 * their applied concentrations, then hands them to a new clsBumpTest. That object's StepChanged,
 * Reading and Finished signals drive OnStep, OnReading and OnFinished. OnFinished stores the
 * BumpRun, writes the bump record and the history event, and enables the certificate and
 * "Calibrate now". While a test runs (any step other than Idle or Finished), the close box is
 * ignored and Escape cancels the test.
 */
#include "ui/bump/bump_window.h"

#include "app/app_state.h"
#include "app/bump_record.h"
#include "app/user_config.h"
#include "history/history_event.h"
#include "instrument/formatting.h"
#include "instrument/span_text.h"
#include "link/kqif.h"
#include "messages/messages.h"
#include "report/bump_certificate.h"
#include "report/report_layout.h"
#include "ui/common/asker.h"
#include "ui/common/file_chooser.h"
#include "ui/common/history_log.h"
#include "ui/common/trend_chart.h"
#include "ui/common/window_host.h"
#include "ui/common/window_openers.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shown in the applied cell of a channel that cannot be used, and in the seconds column of a
// channel that failed.
const QString Dashes = QStringLiteral("-----");

// Makes a button with a message caption and an object name. Turning off auto-default stops Enter
// from clicking whichever button has focus.
QPushButton *Button(QWidget *parent, const char *name, int text)
{
    auto *button = new QPushButton(LoadMessage(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// Returns the grid cell, creating it on first use so callers can set text on any cell. A new cell
// is enabled only, so it cannot be edited or selected. The gas column is left-aligned and the
// others centred. Flags are set only at creation; FillGrid later widens them for the select and
// applied cells.
QTableWidgetItem *Item(QTableWidget *grid, int row, int col)
{
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(col == frmBumpTest::ColGas ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                          : int(Qt::AlignCenter));
        grid->setItem(row, col, item);
    }
    return item;
}

} // namespace

// The order at the end matters: ReadInstrument fills m_record and m_usable, which FillGrid reads,
// and RefreshButtons reads the link state.
frmBumpTest::frmBumpTest(WindowHost *host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmBumpTest"));
    setWindowTitle(LoadMessage(Msg::BumpTestButton));

    lblSettings = new QLabel(this);
    lblSettings->setObjectName(QStringLiteral("lblSettings"));
    lblStep = new QLabel(this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    lblStep->setWordWrap(true);
    QFont big = lblStep->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lblStep->setFont(big);
    lblCountdown = new QLabel(this);
    lblCountdown->setObjectName(QStringLiteral("lblCountdown"));
    lblCountdown->setFont(big);
    lblRecord = new QLabel(this);
    lblRecord->setObjectName(QStringLiteral("lblRecord"));
    lblRecord->setStyleSheet(QStringLiteral("color: red;"));
    lblRecord->setWordWrap(true);

    // One row per instrument channel, with the GridCols columns ColGas to ColResult.
    vfgBump = new QTableWidget(clsInstrument::GasCount, GridCols, this);
    vfgBump->setObjectName(QStringLiteral("vfgBump"));
    // The second header is empty because that column only holds the select boxes.
    vfgBump->setHorizontalHeaderLabels({LoadMessage(Msg::Gas), QString(), LoadMessage(Msg::BumpAppliedGas),
                                        LoadMessage(Msg::BumpReadingColumn),
                                        LoadMessage(Msg::BumpFreshAirReading), LoadMessage(Msg::BumpPeakReading),
                                        LoadMessage(Msg::BumpSecondsToPass), LoadMessage(Msg::Result)});
    vfgBump->verticalHeader()->hide();
    vfgBump->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vfgBump->horizontalHeader()->setSectionResizeMode(ColGas, QHeaderView::Stretch);
    vfgBump->setSelectionMode(QAbstractItemView::NoSelection);

    m_chart = new TrendChart(this);
    m_chart->setObjectName(QStringLiteral("chtTrend"));
    m_chart->setMinimumHeight(220);

    cmdStart = Button(this, "cmdStart", Msg::BumpStart);
    cmdGasApplied = Button(this, "cmdGasApplied", Msg::BumpGasApplied);
    cmdCancel = Button(this, "cmdCancel", Msg::Cancel);
    cmdCalibrateNow = Button(this, "cmdCalibrateNow", Msg::BumpCalibrateNow);
    cmdCertificate = Button(this, "cmdCertificate", Msg::BumpSaveCertificate);
    cmdClose = Button(this, "cmdClose", Msg::BumpClose);
    connect(cmdStart, &QPushButton::clicked, this, &frmBumpTest::Start);
    // This button is enabled only in the ApplyGas step (see RefreshButtons), so m_test is normally
    // set here; the check guards a click with no test.
    connect(cmdGasApplied, &QPushButton::clicked, this, [this] {
        if (m_test)
            m_test->GasApplied();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        if (m_test)
            m_test->Cancel();
    });
    connect(cmdCalibrateNow, &QPushButton::clicked, this, &frmBumpTest::CalibrateFailed);
    connect(cmdCertificate, &QPushButton::clicked, this, &frmBumpTest::SaveCertificate);
    // Closing goes through reject, which cancels a running test instead of closing.
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *status = new QHBoxLayout;
    status->addWidget(lblStep, 1);
    status->addWidget(lblCountdown);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdStart, cmdGasApplied, cmdCancel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton *b : {cmdCalibrateNow, cmdCertificate, cmdClose})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSettings);
    layout->addWidget(vfgBump);
    layout->addLayout(status);
    layout->addWidget(m_chart, 1);
    layout->addWidget(lblRecord);
    layout->addLayout(buttons);
    resize(900, 640);

    // Paired with the false in the destructor. CalibrateFailed drops and restores this flag around
    // the calibration window.
    m_host->CalibrationWindowOpen(true);
    ReadInstrument();
    FillGrid();
    RefreshButtons();
}

frmBumpTest::~frmBumpTest()
{
    // A test still running (the window going with its owner) ends here, and
    // the pump with it: the flow's own ending would come after it is gone.
    if (m_test && m_test->Step() != BumpStep::Idle && m_test->Step() != BumpStep::Finished) {
        m_test->Cancel();
        if (uclKqif *link = m_host->Link(); link && link->Connected())
            link->SetPump(false);
    }
    // Always reached, whether or not a test was running.
    m_host->CalibrationWindowOpen(false);
}

// Fills m_record, works out which channels are usable, and shows the bump time and threshold from
// the record in the settings line.
void frmBumpTest::ReadInstrument()
{
    uclKqif *link = m_host->Link();
    if (link && link->Connected()) {
        // What the record and the certificate name, the bump settings, the
        // span values and the gas configuration: from the instrument.
        link->GetCalibrationIdentity(&m_record);
        link->GetBumpSettings(&m_record);
        link->GetAutoCalDensty(&m_record);
        link->GetGasInfo(&m_record);
    } else {
        // Without a link the host's record is copied. Start refuses to run until a link is
        // connected.
        m_record = m_host->Record();
    }
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        m_usable[size_t(g)] = IsCalibrationUsable(m_record, g);
    lblSettings->setText(LoadMessage(Msg::BumpSettingsLine,
                                     {QString::number(BumpTimeSeconds(m_record.BumpTime())),
                                      QString::number(BumpThresholdPercent(m_record.BumpThreshold()))}));
}

// Writes one grid row and one chart channel per gas. Only usable rows get a ticked box and an
// editable applied cell. The reading and result columns are cleared.
void frmBumpTest::FillGrid()
{
    const UserSettings &cfg = Config();
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const bool usable = m_usable[size_t(g)];
        Item(vfgBump, g, ColGas)->setText(GasCaption(m_record, g, true));
        QTableWidgetItem *box = Item(vfgBump, g, ColSelect);
        if (usable) {
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            box->setCheckState(Qt::Checked);
        }
        // The cylinder in hand as last entered on this PC, else the span value.
        const float remembered = cfg.BumpGas[size_t(g)];
        QTableWidgetItem *applied = Item(vfgBump, g, ColApplied);
        // Example: a span value of 50 with nothing remembered shows 50; a remembered 48 shows 48
        // instead. The decimals come from GasPoint.
        applied->setText(usable ? FormatReading(remembered != NoValue ? remembered : m_record.AutoCalib(g),
                                                m_record.GasPoint(g), false)
                                : Dashes);
        // An unusable row keeps enabled-only flags, so its dashes cannot be edited.
        applied->setFlags(usable ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        for (int col = ColReading; col < GridCols; ++col)
            Item(vfgBump, g, col)->setText(QString());

        TrendChart::ChannelInfo info;
        info.usable = usable;
        info.name = m_record.GasName(g);
        info.unit = m_record.GasUnit(g);
        info.fullScale = m_record.GasFullScale(g);
        info.decimals = m_record.GasPoint(g);
        m_chart->Configure(g, info);
    }
}

// A channel counts only if it is usable and its box is ticked. Entries past GasCount stay false.
std::array<bool, 5> frmBumpTest::Selected() const
{
    std::array<bool, 5> selected{};
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        selected[size_t(g)] = m_usable[size_t(g)] && vfgBump->item(g, ColSelect)->checkState() == Qt::Checked;
    return selected;
}

// Parses the applied cell of each selected channel. Unselected channels stay NoValue. Example: "
// 12.5 " gives 12.5, while "abc" or "-1" clears *valid and leaves that entry NoValue; the loop
// goes on so the other channels are still parsed.
std::array<float, 5> frmBumpTest::Applied(bool *valid) const
{
    std::array<float, 5> applied{NoValue, NoValue, NoValue, NoValue, NoValue};
    *valid = true;
    const std::array<bool, 5> selected = Selected();
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        if (!selected[size_t(g)])
            continue;
        bool number = false;
        const float v = vfgBump->item(g, ColApplied)->text().trimmed().toFloat(&number);
        if (!number || v < 0) {
            *valid = false;
            continue;
        }
        applied[size_t(g)] = v;
    }
    return applied;
}

// Does nothing unless the link is connected and there is either no test or the last one has
// finished.
void frmBumpTest::Start()
{
    uclKqif *link = m_host->Link();
    if (!link || !link->Connected() || (m_test && m_test->Step() != BumpStep::Finished))
        return;
    bool valid = false;
    const std::array<float, 5> applied = Applied(&valid);
    const std::array<bool, 5> selected = Selected();
    // Replacing the unique_ptr destroys the previous test object, and Qt drops that object's
    // connections with it.
    m_test = std::make_unique<clsBumpTest>(link, m_record);
    QString error;
    // A bad number gets the generic improper-value message naming the applied-gas column.
    // Otherwise the message is the reason Check gave. Resetting m_test returns the window to the
    // no-test state.
    if (!valid || !m_test->Check(selected, applied, &error)) {
        Asker().Tell(this, valid ? error : LoadMessage(Msg::ImproperValue, {LoadMessage(Msg::BumpAppliedGas), QString()}),
                     LoadMessage(Msg::UserProgramTitle), AskIcon::Warning);
        m_test.reset();
        return;
    }
    // A concentration that differs from the span value is the cylinder in
    // hand: remembered on this PC.
    UserSettings &cfg = Config();
    // Example: with a span value of 50, applying 50 stores NoValue, so FillGrid falls back to the
    // span value next time; applying 48 stores 48.
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (selected[size_t(g)])
            cfg.BumpGas[size_t(g)] = applied[size_t(g)] == m_record.AutoCalib(g) ? NoValue : applied[size_t(g)];
    // The reading column is left alone so the live values stay visible.
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        for (int col = ColFreshAir; col < GridCols; ++col)
            Item(vfgBump, g, col)->setText(QString());
    lblRecord->clear();
    // Hides the certificate and "Calibrate now" for the previous run until this test finishes.
    m_haveRun = false;
    // Connected before Start so the first step change and reading reach this window.
    connect(m_test.get(), &clsBumpTest::StepChanged, this, &frmBumpTest::OnStep);
    connect(m_test.get(), &clsBumpTest::Reading, this, &frmBumpTest::OnReading);
    connect(m_test.get(), &clsBumpTest::Finished, this, &frmBumpTest::OnFinished);
    m_test->Start(selected, applied, clsBumpTest::GasStart::Declared, &error);
    RefreshButtons();
}

// Puts the step's instruction in lblStep and refreshes the buttons, since most of them depend on
// the step.
void frmBumpTest::OnStep(BumpStep step)
{
    switch (step) {
    case BumpStep::PumpOn: lblStep->setText(LoadMessage(Msg::BumpStepPumpOn)); break;
    case BumpStep::FreshAir:
        lblStep->setText(LoadMessage(Msg::BumpStepFreshAir, {QString::number(BumpLimits::FreshAirSeconds)}));
        break;
    case BumpStep::ApplyGas: lblStep->setText(LoadMessage(Msg::BumpStepApplyGas)); break;
    case BumpStep::Exposure:
        // Marks the start of exposure on the chart, on the same tick-to-millisecond time base as
        // OnReading.
        m_chart->AddMark(qint64(m_host->Link()->TotalTicks()) * 100, ReadingTrend::MarkKind::Span, true);
        break;
    case BumpStep::RemoveGas: lblStep->setText(LoadMessage(Msg::BumpStepRemoveGas)); break;
    default: break;
    }
    // Set after the switch so the exposure text carries the seconds left at this moment; OnReading
    // then updates it on each reading.
    if (step == BumpStep::Exposure)
        lblStep->setText(LoadMessage(Msg::BumpStepExposure, {QString::number(m_test->SecondsLeft())}));
    RefreshButtons();
}

// Adds the readings to the chart and the reading column (usable channels only). During exposure it
// also updates the countdown.
void frmBumpTest::OnReading(const std::array<float, 5> &values, double)
{
    // The chart runs on the link's time base: a tick is 100 ms.
    m_chart->AddReadings(qint64(m_host->Link()->TotalTicks()) * 100, values);
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        if (m_usable[size_t(g)])
            Item(vfgBump, g, ColReading)->setText(FormatReading(values[size_t(g)], m_record.GasPoint(g), false));
    if (m_test && m_test->Step() == BumpStep::Exposure) {
        const int left = m_test->SecondsLeft();
        lblCountdown->setText(LoadMessage(Msg::BumpCountdown, {QString::number(left)}));
        lblStep->setText(LoadMessage(Msg::BumpStepExposure, {QString::number(left)}));
    }
}

// Shows the run in the grid and the status line and logs the outcome on the host, in the progress
// colour if it passed and the failure colour if not. Only a real result is written and recorded.
void frmBumpTest::OnFinished(const BumpRun &run)
{
    m_run = run;
    m_haveRun = true;
    lblCountdown->clear();
    ShowResults();
    const int outcome = BumpOutcomeMessage(run.outcome);
    lblStep->setText(LoadMessage(outcome));
    m_host->AddInfo(LoadMessage(outcome), run.Passed() ? WindowHost::ColorProgress() : WindowHost::ColorFailure());
    // A test that did not run its course (cancelled, no pump, no readings) is
    // not a result and is not recorded.
    const bool result = run.outcome != BumpOutcome::Cancelled && run.outcome != BumpOutcome::PumpFailed
                        && run.outcome != BumpOutcome::ReadingsStopped;
    if (result) {
        const QString suffix = Config().FactoryRecordSuffix;
        QString error;
        // The record goes to a file in the working folder, named with the configured suffix. If
        // writing fails, the path and error appear in red in the window and in the host log.
        if (!AppendBumpRecord(m_record, run, WorkingFolder(), suffix, &error)) {
            const QString text = LoadMessage(Msg::BumpRecordNotWritten,
                                             {QDir(WorkingFolder()).filePath(BumpRecordFileName(suffix)) + QStringLiteral(": ") + error});
            lblRecord->setText(text);
            m_host->AddInfo(text, WindowHost::ColorFailure());
        }
        // The history event is recorded even when the record file could not be written.
        RecordInHistory(*m_host, BumpHistoryEvent(m_record, run));
    } else {
        // The grid still shows what was measured, but no certificate or calibration is offered.
        m_haveRun = false;
    }
    RefreshButtons();
}

// Fills the fresh-air, peak, seconds and result columns for the channels that took part in the
// run; other rows keep whatever they show.
void frmBumpTest::ShowResults()
{
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const size_t i = size_t(g);
        if (!m_run.involved[i])
            continue;
        const qint16 decimals = m_record.GasPoint(g);
        Item(vfgBump, g, ColFreshAir)->setText(FormatReading(m_run.freshAir[i], decimals, false));
        Item(vfgBump, g, ColPeak)->setText(FormatReading(m_run.peak[i], decimals, false));
        Item(vfgBump, g, ColSeconds)
            ->setText(m_run.ok[i] ? QString::number(m_run.secondsToPass[i], 'f', 1) : Dashes);
        QTableWidgetItem *result = Item(vfgBump, g, ColResult);
        result->setText(LoadMessage(m_run.ok[i] ? Msg::ResultOk : Msg::ResultFailed));
        result->setForeground(m_run.ok[i] ? QColor(0, 128, 0) : QColor(Qt::red));
    }
}

// While a test runs, only Cancel (and Gas applied in its step) can be used. The grid is disabled
// so the selection and the applied values cannot change mid-test.
void frmBumpTest::RefreshButtons()
{
    const bool connected = m_host->Link() && m_host->Link()->Connected();
    const BumpStep step = m_test ? m_test->Step() : BumpStep::Idle;
    const bool running = step != BumpStep::Idle && step != BumpStep::Finished;
    cmdStart->setEnabled(connected && !running);
    cmdGasApplied->setEnabled(step == BumpStep::ApplyGas);
    cmdCancel->setEnabled(running);
    cmdClose->setEnabled(!running);
    vfgBump->setEnabled(!running);
    bool failedChannel = false;
    for (size_t i = 0; i < 5; ++i)
        failedChannel = failedChannel || (m_haveRun && m_run.involved[i] && !m_run.ok[i] && m_usable[i]);
    cmdCalibrateNow->setVisible(failedChannel);
    cmdCalibrateNow->setEnabled(failedChannel && !running);
    cmdCertificate->setEnabled(m_haveRun && !running);
}

// Proposes a PDF in the working folder, named from the serial number and the run's time in
// yyyyMMdd_HHmmss form. The name goes to the m_choosePath hook if one is set, otherwise to a save
// dialog. An empty path means the user cancelled. On success the path is logged on the host.
void frmBumpTest::SaveCertificate()
{
    if (!m_haveRun)
        return;
    const QString proposed = QDir(WorkingFolder()).filePath(
        QStringLiteral("KQ7300_BumpCertificate_%1_%2.pdf")
            .arg(report::FileNamePart(m_record.SerialNo()), m_run.when.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    const QString path = m_choosePath ? m_choosePath(proposed)
                                      : ChooseFile(this, PdfSaveRequest(LoadMessage(Msg::BumpSaveCertificate), proposed));
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteBumpCertificatePdf(path, m_record, m_run, PcUserName(), &error)) {
        Asker().Tell(this, LoadMessage(Msg::FileCannotBeWritten, {path, error}), LoadMessage(Msg::UserProgramTitle),
                     AskIcon::Error);
        return;
    }
    m_host->AddInfo(LoadMessage(Msg::BumpCertificateSaved, {path}), WindowHost::ColorMessage());
}

// Builds the same failed-channel mask RefreshButtons uses and passes it to the m_calibrate hook,
// or opens the calibration window with those channels.
void frmBumpTest::CalibrateFailed()
{
    std::array<bool, 5> failed{};
    for (size_t i = 0; i < 5; ++i)
        failed[i] = m_haveRun && m_run.involved[i] && !m_run.ok[i] && m_usable[i];
    if (m_calibrate) {
        m_calibrate(failed);
        return;
    }
    // As the main window's calibration button does: the pump runs while the
    // calibration window is open.
    m_host->CalibrationWindowOpen(false);
    uclKqif *link = m_host->Link();
    link->SetPump(true);
    RunCalibrationWindow(*m_host, failed);
    link->SetPump(false);
    m_host->CalibrationWindowOpen(true);
}

void frmBumpTest::closeEvent(QCloseEvent *event)
{
    // The close box does nothing while a test runs; the test has to be cancelled first.
    if (m_test && m_test->Step() != BumpStep::Idle && m_test->Step() != BumpStep::Finished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmBumpTest::reject()
{
    // Escape cancels a running test (the pump goes off) rather than leaving it.
    if (m_test && m_test->Step() != BumpStep::Idle && m_test->Step() != BumpStep::Finished) {
        m_test->Cancel();
        return;
    }
    QDialog::reject();
}

// Runs the window as a modal dialog over the host window, on the stack, so it and any test it
// holds end when the call returns.
void RunBumpTestWindow(WindowHost &host)
{
    frmBumpTest dialog(&host, host.HostWindow());
    Asker().Exec(dialog);
}
