/*
 * Builds each link test on two fake ports and a temporary log directory, and gives the tests a
 * canned instrument that answers request bodies. SetUp must run first; ConnectLink then installs
 * that instrument as the port's responder and waits for the link to settle. After that, ticks
 * either come by hand through Ticks or from the event loop through DriveTicks. InstrumentReplyBody
 * holds the reply table, and InstrumentResponder wraps it for the fake port.
 */
#include "link_fixture.h"

#include "instrument/framing.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QDeadlineTimer>
#include <QFile>

void LinkTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    auto serial = std::make_unique<FakePort>(true);
    auto infrared = std::make_unique<FakePort>(false);
    // The raw pointers are taken before the ports move into the link, so they stay valid only as
    // long as link lives.
    port = serial.get();
    irda = infrared.get();
    link = std::make_unique<uclKqif>(std::move(serial), std::move(infrared));
    link->LogDirectory(dir.path());
    link->TickInterval(1);
    link->Retry(3);
    link->Timeout(3);
}

bool LinkTest::RunUntil(const std::function<bool()> &done, int guardMs)
{
    QDeadlineTimer guard(guardMs);
    while (!done()) {
        if (guard.hasExpired())
            return false;
        // Waits up to 50 ms for events, so the loop sleeps rather than spins while the guard runs.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void LinkTest::ConnectLink()
{
    auto previous = InstrumentResponder();
    port->Respond(previous);
    port->SetLines(0x30);
    ASSERT_TRUE(RunUntil([this] { return link->Connected() && link->Status() == LinkStatus::Done; }));
    port->sent.clear();
}

void LinkTest::Ticks(int n)
{
    // Stopped on every call, so only these hand ticks advance the link's countdowns.
    link->TimerEnabled(false);
    for (int i = 0; i < n; ++i) {
        link->Tick();
        // Delivers whatever this tick caused to be sent, so its reply comes before the next tick.
        port->Flush();
    }
}

void LinkTest::DriveTicks(std::function<void()> onTick)
{
    // An interval longer than any test: the timer counts as running (the
    // link's waits need that) but never fires.
    link->TickInterval(24 * 3600 * 1000);
    driver = std::make_unique<QObject>();
    auto posted = std::make_shared<bool>(false);
    QObject *context = driver.get();
    // aboutToBlock fires each time the thread is about to sleep; the shared flag keeps at most one
    // queued tick outstanding.
    QObject::connect(QAbstractEventDispatcher::instance(QThread::currentThread()),
                     &QAbstractEventDispatcher::aboutToBlock, context, [this, context, posted, onTick] {
                         if (*posted)
                             return;
                         *posted = true;
                         QMetaObject::invokeMethod(
                             context,
                             [this, posted, onTick] {
                                 *posted = false;
                                 // No tick while a reply is still queued on the port, so a wait
                                 // never expires in front of an answer already on its way.
                                 if (port->Pending())
                                     return;
                                 link->Tick();
                                 if (onTick)
                                     onTick();
                             },
                             Qt::QueuedConnection);
                     });
}

QString LinkTest::LogText() const
{
    QFile file(link->LogFilePath());
    // An unopenable or missing log reads as an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

namespace {

// Joins count copies with commas, e.g. Repeat("0001", 3) gives "0001,0001,0001"; zero gives an
// empty array.
QByteArray Repeat(const QByteArray &field, int count)
{
    QList<QByteArray> parts;
    for (int i = 0; i < count; ++i)
        parts.append(field);
    return parts.join(',');
}

QByteArray SensorFields(bool withRow, int row)
{
    QList<QByteArray> f;
    if (withRow)
        f << QByteArray::number(row, 16).toUpper().rightJustified(2, '0');
    f << "CH4       " << "100" << "1.0" << "%LEL" << "0010";
    for (int i = 0; i < 9; ++i)
        f << "3F800000";
    return f.join(',');
}

} // namespace

QByteArray InstrumentReplyBody(const QByteArray &body)
{
    // A body too short to hold the access letter gets no reply at all.
    if (body.size() < 4)
        return {};
    // For "XS,R,0012" the code is "XS", the access is 'R' and the head is "XS,R,".
    const QByteArray code = body.left(2);
    const char access = body.at(3);
    const QByteArray head = body.left(5); // "XP,R,"
    const QByteArray ack(1, Wire::ACK);

    // Writes and the E and C accesses are either acknowledged, given a fixed answer or echoed
    // unchanged.
    if (access == 'W' || access == 'E' || access == 'C') {
        static const QList<QByteArray> acked = {"SZ", "UP", "XC", "XY", "RO", "UX", "UD", "DW", "XH"};
        if (acked.contains(code))
            return head + ack;
        if (code == "S2" || code == "S1")
            return head + "00000";
        if (code == "SN")
            return head + "12.5";
        return body; // exact echo
    }

    if (code == "RC")
        return head + "KQ-7300";
    if (code == "VP")
        return head + "12345";
    if (code == "XZ")
        return head + "USER-ONE";
    if (code == "XS") {
        const QByteArray arg = body.mid(5);
        if (arg == "****")
            return head + "****,STATION-A";
        // The key is echoed back, so "XS,R,0012" is answered "XS,R,0012,ST0012" and each entry's
        // reply names its own entry.
        return head + arg + ",ST" + arg;
    }
    if (code == "IN")
        return head + "SN-0001";
    if (code == "HC")
        return head + "240305140709";
    if (code == "GJ") {
        auto block = [](const QByteArray &name, const QByteArray &scale, const QByteArray &step,
                        const QByteArray &unit) {
            // Each block is 10 + 1 + 5 + 5 + 4 = 25 bytes, the same width as the starred
            // placeholder block.
            return name.leftJustified(10, ' ') + " " + scale.rightJustified(5, ' ')
                + step.rightJustified(5, ' ') + unit.leftJustified(4, ' ');
        };
        return head + QList<QByteArray>{block("CH4", "100", "1.0", "%LEL"), block("O2", "40", "0.1", "VOL%"),
                                        block("H2S", "100", "0.5", "ppm"), block("CO", "500", "1.0", "ppm"),
                                        QByteArray(25, '*')}
                          .join(',');
    }
    if (code == "A1" || code == "A2" || code == "AS" || code == "AW" || code == "SA")
        return head + "   10, 19.5,   10,   25,*****";
    if (code == "SO")
        return head + Repeat("2403051407090000100001", 5);
    if (code == "HA")
        return head + Repeat("0001", 8) + ",3F800000";
    if (code == "BU")
        return head + "2,1,0,1";
    if (code == "BS")
        return head + "SPEC000001";
    if (code == "VS")
        return head + "ABCD";
    if (code == "LS")
        return head + SensorFields(true, 0) + "," + SensorFields(true, 1);
    if (code == "LI")
        return head + body.mid(5) + "," + SensorFields(false, 0) + "," + SensorFields(false, 0);
    if (code == "DN")
        return head + "1.0,20.9,0.0,3,0.5";
    static const QList<QByteArray> hexCodes = {"XP", "SC", "XB", "XT", "CP", "HF"};
    if (hexCodes.contains(code))
        return head + "000A";
    static const QList<QByteArray> decCodes = {"AP", "SD", "SM", "XW", "UQ", "AF", "AT", "SJ", "SG", "LP", "AM"};
    if (decCodes.contains(code))
        return head + "1";
    // An empty result means the command is unknown, and the responder then stays silent.
    return {};
}

FakePort::Responder InstrumentResponder()
{
    return [](const QByteArray &frame) -> QList<QByteArray> {
        const QByteArray reply = InstrumentReplyBody(BodyOf(frame));
        // No frame at all goes back for an unknown command, so the link sees a silent line.
        if (reply.isEmpty())
            return {};
        return {Reply(reply)};
    };
}
