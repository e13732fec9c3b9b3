// The fleet window's openers, declared in ui/common/window_openers.h.

#include "history/history_recorder.h"
#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "ui/common/window_host.h"
#include "ui/common/window_openers.h"
#include "ui/fleet/fleet_window.h"

#include <QDate>

namespace {

// The fleet window already open, found by its object name; null when there is none.
frmFleet *OpenFleet()
{
    return qobject_cast<frmFleet *>(FindLoadedForm(QStringLiteral("frmFleet")));
}

} // namespace

QWidget *OpenFleetWindow(WindowHost &host, int dueWithinDays)
{
    // A second request brings the open window forward and refreshes it instead of opening another.
    if (frmFleet *open = OpenFleet()) {
        open->Refresh();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *fleet = new frmFleet(host.History().Location(), dueWithinDays, host.HostWindow());
    fleet->setAttribute(Qt::WA_DeleteOnClose, true);
    fleet->show();
    return fleet;
}

QWidget *OpenFleetWindow(const DatabaseLocation &database, int dueWithinDays)
{
    // Without a host the window has no parent and reads the database given.
    auto *fleet = new frmFleet(database, dueWithinDays);
    fleet->setAttribute(Qt::WA_DeleteOnClose, true);
    fleet->show();
    return fleet;
}

void NoteInstrumentInFleet(WindowHost &host, const QString &serial, int dueWithinDays)
{
    // A blank serial changes nothing and logs nothing.
    if (serial.trimmed().isEmpty())
        return;
    if (frmFleet *open = OpenFleet()) {
        // The list as it is now: the instrument may be new to it.
        open->Refresh();
        open->SelectInstrument(serial);
    }
    QString error;
    HistoryStore *store = host.History().Store(&error);
    if (!store)
        return;   // the recorder says what is wrong with the database when it records
    // Logged whether or not the fleet window is open: a lookup error in the failure colour, an
    // overdue instrument with its due date; an instrument not found without an error logs nothing.
    const std::optional<FleetRow> row = store->Instrument(serial, &error);
    if (!row && !error.isEmpty())
        host.AddInfo(error, WindowHost::ColorFailure());
    else if (row && FleetDueState(*row, QDate::currentDate(), dueWithinDays) == DueState::Overdue)
        host.AddInfo(LoadMessage(Msg::FleetOverdueLog,
                                 {serial, row->calibrationDue.toString(QStringLiteral("yyyy/MM/dd"))}),
                     WindowHost::ColorFailure());
}
