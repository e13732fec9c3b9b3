#pragma once
// The reason a setting-file line was refused, in the active language.

#include <QString>

struct InputFileFault;
struct SettingFileError;
struct SettingFileReason;

// "field 3 is not a number", "Channel 2 Alarm does not fit its field", ...
QString SettingFileReasonText(const SettingFileReason &reason);

// Why an input file was not read, as the second part of Msg::FileCannotBeRead:
// the system's description, or that it is too large or not the text its
// byte-order mark names.
QString InputFileFaultText(const InputFileFault &fault);

// The message of a refused setting file: the file (native separators), and
// for a bad line its number, its command and what is wrong with it.
QString SettingFileErrorText(const SettingFileError &fault);
