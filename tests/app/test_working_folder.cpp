// The working folder of the program and the tool: made when it does not
// exist yet, refused with the system's reason when it cannot be.
#include "app/app_state.h"
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(WorkingFolder, AFolderThatDoesNotExistIsMadeWithItsParents)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("a/b/c"));
    QString error;
    EXPECT_EQ(PrepareWorkingFolder(wanted, &error), QDir(wanted).absolutePath());
    EXPECT_TRUE(QDir(wanted).exists());
    EXPECT_TRUE(error.isEmpty());
    // An existing one is taken as it is.
    EXPECT_EQ(PrepareWorkingFolder(wanted, &error), QDir(wanted).absolutePath());
}

TEST(WorkingFolder, OneThatCannotBeMadeIsRefusedWithTheReason)
{
    SetLanguage(Language::English);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString wanted = dir.filePath(QStringLiteral("plain/sub"));
    QString error;
    EXPECT_TRUE(PrepareWorkingFolder(wanted, &error).isEmpty());
    EXPECT_TRUE(error.startsWith(LoadMessage(Msg::WorkingFolderCannotBeCreated, {QDir::toNativeSeparators(wanted), QString()}).trimmed()))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Not a directory"))) << error.toStdString();
    ClearLanguageOverride();
}

} // namespace
