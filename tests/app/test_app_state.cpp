// The working folder an installed program uses when none is given.

#include "app/app_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

TEST(DefaultWorkingFolder, IsKq7300InTheUsersDataFolderAndIsCreated)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString expected = QDir(data).filePath(QStringLiteral("kq7300"));
    const bool existed = QFileInfo(expected).exists();

    const QString folder = DefaultWorkingFolder();
    EXPECT_EQ(folder, expected);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A second start finds it in place.
    EXPECT_EQ(DefaultWorkingFolder(), expected);

    if (!existed)
        QDir().rmdir(expected);
    QStandardPaths::setTestModeEnabled(false);
}

} // namespace
