// Files written whole, piece by piece: nothing takes the old file's place
// unless the last step, putting the new one in place, worked too.

#include "instrument/output_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(WholeFileWriter, ACommitThatCannotPutTheFileInPlaceFailsWithTheSystemsReason)
{
    struct Case
    {
        const char *name;
        bool existed; // a file stood at the path before the writer opened
    };
    for (const Case &c : {Case{"new file", false}, Case{"replaced file", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.dat"));
        if (c.existed) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        WholeFileWriter writer(path);
        ASSERT_TRUE(writer.Open()) << writer.Error().toStdString();
        ASSERT_TRUE(writer.Write(QByteArray(1024, 'x')));
        ASSERT_TRUE(writer.WriteAt(512, "block"));
        // The path is taken by a folder before the file is put in place.
        QFile::remove(path);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("image.dat/kept")));

        EXPECT_FALSE(writer.Commit());
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.Error(), qt_error_string(EISDIR));
        // Nothing more is taken after the failure.
        EXPECT_FALSE(writer.Write("more"));
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(writer.Error(), qt_error_string(EISDIR));
        // The folder stays as it was, and no temporary file is left beside it.
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("image.dat/kept"))).isDir());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("image.dat")});
    }
}

TEST(WholeFileWriter, PiecesTakeThePlaceOfTheOldFileOnlyAtTheCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    WholeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("abcdef"));
    ASSERT_TRUE(writer.WriteAt(2, "XY"));
    ASSERT_TRUE(writer.Write("gh"));
    EXPECT_EQ(ReadFile(path), QByteArray("old"));
    ASSERT_TRUE(writer.Commit()) << writer.Error().toStdString();
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(ReadFile(path), QByteArray("abXYefgh"));
}
