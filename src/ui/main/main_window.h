#pragma once
// The main window: connection and its display, the settings grid, the
// command buttons and the status display. It owns the link and the one
// instrument record every other window works on; its commands and dialogs
// reach it through the host interfaces, never through its controls.

#include "app/change_preview.h"
#include "history/history_recorder.h"
#include "instrument/instrument.h"
#include "link/property_store.h"
#include "ui/common/upload_dialog.h"
#include "ui/main/command_host.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class StatusLamp;
class BenchStatus;
class CalibrationCommand;
class DownloadCommands;
class ExchangeCommands;
class FactoryCommand;
class FileCommands;
class ReportCommand;
class ServiceButtons;

class uclKqif;
class PortLock;
namespace kqsim {
class SimulatorConnection;
}

struct MainWindowOptions
{
    // Serial device to use instead of the USB converter search.
    QString PortName;
    // The port's claim taken at start-up, kept while the window has the port
    // open; the window claims its port itself when this is null.
    std::shared_ptr<PortLock> HeldPort;
    // "--simulate": talk to the built-in simulated instrument, kept running
    // while the window is open (its port is PortName, its in-process
    // back-end in Link); null, with the reason why, when it did not start.
    bool Simulate = false;
    std::shared_ptr<kqsim::SimulatorConnection> Simulator;
    QString SimulatorFailure;
    // "--settings TEXT": port settings instead of the converter's or the
    // stored ones.
    QString Settings;
    // Milliseconds per tick of the link's time base.
    int TickInterval = 100;
    // The USB converter search; the machine's ports when empty.
    std::function<QStringList()> FindConverters;
    // Link to use (tests); a link with the program's back-ends when null.
    std::shared_ptr<uclKqif> Link;
    // The history database ("--database"); when empty, the configuration
    // file's entry, else kq7300.sqlite in the working folder.
    std::optional<DatabaseLocation> Database;
};

class frmMain : public QMainWindow, public CommandHost
{
    Q_OBJECT
public:
    // Grid layout: two header rows, then one row per gas channel.
    static constexpr int GridRows = 7;
    static constexpr int GridCols = 7;
    static constexpr int FirstGasRow = 2;
    // Lamps.
    static constexpr int LampSerialPort = 0;
    static constexpr int LampConnect = 1;
    static constexpr int LampCalUnit = 2;
    static constexpr int LampCalGas = 3;

    // Runs the load steps: configuration, captions, port choice and opening.
    explicit frmMain(MainWindowOptions options = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    uclKqif *Link() const override { return m_link.get(); }
    // The built-in simulated instrument of "--simulate"; null otherwise.
    kqsim::SimulatorConnection *Simulator() const { return m_options.Simulator.get(); }
    clsInstrument &Record() override { return m_record; }
    const clsInstrument &Record() const { return m_record; }

    // ---- public operations
    // One line in the information log, in the given colour.
    void AddInfo(const QString &text, const QColor &color) override;
    void UpdateControlStates() override;
    void RefreshStatus() override;
    void ShowAdValues() override;
    void ApplyCaptions();
    // USB converter search and opening of the port.
    bool FindUsbSerialPort();
    // Smallest size at which the layout shows every control whole.
    QSize MinimumWindowSize() const;
    // File of the link's persisted port properties, in the working folder.
    QString PortPropertiesPath() const;
    // Stores the persisted port properties (done when the window closes).
    void SavePortProperties();
    // The one-time steps of the first activation; nothing once they ran.
    void FirstActivate();
    // The interval timer's work (clock labels).
    void tmrInter_Timer();
    // Whether the record holds data (imported or read).
    bool HoldsData() const;
    // What the instrument holds as far as the window knows.
    const AsReadRecord &Instrument() const { return m_instrument; }
    AsReadRecord &Instrument() override { return m_instrument; }

    // ---- settings grid
    // Begin edit: false refuses the edit.
    bool BeginEdit(int row, int col);
    // Validate edit: *editText is the text typed and receives the text to
    // show. Returns true when the edit is refused (the editor stays open).
    bool ValidateEdit(int row, int col, QString *editText);
    // Why the last grid entry was refused (allowed range or reason); empty
    // after an accepted one.
    QString EditRefusal() const { return m_editRefusal; }
    // After edit of the enable check box (column 1).
    void AfterEdit(int row, int col);
    void MarkDoubtfulCells() override;
    // Cell text shown for the record's value at (row, col) of a gas row.
    QString CellText(int row, int col) const;
    bool IsFixedCell(int row, int col) const;
    bool IsRedCell(int row, int col) const;
    // Identity boxes: whether a whole text passes the box's rule.
    bool IdentityTextAllowed(int box, const QString &text) const;
    // Leaving identity box `box` (0 serial number, 1 station, 2 user).
    void txtOption_LostFocus(int box);

    // ---- commands: each family is its own object; the window routes.
    // cmdDown(1), (2), (4), (5); cmdOption(0) to (7). Other indices: nothing.
    void cmdDown_Click(int index);
    void cmdOption_Click(int index);
    // The information download; `succeeded` tells whether the read worked.
    bool DownloadInformation(bool *succeeded = nullptr);
    // The checks before "Update": 0 when they pass, else the message shown.
    int RunUpdateChecks();
    // "Download Logger Data": the FLASH image, blocks first to last, into a
    // file the user chooses; true when the image is complete.
    bool DownloadLogger(int firstBlock = 0, int lastBlock = 1023);
    // "FRAM Dump": the dump list into a file the user chooses.
    void cmdFRAMDump_Click();
    // "Store local file" and "Load local file": setting files.
    void cmdExportSetting_Click();
    void cmdImportSetting_Click();
    // "Detail Settings": the factory setting dialog on the record.
    void cmdFactorySetting_Click();
    // Chooses where the report PDF goes, given the proposed path (tests);
    // the file dialog when empty. An empty answer cancels.
    std::function<QString(const QString &proposed)> ChooseReportPath;
    frmUpload *UploadDialog() const override { return m_upload; }

    // Live readings of the Densty event.
    std::array<float, 5> LiveReadings() const override { return m_liveReadings; }
    HistoryRecorder &History() override;
    bool NewReadings() const { return m_newReadings; }
    void NewReadings(bool value) { m_newReadings = value; }
    bool CalibrationWindowOpen() const override { return m_calibrationOpen; }
    void CalibrationWindowOpen(bool open) override { m_calibrationOpen = open; }
    QString DataFilePath() const override { return m_dataFilePath; }
    bool FirstActivation() const { return m_firstActivation; }
    // True while the window takes its controls down.
    bool Destroying() const { return m_destroying; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- the command host, for the command objects
    QWidget *HostWindow() override { return this; }
    QString ApplicationFolder() const override { return m_applicationFolder; }
    void ShowUpload(const QString &caption, const QString &label) override;
    void CloseUpload() override;
    void SetCommandFramesEnabled(bool on) override;
    void SetWindowBusy(bool busy) override;
    void ShowRecordSuffix() override;
    void FocusRecordSuffix() override;
    bool VerifyBlocks() const override;
    void StartOver() override;
    void InstrumentRead() override;
    void HistoryRecorded(const HistoryEvent &event) override;

    void BuildControls();
    // The instrument status frame, the information log, the lamp frame.
    void BuildStatusFrame(QWidget *central);
    void BuildInfoLog(QWidget *central);
    void BuildLampFrame(QWidget *central);
    void BuildGrid();
    void Load();
    void ApplyInitialValues();
    // The history database, once the configuration file has been read.
    void ChooseHistoryDatabase();
    void ChoosePortAndOpen();
    void SetLampsInitial();
    void RestorePortProperties();
    void ReportPortOpenFailure();
    void ConnectLinkEvents();

    // Link events.
    void OnConnect();
    void OnDensty(float r0, float r1, float r2, float r3, float r4);
    void OnConnectRetry(int count);
    void OnLinkMessage(const QString &text);
    void OnDumpMessage(const QString &text);
    void OnDisconnect();
    void OnIrDAError(int code);

    // Grid helpers.
    void FillGrid(bool blank);
    void WriteGasRow(int channel);
    void SetCell(int row, int col, const QString &text);
    void PaintFixedCells(bool blank);
    void SetRed(int row, int col, bool red);
    void OnGridItemChanged(int row, int col);
    bool CheckedBox(int row) const;
    void SetCheckBox(int row, bool ticked);

    MainWindowOptions m_options;
    std::shared_ptr<uclKqif> m_link;
    clsInstrument m_record;
    // What the instrument holds as last read or written, or why that is not
    // known: the change preview's "old" and the report's contents.
    AsReadRecord m_instrument;
    QPointer<frmUpload> m_upload;

    // ---- controls
    QTableWidget *vfgOption = nullptr;
    std::array<QLineEdit *, 3> txtOption{};
    QComboBox *cmbInterval = nullptr;
    QComboBox *cmbStation = nullptr;
    QLineEdit *txtSuffix = nullptr;
    std::array<QPushButton *, 6> cmdDown{};    // indices 1, 2, 4, 5
    std::array<QPushButton *, 8> cmdOption{};
    QPushButton *cmdFRAMDump = nullptr;
    QCheckBox *chkVerify = nullptr;            // logger download: read each block until two reads agree
    QPushButton *cmdFactorySetting = nullptr;
    QPushButton *cmdImportSetting = nullptr;
    QPushButton *cmdExportSetting = nullptr;
    QPushButton *cmdReport = nullptr;
    QPushButton *cmdExit = nullptr;
    QPushButton *cmdFleet = nullptr;           // the fleet window
    QPushButton *cmdBumpTest = nullptr;        // the bump-test window
    std::array<StatusLamp *, 4> shpStatus{};
    std::array<QLabel *, 4> lblStatus{};
    std::array<QLabel *, 8> lblOption{};
    std::array<QLabel *, 10> lblInst{};        // 6..9 used
    QGroupBox *fraStatus = nullptr;
    QGroupBox *fraTransStatus = nullptr;
    std::array<QGroupBox *, 3> fraCommand{};
    QLabel *lblTitle = nullptr;
    QLabel *lblSuffix = nullptr;
    QTextEdit *rtbLog = nullptr;
    BenchStatus *m_bench = nullptr;            // due state and site template, in fraStatus
    QTimer tmrInter;

    // ---- the command families
    std::unique_ptr<FileCommands> m_files;
    std::unique_ptr<ExchangeCommands> m_exchange;
    std::unique_ptr<DownloadCommands> m_downloads;
    std::unique_ptr<ServiceButtons> m_service;
    std::unique_ptr<CalibrationCommand> m_calibration;
    std::unique_ptr<FactoryCommand> m_factory;
    std::unique_ptr<ReportCommand> m_report;

    bool m_firstActivation = true;
    qint32 m_tickCount = 0;
    QString m_applicationFolder;
    QString m_dataFilePath;
    QString m_lastClockText;
    std::array<float, 5> m_liveReadings{};
    DatabaseLocation m_database;                  // chosen at load
    std::unique_ptr<HistoryRecorder> m_history;   // made at first use
    bool m_newReadings = false;
    bool m_calibrationOpen = false;
    bool m_gridGuard = false;
    bool m_destroying = false; // controls are being taken down: no handler runs
    bool m_busy = false;
    bool m_logFaultShown = false; // the serial log's write failure was said
    QString m_editRefusal;
    bool m_wasConnected = false;  // a loss of the instrument is worth a line
    // The persisted port properties as restored; the converter's settings or
    // "--settings" hold for one run only and are not stored.
    MapPropertyStore m_portProperties;
    bool m_portOverridden = false;
    // The claim on the open port: no other program or tool uses it meanwhile.
    std::shared_ptr<PortLock> m_portLock;
    std::array<std::array<bool, GridCols>, GridRows> m_red{};
};
