/*
 * Decides which gas channels can be span-calibrated, and builds the span request text from the
 * record's span concentrations and the caller's channel selection.
 */
#include "instrument/span_text.h"

#include "instrument/formatting.h"
#include "instrument/instrument.h"

bool IsCalibrationUsable(const clsInstrument &record, int g)
{
    return record.GasEnabled(g) && record.AutoCalib(g) >= 0;
}

QString BuildSpanText(const clsInstrument &record, const std::array<bool, 5> &selected)
{
    QString flags;
    QString values;
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        flags += selected[g] ? QLatin1Char('1') : QLatin1Char('0');
        values += QLatin1Char(',');
        // An unselected channel still gets a "*****" field, so each value stays in its channel's
        // position after the flags.
        values += selected[g] ? FormatField(record.AutoCalib(g), record.GasPoint(g))
                              : QStringLiteral("*****");
    }
    return flags + values;
}
