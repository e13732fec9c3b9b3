// Commands that write the instrument: apply, set-id, set-clock and the
// station list (export with it, as the factory dialog's station page).
#include "cli_session.h"

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/setting_file_text.h"
#include "app/setting_record.h"
#include "app/station_csv.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "app/utilities.h"
#include "instrument/command_set.h"
#include "instrument/input_file.h"
#include "instrument/setting_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The identity boxes' rule: at most `limit` characters, each passing IsIdKey;
// lower-case letters become upper-case.
bool IdentityText(const QString &text, int limit, QString *out)
{
    if (text.size() > limit)
        return false;
    QString upper;
    for (QChar c : text) {
        if (!IsIdKey(c.unicode()) || c.unicode() == 8)
            return false;
        upper += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? c.toUpper() : c;
    }
    *out = upper;
    return true;
}

} // namespace

int CliSession::WriteAndRecord(SettingRecordKind kind)
{
    if (!WriteRecord())
        return CliExit::Failed;
    Say(LoadMessage(Msg::InstrumentUploadComplete));
    if (!AppendRecord(kind)) {
        // Written, but not recorded: a script must not write again.
        ErrorMessage(Msg::RecordRowNotAdded);
        return CliExit::NotRecorded;
    }
    return CliExit::Done;
}

int CliSession::Apply()
{
    const QString path = m_o.args.at(0);
    // The file is read once (a pipe or a FIFO gives its content only once),
    // and a bad one, or one without a single setting, is refused before
    // anything is sent.
    QByteArray data;
    {
        clsInstrument scratch;
        SettingFileError fault;
        if (!ReadSettingFile(path, &data, &fault) || !ImportSettingsData(scratch, data, path, &fault)) {
            Error(SettingFileErrorText(fault));
            return CliExit::BadInput;
        }
    }
    if (!m_o.dryRun && !CheckRecordSuffix())
        return CliExit::BadInput;
    if (const int code = ConnectAndReadAll(); code != CliExit::Done)
        return code;
    const clsInstrument read = m_record;

    SettingFileError fault;
    if (!ImportSettingsData(m_record, data, path, &fault)) {
        Error(SettingFileErrorText(fault));
        return CliExit::BadInput;
    }
    for (int g = 0; g < 4; ++g)
        if (!m_record.GasEnabled(g) && Config().GasLocked[size_t(g)])
            m_record.GasEnabled(g, true);

    if (const int failed = RunUpdateChecks(m_record)) {
        ErrorMessage(failed);
        return CliExit::BadInput;
    }
    // Exactly what "Update" writes: the write-all steps. The file's flow
    // level and pressure offset stay in the record only; they belong to the
    // unit the file came from and are never written to this one.
    FlagForUpdate(m_record);
    if (m_o.dryRun)
        return PrintPreview(read);
    return WriteAndRecord(SettingRecordKind::Write);
}

int CliSession::PrintPreview(const clsInstrument &read)
{
    const std::vector<PreviewEntry> entries = ChangePreview(read, m_record);
    if (m_o.json) {
        QJsonArray list;
        for (const PreviewEntry &entry : entries)
            list.append(QJsonObject{{QStringLiteral("setting"), entry.setting},
                                    {QStringLiteral("old"), entry.old},
                                    {QStringLiteral("new"), entry.now}});
        Say(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
    } else {
        for (const QString &line : PreviewLines(entries))
            Say(line);
    }
    return CliExit::Done;
}

int CliSession::SetId()
{
    struct Field
    {
        const std::optional<QString> &given;
        const char *option;
        int limit;
        QString value;
    };
    Field fields[] = {{m_o.serial, "--serial", clsInstrument::SerialLength, {}},
                      {m_o.station, "--station", clsInstrument::IdLength, {}},
                      {m_o.user, "--user", clsInstrument::IdLength, {}}};
    for (Field &f : fields) {
        if (f.given && !IdentityText(*f.given, f.limit, &f.value)) {
            ErrorMessage(Msg::ImproperValue, {QLatin1String(f.option), *f.given});
            return CliExit::BadInput;
        }
    }
    if (!CheckRecordSuffix())
        return CliExit::BadInput;
    if (const int code = ConnectAndReadAll(); code != CliExit::Done)
        return code;

    if (m_o.serial)
        m_record.SerialNo(fields[0].value);
    if (m_o.station)
        m_record.StationID(fields[1].value);
    if (m_o.user)
        m_record.UserID(fields[2].value);

    if (const int failed = RunUpdateChecks(m_record)) {
        ErrorMessage(failed);
        return CliExit::BadInput;
    }
    FlagForUpdateId(m_record);
    return WriteAndRecord(SettingRecordKind::WriteID);
}

int CliSession::SetClock()
{
    QDateTime when = QDateTime::currentDateTime();
    if (m_o.time) {
        when = QDateTime::fromString(m_o.time->trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid() || when.date().year() < 2000 || when.date().year() > 2099) {
            ErrorMessage(Msg::ImproperValue, {QStringLiteral("--time"), *m_o.time});
            return CliExit::BadInput;
        }
    }
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    m_record.SysDateOffset(0);
    m_link->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
    // The clock write's result counts: a refused write is a failure.
    if (!m_link->SetDateTime(when)) {
        ErrorMessage(Msg::SetDateTimeFailed);
        return CliExit::Failed;
    }
    Say(LoadMessage(Msg::InstrumentUploadComplete));
    return CliExit::Done;
}

int CliSession::StationsExport()
{
    if (!ReadAll())
        return CliExit::Failed;
    QStringList names;
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        names << m_record.StationList(k);
    if (FirstInvalidStation(names) >= 0) {
        ErrorMessage(Msg::ImproperDataFound, {QStringLiteral("Station List")});
        return CliExit::BadInput;
    }
    QString error;
    if (!ExportStationCsv(names, m_o.args.at(0), &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {m_o.args.at(0), error});
        return CliExit::BadInput;
    }
    Say(QStringLiteral("Export Complete"));
    return CliExit::Done;
}

int CliSession::StationsImport()
{
    const QString path = m_o.args.at(0);
    // Read once: a pipe or a FIFO gives its content only once.
    QByteArray data;
    {
        InputFileFault fault;
        if (!ReadInputFile(path, &data, &fault)) {
            ErrorMessage(Msg::FileCannotBeRead, {path, InputFileFaultText(fault)});
            return CliExit::BadInput;
        }
    }
    {
        // The file's own names are checked before anything is sent.
        QStringList names(clsInstrument::StationCount);
        QString error;
        const int lines = ImportStationCsvData(data, &names, &error);
        if (lines < 0) {
            ErrorMessage(Msg::StationFileRefused, {path, error});
            return CliExit::BadInput;
        }
        if (FirstInvalidStation(names.mid(0, lines)) >= 0) {
            ErrorMessage(Msg::ImproperDataFound, {QStringLiteral("Station List")});
            return CliExit::BadInput;
        }
    }
    if (const int code = ConnectAndReadAll(); code != CliExit::Done)
        return code;

    QStringList names;
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        names << m_record.StationList(k);
    const int entries = ImportStationCsvData(data, &names);
    if (FirstInvalidStation(names) >= 0) {
        ErrorMessage(Msg::ImproperDataFound, {QStringLiteral("Station List")});
        return CliExit::BadInput;
    }
    // Only the entries that would reach the instrument differently are
    // written (a name and the same name with its field's padding are one).
    m_record.ClearChangeFlags();
    int changed = 0;
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        if (EncodeText(names.at(k), clsInstrument::IdLength)
            != EncodeText(m_record.StationList(k), clsInstrument::IdLength)) {
            m_record.StationList(k, names.at(k));
            ++changed;
        }
    }
    Say(LoadMessage(Msg::StationFileRead, {path, QString::number(entries), QString::number(changed)}));
    if (changed == 0)
        return CliExit::Done;
    if (!WriteRecord())
        return CliExit::Failed;
    Say(LoadMessage(Msg::InstrumentUploadComplete));
    return CliExit::Done;
}
