#pragma once
// One event of an instrument's history: a read, a write, a calibration run, a
// service operation, a logger download or a bump test, with who did it, where
// and when, and what the instrument held. Events carry a unique id so that
// delivering one twice (a spooled event, a CSV row imported again) stores it
// once.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

class clsInstrument;
struct CalibrationRun;
struct BumpRun;
enum class SettingRecordKind;

enum class HistoryEventKind { Read, Write, WriteID, Calibration, Service, Download, Bump };

// The kind's stored word: "read", "write", "write-id", "calibration",
// "service", "download", "bump".
QString HistoryEventKindWord(HistoryEventKind kind);
// False for a word that names no kind.
bool HistoryEventKindFromWord(const QString &word, HistoryEventKind *kind);

constexpr double NoHistoryValue = std::numeric_limits<double>::quiet_NaN();

// One channel of a calibration run or bump test.
struct HistoryChannel {
    int channel = 0;                        // 1 to 5
    QString gas;                            // gas caption as the record shows it
    double spanGas = NoHistoryValue;        // span gas (calibration) or applied gas (bump)
    double before = NoHistoryValue;         // reading before ("as found")
    double after = NoHistoryValue;          // reading after ("as left")
    bool ok = false;
    // The instrument's last-calibration date read back after the run, empty
    // when it was not read back.
    QDateTime lastCalibration;
    double peak = NoHistoryValue;           // bump test: highest reading seen
    double secondsToPass = NoHistoryValue;  // bump test
    double freshAir = NoHistoryValue;       // bump test: fresh-air reading
};

struct HistoryEvent {
    QString id;                  // unique; a UUID without braces
    HistoryEventKind kind = HistoryEventKind::Read;
    QDateTime pcTime;            // PC time of the action
    QDateTime instrumentTime;    // instrument clock; invalid when unknown
    QString pcUser;
    QString host;
    QString programVersion;
    QString serial;
    QString programNumber;       // the instrument's ROM number, as the setting record writes it
    QString station;
    QString user;
    // What was done: "Zero", "Span", "Nitrogen" for calibration runs; the
    // operation's name for service operations and downloads.
    QString operation;
    QString result;              // "OK", "Failed" or empty
    // Reads and writes: the setting record's row for the action (its 329
    // fields), so the event holds everything the record holds.
    QStringList settings;
    // The same row as its record line (CsvLine(settings)) where the maker
    // already has it, so that storing it does not join it again; else empty.
    // An import carries only the line, with `settings` empty: a million
    // rows of 329 fields each are not split. HistorySettingFields gives the
    // fields either way.
    QString settingsLine;
    QList<HistoryChannel> channels;   // calibration and bump test, in channel order
    QString details;             // anything else worth keeping, free text
};

// The event's setting-record fields, from `settings` or else from
// `settingsLine`; empty when it has neither.
QStringList HistorySettingFields(const HistoryEvent &event);

// A new random id.
QString NewHistoryEventId();
// The id derived from the event's content (the same text gives the same id):
// events built from a record row get the id the same row gets on import.
QString HistoryEventIdFor(const QString &content);

// The PC user's login name (empty when the environment names none).
QString PcUserName();

// The PC user, host name and program version of this process.
void StampHistoryOrigin(HistoryEvent *event);

// Events made from the record in the same places the CSV records are written.
// Reads and writes: the setting record's row; id from that row.
HistoryEvent SettingHistoryEvent(const clsInstrument &record, SettingRecordKind kind,
                                 const QDateTime &now);
// A calibration run: one channel per involved channel; id from the
// calibration record's rows of the run.
HistoryEvent CalibrationHistoryEvent(const clsInstrument &record, const CalibrationRun &run);
// A bump test: one channel per involved channel (applied gas as spanGas);
// id from the bump record's rows of the test.
HistoryEvent BumpHistoryEvent(const clsInstrument &record, const BumpRun &run);
// A service operation or a logger download.
HistoryEvent OperationHistoryEvent(const clsInstrument &record, HistoryEventKind kind,
                                   const QString &operation, bool ok, const QDateTime &now,
                                   const QString &details = QString());

// The event as a JSON object (times as ISO 8601 with their offset, missing
// values as null) and back; the spool keeps events this way and the tool
// prints them so. False for an object that is not a whole event.
QJsonObject HistoryEventToJson(const HistoryEvent &event);
bool HistoryEventFromJson(const QJsonObject &object, HistoryEvent *event);

// Setting-record column positions the history reads.
namespace SettingColumn {
constexpr int Kind = 0, PcTime = 1, InstrumentTime = 2, Serial = 3, Rom = 4, Station = 6,
              User = 7, CalLimit = 9, FirstGas = 27, PerGas = 9;
// Within a gas block.
constexpr int GasName = 0, LastCalibration = 6, Before = 7, After = 8;
} // namespace SettingColumn

// The record's date-time text ("yyyy/MM/dd HH:mm:ss", local time); invalid
// for "-----" or an empty text.
QDateTime HistoryRecordTime(const QString &text);
