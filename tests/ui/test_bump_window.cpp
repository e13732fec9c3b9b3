// The bump-test window on the simulated instrument and the driven clock:
// "Gas applied" starts the bump time, the results fill the grid and the
// record, a failed channel offers "Calibrate now" with exactly the failed
// channels, which the calibration window then has selected.
#include "ui_test_support.h"

#include "../report/pdf_tools.h"

#include "app/bump_record.h"
#include "sim/gas_exposure.h"
#include "ui/bump/bump_window.h"
#include "ui/calibration/calibration_dialog.h"

#include "app/app_state.h"
#include "app/user_config.h"
#include "sim/simulator_connection.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Unlike Label, a missing button returns null without recording any failure.
QPushButton *Button(const QWidget &w, const char *name)
{
    return w.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Runs the bump test in `dialog`, saying "Gas applied" `afterSeconds` after
// the window asks for the gas.
void RunTest(frmBumpTest &dialog, double afterSeconds)
{
    // ASSERTs here leave only this helper; callers check HasFatalFailure afterwards.
    QPushButton *start = Button(dialog, "cmdStart");
    QPushButton *applied = Button(dialog, "cmdGasApplied");
    ASSERT_TRUE(start && applied);
    ASSERT_TRUE(start->isEnabled());
    EXPECT_FALSE(applied->isEnabled());
    start->click();
    // The window asks for the gas by enabling "Gas applied".
    ASSERT_TRUE(WaitFor([&] { return applied->isEnabled(); }));
    // The gas is at the sensors but nobody said so: the test waits.
    const quint64 asked = CurrentClock()->Ticks();
    // Ticks count tenths of a second: 20 seconds means waiting until 200 ticks have passed since
    // the request.
    ASSERT_TRUE(WaitFor([&] { return CurrentClock()->Ticks() >= asked + quint64(afterSeconds * 10); }));
    EXPECT_TRUE(applied->isEnabled());
    // The run has not finished on its own while nobody has said the gas is on.
    EXPECT_FALSE(dialog.HaveRun());
    applied->click();
    // Disabled at once, so the gas cannot be reported twice.
    EXPECT_FALSE(applied->isEnabled());
    // Finished when a run exists and Start is enabled again.
    ASSERT_TRUE(WaitFor([&] { return dialog.HaveRun() && start->isEnabled(); }));
}

void SetGas(kqsim::EmbeddedSimulator &sim, const char *timeline, const char *faults = "")
{
    kqsim::GasTimeline t;
    QString error;
    ASSERT_TRUE(kqsim::GasTimeline::Parse(QString::fromLatin1(timeline), &t, &error)) << error.toStdString();
    sim.SetGasTimeline(t);
    // An empty fault text leaves the simulator's fault settings untouched.
    if (*faults) {
        kqsim::FaultSettings f;
        ASSERT_TRUE(kqsim::FaultSettings::Parse(QString::fromLatin1(faults), &f, &error)) << error.toStdString();
        sim.SetFaults(f);
    }
}

} // namespace

TEST(BumpWindow, GasAppliedStartsTheBumpTimeAndEveryChannelPasses)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    // The gas arrives 15 s after pump-on, before anyone says so.
    SetGas(*h.simulator, "15:1=50,2=12,3=10,4=100,5=50");
    frmBumpTest dialog(&h.W());
    // Said 20 s after the request, while the gas reaches the sensors 15 s after pump-on.
    RunTest(dialog, 20);
    ASSERT_FALSE(HasFatalFailure());
    const BumpRun &run = dialog.LastRun();
    EXPECT_EQ(run.outcome, BumpOutcome::Passed);
    // Said 20 s after the request, when the readings had long arrived: every
    // channel passes at once.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(run.ok[i]) << i;
        // The bump time starts at "Gas applied", so readings already present pass within one
        // second.
        EXPECT_LE(run.secondsToPass[i], 1.0) << i;
    }
    auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("vfgBump"));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->item(0, frmBumpTest::ColResult)->text(), QStringLiteral("OK"));
    // With no failed channel, "Calibrate now" is not offered.
    EXPECT_FALSE(Button(dialog, "cmdCalibrateNow")->isVisible());
    EXPECT_TRUE(Button(dialog, "cmdCertificate")->isEnabled());
    // The pump is switched off once the test ends.
    EXPECT_FALSE(h.simulator->Snapshot().pump);

    QFile record(QDir(h.folder.path()).filePath(BumpRecordFileName(QString())));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Six CRLF line ends: one header and five channel rows.
    EXPECT_EQ(record.readAll().count("\r\n"), 6); // header and five rows
}

TEST(BumpWindow, FailedChannelOffersCalibrationOfExactlyTheFailedChannels)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    // The dead sensor on channel 3 fails; it is grid row 2 and the third flag.
    SetGas(*h.simulator, "15:1=50,2=12,3=10,4=100,5=50", "dead-sensor=3");
    frmBumpTest dialog(&h.W());
    std::optional<std::array<bool, 5>> asked;
    // The hook captures the channel flags instead of opening the calibration window.
    dialog.Calibrate([&](const std::array<bool, 5> &channels) { asked = channels; });
    RunTest(dialog, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dialog.LastRun().outcome, BumpOutcome::Failed);
    auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("vfgBump"));
    EXPECT_EQ(grid->item(2, frmBumpTest::ColResult)->text(), QStringLiteral("Failed"));
    QPushButton *calibrate = Button(dialog, "cmdCalibrateNow");
    // The dialog is never shown, so isVisible is false for every child; isHidden checks the
    // button's own flag.
    EXPECT_FALSE(calibrate->isHidden());
    ASSERT_TRUE(calibrate->isEnabled());
    calibrate->click();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, (std::array<bool, 5>{false, false, true, false, false}));

    // The certificate of the failed test.
    const QString pdf = QDir(h.folder.path()).filePath(QStringLiteral("bump.pdf"));
    // The save dialog is replaced by a fixed path for the certificate.
    dialog.ChoosePath([&](const QString &) { return pdf; });
    Button(dialog, "cmdCertificate")->click();
    // The PDF's text is extracted to check its title and result.
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Bump Test Certificate"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Overall result: Fail"))) << text.toStdString();
}

TEST(BumpWindow, CancelSwitchesThePumpOffAndRecordsNothing)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmBumpTest dialog(&h.W());
    Button(dialog, "cmdStart")->click();
    ASSERT_TRUE(WaitFor([&] { return Button(dialog, "cmdGasApplied")->isEnabled(); }));
    // The pump runs while the window waits for the gas.
    EXPECT_TRUE(h.simulator->Snapshot().pump);
    Button(dialog, "cmdCancel")->click();
    ASSERT_TRUE(WaitFor([&] { return Button(dialog, "cmdStart")->isEnabled(); }));
    EXPECT_FALSE(h.simulator->Snapshot().pump);
    EXPECT_FALSE(dialog.HaveRun());
    // A cancelled test writes no bump record file.
    EXPECT_FALSE(QFile::exists(QDir(h.folder.path()).filePath(BumpRecordFileName(QString()))));
}

TEST(BumpWindow, CalibrationWindowOpensWithTheGivenChannelsSelected)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmCalibration dialog(&h.W());
    // The selection is given before the first activation, which applies it.
    dialog.Preselect({false, false, true, true, false});
    dialog.FirstActivate();
    const bool expected[] = {false, false, true, true, false};
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(CalSelected(g), expected[g]) << g;
}

TEST(SimulatedGasMenu, SpanBumpAndRemoveReachTheSimulatedSensorsOnlyWhenSimulating)
{
    {
        MainWindowHarness h(true);
        // A window built by the harness has no simulated-gas menu.
        EXPECT_EQ(h.W().findChild<QMenu *>(QStringLiteral("mnuSimulatedGas")), nullptr);
    }
    QTemporaryDir folder;
    // This window is built without the harness, so the configuration, application state and
    // working folder are reset by hand.
    ResetConfigState();
    ResetAppState();
    WorkingFolder(folder.path());
    QString error;
    std::shared_ptr<kqsim::SimulatorConnection> sim =
        kqsim::SimulatorConnection::Start(SimulatorTransport::InProcess, {}, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    MainWindowOptions options;
    options.Simulate = true;
    // No converters are found, so the window uses the simulator's port.
    options.FindConverters = [] { return QStringList(); };
    options.PortName = sim->PortName();
    // The link runs over the backend taken from the simulator connection.
    options.Link = std::make_shared<uclKqif>(sim->TakeBackend(), nullptr);
    options.Simulator = sim;
    // The cylinder entered in the bump-test window: 40 %LEL on channel 1.
    Config().BumpGas[0] = 40;
    {
        frmMain w(std::move(options));
        auto action = [&w](const char *name) { return w.findChild<QAction *>(QString::fromLatin1(name)); };
        ASSERT_TRUE(w.findChild<QMenu *>(QStringLiteral("mnuSimulatedGas")));
        // The span mixture comes from the simulator's current state and must not be empty.
        const kqsim::GasMixture span = kqsim::GasMixture::SpanGas(*sim->Snapshot());
        ASSERT_FALSE(span.Empty());
        action("mnuSpanGas")->trigger();
        EXPECT_EQ(sim->AppliedGas(), span);
        action("mnuBumpGas")->trigger();
        kqsim::GasMixture bump = span;
        // The bump mixture is the span mixture with channel 1 at 40.
        bump.concentration[0] = 40.0;
        EXPECT_EQ(sim->AppliedGas(), bump);
        action("mnuRemoveGas")->trigger();
        EXPECT_TRUE(sim->AppliedGas()->Empty());
    }
    // Called after the window is destroyed, to remove any language override the window set.
    ClearLanguageOverride();
}
