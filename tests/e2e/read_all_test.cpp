// Connecting and reading everything, over a pseudo-terminal, from a
// simulated instrument.

#include "e2e_harness.h"
#include "record_vs_state.h"

#include "instrument/sequences.h"

using namespace e2e;

// Suite names carry "e2e" so `ctest -R e2e` selects them.
using e2eConnectAndReadAll = LinkSimTest;

// Every request before the connection is the probe "RC,R,", so the link sends nothing else while
// the instrument is silent; m_connects shows that the connection was made once.
TEST_F(e2eConnectAndReadAll, ProbesUntilTheInstrumentAnswersThenConnectsOnce)
{
    StartSimulator();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Link().LinkMode(), LinkModes::Connected);
    EXPECT_EQ(m_connects, 1);
    const QStringList requests = m_trace.Requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.count(QStringLiteral("RC,R,")), requests.size());
    // Connected, the link stops probing.
    const int before = m_trace.Size();
    // A further request after the connection adds only its own frame; a probe still running would
    // put "RC,R," into the trace after before.
    EXPECT_TRUE(Link().SetPump(false));
    EXPECT_EQ(m_trace.Requests(before), QStringList{QStringLiteral("BP,W,0")});
}

TEST_F(e2eConnectAndReadAll, ReadAllFillsTheRecordWithTheInstrumentsState)
{
    // MakeDistinct moves every value off its delivered and empty-record form, so a field the
    // read-all skips shows up as a mismatch.
    StartSimulator(MakeDistinct);
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());
    ExpectRecordMatchesState(m_record, Sim().Snapshot(), LiveValues::Compare, m_skew);

    // Every slot once, in slot order, nothing else.
    QStringList expected;
    // Empty entries of the command list send no frame, so they are left out of the expected
    // sequence.
    for (const QByteArray &command : ReadCommandList())
        if (!command.isEmpty())
            expected << QString::fromLatin1(command);
    QStringList requests = m_trace.Requests();
    // Probes sent before the instrument answered are removed; from the first real request on, the
    // trace must equal the command list exactly.
    while (!requests.isEmpty() && requests.first() == QStringLiteral("RC,R,"))
        requests.removeFirst();
    EXPECT_EQ(requests, expected);
    // The total is fixed here, so any change to the command list's length also fails this check.
    EXPECT_EQ(expected.size(), 32 + 15 + 256);
}

TEST_F(e2eConnectAndReadAll, ReadAllOfTheDeliveredInstrument)
{
    StartSimulator();
    ConnectAndReadAll();
    ASSERT_FALSE(HasFatalFailure());
    ExpectRecordMatchesState(m_record, Sim().Snapshot(), LiveValues::Compare, m_skew);
}

TEST_F(e2eConnectAndReadAll, ReadAllLeavesTheFlagsOfWhatItReadCleared)
{
    StartSimulator(MakeDistinct);
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // Every flag is raised first, so any flag still set after GetInstrument is one the read-all
    // did not clear.
    m_record.SetChangeFlags(true, true);
    ASSERT_TRUE(Link().GetInstrument(&m_record));
    EXPECT_FALSE(m_record.Change_UserID());
    EXPECT_FALSE(m_record.Change_StationID());
    EXPECT_FALSE(m_record.Change_Interval());
    EXPECT_FALSE(m_record.Change_pressOffset());
    EXPECT_FALSE(m_record.Change_BumpFailAfter());
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        EXPECT_FALSE(m_record.Change_Warn(g)) << g;
        EXPECT_FALSE(m_record.Change_AutoCal(g)) << g;
        EXPECT_FALSE(m_record.Change_GasEnable(g)) << g;
    }
    EXPECT_FALSE(m_record.Change_LSData(1));
    EXPECT_FALSE(m_record.Change_StationList(0));
    EXPECT_FALSE(m_record.Change_StationList(255));
    // Nothing left to write.
    const int before = m_trace.Size();
    // With no flag left, SetInstrument returns false and sends no frame.
    EXPECT_FALSE(Link().SetInstrument(&m_record));
    EXPECT_TRUE(m_trace.Requests(before).isEmpty());
}
