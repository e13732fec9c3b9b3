// Fuzzes the reply parser with whole reply frames, a record attached and a
// recording link context, so every command's reply handler can run.
//
// Input: one control byte, then the frame as received.
//   bit 0  the link compares reply checksums
//   bit 1  no record attached
//   bit 2  the last frame sent is the reply itself (a clock write is
//          confirmed by an exact repeat), otherwise a probe frame
//   bit 3  the checksum characters are recomputed first, so mutated frames
//          still reach the handlers with checking on
// When a reply is accepted into the record, every write line, every write-all
// step and the setting-file export are built from the record: values a reply
// stored must never make the encoders misbehave.
#include "fuzz_support.h"
#include "instrument/command_set.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/response_parser.h"
#include "instrument/sequences.h"
#include "instrument/setting_file.h"
#include "instrument/recording_reply_context.h"

#include "sim/device.h"

#include <QDir>
#include <QSet>
#include <cstddef>
#include <cstdint>

namespace {

double FixedDayClock()
{
    return 45356.5; // 2024-03-05 12:00
}

// A value a field cannot carry is refused (UnwritableValue), never cut.
template <typename Build>
void Refusable(Build build)
{
    try {
        (void)build();
    } catch (const UnwritableValue &) {
    }
}

void ExerciseEncoders(const clsInstrument &record)
{
    for (const CommandRow &row : CommandCatalogue()) {
        if (row.Writable())
            Refusable([&] { return BuildWriteLine(row.code, record); });
    }
    for (const WriteStep &step : WriteAllSteps()) {
        if (step.gate(record))
            Refusable([&] { return step.line(record); });
    }
    Refusable([&] { return SettingFileLines(record); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    SetReplyClock(&FixedDayClock);
    const uint8_t control = data[0];
    QByteArray frame = FuzzBytes(data + 1, size - 1);

    if (control & 8) {
        const int etx = frame.indexOf(Wire::ETX);
        if (etx >= 0 && etx + 2 < frame.size())
            frame.replace(etx + 1, 2, FrameChecksum(frame.left(etx + 1)));
    }

    RecordingReplyContext ctx;
    ctx.checksumCheck = control & 1;
    ctx.lastFrameSent = (control & 4) ? frame : BuildFrame("RC,R,", Wire::EOT);

    clsInstrument record;
    clsInstrument *target = (control & 2) ? nullptr : &record;
    const bool accepted = ParseResponse(frame, target, ctx);

    for (const auto &line : ctx.dumpLines) {
        if (line.second.size() != 32)
            FuzzFail("dump line without 32 hex characters", line.second);
    }
    if (accepted && target)
        ExerciseEncoders(record);
    return 0;
}

// Seeds: the simulated instrument's replies to every read of the read-all
// list, to every write-all step and to every command and access letter of the
// catalogue, a few per command.
void FuzzWriteSeeds(const QString &folder)
{
    kqsim::ManualSimClock clock;
    kqsim::Device device(kqsim::State::Defaults(), &clock, kqsim::Timing{0, 0, 0, 0});
    QHash<QByteArray, int> perCommand;
    QSet<QByteArray> seen;
    clsInstrument record;
    RecordingReplyContext ctx;
    ctx.checksumCheck = true;

    const auto exchange = [&](const QByteArray &body) {
        const QByteArray request = BuildFrame(body, Wire::EOT);
        device.Receive(request);
        clock.Advance(10);
        QByteArray bytes;
        for (const QByteArray &piece : device.TakeDue())
            bytes += piece;
        // Cut the replies into frames; raw memory blocks are left out.
        int start = bytes.indexOf(Wire::STX);
        while (start >= 0) {
            int end = start + 1;
            while (end < bytes.size() && bytes.at(end) != Wire::EOT && bytes.at(end) != Wire::ETB)
                ++end;
            if (end >= bytes.size())
                break;
            const QByteArray reply = bytes.mid(start, end - start + 1);
            ctx.lastFrameSent = request;
            ParseResponse(reply, &record, ctx);  // fills the record for the writes
            const QByteArray command = body.left(4);
            if (!seen.contains(reply) && perCommand.value(command) < 3) {
                seen.insert(reply);
                const int n = perCommand[command]++;
                const char control = reply == request ? 0x0D : 0x09;
                WriteSeed(folder,
                          QStringLiteral("%1_%2_%3")
                              .arg(QString::fromLatin1(body.left(2)))
                              .arg(QLatin1Char(body.at(3)))
                              .arg(n),
                          QByteArray(1, control) + reply);
            }
            start = bytes.indexOf(Wire::STX, end + 1);
        }
        if (bytes.endsWith(Wire::ETB)) // a list transfer: stop it
            device.ResetLine();
        if (!device.PoweredOn()) // after the power-off command
            device.PowerOn();
    };

    for (const QByteArray &slot : ReadCommandList()) {
        if (!slot.isEmpty())
            exchange(slot);
    }
    record.SetChangeFlags(true, true);
    for (const WriteStep &step : WriteAllSteps()) {
        if (!step.gate(record))
            continue;
        try {
            exchange(step.line(record));
        } catch (const UnwritableValue &) {
        }
    }
    for (const CommandRow &row : CommandCatalogue()) {
        for (char access : row.AccessLetters())
            exchange(row.code + ',' + access + ',');
    }
    exchange(BuildClockLine(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))));
}
