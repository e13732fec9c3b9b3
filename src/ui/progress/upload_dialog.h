#pragma once
// The progress dialog shown while the main window runs an upload, download
// or dump: a caption, a progress text, a busy indicator and a cancel button.

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class uclKqif;

// Program-wide mode the progress dialogs read when they load: 1 while a
// logger download or FRAM dump runs (cancel offered), 3 and 4 for the
// calibration runs, 0 otherwise.
qint16 ProgressMode();
void ProgressMode(qint16 mode);

// Whether a progress dialog may take the focus back: only while the program
// is the active application and no other modal window (a message box) is
// open above it.
bool MayTakeFocus(bool applicationActive, const QWidget *activeModal, const QWidget *dialog);
// The same for the running program.
bool MayTakeFocus(const QWidget *dialog);

class frmUpload : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FocusMilliseconds = 500;

    // `link` receives the cancel request; it must outlive the dialog.
    explicit frmUpload(uclKqif *link, QWidget *parent = nullptr);

    bool Canceled() const { return m_canceled; }
    void Canceled(bool value) { m_canceled = value; }

    // Caption and progress text, as the main window and the link's dump
    // messages set them; the dialog repaints at once.
    void SetCaption(const QString &caption);
    void SetLabel(const QString &text);
    // Block progress of a download: the bar becomes determinate and a second
    // label gives blocks, bytes, elapsed and remaining time.
    void SetBlockProgress(int done, int total, int blockSize, qint64 elapsedMs);
    // Progress of a transfer whose length is not known in advance: the bar
    // stays a busy indicator and the second label gives blocks, bytes and
    // elapsed time.
    void SetCountProgress(int blocks, qint64 bytes, qint64 elapsedMs);

    QLabel *lblUpload = nullptr;
    QLabel *lblProgress = nullptr; // block counts; hidden until a transfer reports
    QPushButton *cmdUpload = nullptr;
    QProgressBar *aniUpload = nullptr;

    void cmdUpload_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override {}

private:
    void KeepFocus();
    void Relayout();

    uclKqif *m_link;
    bool m_canceled = false;
    QTimer tmrInter;
};
