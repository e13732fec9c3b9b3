#pragma once
// The link on its real serial back-end, talking through a pseudo-terminal to
// a simulated instrument served from its own thread in this process.
//
// Time: the link and the simulator share the link's ticks (sim_time.h), given
// out only while no byte is in flight, so a loaded machine can never make a
// reply late and every delay, slow operation and time-out takes a fixed
// number of ticks. The link keeps the program's time-out, 3 s (30 ticks).

#include "record_vs_state.h"
#include "sim_time.h"

#include "instrument/instrument.h"
#include "link/kqif.h"
#include "sim/embedded_simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace e2e {

constexpr qint16 kTimeoutSeconds = 3; // 30 ticks
constexpr qint16 kRetry = 3;

// Collects the simulator's trace lines (written from its thread).
class TraceLog
{
public:
    void Add(const QString &line)
    {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    }
    int Size() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_lines.size());
    }
    QStringList Lines(int from = 0) const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.mid(from);
    }

    // Bodies of the frames the instrument received since line `from`: the
    // text between the station address and ETX ("XP,W,003C"); control
    // characters as the trace shows them ("<ACK>EF,R").
    QStringList Requests(int from = 0) const
    {
        static const QString head = QStringLiteral("<- <STX>0001");
        static const QString etx = QStringLiteral("<ETX>");
        QStringList bodies;
        for (const QString &line : Lines(from)) {
            if (!line.startsWith(head))
                continue;
            const int end = int(line.indexOf(etx, head.size()));
            bodies << line.mid(head.size(), end < 0 ? -1 : end - head.size());
        }
        return bodies;
    }

    int Count(const QString &body, int from = 0) const { return int(Requests(from).count(body)); }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Slow operations finish at once unless a test asks otherwise.
inline kqsim::Timing QuickTiming()
{
    return kqsim::Timing{0, 0, 0, 0};
}

class LinkSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kqsim::EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        if (m_link) {
            m_link->RunDensty(false);
            m_link->TimerEnabled(false);
            m_link->PortOpen(false);
            m_time.Detach();
            m_link.reset();
        }
        m_sim.reset();
    }

    // Processes events (time passes meanwhile) until `done` holds; false when
    // `boundTicks` ticks passed first.
    bool WaitUntil(const std::function<bool()> &done, quint64 boundTicks = 3000)
    {
        const quint64 until = m_time.Ticks() + boundTicks;
        QDeadlineTimer backstop(60000); // a test that stopped time altogether
        while (!done()) {
            if (m_time.Ticks() >= until || backstop.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Starts the simulator with its delivered state changed by `setup`.
    void StartSimulator(const std::function<void(kqsim::State &)> &setup = {},
                        const kqsim::Timing &timing = QuickTiming())
    {
        kqsim::EmbeddedSimulator::Options options;
        if (setup)
            setup(options.state);
        options.timing = timing;
        options.seed = 7;
        m_time.Prepare(&options);
        TraceLog *trace = &m_trace;
        options.trace = [trace](const QString &line) { trace->Add(line); };
        m_sim = std::make_unique<kqsim::EmbeddedSimulator>(options);
        QString error;
        ASSERT_TRUE(m_sim->Start(&error)) << error.toStdString();
    }

    // Opens the link on the simulator's port and waits until it has probed
    // its way to the connected state.
    void Connect()
    {
        if (!m_sim)
            StartSimulator();
        ASSERT_TRUE(m_sim && m_sim->IsRunning());
        m_link = m_time.MakeLink();
        m_time.Attach(m_sim.get(), m_link.get());
        ASSERT_TRUE(m_link->Timeout(kTimeoutSeconds));
        m_link->Retry(kRetry);
        m_link->LogDirectory(m_dir.path());
        m_link->SerialComm(true);
        m_link->PortName(m_sim->PortName());
        QObject::connect(m_link.get(), &uclKqif::OnConnect, m_link.get(), [this] { ++m_connects; });
        m_link->PortOpen(true);
        ASSERT_TRUE(m_link->PortOpen()) << "cannot open " << m_sim->PortName().toStdString();
        ASSERT_TRUE(WaitUntil([this] { return m_link->Connected(); })) << "no connection";
    }

    // Connects and reads everything into m_record.
    void ConnectAndReadAll()
    {
        Connect();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ReadAll(&m_record));
        ASSERT_EQ(m_link->Status(), LinkStatus::Done);
    }

    // A read-all; m_skew gets the simulator clock's lead meanwhile.
    bool ReadAll(clsInstrument *record)
    {
        m_skew.fromMs = ClockLeadMs();
        const bool ok = m_link->GetInstrument(record);
        m_skew.toMs = ClockLeadMs();
        return ok;
    }

    // How far the simulator's clock is ahead of the PC's.
    qint64 ClockLeadMs() const { return m_sim->NowMs() - QDateTime::currentMSecsSinceEpoch(); }

    uclKqif &Link() { return *m_link; }
    kqsim::EmbeddedSimulator &Sim() { return *m_sim; }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    TickDriver m_time;
    TraceLog m_trace;
    std::unique_ptr<kqsim::EmbeddedSimulator> m_sim;
    std::unique_ptr<uclKqif> m_link;
    clsInstrument m_record;
    ClockSkew m_skew;
    int m_connects = 0;
};

} // namespace e2e
