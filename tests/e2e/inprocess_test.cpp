// Read-all and write-all end to end, the same on both ways to the simulated
// instrument: the serial back-end on a pseudo-terminal, and the in-process
// port back-end that needs no terminal (the only one where there are none).
// The pseudo-terminal way runs on the driven clock of sim_time.h; the
// in-process way on short ticks of the link's own timer.

#include "record_vs_state.h"
#include "sim_time.h"

#include "instrument/instrument.h"
#include "instrument/sequences.h"
#include "link/kqif.h"
#include "sim/embedded_simulator.h"
#include "sim/inprocess_backend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

using e2e::ExpectRecordMatchesState;
using e2e::LiveValues;
using e2e::MakeDistinct;

constexpr int kTickMs = 5;               // in process
constexpr qint16 kTimeoutSeconds = 20;   // in process: 200 ticks, 1 s of real time
constexpr qint16 kDrivenTimeoutSeconds = 3; // on the driven clock: 30 ticks, the program's

enum class Way { PseudoTerminal, InProcess };

// Request bodies the instrument received ("XP,W,0258"), from its trace; the
// pseudo-terminal simulator writes it from its own thread.
class Requests
{
public:
    void Add(const QString &line)
    {
        static const QString head = QStringLiteral("<- <STX>0001");
        static const QString etx = QStringLiteral("<ETX>");
        if (!line.startsWith(head))
            return;
        const int end = int(line.indexOf(etx, head.size()));
        QMutexLocker lock(&m_mutex);
        m_bodies << line.mid(head.size(), end < 0 ? -1 : end - head.size());
    }
    int Size() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_bodies.size());
    }
    QStringList From(int first) const
    {
        QMutexLocker lock(&m_mutex);
        return m_bodies.mid(first);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_bodies;
};

class e2eBothWays : public ::testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Way::PseudoTerminal && !kqsim::EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        if (m_link) {
            m_link->TimerEnabled(false);
            m_link->PortOpen(false);
        }
        m_time.Detach();
        m_inProcess = nullptr;
        m_link.reset();
        m_pty.reset();
    }

    // Starts the instrument (its delivered state changed by `setup`), opens
    // the link on it and waits until the link has probed its way to it.
    void Connect(const std::function<void(kqsim::State &)> &setup = {}, int msPerLinkTick = 0,
                 const kqsim::Timing &timing = kqsim::Timing{0, 0, 0, 0})
    {
        kqsim::State state = kqsim::State::Defaults();
        if (setup)
            setup(state);
        Requests *requests = &m_requests;
        auto trace = [requests](const QString &line) { requests->Add(line); };

        std::unique_ptr<PortBackend> backend;
        QString port;
        if (GetParam() == Way::InProcess) {
            kqsim::InProcessBackend::Options options;
            options.state = state;
            options.timing = timing;
            options.seed = 7;
            options.msPerLinkTick = msPerLinkTick;
            options.trace = trace;
            auto inProcess = std::make_unique<kqsim::InProcessBackend>(options);
            m_inProcess = inProcess.get();
            port = inProcess->PortName();
            backend = std::move(inProcess);
            m_link = std::make_unique<uclKqif>(std::move(backend), nullptr);
            m_link->TickInterval(kTickMs);
            ASSERT_TRUE(m_link->Timeout(kTimeoutSeconds));
        } else {
            kqsim::EmbeddedSimulator::Options options;
            options.state = state;
            options.timing = timing;
            options.seed = 7;
            options.trace = trace;
            m_time.Prepare(&options);
            m_pty = std::make_unique<kqsim::EmbeddedSimulator>(options);
            QString error;
            ASSERT_TRUE(m_pty->Start(&error)) << error.toStdString();
            port = m_pty->PortName();
            m_link = m_time.MakeLink();
            m_time.Attach(m_pty.get(), m_link.get());
            ASSERT_TRUE(m_link->Timeout(kDrivenTimeoutSeconds));
        }
        m_link->Retry(3);
        m_link->LogDirectory(m_dir.path());
        m_link->SerialComm(true);
        m_link->PortName(port);
        m_link->PortOpen(true);
        ASSERT_TRUE(m_link->PortOpen()) << "cannot open " << port.toStdString();
        ASSERT_TRUE(WaitUntil([this] { return m_link->Connected(); })) << "no connection";
    }

    kqsim::State Snapshot() { return m_inProcess ? m_inProcess->Snapshot() : m_pty->Snapshot(); }

    // Processes events until `done` holds; false after 3000 ticks of the
    // driven clock or, in process, after 15 s of real time.
    bool WaitUntil(const std::function<bool()> &done)
    {
        const bool driven = GetParam() == Way::PseudoTerminal;
        const quint64 until = m_time.Ticks() + 3000;
        QDeadlineTimer guard(driven ? 60000 : 15000);
        while (!done()) {
            if ((driven && m_time.Ticks() >= until) || guard.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    QTemporaryDir m_dir;
    e2e::TickDriver m_time; // the pseudo-terminal way's clock
    Requests m_requests;
    std::unique_ptr<kqsim::EmbeddedSimulator> m_pty;
    kqsim::InProcessBackend *m_inProcess = nullptr; // owned by the link
    std::unique_ptr<uclKqif> m_link;
    clsInstrument m_record;
};

TEST_P(e2eBothWays, ReadAllFillsTheRecordWithTheInstrumentsState)
{
    Connect(MakeDistinct);
    ASSERT_FALSE(HasFatalFailure());
    const int mark = m_requests.Size();
    ASSERT_TRUE(m_link->GetInstrument(&m_record));
    EXPECT_EQ(m_link->Status(), LinkStatus::Done);
    ExpectRecordMatchesState(m_record, Snapshot());

    // Every slot once, in slot order, nothing else.
    QStringList expected;
    for (const QByteArray &command : ReadCommandList())
        if (!command.isEmpty())
            expected << QString::fromLatin1(command);
    EXPECT_EQ(m_requests.From(mark), expected);
}

TEST_P(e2eBothWays, WriteAllLeavesTheInstrumentHoldingTheRecord)
{
    Connect(MakeDistinct);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_link->GetInstrument(&m_record));

    clsInstrument &r = m_record;
    r.UserID(QStringLiteral("NEW USER"));
    r.StationID(QStringLiteral("SOUTH GATE"));
    r.SerialNo(QStringLiteral("SN-NEW-7"));
    r.LS_Name(0, QStringLiteral("PENTANE"));
    r.LS_Linear2_d(0, 0.25);
    r.HcMode(1);
    r.Confirmation(77);
    r.LcdBackLight(45);
    r.Warning(0, 20);
    r.Alarm(0, 55);
    r.AutoCalib(2, 30.5f);
    r.Stel(3, 120);
    r.Twa(2, 6.5f);
    r.Intervals(600);
    r.StationList(200, QStringLiteral("WAS BLANK"));
    r.StationList(255, QStringLiteral("LAST ONE"));

    const int mark = m_requests.Size();
    ASSERT_TRUE(m_link->SetInstrument(&r));
    EXPECT_EQ(m_link->Status(), LinkStatus::Done);
    EXPECT_EQ(m_requests.From(mark).value(0).left(5), QStringLiteral("XZ,W,"));
    EXPECT_EQ(m_requests.From(mark).last(), QStringLiteral("DW,W,"));

    const kqsim::State s = Snapshot();
    ExpectRecordMatchesState(r, s, LiveValues::Skip);
    EXPECT_EQ(s.userId, QStringLiteral("NEW USER"));
    EXPECT_EQ(s.stations.at(200), QStringLiteral("WAS BLANK"));
    EXPECT_EQ(s.sensorTable[0].linear2[3], 0.25f);

    // Nothing is left flagged: a second write-all sends nothing.
    const int again = m_requests.Size();
    EXPECT_FALSE(m_link->SetInstrument(&r));
    EXPECT_TRUE(m_requests.From(again).isEmpty());

    // A fresh read gives back what was written.
    clsInstrument reread;
    ASSERT_TRUE(m_link->GetInstrument(&reread));
    ExpectRecordMatchesState(reread, s, LiveValues::Skip);
}

INSTANTIATE_TEST_SUITE_P(Ways, e2eBothWays, ::testing::Values(Way::PseudoTerminal, Way::InProcess),
                         [](const ::testing::TestParamInfo<Way> &info) {
                             return std::string(info.param == Way::InProcess ? "InProcess" : "PseudoTerminal");
                         });

// ------------------------------------------------------------------ in-process only

class e2eInProcess : public e2eBothWays
{
};

// On the link's clock, the instrument's 3 s logger clear is over after the
// link's first confirmation wait: no real time passes for it.
TEST_P(e2eInProcess, SlowOperationsRunOnTheLinksClock)
{
    Connect({}, 100, kqsim::Timing{3000, 3000, 2000, 0});
    ASSERT_FALSE(HasFatalFailure());
    const int mark = m_requests.Size();
    EXPECT_TRUE(m_link->BodyDataClear());
    const QStringList sent = m_requests.From(mark);
    EXPECT_EQ(sent.value(0), QStringLiteral("XC,W,"));
    EXPECT_TRUE(sent.contains(QStringLiteral("XC,C,")));
}

// Power-off: the link closes the port after "RO,W,", which switches the
// instrument on again; opened again, it answers the probes.
TEST_P(e2eInProcess, AfterPowerOffTheReopenedPortConnectsAgain)
{
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const int mark = m_requests.Size();
    EXPECT_TRUE(m_link->BodyPowerOff());
    EXPECT_EQ(m_requests.From(mark), QStringList{QStringLiteral("RO,W,")});
    EXPECT_FALSE(m_inProcess->PortOpen());
    EXPECT_TRUE(m_inProcess->GetDevice().PoweredOn());
    m_link->PortOpen(true);
    ASSERT_TRUE(WaitUntil([this] { return m_link->Connected(); }));
    EXPECT_TRUE(m_link->SetPump(false));
}

INSTANTIATE_TEST_SUITE_P(Way, e2eInProcess, ::testing::Values(Way::InProcess),
                         [](const ::testing::TestParamInfo<Way> &) { return std::string("InProcess"); });

} // namespace
