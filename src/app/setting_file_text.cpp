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
    {R::MissingField, 22113},      {R::NotPrintable, 22114},      {R::NotNumber, 22115},
    {R::OutOfRange, 22116},        {R::NotHex, 22117},            {R::Not16Bits, 22118},
    {R::NotLevel, 22119},          {R::TooLong, 22120},           {R::NotInFieldRange, 22121},
    {R::NotHexSingle, 22122},      {R::GasBlockLength, 22123},    {R::GasBlockNoNumbers, 22124},
    {R::GasBlockNegative, 22125},  {R::GasBlockNotFinite, 22126}, {R::BadType, 22127},
    {R::SensorRowNegative, 22128}, {R::DoesNotFit, 22129},
};

// Level headings of the settings grid: Warning, Alarm, STEL, TWA, span gas
// concentration (A1, A2, AS, AW, SA).
constexpr int FirstLevelHeading = 5650;

// The value that does not fit, named as the change preview names it.
QString ItemName(const SettingFileReason &reason)
{
    const QStringList headings = factory::GasColumnHeadings();
    const QString channel = QString::number(reason.index + 1);
    switch (reason.item) {
    case R::NoItem: break;
    case R::GasFullScale: return LoadMessage(22200, {channel, headings.at(1)});
    case R::GasResolution: return LoadMessage(22200, {channel, headings.at(2)});
    case R::GasLevel: return LoadMessage(22200, {channel, LoadMessage(FirstLevelHeading + qBound(0, reason.level, 4))});
    case R::SensorFullScale: return LoadMessage(22201, {channel, headings.at(1)});
    case R::SensorResolution: return LoadMessage(22201, {channel, headings.at(2)});
    case R::SensorElemVol: return LoadMessage(22201, {channel, headings.at(4)});
    case R::FlowLevel: return LoadMessage(8026).trimmed();
    }
    return QString();
}

} // namespace

QString SettingFileReasonText(const SettingFileReason &reason)
{
    for (const ReasonMessage &m : ReasonMessages) {
        if (m.kind != reason.kind)
            continue;
        switch (reason.kind) {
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
    case InputFileFault::None:
    case InputFileFault::KindCount: break;
    case InputFileFault::Unreadable: return fault.system;
    case InputFileFault::TooLarge: return LoadMessage(22764, {QString::number(fault.limit)});
    case InputFileFault::BadText: return LoadMessage(22765, {fault.encoding});
    }
    return QString();
}

QString SettingFileErrorText(const SettingFileError &fault)
{
    const QString file = QDir::toNativeSeparators(fault.path);
    switch (fault.kind) {
    case SettingFileError::None:
    case SettingFileError::KindCount: break;
    case SettingFileError::Unreadable: return LoadMessage(20016, {file, InputFileFaultText(fault.input)});
    case SettingFileError::BadLine: {
        const QString code = fault.lineText.section(QLatin1Char(','), 0, 0).trimmed().toUpper();
        return LoadMessage(22100, {file, QString::number(fault.line), code, SettingFileReasonText(fault.reason)});
    }
    case SettingFileError::Empty: return LoadMessage(22760, {file});
    case SettingFileError::NotText: return LoadMessage(22761, {file});
    case SettingFileError::StationList: return LoadMessage(22762, {file});
    case SettingFileError::NoSettingLine:
        return LoadMessage(22763, {file, QString::number(fault.line), fault.lineText});
    }
    return QString();
}
