#pragma once
// The events the writer helper stores, numbered: the test that starts
// several writers at once knows from the numbers what must be in the
// database. Five instruments share the events, so the writers contend for the
// same summary rows.

#include "history/history_fixture.h"

constexpr int ConcurrentInstruments = 5;

inline QString ConcurrentSerial(int n)
{
    return QStringLiteral("CONC-%1").arg(n % ConcurrentInstruments);
}

inline QDateTime ConcurrentTime(int n)
{
    return history_fixture::At(2026, 1, 1, 0).addSecs(60LL * n);
}

inline HistoryEvent ConcurrentEvent(int n)
{
    using namespace history_fixture;
    const QDateTime when = ConcurrentTime(n);
    return ReadEvent(HistoryEventIdFor(QStringLiteral("concurrent-%1").arg(n)), ConcurrentSerial(n), when,
                     QStringLiteral("ST-%1").arg(n), QStringLiteral("U-%1").arg(n), 180,
                     {GasBlock{true, QStringLiteral("CH4"), when.addDays(-10)},
                      GasBlock{true, QStringLiteral("O2"), when.addDays(-3)}});
}
