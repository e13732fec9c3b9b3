/*
 * Turns setting-file and input-file fault records into messages in the active language.
 * SettingFileErrorText names the file with native separators. For a refused line it adds the
 * line's command and the text SettingFileReasonText builds from the ReasonMessages table. For an
 * unreadable file it adds the InputFileFaultText of the file's input fault. A value that does not
 * fit is named by ItemName with the same gas-table headings the factory dialog shows.
 */
#include "app/setting_file_text.h"

#include "app/factory_tables.h"
#include "messages/messages.h"
#include "instrument/input_file.h"
#include "instrument/setting_file.h"

#include <QDir>
#include <QStringList>

namespace {

using R = SettingFileReason;

struct ReasonMessage
{
    R::Kind kind;
    int message;
};

// Each reason's message; ~1 is the field or gas block number (the sensor
// row for SensorRowNegative, the value's name for DoesNotFit), ~2 the width.
constexpr ReasonMessage ReasonMessages[] = {
    {R::MissingField, Msg::MissingField},
    {R::NotPrintable, Msg::FieldNotPrintable},
    {R::NotNumber, Msg::FieldNotNumber},
    {R::OutOfRange, Msg::FieldOutOfRange},
    {R::NotHex, Msg::FieldNotHex},
    {R::Not16Bits, Msg::FieldOver16Bits},
    {R::NotLevel, Msg::FieldNotLevel},
    {R::TooLong, Msg::FieldTooLong},
    {R::NotInFieldRange, Msg::FieldNotFinite},
    {R::NotHexSingle, Msg::FieldNotHexSingle},
    {R::GasBlockLength, Msg::GasBlockLength},
    {R::GasBlockNoNumbers, Msg::GasBlockNoNumbers},
    {R::GasBlockNegative, Msg::GasBlockNegative},
    {R::GasBlockNotFinite, Msg::GasBlockNotFinite},
    {R::BadType, Msg::UserGasTypeInvalid},
    {R::SensorRowNegative, Msg::UserGasNegative},
    {R::DoesNotFit, Msg::DoesNotFitField},
};

// Level headings of the settings grid: Warning, Alarm, STEL, TWA, span gas
// concentration (A1, A2, AS, AW, SA).
constexpr int FirstLevelHeading = Msg::Warning;

// The value that does not fit, named as the change preview names it.
QString ItemName(const SettingFileReason &reason)
{
    // The gas table's own column headings are reused, so a message names a value the way the table
    // titles it. The channel counts from 1, so index 0 reads as channel 1.
    const QStringList headings = factory::GasColumnHeadings();
    const QString channel = QString::number(reason.index + 1);
    switch (reason.item) {
    case R::NoItem: break;
    case R::GasFullScale: return LoadMessage(Msg::ChannelSetting, {channel, headings.at(1)});
    case R::GasResolution: return LoadMessage(Msg::ChannelSetting, {channel, headings.at(2)});
    // The level is clamped to 0..4 so the message number stays among the five level headings that
    // follow Msg::Warning. For example, level 2 gives Msg::Warning + 2 and level 9 gives
    // Msg::Warning + 4.
    case R::GasLevel: return LoadMessage(Msg::ChannelSetting, {channel, LoadMessage(FirstLevelHeading + qBound(0, reason.level, 4))});
    case R::SensorFullScale: return LoadMessage(Msg::UserGasSetting, {channel, headings.at(1)});
    case R::SensorResolution: return LoadMessage(Msg::UserGasSetting, {channel, headings.at(2)});
    case R::SensorElemVol: return LoadMessage(Msg::UserGasSetting, {channel, headings.at(4)});
    // Whitespace around the message is trimmed before the text goes into the sentence.
    case R::FlowLevel: return LoadMessage(Msg::MinimumFlow).trimmed();
    }
    return QString();
}

} // namespace

QString SettingFileReasonText(const SettingFileReason &reason)
{
    // Linear search: the first entry with the reason's kind decides the message, and a kind with
    // no entry gives an empty string.
    for (const ReasonMessage &m : ReasonMessages) {
        if (m.kind != reason.kind)
            continue;
        switch (reason.kind) {
        // The index counts from 0, so the row is shown one higher: index 0 reads as row 1.
        case R::SensorRowNegative: return LoadMessage(m.message, {QString::number(reason.index + 1)});
        case R::DoesNotFit: return LoadMessage(m.message, {ItemName(reason)});
        default:
            return LoadMessage(m.message, {QString::number(reason.field), QString::number(reason.width)});
        }
    }
    return QString();
}

QString InputFileFaultText(const InputFileFault &fault)
{
    switch (fault.kind) {
    // These two kinds carry no fault and fall through to the empty string.
    case InputFileFault::None:
    case InputFileFault::KindCount: break;
    case InputFileFault::Unreadable: return fault.system;
    case InputFileFault::TooLarge: return LoadMessage(Msg::FileTooLarge, {QString::number(fault.limit)});
    case InputFileFault::BadText: return LoadMessage(Msg::ByteOrderMarkMismatch, {fault.encoding});
    }
    return QString();
}

QString SettingFileErrorText(const SettingFileError &fault)
{
    // The path is shown as the platform writes it; on Windows, C:/data/a.csv becomes
    // C:\data\a.csv.
    const QString file = QDir::toNativeSeparators(fault.path);
    switch (fault.kind) {
    case SettingFileError::None:
    case SettingFileError::KindCount: break;
    case SettingFileError::Unreadable: return LoadMessage(Msg::FileCannotBeRead, {file, InputFileFaultText(fault.input)});
    case SettingFileError::BadLine: {
        // The command is the text before the first comma, trimmed and upper-cased. A line starting
        // " ab ,1,2" is reported as command AB, and a line without a comma gives its whole text.
        const QString code = fault.lineText.section(QLatin1Char(','), 0, 0).trimmed().toUpper();
        return LoadMessage(Msg::ImproperSettingField, {file, QString::number(fault.line), code, SettingFileReasonText(fault.reason)});
    }
    case SettingFileError::Empty: return LoadMessage(Msg::SettingFileEmpty, {file});
    case SettingFileError::NotText: return LoadMessage(Msg::SettingFileNotText, {file});
    case SettingFileError::StationList: return LoadMessage(Msg::SettingFileIsStationList, {file});
    case SettingFileError::NoSettingLine:
        // Here the whole line text is quoted, not only its command.
        return LoadMessage(Msg::SettingFileNoSetting, {file, QString::number(fault.line), fault.lineText});
    }
    return QString();
}
