#pragma once
// Runs the link operation of a service command row.

class uclKqif;

// The link operation a service command runs.
enum class ServiceCall { DefaultInstrument, PowerDataClear, BodyDataClear, SetCheckData, BodyPowerOff };

bool RunServiceCall(uclKqif &link, ServiceCall call);
