#pragma once
// The "Simulated gas" menu of "--simulate": the instrument's span gas, the
// bump test's gas (the cylinder entered in the bump-test window, else the
// span values) and removing the gas, at the simulated instrument's sensors.

class frmMain;

// Adds the menu to the window's menu bar when the window runs a simulated
// instrument; nothing otherwise.
void AddSimulatedGasMenu(frmMain &window);
