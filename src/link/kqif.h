#pragma once
// The instrument link. One object owns the port back-ends (serial and
// infrared), frames and sends commands, assembles replies and hands them to
// the reply parser, probes for the instrument, times requests out and
// repeats them, and offers every instrument operation as a blocking method.
//
// Everything runs on the thread that owns the link (the GUI thread). A
// blocking method sets Status, sends one frame and processes events until the
// receive handling or the time base moves Status on; replies are handled the
// moment their bytes arrive. All protocol time is counted in ticks of the
// link's time base (TickInterval, 100 ms by default).

#include "instrument/output_file.h"
#include "instrument/reply_context.h"
#include "link/port_backend.h"
#include "link/serial_log.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>

class clsInstrument;
class PropertyStore;

// Transaction states (Status).
namespace LinkStatus {
constexpr qint32 Nothing = 0;
constexpr qint32 Idle = 2;
constexpr qint32 ListTransfer = 3;
constexpr qint32 WaitRead = 4;
constexpr qint32 WaitWrite = 5;
constexpr qint32 Done = 6;
constexpr qint32 Failed = 7;
constexpr qint32 Cancelled = 8;
constexpr qint32 BlockTransfer = 9;
} // namespace LinkStatus

// Connection states (LinkMode).
namespace LinkModes {
constexpr qint32 Off = 0;
constexpr qint32 Probing = 2;
constexpr qint32 Connected = 3;
} // namespace LinkModes

class uclKqif : public QObject, private ReplyContext
{
    Q_OBJECT
public:
    // With the program's back-ends: QSerialPort and the (unavailable)
    // infrared adapter.
    explicit uclKqif(QObject *parent = nullptr);
    // With given back-ends (tests, simulator). Null arguments get the
    // program's back-ends.
    uclKqif(std::unique_ptr<PortBackend> serial, std::unique_ptr<PortBackend> irda,
            QObject *parent = nullptr);
    ~uclKqif() override;

    // ---- port (all forwarded to the active back-end)
    bool SerialComm() const { return m_serialComm; }
    void SerialComm(bool on) { m_serialComm = on; }
    qint16 CommPort() const;
    void CommPort(qint16 number); // serial back-end only
    // Device name of the serial back-end; an explicit name ("--port",
    // "/dev/ttyUSB0") wins over CommPort. Empty: back to CommPort's name.
    QString PortName() const;
    void PortName(const QString &name);
    QString Settings() const;
    void Settings(const QString &settings);
    bool PortOpen() const;
    void PortOpen(bool open);
    bool DTREnable() const;
    void DTREnable(bool on);
    bool RTSEnable() const;
    void RTSEnable(bool on);
    qint16 Handshaking() const;
    void Handshaking(qint16 mode);
    bool Enabled() const { return m_enabled; }
    void Enabled(bool on);
    bool Visible() const { return m_visible; }
    void Visible(bool on) { m_visible = on; }
    bool TimerEnabled() const { return m_timer.isActive(); }
    void TimerEnabled(bool on);
    // Milliseconds per tick of the time base (default 100).
    int TickInterval() const { return m_tickInterval; }
    void TickInterval(int ms);

    PortBackend *SerialBackend() const { return m_serial.get(); }
    PortBackend *IrdaBackend() const { return m_irda.get(); }
    // The back-end in use now: infrared exactly when SerialComm is false and
    // the infrared adapter is available.
    PortBackend *ActiveBackend() const;

    // Persisted properties ("Enabled", "CommPort", "DTREnable", "RTSEnable",
    // "Settings"): restored onto and saved from the serial back-end.
    void ReadProperties(const PropertyStore &store);
    void WriteProperties(PropertyStore &store) const;
    // Names of the properties marked changed since creation.
    QSet<QString> ChangedProperties() const { return m_changedProperties; }

    // ---- serial log
    QString LogDirectory() const { return m_log.Directory(); }
    void LogDirectory(const QString &directory) { m_log.Directory(directory); }
    QString LogFilePath() const { return m_log.FilePath(); }
    // One line into the serial log; a line that cannot be written is dropped.
    void AddLog(const QString &text) override;
    // Why a serial log line could not be written (the first such line);
    // empty while the log is complete.
    QString LogWriteError() const { return m_log.WriteError(); }

    // ---- transaction engine
    qint16 Retry() const { return m_retry; }
    void Retry(qint16 count) { m_retry = count; }
    // Response time-out in seconds, kept as ticks (x 10). False, unchanged,
    // when the tick count would not fit 16 bits.
    qint16 Timeout() const { return static_cast<qint16>(m_timeoutTicks / 10); }
    bool Timeout(qint16 seconds);
    qint32 Status() const { return m_status; }
    void Status(qint32 value);
    qint32 LinkMode() const { return m_linkMode; }
    bool Connected() const { return m_linkMode == LinkModes::Connected; }
    bool Cancel() const { return m_cancel; }
    void Cancel(bool on) { m_cancel = on; }
    bool BinaryRetry() const { return m_binaryRetry; }
    void BinaryRetry(bool on) { m_binaryRetry = on; }
    clsInstrument *Instrument() const { return m_instrument; }
    void Instrument(clsInstrument *record); // null is ignored
    qint32 FactCal(int i) const;
    void FactCal(int i, qint32 value);
    // Anything received since the last send.
    bool ReplySeen() const { return m_replySeen; }
    bool ChecksumCheck() const override { return m_checksumCheck; }
    void ChecksumCheck(bool on) { m_checksumCheck = on; }
    QByteArray LastFrameSent() const override { return m_lastFrameSent; }
    QByteArray LastFrameReceived() const { return m_lastFrameReceived; }
    // The last frame received equals, byte for byte, the last frame sent.
    bool LastReplyWasExactEcho() const;
    qint16 RetryCounter() const { return m_retryCount; }
    qint16 ResponseCountdown() const { return m_countdown; }
    quint32 TickCounter() const { return m_tickCounter; }
    // Ticks since the link was created (never reset): ages on the time base.
    quint64 TotalTicks() const { return m_totalTicks; }

    // Transmits an already framed text through the active back-end.
    void DataSend(const QByteArray &frame, bool resetRetries);
    // Tick counter 0, Status 2; the port and LinkMode stay as they are.
    qint32 DisConnect();
    // Periodic current-reading poll ("DN,R," every 10 ticks).
    bool RunDensty() const { return m_runDensty; }
    void RunDensty(bool on);
    // Hands one complete reply frame to the reply parser with the current
    // record.
    bool ParseResponse(const QByteArray &frame);
    // One tick of the time base; the timer calls it, tests may call it
    // directly with the timer stopped.
    void Tick();

    // ---- operations (blocking; each clears Cancel when it starts)
    bool SetDateTime(const QDateTime &when);
    bool SetCheckData();
    bool SetPump(bool on);
    bool Dw();
    bool Lp(clsInstrument *record);
    bool LpR(clsInstrument *record);
    bool SpanCal(const QString &text);
    bool zCal(const QString &text);
    bool ZeroCal(const QString &text);
    bool BodyDataClear();
    bool PowerDataClear();
    bool DefaultInstrument();
    bool BodyPowerOff();
    bool GetRomNo(clsInstrument *record);
    // What a calibration record and certificate name: the identity reads of
    // GetRomNo and the calibration interval ("SC,R,"), nothing more.
    bool GetCalibrationIdentity(clsInstrument *record);
    bool GetLatestHistory(clsInstrument *record);
    bool GetAutoCalDensty(clsInstrument *record);
    // The bump-test settings ("BU,R,"): time, threshold and what follows a failure.
    bool GetBumpSettings(clsInstrument *record);
    bool ZeroStatus(int i) const;
    bool SpanStatus(int i) const;
    QString ZeroResult() const { return m_zeroResult; }
    QString SpanResult() const { return m_spanResult; }
    QString NitrogenResult() const { return m_nitrogenResult; }

    // ---- read-all and write-all
    bool GetInstrument(clsInstrument *record);
    bool GetGasInfo(clsInstrument *record);
    bool SetInstrument(clsInstrument *record);
    // Why the last SetInstrument sent nothing: the message naming a value
    // that its field cannot carry; empty when no value was refused.
    QString WriteRefusal() const { return m_writeRefusal; }

    // ---- memory dumps
    QString BinDumpPath() const { return m_binDumpPath; }
    void BinDumpPath(const QString &path);
    // The image is assembled in a temporary file (from a copy of the existing
    // image, or blank) and replaces the file only when every block came: a
    // failed or cancelled dump leaves the file as it was.
    bool GetBinDump(const QString &path, qint16 firstBlock, qint16 lastBlock);
    bool GetRomDump2(const QString &path);
    // Why the last dump's file could not be written; empty when it was (a
    // dump with a file fault fails).
    QString DumpFileError() const { return m_dumpFileError; }
    // Verified FLASH dumps: the blocks carry no checksum, so each block is
    // read until two reads agree, at most VerifyReads times.
    bool VerifyBlocks() const { return m_verifyBlocks; }
    void VerifyBlocks(bool on) { m_verifyBlocks = on; }
    static constexpr int VerifyReads = 6;
    // The block of the last dump whose reads never agreed; -1 for none.
    int UnsettledBlock() const { return m_unsettledBlock; }

    // Polls of ZeroCal, BodyDataClear, PowerDataClear and DefaultInstrument
    // give up after this many ticks (default 6000: 10 minutes at 100 ms).
    quint32 PollLimitTicks() const { return m_pollLimitTicks; }
    void PollLimitTicks(quint32 ticks) { m_pollLimitTicks = ticks; }
    static constexpr int BlockSize = 512;
    static constexpr int ImageSize = 0x80000;
    static constexpr int BlockCount = ImageSize / BlockSize;

signals:
    void OnConnect();
    void Densty(float reading0, float reading1, float reading2, float reading3, float reading4);
    void ConnectRetry(int count);
    void InstMessage(const QString &text);
    void InterMessage(const QString &text);
    void AlarmMessage(const QString &text);
    void DumpMessage(const QString &text);
    // A block of the dump list reply was taken: blocks so far and the bytes
    // of listing lines they held. The list's length is not announced, so
    // there is no total.
    void ListBlock(int blocks, qint64 bytes);
    void OnDisconnect();
    void IrDAError(int code);
    void StsTransmit();
    void StsIdle();

private:
    enum class Forward { None, Inst, Inter };

    void Init();
    void MarkChanged(const QString &name) { m_changedProperties.insert(name); }
    void Log(const QString &text) { AddLog(text); }

    // Engine
    void OnSerialEvent(int code);
    void OnIrdaEvent(int code);
    void Receive(const QByteArray &bytes);
    void FrameLoop();
    void LineChange(int modemStatus);
    void LineError(int code);
    QByteArray HandshakeFrame(char control, int length) const;
    static bool NeverRepeated(const QByteArray &frame);
    void DenstyPoll();
    bool Waiting() const;

    // Waiting
    void WaitWhileStatus(qint32 state, Forward forward = Forward::None);
    // Waits `ticks` ticks of the time base; false when `cancellable` and
    // Cancel was set meanwhile.
    bool WaitTicks(quint32 ticks, bool cancellable);
    // Waits while the line is drained after an abandoned FLASH block.
    void WaitForQuietLine();
    bool Request(const QByteArray &body, qint32 state, Forward forward = Forward::None);
    // One read into `record`, with the previous record restored afterwards.
    bool ReadSingle(const QByteArray &command, clsInstrument *record);
    void ForwardMessage(Forward forward);
    bool ConfirmLoop(const QByteArray &writeBody, const QByteArray &confirmBody, qint32 confirmState);
    // The result polls of ZeroCal ("SZ,C,").
    bool PollZeroResult();
    // The wait before a completion poll: false, with Status 7 (poll limit
    // reached) or 8 (Cancel), when no poll is to follow.
    bool PollPause(quint64 start, quint32 ticks);

    // Write-all
    bool SendAndWait(const QByteArray &line, bool &success, bool &written);

    // Dumps
    bool StartImage(const QString &path, bool blank);
    bool StoreBlock(int block);
    void WriteBlockBytes(const QByteArray &bytes);
    void WriteListingBlock();

    // ReplyContext
    void SetZeroResult(const QString &text) override { m_zeroResult = text; }
    void SetSpanResult(const QString &text) override { m_spanResult = text; }
    void SetCompletionFlag(bool ack) override { m_completionFlag = ack; }
    void SetNitrogenResult(const QString &text) override { m_nitrogenResult = text; }
    void ModelAnswered() override;
    void ReadingsArrived(const std::array<float, 5> &values) override;
    void DumpLine(quint32 address, const QString &hex32) override;

    std::unique_ptr<PortBackend> m_serial;
    std::unique_ptr<PortBackend> m_irda;
    QTimer m_timer;
    int m_tickInterval = 100;
    SerialLog m_log;
    QSet<QString> m_changedProperties;

    bool m_serialComm = false;
    bool m_enabled = true;
    bool m_visible = true;

    qint16 m_retry = 3;
    qint32 m_timeoutTicks = 30;
    qint16 m_retryCount = 0;
    qint16 m_countdown = 0;
    quint32 m_tickCounter = 0;
    quint64 m_totalTicks = 0; // never reset: measures waits
    qint16 m_irdaPoll = 5;
    QByteArray m_lastFrameSent;
    QByteArray m_requestFrame; // last frame sent that was not an ACK/NAK
    QByteArray m_lastFrameReceived;
    QByteArray m_rxBuffer;
    bool m_cancel = false;
    qint32 m_status = LinkStatus::Nothing;
    qint32 m_linkMode = LinkModes::Off;
    bool m_binaryRetry = false;
    quint32 m_lineChanges = 0; // modem-line changes seen; a dump stops on one
    // After a FLASH block timed out the rest of it may still come. Until the
    // line has been quiet for a time-out period, everything received is
    // dropped, and new requests wait, so those bytes never land in another
    // block or reach the frame loop.
    bool m_draining = false;
    quint32 m_quietTicks = 0;
    quint32 m_drainTicks = 0;
    clsInstrument *m_instrument = nullptr;
    std::array<qint32, 5> m_factCal{};
    bool m_replySeen = false;
    bool m_checksumCheck = true;

    bool m_runDensty = false;
    quint32 m_denstyTicks = 0;

    quint32 m_pollLimitTicks = 6000;
    bool m_success = true;
    bool m_completionFlag = false;
    QString m_zeroResult;
    QString m_spanResult;
    QString m_nitrogenResult;
    QString m_writeRefusal;

    QString m_binDumpPath;
    qint64 m_filePosition = 0;
    qint32 m_received = 0;
    std::unique_ptr<WholeFileWriter> m_image; // the image being assembled
    QByteArray m_block;                 // the block being received
    bool m_verifyBlocks = false;
    int m_unsettledBlock = -1;

    struct ListingLine
    {
        quint32 address = 0;
        QString hex;
    };
    std::unique_ptr<WholeFileWriter> m_listing;
    QString m_dumpFileError;
    std::array<ListingLine, 16> m_listingLines{};
    int m_listingCount = 0;
    int m_listBlocks = 0;    // dump list reply blocks taken
    qint64 m_listBytes = 0;  // bytes of the listing lines they held
};

// Date and time as the serial log shows them ("yyyy/MM/dd HH:mm:ss").
QString GeneralDateText(const QDateTime &when);
// Elapsed time as "hh:nn:ss" (hours keep counting past 24).
QString ElapsedText(qint64 seconds);
