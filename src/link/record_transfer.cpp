// Moving a whole instrument record: read-all, the gas configuration read and
// write-all (every flagged write step, then "DW,W,").

#include "link/kqif.h"

#include "messages/messages.h"
#include "messages/unwritable_value_text.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "instrument/sequences.h"

#include <QDateTime>

bool uclKqif::GetInstrument(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    Instrument(record);
    const QList<QByteArray> &commands = ReadCommandList();
    for (const QByteArray &command : commands) {
        if (command.isEmpty())
            continue;
        if (!Request(command, LinkStatus::WaitRead, Forward::Inst))
            return false;
    }
    return true;
}

bool uclKqif::GetGasInfo(clsInstrument *record)
{
    if (!record)
        return false;
    const bool ok = ReadSingle("GJ,R,", record);
    if (!ok) {
        m_status = LinkStatus::Idle;
        const QString noGas(25, QLatin1Char('*'));
        for (int g = 0; g < clsInstrument::GasCount; ++g)
            ApplyGasBlock(noGas, *record, g);
    }
    return ok;
}

bool uclKqif::SendAndWait(const QByteArray &line, bool &success, bool &written)
{
    if (!success)
        return false;
    if (Request(line, LinkStatus::WaitWrite)) {
        written = true;
        return true;
    }
    success = false;
    return false;
}

bool uclKqif::SetInstrument(clsInstrument *record)
{
    if (!record)
        return false;
    m_cancel = false;
    Instrument(record);

    bool success = true;
    bool written = false;
    const QDateTime start = QDateTime::currentDateTime();
    Log(LoadMessage(Msg::UploadStartedLog, {GeneralDateText(start)}));

    // Every line to be sent is built before the first one goes: a value
    // that its field cannot carry stops the write before anything reaches
    // the instrument, so it is never left half written.
    m_writeRefusal.clear();
    for (const WriteStep &step : WriteAllSteps()) {
        if (!step.gate(*record))
            continue;
        try {
            (void)step.line(*record);
        } catch (const UnwritableValue &refused) {
            m_writeRefusal = UnwritableValueText(refused);
            Log(m_writeRefusal);
            success = false;
            break;
        }
    }

    auto runStep = [&](const WriteStep &step) {
        if (!success || !step.gate(*record))
            return;
        if (!SendAndWait(step.line(*record), success, written))
            return;
        if (!step.clearOnlyOnExactEcho || LastReplyWasExactEcho())
            step.clearFlags(*record);
    };
    auto inLevelGroup = [](const WriteStep &step) { return step.id >= WriteStepId::Warning && step.id <= WriteStepId::AutoCal; };

    const std::vector<WriteStep> &steps = WriteAllSteps();
    bool groupDone = false;
    for (const WriteStep &step : steps) {
        if (!success)
            break;
        if (!inLevelGroup(step)) {
            runStep(step);
            continue;
        }
        if (groupDone)
            continue;
        groupDone = true;
        // The first and second alarm levels and the calibration gas values
        // go as a group, up to three passes, each repeating the steps whose
        // flags are still raised.
        for (int pass = 0; pass < 3 && success; ++pass) {
            bool any = false;
            for (const WriteStep &member : steps) {
                if (!inLevelGroup(member) || !member.gate(*record))
                    continue;
                any = true;
                runStep(member);
            }
            if (!any)
                break;
        }
    }

    if (written)
        SendAndWait("DW,W,", success, written);

    if (success) {
        const qint64 elapsed = start.secsTo(QDateTime::currentDateTime());
        Log(LoadMessage(Msg::UploadFinishedLog, {GeneralDateText(start), ElapsedText(elapsed)}));
    } else {
        Log(LoadMessage(Msg::UploadFailedLog, {GeneralDateText(QDateTime::currentDateTime())}));
    }
    return success && written;
}
