#pragma once
// The bump-test window: the channels with their applied concentrations (the
// cylinder in hand, remembered on this PC), the steps of the guided test with
// live readings, their trend chart and the countdown, the result per channel,
// the record, the history event and the certificate. A failed channel offers
// "Calibrate now". The flow itself is clsBumpTest (src/app).

#include "app/bump_test.h"
#include "instrument/instrument.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
class TrendChart;
class WindowHost;

class frmBumpTest : public QDialog
{
    Q_OBJECT
public:
    // Grid columns.
    static constexpr int ColGas = 0;
    static constexpr int ColSelect = 1;
    static constexpr int ColApplied = 2;
    static constexpr int ColReading = 3;
    static constexpr int ColFreshAir = 4;
    static constexpr int ColPeak = 5;
    static constexpr int ColSeconds = 6;
    static constexpr int ColResult = 7;
    static constexpr int GridCols = 8;

    explicit frmBumpTest(WindowHost *host, QWidget *parent = nullptr);
    ~frmBumpTest() override;

    // The certificate's path for "Save certificate" (tests); default a file dialog.
    void ChoosePath(std::function<QString(const QString &proposed)> choose) { m_choosePath = std::move(choose); }
    // What "Calibrate now" does with the failed channels; default the
    // calibration window with them selected.
    void Calibrate(std::function<void(const std::array<bool, 5> &)> calibrate) { m_calibrate = std::move(calibrate); }

    const clsInstrument &Record() const { return m_record; }
    const BumpRun &LastRun() const { return m_run; }
    bool HaveRun() const { return m_haveRun; }

private:
    void ReadInstrument();
    void FillGrid();
    void Start();
    void OnStep(BumpStep step);
    void OnReading(const std::array<float, 5> &values, double seconds);
    void OnFinished(const BumpRun &run);
    void ShowResults();
    void SaveCertificate();
    void CalibrateFailed();
    void RefreshButtons();
    std::array<bool, 5> Selected() const;
    std::array<float, 5> Applied(bool *valid) const;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    WindowHost *m_host;
    clsInstrument m_record;
    std::array<bool, 5> m_usable{};
    std::unique_ptr<clsBumpTest> m_test;
    BumpRun m_run;
    bool m_haveRun = false;
    std::function<QString(const QString &)> m_choosePath;
    std::function<void(const std::array<bool, 5> &)> m_calibrate;

    QLabel *lblSettings = nullptr;
    QLabel *lblStep = nullptr;
    QLabel *lblCountdown = nullptr;
    QLabel *lblRecord = nullptr;
    QTableWidget *vfgBump = nullptr;
    TrendChart *m_chart = nullptr;
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdGasApplied = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdCalibrateNow = nullptr;
    QPushButton *cmdCertificate = nullptr;
    QPushButton *cmdClose = nullptr;
};
