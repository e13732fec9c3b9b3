/*
 * Builds the setting record's header list and its row list, which match column for column, and
 * appends one row to the CSV file through AppendCsvRows. A row starts with the action word, the PC
 * time and the instrument time derived from the stored clock offset. The general settings follow,
 * then nine fields per gas channel, the station list and the confirmation beep.
 * SettingRecordHeader and SettingRecordRow must change together, or every later column lands under
 * the wrong title.
 */
#include "app/setting_record.h"

#include "messages/messages.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

using Rec = clsInstrument;

// Shared by every date column of the row, so the PC, instrument and calibration dates all read
// alike.
const QString kDateFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

QString OnOff(qint64 value)
{
    return value != 0 ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// The text of `value` in a list indexed from 0; empty for any other value.
QString Pick(qint64 value, const QStringList &texts)
{
    // Any value outside the list, a negative one included, gives an empty cell instead of an
    // error; for example, 3 in a three-item list gives an empty text.
    return value >= 0 && value < texts.size() ? texts.at(int(value)) : QString();
}

// "00000" pattern: at least five digits, a minus sign in front.
QString FiveDigits(qint64 value)
{
    // Examples: 4426 gives "04426", -12 gives "-00012", and 123456 gives "123456", because longer
    // numbers are not cut.
    const QString digits = QString::number(std::llabs(value)).rightJustified(5, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString LevelText(float value, const Rec &rec, int g)
{
    return FormatField(value, rec.GasPoint(g));
}

// Column 3: the instrument's clock is the PC clock plus the offset read at
// the last clock read (instrument minus PC).
QString InstrumentTime(const Rec &rec, const QDateTime &now)
{
    // The offset is added to the day count, so it is measured in days: an offset of 0.5 shows the
    // instrument 12 hours ahead of the PC.
    const double offset = rec.SysDateOffset();
    if (std::isfinite(offset)) {
        const QDateTime shifted = DaysToDateTime(DateTimeToDays(now) + offset);
        // The PC time is written instead when the offset is not finite, or when the shifted time
        // is invalid or falls outside the years 100..9999.
        if (shifted.isValid() && shifted.date().year() >= 100 && shifted.date().year() <= 9999)
            return shifted.toString(kDateFormat);
    }
    return now.toString(kDateFormat);
}

} // namespace

QString SettingRecordFileName(const QString &suffix)
{
    return QStringLiteral("KQ7300_Setting") + suffix + QStringLiteral(".csv");
}

QStringList SettingRecordHeader()
{
    return SettingRecordHeader(ActiveLanguage());
}

QStringList SettingRecordHeader(Language language)
{
    const auto text = [language](int id) { return ExpandPlaceholders(MessageText(language, id)); };
    QStringList h;
    // These 27 general titles follow the order of the first 27 fields SettingRecordRow writes; ROM
    // and SUM stay untranslated.
    h << text(Msg::Action) << text(Msg::PcDateTime) << text(Msg::InstrumentDateTime) << text(Msg::SerialNo)
      << QStringLiteral("ROM") << QStringLiteral("SUM") << text(Msg::StationId) << text(Msg::UserId)
      << text(Msg::AlarmPattern) << text(Msg::CalInterval) << text(Msg::CalLimitDisplay) << text(Msg::CalLimitCheck)
      << text(Msg::IntervalTrendTime) << text(Msg::LoggerOverwrite) << text(Msg::HcSelect) << text(Msg::OxyAlarmType)
      << text(Msg::BacklightTime) << text(Msg::AutoZeroAdjustment) << text(Msg::ZeroAdjustmentOnDemand) << text(Msg::AutoBacklight)
      << text(Msg::MinimumFlow) << text(Msg::PressureSensorOffset) << text(Msg::AlarmFunction) << text(Msg::BumpTestTime)
      << text(Msg::BumpTestThreshold) << text(Msg::CalibrationTimeAfterBumpFail) << text(Msg::CalibrationAfterBumpFail);
    // Nine titles are repeated for each gas. SettingRecordRow writes exactly nine fields per gas,
    // dashes for a disabled one, so the columns stay aligned.
    static const int perGas[] = {Msg::Gas, Msg::Warning, Msg::Alarm, Msg::Stel, Msg::Twa,
                                 Msg::AutoCal, Msg::LastCalibrationDate, Msg::BeforeLastCalibration, Msg::AfterLastCalibration};
    for (int g = 0; g < Rec::GasCount; ++g)
        for (int id : perGas)
            h << text(id);
    for (int k = 1; k <= Rec::StationCount; ++k)
        h << QStringLiteral("Station") + QString::number(k);
    h << text(Msg::ConfirmationBeep);
    return h;
}

QStringList SettingRecordRow(const clsInstrument &rec, SettingRecordKind kind, const QDateTime &now)
{
    static const QStringList kinds = {QStringLiteral("Read"), QStringLiteral("Write"),
                                      QStringLiteral("WriteID")};
    QStringList r;
    // int(kind) indexes kinds in enum order, so Read gives "Read" and WriteID gives "WriteID". Any
    // nonzero alarm mode shows as Latch. List settings go through Pick, so a bump time of 4 leaves
    // its cell empty and a bump threshold of 2 shows "30".
    r << Pick(int(kind), kinds) << now.toString(kDateFormat) << InstrumentTime(rec, now)
      << rec.SerialNo() << FiveDigits(rec.RomNumber()) << rec.SUM() << rec.StationID()
      << rec.UserID()
      << (rec.AlarmMode() != 0 ? LoadMessage(Msg::Latch) : LoadMessage(Msg::Reset))
      << QString::number(rec.CalLimit()) << OnOff(rec.DispCalLimit())
      << Pick(rec.CalCheck(), {LoadMessage(Msg::ConfirmToUse), LoadMessage(Msg::CannotUse), LoadMessage(Msg::None)})
      << QString::number(rec.Intervals()) << OnOff(rec.LogOverWrite())
      << Pick(rec.HcMode(), {QStringLiteral("Auto"), QStringLiteral("LEL"), QStringLiteral("vol")})
      << Pick(rec.AlarmO2(), {QStringLiteral("H-L"), QStringLiteral("L-LL"), QStringLiteral("H-HH")})
      << QString::number(rec.LcdBackLight()) << OnOff(rec.AutoZero()) << OnOff(rec.DemandZero())
      << OnOff(rec.autoBackLight()) << QString::number(rec.FlowLevel())
      << QString::number(rec.pressOffset()) << OnOff(rec.AlarmOnOff())
      << Pick(rec.BumpTime(), {QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60"),
                               QStringLiteral("90")})
      << Pick(rec.BumpThreshold(), {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                    QStringLiteral("40"), QStringLiteral("50")})
      // The factory dialog's choices for the calibration time after a failed
      // bump test, in value order.
      << Pick(rec.BumpFailCalTime(), {QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120")})
      << OnOff(rec.BumpFailAfter());

    // Five dashes mark both the nine fields of a disabled gas and a calibration date that was
    // never set.
    const QString none = QStringLiteral("-----");
    for (int g = 0; g < Rec::GasCount; ++g) {
        if (!rec.GasEnabled(g)) {
            for (int i = 0; i < 9; ++i)
                r << none;
            continue;
        }
        // A calibration date of zero or below (the no-value mark) was never set.
        const double date = rec.CalibDate(g);
        r << rec.GasName(g) << LevelText(rec.Warning(g), rec, g) << LevelText(rec.Alarm(g), rec, g)
          << LevelText(rec.Stel(g), rec, g) << LevelText(rec.Twa(g), rec, g)
          << LevelText(rec.AutoCalib(g), rec, g)
          << (date > 0 ? DaysToDateTime(date).toString(kDateFormat) : none)
          << LevelText(rec.CalibBefore(g), rec, g) << LevelText(rec.CalibAfter(g), rec, g);
    }
    // Station k is written under the header title Station k+1.
    for (int k = 0; k < Rec::StationCount; ++k)
        r << rec.StationList(k);
    r << OnOff(rec.Confirmation());
    return r;
}

bool AppendSettingRecord(const clsInstrument &record, SettingRecordKind kind, const QString &folder,
                         const QString &suffix, const QDateTime &now, QString *error)
{
    // The file name is joined to the folder. The header is built in the active language on every
    // call, but it is written only when the file is created or empty.
    const QString path = QDir(folder).filePath(SettingRecordFileName(suffix));
    return AppendCsvRows(path, SettingRecordHeader(), {SettingRecordRow(record, kind, now)}, error);
}
