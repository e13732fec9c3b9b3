/*
 * Picks the history database from the trimmed option text, else the trimmed configured entry, else
 * the work folder's default. Only a non-blank text is parsed; the default needs no parsing.
 */
#include "history/history_location.h"

bool ResolveDatabaseLocation(const QString &option, const QString &configured, const QString &workFolder,
                             DatabaseLocation *location, QString *error, DatabaseSource *source)
{
    const QString text = !option.trimmed().isEmpty() ? option.trimmed() : configured.trimmed();
    // An option of only spaces counts as absent, so with option "  " and configured "db" the
    // source is Configuration.
    const DatabaseSource from = !option.trimmed().isEmpty()  ? DatabaseSource::Option
                                : !configured.trimmed().isEmpty() ? DatabaseSource::Configuration
                                                                  : DatabaseSource::Default;
    if (source)
        *source = from;
    *location = DefaultDatabaseLocation(workFolder);
    if (from == DatabaseSource::Default)
        return true;
    DatabaseLocation parsed;
    QString reason;
    if (!ParseDatabaseLocation(text, workFolder, &parsed, &reason)) {
        // The text is not repeated as given: a refused URL may hold a password.
        if (error)
            *error = reason;
        return false;
    }
    *location = parsed;
    return true;
}
