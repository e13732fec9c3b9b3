// The simulated instrument's protocol side: takes the bytes the program
// sends, answers every command of the instrument's command set, and queues
// the reply bytes with the time they are due. It owns no port and no timer:
// a transport feeds it and collects what is due by its clock, so it runs the
// same in tests with a hand-driven clock and in the server with real time.
#pragma once

#include "fault_injector.h"
#include "gas_exposure.h"
#include "instrument_state.h"
#include "sim_clock.h"
#include "wire.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <functional>

namespace kqsim {

// How long the instrument takes for its slow operations. Zero makes them
// finish at once (tests).
struct Timing
{
    int zeroCalMs = 3000;      // zero calibration: SUB to "SZ,C" until done
    int logClearMs = 3000;     // logger / power log clear
    int defaultResetMs = 2000; // default reset
    int replyDelayMs = 0;      // every reply waits this long
    int sensorT90Ms = 20000;   // a sensor shows 90 % of a gas step after this long (0: at once)
};

// FLASH and dump-list geometry.
constexpr int kFlashBlockSize = 512;
constexpr int kFlashBlocks = 1024;
constexpr int kFlashLoggerFirstBlock = 64;  // blocks from here hold logged data
constexpr int kFlashUnusedFirstBlock = 960; // never written: erased (0xFF)
constexpr int kListBlockBytes = 128;        // bytes per dump-list reply block
constexpr int kFramListBytes = 5120;        // "EF": 320 listing lines
constexpr int kPowerListBytes = 1024;       // "ES": 64 listing lines

class Device
{
public:
    Device(const State &state, const SimClock *clock, const Timing &timing = Timing(), quint64 seed = 1);

    // Bytes from the program. Complete frames are answered at once (the
    // replies are queued).
    void Receive(const QByteArray &bytes);

    // Pieces due by now, each to be written separately, in order.
    QList<QByteArray> TakeDue();
    // Clock time of the next queued piece, or -1 when nothing is queued.
    qint64 NextDueMs() const;
    bool HasQueued() const { return !queue_.isEmpty(); }

    // After "RO,W" the instrument is off: it hears nothing until switched on
    // again (the transport does so when the program closes and reopens the
    // port).
    bool PoweredOn() const { return powered_; }
    void PowerOn();
    // The line went down (the port was closed): half-received requests,
    // queued replies and a list transfer are lost; the instrument itself
    // carries on.
    void ResetLine();

    // Finishes slow operations whose time is up (the default reset, the log
    // clears) so the state shows their effect.
    void Settle();

    const State &GetState() const { return state_; }
    // Incremented by every change of the state.
    quint64 ChangeCount() const { return changes_; }
    void MarkChanged() { ++changes_; }
    State &MutableState() { return state_; }

    FaultInjector &Faults() { return faults_; }
    const FaultInjector &Faults() const { return faults_; }
    // Fault settings, the sensor faults included, taking effect now (a
    // sensor that turns slow carries on from its present reading).
    void SetFaultSettings(const FaultSettings &settings);
    Timing GetTiming() const { return timing_; }
    void SetTiming(const Timing &timing);

    // Gas at the sensors: applied at once (replacing what was applied),
    // removed, or by a timeline that runs from every pump-on.
    void ApplyGas(const GasMixture &mixture);
    void RemoveGas();
    void SetGasTimeline(const GasTimeline &timeline);
    GasMixture AppliedGas() const;

    // One line per request and reply.
    void SetTrace(std::function<void(const QString &)> trace) { trace_ = std::move(trace); }

    // The instrument clock (no time zone: the wall time it shows).
    QDateTime InstrumentTime() const;

    // Memory contents as the instrument would send them.
    QByteArray FlashBlock(int block) const;
    QByteArray FramList() const;
    QByteArray PowerList() const;
    // Current reading of a channel, kNoValue for a disabled one.
    double Reading(int gas) const;

private:
    struct Request
    {
        QByteArray frame;
        QByteArray code;   // "XP"
        char access = 0;   // 'R', 'W', 'C', 'E'
        QList<QByteArray> fields;
        bool trailingComma = false; // written as setting-file lines are: "XP,W,003C,"
        QByteArray Command() const { return code + ',' + access; }
    };
    struct Reply
    {
        QByteArray bytes;
        bool raw = false; // a FLASH block: no frame
        QString note;     // shown in the trace instead of the bytes
        bool none = false;
    };
    struct Pending
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    struct Operation
    {
        bool running = false;
        qint64 startMs = 0;
        int durationMs = 0;
        bool Done(qint64 now) const { return now - startMs >= durationMs; }
    };
    struct ListTransfer
    {
        bool active = false;
        QByteArray command;
        QByteArray data;
        int block = 0; // 1-based block last sent
        int total = 0;
    };

    // A frame as it arrived; request faults turn it into a garbled frame or
    // a frame that lost its end. False when nothing is left to handle.
    bool DisturbRequest(ReceivedFrame *frame, QString *fault);
    void HandleFrame(const ReceivedFrame &frame, const QString &fault = QString());
    void HandleListAck(bool positive);
    Reply Dispatch(const Request &req);
    void Send(const Reply &reply, const QByteArray &command);
    void Send(const Reply &reply, const QByteArray &command, const FaultDecision &decision);
    void Trace(const QString &line) const;

    // replies
    Reply Frame(const Request &req, const QList<QByteArray> &fields) const;
    Reply Ack(const Request &req) const;
    Reply Sub(const Request &req) const;
    Reply Nak(const Request &req) const;

    // command families
    Reply Identity(const Request &req, QString State::*member, int length);
    Reply SpecType(const Request &req);
    Reply Station(const Request &req);
    Reply Clock(const Request &req);
    Reply GasConfig(const Request &req);
    Reply Levels(const Request &req, double GasChannel::*member);
    Reply CalHistory(const Request &req);
    Reply Setting(const Request &req, const SettingSpec &spec);
    Reply Group(const Request &req, const GroupSpec &spec);
    Reply Flags(const Request &req, int GasChannel::*member, bool writable);
    Reply Readings(const Request &req);
    Reply Analog(const Request &req);
    Reply SensorTable(const Request &req);
    Reply HcGasTable(const Request &req);
    Reply FlashRead(const Request &req);
    Reply ListStart(const Request &req, const QByteArray &data);
    Reply ZeroCal(const Request &req);
    Reply SpanCal(const Request &req);
    Reply NitrogenCal(const Request &req);
    Reply SlowOperation(const Request &req, Operation *op, int durationMs);
    Reply Diagnostic(const Request &req);
    Reply UserGas(const Request &req);
    Reply Pump(const Request &req);

    QList<QByteArray> LevelFields(double GasChannel::*member) const;
    QList<QByteArray> RowFields(const SensorRow &row) const;
    bool ParseRow(const QList<QByteArray> &fields, int first, SensorRow *row) const;
    double FitLevel(int gas, double GasChannel::*member, double value) const;
    QByteArray ListBlock() const;
    quint64 Noise(int channel, qint64 slot) const;
    GasExposure::Air AirReadings() const;
    // Brings the gas response up to now: sensor set-up from the timing and
    // the faults, timeline steps due, a pump switched since last time.
    void UpdateGas() const;
    // One trace line per change of the gas applied.
    void TraceGasChanges() const;
    qint64 HostLocalMs() const;

    void FinishLoggerClear();
    void FinishPowerLogClear();
    void FinishDefaultReset();

    State state_;
    const SimClock *clock_;
    Timing timing_;
    quint64 seed_;
    FaultInjector faults_;
    FrameReader reader_;
    QList<Pending> queue_;
    bool powered_ = true;
    quint64 changes_ = 0;
    std::function<void(const QString &)> trace_;

    Operation zero_;
    QByteArray zeroRequest_;
    QByteArray zeroResult_;   // empty: no result yet
    QByteArray spanResult_;
    Operation loggerClear_;
    Operation powerLogClear_;
    Operation defaultReset_;
    ListTransfer list_;

    // The gas response catches up with time whenever a reading is taken,
    // which does not change the instrument's state.
    mutable GasExposure gas_;
    mutable bool gasPump_ = false; // pump state the gas response last saw
};

} // namespace kqsim
