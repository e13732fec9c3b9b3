// Instrument operations of the link: each sends one request (or a request
// and its confirmation polls) and blocks, processing events, until the
// transaction engine has moved Status on.

#include "link/kqif.h"

#include "messages/messages.h"
#include "instrument/formatting.h"
#include "instrument/framing.h"
#include "instrument/instrument.h"
#include "instrument/sequences.h"

namespace {
QString NowText()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

// A one-character string holding Wire::SUB, so PollZeroResult can compare the whole zero result
// with it.
const QString SubText = QString(QChar(Wire::SUB));
} // namespace

bool uclKqif::SetDateTime(const QDateTime &when)
{
    m_cancel = false;
    m_tickCounter = 0;
    // The time goes as twelve digits: two each for year, month, day, hour, minute and second.
    return Request("HC,W," + when.toString(QStringLiteral("yyMMddHHmmss")).toLatin1(), LinkStatus::WaitWrite);
}

bool uclKqif::SetCheckData()
{
    m_cancel = false;
    m_tickCounter = 0;
    return Request("XH,E,", LinkStatus::WaitWrite);
}

bool uclKqif::SetPump(bool on)
{
    m_cancel = false;
    return Request(on ? "BP,W,1" : "BP,W,0", LinkStatus::WaitWrite);
}

bool uclKqif::Dw()
{
    m_cancel = false;
    return Request("DW,W,", LinkStatus::WaitWrite);
}

// A null record sends nothing. Otherwise the record's HcMode is sent as decimal text after
// "LP,W,".
bool uclKqif::Lp(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    return Request("LP,W," + QByteArray::number(record->HcMode()), LinkStatus::WaitWrite);
}

bool uclKqif::LpR(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    // The record becomes the link's Instrument before the read, so the WaitRead reply is stored in
    // it.
    Instrument(record);
    return Request("LP,R,", LinkStatus::WaitRead);
}

bool uclKqif::SpanCal(const QString &text)
{
    m_cancel = false;
    const bool ok = Request("S2,W," + text.toLatin1(), LinkStatus::WaitWrite);
    if (!ok)
        Log(LoadMessage(Msg::CalibrationUploadFailedLog, {NowText()}));
    return ok;
}

bool uclKqif::zCal(const QString &text)
{
    m_cancel = false;
    // Cleared first, so a nitrogen result left from an earlier run cannot make this one pass.
    // Success needs both an accepted write and a non-empty result.
    m_nitrogenResult.clear();
    const bool ok = Request("SN,W," + text.toLatin1(), LinkStatus::WaitWrite) && !m_nitrogenResult.isEmpty();
    if (!ok)
        Log(LoadMessage(Msg::CalibrationUploadFailedLog, {NowText()}));
    return ok;
}

bool uclKqif::ZeroCal(const QString &text)
{
    m_cancel = false;
    m_success = true;
    // A result of an earlier calibration says nothing about this one.
    m_zeroResult.clear();
    const bool ok = Request("SZ,W," + text.toLatin1(), LinkStatus::WaitWrite) && PollZeroResult();
    if (!ok)
        Log(LoadMessage(Msg::CalibrationUploadFailedLog, {NowText()}));
    return ok;
}

// Success needs exactly five characters in the result. An accepted poll with any other length is
// made again. A failed poll ends the loop unless the whole result equals SubText, the status is
// not Cancelled and the link is still connected.
bool uclKqif::PollZeroResult()
{
    // Poll once a second for the result. After a "not yet" (SUB) a poll that
    // got no usable answer is made again; a refusal, a failure before any
    // "not yet", the poll limit, Cancel and a lost link end it.
    const quint64 start = m_totalTicks;
    for (;;) {
        if (!PollPause(start, 10))
            return false;
        if (Request("SZ,C,", LinkStatus::WaitWrite)) {
            if (m_zeroResult.size() == 5)
                return true;
            continue;
        }
        if (m_zeroResult != SubText || m_status == LinkStatus::Cancelled || !Connected())
            return false;
    }
}

// The poll limit is checked before the wait and counted in m_totalTicks from start. The last wait
// can therefore end past the limit by up to ticks. Failed marks the limit and Cancelled marks an
// interrupted wait.
bool uclKqif::PollPause(quint64 start, quint32 ticks)
{
    if (m_totalTicks - start >= m_pollLimitTicks) {
        m_status = LinkStatus::Failed;
        return false;
    }
    if (!WaitTicks(ticks, true)) {
        m_status = LinkStatus::Cancelled;
        return false;
    }
    return true;
}

// The write is sent once; then a confirm poll follows every 50 ticks. The flag is cleared before
// each poll, so only the reply to that poll can end the loop with success. Any confirm request
// that fails ends it at once.
bool uclKqif::ConfirmLoop(const QByteArray &writeBody, const QByteArray &confirmBody, qint32 confirmState)
{
    if (!Request(writeBody, LinkStatus::WaitWrite))
        return false;
    const quint64 start = m_totalTicks;
    for (;;) {
        if (!PollPause(start, 50))
            return false;
        m_completionFlag = false;
        if (!Request(confirmBody, confirmState))
            return false;
        if (m_completionFlag)
            return true;
    }
}

bool uclKqif::BodyDataClear()
{
    m_cancel = false;
    Log(LoadMessage(Msg::DataRemoveStartLog));
    const bool ok = ConfirmLoop("XC,W,", "XC,C,", LinkStatus::WaitWrite);
    Log(LoadMessage(ok ? Msg::DataRemoveFinishedLog : Msg::DataRemoveFailedLog));
    return ok;
}

bool uclKqif::PowerDataClear()
{
    m_cancel = false;
    Log(LoadMessage(Msg::DataRemoveStartLog));
    const bool ok = ConfirmLoop("XY,W,", "XY,C,", LinkStatus::WaitWrite);
    Log(LoadMessage(ok ? Msg::DataRemoveFinishedLog : Msg::DataRemoveFailedLog));
    return ok;
}

bool uclKqif::DefaultInstrument()
{
    m_cancel = false;
    // Unlike the data clears, the confirm polls here wait in the read state.
    const bool ok = ConfirmLoop("UX,W,", "UX,C,", LinkStatus::WaitRead);
    Log(LoadMessage(ok ? Msg::DefaultFinished : Msg::DefaultFailed));
    return ok;
}

bool uclKqif::BodyPowerOff()
{
    m_cancel = false;
    Log(LoadMessage(Msg::AutoPowerOffStartLog));
    // The reply is not checked: the ports are closed and the call returns true whatever the
    // instrument answered.
    Request("RO,W,", LinkStatus::WaitWrite);
    // Leave the connected mode before the ports close, so nothing is
    // repeated into a closed port.
    m_linkMode = LinkModes::Off;
    if (m_serial->PortOpen())
        m_serial->PortOpen(false);
    m_irda->PortOpen(false);
    WaitTicks(50, false);
    m_linkMode = LinkModes::Off;
    m_status = LinkStatus::Nothing;
    // With the infrared link in use, its port is opened again so the link can find the instrument
    // later.
    if (!m_serialComm)
        m_irda->PortOpen(true);
    Log(LoadMessage(Msg::AutoPowerOffFinishedLog));
    return true;
}

bool uclKqif::GetRomNo(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    m_success = true;
    Instrument(record);
    record->FailLine(QString());
    const QList<QByteArray> &commands = ReadCommandList();
    // At most the first five commands are sent. Empty entries are skipped, and the first request
    // that fails ends the reads with false.
    for (int i = 0; i <= 4 && i < commands.size(); ++i) {
        if (commands.at(i).isEmpty())
            continue;
        if (!Request(commands.at(i), LinkStatus::WaitRead, Forward::Inst))
            return false;
    }
    return true;
}

bool uclKqif::GetCalibrationIdentity(clsInstrument *record)
{
    if (!record)
        return false;
    // The identity reads leave the record as the link's Instrument; the
    // record the link filled before is put back.
    clsInstrument *previous = m_instrument;
    bool ok = GetRomNo(record);
    m_instrument = previous;
    // The SC read is made only after the ROM reads succeed.
    ok = ok && ReadSingle("SC,R,", record);
    // A Cancelled status is left as it is, so the caller can tell a cancel from a failure.
    if (!ok && m_status != LinkStatus::Cancelled)
        m_status = LinkStatus::Idle;
    return ok;
}

// The result comes from the status and m_success after the request, not from Request's return
// value. The record is the link's Instrument only during the request.
bool uclKqif::ReadSingle(const QByteArray &command, clsInstrument *record)
{
    m_cancel = false;
    m_success = true;
    clsInstrument *previous = m_instrument;
    m_instrument = record;
    record->FailLine(QString());
    Request(command, LinkStatus::WaitRead, Forward::Inst);
    m_instrument = previous;
    return m_status == LinkStatus::Done && m_success;
}

bool uclKqif::GetLatestHistory(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    Instrument(record);
    m_success = true;
    // The reply is forwarded with Forward::Inter, not Forward::Inst as in the other reads here.
    Request("SO,R,", LinkStatus::WaitRead, Forward::Inter);
    if (m_status != LinkStatus::Done || !m_success) {
        m_status = LinkStatus::Idle;
        return false;
    }
    return true;
}

bool uclKqif::GetAutoCalDensty(clsInstrument *record)
{
    if (!record)
        return false;
    const bool ok = ReadSingle("SA,R,", record);
    if (!ok) {
        m_status = LinkStatus::Idle;
        // The values are unknown, not edited: their change flags stay as
        // they were, so a later write does not send "no value" levels.
        for (int g = 0; g < clsInstrument::GasCount; ++g) {
            // The flag is read before AutoCalib and written back after it.
            const bool flag = record->Change_AutoCal(g);
            record->AutoCalib(g, NoValue);
            record->Change_AutoCal(g, flag);
        }
    }
    return ok;
}

bool uclKqif::GetBumpSettings(clsInstrument *record)
{
    if (!record)
        return false;
    const bool ok = ReadSingle("BU,R,", record);
    if (!ok && m_status != LinkStatus::Cancelled)
        m_status = LinkStatus::Idle;
    return ok;
}

// Character i of the five-character result must be '0'. For "00100", indexes 0, 1, 3 and 4 give
// true and 2 gives false. A result of any other length gives false for all indexes.
bool uclKqif::ZeroStatus(int i) const
{
    return i >= 0 && i < 5 && m_zeroResult.size() == 5 && m_zeroResult.at(i) == QLatin1Char('0');
}

bool uclKqif::SpanStatus(int i) const
{
    return i >= 0 && i < 5 && m_spanResult.size() == 5 && m_spanResult.at(i) == QLatin1Char('0');
}
