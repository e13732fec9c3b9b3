/*
 * Keeps the program-wide shell state in one function-local static, created on first use, and
 * exposes getter and setter pairs over it. The working folder is captured from the current
 * directory on the first read unless a setter ran earlier. PrepareWorkingFolder resolves the given
 * or default folder, creates it, and turns a failure into a localized message.
 */
#include "app/app_state.h"

#include "messages/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

struct AppState
{
    QString currentPassword = QString::fromLatin1(DefaultStartupPassword);
    bool passwordAccepted = false;
    FontDescription sharedFont;
    QString workingFolder;
    bool workingFolderSet = false;
};

AppState &State()
{
    static AppState state;
    return state;
}

} // namespace

QString CurrentPassword()
{
    return State().currentPassword;
}

void CurrentPassword(const QString &value)
{
    State().currentPassword = value;
}

bool PasswordAccepted()
{
    return State().passwordAccepted;
}

void PasswordAccepted(bool value)
{
    State().passwordAccepted = value;
}

FontDescription &SharedFont()
{
    return State().sharedFont;
}

QString WorkingFolder()
{
    // Once set, the working folder no longer follows later changes of the process's current
    // directory.
    if (!State().workingFolderSet)
        CaptureWorkingFolder();
    return State().workingFolder;
}

void WorkingFolder(const QString &folder)
{
    State().workingFolder = folder;
    State().workingFolderSet = true;
}

void CaptureWorkingFolder()
{
    WorkingFolder(QDir::currentPath());
}

QString DefaultWorkingFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // A missing data location and a failed mkpath both give an empty string, which
    // PrepareWorkingFolder then reports as an error.
    if (data.isEmpty())
        return {};
    const QString folder = QDir(data).filePath(QStringLiteral("kq7300"));
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

QString PrepareWorkingFolder(const QString &given, QString *error)
{
    // An empty default still reaches the error branch below, with an empty folder name and no
    // system reason.
    const QString folder = given.isEmpty() ? DefaultWorkingFolder() : given;
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    std::error_code fault;
    if (!folder.isEmpty()) {
        // Made the way the system says why it cannot be ("Not a directory",
        // "Permission denied").
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(absolute).toStdString()), fault);
        // Success needs both no error code and a directory at the path, so a folder that already
        // exists is accepted as well.
        if (!fault && QFileInfo(absolute).isDir())
            return absolute;
    }
    if (error) {
        const QString reason = fault ? QString::fromLocal8Bit(fault.message().c_str()) : QString();
        *error = LoadMessage(Msg::WorkingFolderCannotBeCreated, {QDir::toNativeSeparators(folder), reason});
    }
    return QString();
}

QString WorkingFilePath(const QString &fileName)
{
    // QDir adds a separator only where the folder does not already end in one.
    return QDir(WorkingFolder()).filePath(fileName);
}

void ResetAppState()
{
    // The working folder is left as it is; only the password, its acceptance and the font go back
    // to start-up values.
    static const QString defaultPassword = QString::fromLatin1(DefaultStartupPassword);
    State().currentPassword = defaultPassword;
    State().passwordAccepted = false;
    State().sharedFont = FontDescription{};
}
