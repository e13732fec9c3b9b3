/*
 * Declares clsInstrument as paired overloads: each item's name reads with no value argument and
 * writes with one. The storage is private fixed-size std::array members, sized by the public
 * constants. Each writable item pairs its value with a bool flag, reached through a Change_
 * accessor that reads or sets the flag without touching the value. Gas channels keep values and
 * flags together in the private Gas struct, and the alarm levels live in a separate six-slot
 * Levels array. Both sensor tables use the public SensorRow layout, whose const rows can be read
 * whole through LS_Row and LI_Row.
 */
#pragma once
// The in-memory image of one connected detector: identity, clock, the five
// gas channels with their alarm levels and calibration data, the general
// settings, the station list and the two sensor tables.
//
// Every setter of a value that can be written to the instrument raises that
// value's change flag; the write-all sequence sends only what is flagged.
// The record is a plain value type: copying it gives an independent copy.
//
// Index rules:
// - gas properties take g = 0..4; Warning, Alarm, Stel and Twa (and their
//   change flags) also take g = 5. Out of range: the getter returns the empty
//   value (0, "", false), the setter does nothing.
// - AnalogValue(i) 0..8, LimitValue(i) 0..5, StationList(k) 0..255: same rule.
// - sensor table rows (LS_*, Change_LSData) 0..1 and HC gas table rows
//   (LI_*) 0..30: an index outside the range throws std::out_of_range.

#include <QString>
#include <QtGlobal>
#include <array>

// Has no user-declared copy operations, so copying copies every member, flags included.
class clsInstrument
{
public:
    static constexpr int GasCount = 5;        // gas channels 0..4
    static constexpr int LevelSlots = 6;      // Warning/Alarm/Stel/Twa also keep index 5
    static constexpr int StationCount = 256;  // station list entries 0..255
    static constexpr int AnalogCount = 9;     // AnalogValue 0..8
    static constexpr int LimitCount = 6;      // LimitValue 0..5
    static constexpr int LsRows = 2;          // sensor table rows 0..1
    static constexpr int LiRows = 31;         // HC gas table rows 0..30
    // Length of the dash text that the getters and ClearDatas use for a blank ID or station entry.
    // Longer text is stored in full.
    static constexpr int IdLength = 16;       // UserID, StationID, station entries
    // Length of the dash text used for a blank serial number.
    static constexpr int SerialLength = 20;   // SerialNo, DummySerial

    // One row of the sensor table (LS_) or of the HC gas table (LI_).
    // elem_vol is 16-bit in the HC gas table; it is kept as 32 bits here and
    // truncated to 16 bits by the LI_elem_vol setter.
    struct SensorRow
    {
        QString Name;
        float FullScale = 0;
        float Digit = 0;
        qint16 Point = 0;
        QString Unit;
        // Kept at 32 bits so that LS rows hold full values. LI rows reach it only through a 16-bit
        // accessor.
        qint32 elem_vol = 0;
        float Ratio = 0;
        // Two sets of four coefficients per row, each read and written one by one through its own
        // accessor pair.
        double Linear1_a = 0, Linear1_b = 0, Linear1_c = 0, Linear1_d = 0;
        double Linear2_a = 0, Linear2_b = 0, Linear2_c = 0, Linear2_d = 0;
    };

    // Calls ClearDatas, so the values that ClearDatas resets start from its reset values, not the
    // zero initialisers below.
    clsInstrument();

    // Resets every member listed with a default (see the .cpp), then clears
    // every change flag. Members without a reset default keep their value.
    void ClearDatas();
    // Settings flag for every settings/gas/sensor-row flag (FlowLevel and
    // pressOffset untouched); identity flag for UserID, StationID, SerialNo and
    // all 256 station entries; Change_DummySerial always cleared.
    void SetChangeFlags(bool settings, bool identity);
    // Equivalent to SetChangeFlags(false, false). Change_FlowLevel, Change_pressOffset and the
    // slot-5 level flags keep their state.
    void ClearChangeFlags();

    // ---- identity (trimmed; blank becomes a run of "-" of the field length)
    QString UserID() const;
    // Each identity setter stores the normalised text and raises its own flag on every call.
    void UserID(const QString &value);
    QString StationID() const;
    void StationID(const QString &value);
    QString SerialNo() const;
    void SerialNo(const QString &value);
    QString DummySerial() const;
    void DummySerial(const QString &value);

    // These accessors set or clear a flag directly. The value and the other flags stay as they
    // are.
    bool Change_UserID() const { return m_chUserID; }
    void Change_UserID(bool v) { m_chUserID = v; }
    bool Change_StationID() const { return m_chStationID; }
    void Change_StationID(bool v) { m_chStationID = v; }
    bool Change_SerialNo() const { return m_chSerialNo; }
    void Change_SerialNo(bool v) { m_chSerialNo = v; }
    // SetChangeFlags always clears this flag, so only DummySerial's setter or this accessor can
    // raise it.
    bool Change_DummySerial() const { return m_chDummySerial; }
    void Change_DummySerial(bool v) { m_chDummySerial = v; }

    // ---- status values (no change flags)
    qint32 RomNumber() const { return m_RomNumber; }
    // Status values are plain fields: setters store as given and raise no flag. ClearDatas resets
    // only RomNumber, SUM, SysDate, SysDateOffset, MessageString and CommFlags of this group.
    void RomNumber(qint32 v) { m_RomNumber = v; }
    QString SUM() const { return m_SUM; }
    void SUM(const QString &v) { m_SUM = v; }
    double SysDate() const { return m_SysDate; }
    void SysDate(double v) { m_SysDate = v; }
    double SysDateOffset() const { return m_SysDateOffset; }
    void SysDateOffset(double v) { m_SysDateOffset = v; }
    // FailLine is never reset by ClearDatas.
    QString FailLine() const { return m_FailLine; }
    void FailLine(const QString &v) { m_FailLine = v; }
    QString MessageString() const { return m_MessageString; }
    void MessageString(const QString &v) { m_MessageString = v; }
    qint16 CommFlags() const { return m_CommFlags; }
    void CommFlags(qint16 v) { m_CommFlags = v; }
    qint16 ImportFlag() const { return m_ImportFlag; }
    void ImportFlag(qint16 v) { m_ImportFlag = v; }
    float AdrealValue() const { return m_AdrealValue; }
    void AdrealValue(float v) { m_AdrealValue = v; }
    // Checked against AnalogCount: a bad index reads 0 and the write is dropped.
    qint16 AnalogValue(int i) const;
    void AnalogValue(int i, qint16 v);
    // Checked against LimitCount, with the same empty-value rule.
    float LimitValue(int i) const;
    void LimitValue(int i, float v);
    qint16 FlowValue() const { return m_FlowValue; }
    // FlowValue has no change flag, unlike FlowLevel below, which is written to the instrument.
    void FlowValue(qint16 v) { m_FlowValue = v; }

    // ---- general settings (each setter raises its change flag)
    qint16 HcMode() const { return m_HcMode; }
    // Defined by the KQ_SETTING macro in the .cpp, as are the other setters of this group except
    // Intervals.
    void HcMode(qint16 v);
    qint16 AlarmMode() const { return m_AlarmMode; }
    void AlarmMode(qint16 v);
    qint16 Intervals() const { return m_Intervals; }
    void Intervals(qint16 v);  // raises Change_Interval only when the value differs
    qint16 DispCalLimit() const { return m_DispCalLimit; }
    void DispCalLimit(qint16 v);
    qint16 CalLimit() const { return m_CalLimit; }
    void CalLimit(qint16 v);
    qint16 CalCheck() const { return m_CalCheck; }
    void CalCheck(qint16 v);
    qint16 Confirmation() const { return m_Confirmation; }
    // ClearDatas does not reset Confirmation, though SetChangeFlags does include its flag.
    void Confirmation(qint16 v);
    qint16 LogOverWrite() const { return m_LogOverWrite; }
    void LogOverWrite(qint16 v);
    qint16 LcdBackLight() const { return m_LcdBackLight; }
    void LcdBackLight(qint16 v);
    qint16 autoBackLight() const { return m_autoBackLight; }
    void autoBackLight(qint16 v);
    qint16 AlarmOnOff() const { return m_AlarmOnOff; }
    void AlarmOnOff(qint16 v);
    qint16 StelTwaOnOff() const { return m_StelTwaOnOff; }
    void StelTwaOnOff(qint16 v);
    qint16 BumpTime() const { return m_BumpTime; }
    void BumpTime(qint16 v);
    qint16 BumpThreshold() const { return m_BumpThreshold; }
    void BumpThreshold(qint16 v);
    qint16 BumpFailCalTime() const { return m_BumpFailCalTime; }
    void BumpFailCalTime(qint16 v);
    qint16 BumpFailAfter() const { return m_BumpFailAfter; }
    void BumpFailAfter(qint16 v);
    qint16 LcBhMode() const { return m_LcBhMode; }
    void LcBhMode(qint16 v);
    qint16 BhTime() const { return m_BhTime; }
    void BhTime(qint16 v);
    qint16 LcBuzzer() const { return m_LcBuzzer; }
    void LcBuzzer(qint16 v);
    qint16 AlarmO2() const { return m_AlarmO2; }
    void AlarmO2(qint16 v);
    qint16 AutoZero() const { return m_AutoZero; }
    void AutoZero(qint16 v);
    qint16 DemandZero() const { return m_DemandZero; }
    void DemandZero(qint16 v);
    qint16 UseUserPassword() const { return m_UseUserPassword; }
    void UseUserPassword(qint16 v);
    QString UserPassword2() const { return m_UserPassword2; }
    // The password text is kept as given; ClearDatas resets it to a fixed four-digit text.
    void UserPassword2(const QString &v);
    QString SpecType() const { return m_SpecType; }
    void SpecType(const QString &v);
    QString SpecNo() const { return m_SpecNo; }
    // ClearDatas does not reset SpecNo; its flag follows SetChangeFlags.
    void SpecNo(const QString &v);
    qint32 FlowLevel() const { return m_FlowLevel; }
    // Its flag is raised by this setter and is otherwise changed only through Change_FlowLevel.
    void FlowLevel(qint32 v);
    qint16 pressOffset() const { return m_pressOffset; }
    // Like FlowLevel: neither ClearDatas nor SetChangeFlags touches the value or its flag.
    void pressOffset(qint16 v);

    bool Change_HCMode() const { return m_chHCMode; }
    // Each flag here is raised by the setter of the same item above, and cleared in bulk by
    // SetChangeFlags(false, …).
    void Change_HCMode(bool v) { m_chHCMode = v; }
    bool Change_AlarmMode() const { return m_chAlarmMode; }
    void Change_AlarmMode(bool v) { m_chAlarmMode = v; }
    bool Change_Interval() const { return m_chInterval; }
    void Change_Interval(bool v) { m_chInterval = v; }
    bool Change_DispCalLimit() const { return m_chDispCalLimit; }
    void Change_DispCalLimit(bool v) { m_chDispCalLimit = v; }
    bool Change_CalLimit() const { return m_chCalLimit; }
    void Change_CalLimit(bool v) { m_chCalLimit = v; }
    bool Change_CalCheck() const { return m_chCalCheck; }
    void Change_CalCheck(bool v) { m_chCalCheck = v; }
    bool Change_Confirmation() const { return m_chConfirmation; }
    void Change_Confirmation(bool v) { m_chConfirmation = v; }
    bool Change_LogOverWrite() const { return m_chLogOverWrite; }
    void Change_LogOverWrite(bool v) { m_chLogOverWrite = v; }
    bool Change_LcdBackLight() const { return m_chLcdBackLight; }
    void Change_LcdBackLight(bool v) { m_chLcdBackLight = v; }
    bool Change_autoBackLight() const { return m_chautoBackLight; }
    void Change_autoBackLight(bool v) { m_chautoBackLight = v; }
    bool Change_AlarmOnOff() const { return m_chAlarmOnOff; }
    void Change_AlarmOnOff(bool v) { m_chAlarmOnOff = v; }
    bool Change_StelTwaOnOff() const { return m_chStelTwaOnOff; }
    void Change_StelTwaOnOff(bool v) { m_chStelTwaOnOff = v; }
    bool Change_BumpTime() const { return m_chBumpTime; }
    void Change_BumpTime(bool v) { m_chBumpTime = v; }
    bool Change_BumpThreshold() const { return m_chBumpThreshold; }
    void Change_BumpThreshold(bool v) { m_chBumpThreshold = v; }
    bool Change_BumpFailCalTime() const { return m_chBumpFailCalTime; }
    void Change_BumpFailCalTime(bool v) { m_chBumpFailCalTime = v; }
    bool Change_BumpFailAfter() const { return m_chBumpFailAfter; }
    void Change_BumpFailAfter(bool v) { m_chBumpFailAfter = v; }
    bool Change_LcBhMode() const { return m_chLcBhMode; }
    void Change_LcBhMode(bool v) { m_chLcBhMode = v; }
    bool Change_BhTime() const { return m_chBhTime; }
    void Change_BhTime(bool v) { m_chBhTime = v; }
    bool Change_LcBuzzer() const { return m_chLcBuzzer; }
    void Change_LcBuzzer(bool v) { m_chLcBuzzer = v; }
    bool Change_AlarmO2() const { return m_chAlarmO2; }
    void Change_AlarmO2(bool v) { m_chAlarmO2 = v; }
    bool Change_AutoZero() const { return m_chAutoZero; }
    void Change_AutoZero(bool v) { m_chAutoZero = v; }
    bool Change_DemandZero() const { return m_chDemandZero; }
    void Change_DemandZero(bool v) { m_chDemandZero = v; }
    bool Change_UseUserPassword() const { return m_chUseUserPassword; }
    void Change_UseUserPassword(bool v) { m_chUseUserPassword = v; }
    bool Change_UserPassword2() const { return m_chUserPassword2; }
    void Change_UserPassword2(bool v) { m_chUserPassword2 = v; }
    bool Change_SpecType() const { return m_chSpecType; }
    void Change_SpecType(bool v) { m_chSpecType = v; }
    bool Change_SpecNo() const { return m_chSpecNo; }
    void Change_SpecNo(bool v) { m_chSpecNo = v; }
    bool Change_FlowLevel() const { return m_chFlowLevel; }
    // The only way to clear this flag once FlowLevel's setter has raised it, since the bulk calls
    // skip it.
    void Change_FlowLevel(bool v) { m_chFlowLevel = v; }
    bool Change_pressOffset() const { return m_chpressOffset; }
    // The same holds for pressOffset's flag.
    void Change_pressOffset(bool v) { m_chpressOffset = v; }

    // ---- station list, k = 0..255 (setter raises Change_StationList(k))
    QString StationList(int k) const;
    // The entry is stored as given, not trimmed. SetChangeFlags sets all 256 flags to its identity
    // argument.
    void StationList(int k, const QString &value);
    bool Change_StationList(int k) const;
    void Change_StationList(int k, bool v);

    // ---- gas channels
    QString GasName(int g) const;
    // Name and unit carry no change flag.
    void GasName(int g, const QString &v);
    bool GasEnabled(int g) const;
    void GasEnabled(int g, bool v);               // raises Change_GasEnable(g)
    float GasFullScale(int g) const;
    // Stored without a change flag. ClearDatas sets the marker value.
    void GasFullScale(int g, float v);
    float GasDesit(int g) const;                  // resolution step
    void GasDesit(int g, float v);
    qint16 GasPoint(int g) const;                 // decimals shown
    void GasPoint(int g, qint16 v);               // raises Change_GasPoint(g)
    QString GasUnit(int g) const;
    void GasUnit(int g, const QString &v);
    // Levels are backed by m_Levels, not by the Gas struct, which is why they accept the sixth
    // slot.
    float Warning(int g) const;                   // g = 0..5
    void Warning(int g, float v);                 // raises Change_Warn(g)
    float Alarm(int g) const;                     // g = 0..5
    void Alarm(int g, float v);                   // raises Change_Alarm(g)
    float Stel(int g) const;                      // g = 0..5
    void Stel(int g, float v);                    // raises Change_Stel(g)
    float Twa(int g) const;                       // g = 0..5
    void Twa(int g, float v);                     // raises Change_Twa(g)
    float AutoCalib(int g) const;                 // calibration gas concentration
    void AutoCalib(int g, float v);               // raises Change_AutoCal(g)
    // A double, but ClearDatas writes the float marker into it.
    double CalibDate(int g) const;
    void CalibDate(int g, double v);
    float CalibBefore(int g) const;
    void CalibBefore(int g, float v);
    float CalibAfter(int g) const;
    void CalibAfter(int g, float v);
    qint16 Zero(int g) const;
    void Zero(int g, qint16 v);                   // raises Change_Zero(g)
    qint16 OverScale(int g) const;
    void OverScale(int g, qint16 v);              // raises Change_OverScale(g)
    float Ratio(int g) const;
    void Ratio(int g, float v);                   // raises Change_Ratio(g)

    // One flag per channel per writable item. Flag accessors use the same range rule as values: a
    // bad g reads false and the write is ignored.
    bool Change_GasEnable(int g) const;
    void Change_GasEnable(int g, bool v);
    bool Change_GasPoint(int g) const;
    void Change_GasPoint(int g, bool v);
    // The level flags accept slot 5, though SetChangeFlags leaves slot 5 alone.
    bool Change_Warn(int g) const;                // g = 0..5
    void Change_Warn(int g, bool v);
    bool Change_Alarm(int g) const;               // g = 0..5
    void Change_Alarm(int g, bool v);
    bool Change_Stel(int g) const;                // g = 0..5
    void Change_Stel(int g, bool v);
    bool Change_Twa(int g) const;                 // g = 0..5
    void Change_Twa(int g, bool v);
    bool Change_AutoCal(int g) const;
    void Change_AutoCal(int g, bool v);
    bool Change_Zero(int g) const;
    void Change_Zero(int g, bool v);
    bool Change_OverScale(int g) const;
    void Change_OverScale(int g, bool v);
    bool Change_Ratio(int g) const;
    void Change_Ratio(int g, bool v);

    // ---- sensor table, rows 0..1 (every setter raises Change_LSData(r));
    //      out-of-range rows throw std::out_of_range
    const SensorRow &LS_Row(int r) const;
    QString LS_Name(int r) const;
    void LS_Name(int r, const QString &v);
    float LS_FullScale(int r) const;
    void LS_FullScale(int r, float v);
    float LS_Digit(int r) const;
    void LS_Digit(int r, float v);
    qint16 LS_Point(int r) const;
    void LS_Point(int r, qint16 v);
    QString LS_Unit(int r) const;
    void LS_Unit(int r, const QString &v);
    qint32 LS_elem_vol(int r) const;
    // Full 32-bit value. It also raises Change_LSData(r).
    void LS_elem_vol(int r, qint32 v);
    float LS_Ratio(int r) const;
    void LS_Ratio(int r, float v);
    double LS_Linear1_a(int r) const;
    void LS_Linear1_a(int r, double v);
    double LS_Linear1_b(int r) const;
    void LS_Linear1_b(int r, double v);
    double LS_Linear1_c(int r) const;
    void LS_Linear1_c(int r, double v);
    double LS_Linear1_d(int r) const;
    void LS_Linear1_d(int r, double v);
    double LS_Linear2_a(int r) const;
    void LS_Linear2_a(int r, double v);
    double LS_Linear2_b(int r) const;
    void LS_Linear2_b(int r, double v);
    double LS_Linear2_c(int r) const;
    void LS_Linear2_c(int r, double v);
    double LS_Linear2_d(int r) const;
    void LS_Linear2_d(int r, double v);
    // One flag per row. Any LS field setter raises it, and SetChangeFlags sets both rows to its
    // settings argument.
    bool Change_LSData(int r) const;
    void Change_LSData(int r, bool v);

    // ---- HC gas table, rows 0..30 (setters raise no flag);
    //      out-of-range rows throw std::out_of_range
    const SensorRow &LI_Row(int r) const;
    QString LI_Name(int r) const;
    void LI_Name(int r, const QString &v);
    float LI_FullScale(int r) const;
    void LI_FullScale(int r, float v);
    float LI_Digit(int r) const;
    void LI_Digit(int r, float v);
    qint16 LI_Point(int r) const;
    void LI_Point(int r, qint16 v);
    QString LI_Unit(int r) const;
    void LI_Unit(int r, const QString &v);
    qint16 LI_elem_vol(int r) const;
    // A 16-bit view of the row's 32-bit field. The getter narrows with a cast.
    void LI_elem_vol(int r, qint16 v);
    float LI_Ratio(int r) const;
    void LI_Ratio(int r, float v);
    double LI_Linear1_a(int r) const;
    void LI_Linear1_a(int r, double v);
    double LI_Linear1_b(int r) const;
    void LI_Linear1_b(int r, double v);
    double LI_Linear1_c(int r) const;
    void LI_Linear1_c(int r, double v);
    double LI_Linear1_d(int r) const;
    void LI_Linear1_d(int r, double v);
    double LI_Linear2_a(int r) const;
    void LI_Linear2_a(int r, double v);
    double LI_Linear2_b(int r) const;
    void LI_Linear2_b(int r, double v);
    double LI_Linear2_c(int r) const;
    void LI_Linear2_c(int r, double v);
    double LI_Linear2_d(int r) const;
    void LI_Linear2_d(int r, double v);

private:
    // One gas channel: values plus the change flags of its flagged items. m_Gas holds GasCount of
    // these.
    struct Gas
    {
        QString Name;
        bool Enabled = false;
        float FullScale = 0;
        float Desit = 0;
        qint16 Point = 0;
        QString Unit;
        float AutoCalib = 0;
        double CalibDate = 0;
        float CalibBefore = 0;
        float CalibAfter = 0;
        qint16 Zero = 0;
        qint16 OverScale = 0;
        float Ratio = 0;
        // No flag for Name, FullScale, Desit, Unit or the calibration values: their setters store
        // without marking.
        bool chEnable = false, chPoint = false, chAutoCal = false, chZero = false,
             chOverScale = false, chRatio = false;
    };
    // Kept apart from Gas because m_Levels has one more slot than m_Gas.
    struct Levels
    {
        float Warning = 0, Alarm = 0, Stel = 0, Twa = 0;
        bool chWarn = false, chAlarm = false, chStel = false, chTwa = false;
    };

    // Mutable row access behind the setters. It throws std::out_of_range like the const forms.
    SensorRow &lsRow(int r);
    SensorRow &liRow(int r);

    // identity
    QString m_UserID, m_StationID, m_SerialNo, m_DummySerial;
    // Raised by the identity setters; set in bulk by SetChangeFlags.
    bool m_chUserID = false, m_chStationID = false, m_chSerialNo = false,
         m_chDummySerial = false;

    // status
    qint32 m_RomNumber = 0;
    QString m_SUM;
    double m_SysDate = 0, m_SysDateOffset = 0;
    QString m_FailLine, m_MessageString;
    qint16 m_CommFlags = 0, m_ImportFlag = 0;
    float m_AdrealValue = 0;
    // Value-initialised, so every entry starts at 0. ClearDatas never resets these arrays.
    std::array<qint16, AnalogCount> m_AnalogValue{};
    std::array<float, LimitCount> m_LimitValue{};
    qint16 m_FlowValue = 0;

    // general settings
    qint16 m_HcMode = 0, m_AlarmMode = 0, m_Intervals = 0, m_DispCalLimit = 0,
           m_CalLimit = 0, m_CalCheck = 0, m_Confirmation = 0, m_LogOverWrite = 0,
           m_LcdBackLight = 0, m_autoBackLight = 0, m_AlarmOnOff = 0,
           m_StelTwaOnOff = 0, m_BumpTime = 0, m_BumpThreshold = 0,
           m_BumpFailCalTime = 0, m_BumpFailAfter = 0, m_LcBhMode = 0, m_BhTime = 0,
           m_LcBuzzer = 0, m_AlarmO2 = 0, m_AutoZero = 0, m_DemandZero = 0,
           m_UseUserPassword = 0, m_pressOffset = 0;
    // Default-constructed empty. ClearDatas resets the first two but not m_SpecNo.
    QString m_UserPassword2, m_SpecType, m_SpecNo;
    qint32 m_FlowLevel = 0;
    // m_chFlowLevel and m_chpressOffset are the only flags here that SetChangeFlags does not
    // touch.
    bool m_chHCMode = false, m_chAlarmMode = false, m_chInterval = false,
         m_chDispCalLimit = false, m_chCalLimit = false, m_chCalCheck = false,
         m_chConfirmation = false, m_chLogOverWrite = false, m_chLcdBackLight = false,
         m_chautoBackLight = false, m_chAlarmOnOff = false, m_chStelTwaOnOff = false,
         m_chBumpTime = false, m_chBumpThreshold = false, m_chBumpFailCalTime = false,
         m_chBumpFailAfter = false, m_chLcBhMode = false, m_chBhTime = false,
         m_chLcBuzzer = false, m_chAlarmO2 = false, m_chAutoZero = false,
         m_chDemandZero = false, m_chUseUserPassword = false,
         m_chUserPassword2 = false, m_chSpecType = false, m_chSpecNo = false,
         m_chFlowLevel = false, m_chpressOffset = false;

    // station list
    std::array<QString, StationCount> m_StationList;
    // Starts all false. SetChangeFlags fills it with its identity argument.
    std::array<bool, StationCount> m_chStationList{};

    // gas channels
    std::array<Gas, GasCount> m_Gas;
    // Index 5 is the extra level slot that gasIndex would refuse.
    std::array<Levels, LevelSlots> m_Levels;

    // sensor tables
    std::array<SensorRow, LsRows> m_LS;
    // One flag per LS row. There is no matching array for the LI table.
    std::array<bool, LsRows> m_chLSData{};
    // Rows start with empty names and zero values, and ClearDatas leaves them alone.
    std::array<SensorRow, LiRows> m_LI;
};
