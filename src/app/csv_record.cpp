#include "app/csv_record.h"

#include <QFile>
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

bool AppendCsvRows(const QString &path, const QStringList &header, const QList<QStringList> &rows,
                   QString *error)
{
    const QFileInfo info(path);
    const bool needHeader = !info.exists() || info.size() == 0;

    QByteArray data;
    if (needHeader)
        data += "\xEF\xBB\xBF" + CsvLine(header).toUtf8() + "\r\n";
    for (const QStringList &row : rows)
        data += CsvLine(row).toUtf8() + "\r\n";

    QFile file(path);
    auto fail = [&] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail();
    // A short write or a failed flush (a full disk shows only here) is a failure.
    if (file.write(data) != data.size() || !file.flush())
        return fail();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail();
    return true;
}
