/*
 * Writes and reads the station name list as numbered comma-separated lines. StationCsvData builds
 * the bytes for all 256 entries and ExportStationCsv stores them. ImportStationCsv reads the file,
 * ImportStationCsvData decodes it as UTF-8, and ImportStationCsvText splits it into lines, checks
 * every character, then takes entries whose leading number matches their place. The caller's list
 * is changed only after the whole text has passed, so a refused file leaves it as it was.
 */
#include "app/station_csv.h"

#include "messages/messages.h"
#include "app/setting_file_text.h"
#include "app/utilities.h"
#include "instrument/input_file.h"
#include "instrument/output_file.h"
#include "instrument/token.h"

#include <charconv>

bool IsValidStationName(const QString &name)
{
    // The length counts QString code units, so the bound of 16 is in UTF-16 units rather than
    // visible characters.
    return name.size() <= StationNameLength && IsTextString(name);
}

int FirstInvalidStation(const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i)
        if (!IsValidStationName(names.at(i)))
            return i;
    return -1;
}

QByteArray StationCsvData(const QStringList &names)
{
    // The file starts with the byte-order mark. The reserve allows each row its number, a comma, a
    // name of up to 16 characters and CR LF.
    QByteArray data("\xEF\xBB\xBF");
    data.reserve(StationEntries * (StationNameLength + 8));
    for (int r = 0; r < StationEntries; ++r) {
        char number[16];
        // Rows are numbered from 1: row 0 is written as "1,". With only two names, rows 3 to 256
        // are written as just "3,", "4," and so on.
        const auto end = std::to_chars(number, number + sizeof number, r + 1).ptr;
        data.append(number, end - number).append(',');
        if (r < names.size())
            data += names.at(r).toUtf8();
        data += "\r\n";
    }
    return data;
}

bool ExportStationCsv(const QStringList &names, const QString &path, QString *error)
{
    return WriteWholeFile(path, StationCsvData(names), error);
}

namespace {

// Whether a character belongs in a text line: no control character other
// than TAB, and no replacement character (bytes that were not UTF-8).
bool IsLineChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t')
        return true;
    // Refuses C0 controls other than TAB, DEL, the range 0x80..0x9F and U+FFFD. CR and LF never
    // reach this check because the splitter has already removed them.
    return u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && u != 0xFFFD;
}

} // namespace

int ImportStationCsvText(const QString &text, QStringList *names, QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return -1;
    };
    QStringView content(text);
    // A leading byte-order mark is dropped, so files written by StationCsvData read back without
    // an extra character in the first number.
    if (content.startsWith(QChar(0xFEFF)))
        content = content.mid(1);

    // Lines end with CR LF, LF or CR; a line end after the last line does
    // not start another line.
    QList<QStringView> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(content.mid(begin, i - begin));
        // CR followed by LF counts as one line end: "a\r\nb" gives "a" and "b", while "a\r\rb"
        // gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < content.size() && content.at(i + 1) == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    // Text after the last line end forms the final line. A trailing line end adds no empty line.
    if (begin < content.size())
        lines.append(content.mid(begin));

    // The whole file is checked before anything is taken.
    for (qsizetype n = 0; n < lines.size(); ++n)
        for (QChar c : lines.at(n))
            if (!IsLineChar(c))
                return refuse(LoadMessage(Msg::StationLineNotText, {QString::number(n + 1)}));

    clsToken tokens;
    tokens.AddDelimiters(QStringLiteral(","));
    tokens.AddDelimiters(QStringLiteral("\t"));
    QStringList taken;
    // The loop stops once 256 entries are taken, so lines after that are never parsed and cannot
    // cause a refusal. The character check above still covers them.
    for (qsizetype n = 0; n < lines.size() && taken.size() < StationEntries; ++n) {
        const QStringView line = lines.at(n);
        if (line.trimmed().isEmpty())
            continue; // a blank line is no entry
        qsizetype end = 0;
        // The number field ends at the first comma or tab, the same two characters the tokenizer
        // splits on.
        while (end < line.size() && line.at(end) != QLatin1Char(',') && line.at(end) != QLatin1Char('\t'))
            ++end;
        const QString number = line.left(end).trimmed().toString();
        // An empty field, a field that is not all digits, or a number too large for int is refused
        // with the 1-based line number.
        bool ok = !number.isEmpty() && IsAllDigits(number);
        const int value = ok ? number.toInt(&ok) : 0;
        if (!ok)
            return refuse(LoadMessage(Msg::StationLineNoNumber, {QString::number(n + 1), number}));
        // place is the number the next entry must carry. With two entries taken, the next
        // non-blank line must start with 3, or the file is refused as out of order.
        const int place = int(taken.size()) + 1;
        if (value != place)
            return refuse(LoadMessage(Msg::StationLineOutOfOrder, {QString::number(n + 1), number, QString::number(place)}));
        // The fields after the number, joined again with ",".
        tokens.Source(end < line.size() ? line.mid(end + 1).toString() : QString());
        QStringList parts;
        for (int i = 0; i < tokens.TokenCount(); ++i)
            parts << tokens.Field(i);
        taken << parts.join(QLatin1Char(','));
    }
    if (taken.isEmpty())
        return refuse(LoadMessage(Msg::StationFileEmpty));

    // The list is padded to 256 only on success. Entries past the last one taken keep their
    // previous text.
    while (names->size() < StationEntries)
        names->append(QString());
    for (qsizetype k = 0; k < taken.size(); ++k)
        (*names)[k] = taken.at(k);
    return int(taken.size());
}

int ImportStationCsvData(const QByteArray &data, QStringList *names, QString *error)
{
    return ImportStationCsvText(QString::fromUtf8(data), names, error);
}

bool ImportStationCsv(const QString &path, QStringList *names, int *linesRead, QString *error,
                      bool *refused)
{
    if (refused)
        *refused = false;
    // Read once, whole, at most 1 MiB; UTF-16 text comes as UTF-8.
    QByteArray data;
    InputFileFault fault;
    if (!ReadInputFile(path, &data, &fault)) {
        if (error)
            *error = InputFileFaultText(fault);
        return false;
    }
    // A negative count means the content was refused. refused tells that case apart from a failed
    // read, where it stays false.
    const int taken = ImportStationCsvData(data, names, error);
    if (taken < 0) {
        if (refused)
            *refused = true;
        return false;
    }
    if (linesRead)
        *linesRead = taken;
    return true;
}
