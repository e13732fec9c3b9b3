// Everything the simulated instrument remembers, as plain data, with its
// factory contents and a readable JSON form (load, save, round trip).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kqsim {

// A level, calibration value or reading that holds nothing.
constexpr double kNoValue = -101;

constexpr int kGasCount = 5;
constexpr int kStationCount = 256;
constexpr int kSensorRows = 2;       // linearisation rows 0..1
constexpr int kHcGasRows = 30;       // HC gas table rows 1..30
constexpr int kAnalogChannels = 8;

// Field widths on the wire.
constexpr int kSerialLength = 20;
constexpr int kIdLength = 16;
constexpr int kSpecNoLength = 10;
constexpr int kGasNameLength = 11;
constexpr int kTableNameLength = 10;
constexpr int kUnitLength = 4;

struct GasChannel
{
    QString name;
    bool enabled = false;
    double fullScale = 0;
    double step = 1;       // resolution of a reading
    int decimals = 0;      // decimals shown (those of the resolution)
    QString unit;
    double warning = kNoValue;
    double alarm = kNoValue;
    double stel = kNoValue;
    double twa = kNoValue;
    double autoCal = kNoValue; // span gas concentration
    double air = 0;            // clean-air reading the live value drifts around
    int zero = 0;              // zero flag (channels 0..3 on the wire)
    int overScale = 0;         // over-scale flag (channels 0..3 on the wire)
    int zeroRaw = 0;           // A/D count at the last zero
    int spanRaw = 0;           // A/D count at the last span
    QString calDate;           // "yyyy-MM-dd HH:mm:ss"; empty: never calibrated
    double calBefore = kNoValue;
    double calAfter = kNoValue;
    bool calFails = false;     // zero and span calibration of this channel fail
};

struct SensorRow
{
    QString name;
    double fullScale = 100;
    double step = 1;
    int decimals = 0;
    QString unit;
    int elemVol = 0;   // 0..65535
    float ratio = 0;
    std::array<float, 4> linear1{};  // a, b, c, d
    std::array<float, 4> linear2{};
};

struct State
{
    // identity
    QString serialNo;
    QString dummySerial;
    QString userId;
    QString stationId;
    QString specNo;
    QString specType = QStringLiteral("0");
    qint32 romNumber = 0;
    QString programSum;

    // instrument clock minus the host's local wall clock
    qint64 clockOffsetMs = 0;

    // general settings (one entry each in SettingTable())
    int hcMode = 0;
    int alarmMode = 0;
    int calLimit = 0;
    int intervals = 0;
    int dispCalLimit = 0;
    int calCheck = 0;
    int confirmation = 0;
    int logOverWrite = 0;
    int lcdBackLight = 0;
    int autoBackLight = 0;
    int alarmOnOff = 0;
    int stelTwaOnOff = 0;
    int alarmO2 = 0;
    int autoZero = 0;
    int demandZero = 0;
    int flowLevel = 0;
    int pressOffset = 0;
    // multi-field settings (GroupTable())
    int bumpTime = 0;
    int bumpThreshold = 0;
    int bumpFailCalTime = 0;
    int bumpFailAfter = 0;
    int lcBhMode = 0;
    int bhTime = 0;
    int lcBuzzer = 0;

    std::array<GasChannel, kGasCount> gases;
    QStringList stations; // kStationCount entries
    std::array<SensorRow, kSensorRows> sensorTable;
    std::array<SensorRow, kHcGasRows> hcGasTable; // index 0 is row 1

    std::array<int, kAnalogChannels> analog{};
    float adReal = 0;

    bool pump = false;
    QString ugValue = QStringLiteral("0");
    bool loggerCleared = false;   // logger area of FLASH and FRAM erased
    bool powerLogCleared = false; // power event area erased

    // A realistic instrument as delivered.
    static State Defaults();
    // What the default reset restores: general settings and alarm, STEL, TWA
    // and span levels; identity, clock, gas set-up, tables and calibration
    // history stay.
    void ApplyFactorySettings();

    QJsonObject ToJson() const;
    // Starts from Defaults() and takes every key present; false with a
    // message naming the offending key on a wrong type or a bad value.
    static bool FromJson(const QJsonObject &json, State *out, QString *error);

    bool SaveFile(const QString &path, QString *error) const;
    static bool LoadFile(const QString &path, State *out, QString *error);
};

// How a single-value setting travels.
enum class NumberForm { Dec, Hex, Flag01 };

struct SettingSpec
{
    const char *code;       // "XP"
    const char *key;        // JSON key
    int State::*member;
    NumberForm readForm;    // read reply and write echo
    NumberForm writeForm;   // field of a write
    int minValue;
    int maxValue;
    int factory;            // value after the default reset
};
const std::vector<SettingSpec> &SettingTable();

// Settings written and read together as several decimal fields.
struct GroupSpec
{
    const char *code;                     // "BU"
    std::vector<const char *> keys;
    std::vector<int State::*> members;
    std::vector<int> limits;              // each field 0 .. limit-1
    std::vector<int> factory;
};
const std::vector<GroupSpec> &GroupTable();

// Printable ASCII without "," (a comma would split the field on the wire).
bool IsWireText(const QString &text);

} // namespace kqsim
