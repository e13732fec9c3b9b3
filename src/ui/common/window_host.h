#pragma once
// What a window opened from the main window may use of it: the link and the
// one instrument record, the information log, the live readings, and the
// flag that tells the main window a calibration window is open, and the
// history. The main window implements it; the dialogs never see the main
// window itself.

#include <QColor>
#include <QString>
#include <array>

class HistoryRecorder;
struct HistoryEvent;
class QWidget;
class clsInstrument;
class uclKqif;

class WindowHost
{
public:
    // Colours of information-log lines.
    static QColor ColorProgress() { return QColor(0, 192, 0); }
    static QColor ColorFailure() { return QColor(255, 0, 0); }
    static QColor ColorConnect() { return QColor(0, 0, 255); }
    static QColor ColorMessage() { return QColor(0, 0, 192); }
    static QColor ColorAdValues() { return QColor(0, 128, 64); }

    virtual ~WindowHost() = default;

    // The window a dialog opens over.
    virtual QWidget *HostWindow() = 0;
    virtual uclKqif *Link() const = 0;
    virtual clsInstrument &Record() = 0;
    // One line in the information log, in the given colour.
    virtual void AddInfo(const QString &text, const QColor &color) = 0;
    // The latest readings the instrument sent.
    virtual std::array<float, 5> LiveReadings() const = 0;
    // Set while a calibration window is open: the readings go to it.
    virtual bool CalibrationWindowOpen() const = 0;
    virtual void CalibrationWindowOpen(bool open) = 0;
    // The history every event of the instrument is recorded into.
    virtual HistoryRecorder &History() = 0;
    // An event went to the history (stored or spooled): what the window
    // shows from the history is looked up anew.
    virtual void HistoryRecorded(const HistoryEvent &) {}
};
