#pragma once
// The calibration progress dialog: shown modally by the calibration window,
// it runs the zero or span sequence (ProgressMode::ZeroCalibration or
// SpanCalibration) once, from a one-shot timer right after it opens, shows
// the time elapsed so a long zero poll is visibly alive, and closes itself
// when the run is over.

#include "ui/common/progress_dialog.h"

#include <QElapsedTimer>
#include <QTimer>

class frmCalibration;

class frmUploadCalib : public ProgressDialog
{
    Q_OBJECT
public:
    // `owner` runs the sequences and takes the result; `link` receives the
    // cancel request. Both must outlive the dialog.
    frmUploadCalib(frmCalibration *owner, uclKqif *link, QWidget *parent = nullptr);

    // Whether the run has been started (the one-shot timer fired).
    bool Started() const { return m_started; }

    QLabel *lblElapsed = nullptr;
    QTimer tmrInter;   // one-shot: runs the calibration
    QTimer tmrElapsed; // refreshes the elapsed time

    // Shows `seconds` as the elapsed time.
    void ShowElapsed(qint64 seconds);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void tmrInter_Timer();

    frmCalibration *m_owner;
    bool m_started = false;
    QElapsedTimer m_clock;
};
