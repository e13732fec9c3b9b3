/*
 * Builds and reads single CSV lines and appends rows to a file. CsvLine quotes a field only when
 * it holds a comma, a double quote, CR or LF, and CsvFields undoes that quoting with a small
 * two-flag state machine. AppendCsvRows assembles the whole payload in memory and then hands it to
 * AppendToFile in one call. It writes the byte-order mark and header first only when the file is
 * missing or empty.
 */
#include "app/csv_record.h"

#include "instrument/output_file.h"

#include <QFileInfo>

QString CsvLine(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &field : fields) {
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
            || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
            QString quoted = field;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            out << field;
        }
    }
    return out.join(QLatin1Char(','));
}

// `quoted` is true while inside quotes. `wasQuoted` marks a field that already opened with a
// quote. Example: "a""b",c gives the two fields a"b and c.
bool CsvFields(const QString &line, QStringList *fields)
{
    fields->clear();
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char(',')) {
            fields->append(field);
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else {
            field += c;
        }
    }
    // The last field is always appended, so an empty line gives one empty field and a, gives two.
    fields->append(field);
    // False when the line ends inside an open quote; `fields` still holds what was read up to
    // there.
    return !quoted;
}

bool AppendCsvRows(const QString &path, const QStringList &header, const QList<QStringList> &rows,
                   QString *error)
{
    const QFileInfo info(path);
    // An existing file with content gets rows only, so the header is never repeated.
    const bool needHeader = !info.exists() || info.size() == 0;

    QByteArray data;
    if (needHeader)
        data += "\xEF\xBB\xBF" + CsvLine(header).toUtf8() + "\r\n";
    for (const QStringList &row : rows)
        data += CsvLine(row).toUtf8() + "\r\n";

    // The header, if any, and every row go in one call, so they succeed or fail together.
    return AppendToFile(path, data, error);
}
