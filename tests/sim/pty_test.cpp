/*
 * Tests the simulator from the program's side of a real pseudo-terminal, using QSerialPort as the
 * program does. The embedded cases start an EmbeddedSimulator in this process, open its PortName
 * through Line, and check replies, a queued fault, raw flash block bytes and power-off. The
 * stand-alone cases launch the simulator executable with QProcess, take the port path from its
 * first line of standard output, and check saving state, refusing bad options and taking gas input
 * on standard input. Replies arrive only while the Qt event loop runs, so every wait goes through
 * WaitUntil, and PtyTest skips each case where EmbeddedSimulator::Available() is false.
 */
#include "sim/embedded_simulator.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace kqsim;
using namespace simtest;

namespace {

// Generous bounds: they only end a test that has already failed.
constexpr int kBoundMs = 10000;

// Runs the event loop until done() holds or the bound passes.
bool WaitUntil(const std::function<bool()> &done, int boundMs = kBoundMs)
{
    // The deadline starts before the first check of done(), so the bound covers the whole wait.
    QDeadlineTimer deadline(boundMs);
    QEventLoop loop;
    QTimer tick;
    // The 1 ms timer polls done() from inside the loop, and signal handlers such as Line's
    // readyRead run only while this loop spins, so a condition that waits on received bytes can
    // only come true here.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(1);
    if (!done())
        loop.exec();
    // The result is evaluated again rather than inferred from why the loop quit, so a condition
    // met on the last tick still counts as success.
    return done();
}

// The program's side of the line, on the serial class the program uses.
class Line
{
public:
    // Every byte the port delivers is appended to buffer_, and NextFrame cuts frames from its
    // front, so bytes that arrive after one frame are kept for the next call.
    bool Open(const QString &path)
    {
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite))
            return false;
        port_.setBaudRate(921600);
        // The handler appends rather than replaces, so a frame that arrives over several readyRead
        // signals is joined again.
        QObject::connect(&port_, &QSerialPort::readyRead, [this]() { buffer_ += port_.readAll(); });
        return true;
    }
    void Close() { port_.close(); }

    // Sends a request and returns the next complete reply frame.
    QByteArray Ask(const QByteArray &body) { return Exchange(Req(body)); }
    // Sends raw bytes, so a test can put several requests in one write and still receive the
    // replies one by one.
    QByteArray Exchange(const QByteArray &bytes)
    {
        port_.write(bytes);
        return NextFrame();
    }
    QByteArray NextFrame()
    {
        // A frame ends at the first EOT or ETB found anywhere in the buffer; STX and the checksum
        // are not checked here, which is left to Parse in the tests.
        auto end = [this]() {
            for (int i = 0; i < buffer_.size(); ++i)
                if (buffer_.at(i) == EOT || buffer_.at(i) == ETB)
                    return i;
            return -1;
        };
        WaitUntil([&]() { return end() >= 0; });
        const int e = end();
        // On time-out the buffer is left untouched and an empty array is returned, so the caller's
        // Parse or startsWith check fails.
        if (e < 0)
            return QByteArray();
        // If EOT sits at index 20, left(21) returns bytes 0 to 20 including the terminator, and
        // remove(0, 21) leaves the start of the next frame at index 0.
        const QByteArray frame = buffer_.left(e + 1);
        buffer_.remove(0, e + 1);
        return frame;
    }

private:
    QSerialPort port_;
    QByteArray buffer_;
};

} // namespace

class PtyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
    }
};

TEST_F(PtyTest, EmbeddedSimulatorAnswersOnItsPort)
{
    EmbeddedSimulator sim;
    QString error;
    // Start fills error with its reason when it fails, and the reason is printed with the
    // assertion.
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    ASSERT_FALSE(sim.PortName().isEmpty());

    Line line;
    ASSERT_TRUE(line.Open(sim.PortName()));
    // Ask wraps "RC,R," with Req into a complete request frame before writing it.
    const QByteArray reply = line.Ask("RC,R,");
    // raw line: the reply, not an echo of the request
    EXPECT_TRUE(reply.startsWith(QByteArray(1, STX) + "0001RC,R,"));
    EXPECT_TRUE(Parse(reply).valid);
    // The model name in the reply is what sets it apart from the request, which begins with the
    // same bytes.
    EXPECT_TRUE(reply.contains("KQ-7300"));
    // Polled with WaitUntil rather than read once, so the check does not depend on exactly when
    // the simulator sets the flag.
    EXPECT_TRUE(WaitUntil([&]() { return sim.PeerConnected(); }));

    // a write reaches the state; a change of the state reaches a read
    EXPECT_EQ(Parse(line.Ask("XP,W,000A")).fields.value(0), QByteArray("000A"));
    EXPECT_EQ(sim.Snapshot().intervals, 10);
    sim.Modify([](State &s) { s.userId = QStringLiteral("FROM TEST"); });
    // The read pads userId with spaces to 16 characters: "FROM TEST" is 9 characters followed by 7
    // spaces.
    EXPECT_EQ(Parse(line.Ask("XZ,R,")).fields.value(0), QByteArray("FROM TEST       "));
}

TEST_F(PtyTest, QueuedDropLosesExactlyThatReply)
{
    EmbeddedSimulator sim;
    ASSERT_TRUE(sim.Start());
    Line line;
    ASSERT_TRUE(line.Open(sim.PortName()));
    sim.QueueFault({FaultKind::Drop, "RC"});
    // Both requests go out in one write, and the RC reply is dropped, so the first complete frame
    // received is VP's; the RC asked afterwards is answered, which shows the queued fault was used
    // only once.
    const QByteArray first = line.Exchange(Req("RC,R,") + Req("VP,R,"));
    EXPECT_EQ(Parse(first).command, QByteArray("VP,R"));
    EXPECT_EQ(Parse(line.Ask("RC,R,")).command, QByteArray("RC,R"));
}

TEST_F(PtyTest, FlashBlockBytesPassUnchanged)
{
    EmbeddedSimulator sim;
    ASSERT_TRUE(sim.Start());
    // A raw port is used instead of Line because the data bytes take every byte value, including
    // those of EOT and ETB, and Line would cut the block at the first one.
    QSerialPort port;
    port.setPortName(sim.PortName());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    QByteArray got;
    QObject::connect(&port, &QSerialPort::readyRead, [&]() { got += port.readAll(); });
    port.write(Req("EP,R,0001"));
    ASSERT_TRUE(WaitUntil([&]() { return got.size() >= 512; }));
    // The wait stops at 512 bytes or more, so this equality catches any extra bytes that arrived
    // during the wait.
    EXPECT_EQ(got.size(), 512);
    EXPECT_EQ(got.left(16), QByteArray("KQ7300 FLASH0001"));
    // Each data byte equals (1 + o) & 0xFF: offset 16 holds 17 and offset 511 holds 0. A single
    // changed or missing byte shifts the rest and fails here.
    for (int o = 16; o < 512; ++o)
        ASSERT_EQ(static_cast<unsigned char>(got.at(o)), (1 + o) & 0xFF) << o; // CR, LF, 0x11, 0x13 too
}

TEST_F(PtyTest, PowerOffLastsUntilThePortIsClosed)
{
    EmbeddedSimulator sim;
    ASSERT_TRUE(sim.Start());
    Line line;
    ASSERT_TRUE(line.Open(sim.PortName()));
    const QByteArray ack = line.Ask("RO,W,");
    // STX (1 byte), "0001" (4) and "RO,W," (5) take indices 0 to 9, so the acknowledgement byte is
    // at index 10.
    ASSERT_GE(ack.size(), 11);
    EXPECT_EQ(ack.at(10), ACK);
    EXPECT_FALSE(sim.PoweredOn());

    line.Close();
    // Closing the port must both end the peer connection and power the instrument on again; both
    // are required together.
    EXPECT_TRUE(WaitUntil([&]() { return sim.PoweredOn() && !sim.PeerConnected(); }));
    ASSERT_TRUE(line.Open(sim.PortName()));
    EXPECT_TRUE(line.Ask("RC,R,").contains("KQ-7300"));
}

TEST_F(PtyTest, StandAloneSimulatorServesAndSavesItsState)
{
    QTemporaryDir dir;
    const QString statePath = dir.filePath(QStringLiteral("inst.json"));
    const QString linkPath = dir.filePath(QStringLiteral("ttyKQ"));
    QProcess sim;
    // The executable's path comes from the build as a macro; --link asks for a symbolic link to
    // the pseudo-terminal at linkPath.
    sim.start(QStringLiteral(KQ7300_SIM_EXECUTABLE),
              {QStringLiteral("--state"), statePath, QStringLiteral("--link"), linkPath, QStringLiteral("--seed"),
               QStringLiteral("3"), QStringLiteral("--zero-time"), QStringLiteral("0")});
    ASSERT_TRUE(sim.waitForStarted(kBoundMs));
    ASSERT_TRUE(WaitUntil([&]() { return sim.canReadLine(); }));
    // The first line on standard output is the pseudo-terminal's path, and it must be absolute.
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(port.startsWith(QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(linkPath).symLinkTarget(), port);
    EXPECT_TRUE(QFileInfo::exists(statePath)); // a fresh state is written at once

    Line line;
    ASSERT_TRUE(line.Open(linkPath));
    EXPECT_EQ(Parse(line.Ask("XP,W,000A")).fields.value(0), QByteArray("000A"));
    // The acknowledgement byte sits at index 10, as in the power-off case.
    EXPECT_EQ(line.Ask("SZ,W,11111").at(10), ACK);
    EXPECT_EQ(Parse(line.Ask("SZ,C,")).fields.value(0), QByteArray("00000"));
    line.Close();

    // On SIGTERM the simulator must exit normally with code 0, remove its link and save the state,
    // which LoadFile checks below.
    sim.terminate(); // SIGTERM
    ASSERT_TRUE(sim.waitForFinished(kBoundMs));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(linkPath).isSymLink());

    State saved;
    QString error;
    ASSERT_TRUE(State::LoadFile(statePath, &saved, &error)) << error.toStdString();
    EXPECT_EQ(saved.intervals, 10);

    // started again on the saved file, it remembers
    QProcess again;
    // Only --state is given this time, so the port is opened from the path printed on standard
    // output rather than through a link.
    again.start(QStringLiteral(KQ7300_SIM_EXECUTABLE), {QStringLiteral("--state"), statePath});
    ASSERT_TRUE(WaitUntil([&]() { return again.canReadLine(); }));
    Line second;
    ASSERT_TRUE(second.Open(QString::fromLocal8Bit(again.readLine()).trimmed()));
    EXPECT_EQ(Parse(second.Ask("XP,R,")).fields.value(0), QByteArray("000A"));
    second.Close();
    again.terminate();
    ASSERT_TRUE(again.waitForFinished(kBoundMs));
    EXPECT_EQ(again.exitCode(), 0);
}

TEST_F(PtyTest, StandAloneSimulatorRefusesBadOptions)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // lcdBackLight 999 makes a file that parses as JSON but holds a setting the state loader
    // refuses.
    f.write("{\"settings\": {\"lcdBackLight\": 999}}");
    f.close();
    // Each case carries one bad option or value; the simulator must exit with code 2, print
    // nothing on standard output (where the port path would go) and explain the problem on
    // standard error.
    const QList<QStringList> cases = {
        {QStringLiteral("--faults"), QStringLiteral("drop=2")},
        {QStringLiteral("--seed"), QStringLiteral("many")},
        {QStringLiteral("--zero-time"), QStringLiteral("-5")},
        {QStringLiteral("--state"), broken},
        {QStringLiteral("--gas"), QStringLiteral("40:1=50;20:off")},
        {QStringLiteral("--gas"), QStringLiteral("40:6=50")},
        {QStringLiteral("--t90"), QStringLiteral("-1")},
        {QStringLiteral("--t90"), QStringLiteral("3601")},
        {QStringLiteral("--faults"), QStringLiteral("dead-sensor=9")},
    };
    for (const QStringList &args : cases) {
        QProcess sim;
        sim.start(QStringLiteral(KQ7300_SIM_EXECUTABLE), args);
        // Exiting within the bound shows the process refused to start serving instead of waiting
        // on its port.
        ASSERT_TRUE(sim.waitForFinished(kBoundMs)) << args.join(' ').toStdString();
        EXPECT_EQ(sim.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

TEST_F(PtyTest, StandAloneSimulatorTakesGasFromItsTimelineAndItsInput)
{
    // With no response time the readings show the gas as soon as it is there.
    QProcess sim;
    sim.start(QStringLiteral(KQ7300_SIM_EXECUTABLE),
              {QStringLiteral("--t90"), QStringLiteral("0"), QStringLiteral("--gas"), QStringLiteral("0:3=20")});
    ASSERT_TRUE(sim.waitForStarted(kBoundMs));
    ASSERT_TRUE(WaitUntil([&]() { return sim.canReadLine(); }));
    Line line;
    ASSERT_TRUE(line.Open(QString::fromLocal8Bit(sim.readLine()).trimmed()));
    // DN,R returns one field per channel, and channels count from 1, so channel 3 reads field
    // index 2.
    auto reading = [&line](int channel) { return Parse(line.Ask("DN,R,")).fields.value(channel - 1).toDouble(); };
    // Asks until the readings show the input's effect (each question runs
    // the event loop while it waits for its answer).
    auto readsUntil = [](const std::function<bool()> &done) {
        QDeadlineTimer deadline(kBoundMs);
        // No extra waiting is needed, because each reading runs the event loop while it waits for
        // its reply; the deadline is checked only between readings.
        while (!done())
            if (deadline.hasExpired())
                return false;
        return true;
    };
    EXPECT_LE(reading(3), 0.5); // the timeline waits for the pump
    // Writing BP,W,1 lets the timeline start, and with --t90 0 channel 3 reads its 20 at once.
    line.Ask("BP,W,1");
    EXPECT_NEAR(reading(3), 20, 0.75);

    QByteArray errors;
    // Standard error is collected from this point on, so the checks below see only messages about
    // the lines sent after it.
    QObject::connect(&sim, &QProcess::readyReadStandardError, [&]() { errors += sim.readAllStandardError(); });
    // Standard input takes lines of the form "gas channel=value,...", here channel 4 at 100 and
    // channel 2 at 18.
    sim.write("gas 4=100,2=18\n");
    EXPECT_TRUE(readsUntil([&]() { return reading(4) >= 99; }));
    EXPECT_NEAR(reading(2), 18, 0.15); // a step of noise either way
    EXPECT_LE(reading(3), 0.5); // the mixture by hand replaced the timeline's
    // The bad value must be reported on standard error, and the empty line after it must not stop
    // the simulator.
    sim.write("gas 4=lots\n\n");
    EXPECT_TRUE(WaitUntil([&]() { return errors.contains("bad concentration in \"4=lots\""); })) << errors.constData();
    EXPECT_GE(reading(4), 99); // a bad line changes nothing
    sim.write("gas off\n");
    EXPECT_TRUE(readsUntil([&]() { return reading(4) <= 1; }));
    // Once the gas is removed, channel 2 (O2 in the delivered instrument) returns to 20.9.
    EXPECT_NEAR(reading(2), 20.9, 0.15);
    // The report lists channels in ascending order, 2 before 4, although the input named 4 first.
    EXPECT_TRUE(errors.contains("gas applied: 2=18,4=100")) << errors.constData();
    EXPECT_TRUE(errors.contains("gas removed")) << errors.constData();
    line.Close();

    sim.closeWriteChannel(); // the end of the input does not end the simulator
    EXPECT_EQ(sim.state(), QProcess::Running);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kBoundMs));
    EXPECT_EQ(sim.exitCode(), 0);
}
