/*
 * Simulates an instrument at the far end of a serial line. Bytes arrive through Receive and are
 * assembled into frames, which the fault injector may cut or garble. Valid frames are checked,
 * then dispatched by two-letter code and access letter to a handler that reads or changes the
 * shared State and builds a reply frame. Replies pass through the fault injector again and wait in
 * a due-time queue that the caller drains with TakeDue, using NextDueMs to know when. Timed work
 * only records a start time, and Settle applies its effect once the time is up. Noise comes from a
 * hash of the seed, so the same seed and clock give the same replies.
 */
#include "device.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kqsim {

namespace {

// Mixes a 64-bit value so that neighbouring inputs give unrelated outputs; it is pure, so the same
// input always gives the same result, which keeps the simulated noise reproducible.
quint64 SplitMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

QByteArray L1(const QString &text)
{
    return text.toLatin1();
}

// True only when every byte lies in 0x20..0x7E; an empty text counts as printable, so an empty
// field passes.
bool IsPrintable(const QByteArray &text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

// A field of only asterisks, blanks around them allowed, marks "no value"; a blank-only field is
// not stars, because it trims to empty.
bool IsStars(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    return !t.isEmpty() && t.count('*') == t.size();
}

// Text of exactly `length` characters, each one of `allowed`: with length 4 and "01", "0110"
// passes and "01 1" fails on the blank.
bool IsFlagText(const QByteArray &text, int length, const char *allowed)
{
    if (text.size() != length)
        return false;
    // strchr also finds the terminating zero of `allowed`, so a zero byte in the text would match
    // without the explicit c == 0 test.
    for (char c : text)
        if (!std::strchr(allowed, c) || c == 0)
            return false;
    return true;
}

// Stores the low 16 bits high byte first: 0x1234 becomes 0x12 then 0x34, and higher bits are
// dropped; the caller keeps at + 1 inside d.
void PutWord(QByteArray &d, int at, int value)
{
    d[at] = char((value >> 8) & 0xFF);
    d[at + 1] = char(value & 0xFF);
}

// Overwrites bytes from `at` on; the caller keeps at + text.size() within d, since operator[] does
// not grow the array.
void PutText(QByteArray &d, int at, const QByteArray &text)
{
    for (int i = 0; i < text.size(); ++i)
        d[at + i] = text.at(i);
}

// A value in tenths as one word: 12.34 gives lround(123.4) = 123. Any negative value, the unset
// mark among them, gives 0xFFFF, and larger results keep only their low 16 bits.
int Tenths(double v)
{
    return v < 0 ? 0xFFFF : int(std::lround(v * 10)) & 0xFFFF;
}

} // namespace

// The fault injector is seeded with the same seed as the noise, so one seed fixes both.
Device::Device(const State &state, const SimClock *clock, const Timing &timing, quint64 seed)
    : state_(state), clock_(clock), timing_(timing), seed_(seed), faults_(seed)
{
    // Taking the pump state first keeps UpdateGas from seeing a change and switching the pump in
    // the gas model at construction.
    gasPump_ = state_.pump;
    UpdateGas();
}

void Device::SetFaultSettings(const FaultSettings &settings)
{
    UpdateGas(); // the response so far under the old settings
    faults_.SetSettings(settings);
    // The second update hands the new dead and slow sensor flags to the gas model from this moment
    // on.
    UpdateGas();
}

void Device::SetTiming(const Timing &timing)
{
    // As with fault settings, the response up to now is computed with the old response time before
    // the new one takes effect.
    UpdateGas();
    timing_ = timing;
    UpdateGas();
}

GasExposure::Air Device::AirReadings() const
{
    // The clean-air reading of each channel, which the gas model falls back to when no gas is
    // applied.
    GasExposure::Air air{};
    for (int g = 0; g < kGasCount; ++g)
        air[size_t(g)] = state_.gases[size_t(g)].air;
    return air;
}

void Device::UpdateGas() const
{
    // Brings the gas model up to the clock: it is reconfigured on every call, then told of a pump
    // switch if the state's pump flag differs from the last one seen. So a pump change made
    // anywhere in the state, by a factory reset or by BP, is noticed on the next call.
    const qint64 now = clock_->NowMs();
    const GasExposure::Air air = AirReadings();
    const FaultSettings &f = faults_.Settings();
    gas_.Configure(now, air, timing_.sensorT90Ms, f.deadSensor, f.slowSensor);
    if (state_.pump != gasPump_) {
        gasPump_ = state_.pump;
        if (gasPump_)
            gas_.PumpOn(now, air);
        else
            gas_.PumpOff(now, air);
    }
    // Every update traces what changed in the applied gas, so timeline steps show in the trace as
    // they happen.
    TraceGasChanges();
}

void Device::TraceGasChanges() const
{
    // TakeChanges empties the model's list, so each change is traced once.
    for (const GasExposure::Change &c : gas_.TakeChanges()) {
        QString line = c.mixture.Empty() ? QStringLiteral("-- gas removed")
                                         : QStringLiteral("-- gas applied: %1").arg(c.mixture.ToString());
        // Only timeline-driven changes carry a non-negative time; 2500 ms shows as "2.5 s after
        // pump-on".
        if (c.timelineMs >= 0)
            line += QStringLiteral(" (timeline, %1 s after pump-on)").arg(c.timelineMs / 1000.0);
        Trace(line);
    }
}

void Device::ApplyGas(const GasMixture &mixture)
{
    // Catching up first keeps the time before this call under the previous gas.
    UpdateGas();
    gas_.Apply(clock_->NowMs(), AirReadings(), mixture);
    TraceGasChanges();
}

void Device::RemoveGas()
{
    UpdateGas();
    gas_.Remove(clock_->NowMs(), AirReadings());
    TraceGasChanges();
}

void Device::SetGasTimeline(const GasTimeline &timeline)
{
    UpdateGas();
    gas_.SetTimeline(clock_->NowMs(), AirReadings(), timeline, state_.pump);
    TraceGasChanges();
}

GasMixture Device::AppliedGas() const
{
    // Updated first, so a timeline step that is already due shows in the answer.
    UpdateGas();
    return gas_.Applied();
}

// ------------------------------------------------------------ transport side

void Device::Receive(const QByteArray &bytes)
{
    // A switched-off instrument ignores the line; the bytes are only traced and are not kept for
    // later frames.
    if (!powered_) {
        Trace(QStringLiteral("<- (switched off) ") + RenderBytes(bytes));
        return;
    }
    // Timed operations and the gas model catch up before the new frames are handled, so a query in
    // these bytes sees them finished.
    Settle();
    reader_.Append(bytes);
    ReceivedFrame frame;
    // One chunk may hold several frames. The loop stops as soon as a request switches the
    // instrument off, and the bytes left over are then dropped below.
    while (powered_ && reader_.Next(&frame)) {
        QString fault;
        if (DisturbRequest(&frame, &fault))
            HandleFrame(frame, fault);
    }
    if (!powered_)
        reader_.Clear();
}

QList<QByteArray> Device::TakeDue()
{
    QList<QByteArray> out;
    const qint64 now = clock_->NowMs();
    // Send never queues a part before the current tail, so the queue stays in due-time order, and
    // taking from the front until one is not yet due yields every due reply in order.
    while (!queue_.isEmpty() && queue_.first().dueMs <= now)
        out.append(queue_.takeFirst().bytes);
    return out;
}

qint64 Device::NextDueMs() const
{
    // -1 means nothing is waiting.
    return queue_.isEmpty() ? -1 : queue_.first().dueMs;
}

void Device::PowerOn()
{
    // Only the off-to-on step cancels a running zero calibration.
    if (!powered_) {
        Trace(QStringLiteral("-- switched on"));
        zero_.running = false;
    }
    powered_ = true;
    // Even when already on, switching on discards half-read bytes, queued replies and any list
    // transfer.
    ResetLine();
}

void Device::ResetLine()
{
    reader_.Clear();
    queue_.clear();
    list_ = ListTransfer();
}

void Device::Trace(const QString &line) const
{
    // Without a trace sink, tracing does nothing.
    if (trace_)
        trace_(line);
}

void Device::Settle()
{
    const qint64 now = clock_->NowMs();
    struct Slow
    {
        Operation *op;
        void (Device::*finish)();
    };
    // Each timed operation is paired with the member that applies its effect once its time is up.
    const Slow slow[] = {{&loggerClear_, &Device::FinishLoggerClear},
                         {&powerLogClear_, &Device::FinishPowerLogClear},
                         {&defaultReset_, &Device::FinishDefaultReset}};
    for (const Slow &s : slow) {
        if (s.op->running && s.op->Done(now)) {
            // running is cleared before the effect is applied, so no effect applies twice.
            s.op->running = false;
            (this->*(s.finish))();
        }
    }
    // Runs after the finishers, so a factory reset that just stopped the pump is passed to the gas
    // model at once.
    UpdateGas();
    if (zero_.running && zero_.Done(now)) {
        zero_.running = false;
        QByteArray result;
        for (int g = 0; g < kGasCount; ++g) {
            GasChannel &gas = state_.gases[size_t(g)];
            // Per channel: '2' when not requested, '0' when zeroed, '1' when requested but
            // disabled or set to fail. A request for the first three channels with the third
            // disabled gives "0", "0", "1" there.
            if (zeroRequest_.at(g) != '1') {
                result.append('2');
            } else if (gas.enabled && !gas.calFails) {
                result.append('0');
                // A successful zero moves the raw zero word by -3..+3 (the noise modulo 7, less
                // 3), held within 0..65535.
                gas.zeroRaw = std::clamp(gas.zeroRaw + int(Noise(20 + g, now) % 7) - 3, 0, 65535);
            } else {
                result.append('1');
            }
        }
        zeroResult_ = result;
        MarkChanged();
    }
}

void Device::FinishLoggerClear()
{
    state_.loggerCleared = true;
    MarkChanged();
}

void Device::FinishPowerLogClear()
{
    state_.powerLogCleared = true;
    MarkChanged();
}

void Device::FinishDefaultReset()
{
    state_.ApplyFactorySettings();
    // The pump is forced off after the factory values, whatever they set.
    state_.pump = false;
    MarkChanged();
}

// ------------------------------------------------------------------ frames

bool Device::DisturbRequest(ReceivedFrame *frame, QString *fault)
{
    // Frames the reader could not make sense of skip fault injection; HandleFrame traces them as
    // malformed.
    if (!frame->wellFormed)
        return true;
    // The fault is chosen by the first four body bytes: the command code, comma and access letter.
    const RequestFault f = faults_.DecideRequest(frame->body.left(4));
    if (f.kind == RequestFault::None)
        return true;
    *fault = f.name;
    if (f.kind == RequestFault::Cut) {
        // The start of the frame waits for an end that never comes; the next
        // STX starts over.
        const QByteArray start = faults_.CutRequest(frame->raw);
        Trace(QStringLiteral("<- %1   [fault: %2]").arg(RenderBytes(start), f.name));
        // Putting the start back makes the reader hold it as an unfinished frame; returning false
        // means nothing is handled now.
        reader_.PutBack(start);
        return false;
    }
    // The garbled bytes are parsed afresh by a reader of their own. If they no longer give a
    // frame, nothing is handled or traced. Otherwise *frame is replaced, and its checksum or
    // station may now fail in HandleFrame.
    FrameReader again;
    again.Append(faults_.GarbleRequest(frame->raw));
    return again.Next(frame);
}

void Device::HandleFrame(const ReceivedFrame &frame, const QString &fault)
{
    Trace(QStringLiteral("<- ") + RenderBytes(frame.raw)
          + (fault.isEmpty() ? QString() : QStringLiteral("   [fault: %1]").arg(fault)));
    // The checks run in this order, and each failure ends the frame with a trace line and no
    // reply.
    if (!frame.wellFormed) {
        Trace(QStringLiteral("   malformed frame, ignored"));
        return;
    }
    if (!frame.checksumOk) {
        Trace(QStringLiteral("   checksum error, ignored"));
        return;
    }
    if (frame.station != kStation) {
        Trace(QStringLiteral("   addressed to another station, ignored"));
        return;
    }
    const QByteArray &body = frame.body;
    // Acknowledgement of a list block: ACK or NAK followed by (part of) the
    // request's command; only the first character matters.
    if (!body.isEmpty() && (body.at(0) == ctl::ACK || body.at(0) == ctl::NAK)) {
        HandleListAck(body.at(0) == ctl::ACK);
        return;
    }
    // A command is "CC,A", optionally followed by ",fields": position 2 must be a comma, and if
    // anything follows the access letter, position 4 must be a comma too.
    if (body.size() < 4 || body.at(2) != ',' || (body.size() > 4 && body.at(4) != ',')) {
        Trace(QStringLiteral("   not a command, ignored"));
        return;
    }

    Request req;
    req.frame = frame.raw;
    req.code = body.left(2);
    req.access = body.at(3);
    QByteArray rest = body.size() > 5 ? body.mid(5) : QByteArray();
    // One trailing comma is dropped before splitting: "10,20," gives the fields 10 and 20, a lone
    // "," gives one empty field, and nothing after the access letter gives no fields.
    req.trailingComma = rest.endsWith(',');
    if (req.trailingComma)
        rest.chop(1);
    if (!rest.isEmpty() || req.trailingComma)
        req.fields = rest.split(',');

    list_.active = false; // any new request ends a list transfer
    // A refusal injected as a fault means the instrument did not act on the
    // request, so it is decided before the request is carried out.
    const FaultDecision decision = faults_.Decide(req.Command());
    if (decision.nak) {
        Send(Nak(req), req.Command(), decision);
        return;
    }
    const Reply reply = Dispatch(req);
    Send(reply, req.Command(), decision);
    // The switch-off comes after the reply, so the acknowledgement is already queued; Receive then
    // handles no further frames.
    if (req.code == "RO" && req.access == 'W') {
        powered_ = false;
        Trace(QStringLiteral("-- switched off"));
    }
}

void Device::HandleListAck(bool positive)
{
    // Acknowledgements outside a transfer are ignored.
    if (!list_.active)
        return;
    // ACK moves on to the next block and NAK repeats the current one.
    if (positive) {
        if (list_.block >= list_.total)
            return; // the last block needs no acknowledgement
        ++list_.block;
    }
    Reply r;
    r.bytes = ListBlock();
    // Each block gets a fault decision of its own.
    Send(r, list_.command);
}

void Device::Send(const Reply &reply, const QByteArray &command)
{
    // This overload decides a fresh fault for the reply, while the other takes a decision made
    // earlier; an empty reply is not even decided.
    if (reply.none)
        return;
    Send(reply, command, faults_.Decide(command));
}

void Device::Send(const Reply &reply, const QByteArray &command, const FaultDecision &decision)
{
    if (reply.none)
        return;
    // Realise turns the reply into timed parts; a dropped reply gives no parts.
    const FaultOutcome outcome = faults_.Realise(decision, reply.bytes, command, reply.raw);
    // The trace shows what goes on the line; a dropped reply shows what
    // would have gone.
    QByteArray sent;
    for (const Emission &e : outcome.parts)
        sent += e.bytes;
    const QByteArray &shown = outcome.parts.isEmpty() ? reply.bytes : sent;
    // A reply with a note, such as a flash block, is traced as the note instead of its bytes.
    QString line = QStringLiteral("-> ") + (reply.note.isEmpty() ? RenderBytes(shown) : reply.note);
    if (!outcome.applied.isEmpty())
        line += QStringLiteral("   [fault: %1]").arg(outcome.applied.join(QLatin1Char('+')));
    Trace(line);

    // Parts count from now plus the reply delay, but never before the queue's tail. With the tail
    // due at 1500 ms and a base of 1200 ms, parts at offsets 0 and 50 are both due at 1500, so
    // replies never overtake each other.
    const qint64 base = clock_->NowMs() + timing_.replyDelayMs;
    qint64 last = queue_.isEmpty() ? base : queue_.last().dueMs;
    for (const Emission &e : outcome.parts) {
        last = std::max(last, base + e.offsetMs);
        queue_.append({last, e.bytes});
    }
}

Device::Reply Device::Frame(const Request &req, const QList<QByteArray> &fields) const
{
    QByteArray body = req.Command();
    body.append(',');
    body.append(fields.join(','));
    // A write whose request ended in a comma gets reply fields ending in a comma too, unless the
    // field list is empty.
    if (req.access == 'W' && req.trailingComma && !fields.isEmpty())
        body.append(',');
    Reply r;
    r.bytes = BuildFrame(body, ctl::EOT);
    return r;
}

Device::Reply Device::Ack(const Request &req) const
{
    return Frame(req, {QByteArray(1, ctl::ACK)});
}

Device::Reply Device::Sub(const Request &req) const
{
    return Frame(req, {QByteArray(1, ctl::SUB)});
}

Device::Reply Device::Nak(const Request &req) const
{
    Reply r;
    // A NAK carries the command and the NAK byte with no trailing comma, whatever the request
    // looked like.
    r.bytes = BuildFrame(req.Command() + ',' + ctl::NAK, ctl::EOT);
    return r;
}

// ---------------------------------------------------------------- dispatch

Device::Reply Device::Dispatch(const Request &req)
{
    using Handler = std::function<Reply(Device *, const Request &)>;
    struct Entry
    {
        QByteArray access;
        Handler handler;
    };
    // Built on first use and shared by every Device; handlers reach the instance through the
    // pointer passed in, and each access string lists the letters its code takes.
    static const QHash<QByteArray, Entry> table = [] {
        QHash<QByteArray, Entry> t;
        auto ack = [](Device *d, const Request &r) { return d->Ack(r); };

        t.insert("RC", {"R", [](Device *d, const Request &r) {
                            return d->Frame(r, {"KQ-7300", QByteArray::number(d->state_.romNumber)});
                        }});
        t.insert("VP", {"R", [](Device *d, const Request &r) {
                            return d->Frame(r, {QByteArray::number(d->state_.romNumber)});
                        }});
        t.insert("VS", {"R", [](Device *d, const Request &r) { return d->Frame(r, {L1(d->state_.programSum)}); }});
        t.insert("XZ", {"RW", [](Device *d, const Request &r) { return d->Identity(r, &State::userId, kIdLength); }});
        t.insert("IN", {"RW", [](Device *d, const Request &r) {
                            return d->Identity(r, &State::serialNo, kSerialLength);
                        }});
        t.insert("HN", {"RW", [](Device *d, const Request &r) {
                            return d->Identity(r, &State::dummySerial, kSerialLength);
                        }});
        t.insert("BS", {"RW", [](Device *d, const Request &r) {
                            return d->Identity(r, &State::specNo, kSpecNoLength);
                        }});
        t.insert("UJ", {"RW", [](Device *d, const Request &r) { return d->SpecType(r); }});
        t.insert("XS", {"RW", [](Device *d, const Request &r) { return d->Station(r); }});
        t.insert("HC", {"RW", [](Device *d, const Request &r) { return d->Clock(r); }});
        t.insert("GJ", {"RW", [](Device *d, const Request &r) { return d->GasConfig(r); }});
        t.insert("A1", {"RW", [](Device *d, const Request &r) { return d->Levels(r, &GasChannel::warning); }});
        t.insert("A2", {"RW", [](Device *d, const Request &r) { return d->Levels(r, &GasChannel::alarm); }});
        t.insert("AS", {"RW", [](Device *d, const Request &r) { return d->Levels(r, &GasChannel::stel); }});
        t.insert("AW", {"RW", [](Device *d, const Request &r) { return d->Levels(r, &GasChannel::twa); }});
        t.insert("SA", {"RW", [](Device *d, const Request &r) { return d->Levels(r, &GasChannel::autoCal); }});
        t.insert("SO", {"R", [](Device *d, const Request &r) { return d->CalHistory(r); }});
        // Each setting and group handler captures a pointer to its table entry, so those entries
        // must stay in place for as long as this table is used.
        for (const SettingSpec &spec : SettingTable()) {
            const SettingSpec *s = &spec;
            t.insert(spec.code, {"RW", [s](Device *d, const Request &r) { return d->Setting(r, *s); }});
        }
        for (const GroupSpec &spec : GroupTable()) {
            const GroupSpec *s = &spec;
            t.insert(spec.code, {"RW", [s](Device *d, const Request &r) { return d->Group(r, *s); }});
        }
        // insert replaces an entry with the same code, so a code added here wins over a setting or
        // group entry of that code.
        t.insert("UZ", {"RW", [](Device *d, const Request &r) { return d->Flags(r, &GasChannel::zero, true); }});
        t.insert("AO", {"R", [](Device *d, const Request &r) { return d->Flags(r, &GasChannel::overScale, false); }});
        t.insert("DN", {"R", [](Device *d, const Request &r) { return d->Readings(r); }});
        t.insert("HA", {"R", [](Device *d, const Request &r) { return d->Analog(r); }});
        t.insert("LS", {"RW", [](Device *d, const Request &r) { return d->SensorTable(r); }});
        t.insert("LI", {"R", [](Device *d, const Request &r) { return d->HcGasTable(r); }});
        t.insert("EP", {"R", [](Device *d, const Request &r) { return d->FlashRead(r); }});
        t.insert("EF", {"R", [](Device *d, const Request &r) { return d->ListStart(r, d->FramList()); }});
        t.insert("ES", {"R", [](Device *d, const Request &r) { return d->ListStart(r, d->PowerList()); }});
        t.insert("SZ", {"RWC", [](Device *d, const Request &r) { return d->ZeroCal(r); }});
        t.insert("S1", {"RW", [](Device *d, const Request &r) { return d->SpanCal(r); }});
        t.insert("S2", {"WC", [](Device *d, const Request &r) { return d->SpanCal(r); }});
        t.insert("SN", {"W", [](Device *d, const Request &r) { return d->NitrogenCal(r); }});
        t.insert("XC", {"WC", [](Device *d, const Request &r) {
                            return d->SlowOperation(r, &d->loggerClear_, d->timing_.logClearMs);
                        }});
        t.insert("XY", {"WC", [](Device *d, const Request &r) {
                            return d->SlowOperation(r, &d->powerLogClear_, d->timing_.logClearMs);
                        }});
        t.insert("UX", {"WC", [](Device *d, const Request &r) {
                            return d->SlowOperation(r, &d->defaultReset_, d->timing_.defaultResetMs);
                        }});
        t.insert("UD", {"W", ack});
        t.insert("UP", {"W", ack});
        t.insert("RO", {"W", ack});
        t.insert("DW", {"W", ack});
        t.insert("XH", {"E", ack});
        // Codes YA through YV, 22 in all, each answered by Diagnostic.
        for (char c = 'A'; c <= 'V'; ++c)
            t.insert(QByteArray("Y") + c, {"R", [](Device *d, const Request &r) { return d->Diagnostic(r); }});
        t.insert("UG", {"RW", [](Device *d, const Request &r) { return d->UserGas(r); }});
        t.insert("BP", {"RW", [](Device *d, const Request &r) { return d->Pump(r); }});
        return t;
    }();

    const auto it = table.constFind(req.code);
    // An unknown code, or an access letter the code does not take, gets a NAK.
    if (it == table.constEnd() || !it->access.contains(req.access))
        return Nak(req);
    return it->handler(this, req);
}

// -------------------------------------------------------- command families

Device::Reply Device::Identity(const Request &req, QString State::*member, int length)
{
    // A write stores the field trimmed and cut to `length`, and a non-printable byte refuses it.
    // Reads and writes both answer the stored value padded to `length`, and only a real change
    // marks the state changed.
    if (req.access == 'W') {
        const QByteArray text = req.fields.value(0);
        if (!IsPrintable(text))
            return Nak(req);
        const QString stored = QString::fromLatin1(text.trimmed().left(length));
        if (state_.*member != stored) {
            state_.*member = stored;
            MarkChanged();
        }
    }
    return Frame(req, {PadText(L1(state_.*member), length)});
}

Device::Reply Device::SpecType(const Request &req)
{
    if (req.access == 'W') {
        const QByteArray t = req.fields.value(0).trimmed();
        // Anything but "0", "1" or "2" after trimming is refused.
        if (t != "0" && t != "1" && t != "2")
            return Nak(req);
        if (state_.specType != QLatin1String(t)) {
            state_.specType = QString::fromLatin1(t);
            MarkChanged();
        }
    }
    return Frame(req, {L1(state_.specType)});
}

Device::Reply Device::Station(const Request &req)
{
    const QByteArray which = req.fields.value(0).trimmed();
    QString *target = nullptr;
    QByteArray key;
    // "****" addresses the station id itself. Any other selector must be exactly four hex digits
    // below kStationCount, and the reply echoes it re-formatted by FormatHex.
    if (which == "****") {
        target = &state_.stationId;
        key = "****";
    } else {
        qint64 index = -1;
        if (which.size() != 4 || !ParseHex(which, &index) || index < 0 || index >= kStationCount)
            return Nak(req);
        target = &state_.stations[int(index)];
        key = FormatHex(index, 4);
    }
    if (req.access == 'W') {
        if (req.fields.size() < 2 || !IsPrintable(req.fields.at(1)))
            return Nak(req);
        // A station name keeps its leading blanks; the trailing ones are
        // the field's padding.
        QByteArray name = req.fields.at(1).left(kIdLength);
        while (name.endsWith(' '))
            name.chop(1);
        // The station id drops blanks at both ends, while a list entry keeps its leading ones: "
        // TANK  " stores "  TANK".
        const QString stored = which == "****" ? QString::fromLatin1(name.trimmed()) : QString::fromLatin1(name);
        if (*target != stored) {
            *target = stored;
            MarkChanged();
        }
    }
    return Frame(req, {key, PadText(L1(*target), kIdLength)});
}

qint64 Device::HostLocalMs() const
{
    const qint64 now = clock_->NowMs();
    // Local wall time counted as milliseconds: an offset of +9 h adds 32,400,000 ms.
    // InstrumentTime adds the set offset and labels the result UTC, so it is not converted again.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime);
    return now + qint64(local.offsetFromUtc()) * 1000;
}

QDateTime Device::InstrumentTime() const
{
    return QDateTime::fromMSecsSinceEpoch(HostLocalMs() + state_.clockOffsetMs, Qt::UTC);
}

Device::Reply Device::Clock(const Request &req)
{
    if (req.access == 'W') {
        const QByteArray t = req.fields.value(0).trimmed();
        // A write is twelve digits, yyMMddHHmmss, with yy counted from 2000; a month of 13 or a
        // minute of 60 makes the date or time invalid and is refused.
        if (t.size() != 12 || !IsFlagText(t, 12, "0123456789"))
            return Nak(req);
        const QDate date(2000 + t.mid(0, 2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt());
        const QTime time(t.mid(6, 2).toInt(), t.mid(8, 2).toInt(), t.mid(10, 2).toInt());
        if (!date.isValid() || !time.isValid())
            return Nak(req);
        const qint64 wanted = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        // Only the offset from host local time is kept, so after being set the instrument clock
        // runs on with the simulated clock.
        state_.clockOffsetMs = wanted - HostLocalMs();
        MarkChanged();
        Reply r;
        r.bytes = req.frame; // the instrument confirms a clock write by repeating it
        return r;
    }
    return Frame(req, {L1(InstrumentTime().toString(QStringLiteral("yyMMddHHmmss")))});
}

Device::Reply Device::GasConfig(const Request &req)
{
    if (req.access == 'W') {
        // A write needs exactly one 25-character block per channel. All blocks are checked on a
        // copy, so one bad block refuses the whole write and nothing changes.
        if (req.fields.size() != kGasCount)
            return Nak(req);
        std::array<GasChannel, kGasCount> next = state_.gases;
        for (int g = 0; g < kGasCount; ++g) {
            const QByteArray &block = req.fields.at(g);
            GasChannel &gas = next[size_t(g)];
            if (block.size() != 25)
                return Nak(req);
            // A block of 25 asterisks only disables the channel; its name, range and levels are
            // kept.
            if (block.count('*') == 25) {
                gas.enabled = false;
                continue;
            }
            const QByteArray name = block.left(kGasNameLength).trimmed();
            const QByteArray unit = block.mid(21, 4).trimmed();
            double fullScale = 0, step = 0;
            // The name comes from the start of the block, the full scale from characters 11..15,
            // the step from 16..20 and the unit from 21..24. Both numbers must be positive, and
            // the step no larger than the full scale.
            if (name.isEmpty() || !IsPrintable(block) || !ParseReal(block.mid(11, 5), &fullScale)
                || !ParseReal(block.mid(16, 5), &step) || !(fullScale > 0) || !(step > 0) || step > fullScale)
                return Nak(req);
            gas.name = QString::fromLatin1(name);
            gas.unit = QString::fromLatin1(unit);
            gas.fullScale = fullScale;
            gas.step = step;
            // Decimals come from the step's text as DecimalsOf counts them, capped at 3.
            gas.decimals = std::min(DecimalsOf(block.mid(16, 5)), 3);
            gas.enabled = true;
        }
        state_.gases = next;
        // Levels stay within the (possibly smaller) range.
        for (int g = 0; g < kGasCount; ++g) {
            GasChannel &gas = state_.gases[size_t(g)];
            // Negative levels are unset and stay unset.
            for (double GasChannel::*m : {&GasChannel::warning, &GasChannel::alarm, &GasChannel::stel,
                                          &GasChannel::twa, &GasChannel::autoCal})
                if (gas.*m >= 0)
                    gas.*m = std::min(gas.*m, gas.fullScale);
        }
        // A write marks a change even when the blocks match what was stored.
        MarkChanged();
    }
    QList<QByteArray> blocks;
    for (const GasChannel &gas : state_.gases) {
        if (!gas.enabled) {
            blocks.append(QByteArray(25, '*'));
            continue;
        }
        blocks.append(PadText(L1(gas.name), kGasNameLength) + FormatLevel(gas.fullScale, gas.decimals)
                      + FormatLevel(gas.step, gas.decimals) + PadText(L1(gas.unit), kUnitLength));
    }
    return Frame(req, blocks);
}

QList<QByteArray> Device::LevelFields(double GasChannel::*member) const
{
    QList<QByteArray> fields;
    for (const GasChannel &gas : state_.gases)
        fields.append(gas.enabled ? FormatLevel(gas.*member, gas.decimals) : QByteArray("*****"));
    return fields;
}

double Device::FitLevel(int g, double GasChannel::*member, double value) const
{
    const GasChannel &gas = state_.gases[size_t(g)];
    // A level below the scale is held at zero like any other out-of-range
    // level; only "*****" leaves a level unset.
    double v = std::clamp(RoundToStep(value, gas.step), 0.0, gas.fullScale);
    // Every channel warns before it alarms, on a rising level. Oxygen follows
    // its alarm type: high/low (0) has one level on each side of clean air
    // and no order; low/lower-low (1) alarms below the warning; high/higher
    // (2) like the others.
    int order = 1; // +1: warning <= alarm, -1: warning >= alarm, 0: none
    // The O2 match ignores case and surrounding blanks.
    if (gas.name.trimmed().compare(QLatin1String("O2"), Qt::CaseInsensitive) == 0)
        order = state_.alarmO2 == 0 ? 0 : (state_.alarmO2 == 1 ? -1 : 1);
    // With an alarm of 20 on a non-oxygen channel, a warning write of 30 stores 20; with a warning
    // of 15, an alarm write of 10 stores 15. An unset partner level imposes nothing.
    if (member == &GasChannel::warning && gas.alarm >= 0 && order != 0)
        v = order > 0 ? std::min(v, gas.alarm) : std::max(v, gas.alarm);
    if (member == &GasChannel::alarm && gas.warning >= 0 && order != 0)
        v = order > 0 ? std::max(v, gas.warning) : std::min(v, gas.warning);
    return v;
}

Device::Reply Device::Levels(const Request &req, double GasChannel::*member)
{
    if (req.access == 'W') {
        if (req.fields.size() != kGasCount)
            return Nak(req);
        // All fields are parsed before any is stored, so one unparsable field refuses the whole
        // write.
        std::array<double, kGasCount> values{};
        for (int g = 0; g < kGasCount; ++g) {
            const QByteArray &f = req.fields.at(g);
            if (IsStars(f))
                values[size_t(g)] = kNoValue;
            else if (!ParseReal(f, &values[size_t(g)]))
                return Nak(req);
        }
        for (int g = 0; g < kGasCount; ++g) {
            GasChannel &gas = state_.gases[size_t(g)];
            // Disabled channels keep their stored level whatever the write held.
            if (!gas.enabled)
                continue;
            // Each level is fitted against its partner level as already stored, since a write
            // changes only one level per channel.
            const double v = IsStars(req.fields.at(g)) ? kNoValue : FitLevel(g, member, values[size_t(g)]);
            if (gas.*member != v) {
                gas.*member = v;
                MarkChanged();
            }
        }
    }
    return Frame(req, LevelFields(member));
}

Device::Reply Device::CalHistory(const Request &req)
{
    QList<QByteArray> blocks;
    for (const GasChannel &gas : state_.gases) {
        const QDateTime date = QDateTime::fromString(gas.calDate, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A channel without a valid calibration date shows an all-zero date and dashes.
        if (!gas.enabled || !date.isValid()) {
            blocks.append(QByteArray("000101000000") + "-----" + "-----");
            continue;
        }
        auto value = [&gas](double v) { return v < 0 ? QByteArray("-----") : FormatLevel(v, gas.decimals); };
        blocks.append(L1(date.toString(QStringLiteral("yyMMddHHmmss"))) + value(gas.calBefore) + value(gas.calAfter));
    }
    return Frame(req, blocks);
}

Device::Reply Device::Setting(const Request &req, const SettingSpec &spec)
{
    // spec.member points at an int of the state; reads and writes both go through this reference.
    int &member = state_.*(spec.member);
    if (req.access == 'W') {
        const QByteArray f = req.fields.value(0);
        qint64 v = 0;
        bool ok = false;
        switch (spec.writeForm) {
        case NumberForm::Dec: ok = ParseDecimal(f, &v); break;
        // With a minimum of -100, "FFF6" parses as 65526 and becomes -10; a setting with no
        // negative range keeps the hex value as it is.
        case NumberForm::Hex:
            ok = ParseHex(f, &v);
            // a signed 16-bit setting arrives in two's complement
            if (ok && spec.minValue < 0 && v >= 0x8000 && v <= 0xFFFF)
                v -= 0x10000;
            break;
        case NumberForm::Flag01:
            ok = ParseDecimal(f, &v);
            // Any non-zero number counts as 1.
            v = v != 0 ? 1 : 0;
            break;
        }
        if (!ok)
            return Nak(req);
        // Out-of-range values are clamped, not refused: with a range of 0..10, "25" stores 10.
        const int stored = int(std::clamp<qint64>(v, spec.minValue, spec.maxValue));
        if (member != stored) {
            member = stored;
            MarkChanged();
        }
    }
    QByteArray text;
    // The reply form may differ from the write form.
    switch (spec.readForm) {
    case NumberForm::Dec: text = QByteArray::number(member); break;
    case NumberForm::Hex: text = FormatHex(member, 4); break;
    case NumberForm::Flag01: text = member ? "1" : "0"; break;
    }
    return Frame(req, {text});
}

Device::Reply Device::Group(const Request &req, const GroupSpec &spec)
{
    const int count = int(spec.members.size());
    if (req.access == 'W') {
        // Fields past the group's size are ignored, and all are parsed before any is stored.
        if (req.fields.size() < count)
            return Nak(req);
        std::vector<qint64> values(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            if (!ParseDecimal(req.fields.at(i), &values[size_t(i)]))
                return Nak(req);
        for (int i = 0; i < count; ++i) {
            // Each value is clamped to 0..limit-1: with a limit of 3, "7" stores 2 and "-1" stores
            // 0.
            const int v = int(std::clamp<qint64>(values[size_t(i)], 0, spec.limits[size_t(i)] - 1));
            if (state_.*(spec.members[size_t(i)]) != v) {
                state_.*(spec.members[size_t(i)]) = v;
                MarkChanged();
            }
        }
    }
    QList<QByteArray> fields;
    for (int i = 0; i < count; ++i)
        fields.append(QByteArray::number(state_.*(spec.members[size_t(i)])));
    return Frame(req, fields);
}

Device::Reply Device::Flags(const Request &req, int GasChannel::*member, bool writable)
{
    // Only UZ writes; AO just reads its flags.
    if (req.access == 'W' && writable) {
        const QByteArray t = req.fields.value(0).trimmed();
        if (!IsFlagText(t, 4, "01"))
            return Nak(req);
        // The flags cover the first four channels only.
        for (int g = 0; g < 4; ++g) {
            const int v = t.at(g) == '1' ? 1 : 0;
            if (state_.gases[size_t(g)].*member != v) {
                state_.gases[size_t(g)].*member = v;
                MarkChanged();
            }
        }
    }
    QByteArray text;
    for (int g = 0; g < 4; ++g)
        text.append(state_.gases[size_t(g)].*member ? '1' : '0');
    return Frame(req, {text});
}

quint64 Device::Noise(int channel, qint64 slot) const
{
    // The same seed, channel and slot always give the same number. Callers offset the channel
    // number by 10, 20, 30 or 40 to draw separate values for separate uses.
    return SplitMix(seed_ ^ SplitMix(quint64(channel + 1) * 0x9E3779B97F4A7C15ULL ^ quint64(slot)));
}

double Device::Reading(int g) const
{
    // Out-of-range or disabled channels give the no-value mark.
    if (g < 0 || g >= kGasCount)
        return kNoValue;
    const GasChannel &gas = state_.gases[size_t(g)];
    if (!gas.enabled)
        return kNoValue;
    UpdateGas();
    const qint64 now = clock_->NowMs();
    // The sensor's response to the gas it sees (its clean-air reading when
    // there is none), with a step of noise drawn once a second.
    const double level = gas_.Level(g, now, gas.air);
    // Seeded by the whole second, so reads within the same second share one noise draw.
    const int u = int(Noise(g, now / 1000) % 100);
    double v = level;
    // With u from 0 to 99, a positive level moves one step down for u < 20 and one up for u >= 80,
    // and a level at or below zero goes up one step for u >= 85. Level 50, step 0.5 and u = 90
    // give 50.5.
    if (level > 0)
        v += gas.step * (u < 20 ? -1 : (u < 80 ? 0 : 1)); // wanders around its level
    else
        v += gas.step * (u < 85 ? 0 : 1);                 // sits on zero with the odd count
    // Rounding and clamping keep the value on the step grid within 0..full scale, so noise never
    // reads below zero.
    return std::clamp(RoundToStep(v, gas.step), 0.0, gas.fullScale);
}

Device::Reply Device::Readings(const Request &req)
{
    QList<QByteArray> fields;
    for (int g = 0; g < kGasCount; ++g) {
        const double v = Reading(g);
        // A negative reading is the no-value mark and goes out as that number in integer form.
        fields.append(v < 0 ? QByteArray::number(int(kNoValue))
                            : FormatNumber(v, state_.gases[size_t(g)].decimals));
    }
    return Frame(req, fields);
}

Device::Reply Device::Analog(const Request &req)
{
    QList<QByteArray> fields;
    const qint64 slot = clock_->NowMs() / 1000;
    for (int i = 0; i < kAnalogChannels; ++i) {
        // Jitter of -2..+2, drawn once a second like the readings, clamped to a 16-bit word.
        const int jitter = int(Noise(10 + i, slot) % 5) - 2;
        fields.append(FormatHex(std::clamp(state_.analog[size_t(i)] + jitter, 0, 65535), 4));
    }
    // The A/D value follows the channel words as a hex float.
    fields.append(HexFromFloat(state_.adReal));
    return Frame(req, fields);
}

QList<QByteArray> Device::RowFields(const SensorRow &row) const
{
    QList<QByteArray> f;
    f << PadText(L1(row.name), kTableNameLength) << FormatLevel(row.fullScale, row.decimals)
      << FormatLevel(row.step, row.decimals) << PadText(L1(row.unit), kUnitLength) << FormatHex(row.elemVol, 4)
      << HexFromFloat(row.ratio);
    for (float v : row.linear1)
        f << HexFromFloat(v);
    for (float v : row.linear2)
        f << HexFromFloat(v);
    return f;
}

bool Device::ParseRow(const QList<QByteArray> &fields, int first, SensorRow *row) const
{
    // The row is filled locally and copied out only at the end, so a failed row leaves *row as it
    // was.
    SensorRow r;
    const QByteArray name = fields.at(first).trimmed();
    if (!IsPrintable(name) || name.size() > kTableNameLength)
        return false;
    r.name = QString::fromLatin1(name);
    if (!ParseReal(fields.at(first + 1), &r.fullScale) || !ParseReal(fields.at(first + 2), &r.step)
        || r.fullScale < 0 || r.step < 0)
        return false;
    // Decimals follow the step's text, capped at 3.
    r.decimals = std::min(DecimalsOf(fields.at(first + 2)), 3);
    const QByteArray unit = fields.at(first + 3).trimmed();
    if (!IsPrintable(unit) || unit.size() > kUnitLength)
        return false;
    r.unit = QString::fromLatin1(unit);
    qint64 vol = 0;
    if (!ParseHex(fields.at(first + 4), &vol) || vol < 0 || vol > 65535)
        return false;
    r.elemVol = int(vol);
    QList<float *> singles = {&r.ratio};
    for (float &v : r.linear1)
        singles << &v;
    for (float &v : r.linear2)
        singles << &v;
    // After the unit and element volume come the ratio and then both linear sets, each as a hex
    // float; an infinite or NaN value refuses the row.
    for (int i = 0; i < singles.size(); ++i)
        if (!FloatFromHex(fields.at(first + 5 + i), singles.at(i)) || !std::isfinite(*singles.at(i)))
            return false;
    *row = r;
    return true;
}

Device::Reply Device::SensorTable(const Request &req)
{
    if (req.access == 'W') {
        // Exactly 30 fields: for each row, its number in hex followed by its fields, and each
        // number must equal the row's position.
        if (req.fields.size() != 30)
            return Nak(req);
        std::array<SensorRow, kSensorRows> rows = state_.sensorTable;
        for (int r = 0; r < kSensorRows; ++r) {
            qint64 number = -1;
            if (!ParseHex(req.fields.at(15 * r), &number) || number != r || !ParseRow(req.fields, 15 * r + 1, &rows[size_t(r)]))
                return Nak(req);
        }
        state_.sensorTable = rows;
        // The rows replace the table together, and only when every row parsed; the write is marked
        // as a change even if nothing differs.
        MarkChanged();
    }
    QList<QByteArray> fields;
    for (int r = 0; r < kSensorRows; ++r)
        fields << FormatHex(r, 2) << RowFields(state_.sensorTable[size_t(r)]);
    return Frame(req, fields);
}

Device::Reply Device::HcGasTable(const Request &req)
{
    qint64 n = 0;
    // n counts pairs from 1: n = 1 answers row 0 together with the first row of the second half,
    // row kHcGasRows / 2.
    if (!ParseHex(req.fields.value(0), &n) || n < 1 || n > kHcGasRows / 2)
        return Nak(req);
    QList<QByteArray> fields;
    fields << FormatHex(n, 2) << RowFields(state_.hcGasTable[size_t(n - 1)])
           << RowFields(state_.hcGasTable[size_t(n - 1 + kHcGasRows / 2)]);
    return Frame(req, fields);
}

QByteArray Device::FlashBlock(int block) const
{
    // Blocks from kFlashUnusedFirstBlock on, and logger blocks after a clear, read as erased, all
    // 0xFF.
    QByteArray b(kFlashBlockSize, char(0xFF));
    if (block < 0 || block >= kFlashUnusedFirstBlock)
        return b;
    if (block >= kFlashLoggerFirstBlock && state_.loggerCleared)
        return b;
    // A header naming the block, then the low byte of block + offset.
    PutText(b, 0, QByteArray("KQ7300 FLASH") + FormatHex(block, 4));
    // Byte 16 of block 3 is 19, and byte 300 of block 3 is 303 & 0xFF = 47.
    for (int o = 16; o < kFlashBlockSize; ++o)
        b[o] = char((block + o) & 0xFF);
    return b;
}

Device::Reply Device::FlashRead(const Request &req)
{
    qint64 n = -1;
    // Any block below kFlashBlocks is answered, used or not.
    if (!ParseHex(req.fields.value(0), &n) || n < 0 || n >= kFlashBlocks)
        return Nak(req);
    Reply r;
    r.bytes = FlashBlock(int(n));
    // Marked raw for the fault injector; the note keeps the trace to one line instead of every
    // byte.
    r.raw = true;
    r.note = QStringLiteral("[%1 bytes of FLASH block %2]").arg(kFlashBlockSize).arg(QLatin1String(FormatHex(n, 4)));
    return r;
}

QByteArray Device::FramList() const
{
    QByteArray d(kFramListBytes, char(0));
    // identity
    PutText(d, 0, "KQ-7300 FRAM    ");
    PutText(d, 16, PadText(L1(state_.serialNo), kSerialLength));
    PutText(d, 36, PadText(L1(state_.stationId), kIdLength));
    PutText(d, 52, PadText(L1(state_.userId), kIdLength));
    PutText(d, 68, PadText(L1(state_.specNo), kSpecNoLength));
    // The ROM number is stored as its high word and then its low word.
    PutWord(d, 78, state_.romNumber >> 16);
    PutWord(d, 80, state_.romNumber);
    // settings, one word each
    int at = 128;
    for (const SettingSpec &s : SettingTable()) {
        PutWord(d, at, state_.*(s.member));
        at += 2;
    }
    for (const GroupSpec &g : GroupTable())
        for (int State::*m : g.members) {
            PutWord(d, at, state_.*m);
            at += 2;
        }
    // gas set-up, 32 bytes per channel
    for (int g = 0; g < kGasCount; ++g) {
        const GasChannel &gas = state_.gases[size_t(g)];
        // Channel g starts at 256 + 32g: name, unit from byte 11, enabled flag at byte 15, full
        // scale and levels in tenths, then the raw zero and span words.
        const int base = 256 + 32 * g;
        PutText(d, base, PadText(L1(gas.name), kGasNameLength));
        PutText(d, base + 11, PadText(L1(gas.unit), kUnitLength));
        d[base + 15] = char(gas.enabled ? 1 : 0);
        PutWord(d, base + 16, Tenths(gas.fullScale));
        PutWord(d, base + 18, Tenths(gas.warning));
        PutWord(d, base + 20, Tenths(gas.alarm));
        PutWord(d, base + 22, Tenths(gas.stel));
        PutWord(d, base + 24, Tenths(gas.twa));
        PutWord(d, base + 26, Tenths(gas.autoCal));
        PutWord(d, base + 28, gas.zeroRaw);
        PutWord(d, base + 30, gas.spanRaw);
    }
    // event log: 16-byte records
    for (int i = 0; (1024 + 16 * (i + 1)) <= kFramListBytes; ++i) {
        // Records fill from byte 1024 for as long as a whole 16-byte record fits; a cleared logger
        // shows them erased.
        const int base = 1024 + 16 * i;
        if (state_.loggerCleared) {
            PutText(d, base, QByteArray(16, char(0xFF)));
            continue;
        }
        // Records are spaced 2237 s apart from a fixed start, cycling through the channels and the
        // four event types.
        const QDateTime t = QDateTime(QDate(2024, 2, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 2237);
        const int gas = i % kGasCount;
        const int type = 1 + (i % 4); // 1 warning, 2 alarm, 3 STEL, 4 TWA
        d[base] = char(0xA5);
        d[base + 1] = char(type);
        d[base + 2] = char(t.date().year() % 100);
        d[base + 3] = char(t.date().month());
        d[base + 4] = char(t.date().day());
        d[base + 5] = char(t.time().hour());
        d[base + 6] = char(t.time().minute());
        d[base + 7] = char(t.time().second());
        d[base + 8] = char(gas);
        PutWord(d, base + 10, (i * 37) % 1000);
        // Byte 15 holds the low byte of the sum of bytes 0..14; byte 9 stays zero.
        unsigned sum = 0;
        for (int k = 0; k < 15; ++k)
            sum += static_cast<unsigned char>(d.at(base + k));
        d[base + 15] = char(sum & 0xFF);
    }
    return d;
}

QByteArray Device::PowerList() const
{
    // Erased, all 0xFF, after a clear.
    QByteArray d(kPowerListBytes, char(0xFF));
    if (state_.powerLogCleared)
        return d;
    for (int i = 0; i < kPowerListBytes / 16; ++i) {
        const int base = 16 * i;
        // Records come in pairs: each even one falls a day after the previous even one at the same
        // morning time, and each odd one nine hours after its even partner.
        const QDateTime t = QDateTime(QDate(2024, 2, 1), QTime(7, 30), Qt::UTC).addSecs(qint64(i / 2) * 86400 + (i % 2) * 32400);
        d[base] = char(0x5A);
        d[base + 1] = char(i % 2 == 0 ? 1 : 2); // 1 power on, 2 power off
        d[base + 2] = char(t.date().year() % 100);
        d[base + 3] = char(t.date().month());
        d[base + 4] = char(t.date().day());
        d[base + 5] = char(t.time().hour());
        d[base + 6] = char(t.time().minute());
        d[base + 7] = char(t.time().second());
        // The battery falls 3 mV per record from 4100.
        PutWord(d, base + 8, 4100 - 3 * i); // battery millivolts
        for (int k = 10; k < 15; ++k)
            d[base + k] = 0;
        unsigned sum = 0;
        for (int k = 0; k < 15; ++k)
            sum += static_cast<unsigned char>(d.at(base + k));
        d[base + 15] = char(sum & 0xFF);
    }
    return d;
}

QByteArray Device::ListBlock() const
{
    // Blocks count from 1, and the last chunk may be short: with 128-byte blocks, 300 bytes give 3
    // blocks, the last holding 44.
    const QByteArray chunk = list_.data.mid((list_.block - 1) * kListBlockBytes, kListBlockBytes);
    QByteArray body = list_.command;
    body += ',' + QByteArray::number(list_.total) + ',' + QByteArray::number(list_.block) + ','
            + QByteArray::number(chunk.size()) + ',' + chunk.toHex().toUpper();
    // Every block but the last ends with ETB; the last ends with EOT.
    return BuildFrame(body, list_.block >= list_.total ? ctl::EOT : ctl::ETB);
}

Device::Reply Device::ListStart(const Request &req, const QByteArray &data)
{
    list_.active = true;
    list_.command = req.Command();
    list_.data = data;
    // Rounds up; empty data gives a total of 0, and block 1 then goes out as an empty last block.
    list_.total = int((data.size() + kListBlockBytes - 1) / kListBlockBytes);
    list_.block = 1;
    Reply r;
    r.bytes = ListBlock();
    return r;
}

Device::Reply Device::ZeroCal(const Request &req)
{
    switch (req.access) {
    case 'R': {
        QList<QByteArray> fields;
        // The raw zero words of the first four channels.
        for (int g = 0; g < 4; ++g)
            fields.append(FormatHex(state_.gases[size_t(g)].zeroRaw, 4));
        return Frame(req, fields);
    }
    case 'W': {
        const QByteArray flags = req.fields.value(0).trimmed();
        // A write needs one 0/1 flag per channel; it clears the previous result and starts the
        // timer.
        if (!IsFlagText(flags, kGasCount, "01"))
            return Nak(req);
        zeroRequest_ = flags;
        zeroResult_.clear();
        zero_.running = true;
        zero_.startMs = clock_->NowMs();
        zero_.durationMs = timing_.zeroCalMs;
        return Ack(req);
    }
    default: // 'C'
        // Settle may finish the calibration now, so a query at its very end gets the result, not
        // SUB.
        Settle();
        if (zero_.running)
            return Sub(req);
        // Empty only before any start, or after a running calibration was cancelled by switching
        // on again.
        if (zeroResult_.isEmpty())
            return Nak(req); // no zero calibration was started
        return Frame(req, {zeroResult_});
    }
}

Device::Reply Device::SpanCal(const Request &req)
{
    if (req.access == 'R') {
        QList<QByteArray> fields;
        for (int g = 0; g < 4; ++g)
            fields.append(FormatHex(state_.gases[size_t(g)].spanRaw, 4));
        return Frame(req, fields);
    }
    // The last span result, or NAK before any span write.
    if (req.access == 'C')
        return spanResult_.isEmpty() ? Nak(req) : Frame(req, {spanResult_});

    // "11010,v1,v2,*****,v4,*****": which channels, then each span gas value
    const QByteArray flags = req.fields.value(0).trimmed();
    // A write needs the flags and one value per channel; only requested channels' values are
    // parsed, so others may be "*****".
    if (!IsFlagText(flags, kGasCount, "01") || req.fields.size() < 1 + kGasCount)
        return Nak(req);
    const qint64 now = clock_->NowMs();
    const QString when = InstrumentTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QByteArray result;
    for (int g = 0; g < kGasCount; ++g) {
        GasChannel &gas = state_.gases[size_t(g)];
        if (flags.at(g) != '1') {
            result.append('2');
            continue;
        }
        double value = 0;
        const bool numeric = ParseReal(req.fields.at(1 + g), &value);
        // A dead sensor has no sensitivity left to adjust.
        const bool dead = faults_.Settings().deadSensor[size_t(g)];
        // A requested channel fails with '1' on a non-numeric value, a disabled or failing
        // channel, a dead sensor, or a value not above zero or above full scale.
        if (!numeric || !gas.enabled || gas.calFails || dead || !(value > 0) || value > gas.fullScale) {
            result.append('1');
            continue;
        }
        // (noise mod 121 - 60) / 1000: a draw of 40 gives -0.020, so a span of 50 with step 1
        // shows a before-value of 49.
        const double drift = (int(Noise(30 + g, now) % 121) - 60) / 1000.0; // within 6 %
        gas.calDate = when;
        // With gas at the sensor the reading before is what it shows;
        // otherwise a sensor that drifted a little from the span gas.
        UpdateGas();
        if (gas_.Exposed(g) || !gas_.Settled(g))
            gas.calBefore = Reading(g);
        else
            gas.calBefore = std::clamp(RoundToStep(value * (1 + drift), gas.step), 0.0, gas.fullScale);
        // The after-value is the span value on the step grid, not clamped to the full scale, which
        // the check above already enforces.
        gas.calAfter = RoundToStep(value, gas.step);
        // The raw span word moves by -10..+10, held within 0..65535.
        gas.spanRaw = std::clamp(gas.spanRaw + int(Noise(40 + g, now) % 21) - 10, 0, 65535);
        result.append('0');
    }
    // The result is kept for C queries, and the state is marked changed even when no channel was
    // requested.
    spanResult_ = result;
    MarkChanged();
    return Frame(req, {result});
}

Device::Reply Device::NitrogenCal(const Request &req)
{
    // Zeroes the volume range of the hydrocarbon channel in nitrogen; the
    // field is the oxygen reading that shows the nitrogen is there.
    const QByteArray text = req.fields.value(0).trimmed();
    double oxygen = 0;
    GasChannel &gas = state_.gases[kGasCount - 1];
    // Needs a numeric field, the last channel enabled and able to calibrate, and hydrocarbon mode
    // 2. Only the calibration date changes, and the reply echoes the field.
    if (!ParseReal(text, &oxygen) || !gas.enabled || gas.calFails || state_.hcMode != 2)
        return Nak(req);
    gas.calDate = InstrumentTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    MarkChanged();
    return Frame(req, {text});
}

// The operation's effect is applied by Settle() once its time is up.
Device::Reply Device::SlowOperation(const Request &req, Operation *op, int durationMs)
{
    // Writing again while running restarts the timer.
    if (req.access == 'W') {
        op->running = true;
        op->startMs = clock_->NowMs();
        op->durationMs = durationMs;
        // Settle runs at once, so an operation whose time is already up finishes before the ACK.
        Settle();
        return Ack(req);
    }
    // A query answers SUB while running and ACK once Settle has applied the effect.
    Settle();
    return op->running ? Sub(req) : Ack(req);
}

Device::Reply Device::Diagnostic(const Request &req)
{
    // Service words of the instrument's firmware; the program only checks
    // that they are answered.
    const int index = req.code.at(1) - 'A';
    // YA..YV give index 0..21, and each index adds 0x0111 to the ROM number within 16 bits, so YC
    // answers romNumber + 0x0222.
    return Frame(req, {FormatHex((state_.romNumber + index * 0x0111) & 0xFFFF, 4)});
}

Device::Reply Device::UserGas(const Request &req)
{
    if (req.access == 'W') {
        const QByteArray t = req.fields.value(0).trimmed();
        // At most 16 printable characters after trimming.
        if (!IsPrintable(t) || t.size() > 16)
            return Nak(req);
        if (state_.ugValue != QLatin1String(t)) {
            state_.ugValue = QString::fromLatin1(t);
            MarkChanged();
        }
    }
    return Frame(req, {L1(state_.ugValue)});
}

Device::Reply Device::Pump(const Request &req)
{
    if (req.access == 'W') {
        qint64 v = 0;
        if (!ParseDecimal(req.fields.value(0), &v))
            return Nak(req);
        // Any non-zero number switches the pump on.
        if (state_.pump != (v != 0)) {
            state_.pump = v != 0;
            MarkChanged();
            UpdateGas(); // a gas timeline counts from this moment
        }
    }
    return Frame(req, {state_.pump ? "1" : "0"});
}

} // namespace kqsim
