#pragma once
// The progress dialog shown while the main window runs an upload, download
// or dump: a caption, a progress text, a busy indicator and a cancel button.

#include "ui/common/progress_dialog.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// What the progress dialogs show and run, read when they load: a logger
// download or FRAM dump (cancel offered), a zero or span calibration run
// (the calibration progress dialog runs it), or nothing in particular.
enum class ProgressMode { None, Download, ZeroCalibration, SpanCalibration };

// The program-wide mode.
ProgressMode CurrentProgressMode();
void SetProgressMode(ProgressMode mode);

class frmUpload : public ProgressDialog
{
    Q_OBJECT
public:
    // `link` receives the cancel request; it must outlive the dialog.
    explicit frmUpload(uclKqif *link, QWidget *parent = nullptr);

    // Caption and progress text, as the main window and the link's dump
    // messages set them; the dialog repaints at once.
    void SetCaption(const QString &caption);
    void SetLabel(const QString &text);
    // Block progress of a download: the bar becomes determinate and a second
    // label gives blocks, bytes, elapsed and remaining time.
    // A download of `total` blocks starts (or starts again, for another
    // attempt): the bar becomes determinate and a second label gives
    // blocks, bytes, elapsed and remaining time, measured from here.
    void StartBlocks(int total, int blockSize);
    // `done` of the blocks have come.
    void SetBlockProgress(int done, int total, int blockSize);
    // Elapsed (and remaining) time as they stand now; also every second while
    // a download runs, so they move on while a block is awaited.
    void ShowTimes();
    // The link's dump message: a FLASH block number (hexadecimal from the
    // link) is shown in decimal, as the counts and the result lines give it.
    void SetDumpMessage(const QString &text);
    // Milliseconds on a monotonic clock; the dialog's own unless replaced (tests).
    std::function<qint64()> Clock;
    // Progress of a transfer whose length is not known in advance: the bar
    // stays a busy indicator and the second label gives blocks, bytes and
    // elapsed time (`elapsedMs` so far; it moves on by itself until the
    // next report).
    void SetCountProgress(int blocks, qint64 bytes, qint64 elapsedMs);

    QLabel *lblProgress = nullptr; // block counts; hidden until a transfer reports

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Relayout();
    qint64 Now() const;
    void ShowCount();

    // Block progress of a download.
    QTimer tmrTimes;
    QElapsedTimer m_clock;
    qint64 m_start = 0;
    int m_done = 0;
    int m_total = 0;
    int m_blockSize = 0;
    // A transfer of unknown length: blocks and bytes so far.
    bool m_counting = false;
    qint64 m_bytes = 0;
};
