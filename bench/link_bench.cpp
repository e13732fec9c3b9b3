// Benchmarks of the link against the simulated instrument on a
// pseudo-terminal, with no added delay: read-all, write-all of every setting,
// the FLASH dump of all 1024 blocks, the dump list, and the link's CPU use
// while connected and idle. Run by bench/run.sh; not part of the tests.
//
// Each operation reports its wall and CPU time (the link's own thread; the
// simulator runs in another), the bytes each way, the time those bytes take
// on the wire at 921600 baud with 10 bits per byte (the protocol is strictly
// request-reply, so both directions add up) and the ratio wall / wire.
// A pseudo-terminal has no baud rate: the ratio shows what the link itself
// adds on top of the line. The link runs with its real settings (100 ms time
// base, 3 s time-out, checksum check on, serial log written).
#include "sim/counting_backend.h"
#include "thread_cpu.h"

#include "instrument/instrument.h"
#include "link/kqif.h"
#include "link/serial_port_backend.h"
#include "sim/embedded_simulator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double kBaud = 921600;
constexpr double kBitsPerByte = 10;

// One simulator and one connected link for the whole run.
class Rig
{
public:
    Rig()
    {
        kqsim::EmbeddedSimulator::Options options;
        options.timing = kqsim::Timing{0, 0, 0, 0};
        sim = std::make_unique<kqsim::EmbeddedSimulator>(options);
        QString error;
        if (!sim->Start(&error))
            qFatal("simulator: %s", qPrintable(error));

        auto counting = std::make_unique<CountingBackend>(std::make_unique<SerialPortBackend>());
        counter = counting.get();
        link = std::make_unique<uclKqif>(std::move(counting), nullptr);
        link->LogDirectory(dir.path());
        link->SerialComm(true);
        link->Settings(QStringLiteral("921600,n,8,1"));
        link->PortName(sim->PortName());
        link->PortOpen(true);
        QDeadlineTimer guard(20000);
        while (!link->Connected() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!link->Connected())
            qFatal("the link did not connect to the simulator");
    }

    QString Path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    std::unique_ptr<kqsim::EmbeddedSimulator> sim;
    CountingBackend *counter = nullptr;
    std::unique_ptr<uclKqif> link;
};

Rig &TheRig()
{
    static Rig rig;
    return rig;
}

// Runs `operation` once per iteration (`prepare` untimed before each) and
// reports the figures as counters.
void Measure(benchmark::State &state, const std::function<bool()> &operation,
             const std::function<void()> &prepare = {})
{
    Rig &rig = TheRig();
    double wall = 0;
    double cpu = 0;
    qint64 out = 0;
    qint64 in = 0;
    int runs = 0;
    for (auto _ : state) {
        if (prepare) {
            state.PauseTiming();
            prepare();
            state.ResumeTiming();
        }
        rig.counter->ResetCounts();
        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const bool ok = operation();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        cpu += ThreadCpuSeconds() - cpu0;
        wall += seconds;
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError("the operation failed");
            return;
        }
        out += rig.counter->BytesOut();
        in += rig.counter->BytesIn();
        ++runs;
    }
    if (runs == 0)
        return;
    const double wire = double(out + in) / runs * kBitsPerByte / kBaud;
    state.counters["wall_ms"] = wall / runs * 1e3;
    state.counters["cpu_ms"] = cpu / runs * 1e3;
    state.counters["bytes_out"] = double(out) / runs;
    state.counters["bytes_in"] = double(in) / runs;
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["wall_per_wire"] = wall / runs / wire;
    // On a real line the link's own work comes on top of the wire time.
    state.counters["link_cpu_per_wire"] = cpu / runs / wire;
}

void BM_ReadAll(benchmark::State &state)
{
    Rig &rig = TheRig();
    Measure(state, [&] {
        clsInstrument record;
        return rig.link->GetInstrument(&record);
    });
}

void BM_WriteAllEverySetting(benchmark::State &state)
{
    Rig &rig = TheRig();
    clsInstrument source;
    if (!rig.link->GetInstrument(&source)) {
        state.SkipWithError("read-all failed");
        return;
    }
    clsInstrument record;
    Measure(
        state, [&] { return rig.link->SetInstrument(&record); },
        [&] {
            record = source;
            record.SetChangeFlags(true, true);
        });
}

void BM_FlashDump1024Blocks(benchmark::State &state)
{
    Rig &rig = TheRig();
    const QString path = rig.Path("flash.dat");
    Measure(state, [&] { return rig.link->GetBinDump(path, 0, uclKqif::BlockCount - 1); });
}

void BM_DumpList(benchmark::State &state)
{
    Rig &rig = TheRig();
    const QString path = rig.Path("dumplist.txt");
    Measure(state, [&] { return rig.link->GetRomDump2(path); });
}

// The connected link doing nothing but its 100 ms time base, for 10 s.
void BM_IdleConnected10s(benchmark::State &state)
{
    Rig &rig = TheRig();
    double cpu = 0;
    double process = 0;
    double wall = 0;
    for (auto _ : state) {
        rig.link->TickInterval(100);
        const double cpu0 = ThreadCpuSeconds();
        const double process0 = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        wall = double(clock.nsecsElapsed()) * 1e-9;
        cpu = ThreadCpuSeconds() - cpu0;
        process = ProcessCpuSeconds() - process0;
        state.SetIterationTime(wall);
    }
    if (!rig.link->Connected())
        state.SkipWithError("the link lost the connection while idle");
    state.counters["link_cpu_ms"] = cpu * 1e3;
    state.counters["link_cpu_percent"] = cpu / wall * 100;
    state.counters["process_cpu_percent"] = process / wall * 100;
}

} // namespace

BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_WriteAllEverySetting)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FlashDump1024Blocks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DumpList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_IdleConnected10s)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
