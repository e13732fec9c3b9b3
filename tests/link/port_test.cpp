/*
 * Tests the uclKqif link's choice between its serial and infrared back-ends, its persisted
 * properties, the timeout bound, parsing of settings strings, modem-line watching, USB converter
 * matching, and end-to-end runs on a pseudo-terminal. Most tests build a Link, which hands two
 * FakePorts to uclKqif and keeps raw pointers to them so a test can see which back-end got each
 * setting or frame. The pseudo-terminal tests let uclKqif open a real device node and use RunUntil
 * to turn the Qt event loop until a condition holds or a guard time runs out. Those tests skip
 * themselves where no pseudo-terminal can be opened.
 */
#include "fake_port.h"
#include "pseudo_terminal.h"

#include "messages/messages.h"
#include "instrument/framing.h"
#include "link/kqif.h"
#include "link/property_store.h"
#include "link/serial_port_backend.h"
#include "link/usb_finder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The serial fake is always built with true and the infrared fake with the caller's flag, so each
// test picks whether infrared is available. uclKqif owns both ports after the move, and serial and
// irda are non-owning pointers that stay valid while link lives. Because dir is declared before
// link, link is destroyed first, so the log directory outlives the link.
struct Link
{
    explicit Link(bool irdaAvailable)
    {
        auto s = std::make_unique<FakePort>(true);
        auto i = std::make_unique<FakePort>(irdaAvailable);
        // The raw pointers are taken before the move, because the unique_ptrs are empty once they
        // have been moved.
        serial = s.get();
        irda = i.get();
        link = std::make_unique<uclKqif>(std::move(s), std::move(i));
        // The pseudo-terminal tests keep the timer running and set a tick interval instead; these
        // fixture tests turn it off.
        link->TimerEnabled(false);
        link->LogDirectory(dir.path());
    }
    QTemporaryDir dir;
    FakePort *serial = nullptr;
    FakePort *irda = nullptr;
    std::unique_ptr<uclKqif> link;
};

// Checks done, then waits up to 20 ms for Qt events, so port readiness and timers can run between
// checks. Returns false only once guardMs has passed while done is still false.
bool RunUntil(const std::function<bool()> &done, int guardMs = 10000)
{
    QDeadlineTimer guard(guardMs);
    while (!done()) {
        if (guard.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

TEST(PortSelection, WithoutInfraredEverythingGoesToTheSerialPort)
{
    // With infrared unavailable, every setter and the send reach the serial fake. The infrared
    // fake gets neither the frame nor the settings string.
    Link l(false);
    l.link->SerialComm(false);
    l.link->Settings(QStringLiteral("921600,n,8,1"));
    l.link->DTREnable(true);
    l.link->RTSEnable(true);
    l.link->Handshaking(2);
    l.link->CommPort(7);
    l.link->DataSend(BuildFrame("RC,R,", Wire::EOT), true);

    EXPECT_EQ(l.serial->Settings(), QStringLiteral("921600,n,8,1"));
    EXPECT_TRUE(l.serial->DTREnable());
    EXPECT_TRUE(l.serial->RTSEnable());
    EXPECT_EQ(l.serial->Handshaking(), 2);
    // CommPort is read back from the link here, not from the serial fake.
    EXPECT_EQ(l.link->CommPort(), 7);
    EXPECT_EQ(l.serial->sent.size(), 1);
    EXPECT_TRUE(l.irda->sent.isEmpty());
    EXPECT_NE(l.irda->Settings(), QStringLiteral("921600,n,8,1"));
}

TEST(PortSelection, AvailableInfraredIsUsedUnlessSerialIsForced)
{
    // The CommPort setter always targets the serial back-end, but the getter and Settings follow
    // the active back-end. Setting 9 lands on serial, while reading returns the infrared fake's 3.
    Link l(true);
    l.irda->CommPort(3);
    l.link->SerialComm(false);
    l.link->CommPort(9); // always the serial back-end's number
    EXPECT_EQ(l.serial->CommPort(), 9);
    EXPECT_EQ(l.link->CommPort(), 3);
    l.link->Settings(QStringLiteral("19200,n,8,1"));
    EXPECT_EQ(l.irda->Settings(), QStringLiteral("19200,n,8,1"));
    l.link->DataSend(BuildFrame("RC,R,", Wire::EOT), true);
    EXPECT_EQ(l.irda->sent.size(), 1);
    EXPECT_TRUE(l.serial->sent.isEmpty());

    // The choice is made afresh on every access: no caching.
    l.link->SerialComm(true);
    // Once serial is forced, the getter reports the serial back-end's 9 and the next frame goes to
    // the serial fake.
    EXPECT_EQ(l.link->CommPort(), 9);
    l.link->DataSend(BuildFrame("RC,R,", Wire::EOT), true);
    EXPECT_EQ(l.serial->sent.size(), 1);
}

TEST(PortSelection, SettersMarkTheirPropertiesChanged)
{
    Link l(false);
    // A new link reports no changed properties, so the set below holds exactly the six setters
    // that were called.
    EXPECT_TRUE(l.link->ChangedProperties().isEmpty());
    l.link->Settings(QStringLiteral("9600,n,8,1"));
    l.link->DTREnable(true);
    l.link->RTSEnable(true);
    l.link->Handshaking(0);
    l.link->Enabled(false);
    l.link->BinDumpPath(QStringLiteral("x.dat"));
    const QSet<QString> expected = {QStringLiteral("Settings"), QStringLiteral("DTREnable"),
                                    QStringLiteral("RTSEnable"), QStringLiteral("Handshaking"),
                                    QStringLiteral("Enabled"), QStringLiteral("BinDumpPath")};
    EXPECT_EQ(l.link->ChangedProperties(), expected);
}

TEST(PersistedProperties, AbsentValuesRestoreTheirDefaults)
{
    // The values set first differ from every default, so the reset is visible: CommPort 4,
    // "9600,n,8,1", DTR and RTS off, and Enabled on.
    Link l(false);
    l.serial->CommPort(11);
    l.serial->Settings(QStringLiteral("115200,n,8,1"));
    l.serial->DTREnable(true);
    l.serial->RTSEnable(true);
    l.link->Enabled(false);

    MapPropertyStore empty;
    l.link->ReadProperties(empty);
    EXPECT_EQ(l.serial->CommPort(), 4);
    EXPECT_EQ(l.serial->Settings(), QStringLiteral("9600,n,8,1"));
    EXPECT_FALSE(l.serial->DTREnable());
    EXPECT_FALSE(l.serial->RTSEnable());
    EXPECT_TRUE(l.link->Enabled());
}

TEST(PersistedProperties, RoundTripCarriesExactlyTheFiveProperties)
{
    // Timeout 7 and Retry 9 are set but not written, so link b reads back its own values of 3 and
    // 3 while the five stored properties carry over.
    Link a(false);
    a.link->CommPort(12);
    a.link->Settings(QStringLiteral("921600,n,8,1"));
    a.link->DTREnable(true);
    a.link->RTSEnable(true);
    a.link->Enabled(false);
    a.link->Timeout(7);
    a.link->Retry(9);
    MapPropertyStore store;
    a.link->WriteProperties(store);
    EXPECT_EQ(store.Values().keys(), (QList<QString>{QStringLiteral("CommPort"), QStringLiteral("DTREnable"),
                                                     QStringLiteral("Enabled"), QStringLiteral("RTSEnable"),
                                                     QStringLiteral("Settings")}));

    Link b(false);
    b.link->ReadProperties(store);
    EXPECT_EQ(b.serial->CommPort(), 12);
    EXPECT_EQ(b.serial->Settings(), QStringLiteral("921600,n,8,1"));
    EXPECT_TRUE(b.serial->DTREnable());
    EXPECT_TRUE(b.serial->RTSEnable());
    EXPECT_FALSE(b.link->Enabled());
    EXPECT_EQ(b.link->Timeout(), 3);
    EXPECT_EQ(b.link->Retry(), 3);
}

TEST(PersistedProperties, RestoreAppliesToTheSerialPortEvenWhenInfraredIsActive)
{
    // Infrared is available, yet the stored CommPort and Settings go to the serial fake, and the
    // infrared fake's CommPort stays 0.
    Link l(true);
    MapPropertyStore store;
    store.Write(QStringLiteral("CommPort"), 5);
    store.Write(QStringLiteral("Settings"), QStringLiteral("38400,n,8,1"));
    l.link->ReadProperties(store);
    EXPECT_EQ(l.serial->CommPort(), 5);
    EXPECT_EQ(l.serial->Settings(), QStringLiteral("38400,n,8,1"));
    EXPECT_EQ(l.irda->CommPort(), 0);
}

TEST(LinkTimeout, StoredAsTicksAndRejectedWhenTooLarge)
{
    Link l(false);
    // 3276 is accepted and 3277 is refused. A refused value returns false and leaves the previous
    // 3276 in place.
    EXPECT_TRUE(l.link->Timeout(3276));
    EXPECT_EQ(l.link->Timeout(), 3276);
    EXPECT_FALSE(l.link->Timeout(3277));
    EXPECT_EQ(l.link->Timeout(), 3276);
}

TEST(SerialSettings, ParsesTheSettingsForm)
{
    // The form is baud,parity,data bits,stop bits. The parity letter is accepted in either case,
    // and "1.5" maps to OneAndHalfStop. A missing field, a non-numeric baud, an unknown parity
    // letter, 9 data bits, 3 stop bits or an empty string are all refused.
    struct Case
    {
        const char *text;
        bool ok;
        qint32 baud;
        QSerialPort::Parity parity;
        QSerialPort::DataBits bits;
        QSerialPort::StopBits stop;
    };
    const Case cases[] = {
        {"115200,n,8,1", true, 115200, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"9600,E,7,2", true, 9600, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop},
        {"921600,o,8,1.5", true, 921600, QSerialPort::OddParity, QSerialPort::Data8, QSerialPort::OneAndHalfStop},
        {"9600,n,8", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"fast,n,8,1", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"9600,x,8,1", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"9600,n,9,1", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"9600,n,8,3", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
        {"", false, 0, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop},
    };
    for (const Case &c : cases) {
        SerialSettings s;
        // ASSERT stops the test on a wrong verdict before any fields are compared. For refused
        // cases the fields are not checked.
        ASSERT_EQ(ParseSerialSettings(QString::fromLatin1(c.text), &s), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(s.baud, c.baud) << c.text;
        EXPECT_EQ(s.parity, c.parity) << c.text;
        EXPECT_EQ(s.dataBits, c.bits) << c.text;
        EXPECT_EQ(s.stopBits, c.stop) << c.text;
    }
}

TEST(SerialBackend, RejectedSettingsKeepThePreviousOnes)
{
    SerialPortBackend backend;
    // A string that fails to parse leaves the last accepted settings in place.
    backend.Settings(QStringLiteral("9600,n,8,1"));
    backend.Settings(QStringLiteral("nonsense"));
    EXPECT_EQ(backend.Settings(), QStringLiteral("9600,n,8,1"));
}

TEST(SerialBackend, ExplicitPortNameWinsOverCommPort)
{
    // An explicit PortName overrides the name derived from CommPort. Setting an empty name falls
    // back to DefaultPortName(7) again.
    SerialPortBackend backend;
    backend.CommPort(7);
    EXPECT_EQ(backend.PortName(), SerialPortBackend::DefaultPortName(7));
    backend.PortName(QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(backend.PortName(), QStringLiteral("/dev/ttyUSB3"));
    backend.PortName(QString());
    EXPECT_EQ(backend.PortName(), SerialPortBackend::DefaultPortName(7));
}

TEST(SerialBackend, OpeningAMissingDeviceFailsQuietly)
{
    // This uses a default-built uclKqif with real back-ends. PortOpen(true) on a node that does
    // not exist just leaves the port closed.
    uclKqif link;
    link.TimerEnabled(false);
    link.SerialComm(true);
    link.PortName(QStringLiteral("/dev/kq-no-such-port"));
    link.PortOpen(true);
    EXPECT_FALSE(link.PortOpen());
}

// Which modem-line changes the serial back-end reports, reading by reading
// (nullopt: the lines could not be read).
TEST(ModemLineWatch, ReportsChangesAndKeepsReadingAfterAnError)
{
    // On is both the CTS and DSR bits, as a pseudo-terminal or a plugged-in device would show.
    constexpr int On = ModemLine::Cts | ModemLine::Dsr;
    constexpr int Cts = CommCode::CtsChange;
    constexpr int Dsr = CommCode::DsrChange;
    // An empty optional stands for a reading that failed.
    const std::optional<int> failed;
    const struct
    {
        const char *name;
        QList<std::optional<int>> readings;
        QList<int> events;  // reported after each reading (0: nothing)
        int lines;          // as reported at the end
        bool reading;       // still reading the lines at the end
    } cases[] = {
        {"lines on at opening, then unplugged", {On, On, 0}, {Cts, 0, Cts}, 0, true},
        {"DSR alone changes", {On, ModemLine::Cts}, {Cts, Dsr}, ModemLine::Cts, true},
        // One failed reading of readable lines is passed over: the unplugged
        // device is still noticed.
        {"error, then unplugged", {On, failed, 0}, {Cts, 0, Cts}, 0, true},
        {"many errors, then unplugged",
         {On, failed, failed, failed, failed, failed, failed, 0}, {Cts, 0, 0, 0, 0, 0, 0, Cts}, 0, true},
        // Never readable: both on, once, then no more readings.
        {"unreadable", {failed, failed, failed, failed, failed, 0}, {Cts, 0, 0, 0, 0, 0}, On, false},
        // Unreadable at first, readable later: read from then on.
        {"readable after an error", {failed, On, 0}, {Cts, 0, Cts}, 0, true},
    };
    // Each case gets a fresh watch, restarted before its first reading, and Update returns the
    // change code for that reading or 0. When both lines change, as from On to 0, the CTS code is
    // reported. When only DSR drops, from On to Cts alone, the DSR code is reported.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModemLineWatch watch;
        watch.Restart();
        QList<int> events;
        for (const std::optional<int> &reading : c.readings)
            events.append(watch.Update(reading));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(watch.Lines(), c.lines);
        EXPECT_EQ(watch.Reading(), c.reading);
    }
}

TEST(UsbFinder, MatchesVendorAndProduct)
{
    // Only vendor 0x10C4 with product 0xEA60 matches, so ttyS0, the 0x0403 entry and product
    // 0xEA61 are all left out. The result keeps the input order.
    QList<SerialPortEntry> ports;
    ports.append({QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0"), false, 0, 0});
    ports.append({QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), true, 0x10C4, 0xEA60});
    ports.append({QStringLiteral("ttyUSB1"), QStringLiteral("/dev/ttyUSB1"), true, 0x0403, 0x6001});
    ports.append({QStringLiteral("ttyUSB2"), QStringLiteral("/dev/ttyUSB2"), true, 0x10C4, 0xEA61});
    EXPECT_EQ(MatchUsbConverters(ports), QStringList{QStringLiteral("/dev/ttyUSB0")});
    // This entry has an empty path, so its name "COM12" is returned in place of a path.
    ports.append({QStringLiteral("COM12"), QString(), true, 0x10C4, 0xEA60});
    EXPECT_EQ(MatchUsbConverters(ports), (QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("COM12")}));
    EXPECT_TRUE(MatchUsbConverters({}).isEmpty());
}

TEST(UsbFinder, PortNumberFromComName)
{
    // The "COM" prefix is matched in either case and followed by the number. A bare prefix, a
    // non-numeric tail, other names and an empty string all give 0.
    const struct
    {
        const char *name;
        qint16 number;
    } cases[] = {{"COM7", 7}, {"com12", 12}, {"COM0", 0}, {"COM", 0}, {"COMx", 0}, {"/dev/ttyUSB0", 0}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(PortNumberFromName(QString::fromLatin1(c.name)), c.number) << c.name;
}

// The serial back-end on a real device node: opening, raw bytes both ways,
// and the modem lines of a pseudo-terminal (not readable) reported as on.
TEST(SerialBackendOnPty, BytesFlowAndProbingStarts)
{
    PseudoTerminal pty;
    if (!pty.Open())
        GTEST_SKIP() << "no pseudo-terminals here";
    QTemporaryDir dir;
    uclKqif link;
    link.LogDirectory(dir.path());
    // A tick of 1 and three retries are set before opening, so the probe starts from the first
    // ticks.
    link.TickInterval(1);
    link.Retry(3);
    link.SerialComm(true);
    link.PortName(pty.SlavePath());
    link.Settings(QStringLiteral("921600,n,8,1"));
    link.PortOpen(true);
    ASSERT_TRUE(link.PortOpen());

    // No readable lines: reported on once, so the probe goes out.
    QByteArray received;
    // The probe may arrive over several reads, so bytes are accumulated until its body shows up.
    ASSERT_TRUE(RunUntil([&] {
        received += pty.ReadAvailable();
        return received.contains("RC,R,");
    }));
    // Only the bytes up to and including the first EOT are compared, which is the first whole
    // frame sent.
    EXPECT_EQ(received.left(received.indexOf(Wire::EOT) + 1), BuildFrame("RC,R,", Wire::EOT));

    int connected = 0;
    // The connection is made before the reply is written, so a single OnConnect is counted.
    QObject::connect(&link, &uclKqif::OnConnect, [&] { ++connected; });
    const QByteArray reply = BuildFrame("RC,R,KQ-7300", Wire::EOT);
    // Deliver the reply in two writes to exercise assembly over reads.
    ASSERT_TRUE(pty.Write(reply.left(7)));
    // Turning the event loop between the two writes lets the link read the first 7 bytes on their
    // own, so it must join the frame across reads.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(pty.Write(reply.mid(7)));
    ASSERT_TRUE(RunUntil([&] { return link.Connected(); }));
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    // The last received frame equals the whole reply, which shows that the two parts were joined.
    EXPECT_EQ(link.LastFrameReceived(), reply);
    link.PortOpen(false);
    EXPECT_FALSE(link.PortOpen());
}

// A device that goes away (the converter unplugged) is both lines dropping:
// the link reports the disconnection, the port is closed, and the serial log
// says the device is gone (not a line error such as an overrun).
TEST(SerialBackendOnPty, VanishingDeviceDisconnects)
{
    PseudoTerminal pty;
    if (!pty.Open())
        GTEST_SKIP() << "no pseudo-terminals here";
    QTemporaryDir dir;
    uclKqif link;
    link.LogDirectory(dir.path());
    link.TickInterval(1);
    link.SerialComm(true);
    link.PortName(pty.SlavePath());
    link.PortOpen(true);
    ASSERT_TRUE(link.PortOpen());
    // The test waits for probing so that the link is watching the modem lines before the device
    // goes away.
    ASSERT_TRUE(RunUntil([&] { return link.LinkMode() == LinkModes::Probing; }));
    int disconnects = 0;
    QObject::connect(&link, &uclKqif::OnDisconnect, [&] { ++disconnects; });
    // Closing the master side takes away the device behind the slave node that the link has open.
    pty.CloseMaster();
    ASSERT_TRUE(RunUntil([&] { return disconnects > 0; }, 5000));
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(link.LinkMode(), LinkModes::Off);

    QFile file(link.LogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The message is loaded with "\x01" as its argument and only the text before that marker is
    // kept, so the message is found in the log whatever argument it was written with.
    const auto head = [](int id) { return LoadMessage(id, {QStringLiteral("\x01")}).section(QChar(1), 0, 0); };
    // Exactly one port-lost entry is expected, and none of the line-error messages below may
    // appear.
    EXPECT_EQ(log.count(head(Msg::PortLost)), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(pty.SlavePath())) << log.toStdString();
    for (int lineError : {Msg::BreakSignalFound, Msg::FramingError, Msg::PortOverrun,
                          Msg::ReceiveBufferOverflow, Msg::ParityError, Msg::SendBufferOverflow,
                          Msg::DeviceControlMemoryError})
        EXPECT_FALSE(log.contains(head(lineError))) << lineError << "\n" << log.toStdString();
}
