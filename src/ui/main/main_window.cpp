/*
 * frmMain is the main window. The constructor takes the link from the options or makes its own. It
 * builds the command objects, each given the window as its host, and they run the button commands.
 * Then it builds the widgets, connects the link's events and runs Load, whose numbered steps read
 * the configuration, set up the link, open the port, and size and caption the window. The first
 * show runs the one-time activation. Clicks go by button index to the command objects. Closing
 * asks first, then saves size, suffix and port settings to the configuration file, and the
 * destructor takes things down in a set order.
 */
#include "ui/main/main_window.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"
#include "ui/common/widget_utilities.h"
#include "app/user_config.h"
#include "history/history_location.h"
#include "instrument/formatting.h"
#include "link/kqif.h"
#include "link/serial_log.h"
#include "ui/main/bench_status.h"
#include "ui/main/calibration_command.h"
#include "ui/main/download_commands.h"
#include "ui/main/exchange_commands.h"
#include "ui/main/factory_command.h"
#include "ui/main/file_commands.h"
#include "ui/main/report_command.h"
#include "ui/main/service_commands.h"
#include "ui/main/simulated_gas_menu.h"
#include "ui/main/status_lamp.h"
#include "ui/common/upload_dialog.h"
#include "ui/common/window_openers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Minimum window size in twips.
constexpr double MinWidthTwips = 11640;
// Twips are 1/1440 inch, so at 96 dpi (15 twips a pixel) the minimum is 11640 / 15 = 776 by 9285 /
// 15 = 619 pixels; Load and MinimumWindowSize convert with TwipsToPixelsX/Y.
constexpr double MinHeightTwips = 9285;

// Size of the window when no configuration gives one.
constexpr int DesignWidth = 1280;
// Load clamps this design size to the screen's available area: on an area of 1366 x 728 the window
// starts at 1280 x 728, then grows to the minimum if it is smaller.
constexpr int DesignHeight = 800;

} // namespace

frmMain::frmMain(MainWindowOptions options, QWidget *parent)
    : QMainWindow(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(ProgramLogo(64)));
    // A link given in the options is shared with whoever supplied it, so it can outlive this
    // window; the destructor disconnects it for that reason.
    m_link = m_options.Link ? m_options.Link : std::make_shared<uclKqif>();
    m_link->TickInterval(m_options.TickInterval);
    // m_files must exist before m_exchange, which keeps a reference to it for the setting record
    // rows.
    m_files = std::make_unique<FileCommands>(*this);
    m_exchange = std::make_unique<ExchangeCommands>(*this, *m_files);
    m_downloads = std::make_unique<DownloadCommands>(*this);
    m_service = std::make_unique<ServiceButtons>(*this);
    m_calibration = std::make_unique<CalibrationCommand>(*this);
    m_factory = std::make_unique<FactoryCommand>(*this);
    m_report = std::make_unique<ReportCommand>(*this, ChooseReportPath);
    // Load sets texts and states on the widgets BuildControls creates, and link events touch the
    // lamps, so the controls come first and Load last.
    BuildControls();
    ConnectLinkEvents();
    Load();
}

frmMain::~frmMain()
{
    // The controls go first, while the window is whole: a focus change
    // among them reaches handlers that must find the window intact.
    m_destroying = true;
    // No clock tick may run against widgets that are about to be deleted.
    tmrInter.stop();
    delete centralWidget();
    // The size hook is released only if it belongs to this window.
    if (HookedWindow() == this)
        UnhookMinTrackSize();
    if (m_link) {
        m_link->TimerEnabled(false);
        // From here no link signal reaches this window, even if the shared link lives on.
        disconnect(m_link.get(), nullptr, this, nullptr);
    }
    if (m_upload)
        delete m_upload;
    // The port is closed before the port lock and the simulator are released below.
    if (m_link && m_link->PortOpen())
        m_link->PortOpen(false);
    m_portLock.reset();
    m_options.Simulator.reset();
}

// ------------------------------------------------------------------ controls

void frmMain::BuildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    // ---- instrument status: identity, clocks, interval, program number
    BuildStatusFrame(central);

    // ---- settings grid
    BuildGrid();

    // ---- information log
    BuildInfoLog(central);

    // ---- right column: lamps and commands
    BuildLampFrame(central);

    // Every command button is made the same way; autoDefault is off for each.
    auto makeButton = [](QWidget *parent, const QString &name) {
        auto *button = new QPushButton(parent);
        button->setObjectName(name);
        button->setAutoDefault(false);
        return button;
    };
    // Three frames: read commands, write commands and setting commands, titled in ApplyCaptions.
    for (int i = 0; i < 3; ++i) {
        fraCommand[i] = new QGroupBox(central);
        fraCommand[i]->setObjectName(QStringLiteral("fraCommand%1").arg(i));
    }
    // Only entries 1, 2, 4 and 5 of cmdDown get buttons; cmdDown_Click routes by these same
    // numbers.
    for (int i : {1, 2, 4, 5})
        cmdDown[i] = makeButton(fraCommand[0], QStringLiteral("cmdDown%1").arg(i));
    cmdFRAMDump = makeButton(fraCommand[0], QStringLiteral("cmdFRAMDump"));
    chkVerify = new QCheckBox(fraCommand[0]);
    chkVerify->setObjectName(QStringLiteral("chkVerify"));
    lblSuffix = new QLabel(fraCommand[0]);
    txtSuffix = new QLineEdit(fraCommand[0]);
    txtSuffix->setObjectName(QStringLiteral("txtSuffix"));
    // editingFinished can also fire when focus leaves the box during teardown; the m_destroying
    // check keeps that from writing the configuration.
    connect(txtSuffix, &QLineEdit::editingFinished, this, [this] {
        if (!m_destroying)
            Config().FactoryRecordSuffix = txtSuffix->text();
    });
    // The command frames keep their buttons close together, so the column
    // with every service button still fits a 1280 x 800 screen.
    const auto compact = [](QBoxLayout *layout) {
        layout->setSpacing(2);
        layout->setContentsMargins(6, 2, 6, 4);
    };
    auto *readLayout = new QVBoxLayout(fraCommand[0]);
    compact(readLayout);
    // Column order: information, information and save, logger download with Verify beside it, FRAM
    // dump, power off.
    for (QPushButton *button : {cmdDown[1], cmdDown[5], cmdDown[2], cmdFRAMDump, cmdDown[4]}) {
        if (button != cmdDown[2]) {
            readLayout->addWidget(button);
            continue;
        }
        // The Verify box beside its download button keeps the column short.
        auto *downloadRow = new QHBoxLayout;
        downloadRow->addWidget(button, 1);
        downloadRow->addWidget(chkVerify);
        readLayout->addLayout(downloadRow);
    }
    auto *suffixRow = new QHBoxLayout;
    suffixRow->addWidget(lblSuffix);
    suffixRow->addWidget(txtSuffix, 1);
    // Wide enough for an underscore and four wide letters, plus 8 pixels of margin.
    txtSuffix->setMinimumWidth(txtSuffix->fontMetrics().horizontalAdvance(QStringLiteral("_WWWW")) + 8);
    readLayout->addSpacing(2);
    readLayout->addLayout(suffixRow);

    // Option buttons are made without a parent; each of the eight gets one below, 0, 7, 1 and 3 to
    // 6 in the write frame and 2 in the setting frame.
    for (int i = 0; i < 8; ++i)
        cmdOption[i] = makeButton(nullptr, QStringLiteral("cmdOption%1").arg(i));
    auto *writeLayout = new QVBoxLayout(fraCommand[1]);
    compact(writeLayout);
    for (int i : {0, 7, 1, 3, 4, 5, 6}) {
        cmdOption[i]->setParent(fraCommand[1]);
        writeLayout->addWidget(cmdOption[i]);
    }
    cmdFactorySetting = makeButton(fraCommand[2], QStringLiteral("cmdFactorySetting"));
    cmdImportSetting = makeButton(fraCommand[2], QStringLiteral("cmdImportSetting"));
    cmdExportSetting = makeButton(fraCommand[2], QStringLiteral("cmdExportSetting"));
    cmdReport = makeButton(fraCommand[2], QStringLiteral("cmdReport"));
    cmdBumpTest = makeButton(fraCommand[2], QStringLiteral("cmdBumpTest"));
    connect(cmdBumpTest, &QPushButton::clicked, this, [this] { RunBumpTestWindow(*this); });
    cmdOption[2]->setParent(fraCommand[2]);
    auto *settingLayout = new QVBoxLayout(fraCommand[2]);
    compact(settingLayout);
    // Bump test beside calibration: the bench's pair, no extra height.
    auto *calibrationRow = new QHBoxLayout;
    calibrationRow->addWidget(cmdOption[2], 1);
    calibrationRow->addWidget(cmdBumpTest, 1);
    settingLayout->addLayout(calibrationRow);
    for (QPushButton *button : {cmdFactorySetting, cmdImportSetting, cmdExportSetting, cmdReport})
        settingLayout->addWidget(button);

    cmdExit = makeButton(central, QStringLiteral("cmdExit"));
    cmdFleet = makeButton(central, QStringLiteral("cmdFleet"));
    AddSimulatedGasMenu(*this);
    connect(cmdFleet, &QPushButton::clicked, this, [this] { OpenFleetWindow(*this, Config().FleetDueDays); });

    for (int i : {1, 2, 4, 5})
        connect(cmdDown[i], &QPushButton::clicked, this, [this, i] { cmdDown_Click(i); });
    for (int i = 0; i < 8; ++i)
        connect(cmdOption[i], &QPushButton::clicked, this, [this, i] { cmdOption_Click(i); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdFactorySetting, &QPushButton::clicked, this, &frmMain::cmdFactorySetting_Click);
    m_report->SetUpButton(cmdReport);
    connect(cmdImportSetting, &QPushButton::clicked, this, [this] {
        // The lambda refocuses the button itself because cmdImportSetting_Click is not routed
        // through RefocusButton.
        cmdImportSetting_Click();
        // The window was disabled while loading, which moved the focus away.
        if (cmdImportSetting->isVisible() && cmdImportSetting->isEnabled())
            cmdImportSetting->setFocus(Qt::OtherFocusReason);
    });
    connect(cmdExportSetting, &QPushButton::clicked, this, &frmMain::cmdExportSetting_Click);
    connect(cmdFRAMDump, &QPushButton::clicked, this, &frmMain::cmdFRAMDump_Click);

    // ---- placement
    auto *left = new QVBoxLayout;
    left->addWidget(fraStatus);
    left->addWidget(vfgOption);
    left->addWidget(lblTitle);
    // The information log takes the spare height of the left column.
    left->addWidget(rtbLog, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(fraTransStatus);
    right->addWidget(fraCommand[0]);
    right->addWidget(fraCommand[1]);
    right->addWidget(fraCommand[2]);
    right->addStretch(1);
    // Beside Exit: the column has no height to spare on a 1280 x 800 screen.
    auto *lastRow = new QHBoxLayout;
    lastRow->addWidget(cmdFleet);
    lastRow->addWidget(cmdExit);
    right->addLayout(lastRow);

    auto *rightPanel = new QWidget(central);
    rightPanel->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    // The right column keeps at least 250 pixels; the outer layout gives all extra width to the
    // left side.
    rightPanel->setMinimumWidth(250);
    rightPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *outer = new QHBoxLayout(central);
    outer->addLayout(left, 1);
    outer->addWidget(rightPanel, 0);
}

// ------------------------------------------------------------------ load

void frmMain::ChooseHistoryDatabase()
{
    // The start-up option, else the configuration file's entry, else the
    // default file. An entry that cannot be used is said, and the default
    // file takes the history.
    if (m_options.Database) {
        m_database = *m_options.Database;
        return;
    }
    QString error;
    // On refusal the resolver still fills m_database with the default, which is why the message
    // shows m_database.Display() as the location in use.
    if (!ResolveDatabaseLocation(QString(), Config().Database, m_applicationFolder, &m_database, &error))
        AddInfo(LoadMessage(Msg::HistoryConfiguredDatabaseRefused, {error, m_database.Display()}), ColorFailure());
}

void frmMain::Load()
{
    // 1. Minimum size.
    if (!SuppressSizeHook())
        HookMinTrackSize(this, TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips));

    // 2. Working folder; the first activation has its one-time steps to run.
    m_applicationFolder = WorkingFolder();
    // FirstActivate runs its steps on the first show only and clears this flag.
    m_firstActivation = true;

    // 3.-5. Initial values, lamps, the clock timer.
    ApplyInitialValues();
    tmrInter.setInterval(100);
    // UniqueConnection keeps a repeated Load from connecting tmrInter_Timer twice.
    connect(&tmrInter, &QTimer::timeout, this, &frmMain::tmrInter_Timer, Qt::UniqueConnection);
    tmrInter.start();

    // 6.-7. Font, configuration file, captions. The font is applied again
    // after reading so a font from the file shows at once.
    ApplySharedFont(this);
    // configRead decides below whether the saved window size and state are used.
    const bool configRead = ReadUserConfig();
    ChooseHistoryDatabase();
    ApplySharedFont(this);
    SetConversionFactor(Config().ConversionFactor);
    ApplyCaptions();

    // 8. Link settings.
    m_link->Visible(false);
    // Retry, timeout and checksum checking come from the configuration and must be set before
    // ChoosePortAndOpen opens the port.
    m_link->Retry(Config().Retry);
    m_link->Timeout(static_cast<qint16>(LinkTimeoutSeconds()));
    m_link->ChecksumCheck(Config().ChecksumCheck);
    m_link->SerialComm(false);
    RestorePortProperties();

    // Serial log: generations and the stale log are dealt with before the
    // port opens, so the first lines of this run stay.
    m_link->LogDirectory(m_applicationFolder);
    PrepareSerialLog(m_applicationFolder, Config().SerialLogOn);

    // 9. Port.
    ChoosePortAndOpen();

    // 10. Size and position.
    QRect screen(0, 0, 1920, 1080);
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry();
    const QSize minimum(TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips));
    // The size is chosen in order: design size clamped to the screen, then the saved size if the
    // file was read and both values are positive, then on the first run 80% x 60% of the screen,
    // and last never below the minimum. First run on 1920 x 1040: 1536 x 624.
    QSize size(qMin(DesignWidth, screen.width()), qMin(DesignHeight, screen.height()));
    if (configRead && Config().WindowWidth > 0 && Config().WindowHeight > 0)
        size = QSize(TwipsToPixelsX(Config().WindowWidth), TwipsToPixelsY(Config().WindowHeight));
    if (Config().ExecuteCount == 1)
        size = QSize(static_cast<int>(screen.width() * 0.8), static_cast<int>(screen.height() * 0.6));
    size = size.expandedTo(minimum);
    resize(size);
    // Centred in the available area, whichever size was chosen.
    move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 2);
    // WindowState 2 is the value closeEvent writes for a maximized window.
    if (configRead && Config().WindowState == 2)
        setWindowState(windowState() | Qt::WindowMaximized);

    // 11. Clock label.
    m_lastClockText = GeneralDateText(QDateTime::currentDateTime());
    lblOption[5]->setText(m_lastClockText);
    fraStatus->show();

    // 14. Suffix and data file.
    txtSuffix->setText(Config().FactoryRecordSuffix);
    // The data file always sits in the working folder under this fixed name.
    m_dataFilePath = JoinPath(m_applicationFolder, QStringLiteral("KQ7300.DAT"));

    // 15. Service buttons only in service mode.
    const bool service = ServiceMode();
    // Outside service mode these six buttons and the Verify box are hidden; their frames shrink to
    // fit.
    for (QPushButton *button : {cmdDown[2], cmdFRAMDump, cmdOption[3], cmdOption[4], cmdOption[5],
                                cmdOption[6]})
        button->setVisible(service);
    chkVerify->setVisible(service);

    UpdateControlStates();
    RefreshStatus();

    // The declared minimum grows to what the layout needs with this
    // language's captions and the buttons shown, so nothing is clipped.
    statusBar();
    if (HookedWindow() == this)
        setMinimumSize(MinimumWindowSize());
}

QSize frmMain::MinimumWindowSize() const
{
    // Per side, the larger of the twips minimum and what the layout needs: a hint of 820 x 600
    // with a minimum of 776 x 619 gives 820 x 619.
    return QSize(TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips)).expandedTo(minimumSizeHint());
}

void frmMain::ApplyInitialValues()
{
    ApplyInitialConfigValues();
    // OnDensty asks the calibration dialog to refresh only while this flag is set.
    m_calibrationOpen = false;
    SetLampsInitial();
}

void frmMain::ApplyCaptions()
{
    // The part number in the title depends only on whether the language code is JP.
    const QString part =
        LoadMessage(Msg::LanguageCode) == QLatin1String("JP") ? QStringLiteral("31907") : QStringLiteral("31908");
    setWindowTitle(LoadMessage(Msg::UserProgramTitle) + QStringLiteral(" [P.No.") + part + QStringLiteral("]"));
    cmdExit->setText(LoadMessage(Msg::Exit));
    cmdFleet->setText(LoadMessage(Msg::FleetButton));
    m_bench->ApplyCaptions();
    cmdBumpTest->setText(LoadMessage(Msg::BumpTestButton));
    cmdImportSetting->setText(LoadMessage(Msg::LoadLocalFile));
    cmdExportSetting->setText(LoadMessage(Msg::StoreLocalFile));
    fraTransStatus->setTitle(LoadMessage(Msg::Status));
    lblStatus[0]->setText(LoadMessage(Msg::SerialPort));
    lblStatus[1]->setText(LoadMessage(Msg::Connect));
    lblTitle->setText(LoadMessage(Msg::DownloadState));
    lblSuffix->setText(LoadMessage(Msg::FileNameSuffix));
    fraCommand[0]->setTitle(LoadMessage(Msg::ReadCommands));
    fraCommand[1]->setTitle(LoadMessage(Msg::WriteCommands));
    fraCommand[2]->setTitle(LoadMessage(Msg::SettingCommands));
    cmdDown[1]->setText(LoadMessage(Msg::InstrumentInformation));
    cmdDown[2]->setText(LoadMessage(Msg::DownloadLoggerData));
    cmdDown[4]->setText(LoadMessage(Msg::PowerOffButton));
    cmdDown[5]->setText(LoadMessage(Msg::InformationGetAndSave));
    lblInst[6]->setText(LoadMessage(Msg::ProgramNumber));
    lblInst[8]->setText(LoadMessage(Msg::Sum));
    cmdFactorySetting->setText(LoadMessage(Msg::DetailSettings));
    cmdFRAMDump->setText(LoadMessage(Msg::FramDumpButton));
    chkVerify->setText(LoadMessage(Msg::Verify));
    fraStatus->setTitle(LoadMessage(Msg::InstrumentStatus));
    lblOption[0]->setText(LoadMessage(Msg::SerialNoField));
    lblOption[1]->setText(LoadMessage(Msg::StationIdField));
    lblOption[2]->setText(LoadMessage(Msg::UserIdField));
    lblOption[3]->setText(LoadMessage(Msg::PcDateTime));
    lblOption[4]->setText(LoadMessage(Msg::InstrumentDateTime));
    lblOption[7]->setText(LoadMessage(Msg::IntervalTrendTime));
    cmdOption[0]->setText(LoadMessage(Msg::UpdateButton));
    cmdOption[1]->setText(LoadMessage(Msg::SetDateTime));
    cmdOption[2]->setText(LoadMessage(Msg::CalibrationButton));
    cmdOption[3]->setText(LoadMessage(Msg::DefaultButton));
    cmdOption[4]->setText(LoadMessage(Msg::ClearPowerLog));
    cmdOption[5]->setText(LoadMessage(Msg::ClearLoggerData));
    cmdOption[6]->setText(LoadMessage(Msg::WriteCheckData));
    cmdOption[7]->setText(LoadMessage(Msg::UpdateId));
    // Captions with "&&" show one ampersand; a single "&" would become a
    // keyboard shortcut marker, so the texts are used as they are.
}

void frmMain::ChoosePortAndOpen()
{
    // A simulator was asked for but could not start: the reason goes to the log, and the port
    // search still runs.
    if (m_options.Simulate && !m_options.Simulator)
        AddInfo(LoadMessage(Msg::SimulatorCannotStart, {m_options.SimulatorFailure}), ColorFailure());
    FindUsbSerialPort();
}

// ------------------------------------------------------------------ activation

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // showEvent comes on every show; FirstActivate returns at once after the first.
    FirstActivate();
}

void frmMain::FirstActivate()
{
    if (!m_firstActivation)
        return;
    m_link->AddLog(LoadMessage(Msg::SerialPortStandby, {GeneralDateText(QDateTime::currentDateTime())}));
    // Before any read the link is given the record and set to Done, as LoadSettingFile does after
    // a file changes the record.
    m_record.SetChangeFlags(true, false);
    m_record.ImportFlag(-1);
    m_link->Instrument(&m_record);
    m_link->Status(LinkStatus::Done);
    RefreshStatus();
    // Cleared last, so the steps above all run before the flag is cleared.
    m_firstActivation = false;
}

// ------------------------------------------------------------------ routing

namespace {

// Keyboard focus back to the button that ran a command: while the command
// ran the button was disabled and the focus moved on to the next control.
void RefocusButton(QPushButton *button)
{
    if (button && button->isVisible() && button->isEnabled())
        button->setFocus(Qt::OtherFocusReason);
}

} // namespace

void frmMain::cmdDown_Click(int index)
{
    switch (index) {
    case 1: m_exchange->ReadInformation(); break;
    case 2: m_downloads->DownloadLogger(); break;
    case 4: m_exchange->PowerOff(); break;
    case 5: m_exchange->InformationGetAndSave(); break;
    default: break;
    }
    // After each of the four read-frame commands, power off included, the instrument clock is
    // checked against the PC clock.
    if (index == 1 || index == 2 || index == 4 || index == 5)
        m_exchange->CheckClockOffset();
    // The bounds check keeps an index outside the array from reaching RefocusButton.
    if (index >= 0 && index < static_cast<int>(cmdDown.size()))
        RefocusButton(cmdDown[index]);
}

void frmMain::cmdOption_Click(int index)
{
    switch (index) {
    case 0: m_exchange->WriteSettings(false); break;
    case 7: m_exchange->WriteSettings(true); break;
    case 1: m_exchange->SetClock(); break;
    case 2: m_calibration->RunCalibration(); break;
    // The four service buttons share one handler, which is told which one was pressed.
    case 3: case 4: case 5: case 6: m_service->RunServiceCommand(index); break;
    default: break;
    }
    if (index >= 0 && index < static_cast<int>(cmdOption.size()))
        RefocusButton(cmdOption[index]);
}

// These forward to the command objects for code that only holds the window.
bool frmMain::DownloadInformation(bool *succeeded) { return m_exchange->DownloadInformation(succeeded); }
int frmMain::RunUpdateChecks() { return m_exchange->RunUpdateChecks(); }
bool frmMain::DownloadLogger(int first, int last) { return m_downloads->DownloadLogger(first, last); }
void frmMain::cmdFRAMDump_Click() { m_downloads->cmdFRAMDump_Click(); }
void frmMain::cmdExportSetting_Click() { m_files->cmdExportSetting_Click(); }
void frmMain::cmdImportSetting_Click() { m_files->cmdImportSetting_Click(); }
void frmMain::cmdFactorySetting_Click() { m_factory->cmdFactorySetting_Click(); }

// ------------------------------------------------------------------ closing

void frmMain::closeEvent(QCloseEvent *event)
{
    // While a command runs, or Exit is disabled, the window cannot be closed and nothing is asked.
    if (!cmdExit->isEnabled() || m_busy) {
        event->ignore();
        return;
    }
    // Edits that never reached the instrument are named before they are lost.
    QString question = LoadMessage(Msg::EndConfirm);
    // Settings changed in the record but not yet written to the instrument are counted into the
    // question, ahead of the usual confirmation.
    if (const int unwritten = UnwrittenSettings(m_instrument, m_record); unwritten > 0)
        question = LoadMessage(Msg::SettingsNotWritten, {QString::number(unwritten)}) + QStringLiteral("\n\n") + question;
    if (!Asker().AskYesNo(this, question, QStringLiteral("KQ-7300"), AskIcon::Question)) {
        event->ignore();
        return;
    }
    event->accept();
    // From here the close goes ahead: the hook and both timers stop before the configuration is
    // saved.
    UnhookMinTrackSize();
    m_link->TimerEnabled(false);
    tmrInter.stop();
    // The window's size goes into the configuration in twips.
    Config().WindowState = isMaximized() ? 2 : 0;
    // The size is saved only for a normal window, so a maximized size never becomes the restored
    // size; at 15 twips a pixel, 1200 pixels is stored as 18000.
    if (!isMaximized() && !isMinimized()) {
        Config().WindowWidth = static_cast<float>(std::lround(width() * TwipsPerPixelX()));
        Config().WindowHeight = static_cast<float>(std::lround(height() * TwipsPerPixelY()));
    }
    // Taken straight from the box, since editingFinished may not have fired for the last edit.
    Config().FactoryRecordSuffix = txtSuffix->text();
    SavePortProperties();
    QString error;
    // A failed write is reported, but the window still closes because the event is already
    // accepted.
    if (!WriteUserConfig(UserConfigPath(), &error))
        Asker().Tell(this, LoadMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(UserConfigPath()), error}),
                     LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
}
