#pragma once
// The main window: connection and its display, the settings grid, the
// command buttons and the status display. It owns the link and the one
// instrument record every other window works on.

#include "app/change_preview.h"
#include "instrument/instrument.h"
#include "link/property_store.h"
#include "ui/common/upload_dialog.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class StatusLamp;

class uclKqif;
namespace kqsim {
class SimulatorConnection;
}

struct MainWindowOptions
{
    // Serial device to use instead of the USB converter search.
    QString PortName;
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
};

class frmMain : public QMainWindow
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
    // Colours of information-log lines.
    static QColor ColorProgress() { return QColor(0, 192, 0); }
    static QColor ColorFailure() { return QColor(255, 0, 0); }
    static QColor ColorConnect() { return QColor(0, 0, 255); }
    static QColor ColorMessage() { return QColor(0, 0, 192); }
    static QColor ColorAdValues() { return QColor(0, 128, 64); }

    // Runs the load steps: configuration, captions, port choice and opening.
    explicit frmMain(MainWindowOptions options = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    uclKqif *Link() const { return m_link.get(); }
    // The built-in simulated instrument of "--simulate"; null otherwise.
    kqsim::SimulatorConnection *Simulator() const { return m_options.Simulator.get(); }
    clsInstrument &Record() { return m_record; }
    const clsInstrument &Record() const { return m_record; }

    // ---- public operations
    // One line in the information log, in the given colour.
    void AddInfo(const QString &text, const QColor &color);
    void UpdateControlStates();
    void RefreshStatus();
    void ShowAdValues();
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
    void MarkDoubtfulCells();
    // Cell text shown for the record's value at (row, col) of a gas row.
    QString CellText(int row, int col) const;
    bool IsFixedCell(int row, int col) const;
    bool IsRedCell(int row, int col) const;
    // Identity boxes: whether a whole text passes the box's rule.
    bool IdentityTextAllowed(int box, const QString &text) const;
    // Leaving identity box `box` (0 serial number, 1 station, 2 user).
    void txtOption_LostFocus(int box);

    // ---- commands
    // cmdDown(1), (2), (4), (5); cmdOption(0) to (7). Other indices: nothing.
    void cmdDown_Click(int index);
    void cmdOption_Click(int index);
    // The information download; `succeeded` tells whether the read worked.
    bool DownloadInformation(bool *succeeded = nullptr);
    // "DEFAULT", "Clear Power Log", "Clear Logger Data", "Write Check Data"
    // (cmdOption 3 to 6): question, link call, result lines.
    void RunServiceCommand(int button);
    // "Calibration": the pump on, the calibration window, the pump off.
    void RunCalibration();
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
    // "Print report…": the configuration report of the record, saved as a
    // PDF (the path asked for) or printed (the print dialog).
    void SaveReportAsked();
    void PrintReport();
    // Chooses where the report PDF goes, given the proposed path (tests);
    // the file dialog when empty. An empty answer cancels.
    std::function<QString(const QString &proposed)> ChooseReportPath;
    frmUpload *UploadDialog() const { return m_upload; }

    // Live readings of the Densty event.
    std::array<float, 5> LiveReadings() const { return m_liveReadings; }
    bool NewReadings() const { return m_newReadings; }
    void NewReadings(bool value) { m_newReadings = value; }
    bool CalibrationWindowOpen() const { return m_calibrationOpen; }
    void CalibrationWindowOpen(bool open) { m_calibrationOpen = open; }
    QString DataFilePath() const { return m_dataFilePath; }
    bool FirstActivation() const { return m_firstActivation; }
    // True while the window takes its controls down.
    bool Destroying() const { return m_destroying; }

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
    QTimer tmrInter;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void BuildGrid();
    void Load();
    void ApplyInitialValues();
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
    // Block counts of a running FLASH download, from its dump messages.
    void TrackDumpMessage(const QString &text);
    // Blocks of a running FRAM dump list, as the link takes them.
    void OnListBlock(int blocks, qint64 bytes);

    // Grid helpers.
    void FillGrid(bool blank);
    void WriteGasRow(int channel);
    void SetCell(int row, int col, const QString &text);
    void PaintFixedCells(bool blank);
    void SetRed(int row, int col, bool red);
    void OnGridItemChanged(int row, int col);
    bool CheckedBox(int row) const;
    void SetCheckBox(int row, bool ticked);

    // Command helpers.
    void ShowUpload(const QString &caption, const QString &label);
    void CloseUpload();
    void SetCommandFramesEnabled(bool on);
    void SetWindowBusy(bool busy);
    void InformationGetAndSave();
    // Caption and menu of the report button; its enable rule.
    void SetUpReportButton();
    void PowerOff();
    void WriteSettings(bool identityOnly);
    void SetClock();
    void CheckClockOffset();
    void ReportRecordFailure(const QString &error);
    // The result box of "Update" or "Update ID": `before` is the record as
    // the write began; `recordFailed` with `recordError` when its setting
    // record row could not be added.
    void ShowWriteResult(bool ok, const clsInstrument &before, bool recordFailed, const QString &recordError,
                         const QStringList &heldLines = {});
    void StartOver();

    MainWindowOptions m_options;
    std::shared_ptr<uclKqif> m_link;
    clsInstrument m_record;
    // What the instrument holds as last read or written, or why that is not
    // known: the change preview's "old" and the report's contents.
    AsReadRecord m_instrument;
    QPointer<frmUpload> m_upload;

    bool m_firstActivation = true;
    qint32 m_tickCount = 0;
    QString m_applicationFolder;
    QString m_dataFilePath;
    QString m_lastClockText;
    std::array<float, 5> m_liveReadings{};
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
    std::array<std::array<bool, GridCols>, GridRows> m_red{};
    struct FlashProgress
    {
        int first = 0;         // first block requested
        int total = 0;         // blocks requested; 0: no download runs
        int done = 0;          // blocks received
        int lastReported = -1; // last block the link reported
        QElapsedTimer clock;
    } m_flash;
    struct ListProgress
    {
        bool running = false;
        int blocks = 0;    // reply blocks taken
        qint64 bytes = 0;  // listing bytes they held
        QElapsedTimer clock;
    } m_list;
};
