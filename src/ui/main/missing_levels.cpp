/*
 * Checks whether one required level of a channel is unset (equals NoValue); HasMissingLevel tries
 * channels 0..3 with kinds Warning through Twa and stops at the first hit.
 */
#include "ui/main/missing_levels.h"

#include "app/update_checks.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

bool IsMissingLevel(const clsInstrument &record, int g, int kind)
{
    // A channel outside 0..3, or a disabled one, never has a missing level.
    if (g < 0 || g > 3 || !record.GasEnabled(g))
        return false;
    switch (kind) {
    case LevelKind::Warning: return record.Warning(g) == NoValue;
    case LevelKind::Alarm: return record.Alarm(g) == NoValue;
    case LevelKind::Stel:
    case LevelKind::Twa:
        // STEL and TWA are required only on channels 2 and 3 whose unit, once trimmed, is "ppm";
        // channel 2 in any other unit is never reported here.
        if ((g != 2 && g != 3) || record.GasUnit(g).trimmed() != QLatin1String("ppm"))
            return false;
        return (kind == LevelKind::Stel ? record.Stel(g) : record.Twa(g)) == NoValue;
    default: return false;
    }
}

bool HasMissingLevel(const clsInstrument &record)
{
    for (int g = 0; g < 4; ++g)
        for (int kind = LevelKind::Warning; kind <= LevelKind::Twa; ++kind)
            if (IsMissingLevel(record, g, kind))
                return true;
    return false;
}
