#pragma once
// Setting files (".seq"): the instrument record's settings kept on disk as
// write-command lines ("XP,W,001E,"), one per line, CR LF line ends, so a
// configuration can be stored and loaded into another instrument.
//
// The export writes 25 lines in a fixed order. The import accepts every
// exported line plus "WB", "AM" and "UJ", skips empty lines, comment lines
// (";") and unknown codes, and is all-or-nothing: the whole file is read and
// checked first, and the record changes only when every line is good.

#include "instrument/input_file.h"

#include <QString>
#include <QStringList>

class clsInstrument;

struct UnwritableValue;

// The 25 export lines, in file order, without line ends. Throws
// UnwritableValue for a value that the file cannot carry so that the import
// reads back the same settings (or that its field cannot carry at all).
QStringList SettingFileLines(const clsInstrument &record);

// Writes the export lines to `path` (replaced atomically). On failure the
// old file stays as it was and `error` (when given) holds the reason; a
// value the file cannot carry writes nothing and is given in `refused`.
bool ExportSettings(const clsInstrument &record, const QString &path, QString *error = nullptr,
                    UnwritableValue *refused = nullptr);

// What is wrong with a refused line, as a code and the numbers it names, so
// that a window or tool can say it in the user's language.
struct SettingFileReason
{
    enum Kind {
        None,
        MissingField,      // field `field` is missing
        NotPrintable,      // field `field` holds a character outside printable ASCII
        NotNumber,         // field `field` is not a number
        OutOfRange,        // field `field` is out of its range
        NotHex,            // field `field` is not hexadecimal
        Not16Bits,         // field `field` does not fit 16 bits
        NotLevel,          // field `field` is not a level
        TooLong,           // field `field` is longer than `width` characters
        NotInFieldRange,   // field `field` is no finite number a five-character field holds
        NotHexSingle,      // field `field` is not an 8-digit hex single
        GasBlockLength,    // gas block `field` is not 25 characters
        GasBlockNoNumbers, // gas block `field` holds no numbers
        GasBlockNegative,  // gas block `field` holds a negative number
        GasBlockNotFinite, // gas block `field` holds a number outside the field's range
        BadType,           // the type (UJ) is not 0, 1 or 2
        SensorRowNegative, // sensor row `index` holds a negative number
        DoesNotFit,        // the value `item` (of channel or sensor row `index`) does not fit its field
        KindCount,         // the number of kinds, not a kind
    };
    // The values checked against their fixed-width fields once the whole
    // file is applied.
    enum Item {
        NoItem,
        GasFullScale,
        GasResolution,
        GasLevel,          // `level`: 0..4 for A1, A2, AS, AW, SA
        SensorFullScale,
        SensorResolution,
        SensorElemVol,
        FlowLevel,         // CP
    };
    Kind kind = None;
    int field = 0;  // 1-based field or gas block number
    int width = 0;  // TooLong: the most characters the field takes
    int index = 0;  // 0-based channel or sensor row
    Item item = NoItem;
    int level = 0;
};

// The reason in the developer wording of SettingFileError::detail.
QString SettingFileReasonDetail(const SettingFileReason &reason);

// Why an import was refused.
struct SettingFileError
{
    enum Kind {
        None,
        Unreadable,    // the file was not read: `input` says why
        BadLine,       // a line holds a value that cannot be used
        // No line of the file is a setting:
        Empty,         // nothing but blank and comment lines
        NotText,       // characters no text file holds (binary data)
        StationList,   // lines of "number,name": a station list
        NoSettingLine, // only codes that are no setting; `lineText` is the first such line
        KindCount,     // the number of kinds, not a kind
    };
    Kind kind = None;
    QString path;
    int line = 0;       // 1-based line number of the bad line (BadLine only)
    QString lineText;   // that line as read
    QString detail;     // what was wrong (developer wording, for logs)
    SettingFileReason reason; // the same as a code (BadLine only)
    InputFileFault input;     // Unreadable only
};

// Reads the setting file at `path` into `record`; the file is read once
// (ReadInputFile). Every line is checked before anything is applied; a file
// without a single setting line is refused too. On a bad or unreadable file
// the record is left exactly as it was and `error` says where. On success the settings of the
// record are marked changed and the identity items unchanged, and its
// ImportFlag is set (-1).
bool ImportSettings(clsInstrument &record, const QString &path, SettingFileError *error = nullptr);

// Reads the setting file at `path` once into `data` (ReadInputFile), without
// looking at it; false with `error` (Unreadable) when it is not read.
bool ReadSettingFile(const QString &path, QByteArray *data, SettingFileError *error = nullptr);

// The same on the file's bytes, already read (ReadSettingFile); `path` is only
// used for the error report.
bool ImportSettingsData(clsInstrument &record, const QByteArray &data, const QString &path,
                        SettingFileError *error = nullptr);

// The same on text already read (UTF-8 byte-order mark allowed).
bool ImportSettingsText(clsInstrument &record, const QString &text, const QString &path,
                        SettingFileError *error = nullptr);
