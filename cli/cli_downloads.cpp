// Downloads (FLASH image, dump list) and the service operations.
#include "cli_session.h"

#include "messages/messages.h"
#include "app/service_commands.h"
#include "link/service_call.h"

// Always returns Failed after the download-failed message; the file messages appear only when the
// link reports a file error.
int CliSession::DumpFailed(const QString &path)
{
    ErrorMessage(Msg::DataDownloadFailed);
    // A file that could not be written whole is not replaced.
    if (!m_link->DumpFileError().isEmpty()) {
        ErrorMessage(Msg::FileCannotBeWritten, {path, m_link->DumpFileError()});
        ErrorMessage(Msg::FileLeftAsItWas, {path});
    }
    return CliExit::Failed;
}

// Up to two download attempts, each one re-reading the ROM number first. A success, a file error
// or a final failure each add one Download event naming the block range. A file error ends at once
// without a second attempt.
int CliSession::FlashDump()
{
    const QString path = m_o.args.at(0);
    const QDateTime start = QDateTime::currentDateTime();
    // With the defaults 0 and 1023 this reads "blocks 0..1023".
    const QString blocks = QStringLiteral("blocks %1..%2").arg(m_o.first).arg(m_o.last);
    const auto recordDownload = [&](bool ok) {
        RecordEvent(OperationHistoryEvent(m_record, HistoryEventKind::Download, m_o.command, ok, start, blocks));
    };
    // The verify mode is set once and holds for both attempts.
    m_link->VerifyBlocks(m_o.verify);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!m_link->GetRomNo(&m_record)) {
            ErrorMessage(Msg::DataDownloadFailed);
            return CliExit::Failed;
        }
        if (m_link->GetBinDump(path, qint16(m_o.first), qint16(m_o.last))) {
            recordDownload(true);
            return CliExit::Done;
        }
        if (!m_link->DumpFileError().isEmpty()) {
            recordDownload(false);
            return DumpFailed(path);
        }
        // A second attempt only follows when the link flags a block time-out; otherwise, or after
        // the second attempt, the loop ends.
        if (!m_link->BinaryRetry() || attempt == 2)
            break;
        // A block timed out: one more attempt, as the logger download does.
        Error(QStringLiteral("One more time !"));
    }
    // A non-negative block number means verified reads of that block never agreed; the message
    // names it together with the read limit.
    if (m_link->UnsettledBlock() >= 0)
        ErrorMessage(Msg::FlashBlockUnstable, {QString::number(m_link->UnsettledBlock()), QString::number(uclKqif::VerifyReads)});
    ErrorMessage(Msg::DataDownloadFailed);
    // Only a complete image replaces the file.
    ErrorMessage(Msg::FileLeftAsItWas, {path});
    recordDownload(false);
    return CliExit::Failed;
}

// The identity read comes first so the Download event can name the instrument; the event is added
// whether the download succeeded or not.
int CliSession::DumpList()
{
    ReadIdentityForHistory();
    const QDateTime start = QDateTime::currentDateTime();
    const bool ok = m_link->GetRomDump2(m_o.args.at(0));
    RecordEvent(OperationHistoryEvent(m_record, HistoryEventKind::Download, m_o.command, ok, start));
    return ok ? CliExit::Done : DumpFailed(m_o.args.at(0));
}

// Runs the service call that the command word maps to; a word without a table entry gives BadInput
// with no message. The start log entry is written only when the entry has one, and a Service event
// is added on success and on failure.
int CliSession::Service()
{
    const ServiceCommand *command = ServiceCommandByTool(m_o.command);
    if (!command)
        return CliExit::BadInput;
    ReadIdentityForHistory();
    if (command->startLog)
        m_link->AddLog(LoadMessage(command->startLog, {Now()}));
    const QDateTime start = QDateTime::currentDateTime();
    const bool ok = RunServiceCall(*m_link, command->call);
    if (ok)
        Say(LoadMessage(command->successLine));
    else
        ErrorMessage(command->failureLine);
    RecordEvent(OperationHistoryEvent(m_record, HistoryEventKind::Service, m_o.command, ok, start));
    return ok ? CliExit::Done : CliExit::Failed;
}
