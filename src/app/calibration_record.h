#pragma once
// The calibration record "KQ7300_Calibration<suffix>.csv": a growing
// comma-separated table with one row per channel involved in each zero, span
// or nitrogen calibration run, successful or not. The header line, in the
// active language, is written when the file is created (after a UTF-8
// byte-order mark, like the setting record).

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class clsInstrument;
enum class Language;

// The kind of a calibration run.
enum class CalibrationKind { Zero, Span, Nitrogen };

// One calibration run as the calibration window or the tool performed it.
struct CalibrationRun {
    QDateTime when;                 // PC time the run started
    CalibrationKind kind = CalibrationKind::Zero;
    std::array<bool, 5> involved{}; // channels the run concerned
    std::array<bool, 5> ok{};       // per-channel result
    std::array<float, 5> before{-101, -101, -101, -101, -101};  // reading before the run (-101 none)
    std::array<float, 5> spanGas{-101, -101, -101, -101, -101}; // span gas concentration sent (span only; -101 otherwise)
    bool historyRead = false;       // the record's last-calibration values were read back after the run
    // Reading after the run (-101 none); the certificate's "after" value
    // where the last-calibration values were not read back.
    std::array<float, 5> after{-101, -101, -101, -101, -101};
};

// The run's fixed words in the record: "Zero", "Span", "Nitrogen"; "OK", "Failed".
QString CalibrationKindWord(CalibrationKind kind);
QString CalibrationResultWord(bool ok);

// "KQ7300_Calibration" + suffix + ".csv".
QString CalibrationRecordFileName(const QString &suffix);

// The header texts, in the active language or the given one.
QStringList CalibrationRecordHeader();
QStringList CalibrationRecordHeader(Language language);

// The rows of one run, unquoted: one per involved channel, in channel order.
// `record` gives the identity, gas captions and decimals and, when
// run.historyRead, the channel's last-calibration date, before and after.
QList<QStringList> CalibrationRecordRows(const clsInstrument &record, const CalibrationRun &run);

// Appends the rows of `run` to the calibration record in `folder` (creating
// the file with its header when it does not exist or is empty). False with
// the system's description of the failure in `error` when the file cannot be
// written. A run with no involved channel appends nothing and succeeds.
bool AppendCalibrationRecord(const clsInstrument &record, const CalibrationRun &run,
                             const QString &folder, const QString &suffix,
                             QString *error = nullptr);
