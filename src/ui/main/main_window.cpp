#include "ui/main/main_window.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/shell/asker.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"
#include "ui/shell/widget_utilities.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "link/kqif.h"
#include "link/serial_log.h"
#include "link/usb_finder.h"
#include "ui/main/status_lamp.h"
#include "ui/common/upload_dialog.h"

#ifdef KQ_WITH_SIMULATOR
#include "sim/embedded_simulator.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The converter's port settings.
const char *const ConverterSettings = "921600,n,8,1";

// Minimum window size in twips.
constexpr double MinWidthTwips = 11640;
constexpr double MinHeightTwips = 9285;

// Size of the window when no configuration gives one.
constexpr int DesignWidth = 1280;
constexpr int DesignHeight = 800;

} // namespace

frmMain::frmMain(MainWindowOptions options, QWidget *parent)
    : QMainWindow(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(ProgramLogo(64)));
    m_link = m_options.Link ? m_options.Link : std::make_shared<uclKqif>();
    m_link->TickInterval(m_options.TickInterval);
    BuildControls();
    ConnectLinkEvents();
    Load();
}

frmMain::~frmMain()
{
    // The controls go first, while the window is whole: a focus change
    // among them reaches handlers that must find the window intact.
    m_destroying = true;
    tmrInter.stop();
    delete centralWidget();
    if (HookedWindow() == this)
        UnhookMinTrackSize();
    if (m_link) {
        m_link->TimerEnabled(false);
        disconnect(m_link.get(), nullptr, this, nullptr);
    }
    if (m_upload)
        delete m_upload;
    if (m_link && m_link->PortOpen())
        m_link->PortOpen(false);
#ifdef KQ_WITH_SIMULATOR
    m_simulator.reset();
#endif
}

// ------------------------------------------------------------------ controls

void frmMain::BuildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    // ---- instrument status: identity, clocks, interval, program number
    fraStatus = new QGroupBox(central);
    for (int i = 0; i < 8; ++i) {
        lblOption[i] = new QLabel(fraStatus);
        lblOption[i]->setObjectName(QStringLiteral("lblOption%1").arg(i));
    }
    for (int i = 6; i < 10; ++i) {
        lblInst[i] = new QLabel(fraStatus);
        lblInst[i]->setObjectName(QStringLiteral("lblInst%1").arg(i));
    }
    const int limits[3] = {clsInstrument::SerialLength, clsInstrument::IdLength,
                           clsInstrument::IdLength};
    for (int i = 0; i < 3; ++i) {
        txtOption[i] = new QLineEdit(fraStatus);
        txtOption[i]->setObjectName(QStringLiteral("txtOption%1").arg(i));
        txtOption[i]->installEventFilter(this);
        // Identity texts are plain ASCII: no input method composes into them.
        txtOption[i]->setAttribute(Qt::WA_InputMethodEnabled, false);
        // Room for the longest entry in a wide character.
        txtOption[i]->setMinimumWidth(txtOption[i]->fontMetrics().horizontalAdvance(
                                          QString(limits[i], QLatin1Char('W'))) /
                                          2 +
                                      40);
        connect(txtOption[i], &QLineEdit::editingFinished, this,
                [this, i] { txtOption_LostFocus(i); });
    }
    cmbStation = new QComboBox(fraStatus);
    cmbStation->setObjectName(QStringLiteral("cmbStation"));
    cmbStation->setMaxVisibleItems(20);
    cmbStation->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbStation->setMinimumContentsLength(clsInstrument::IdLength);
    connect(cmbStation, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= clsInstrument::StationCount)
            return;
        m_record.StationID(m_record.StationList(index));
        txtOption[1]->setText(m_record.StationID());
    });
    cmbInterval = new QComboBox(fraStatus);
    cmbInterval->setObjectName(QStringLiteral("cmbInterval"));
    cmbInterval->addItems({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                           QStringLiteral("60"), QStringLiteral("180"), QStringLiteral("300"),
                           QStringLiteral("600")});
    connect(cmbInterval, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index >= 0)
            m_record.Intervals(static_cast<qint16>(cmbInterval->itemText(index).toInt()));
    });
    for (int i : {5, 6, 7, 9}) {
        QLabel *value = i == 7 || i == 9 ? lblInst[i] : lblOption[i];
        value->setFrameShape(QFrame::StyledPanel);
        value->setFrameShadow(QFrame::Sunken);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(
                                   QStringLiteral("0000/00/00 00:00:00")) +
                               16);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    lblInst[7]->setMinimumWidth(lblInst[7]->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    lblInst[9]->setMinimumWidth(lblInst[9]->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 16);

    auto *statusGrid = new QGridLayout(fraStatus);
    statusGrid->setHorizontalSpacing(10);
    statusGrid->setVerticalSpacing(6);
    statusGrid->addWidget(lblOption[0], 0, 0);
    statusGrid->addWidget(txtOption[0], 0, 1, 1, 2);
    statusGrid->addWidget(lblOption[1], 1, 0);
    statusGrid->addWidget(txtOption[1], 1, 1);
    statusGrid->addWidget(cmbStation, 1, 2);
    statusGrid->addWidget(lblOption[2], 2, 0);
    statusGrid->addWidget(txtOption[2], 2, 1);
    statusGrid->addWidget(lblOption[7], 3, 0);
    statusGrid->addWidget(cmbInterval, 3, 1, Qt::AlignLeft);
    statusGrid->setColumnMinimumWidth(3, 16);
    statusGrid->addWidget(lblOption[3], 0, 4);
    statusGrid->addWidget(lblOption[5], 0, 5);
    statusGrid->addWidget(lblOption[4], 1, 4);
    statusGrid->addWidget(lblOption[6], 1, 5);
    statusGrid->addWidget(lblInst[6], 2, 4);
    statusGrid->addWidget(lblInst[7], 2, 5, Qt::AlignLeft);
    statusGrid->addWidget(lblInst[8], 3, 4);
    statusGrid->addWidget(lblInst[9], 3, 5, Qt::AlignLeft);
    statusGrid->setColumnStretch(1, 1);
    statusGrid->setColumnStretch(2, 1);
    statusGrid->setColumnStretch(6, 1);

    // ---- settings grid
    BuildGrid();

    // ---- information log
    lblTitle = new QLabel(central);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    rtbLog = new QTextEdit(central);
    rtbLog->setObjectName(QStringLiteral("rtbLog"));
    rtbLog->setReadOnly(true);
    rtbLog->setLineWrapMode(QTextEdit::WidgetWidth);
    rtbLog->setTabStopDistance(rtbLog->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    {
        QTextCharFormat first;
        QFont arial(QStringLiteral("Arial"));
        arial.setPointSizeF(9);
        arial.setBold(true);
        first.setFont(arial);
        QTextCursor cursor(rtbLog->document());
        cursor.insertText(QStringLiteral("Download Infomation of KQ-5509"), first);
        cursor.insertBlock();
        QTextCharFormat plain;
        plain.setFontWeight(QFont::Normal);
        cursor.setCharFormat(plain);
    }

    // ---- right column: lamps and commands
    fraTransStatus = new QGroupBox(central);
    auto *lampGrid = new QGridLayout(fraTransStatus);
    for (int i = 0; i < 4; ++i) {
        shpStatus[i] = new StatusLamp(fraTransStatus);
        shpStatus[i]->setObjectName(QStringLiteral("shpStatus%1").arg(i));
        lblStatus[i] = new QLabel(fraTransStatus);
        lblStatus[i]->setObjectName(QStringLiteral("lblStatus%1").arg(i));
        lampGrid->addWidget(shpStatus[i], i / 2, (i % 2) * 2);
        lampGrid->addWidget(lblStatus[i], i / 2, (i % 2) * 2 + 1);
    }
    lblStatus[2]->setText(QStringLiteral("Cal.Unit"));
    lblStatus[3]->setText(QStringLiteral("Cal.Gas"));
    lampGrid->setColumnStretch(1, 1);
    lampGrid->setColumnStretch(3, 1);

    auto makeButton = [](QWidget *parent, const QString &name) {
        auto *button = new QPushButton(parent);
        button->setObjectName(name);
        button->setAutoDefault(false);
        return button;
    };
    for (int i = 0; i < 3; ++i) {
        fraCommand[i] = new QGroupBox(central);
        fraCommand[i]->setObjectName(QStringLiteral("fraCommand%1").arg(i));
    }
    for (int i : {1, 2, 4, 5})
        cmdDown[i] = makeButton(fraCommand[0], QStringLiteral("cmdDown%1").arg(i));
    cmdFRAMDump = makeButton(fraCommand[0], QStringLiteral("cmdFRAMDump"));
    chkVerify = new QCheckBox(fraCommand[0]);
    chkVerify->setObjectName(QStringLiteral("chkVerify"));
    lblSuffix = new QLabel(fraCommand[0]);
    txtSuffix = new QLineEdit(fraCommand[0]);
    txtSuffix->setObjectName(QStringLiteral("txtSuffix"));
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
    txtSuffix->setMinimumWidth(txtSuffix->fontMetrics().horizontalAdvance(QStringLiteral("_WWWW")) + 8);
    readLayout->addSpacing(2);
    readLayout->addLayout(suffixRow);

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
    cmdOption[2]->setParent(fraCommand[2]);
    auto *settingLayout = new QVBoxLayout(fraCommand[2]);
    compact(settingLayout);
    for (QPushButton *button : {cmdOption[2], cmdFactorySetting, cmdImportSetting, cmdExportSetting, cmdReport})
        settingLayout->addWidget(button);

    cmdExit = makeButton(central, QStringLiteral("cmdExit"));

    for (int i : {1, 2, 4, 5})
        connect(cmdDown[i], &QPushButton::clicked, this, [this, i] { cmdDown_Click(i); });
    for (int i = 0; i < 8; ++i)
        connect(cmdOption[i], &QPushButton::clicked, this, [this, i] { cmdOption_Click(i); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdFactorySetting, &QPushButton::clicked, this, &frmMain::cmdFactorySetting_Click);
    SetUpReportButton();
    connect(cmdImportSetting, &QPushButton::clicked, this, [this] {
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
    left->addWidget(rtbLog, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(fraTransStatus);
    right->addWidget(fraCommand[0]);
    right->addWidget(fraCommand[1]);
    right->addWidget(fraCommand[2]);
    right->addStretch(1);
    right->addWidget(cmdExit);

    auto *rightPanel = new QWidget(central);
    rightPanel->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    rightPanel->setMinimumWidth(250);
    rightPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *outer = new QHBoxLayout(central);
    outer->addLayout(left, 1);
    outer->addWidget(rightPanel, 0);
}

// ------------------------------------------------------------------ load

void frmMain::Load()
{
    // 1. Minimum size.
    if (!SuppressSizeHook())
        HookMinTrackSize(this, TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips));

    // 2. Working folder; the first activation has its one-time steps to run.
    m_applicationFolder = WorkingFolder();
    m_firstActivation = true;

    // 3.-5. Initial values, lamps, the clock timer.
    ApplyInitialValues();
    tmrInter.setInterval(100);
    connect(&tmrInter, &QTimer::timeout, this, &frmMain::tmrInter_Timer, Qt::UniqueConnection);
    tmrInter.start();

    // 6.-7. Font, configuration file, captions. The font is applied again
    // after reading so a font from the file shows at once.
    ApplySharedFont(this);
    const bool configRead = ReadUserConfig();
    ApplySharedFont(this);
    SetConversionFactor(Config().ConversionFactor);
    ApplyCaptions();

    // 8. Link settings.
    m_link->Visible(false);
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
    QSize size(qMin(DesignWidth, screen.width()), qMin(DesignHeight, screen.height()));
    if (configRead && Config().WindowWidth > 0 && Config().WindowHeight > 0)
        size = QSize(TwipsToPixelsX(Config().WindowWidth), TwipsToPixelsY(Config().WindowHeight));
    if (Config().ExecuteCount == 1)
        size = QSize(static_cast<int>(screen.width() * 0.8), static_cast<int>(screen.height() * 0.6));
    size = size.expandedTo(minimum);
    resize(size);
    move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 2);
    if (configRead && Config().WindowState == 2)
        setWindowState(windowState() | Qt::WindowMaximized);

    // 11. Clock label.
    m_lastClockText = GeneralDateText(QDateTime::currentDateTime());
    lblOption[5]->setText(m_lastClockText);
    fraStatus->show();

    // 14. Suffix and data file.
    txtSuffix->setText(Config().FactoryRecordSuffix);
    m_dataFilePath = JoinPath(m_applicationFolder, QStringLiteral("KQ7300.DAT"));

    // 15. Service buttons only in service mode.
    const bool service = ServiceMode();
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
    return QSize(TwipsToPixelsX(MinWidthTwips), TwipsToPixelsY(MinHeightTwips)).expandedTo(minimumSizeHint());
}

void frmMain::ApplyInitialValues()
{
    ApplyInitialConfigValues();
    m_calibrationOpen = false;
    SetLampsInitial();
}

void frmMain::SetLampsInitial()
{
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    for (int i = 1; i < 4; ++i)
        shpStatus[i]->LampState(StatusLamp::State::Off);
    for (int i : {LampCalUnit, LampCalGas}) {
        shpStatus[i]->setVisible(false);
        lblStatus[i]->setVisible(false);
    }
}

void frmMain::ApplyCaptions()
{
    const QString part =
        LoadMessage(Msg::LanguageCode) == QLatin1String("JP") ? QStringLiteral("31907") : QStringLiteral("31908");
    setWindowTitle(LoadMessage(Msg::UserProgramTitle) + QStringLiteral(" [P.No.") + part + QStringLiteral("]"));
    cmdExit->setText(LoadMessage(Msg::Exit));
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
    if (m_options.Simulate)
        StartSimulator();
    FindUsbSerialPort();
}

void frmMain::StartSimulator()
{
#ifdef KQ_WITH_SIMULATOR
    if (m_simulator)
        return;
    auto simulator = std::make_unique<kqsim::EmbeddedSimulator>();
    QString error;
    if (simulator->Start(&error)) {
        m_options.PortName = simulator->PortName();
        m_simulator = std::move(simulator);
        return;
    }
    AddInfo(LoadMessage(Msg::SimulatorCannotStart, {error}), ColorFailure());
#else
    AddInfo(LoadMessage(Msg::SimulatorCannotStart, {QStringLiteral("--simulate")}), ColorFailure());
#endif
}

bool frmMain::FindUsbSerialPort()
{
    if (m_link->PortOpen())
        m_link->PortOpen(false);

    QStringList found;
    QString portName;
    if (!m_options.PortName.isEmpty()) {
        portName = m_options.PortName;
    } else {
        found = m_options.FindConverters ? m_options.FindConverters() : FindUsbConverters();
        if (found.size() == 1) {
            portName = found.first();
        } else if (found.size() > 1) {
            Asker().Tell(this, LoadMessage(Msg::SeveralConverters), LoadMessage(Msg::ModuleFinderError), AskIcon::Error);
        }
    }

    if (!portName.isEmpty()) {
        m_link->SerialComm(true);
        // "COM7" gives port number 7; a device path is opened by its name.
        const qint16 number = PortNumberFromName(portName);
        if (number > 0)
            m_link->CommPort(number);
        m_link->PortName(portName);
        // The USB converter runs at its own speed with hardware handshake; a
        // plain serial port named with "--port" runs on the stored settings.
        const bool converter =
            m_options.PortName.isEmpty() ||
            (m_options.FindConverters ? m_options.FindConverters() : FindUsbConverters()).contains(portName);
        if (converter) {
            m_link->RTSEnable(true);
            m_link->DTREnable(true);
            m_link->Handshaking(2);
            m_link->Settings(QString::fromLatin1(ConverterSettings));
            m_portOverridden = true;
        }
    } else {
        m_link->SerialComm(false);
    }
    if (!m_options.Settings.isEmpty()) {
        m_link->Settings(m_options.Settings);
        m_portOverridden = true;
    }
    m_link->PortOpen(true);
    if (!m_link->PortOpen())
        ReportPortOpenFailure();
    return !portName.isEmpty();
}

// ------------------------------------------------------------------ activation

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FirstActivate();
}

void frmMain::FirstActivate()
{
    if (!m_firstActivation)
        return;
    m_link->AddLog(LoadMessage(Msg::SerialPortStandby, {GeneralDateText(QDateTime::currentDateTime())}));
    m_record.SetChangeFlags(true, false);
    m_record.ImportFlag(-1);
    m_link->Instrument(&m_record);
    m_link->Status(LinkStatus::Done);
    RefreshStatus();
    m_firstActivation = false;
}

bool frmMain::HoldsData() const
{
    return m_record.ImportFlag() != 0 || m_record.CommFlags() != 0;
}

// ------------------------------------------------------------------ clock

void frmMain::tmrInter_Timer()
{
    ++m_tickCount;
    const QDateTime now = QDateTime::currentDateTime();
    const QString nowText = GeneralDateText(now);
    const qint32 status = m_link->Status();
    if (status != 0 && status != 1 && m_record.CommFlags() != 0) {
        if (nowText != m_lastClockText) {
            lblOption[5]->setText(nowText);
            m_lastClockText = nowText;
        }
        // The offset is the instrument clock minus the PC clock, in days.
        const double offset = m_record.SysDateOffset();
        const qint64 offsetMs =
            std::isfinite(offset) && std::fabs(offset) < 3650000.0 ? std::llround(offset * 86400000.0) : 0;
        const QDateTime instrument = now.addMSecs(offsetMs);
        if (std::isfinite(offset) && instrument.isValid()) {
            lblOption[6]->setText(GeneralDateText(instrument));
        } else {
            lblOption[6]->setText(nowText);
            m_record.SysDateOffset(0);
        }
    } else {
        lblOption[5]->setText(nowText);
        m_lastClockText = nowText;
        lblOption[6]->clear();
    }
    // A serial log that cannot be written is said once, in the information log.
    if (!m_logFaultShown && !m_link->LogWriteError().isEmpty()) {
        m_logFaultShown = true;
        AddInfo(LoadMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(m_link->LogFilePath()), m_link->LogWriteError()}),
                ColorFailure());
    }
}

// ------------------------------------------------------------------ link events

void frmMain::ConnectLinkEvents()
{
    uclKqif *link = m_link.get();
    connect(link, &uclKqif::OnConnect, this, &frmMain::OnConnect);
    connect(link, &uclKqif::Densty, this, &frmMain::OnDensty);
    connect(link, &uclKqif::ConnectRetry, this, &frmMain::OnConnectRetry);
    connect(link, &uclKqif::InstMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::InterMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::AlarmMessage, this, &frmMain::OnLinkMessage);
    connect(link, &uclKqif::DumpMessage, this, &frmMain::OnDumpMessage);
    connect(link, &uclKqif::ListBlock, this, &frmMain::OnListBlock);
    connect(link, &uclKqif::OnDisconnect, this, &frmMain::OnDisconnect);
    connect(link, &uclKqif::IrDAError, this, &frmMain::OnIrDAError);
}

void frmMain::OnConnect()
{
    if (!m_link->Connected())
        return;
    m_wasConnected = true;
    // Connected anew: it may be another instrument, or this one changed.
    if (m_instrument.Known())
        m_instrument.Forget(AsReadLoss::Reconnected);
    AddInfo(LoadMessage(Msg::ConnectionSuccessful), ColorConnect());
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Lit);
    UpdateControlStates();
}

void frmMain::OnDensty(float r0, float r1, float r2, float r3, float r4)
{
    m_liveReadings = {r0, r1, r2, r3, r4};
    m_newReadings = true;
    // The calibration dialog refreshes its live readings from here when it
    // is open; it reads LiveReadings().
    if (m_calibrationOpen) {
        if (QWidget *calibration = FindLoadedForm(QStringLiteral("frmCalibration")))
            QMetaObject::invokeMethod(calibration, "Refresh_InstMoment", Qt::DirectConnection);
    }
}

void frmMain::OnConnectRetry(int count)
{
    AddInfo(LoadMessage(Msg::ConnectSequence, {QString::number(count)}), ColorProgress());
}

void frmMain::OnLinkMessage(const QString &text)
{
    AddInfo(text, ColorMessage());
}

void frmMain::OnDumpMessage(const QString &text)
{
    if (m_upload)
        m_upload->SetDumpMessage(text);
    TrackDumpMessage(text);
}

void frmMain::OnDisconnect()
{
    // Lost while nothing ran: say so, a grey lamp alone goes unnoticed. A
    // command that loses the instrument reports its own failure.
    if (m_wasConnected && !m_busy && !m_upload && !m_destroying)
        AddInfo(LoadMessage(Msg::ConnectionLost), ColorFailure());
    m_wasConnected = false;
    if (m_instrument.Known())
        m_instrument.Forget(AsReadLoss::Reconnected);
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Off);
    UpdateControlStates();
    for (int i : {LampCalUnit, LampCalGas}) {
        shpStatus[i]->setVisible(false);
        lblStatus[i]->setVisible(false);
    }
}

void frmMain::OnIrDAError(int code)
{
    if (code != 10060 && code != 10048)
        return;
    AddInfo(LoadMessage(Msg::PortsErrorRestart), ColorFailure());
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Error);
    shpStatus[LampConnect]->LampState(StatusLamp::State::Off);
    Asker().Tell(this, LoadMessage(Msg::PortsErrorRestart), LoadMessage(Msg::PortError), AskIcon::None);
}

// ------------------------------------------------------------------ log

void frmMain::AddInfo(const QString &text, const QColor &color)
{
    QTextCursor cursor(rtbLog->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    format.setFontWeight(QFont::Normal);
    // Message texts end lines with CR LF; every line is a paragraph here.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(plain, format);
    cursor.insertBlock();
    rtbLog->setTextCursor(cursor);
    rtbLog->ensureCursorVisible();
}

// ------------------------------------------------------------------ enable rules

void frmMain::UpdateControlStates()
{
    const bool connected = m_link->Connected();
    const bool data = HoldsData();

    for (QLineEdit *box : txtOption)
        SetInputEnabled(box, data);
    SetInputEnabled(cmbInterval, data);
    SetInputEnabled(cmbStation, data);
    for (int i : {1, 2, 4, 5})
        cmdDown[i]->setEnabled(connected);
    cmdFRAMDump->setEnabled(connected);
    cmdFactorySetting->setEnabled(true);
    cmdImportSetting->setEnabled(true);
    cmdExportSetting->setEnabled(true);
    cmdReport->setEnabled(m_record.CommFlags() != 0);
    for (int i : {0, 2, 7})
        cmdOption[i]->setEnabled(connected && data);
    for (int i : {1, 3, 4, 5, 6})
        cmdOption[i]->setEnabled(connected);
    SetInputEnabled(txtSuffix, connected);
    vfgOption->setEnabled(data);
}

// ------------------------------------------------------------------ closing

void frmMain::closeEvent(QCloseEvent *event)
{
    if (!cmdExit->isEnabled() || m_busy) {
        event->ignore();
        return;
    }
    // Edits that never reached the instrument are named before they are lost.
    QString question = LoadMessage(Msg::EndConfirm);
    if (const int unwritten = UnwrittenSettings(m_instrument, m_record); unwritten > 0)
        question = LoadMessage(Msg::SettingsNotWritten, {QString::number(unwritten)}) + QStringLiteral("\n\n") + question;
    if (!Asker().AskYesNo(this, question, QStringLiteral("KQ-7300"), AskIcon::Question)) {
        event->ignore();
        return;
    }
    event->accept();
    UnhookMinTrackSize();
    m_link->TimerEnabled(false);
    tmrInter.stop();
    // The window's size goes into the configuration in twips.
    Config().WindowState = isMaximized() ? 2 : 0;
    if (!isMaximized() && !isMinimized()) {
        Config().WindowWidth = static_cast<float>(std::lround(width() * TwipsPerPixelX()));
        Config().WindowHeight = static_cast<float>(std::lround(height() * TwipsPerPixelY()));
    }
    Config().FactoryRecordSuffix = txtSuffix->text();
    SavePortProperties();
    QString error;
    if (!WriteUserConfig(UserConfigPath(), &error))
        Asker().Tell(this, LoadMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(UserConfigPath()), error}),
                     LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
}
