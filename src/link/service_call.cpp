/*
 * Maps a service command to the link operation it runs and passes that operation's result back.
 */
#include "link/service_call.h"

#include "link/kqif.h"

bool RunServiceCall(uclKqif &link, ServiceCall call)
{
    switch (call) {
    case ServiceCall::DefaultInstrument: return link.DefaultInstrument();
    case ServiceCall::PowerDataClear: return link.PowerDataClear();
    case ServiceCall::BodyDataClear: return link.BodyDataClear();
    case ServiceCall::SetCheckData: return link.SetCheckData();
    case ServiceCall::BodyPowerOff: return link.BodyPowerOff();
    }
    // Any value outside the listed enumerators reaches here and counts as failed.
    return false;
}
