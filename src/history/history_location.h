#pragma once
// Which history database a run uses: the "--database" text when given, else
// the configuration file's "Database" entry, else kq7300.sqlite in the
// working folder. The window and the tool resolve it the same way.

#include "history/history_store.h"

#include <QString>

// Where a resolved location came from.
enum class DatabaseSource { Option, Configuration, Default };

// Resolves the location from the option text and the configured entry (either
// may be empty). False when the text that applies is refused (a bad URL, a
// password in it): `error` then holds the reason, and `location` the default,
// so a caller that carries on knows where that is. `source` (when given) says
// which text applied.
bool ResolveDatabaseLocation(const QString &option, const QString &configured, const QString &workFolder,
                             DatabaseLocation *location, QString *error, DatabaseSource *source = nullptr);
