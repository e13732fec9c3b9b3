#include "app/station_csv.h"

#include "app/setting_file_text.h"
#include "app/utilities.h"
#include "instrument/input_file.h"
#include "instrument/output_file.h"
#include "instrument/token.h"

#include <charconv>

bool IsValidStationName(const QString &name)
{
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
    QByteArray data("\xEF\xBB\xBF");
    data.reserve(StationEntries * (StationNameLength + 8));
    for (int r = 0; r < StationEntries; ++r) {
        char number[16];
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

int ImportStationCsvText(const QString &text, QStringList *names)
{
    QString content = text;
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    while (names->size() < StationEntries)
        names->append(QString());

    QStringList lines = content.split(QLatin1Char('\n'));
    // A line end after the last line does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    clsToken tokens;
    tokens.AddDelimiters(QStringLiteral(","));
    tokens.AddDelimiters(QStringLiteral("\t"));
    int taken = 0;
    for (QString line : lines) {
        if (taken >= StationEntries)
            break;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        tokens.Source(line);
        // The fields after the number, joined again with ",".
        if (tokens.TokenCount() == 2) {
            (*names)[taken] = tokens.Field(1);
        } else {
            QStringList parts;
            for (int i = 1; i < tokens.TokenCount(); ++i)
                parts << tokens.Field(i);
            (*names)[taken] = parts.join(QLatin1Char(','));
        }
        ++taken;
    }
    return taken;
}

int ImportStationCsvData(const QByteArray &data, QStringList *names)
{
    return ImportStationCsvText(QString::fromUtf8(data), names);
}

bool ImportStationCsv(const QString &path, QStringList *names, int *linesRead, QString *error)
{
    // Read once, whole, at most 1 MiB; UTF-16 text comes as UTF-8.
    QByteArray data;
    InputFileFault fault;
    if (!ReadInputFile(path, &data, &fault)) {
        if (error)
            *error = InputFileFaultText(fault);
        return false;
    }
    const int taken = ImportStationCsvData(data, names);
    if (linesRead)
        *linesRead = taken;
    return true;
}
