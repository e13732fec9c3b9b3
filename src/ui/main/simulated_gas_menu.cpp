/*
 * Adds a menu to the main window that sends gas mixtures to a simulated instrument through its
 * connection and reports each outcome in the window's information log. Each action asks the window
 * for its simulator at the moment it fires. Apply first takes a state snapshot, then builds either
 * the span mixture or its bump variant from it, and only then applies it, so a missing simulator
 * or a failed snapshot ends before any gas is sent. Removal calls the connection directly. Every
 * failing step logs the same unavailable message.
 */
#include "ui/main/simulated_gas_menu.h"

#include "app/user_config.h"
#include "messages/messages.h"
#include "sim/simulator_connection.h"
#include "ui/main/main_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// The bump test's applied concentrations: the span gas, with the cylinder
// entered in the bump-test window in place of a channel's span value.
kqsim::GasMixture BumpGas(const kqsim::State &state)
{
    kqsim::GasMixture mixture = kqsim::GasMixture::SpanGas(state);
    const UserSettings &cfg = Config();
    // The loop stops at the shorter of the two lists, so a configuration with fewer entries leaves
    // the remaining channels at their span values. A channel is replaced only when its span
    // concentration is nonzero and its entry is not -101. For example, span {50, 0, 25} with
    // entries {100, 100, -101} gives {100, 0, 25}.
    for (size_t i = 0; i < mixture.concentration.size() && i < cfg.BumpGas.size(); ++i)
        if (mixture.concentration[i] && cfg.BumpGas[i] != -101)
            mixture.concentration[i] = double(cfg.BumpGas[i]);
    return mixture;
}

void Apply(frmMain &window, bool bump)
{
    kqsim::SimulatorConnection *sim = window.Simulator();
    // A missing simulator and a missing snapshot both give an empty optional, so one check covers
    // both, and sim is non-null past it.
    const std::optional<kqsim::State> state = sim ? sim->Snapshot() : std::nullopt;
    if (!state) {
        window.AddInfo(LoadMessage(Msg::SimulatedGasUnavailable), WindowHost::ColorFailure());
        return;
    }
    const kqsim::GasMixture mixture = bump ? BumpGas(*state) : kqsim::GasMixture::SpanGas(*state);
    // Only a successful application logs the mixture's text; a false return logs the same failure
    // as a missing snapshot.
    if (!sim->ApplyGas(mixture)) {
        window.AddInfo(LoadMessage(Msg::SimulatedGasUnavailable), WindowHost::ColorFailure());
        return;
    }
    window.AddInfo(LoadMessage(Msg::SimulatedGasApplied, {mixture.ToString()}), WindowHost::ColorMessage());
}

} // namespace

void AddSimulatedGasMenu(frmMain &window)
{
    // Without a simulator the menu is never created; the actions still ask the window again when
    // they fire.
    if (!window.Simulator())
        return;
    QMenu *menu = window.menuBar()->addMenu(LoadMessage(Msg::SimulatedGasMenu));
    menu->setObjectName(QStringLiteral("mnuSimulatedGas"));
    QAction *span = menu->addAction(LoadMessage(Msg::SimulatedSpanGas));
    span->setObjectName(QStringLiteral("mnuSpanGas"));
    QAction *bump = menu->addAction(LoadMessage(Msg::SimulatedBumpGas));
    bump->setObjectName(QStringLiteral("mnuBumpGas"));
    menu->addSeparator();
    QAction *remove = menu->addAction(LoadMessage(Msg::SimulatedGasRemove));
    remove->setObjectName(QStringLiteral("mnuRemoveGas"));
    // The window is the connection context, so each connection ends when the window is destroyed,
    // and the reference the lambdas capture is never used after that.
    QObject::connect(span, &QAction::triggered, &window, [&window] { Apply(window, false); });
    QObject::connect(bump, &QAction::triggered, &window, [&window] { Apply(window, true); });
    QObject::connect(remove, &QAction::triggered, &window, [&window] {
        kqsim::SimulatorConnection *sim = window.Simulator();
        if (sim && sim->RemoveGas())
            window.AddInfo(LoadMessage(Msg::SimulatedGasRemoved), WindowHost::ColorMessage());
        else
            window.AddInfo(LoadMessage(Msg::SimulatedGasUnavailable), WindowHost::ColorFailure());
    });
}
