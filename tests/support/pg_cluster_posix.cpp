/*
 * Tells whether the process runs with effective user id 0, and hands one path to a named local
 * account, giving the failure reason as text.
 */
#include "support/pg_cluster_posix.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

bool PgRunningAsRoot()
{
    return geteuid() == 0;
}

bool PgGiveFolderTo(const QString &path, const QString &user, QString *error)
{
    const passwd *entry = getpwnam(user.toLocal8Bit().constData());
    if (!entry) {
        *error = QStringLiteral("no user \"%1\" on this machine").arg(user);
        return false;
    }
    // The account's primary group becomes the path's group too; errno is read straight after the
    // failed call, before anything else can change it.
    if (chown(QFile::encodeName(path).constData(), entry->pw_uid, entry->pw_gid) != 0) {
        *error = QStringLiteral("cannot give %1 to %2: %3")
                     .arg(path, user, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
