#pragma once
// The calibration window: zero of all sensors, span of the selected ones
// against the span gas concentrations stored in the instrument, and the
// nitrogen calibration of channel 5, with live readings, their trend chart,
// the result summary, the calibration record and the certificate.

#include "app/calibration_record.h"
#include "instrument/instrument.h"
#include "ui/common/reading_trend.h"

#include <QDialog>
#include <array>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class TrendChart;
class WindowHost;
class uclKqif;
enum class ProgressMode;

// Program-wide calibration state: the record the window reads the gas
// configuration and span gas concentrations into, and the channels chosen
// for span calibration.
clsInstrument &CalibrationRecord();
bool CalSelected(int i);
void CalSelected(int i, bool selected);

class frmCalibration : public QDialog
{
    Q_OBJECT
public:
    // Grid columns.
    static constexpr int ColGas = 0;
    static constexpr int ColSelect = 1;
    static constexpr int ColAutoCal = 2;
    static constexpr int ColReading = 3;
    static constexpr int ColStable = 4;
    static constexpr int GridCols = 5;
    static constexpr int Rows = 5;
    // Button indices of cmdCal.
    static constexpr int BtnZero = 0;
    static constexpr int BtnSpan = 1;
    static constexpr int BtnRange = 2;
    static constexpr int BtnExit = 3;

    // `main` is the window it opens from, with the link and the instrument
    // record; it must outlive the dialog. Loading sets its reading-refresh flag.
    explicit frmCalibration(WindowHost *main, QWidget *parent = nullptr);
    ~frmCalibration() override;
    // The channels selected for span calibration when the window opens, in
    // place of every usable one (a failed bump test's channels).
    void Preselect(const std::array<bool, 5> &channels) { m_preselected = channels; }

    // ---- the calibration run, as the progress dialog calls it
    void ZeroSequence();
    void SpanSequence();
    void SetCalibResult(bool result, const std::array<bool, 5> &status, bool zero);
    bool Result() const { return m_result; }
    QString ResultText() const { return m_resultText; }

    // Called by the main window after each reading while the dialog is open.
    Q_INVOKABLE void Refresh_InstMoment();
    // A reading older than this many link ticks shows as no reading; "stable"
    // needs one younger than StableAgeTicks.
    static constexpr quint64 ReadingAgeTicks = 30;
    static constexpr quint64 StableAgeTicks = 20;
    // Re-checks the link on its time base: reading ages, and the buttons
    // that need the instrument (off while it is not connected).
    void RefreshLinkState();
    // The red line of the window: a failed run, a refused edit or a lost
    // instrument, with the reason; empty when all is well.
    QString StatusLine() const;
    QLabel *lblStatus = nullptr;

    // The one-time reads of the first activation; nothing once they ran.
    void FirstActivate();
    bool Usable(int g) const { return g >= 0 && g < Rows && m_usable[size_t(g)]; }
    // Whether the window is in the nitrogen range state.
    bool RangeState() const { return m_rangeState; }

    // ---- grid
    bool BeginEdit(int row, int col);
    // `*editText` is the text typed and receives the text to show. True
    // when the edit is refused.
    bool ValidateEdit(int row, int col, QString *editText);
    // Why the last edit ValidateEdit refused was refused; empty after an accepted one.
    QString RefusalReason() const { return m_refusalReason; }
    // An editor holds refused text (`reason` says why) or closed (empty):
    // Zero and Span wait until it is corrected or reverted.
    void EditorRefused(int row, const QString &reason);
    bool EditPending() const { return m_pendingRow >= 0; }
    // Re-reads the selection boxes into CalSelected.
    void SelectionChanged();
    QString CellText(int row, int col) const;
    bool IsStableShown(int g) const;

    // ---- buttons
    void cmdCal_Click(int index);

    // ---- record and certificate
    // The last run (involved channels, results, readings before and after).
    const CalibrationRun &LastRun() const { return m_lastRun; }
    bool SaveCertificate(const QString &path, QString *error = nullptr);
    // The technician the certificate names: the PC user; when there is
    // none, the name asked once (and kept for the program's run).
    QString Technician(QWidget *parent);
    // Asks where to save the certificate; a file dialog unless replaced.
    void CertificatePathChooser(std::function<QString(const QString &proposed)> chooser)
    {
        m_choosePath = std::move(chooser);
    }
    // Milliseconds of the trend's clock; a steady clock unless replaced.
    void TrendClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    TrendChart *Chart() const { return m_chart; }

    QTableWidget *vfgCal = nullptr;
    std::array<QPushButton *, 4> cmdCal{};
    QGroupBox *fraCal = nullptr;

    // Every way out: the exit button, the close box and Escape.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void StartLinkWatch();
    void FillGrid();
    void WriteRow(int g);
    void SetItem(int row, int col, const QString &text, bool editable);
    void RunProgress(ProgressMode mode);
    void RangeButton();
    void ExitButton();
    // Puts HcMode back and sends Dw; false (message shown) when Lp failed.
    bool EndRange();
    void BeginRun(CalibrationKind kind);
    void EndRun(const std::array<bool, 5> &ok);
    // The reason of a failed run, for the window's red line.
    QString FailureReason(bool requestOk, const std::array<bool, 5> &status) const;
    void ShowFailure(const QString &reason);
    void ShowStatus();
    // Waits, on the link's time base, for the first reading after a run.
    void AwaitAfterReading();
    // Whether channel g's reading is younger than `ticks` link ticks.
    bool ReadingYoungerThan(quint64 ticks) const;
    // Calibration buttons that need the instrument; false with the reason
    // shown when it is not connected or an edit waits.
    bool ReadyToRun(bool needsEdits);
    void AppendRecord();
    void ShowResultBox(const QString &text, const QString &title = QString());
    void SaveCertificateAsked(QWidget *parent);
    void PrintCertificate(QWidget *parent);
    qint64 NowMs() const;
    float Reading(int g) const;

    WindowHost *m_main;
    uclKqif *m_link;
    TrendChart *m_chart = nullptr;
    std::array<bool, 5> m_usable{};
    bool m_result = false;
    QString m_resultText;
    qint16 m_savedHcMode = 0;
    bool m_rangeState = false;
    bool m_firstActivation = true;
    bool m_leaving = false;
    bool m_guard = false;
    // Readings after the run still to be taken into m_lastRun.after.
    bool m_awaitAfter = false;
    CalibrationRun m_lastRun;
    QString m_refusalReason;
    int m_pendingRow = -1;     // row whose editor holds refused text
    QString m_pendingReason;
    QString m_failure;         // the last failed run's line
    bool m_haveReading = false;
    quint64 m_readingTick = 0; // link tick of the latest reading
    QTimer *m_linkTimer = nullptr;
    std::function<QString(const QString &)> m_choosePath;
    std::function<qint64()> m_clock;
    std::optional<std::array<bool, 5>> m_preselected;
};
