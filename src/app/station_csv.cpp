#include "app/station_csv.h"

#include "app/utilities.h"
#include "instrument/token.h"

#include <QFile>
#include <QSaveFile>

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
    const QByteArray data = StationCsvData(names);
    // Flushed before the commit: a commit does not notice a short write
    // (full disk) still in the buffer and would keep a truncated file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const int taken = ImportStationCsvData(data, names);
    if (linesRead)
        *linesRead = taken;
    return true;
}
