#pragma once
// The site template: a setting file that says how every instrument of the
// site is to be set. An instrument is compared with it as "Update" would
// write it: the template's settings laid over the instrument as read, then
// the change preview against the instrument. The window (after every read)
// and the tool's check list the same differences.

#include "app/change_preview.h"
#include "instrument/setting_file.h"

#include <QByteArray>
#include <QString>
#include <vector>

class clsInstrument;

struct SiteTemplateCheck
{
    bool read = false;          // the template was read and every line is good
    SettingFileError error;     // why not, when !read
    // Instrument → template, in write order: "old" is the instrument's value,
    // "now" the template's. Empty when they match. The user gas rows "Update"
    // leaves out (no channel uses the user gas) are no difference.
    std::vector<PreviewEntry> differences;

    bool Matches() const { return read && differences.empty(); }
};

// `record` with the template file's settings applied as "Load local file"
// applies them: every line checked first, then the settings changed, and the
// channels the user configuration locks on switched on. False (record as it
// was) with the reason when the file is refused.
bool ApplySiteTemplate(clsInstrument &record, const QByteArray &data, const QString &path,
                       SettingFileError *error);

// The instrument as read (`asRead`, without edits) against the template
// whose bytes are `data` (read once from `path`).
SiteTemplateCheck CheckSiteTemplateData(const clsInstrument &asRead, const QByteArray &data, const QString &path);

// The same, reading the file at `path`.
SiteTemplateCheck CheckSiteTemplate(const clsInstrument &asRead, const QString &path);
