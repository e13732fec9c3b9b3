#pragma once
// The reason a setting-file line was refused, in the active language.

#include <QString>

struct SettingFileReason;

// "field 3 is not a number", "Channel 2 Alarm does not fit its field", ...
QString SettingFileReasonText(const SettingFileReason &reason);
