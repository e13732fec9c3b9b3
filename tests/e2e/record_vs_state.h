#pragma once
// Compares what a read-all puts into the instrument record with the state of
// the simulated instrument it read from, field by field.

#include "instrument/instrument.h"
#include "sim/instrument_state.h"

#include <QString>

#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace e2e {

enum class LiveValues {
    Compare, // also the clock offset and the A/D list (which drift)
    Skip,
};

// How far the simulator's clock ran ahead of the PC's while a read-all ran
// (its time moves by ticks, faster than real time), from start to end.
struct ClockSkew
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
};

// Every member the read-all fills, against the instrument's state. Reports
// each difference as a separate test failure naming the member.
void ExpectRecordMatchesState(const clsInstrument &record, const kqsim::State &state,
                              LiveValues live = LiveValues::Compare, ClockSkew skew = {});

// An instrument whose every value the read-all fills differs from the
// delivered one and from an empty record: settings off their factory values,
// a negative pressure offset, 16-bit patterns with the top bit set, a disabled
// channel, a clock 2 h 13 min 7 s behind, distinct stations with a blank one.
void MakeDistinct(kqsim::State &state);

} // namespace e2e
