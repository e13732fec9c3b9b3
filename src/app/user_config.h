#pragma once
// The user configuration file "KQ7300UserConfig.ini" and the settings it
// carries from run to run: link timing, the serial-log switch, the shared
// font, window geometry, calibration wait times, the default settings offered
// for new instruments (DefaultSettings), the selectable gas types per channel
// (GasTypeTable) and the stored password. Also the two gas utilities that
// work on these tables: ApplyGasType and IsAtWarningLevel.
//
// Calling order at start: ApplyInitialConfigValues(), then ReadUserConfig(),
// then hand LinkTimeoutSeconds() and Retry to the link. WriteUserConfig() at
// the very end.

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>

class clsInstrument;

inline constexpr const char *UserConfigFileName = "KQ7300UserConfig.ini";

// Colours are stored as 32-bit values with red in the low byte, then green,
// then blue.
constexpr qint32 RgbColor(int red, int green, int blue)
{
    return qint32(red) | (qint32(green) << 8) | (qint32(blue) << 16);
}

inline constexpr qint16 DefaultFleetDueDays = 7;

struct UserSettings
{
    qint32 ExecuteCount = 0;                 // "Execute Count"
    bool SerialLogOn = false;                // "Serial Log File"
    QString FactoryRecordSuffix;             // "Factory Record Suffix"
    qint16 IrdaPortNumber = 0;               // "IrCOMM Num" (written only)
    QString CommSettings = QStringLiteral("921600,n,8,1");  // "COMM Settings" (written only)
    qint16 Timeout = 3;                      // link time-out in seconds
    qint16 Delay = 0;                        // inter-command delay (carried only)
    qint16 Retry = 3;                        // link retry count
    bool ChecksumCheck = true;               // compare reply checksums
    bool AutoLoad = false;                   // carried only
    bool AutoRemove = false;                 // carried only
    qint16 CalDueWarningDays = 0;            // "LIMITDAYS"
    // The history database: a file path or a postgresql:// URL, never a
    // password; empty: kq7300.sqlite in the working folder. "Database"
    QString Database;
    // Days before the calibration due date an instrument counts as due. "Fleet Due Days"
    qint16 FleetDueDays = DefaultFleetDueDays;
    // The site template every read is compared with (a setting file); empty: none. "Site Template"
    QString SiteTemplate;
    // The bump test's applied concentrations of the cylinder in hand, per
    // channel; -101: the instrument's span value. "Bump Gas"
    std::array<float, 5> BumpGas{-101, -101, -101, -101, -101};
    std::array<float, 5> CalibRange{50, 12, 25, 50, 0};  // 4 used, carried only
    float ConversionFactor = 0.05f;          // LEL to volume
    bool ConversionDisplay = false;          // carried only
    std::array<QString, 2> ConversionUnits{QStringLiteral("%LEL"), QStringLiteral("VOL%")};
    qint16 WindowState = 0;                  // 0 normal, 2 maximised
    float WindowWidth = 11640;               // twips
    float WindowHeight = 9285;               // twips
    float PrintDataLineWidth = 1;            // carried only
    float PrintScaleLineWidth = 1;           // carried only
    qint16 CalUnitOnWait = 45;               // seconds, carried only
    qint16 CalSpanOnWait = 90;
    qint16 CalSpanOffWait = 45;
    bool ShowCompletely = true;              // carried only
    qint16 TrendSearchBefore = -30;          // carried only
    qint16 TrendSearchAfter = 45;
    std::array<bool, 6> GasLocked{};         // per gas: lock the grid's check box
    std::array<float, 5> FactoryAutoCal{50, 12, 10, 100, 50};
    std::array<qint32, 5> GraphColor{RgbColor(255, 255, 0), RgbColor(0, 128, 255),
                                     RgbColor(128, 64, 64), RgbColor(255, 0, 0), 0};
};

// One selectable gas type of a channel.
struct GasTypeEntry
{
    bool Enabled = false;
    QString Name;
    bool Locked = false;
    QString Unit;
    float FullScale = 0;
    float Digit = 0;      // display resolution
    qint16 Points = 0;    // decimal places
    float Warning = 0;
    float Alarm = 0;
    float Stel = 0;
    float Twa = 0;
    float Ratio = 0;      // not in the file
    float AutoCal = 0;
    qint32 Zero = 0;      // not in the file
};

inline constexpr int GasTypeChannels = 6;   // channel index 0..5
inline constexpr int GasTypesPerChannel = 17;  // type index 0..16
using GasTypeTableArray =
    std::array<std::array<GasTypeEntry, GasTypesPerChannel>, GasTypeChannels>;

// The program-wide settings, default record and gas type table.
UserSettings &Config();
clsInstrument &DefaultSettings();
GasTypeTableArray &GasTypeTable();

// Back to the state before start-up: settings at their initial values, a
// cleared default record, an empty gas type table.
void ResetConfigState();

// The built-in gas type table: every entry disabled and empty, then the
// standard gases of each channel enabled.
void FillBuiltInGasTypes();

// The initial values the main window sets before the file is read: factory
// auto-calibration values of channels 0..3 cleared, the built-in gas types,
// graph colours, font size 9, the built-in gas defaults of DefaultSettings for
// every gas that has no full scale yet, calibration wait times where 0, the
// password fallback when the password is empty, retry 3, time-out 3 and the
// trend-search values.
void ApplyInitialConfigValues();

// Path of the configuration file in the working folder.
QString UserConfigPath();

// Reads the configuration file; settings not in the file keep their values.
// A missing file changes nothing. A line that cannot be used is skipped
// (what it set before the fault stays). Returns whether the file was read.
bool ReadUserConfig();
bool ReadUserConfig(const QString &path);
// The same on the file's bytes, already read.
void ReadUserConfigData(const QByteArray &data);

// Rewrites the configuration file completely (atomically). lastUpdate is the
// time shown in the header. Returns false and fills error when it could not
// be written; the old file then stays as it was.
bool WriteUserConfig();
bool WriteUserConfig(const QString &path, QString *error = nullptr);
bool WriteUserConfig(const QString &path, const QDateTime &lastUpdate,
                     QString *error = nullptr);
// The complete file content as written (UTF-8, CR LF line ends).
QByteArray UserConfigText(const QDateTime &lastUpdate);

// The time-out the link gets: the configured value clamped to 1..3276 s.
int LinkTimeoutSeconds();

// Password scrambling: every character becomes two letters from "F" upward.
QString ScrambleText(const QString &text);
// Reverse of ScrambleText; a single character left over is ignored. ok is
// false (and the result empty) when the text does not decode to characters.
QString UnscrambleText(const QString &text, bool *ok = nullptr);

// Switches gas channel `channel` (0..5) of `record` to gas type `type`
// (0..16). With the link connected, channels 0 and 4 take the gas data from
// the record's own sensor tables; otherwise from GasTypeTable. An index
// outside the tables changes nothing.
void ApplyGasType(int channel, int type, clsInstrument &record, bool linkConnected);

// Whether a reading reaches the warning level of the channel (at or below it
// for oxygen). Negative readings count as reaching it.
bool IsAtWarningLevel(int channel, float value, const clsInstrument &record);
