/*
 * Implements clsInstrument's accessors. Fixed arrays sit behind index-checked getters and setters,
 * and macros stamp out the repetitive pairs. Setters for writable values raise the item's change
 * flag. ClearDatas writes reset values straight into the members and then drops the flags through
 * SetChangeFlags(false, false). Gas channels, levels, status arrays and the station list answer a
 * bad index quietly, while the two sensor tables throw std::out_of_range.
 */
#include "instrument.h"

#include <stdexcept>

namespace {

// Marker that ClearDatas writes into unset gas and level values. kNoPoint is the same number as an
// integer, for GasPoint.
constexpr float kNoValue = -101.0f;
constexpr qint16 kNoPoint = -101;

// Trimmed text; blank becomes a run of "-" as long as the field.
QString normaliseId(const QString &text, int length)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QString(length, QLatin1Char('-')) : t;
}

// Levels get the wider check because m_Levels has LevelSlots (6) entries against GasCount (5) in
// m_Gas.
bool gasIndex(int g) { return g >= 0 && g < clsInstrument::GasCount; }
bool levelIndex(int g) { return g >= 0 && g < clsInstrument::LevelSlots; }

} // namespace

clsInstrument::clsInstrument()
{
    // Members that ClearDatas leaves alone start from their in-class
    // defaults; the sensor tables start with empty names.
    ClearDatas();
}

// Members not touched here keep their values: FailLine, ImportFlag, AdrealValue, the analog and
// limit arrays, FlowValue, Confirmation, SpecNo, FlowLevel, pressOffset and both sensor tables.
void clsInstrument::ClearDatas()
{
    // One text shared by every cleared ID and station entry: a record is
    // cleared often, and 256 copies of the same dashes need no allocation.
    static const QString noId(IdLength, QLatin1Char('-'));
    m_UserID = noId;
    m_StationID = noId;
    static const QString noSerial(SerialLength, QLatin1Char('-'));
    m_SerialNo = noSerial;
    m_DummySerial = noSerial;
    m_RomNumber = 0;
    m_SUM.clear();
    m_SysDate = 0;
    m_SysDateOffset = 0;
    m_MessageString.clear();
    m_CommFlags = 0;

    m_HcMode = 0;
    m_AlarmMode = 0;
    m_Intervals = 0;
    m_DispCalLimit = 0;
    // CalLimit, LcdBackLight, autoBackLight, AlarmOnOff, StelTwaOnOff, BumpThreshold,
    // BumpFailAfter and AlarmO2 reset to 1, and BumpTime to 2. A new record therefore does not
    // hold the header's zero initialisers for these.
    m_CalLimit = 1;
    m_CalCheck = 0;
    m_LogOverWrite = 0;
    m_LcdBackLight = 1;
    m_autoBackLight = 1;
    m_AlarmOnOff = 1;
    m_StelTwaOnOff = 1;
    m_BumpTime = 2;
    m_BumpThreshold = 1;
    m_BumpFailCalTime = 0;
    m_BumpFailAfter = 1;
    m_LcBhMode = 0;
    m_BhTime = 0;
    m_LcBuzzer = 0;
    m_AlarmO2 = 1;
    m_AutoZero = 0;
    m_DemandZero = 0;
    m_UseUserPassword = 0;
    // SpecNo is missing from this reset and keeps whatever it held.
    m_UserPassword2 = QStringLiteral("0000");
    m_SpecType = QStringLiteral("0");

    for (QString &s : m_StationList)
        s = noId;
    // Entry 0 already holds the shared dash text, so StationID ends up the same as the line above
    // set it.
    m_StationID = m_StationList[0];

    // Desit, Zero and OverScale reset to 0. The other numeric fields take the marker, and name and
    // unit become empty.
    for (Gas &gas : m_Gas) {
        gas.Name.clear();
        gas.Enabled = false;
        gas.FullScale = kNoValue;
        gas.Desit = 0;
        gas.Point = kNoPoint;
        gas.Unit.clear();
        gas.AutoCalib = kNoValue;
        gas.CalibDate = kNoValue;
        gas.CalibBefore = kNoValue;
        gas.CalibAfter = kNoValue;
        gas.Zero = 0;
        gas.OverScale = 0;
        gas.Ratio = kNoValue;
    }
    // Slot 5 of the levels is storage only; it is reset with the channels.
    for (Levels &lv : m_Levels) {
        lv.Warning = kNoValue;
        lv.Alarm = kNoValue;
        lv.Stel = kNoValue;
        lv.Twa = kNoValue;
    }

    // Must come after the direct member writes above. Change_FlowLevel and Change_pressOffset are
    // outside SetChangeFlags, so they survive this call.
    ClearChangeFlags();
}

// Two groups of flags. `identity` covers UserID, StationID, SerialNo and every station entry;
// `settings` covers the general settings, SpecNo, every gas channel flag, the level flags of slots
// 0..4 and both sensor-row flags. Example: SetChangeFlags(true, false) marks every setting for
// writing and leaves identity unmarked.
void clsInstrument::SetChangeFlags(bool settings, bool identity)
{
    m_chUserID = identity;
    m_chStationID = identity;
    m_chSerialNo = identity;
    m_chStationList.fill(identity);
    // Cleared whichever arguments are given. Only DummySerial's own setter or Change_DummySerial
    // can raise it.
    m_chDummySerial = false;

    m_chHCMode = m_chAlarmMode = m_chInterval = m_chDispCalLimit = settings;
    m_chCalLimit = m_chCalCheck = m_chConfirmation = m_chLogOverWrite = settings;
    m_chLcdBackLight = m_chautoBackLight = m_chAlarmOnOff = m_chStelTwaOnOff = settings;
    m_chBumpTime = m_chBumpThreshold = m_chBumpFailCalTime = m_chBumpFailAfter = settings;
    m_chLcBhMode = m_chBhTime = m_chLcBuzzer = m_chAlarmO2 = settings;
    m_chAutoZero = m_chDemandZero = m_chUseUserPassword = m_chUserPassword2 = settings;
    m_chSpecType = m_chSpecNo = settings;
    // Change_FlowLevel and Change_pressOffset are set only by their setters.

    m_chLSData.fill(settings);
    // The loop runs to GasCount, so the four level flags of slot 5 are never set or cleared here.
    for (int g = 0; g < GasCount; ++g) {
        Gas &gas = m_Gas[g];
        gas.chEnable = gas.chPoint = gas.chAutoCal = gas.chRatio = settings;
        gas.chZero = gas.chOverScale = settings;
        Levels &lv = m_Levels[g];
        lv.chWarn = lv.chAlarm = lv.chStel = lv.chTwa = settings;
    }
}

void clsInstrument::ClearChangeFlags()
{
    SetChangeFlags(false, false);
}

// ---- identity

QString clsInstrument::UserID() const { return normaliseId(m_UserID, IdLength); }
void clsInstrument::UserID(const QString &value)
{
    // The stored value is already normalised. The flag rises on every call, even when the text is
    // unchanged.
    m_UserID = normaliseId(value, IdLength);
    m_chUserID = true;
}
QString clsInstrument::StationID() const { return normaliseId(m_StationID, IdLength); }
void clsInstrument::StationID(const QString &value)
{
    m_StationID = normaliseId(value, IdLength);
    m_chStationID = true;
}
QString clsInstrument::SerialNo() const { return normaliseId(m_SerialNo, SerialLength); }
void clsInstrument::SerialNo(const QString &value)
{
    m_SerialNo = normaliseId(value, SerialLength);
    m_chSerialNo = true;
}
QString clsInstrument::DummySerial() const { return normaliseId(m_DummySerial, SerialLength); }
// Normalised to SerialLength, like SerialNo.
void clsInstrument::DummySerial(const QString &value)
{
    m_DummySerial = normaliseId(value, SerialLength);
    m_chDummySerial = true;
}

// ---- status arrays

qint16 clsInstrument::AnalogValue(int i) const
{
    // Negative indexes fall outside the check too and read 0.
    return (i >= 0 && i < AnalogCount) ? m_AnalogValue[i] : qint16(0);
}
void clsInstrument::AnalogValue(int i, qint16 v)
{
    if (i >= 0 && i < AnalogCount)
        m_AnalogValue[i] = v;
}
float clsInstrument::LimitValue(int i) const
{
    return (i >= 0 && i < LimitCount) ? m_LimitValue[i] : 0.0f;
}
void clsInstrument::LimitValue(int i, float v)
{
    if (i >= 0 && i < LimitCount)
        m_LimitValue[i] = v;
}

// ---- general settings

#define KQ_SETTING(Name, Type, Flag)                                                     \
    void clsInstrument::Name(Type v)                                                     \
    {                                                                                    \
        m_##Name = v;                                                                    \
        m_ch##Flag = true;                                                               \
    }

// Each line defines the setter for m_<Name>, which raises m_ch<Flag> on every call, even when the
// value is the same. The getters are inline in the header.
KQ_SETTING(HcMode, qint16, HCMode)
KQ_SETTING(AlarmMode, qint16, AlarmMode)
KQ_SETTING(DispCalLimit, qint16, DispCalLimit)
KQ_SETTING(CalLimit, qint16, CalLimit)
KQ_SETTING(CalCheck, qint16, CalCheck)
KQ_SETTING(Confirmation, qint16, Confirmation)
KQ_SETTING(LogOverWrite, qint16, LogOverWrite)
KQ_SETTING(LcdBackLight, qint16, LcdBackLight)
KQ_SETTING(autoBackLight, qint16, autoBackLight)
KQ_SETTING(AlarmOnOff, qint16, AlarmOnOff)
KQ_SETTING(StelTwaOnOff, qint16, StelTwaOnOff)
KQ_SETTING(BumpTime, qint16, BumpTime)
KQ_SETTING(BumpThreshold, qint16, BumpThreshold)
KQ_SETTING(BumpFailCalTime, qint16, BumpFailCalTime)
KQ_SETTING(BumpFailAfter, qint16, BumpFailAfter)
KQ_SETTING(LcBhMode, qint16, LcBhMode)
KQ_SETTING(BhTime, qint16, BhTime)
KQ_SETTING(LcBuzzer, qint16, LcBuzzer)
KQ_SETTING(AlarmO2, qint16, AlarmO2)
KQ_SETTING(AutoZero, qint16, AutoZero)
KQ_SETTING(DemandZero, qint16, DemandZero)
KQ_SETTING(UseUserPassword, qint16, UseUserPassword)
KQ_SETTING(UserPassword2, const QString &, UserPassword2)
KQ_SETTING(SpecType, const QString &, SpecType)
KQ_SETTING(SpecNo, const QString &, SpecNo)
KQ_SETTING(FlowLevel, qint32, FlowLevel)
KQ_SETTING(pressOffset, qint16, pressOffset)

#undef KQ_SETTING

void clsInstrument::Intervals(qint16 v)
{
    // Unlike the macro setters, an equal value leaves the flag untouched rather than clearing it.
    // Example: with m_Intervals at 5, setting 5 changes nothing; setting 6 raises the flag.
    if (v != m_Intervals)
        m_chInterval = true;
    m_Intervals = v;
}

// ---- station list

QString clsInstrument::StationList(int k) const
{
    // Returns the stored text as it is, with no dash normalisation. An out-of-range k gives an
    // empty QString.
    return (k >= 0 && k < StationCount) ? m_StationList[k] : QString();
}
void clsInstrument::StationList(int k, const QString &value)
{
    if (k < 0 || k >= StationCount)
        return;
    // Stored without trimming or normalising, unlike StationID.
    m_StationList[k] = value;
    m_chStationList[k] = true;
}
bool clsInstrument::Change_StationList(int k) const
{
    // The range test comes first, so a bad k never indexes the array.
    return k >= 0 && k < StationCount && m_chStationList[k];
}
void clsInstrument::Change_StationList(int k, bool v)
{
    if (k >= 0 && k < StationCount)
        m_chStationList[k] = v;
}

// ---- gas channels

#define KQ_GAS_VALUE(Name, Type, Member, Empty)                                          \
    Type clsInstrument::Name(int g) const { return gasIndex(g) ? m_Gas[g].Member : Empty; } \
    void clsInstrument::Name(int g, Type v)                                              \
    {                                                                                    \
        if (gasIndex(g))                                                                 \
            m_Gas[g].Member = v;                                                         \
    }

// Like KQ_GAS_VALUE, but a successful write also raises the channel's flag. An out-of-range write
// changes neither value nor flag.
#define KQ_GAS_FLAGGED(Name, Type, Member, Empty, Flag)                                  \
    Type clsInstrument::Name(int g) const { return gasIndex(g) ? m_Gas[g].Member : Empty; } \
    void clsInstrument::Name(int g, Type v)                                              \
    {                                                                                    \
        if (gasIndex(g)) {                                                               \
            m_Gas[g].Member = v;                                                         \
            m_Gas[g].Flag = true;                                                        \
        }                                                                                \
    }

// Reads and writes one channel's flag directly, leaving the value alone. A bad g reads false.
#define KQ_GAS_FLAG(Name, Flag)                                                          \
    bool clsInstrument::Name(int g) const { return gasIndex(g) && m_Gas[g].Flag; }      \
    void clsInstrument::Name(int g, bool v)                                              \
    {                                                                                    \
        if (gasIndex(g))                                                                 \
            m_Gas[g].Flag = v;                                                           \
    }

// Uses levelIndex (0..5) for the value and for its flag, so slot 5 works through these accessors
// even though the bulk flag setter skips it.
#define KQ_LEVEL(Name, Member, FlagName, Flag)                                           \
    float clsInstrument::Name(int g) const { return levelIndex(g) ? m_Levels[g].Member : 0.0f; } \
    void clsInstrument::Name(int g, float v)                                             \
    {                                                                                    \
        if (levelIndex(g)) {                                                             \
            m_Levels[g].Member = v;                                                      \
            m_Levels[g].Flag = true;                                                     \
        }                                                                                \
    }                                                                                    \
    bool clsInstrument::FlagName(int g) const { return levelIndex(g) && m_Levels[g].Flag; } \
    void clsInstrument::FlagName(int g, bool v)                                          \
    {                                                                                    \
        if (levelIndex(g))                                                               \
            m_Levels[g].Flag = v;                                                        \
    }

// QString members take const QString & in the setters.
QString clsInstrument::GasName(int g) const { return gasIndex(g) ? m_Gas[g].Name : QString(); }
// Name and unit carry no change flag, so setting them never marks anything for writing.
void clsInstrument::GasName(int g, const QString &v)
{
    if (gasIndex(g))
        m_Gas[g].Name = v;
}
QString clsInstrument::GasUnit(int g) const { return gasIndex(g) ? m_Gas[g].Unit : QString(); }
void clsInstrument::GasUnit(int g, const QString &v)
{
    if (gasIndex(g))
        m_Gas[g].Unit = v;
}

// Enabled, Point, AutoCalib, Zero, OverScale and Ratio raise flags. FullScale, Desit, CalibDate,
// CalibBefore and CalibAfter are stored without one.
KQ_GAS_FLAGGED(GasEnabled, bool, Enabled, false, chEnable)
KQ_GAS_VALUE(GasFullScale, float, FullScale, 0.0f)
KQ_GAS_VALUE(GasDesit, float, Desit, 0.0f)
KQ_GAS_FLAGGED(GasPoint, qint16, Point, qint16(0), chPoint)
KQ_GAS_FLAGGED(AutoCalib, float, AutoCalib, 0.0f, chAutoCal)
KQ_GAS_VALUE(CalibDate, double, CalibDate, 0.0)
KQ_GAS_VALUE(CalibBefore, float, CalibBefore, 0.0f)
KQ_GAS_VALUE(CalibAfter, float, CalibAfter, 0.0f)
KQ_GAS_FLAGGED(Zero, qint16, Zero, qint16(0), chZero)
KQ_GAS_FLAGGED(OverScale, qint16, OverScale, qint16(0), chOverScale)
KQ_GAS_FLAGGED(Ratio, float, Ratio, 0.0f, chRatio)

KQ_GAS_FLAG(Change_GasEnable, chEnable)
KQ_GAS_FLAG(Change_GasPoint, chPoint)
KQ_GAS_FLAG(Change_AutoCal, chAutoCal)
KQ_GAS_FLAG(Change_Zero, chZero)
KQ_GAS_FLAG(Change_OverScale, chOverScale)
KQ_GAS_FLAG(Change_Ratio, chRatio)

KQ_LEVEL(Warning, Warning, Change_Warn, chWarn)
KQ_LEVEL(Alarm, Alarm, Change_Alarm, chAlarm)
KQ_LEVEL(Stel, Stel, Change_Stel, chStel)
KQ_LEVEL(Twa, Twa, Change_Twa, chTwa)

#undef KQ_GAS_VALUE
#undef KQ_GAS_FLAGGED
#undef KQ_GAS_FLAG
#undef KQ_LEVEL

// ---- sensor tables

clsInstrument::SensorRow &clsInstrument::lsRow(int r)
{
    // Mutable row access behind every LS setter. It throws before anything is written.
    if (r < 0 || r >= LsRows)
        throw std::out_of_range("sensor table row out of range");
    return m_LS[r];
}
const clsInstrument::SensorRow &clsInstrument::LS_Row(int r) const
{
    if (r < 0 || r >= LsRows)
        throw std::out_of_range("sensor table row out of range");
    return m_LS[r];
}
clsInstrument::SensorRow &clsInstrument::liRow(int r)
{
    if (r < 0 || r >= LiRows)
        throw std::out_of_range("HC gas table row out of range");
    return m_LI[r];
}
const clsInstrument::SensorRow &clsInstrument::LI_Row(int r) const
{
    if (r < 0 || r >= LiRows)
        throw std::out_of_range("HC gas table row out of range");
    return m_LI[r];
}

bool clsInstrument::Change_LSData(int r) const
{
    // Called only for its throw, so the index on the next line is known to be valid.
    LS_Row(r);  // range check
    return m_chLSData[r];
}
void clsInstrument::Change_LSData(int r, bool v)
{
    // Same range check through the mutable accessor. The value is discarded.
    lsRow(r);
    m_chLSData[r] = v;
}

// The setter calls lsRow first, so a bad row throws before m_chLSData[r] is touched.
#define KQ_LS_FIELD(Field, Type, Arg)                                                    \
    Type clsInstrument::LS_##Field(int r) const { return LS_Row(r).Field; }             \
    void clsInstrument::LS_##Field(int r, Arg v)                                         \
    {                                                                                    \
        lsRow(r).Field = v;                                                              \
        m_chLSData[r] = true;                                                            \
    }

// The LI setters raise no flag, because this table has no per-row flag array.
#define KQ_LI_FIELD(Field, Type, Arg)                                                    \
    Type clsInstrument::LI_##Field(int r) const { return LI_Row(r).Field; }             \
    void clsInstrument::LI_##Field(int r, Arg v) { liRow(r).Field = v; }

// Lists the shared SensorRow fields once, as (field, return type, parameter type), and both field
// macros expand it. elem_vol is left out because the two tables give it different types.
#define KQ_TABLE_FIELDS(M)                                                               \
    M(Name, QString, const QString &)                                                    \
    M(FullScale, float, float)                                                           \
    M(Digit, float, float)                                                               \
    M(Point, qint16, qint16)                                                             \
    M(Unit, QString, const QString &)                                                    \
    M(Ratio, float, float)                                                               \
    M(Linear1_a, double, double)                                                         \
    M(Linear1_b, double, double)                                                         \
    M(Linear1_c, double, double)                                                         \
    M(Linear1_d, double, double)                                                         \
    M(Linear2_a, double, double)                                                         \
    M(Linear2_b, double, double)                                                         \
    M(Linear2_c, double, double)                                                         \
    M(Linear2_d, double, double)

KQ_TABLE_FIELDS(KQ_LS_FIELD)
KQ_TABLE_FIELDS(KQ_LI_FIELD)

KQ_LS_FIELD(elem_vol, qint32, qint32)

qint16 clsInstrument::LI_elem_vol(int r) const { return qint16(LI_Row(r).elem_vol); }
// The parameter is already 16-bit, so a value set here fits and the getter's narrowing returns it
// unchanged.
void clsInstrument::LI_elem_vol(int r, qint16 v) { liRow(r).elem_vol = v; }

#undef KQ_LS_FIELD
#undef KQ_LI_FIELD
#undef KQ_TABLE_FIELDS
