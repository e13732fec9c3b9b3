#pragma once
// The POSIX pieces of the PostgreSQL test cluster: whether this process runs
// as root, and handing a folder to another user.

#include <QString>

bool PgRunningAsRoot();
// Makes `user` the owner of `path` (not recursive). False with the reason.
bool PgGiveFolderTo(const QString &path, const QString &user, QString *error);
