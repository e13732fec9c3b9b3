#pragma once
// The factory setting dialog ("Detail Settings"): station list, general
// parameters and hydrocarbon gas table of the record it is given, edited on a
// working copy; OK copies back only what changed, Cancel nothing. Refusals
// are said in its status line; lines for the host's log come as LogLine.

#include "instrument/instrument.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;
class GasTablePage;
class GridDelegate;
class ParameterPage;
class StationPage;

class frmFsDialog : public QDialog
{
    Q_OBJECT
public:
    // Tabs in their order.
    static constexpr int TabStation = 0;
    static constexpr int TabParameter = 1;
    static constexpr int TabGasTable = 2;

    explicit frmFsDialog(QWidget *parent = nullptr);

    // The record the dialog edits; set before the dialog is shown.
    clsInstrument *Instrument() const { return m_instrument; }
    void Instrument(clsInstrument *record) { m_instrument = record; }
    // The working copy the pages edit.
    // Whether the record holds values read from the instrument; when not,
    // lblNotRead says so above the pages.
    bool ValuesFromInstrument() const { return m_fromInstrument; }
    void ValuesFromInstrument(bool read);

    // First activation: fills the working copy and the pages; nothing once
    // it ran.
    void FirstActivate();
    // Ends an edit in progress, validates the pages, collects them and
    // copies the changes back; the dialog stays open when an editor holds a
    // refused value (shown, with its reason) or a page is invalid.
    void cmdOK_Click();
    void cmdCancel_Click();

    // What the last OK copied back: settings (every changed field other than
    // station entries) and station entries.
    int ChangedSettings() const { return m_changedSettings; }
    int ChangedStations() const { return m_changedStations; }

    QLabel *lblNotRead = nullptr;
    QTabWidget *SSTab1 = nullptr;
    StationPage *stationPage = nullptr;
    ParameterPage *parameterPage = nullptr;
    GasTablePage *gasTablePage = nullptr;
    QWidget *frmBt = nullptr;
    QLabel *lblSpaceCount = nullptr;
    // The status line: why an entry was refused, what an import read.
    QLabel *lblStatus = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

signals:
    // A line for the host's information log (what a station import read).
    void LogLine(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    clsInstrument *m_instrument = nullptr;
    clsInstrument m_work;
    bool m_activated = false;
    bool m_fromInstrument = true;
    int m_changedSettings = 0;
    int m_changedStations = 0;
};
