#pragma once
// The bench lines of the main window's status area: the instrument's
// calibration due state and today's bump test from the history, and its
// comparison with the site template (the differences listed, instrument →
// template), with the buttons that choose the template and that load it and
// run "Update". Both are renewed after every read.

#include "history/due_notice.h"

#include <QObject>
#include <QString>
#include <functional>

class CommandHost;
class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

class BenchStatus : public QObject
{
public:
    // The controls are made in `frame`; `applyTemplate` loads the template
    // into the record and runs "Update" (the window's commands do that).
    BenchStatus(CommandHost &host, QWidget *frame, std::function<void()> applyTemplate);

    // Puts the controls into `grid` from row `row` on, over `columns` columns.
    void Place(QGridLayout *grid, int row, int columns);
    void ApplyCaptions();
    // Buttons on or off; `canWrite`: "Update" could run now.
    void UpdateStates(bool canWrite);

    // After a complete read: the due state of the instrument read and the
    // comparison with the template.
    void InstrumentRead(const QString &serial);
    // The due state of the instrument last read, looked up again.
    void RefreshDue();
    // The comparison with the template against what the instrument holds
    // now, as far as the window knows.
    void CompareTemplate();
    // Connected anew (it may be another instrument): nothing shown is known.
    void Forget();

private:
    void ChooseTemplate();
    void ShowDue(const DueNotice &notice);
    void ShowNotCompared();

    CommandHost &m_host;
    std::function<void()> m_applyTemplate;
    QString m_serial;       // of the instrument last read; empty: none
    bool m_compared = false; // the template line shows a comparison

    QLabel *lblDue = nullptr;
    QLabel *lblBump = nullptr;
    QLabel *lblTemplate = nullptr;
    QListWidget *lstTemplate = nullptr;
    QPushButton *cmdTemplate = nullptr;
    QPushButton *cmdApplyTemplate = nullptr;
};
