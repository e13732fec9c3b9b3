// Fault-injection soak: many read-all and write-all cycles between the link
// (on its real serial back-end) and the simulated instrument on a
// pseudo-terminal, with replies dropped, corrupted, refused, split and
// delayed and requests garbled or cut short at random (fixed seed). Every
// cycle must end either in success with data that is exactly right, or in a
// reported failure; none may hang, and after a failure a clean cycle must
// work again. Link and simulator share the link's ticks (e2e/sim_time.h), so
// a seed gives the same faults at the same moments whatever the machine's
// load, and protocol time costs no real time.
//
// KQ_SOAK_CYCLES (default 40) and KQ_SOAK_SEED set the length and the seed;
// tests/soak/run.sh runs the long form. The figures go to standard output.
#include "e2e/record_vs_state.h"
#include "e2e/sim_time.h"

#include "instrument/instrument.h"
#include "link/kqif.h"
#include "sim/embedded_simulator.h"
#include "sim/fault_injector.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

using e2e::Ticks;

// A 2 s response time-out (20 ticks) while faults are on; clean recovery
// cycles keep the program's 3 s.
constexpr qint16 kFaultTimeout = 2;
constexpr qint16 kCleanTimeout = 3;
constexpr qint16 kRetry = 3;
// A cycle still running after this many ticks has hung (a clean read-all
// takes none, a faulty one a few hundred); the real-time bound catches a
// cycle during which time stopped altogether.
constexpr quint64 kCycleBoundTicks = 20000;
constexpr int kCycleBoundMs = 60000;
// Longer than any late reply or piece of one (a 35-tick delay, 4 pieces a
// tick apart).
constexpr quint64 kDrainTicks = 40;

int EnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Fault counts from the simulator's trace ("[fault: drop]", "[fault: nak]").
class FaultCounter
{
public:
    void Add(const QString &line)
    {
        if (!m_traceFile.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            QFile out(m_traceFile);
            if (out.open(QIODevice::Append))
                out.write(line.toUtf8() + '\n');
        }
        static const QRegularExpression tag(QStringLiteral("\\[fault: ([^\\]]+)\\]"));
        const QRegularExpressionMatch m = tag.match(line);
        if (!m.hasMatch())
            return;
        QMutexLocker lock(&m_mutex);
        for (const QString &kind : m.captured(1).split(QLatin1Char('+')))
            ++m_counts[kind.section(QLatin1Char(' '), 0, 0)];
    }
    QMap<QString, qint64> Counts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_counts;
    }

    // KQ_SOAK_TRACE names a file that gets every trace line (diagnosis).
    QString m_traceFile = qEnvironmentVariable("KQ_SOAK_TRACE");

private:
    mutable QMutex m_mutex;
    QMap<QString, qint64> m_counts;
};

// Differences between a record and the instrument's state, as messages; the
// comparison's own test failures are caught here instead of being reported.
QStringList Differences(const clsInstrument &record, const kqsim::State &state)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        e2e::ExpectRecordMatchesState(record, state, e2e::LiveValues::Skip);
    }
    QStringList messages;
    for (int i = 0; i < results.size(); ++i)
        messages << QString::fromStdString(results.GetTestPartResult(i).message());
    return messages;
}

// The second instrument the write-all cycles alternate with: every value the
// write-all sends differs from the delivered instrument, everything it does
// not send (clock, history, A/D list, HC gas table, flow and pressure
// settings) stays as delivered, so a successful write-all must make the
// instrument equal to the record in every member the read-all fills.
kqsim::State WritableVariant(const kqsim::State &base)
{
    kqsim::State s = base;
    e2e::MakeDistinct(s);
    s.romNumber = base.romNumber;
    s.programSum = base.programSum;
    s.clockOffsetMs = base.clockOffsetMs;
    s.analog = base.analog;
    s.adReal = base.adReal;
    s.hcGasTable = base.hcGasTable;
    s.flowLevel = base.flowLevel;
    s.pressOffset = base.pressOffset;
    s.dummySerial = base.dummySerial;
    s.specType = base.specType;
    s.stelTwaOnOff = base.stelTwaOnOff;
    s.lcBhMode = base.lcBhMode;
    s.bhTime = base.bhTime;
    s.lcBuzzer = base.lcBuzzer;
    for (size_t g = 0; g < s.gases.size(); ++g) {
        kqsim::GasChannel &to = s.gases[g];
        const kqsim::GasChannel &from = base.gases[g];
        to.air = from.air;
        to.zero = from.zero;
        to.overScale = from.overScale;
        to.zeroRaw = from.zeroRaw;
        to.spanRaw = from.spanRaw;
        to.calDate = from.calDate;
        to.calBefore = from.calBefore;
        to.calAfter = from.calAfter;
        to.calFails = from.calFails;
    }
    return s;
}

struct Figures
{
    int cycles = 0;
    int readCycles = 0;
    int writeCycles = 0;
    int successes = 0;
    int reportedFailures = 0;
    int silentCorruptions = 0;
    int recoveries = 0;
    int failedRecoveries = 0;
    int hangs = 0;
    quint64 longestCycleTicks = 0;
    qint64 longestCycleMs = 0;
    QStringList problems; // first few details, for the failure message
};

class Soak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kqsim::EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_TRUE(m_dir.isValid());
        m_seed = quint64(EnvInt("KQ_SOAK_SEED", 20240611));
        m_cycles = EnvInt("KQ_SOAK_CYCLES", 40);

        kqsim::EmbeddedSimulator::Options options;
        options.timing = kqsim::Timing{0, 0, 0, 0};
        options.seed = m_seed;
        m_time.Prepare(&options);
        FaultCounter *faults = &m_faults;
        options.trace = [faults](const QString &line) { faults->Add(line); };
        m_sim = std::make_unique<kqsim::EmbeddedSimulator>(options);
        QString error;
        ASSERT_TRUE(m_sim->Start(&error)) << error.toStdString();

        m_link = m_time.MakeLink();
        m_time.Attach(m_sim.get(), m_link.get());
        ASSERT_TRUE(m_link->Timeout(kCleanTimeout));
        m_link->Retry(kRetry);
        m_link->LogDirectory(m_dir.path());
        m_link->SerialComm(true);
        m_link->PortName(m_sim->PortName());
        m_link->PortOpen(true);
        ASSERT_TRUE(m_link->PortOpen());
        QDeadlineTimer guard(15000);
        while (!m_link->Connected() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_TRUE(m_link->Connected()) << "no connection";
    }

    void TearDown() override
    {
        if (m_link) {
            m_link->TimerEnabled(false);
            m_link->PortOpen(false);
            m_time.Detach();
            m_link.reset();
        }
        m_sim.reset();
    }

    // A fault mix for one cycle: light to heavy, so cycles both get through
    // their faults and run out of repeats. Delays are either well inside the
    // time-out or longer than it (a late reply meets the repeated request).
    kqsim::FaultSettings RandomFaults()
    {
        static const double levels[] = {0.01, 0.04, 0.10, 0.30};
        const double p = levels[m_rng() % 4];
        kqsim::FaultSettings f;
        f.drop = p / 5;
        f.checksum = p / 5;
        f.data = p / 5;
        f.nak = p / 5;
        f.split = p;
        f.splitGapMs = Ticks(1);
        f.delay = p / 5;
        f.delayMs = (m_rng() % 2) ? Ticks(5) : Ticks(35);
        f.requestGarble = p / 5;
        f.requestCut = p / 5;
        return f;
    }

    // Runs one operation with faults as given, bounded in time. Returns the
    // operation's result; `hung` tells whether the bound cut it short.
    bool Run(const std::function<bool()> &operation, const kqsim::FaultSettings &faults,
             qint16 timeout, bool *hung, quint64 *elapsedTicks, qint64 *elapsedMs)
    {
        m_sim->SetFaults(faults);
        m_link->Timeout(timeout);
        *hung = false;
        const auto stop = [this, hung] {
            if (*hung)
                return;
            *hung = true;
            m_link->Cancel(true);
            m_link->Status(LinkStatus::Cancelled);
        };
        const quint64 start = m_time.Ticks();
        m_time.onTick = [this, start, stop] {
            if (m_time.Ticks() - start > kCycleBoundTicks)
                stop();
        };
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, stop);
        watchdog.start(kCycleBoundMs);
        QElapsedTimer clock;
        clock.start();
        const bool ok = operation();
        *elapsedMs = clock.elapsed();
        *elapsedTicks = m_time.Ticks() - start;
        watchdog.stop();
        m_time.onTick = nullptr;
        m_sim->SetFaults(kqsim::FaultSettings());
        // Late replies of this cycle may still be on their way: let them
        // arrive (they must not disturb the next cycle either way) and keep
        // the serial log from growing without end.
        DrainTicks(kDrainTicks);
        if (qEnvironmentVariableIsEmpty("KQ_SOAK_TRACE"))
            QFile::remove(m_link->LogFilePath());
        else
            std::printf("serial log: %s\n", qPrintable(m_link->LogFilePath()));
        return ok;
    }

    void DrainTicks(quint64 ticks)
    {
        const quint64 until = m_time.Ticks() + ticks;
        QDeadlineTimer backstop(kCycleBoundMs);
        while (m_time.Ticks() < until && !backstop.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void Note(Figures &f, const QString &what)
    {
        if (f.problems.size() < 12)
            f.problems << what;
    }

    // Success must come with exactly the instrument's data.
    void CheckRead(Figures &f, int cycle, const clsInstrument &record)
    {
        const QStringList diff = Differences(record, m_sim->Snapshot());
        if (!diff.isEmpty()) {
            ++f.silentCorruptions;
            Note(f, QStringLiteral("cycle %1: read-all reported success, %2 wrong members: %3")
                        .arg(cycle).arg(diff.size()).arg(diff.first()));
        }
    }

    void CheckWrite(Figures &f, int cycle, const clsInstrument &written, const clsInstrument &target)
    {
        const kqsim::State state = m_sim->Snapshot();
        QStringList diff = Differences(target, state);
        diff += Differences(written, state);
        if (!diff.isEmpty()) {
            ++f.silentCorruptions;
            Note(f, QStringLiteral("cycle %1: write-all reported success, %2 differences: %3")
                        .arg(cycle).arg(diff.size()).arg(diff.join(QLatin1Char('|'))));
        }
    }

    // After a failure: a clean read-all must work and be right.
    void Recover(Figures &f, int cycle)
    {
        clsInstrument record;
        bool hung = false;
        quint64 ticks = 0;
        qint64 ms = 0;
        const bool ok = Run([&] { return m_link->GetInstrument(&record); }, kqsim::FaultSettings(),
                            kCleanTimeout, &hung, &ticks, &ms);
        ++f.recoveries;
        if (hung)
            ++f.hangs;
        if (!ok) {
            ++f.failedRecoveries;
            Note(f, QStringLiteral("cycle %1: clean read-all after a failure failed (status %2)")
                        .arg(cycle).arg(m_link->Status()));
            return;
        }
        CheckRead(f, cycle, record);
    }

    QTemporaryDir m_dir;
    e2e::TickDriver m_time;
    FaultCounter m_faults;
    std::unique_ptr<kqsim::EmbeddedSimulator> m_sim;
    std::unique_ptr<uclKqif> m_link;
    quint64 m_seed = 0;
    int m_cycles = 0;
    std::mt19937_64 m_rng;
};

TEST_F(Soak, EveryCycleEndsRightOrReportedAndTheNextOneWorks)
{
    m_rng.seed(m_seed);

    // The two instruments the write-all cycles alternate between, as records
    // read without faults.
    const kqsim::State delivered = m_sim->Snapshot();
    const kqsim::State variant = WritableVariant(delivered);
    clsInstrument targets[2];
    const kqsim::State *states[2] = {&delivered, &variant};
    for (int i : {1, 0}) {
        m_sim->Modify([&](kqsim::State &s) { s = *states[i]; });
        ASSERT_TRUE(m_link->GetInstrument(&targets[i]));
        ASSERT_TRUE(Differences(targets[i], m_sim->Snapshot()).isEmpty());
    }
    const QMap<QString, qint64> faultsBefore = m_faults.Counts();

    Figures f;
    int nextTarget = 1;
    for (int cycle = 1; cycle <= m_cycles; ++cycle) {
        const kqsim::FaultSettings faults = RandomFaults();
        const bool write = cycle % 2 == 0;
        bool hung = false;
        quint64 ticks = 0;
        qint64 ms = 0;
        bool ok = false;
        ++f.cycles;
        if (write) {
            ++f.writeCycles;
            const clsInstrument &target = targets[nextTarget];
            clsInstrument written = target;
            written.SetChangeFlags(true, true);
            ok = Run([&] { return m_link->SetInstrument(&written); }, faults, kFaultTimeout, &hung, &ticks, &ms);
            if (ok && !hung) {
                CheckWrite(f, cycle, written, target);
                nextTarget = 1 - nextTarget;
            }
        } else {
            ++f.readCycles;
            clsInstrument record;
            ok = Run([&] { return m_link->GetInstrument(&record); }, faults, kFaultTimeout, &hung, &ticks, &ms);
            if (ok && !hung)
                CheckRead(f, cycle, record);
        }
        f.longestCycleMs = std::max(f.longestCycleMs, ms);
        f.longestCycleTicks = std::max(f.longestCycleTicks, ticks);
        if (hung) {
            ++f.hangs;
            Note(f, QStringLiteral("cycle %1 did not end within %2 ticks or %3 ms")
                        .arg(cycle).arg(kCycleBoundTicks).arg(kCycleBoundMs));
        }
        if (ok && !hung) {
            ++f.successes;
        } else {
            ++f.reportedFailures;
            Recover(f, cycle);
        }
    }

    QMap<QString, qint64> injected = m_faults.Counts();
    qint64 totalFaults = 0;
    QStringList kinds;
    for (auto it = injected.begin(); it != injected.end(); ++it) {
        const qint64 n = it.value() - faultsBefore.value(it.key());
        totalFaults += n;
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(n);
    }
    const QString summary =
        QStringLiteral("soak (seed %1): %2 cycles (%3 read-all, %4 write-all), %5 faults injected (%6), "
                       "%7 successes, %8 reported failures, %9 silent corruptions, "
                       "%10 clean recoveries (%11 failed), %12 hangs, longest cycle %13 ticks (%14 ms), "
                       "%15 ticks in all, %16 line resyncs")
            .arg(m_seed).arg(f.cycles).arg(f.readCycles).arg(f.writeCycles).arg(totalFaults)
            .arg(kinds.join(QStringLiteral(", "))).arg(f.successes).arg(f.reportedFailures)
            .arg(f.silentCorruptions).arg(f.recoveries).arg(f.failedRecoveries).arg(f.hangs)
            .arg(f.longestCycleTicks).arg(f.longestCycleMs).arg(m_time.Ticks()).arg(m_time.Resyncs());
    std::printf("%s\n", qPrintable(summary));
    std::fflush(stdout);
    RecordProperty("summary", summary.toStdString());

    EXPECT_EQ(f.silentCorruptions, 0) << f.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.hangs, 0) << f.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.failedRecoveries, 0) << f.problems.join(QLatin1Char('\n')).toStdString();
    // The soak has to exercise both ends: faults that were survived and
    // faults that ran out of repeats.
    EXPECT_GT(totalFaults, 0);
    EXPECT_GT(injected.value(QStringLiteral("request-garble")) + injected.value(QStringLiteral("request-cut")), 0);
    EXPECT_GT(f.successes, 0);
    if (m_cycles >= 20) {
        EXPECT_GT(f.reportedFailures, 0);
    }
}

} // namespace
