/*
 * Applies a site template file to an instrument record and compares the outcome with the record as
 * read. CheckSiteTemplate reads the bytes and hands them to CheckSiteTemplateData. That function
 * applies them to a flag-cleared copy, raises the flags an Update would, and keeps only the
 * previewed changes that are not held back as user gas rows.
 */
#include "app/site_template.h"

#include "app/update_checks.h"
#include "app/user_config.h"
#include "instrument/instrument.h"

bool ApplySiteTemplate(clsInstrument &record, const QByteArray &data, const QString &path,
                       SettingFileError *error)
{
    if (!ImportSettingsData(record, data, path, error))
        return false;
    // Only channels 0..3 are looked at here: a locked channel that the template switched off is
    // switched back on.
    for (int g = 0; g < 4; ++g)
        if (!record.GasEnabled(g) && Config().GasLocked[size_t(g)])
            record.GasEnabled(g, true);
    return true;
}

SiteTemplateCheck CheckSiteTemplateData(const clsInstrument &asRead, const QByteArray &data, const QString &path)
{
    SiteTemplateCheck check;
    clsInstrument read = asRead;
    read.ClearChangeFlags();
    clsInstrument wanted = read;
    if (!ApplySiteTemplate(wanted, data, path, &check.error))
        return check;
    check.read = true;
    const UserGasHold held = FlagForUpdate(wanted);
    for (PreviewEntry &entry : ChangePreview(read, wanted, held))
        if (!entry.held)
            check.differences.push_back(std::move(entry));
    return check;
}

SiteTemplateCheck CheckSiteTemplate(const clsInstrument &asRead, const QString &path)
{
    SiteTemplateCheck check;
    QByteArray data;
    if (!ReadSettingFile(path, &data, &check.error))
        return check;
    return CheckSiteTemplateData(asRead, data, path);
}
