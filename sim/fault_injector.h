// Disturbs the line the way a bad cable, a busy instrument or a flaky adapter
// would (the settings also name sensors that are dead or slow, which the
// gas response reads). Replies: drop one, corrupt its checksum or a data character, answer
// NAK instead, delay it, split it over several writes, or stay silent.
// Requests: garble one on its way in (the instrument ignores it), or cut it
// short (its end never arrives). Random faults come from a seeded generator,
// so one seed gives the same faults for the same exchange every time; single
// faults can also be queued for the next matching reply or request.
#pragma once

#include "instrument_state.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <random>

namespace kqsim {

enum class FaultKind { Drop, Checksum, Data, Nak, Delay, Split, RequestGarble, RequestCut };

// Whether the fault hits a request (as opposed to a reply).
bool IsRequestFault(FaultKind kind);

struct FaultSettings
{
    // Probability per reply, 0..1.
    double drop = 0;
    double checksum = 0;
    double data = 0;
    double nak = 0;
    double delay = 0;
    double split = 0;
    double requestGarble = 0; // per request: one character changed
    double requestCut = 0;    // per request: its end lost
    int delayMs = 200;     // how long a delayed reply waits
    int splitGapMs = 2;    // pause between the pieces of a split reply
    bool silent = false;   // answer nothing at all
    // Per channel (index 0 is channel 1): does not respond to gas / takes
    // five times the response time.
    std::array<bool, kGasCount> deadSensor{};
    std::array<bool, kGasCount> slowSensor{};

    // Line faults only: whether replies or requests draw random numbers.
    bool Any() const { return silent || drop > 0 || checksum > 0 || data > 0 || nak > 0 || delay > 0 || split > 0; }
    bool AnyRequest() const { return requestGarble > 0 || requestCut > 0; }

    // "drop=0.05,checksum=0.02,data=0.02,nak=0.02,split=0.1[:2ms],delay=0.05[:200ms],
    //  request-garble=0.01,request-cut=0.01,silent,dead-sensor=2,slow-sensor=3"
    // ("corrupt" is another name for "checksum", "garble" for "data";
    // probabilities may also be written as percentages, "5%").
    static bool Parse(const QString &spec, FaultSettings *out, QString *error);
    QString ToString() const;
    static QString SyntaxHelp();
};

// One fault for the next reply (or, for the request kinds, the next request)
// whose command starts with `command` ("XP", "XP,W"; empty: the next one
// whatever it is).
struct FaultShot
{
    FaultKind kind = FaultKind::Drop;
    QByteArray command;
    int delayMs = -1;   // Delay: -1 uses FaultSettings::delayMs
    int parts = 3;      // Split: number of pieces (2 or more)
};

// A piece of reply to write `offsetMs` after the reply was produced.
struct Emission
{
    qint64 offsetMs = 0;
    QByteArray bytes;
};

struct FaultOutcome
{
    QList<Emission> parts;   // empty: nothing is sent
    QStringList applied;     // names of the faults applied, for the trace
};

struct FaultDecision
{
    QStringList applied;     // names of the faults, for the trace
    bool silent = false;
    bool drop = false;
    bool nak = false;
    bool checksum = false;
    bool data = false;
    qint64 delayMs = 0;      // delay before the reply
    int splitParts = 0;      // 0: not split
};

// What happens to one request on its way to the instrument.
struct RequestFault
{
    enum Kind { None, Garble, Cut } kind = None;
    QString name; // for the trace
};

class FaultInjector
{
public:
    explicit FaultInjector(quint64 seed = 1) : rng_(seed) {}

    void SetSettings(const FaultSettings &settings) { settings_ = settings; }
    const FaultSettings &Settings() const { return settings_; }

    void Queue(const FaultShot &shot) { shots_.append(shot); }
    void ClearQueue() { shots_.clear(); }
    int QueuedCount() const { return int(shots_.size()); }

    // The faults for the next reply to `command` ("XP,R"), decided before
    // the instrument acts on the request: a refused request (NAK) is not
    // carried out, whereas a dropped or garbled reply follows a request that
    // was. Takes a queued shot or makes the random draws.
    FaultDecision Decide(const QByteArray &command);
    // The bytes that go on the line for `reply` under decision `d`; rawBlock:
    // a FLASH block (no frame around it).
    FaultOutcome Realise(const FaultDecision &d, const QByteArray &reply, const QByteArray &command,
                         bool rawBlock);
    // Decide and Realise in one step.
    FaultOutcome Apply(const QByteArray &reply, const QByteArray &command, bool rawBlock);

    // The fault for a request frame that arrived whole; `command` as for
    // replies ("XP,W"). Takes a queued request shot or makes the random
    // draws (two per request while any request fault is on).
    RequestFault DecideRequest(const QByteArray &command);
    // The frame with one character between STX and ETX changed, so its
    // checksum no longer matches.
    QByteArray GarbleRequest(const QByteArray &frame);
    // The first 1..n-1 bytes of the frame: its end never arrives.
    QByteArray CutRequest(const QByteArray &frame);

private:
    double Draw();
    quint32 Below(quint32 n);
    QByteArray CorruptChecksum(const QByteArray &frame);
    QByteArray CorruptData(const QByteArray &reply, bool rawBlock);
    QList<Emission> SplitInto(const QByteArray &bytes, int parts, qint64 startMs);

    FaultSettings settings_;
    QList<FaultShot> shots_;
    std::mt19937_64 rng_;
};

QString FaultName(FaultKind kind);

} // namespace kqsim
