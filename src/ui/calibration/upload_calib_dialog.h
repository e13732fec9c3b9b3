#pragma once
// The calibration progress dialog: shown modally by the calibration window,
// it runs the zero or span sequence (ProgressMode::ZeroCalibration or
// SpanCalibration) once, from a one-shot timer right after it opens, shows
// the time elapsed so a long zero poll is visibly alive, and closes itself
// when the run is over.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class frmCalibration;
class uclKqif;

class frmUploadCalib : public QDialog
{
    Q_OBJECT
public:
    // `owner` runs the sequences and takes the result; `link` receives the
    // cancel request. Both must outlive the dialog.
    frmUploadCalib(frmCalibration *owner, uclKqif *link, QWidget *parent = nullptr);

    bool Canceled() const { return m_canceled; }
    void Canceled(bool value) { m_canceled = value; }
    // Whether the run has been started (the one-shot timer fired).
    bool Started() const { return m_started; }

    QLabel *lblUpload = nullptr;
    QLabel *lblElapsed = nullptr;
    QPushButton *cmdUpload = nullptr;
    QProgressBar *aniUpload = nullptr;
    QTimer tmrInter;   // one-shot: runs the calibration
    QTimer tmrFocus;   // keeps the dialog focused
    QTimer tmrElapsed; // refreshes the elapsed time

    void cmdUpload_Click();
    // Shows `seconds` as the elapsed time.
    void ShowElapsed(qint64 seconds);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override {}

private:
    void tmrInter_Timer();
    void KeepFocus();

    frmCalibration *m_owner;
    uclKqif *m_link;
    bool m_canceled = false;
    bool m_started = false;
    QElapsedTimer m_clock;
};
