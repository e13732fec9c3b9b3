// check --template: the instrument compared with the site template, as the
// main window compares it after every read. Nothing is written.
#include "cli_session.h"

#include "app/setting_file_text.h"
#include "app/site_template.h"
#include "messages/messages.h"
#include "instrument/setting_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

int CliSession::Check()
{
    const QString path = *m_o.siteTemplate;
    // Read once and checked before the port opens: a bad template is bad
    // input, never a comparison.
    QByteArray data;
    {
        clsInstrument scratch;
        SettingFileError fault;
        if (!ReadSettingFile(path, &data, &fault) || !ImportSettingsData(scratch, data, path, &fault)) {
            Error(SettingFileErrorText(fault));
            return CliExit::BadInput;
        }
    }
    if (const int code = ConnectAndReadAll(); code != CliExit::Done)
        return code;

    const SiteTemplateCheck check = CheckSiteTemplateData(m_asRead, data, path);
    if (!check.read) {
        Error(SettingFileErrorText(check.error));
        return CliExit::BadInput;
    }
    if (m_o.json) {
        QJsonArray list;
        for (const PreviewEntry &entry : check.differences)
            list.append(QJsonObject{{QStringLiteral("setting"), entry.setting},
                                    {QStringLiteral("instrument"), entry.old},
                                    {QStringLiteral("template"), entry.now}});
        Say(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
    } else if (check.differences.empty()) {
        Say(LoadMessage(Msg::SiteTemplateMatches, {QFileInfo(path).fileName()}));
    } else {
        for (const PreviewEntry &entry : check.differences)
            Say(PreviewLine(entry));
    }
    return check.differences.empty() ? CliExit::Done : CliExit::CheckFailed;
}
