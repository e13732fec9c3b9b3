// The built-in simulated instrument of "--simulate", reached either way:
// gas and faults set through the connection show in what the instrument
// answers.
#include "sim/embedded_simulator.h"
#include "sim/inprocess_backend.h"
#include "sim/simulator_connection.h"

#include "sim/device_harness.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

#include <functional>

using namespace kqsim;
using namespace simtest;

namespace {

// Generous: it only ends a test that has already failed.
constexpr int kBoundMs = 10000;

// Runs the event loop until `bytes` holds a whole reply or the bound passes.
QByteArray AwaitFrame(const std::function<QByteArray()> &read)
{
    // Polls the reader every millisecond and appends what it returns until an EOT arrives or the
    // deadline passes. On timeout the partial bytes are returned, and the caller's Parse then
    // reports them as invalid.
    QByteArray got;
    QDeadlineTimer deadline(kBoundMs);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        got += read();
        if (got.contains(EOT) || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return got;
}

// Parses mixture text such as 1=50,2=18; a parse failure counts as a test failure and leaves the
// default mixture.
GasMixture Mix(const char *text)
{
    GasMixture m;
    QString error;
    EXPECT_TRUE(GasMixture::Parse(QString::fromLatin1(text), &m, &error)) << error.toStdString();
    return m;
}

} // namespace

// Each test runs once for each transport named in the instantiation at the end.
class SimConnection : public ::testing::TestWithParam<SimulatorTransport>
{
protected:
    void SetUp() override
    {
        // Pseudo-terminal runs need platform support; without it the test is skipped rather than
        // failed.
        if (GetParam() == SimulatorTransport::PseudoTerminal && !EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        SimulatorConnection::Options options;
        // Zero timing, as the existing note says, is what lets a single Readings call see the new
        // gas.
        options.timing = {0, 0, 0, 0, 0}; // the readings follow the gas at once
        QString error;
        m_sim = SimulatorConnection::Start(GetParam(), options, &error);
        ASSERT_TRUE(m_sim) << error.toStdString();
        // When TakeBackend yields a backend, requests go straight to it. Otherwise the test opens
        // the port named by PortName as a serial port.
        m_backend = m_sim->TakeBackend();
        if (m_backend) {
            m_backend->PortOpen(true);
        } else {
            m_serial.setPortName(m_sim->PortName());
            ASSERT_TRUE(m_serial.open(QIODevice::ReadWrite));
        }
    }

    // The instrument's live readings, as its "DN" reply gives them.
    QList<QByteArray> Readings()
    {
        // A DN read request for station 0001, framed by the harness.
        const QByteArray request = Req("DN,R,");
        QByteArray reply;
        if (m_backend) {
            m_backend->Output(request);
            reply = AwaitFrame([this]() { return m_backend->Input(); });
        } else {
            m_serial.write(request);
            reply = AwaitFrame([this]() { return m_serial.readAll(); });
        }
        // The reply must be framed and summed correctly; its non-empty fields are the five channel
        // readings.
        const Parsed p = Parse(reply);
        EXPECT_TRUE(p.valid) << reply.toHex().constData();
        return p.fields;
    }

    std::unique_ptr<SimulatorConnection> m_sim;
    std::unique_ptr<PortBackend> m_backend; // in process
    QSerialPort m_serial;                   // on a pseudo-terminal
};

TEST_P(SimConnection, GasAndSensorFaultsSetThroughTheConnectionShowInTheReadings)
{
    // Channel numbers in the mixture start at 1, so channels 1, 2 and 4 appear at reading indices
    // 0, 1 and 3.
    ASSERT_TRUE(m_sim->ApplyGas(Mix("1=50,2=18,4=100")));
    EXPECT_EQ(m_sim->AppliedGas().value_or(GasMixture()).ToString(), QStringLiteral("1=50,2=18,4=100"));
    QList<QByteArray> r = Readings();
    ASSERT_EQ(r.size(), 5);
    EXPECT_NEAR(r[0].toDouble(), 50, 1.5); // a step of noise either way
    EXPECT_NEAR(r[1].toDouble(), 18, 0.15);
    EXPECT_NEAR(r[3].toDouble(), 100, 1.5);

    // Faults are read, changed and written back whole. Sensor index 3 is the reading at index 3,
    // the channel given 100.
    std::optional<FaultSettings> faults = m_sim->Faults();
    ASSERT_TRUE(faults);
    faults->deadSensor[3] = true;
    ASSERT_TRUE(m_sim->SetFaults(*faults));
    EXPECT_TRUE(m_sim->Faults()->deadSensor[3]);
    r = Readings();
    EXPECT_LE(r.value(3).toDouble(), 1); // a dead sensor reads clean air
    EXPECT_NEAR(r.value(0).toDouble(), 50, 1.5);

    ASSERT_TRUE(m_sim->RemoveGas());
    // The fallback is a non-empty mixture, so a missing value fails this check instead of passing
    // it.
    EXPECT_TRUE(m_sim->AppliedGas().value_or(Mix("1=1")).Empty());
    r = Readings();
    EXPECT_LE(r.value(0).toDouble(), 1);
    // With no gas applied, the oxygen reading returns to 20.9.
    EXPECT_NEAR(r.value(1).toDouble(), 20.9, 0.15);
}

TEST(SimConnectionInProcess, WithTheInstrumentGoneGasAndFaultsAreRefused)
{
    QString error;
    auto sim = SimulatorConnection::Start(SimulatorTransport::InProcess, {}, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    std::unique_ptr<PortBackend> backend = sim->TakeBackend();
    ASSERT_TRUE(backend);
    EXPECT_TRUE(sim->ApplyGas(Mix("1=50")));
    // Dropping the backend ends the in-process instrument. Every call after that fails, and both
    // getters return nothing.
    backend.reset(); // the link that held it is gone
    EXPECT_FALSE(sim->ApplyGas(Mix("1=50")));
    EXPECT_FALSE(sim->RemoveGas());
    EXPECT_FALSE(sim->SetFaults(FaultSettings()));
    EXPECT_FALSE(sim->AppliedGas().has_value());
    EXPECT_FALSE(sim->Faults().has_value());
}

// Test names end in InProcess or PseudoTerminal rather than a parameter index.
INSTANTIATE_TEST_SUITE_P(Ways, SimConnection,
                         ::testing::Values(SimulatorTransport::PseudoTerminal, SimulatorTransport::InProcess),
                         [](const ::testing::TestParamInfo<SimulatorTransport> &info) {
                             return info.param == SimulatorTransport::InProcess ? std::string("InProcess")
                                                                                : std::string("PseudoTerminal");
                         });
