// Commands that read the instrument and print or keep what they read:
// info, export, save-record.
#include "cli_session.h"

#include "record_json.h"

#include "messages/messages.h"
#include "messages/unwritable_value_text.h"
#include "app/setting_record.h"
#include "app/update_checks.h"
#include "instrument/command_set.h"
#include "instrument/setting_file.h"

#include <QJsonDocument>

int CliSession::Info()
{
    if (!ReadAll())
        return CliExit::Failed;
    if (m_o.json)
        m_out << QString::fromUtf8(QJsonDocument(RecordToJson(m_record)).toJson(QJsonDocument::Indented));
    else
        m_out << RecordSummary(m_record);
    m_out.flush();
    return CliExit::Done;
}

int CliSession::Export()
{
    if (!ReadAll())
        return CliExit::Failed;
    QString error;
    UnwritableValue refused;
    if (!ExportSettings(m_record, m_o.args.at(0), &error, &refused)) {
        ErrorMessage(Msg::FileCannotBeWritten, {m_o.args.at(0), refused.code.isEmpty() ? error : UnwritableValueText(refused)});
        return CliExit::BadInput;
    }
    return CliExit::Done;
}

int CliSession::SaveRecord()
{
    if (!CheckRecordSuffix())
        return CliExit::BadInput;
    // Only a complete read is recorded.
    if (const int code = ConnectAndReadAll(); code != CliExit::Done)
        return code;
    // Read, but not recorded: the read itself did not fail.
    if (!AppendRecord(SettingRecordKind::Read))
        return CliExit::NotRecorded;
    Say(LoadMessage(Msg::InformationDownloadComplete));
    return CliExit::Done;
}
