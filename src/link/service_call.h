#pragma once
// Runs the link operation of a service command row.

#include "app/service_commands.h"

class uclKqif;

bool RunServiceCall(uclKqif &link, ServiceCall call);
