/*
 * Turns fault settings and one-shot fault requests into concrete damage to the simulator's replies
 * and requests, and converts the textual fault list to and from FaultSettings. For a reply,
 * Decide() settles what happens (silent first, then the first matching queued shot, then random
 * draws) and Realise() builds the bytes and their send times from that decision; Apply() chains
 * the two. Requests go through DecideRequest(), then GarbleRequest() or CutRequest(). All
 * randomness comes from rng_ through Draw() and Below().
 */
#include "fault_injector.h"

#include "wire.h"

#include <algorithm>

namespace kqsim {

QString FaultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Drop: return QStringLiteral("drop");
    case FaultKind::Checksum: return QStringLiteral("checksum");
    case FaultKind::Data: return QStringLiteral("data");
    case FaultKind::Nak: return QStringLiteral("nak");
    case FaultKind::Delay: return QStringLiteral("delay");
    case FaultKind::Split: return QStringLiteral("split");
    case FaultKind::RequestGarble: return QStringLiteral("request-garble");
    case FaultKind::RequestCut: return QStringLiteral("request-cut");
    }
    return QString();
}

bool IsRequestFault(FaultKind kind)
{
    return kind == FaultKind::RequestGarble || kind == FaultKind::RequestCut;
}

namespace {

// Accepts a fraction or a percentage: "5%" becomes 5 × 0.01 = 0.05. Unparsable text or a value
// outside 0..1 returns false and leaves *out untouched; NaN fails too, since every comparison with
// it is false.
bool ParseProbability(const QString &text, double *out)
{
    QString t = text.trimmed();
    double scale = 1;
    if (t.endsWith(QLatin1Char('%'))) {
        t.chop(1);
        scale = 0.01;
    }
    bool ok = false;
    const double v = t.toDouble(&ok) * scale;
    if (!ok || !(v >= 0 && v <= 1))
        return false;
    *out = v;
    return true;
}

// Bare numbers are milliseconds. "ms" is tested before "s" because "150ms" also ends in 's';
// "1.5s" gives 1500. Values up to 600000 are accepted and rounded to the nearest millisecond.
bool ParseDuration(const QString &text, int *ms)
{
    QString t = text.trimmed();
    double scale = 1;
    if (t.endsWith(QLatin1String("ms")))
        t.chop(2);
    else if (t.endsWith(QLatin1Char('s'))) {
        t.chop(1);
        scale = 1000;
    }
    bool ok = false;
    const double v = t.toDouble(&ok) * scale;
    if (!ok || !(v >= 0 && v <= 600000))
        return false;
    *ms = int(v + 0.5);
    return true;
}

} // namespace

// Each comma-separated item is a key or key=value, keys in any case. Parsing starts from a default
// FaultSettings, so anything not named takes its default rather than *out's old value, a repeated
// key keeps its last value, and *out is written only when every item parses.
bool FaultSettings::Parse(const QString &spec, FaultSettings *out, QString *error)
{
    FaultSettings s;
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QStringList items = spec.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &rawItem : items) {
        const QString item = rawItem.trimmed();
        const int eq = int(item.indexOf(QLatin1Char('=')));
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (key == QLatin1String("silent")) {
            if (eq >= 0 && value.trimmed() != QLatin1String("1") && value.trimmed() != QLatin1String("0"))
                return fail(QStringLiteral("silent takes no value (or 0/1): %1").arg(item));
            s.silent = eq < 0 || value.trimmed() == QLatin1String("1");
            continue;
        }
        if (key == QLatin1String("dead-sensor") || key == QLatin1String("slow-sensor")) {
            bool ok = false;
            const int channel = value.trimmed().toInt(&ok);
            if (eq < 0 || !ok || channel < 1 || channel > kGasCount)
                return fail(QStringLiteral("%1 takes a channel from 1 to %2: %3").arg(key).arg(kGasCount).arg(item));
            auto &sensors = key == QLatin1String("dead-sensor") ? s.deadSensor : s.slowSensor;
            // Channels are 1-based in the text and 0-based in the arrays; each item sets one
            // channel.
            sensors[size_t(channel - 1)] = true;
            continue;
        }
        if (eq < 0)
            return fail(QStringLiteral("missing probability: %1").arg(item));
        QString probability = value;
        QString duration;
        const int colon = int(value.indexOf(QLatin1Char(':')));
        if (colon >= 0) {
            probability = value.left(colon);
            duration = value.mid(colon + 1);
        }
        double p = 0;
        if (!ParseProbability(probability, &p))
            return fail(QStringLiteral("bad probability in %1 (expected 0..1 or 0%..100%)").arg(item));
        if (key == QLatin1String("drop"))
            s.drop = p;
        else if (key == QLatin1String("checksum") || key == QLatin1String("corrupt"))
            s.checksum = p;
        else if (key == QLatin1String("data") || key == QLatin1String("garble"))
            s.data = p;
        else if (key == QLatin1String("nak"))
            s.nak = p;
        else if (key == QLatin1String("delay"))
            s.delay = p;
        else if (key == QLatin1String("split"))
            s.split = p;
        else if (key == QLatin1String("request-garble"))
            s.requestGarble = p;
        else if (key == QLatin1String("request-cut"))
            s.requestCut = p;
        else
            return fail(QStringLiteral("unknown fault: %1").arg(key));

        // Only delay and split take a duration, so "drop=0.1:5ms" fails here, as does an
        // unparsable duration; the probability already stored is discarded with s.
        if (colon >= 0) {
            int ms = 0;
            if (key == QLatin1String("delay") && ParseDuration(duration, &ms))
                s.delayMs = ms;
            else if (key == QLatin1String("split") && ParseDuration(duration, &ms))
                s.splitGapMs = ms;
            else
                return fail(QStringLiteral("bad duration in %1").arg(item));
        }
    }
    *out = s;
    return true;
}

QString FaultSettings::ToString() const
{
    QStringList parts;
    // Items with zero probability are left out; Parse() then leaves them at their defaults.
    auto add = [&parts](const char *name, double p) {
        if (p > 0)
            parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(p);
    };
    add("drop", drop);
    add("checksum", checksum);
    add("data", data);
    add("nak", nak);
    if (split > 0)
        parts << QStringLiteral("split=%1:%2ms").arg(split).arg(splitGapMs);
    if (delay > 0)
        parts << QStringLiteral("delay=%1:%2ms").arg(delay).arg(delayMs);
    add("request-garble", requestGarble);
    add("request-cut", requestCut);
    if (silent)
        parts << QStringLiteral("silent");
    for (int g = 0; g < kGasCount; ++g)
        if (deadSensor[size_t(g)])
            parts << QStringLiteral("dead-sensor=%1").arg(g + 1);
    for (int g = 0; g < kGasCount; ++g)
        if (slowSensor[size_t(g)])
            parts << QStringLiteral("slow-sensor=%1").arg(g + 1);
    return parts.join(QLatin1Char(','));
}

QString FaultSettings::SyntaxHelp()
{
    return QStringLiteral(
        "Fault list, comma-separated, each applied per reply with its probability\n"
        "(0..1, or a percentage such as 5%):\n"
        "  drop=P           send nothing\n"
        "  checksum=P       wrong checksum characters (alias: corrupt)\n"
        "  data=P           one data character replaced (alias: garble)\n"
        "  nak=P            answer NAK instead of the reply\n"
        "  delay=P[:T]      send the reply T later (default 200ms; T as 150ms or 1.5s)\n"
        "  split=P[:G]      send the reply in 2..4 pieces G apart (default 2ms)\n"
        "  silent           never answer\n"
        "and per request:\n"
        "  request-garble=P one character of the request changed: it is ignored\n"
        "  request-cut=P    the request cut short: its end never arrives\n"
        "and per sensor (repeat for several channels):\n"
        "  dead-sensor=N    channel N (1..5) does not respond to gas: it reads clean air\n"
        "                   and fails span calibration\n"
        "  slow-sensor=N    channel N responds five times slower (T90 x 5)\n"
        "Example: drop=0.05,corrupt=0.02,nak=0.02,split=0.1,delay=0.05:200ms,dead-sensor=3");
}

double FaultInjector::Draw()
{
    // Keeps the generator's top 53 bits (shifting out 11 of 64) and scales by 2^-53, giving a
    // double in [0, 1).
    return double(rng_() >> 11) * (1.0 / 9007199254740992.0);
}

quint32 FaultInjector::Below(quint32 n)
{
    // Zero for n == 0 instead of a modulo by zero; otherwise a value in 0..n-1.
    return n == 0 ? 0 : quint32(rng_() % n);
}

// The added value is 1 + 0..254, so modulo 256 it never equals the old checksum: old 3A with
// Below() giving 10 becomes 3A + 11 = 45, written as two upper-case hex digits. Frames not ending
// ETX c c get a raw bit flip instead; non-hex checksum characters count as 0.
QByteArray FaultInjector::CorruptChecksum(const QByteArray &frame)
{
    // ... ETX c c terminator
    if (frame.size() < 4 || frame.at(frame.size() - 4) != ctl::ETX)
        return CorruptData(frame, true);
    QByteArray out = frame;
    const int pos = int(frame.size()) - 3;
    bool ok = false;
    const unsigned old = frame.mid(pos, 2).toUInt(&ok, 16);
    const unsigned wrong = ((ok ? old : 0) + 1 + Below(255)) & 0xFF;
    out.replace(pos, 2, QByteArray::number(wrong, 16).toUpper().rightJustified(2, '0'));
    return out;
}

// A raw block gets one random bit of one random byte flipped. In a frame, index 10 is the first
// field character after STX, four address digits, two code characters, a comma, the access letter
// and a comma. The replacement always differs: digits become 'Z', control characters '?', 'Z'
// becomes 'Y', anything else 'Z'.
QByteArray FaultInjector::CorruptData(const QByteArray &reply, bool rawBlock)
{
    QByteArray out = reply;
    if (out.isEmpty())
        return out;
    if (rawBlock) {
        const int pos = int(Below(quint32(out.size())));
        out[pos] = char(out.at(pos) ^ (1 << Below(8)));
        return out;
    }
    // Field characters lie between "STX0001XX,A," and ETX; a reply without
    // fields gets its command code hit instead.
    const int etx = int(out.lastIndexOf(ctl::ETX));
    int first = 10;
    int last = etx - 1;
    if (etx < 0 || last < first) {
        first = 5;
        last = std::min(int(out.size()) - 1, 6);
    }
    const int pos = first + int(Below(quint32(last - first + 1)));
    const char c = out.at(pos);
    char replacement;
    if (c >= '0' && c <= '9')
        replacement = 'Z';
    else if (static_cast<unsigned char>(c) < 32)
        replacement = '?';
    else
        replacement = (c == 'Z') ? 'Y' : 'Z';
    out[pos] = replacement;
    return out;
}

// Clamps parts to 1..size and picks parts-1 distinct cut positions in 1..size-1, so no piece is
// empty and the loop can always find enough. Example: 10 bytes, 3 parts, cuts {4, 7}, gap 2 give
// bytes 0-3 at startMs, 4-6 at startMs+2 and 7-9 at startMs+4.
QList<Emission> FaultInjector::SplitInto(const QByteArray &bytes, int parts, qint64 startMs)
{
    QList<Emission> out;
    parts = std::max(1, std::min(parts, int(bytes.size())));
    QList<int> cuts;
    while (cuts.size() < parts - 1) {
        const int cut = 1 + int(Below(quint32(bytes.size() - 1)));
        if (!cuts.contains(cut))
            cuts.append(cut);
    }
    std::sort(cuts.begin(), cuts.end());
    int from = 0;
    qint64 at = startMs;
    for (int i = 0; i <= cuts.size(); ++i) {
        const int to = i < cuts.size() ? cuts.at(i) : int(bytes.size());
        out.append({at, bytes.mid(from, to - from)});
        from = to;
        at += settings_.splitGapMs;
    }
    return out;
}

// Silent is checked first, so it consumes no queued shot. Otherwise the first queued reply shot
// whose command is a prefix of this command ("XP" matches "XP,W") is removed and applied alone,
// with no random draws for this reply.
FaultDecision FaultInjector::Decide(const QByteArray &command)
{
    FaultDecision d;
    if (settings_.silent) {
        d.silent = true;
        d.applied << QStringLiteral("silent");
        return d;
    }

    for (int i = 0; i < shots_.size(); ++i) {
        const FaultShot shot = shots_.at(i);
        if (IsRequestFault(shot.kind) || !command.startsWith(shot.command))
            continue;
        shots_.removeAt(i);
        d.applied << FaultName(shot.kind);
        switch (shot.kind) {
        case FaultKind::Drop: d.drop = true; break;
        case FaultKind::Checksum: d.checksum = true; break;
        case FaultKind::Data: d.data = true; break;
        case FaultKind::Nak: d.nak = true; break;
        // A shot's own delay wins when it is 0 or more; a negative one takes the configured delay.
        case FaultKind::Delay: d.delayMs = shot.delayMs >= 0 ? shot.delayMs : settings_.delayMs; break;
        case FaultKind::Split: d.splitParts = std::max(2, shot.parts); break;
        case FaultKind::RequestGarble:
        case FaultKind::RequestCut: break;
        }
        return d;
    }

    if (!settings_.Any())
        return d;

    // Every draw is made for every reply, so the sequence of random numbers,
    // and with it every later fault, depends only on the seed and on how
    // many replies went before.
    const double uDrop = Draw(), uNak = Draw(), uChecksum = Draw(), uData = Draw(), uDelay = Draw(),
                 uSplit = Draw();
    // A drop ends the decision. NAK replaces the whole reply, so it excludes checksum and data
    // faults, while delay and split still apply to the NAK.
    if (uDrop < settings_.drop) {
        d.drop = true;
        d.applied << QStringLiteral("drop");
        return d;
    }
    if (uNak < settings_.nak) {
        d.nak = true;
        d.applied << QStringLiteral("nak");
    } else {
        if (uChecksum < settings_.checksum) {
            d.checksum = true;
            d.applied << QStringLiteral("checksum");
        }
        if (uData < settings_.data) {
            d.data = true;
            d.applied << QStringLiteral("data");
        }
    }
    if (uDelay < settings_.delay) {
        d.delayMs = settings_.delayMs;
        d.applied << QStringLiteral("delay");
    }
    if (uSplit < settings_.split) {
        d.splitParts = 2 + int(Below(3));
        d.applied << QStringLiteral("split");
    }
    return d;
}

// Silent or drop return no parts, so nothing is sent, though the applied names are still returned.
// Raw blocks have no checksum, so a checksum fault on them is a bit flip; checksum and data faults
// can both hit one reply.
FaultOutcome FaultInjector::Realise(const FaultDecision &d, const QByteArray &reply,
                                    const QByteArray &command, bool rawBlock)
{
    FaultOutcome outcome;
    outcome.applied = d.applied;
    if (d.silent || d.drop)
        return outcome;

    QByteArray bytes = reply;
    if (d.nak) {
        QByteArray body = command;
        body.append(',');
        body.append(ctl::NAK);
        // The NAK answers with the request's command, a comma and the NAK character, framed by
        // BuildFrame() with EOT.
        bytes = BuildFrame(body, ctl::EOT);
    } else {
        if (d.checksum)
            bytes = rawBlock ? CorruptData(bytes, true) : CorruptChecksum(bytes);
        if (d.data)
            bytes = CorruptData(bytes, rawBlock);
    }
    // Splitting starts at the delay, so a delayed split reply keeps its gaps after the delay.
    if (d.splitParts >= 2 && bytes.size() >= 2) {
        outcome.parts = SplitInto(bytes, d.splitParts, d.delayMs);
    } else {
        outcome.parts.append({d.delayMs, bytes});
    }
    return outcome;
}

// Same prefix matching as Decide(), over request shots only. Without a shot, two draws are made
// whenever any request fault is set; garble wins when both hit.
RequestFault FaultInjector::DecideRequest(const QByteArray &command)
{
    RequestFault f;
    for (int i = 0; i < shots_.size(); ++i) {
        const FaultShot shot = shots_.at(i);
        if (!IsRequestFault(shot.kind) || !command.startsWith(shot.command))
            continue;
        shots_.removeAt(i);
        f.kind = shot.kind == FaultKind::RequestGarble ? RequestFault::Garble : RequestFault::Cut;
        f.name = FaultName(shot.kind);
        return f;
    }
    if (!settings_.AnyRequest())
        return f;
    const double uGarble = Draw(), uCut = Draw();
    if (uGarble < settings_.requestGarble) {
        f.kind = RequestFault::Garble;
        f.name = FaultName(FaultKind::RequestGarble);
    } else if (uCut < settings_.requestCut) {
        f.kind = RequestFault::Cut;
        f.name = FaultName(FaultKind::RequestCut);
    }
    return f;
}

QByteArray FaultInjector::GarbleRequest(const QByteArray &frame)
{
    // STX address body ETX c c terminator: hit the address or the body.
    const int etx = int(frame.lastIndexOf(ctl::ETX));
    // With ETX missing or at index 0 or 1 there is no character between STX and ETX, and the frame
    // comes back unchanged.
    if (etx < 2)
        return frame;
    QByteArray out = frame;
    // Positions 1..etx-1 only: STX, ETX and the checksum after it are never touched, so the
    // checksum is left as it was for the original request.
    const int pos = 1 + int(Below(quint32(etx - 1)));
    const char c = out.at(pos);
    out[pos] = (c >= '0' && c <= '9') ? 'Z' : (c == 'Z' ? 'Y' : 'Z');
    return out;
}

QByteArray FaultInjector::CutRequest(const QByteArray &frame)
{
    if (frame.size() < 2)
        return frame;
    // Keeps 1 to size-1 bytes, at least the first and never the whole frame: a 12-byte frame keeps
    // 1..11.
    return frame.left(1 + int(Below(quint32(frame.size() - 1))));
}

FaultOutcome FaultInjector::Apply(const QByteArray &reply, const QByteArray &command, bool rawBlock)
{
    return Realise(Decide(command), reply, command, rawBlock);
}

} // namespace kqsim
