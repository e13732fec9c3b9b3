// "Store local file" and "Load local file" with the file name supplied in
// place of the dialog.

#include "info_log_support.h"
#include "instrument/setting_file.h"
#include "ui/common/file_chooser.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QDir>
#include <QFile>

namespace {

// Fixture that replaces the file dialog with a lambda: each command's dialog request is recorded,
// and the path in `chosen` is returned as if the user had picked it.
class FileCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The chooser is process-wide and the lambda captures this. An empty `chosen` plays a
        // cancelled dialog, which the cancel test relies on.
        SetFileChooser([this](QWidget *, const FileDialogRequest &request) {
            requests.push_back(request);
            return chosen;
        });
        // Every test starts from the standard record with 30 intervals, so checking Intervals()
        // against 30 tells whether a load changed anything.
        StandardRecord(h.W().Record());
        h.W().Record().Intervals(30);
    }
    // Clearing the chooser stops later tests from calling a lambda that points into this destroyed
    // fixture.
    void TearDown() override { SetFileChooser({}); }

    // Builds a path for a given file name inside the harness's folder.
    QString PathOf(const QString &name) const { return QDir(h.folder.path()).filePath(name); }

    MainWindowHarness h{false};
    QString chosen;
    QList<FileDialogRequest> requests;
};

TEST_F(FileCommandTest, StoreWritesTheSettingFileAndSaysWhere)
{
    chosen = PathOf(QStringLiteral("site.seq"));
    h.W().cmdExportSetting_Click();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].save);
    // The filter selected in the save dialog must be the setting-file filter.
    EXPECT_EQ(requests[0].filters.value(requests[0].selectedFilter), QStringLiteral("Config Data (*.seq)"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each setting line ends in CR LF, and the file is expected to hold exactly 25 of them.
    EXPECT_EQ(text.count("\r\n"), 25);
    // 001E is 30 in hexadecimal, the interval count stored in SetUp.
    EXPECT_TRUE(text.contains("XP,W,001E,"));
    // Success is a green line naming the file with native separators.
    EXPECT_EQ(InfoColor(h.W(), Msg::SettingFileWritten, {QDir::toNativeSeparators(chosen)}), QColor(0, 192, 0));
}

TEST_F(FileCommandTest, CancelledDialogDoesNothing)
{
    chosen.clear();
    h.W().cmdExportSetting_Click();
    h.W().cmdImportSetting_Click();
    // Both commands still ask for a file, giving two requests, but with no path they show no box
    // and log nothing about a .seq file.
    EXPECT_EQ(requests.size(), 2);
    EXPECT_TRUE(h.asker.boxes.isEmpty());
    EXPECT_TRUE(InfoLog(h.W()).isEmpty() || !InfoContains(h.W(), QStringLiteral(".seq")));
}

TEST_F(FileCommandTest, StoredFileLoadsBackIntoAnotherRecord)
{
    chosen = PathOf(QStringLiteral("round.seq"));
    h.W().cmdExportSetting_Click();
    // These values change after storing, so a successful load must bring back the stored ones: 30
    // intervals and warning 3 of 25, not 60 and 30.
    h.W().Record().Intervals(60);
    h.W().Record().Warning(3, 30);

    h.W().cmdImportSetting_Click();
    EXPECT_FALSE(requests.last().save);
    EXPECT_EQ(h.W().Record().Intervals(), 30);
    EXPECT_FLOAT_EQ(h.W().Record().Warning(3), 25);
    // A load from file sets the record's import flag.
    EXPECT_NE(h.W().Record().ImportFlag(), 0);
    EXPECT_EQ(InfoColor(h.W(), Msg::SettingFileLoaded, {QDir::toNativeSeparators(chosen)}), QColor(0, 192, 0));
    EXPECT_TRUE(h.asker.boxes.isEmpty());
    // The window must be enabled again once the load is done.
    EXPECT_TRUE(h.W().centralWidget()->isEnabled());
}

TEST_F(FileCommandTest, BadFileChangesNothingAndNamesLineAndField)
{
    chosen = PathOf(QStringLiteral("bad.seq"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A good first line, then a value that is not hexadecimal.
        file.write("XP,W,003C,\r\n; comment\r\nXT,W,00ZZ,\r\n");
    }
    h.W().cmdImportSetting_Click();
    EXPECT_EQ(h.W().Record().Intervals(), 30); // the good line is not applied either
    ASSERT_EQ(h.asker.boxes.size(), 1);
    const QString text = h.asker.boxes[0].text;
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(chosen))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" 3 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("XT"))) << text.toStdString();
    // The same error text is also logged, in red.
    EXPECT_EQ(InfoColor(h.W(), text), QColor(255, 0, 0));
    EXPECT_TRUE(h.W().centralWidget()->isEnabled());
}

TEST(FileCommandLanguage, BadFileIsExplainedInJapanese)
{
    MainWindowHarness h(false, Language::Japanese);
    const QString chosen = QDir(h.folder.path()).filePath(QStringLiteral("bad.seq"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XP,W,003C,\r\n; comment\r\nXT,W,00ZZ,\r\n");
    }
    // The chooser is installed only around the import and cleared before any assertion. A failed
    // check then cannot leave a lambda referring to the local `chosen` installed for later tests.
    SetFileChooser([&chosen](QWidget *, const FileDialogRequest &) { return chosen; });
    h.W().cmdImportSetting_Click();
    SetFileChooser({});
    ASSERT_EQ(h.asker.boxes.size(), 1);
    // The whole box text must equal the Japanese message built from the path, line number 3, code
    // XT and the nested not-hex message with argument 1.
    EXPECT_EQ(h.asker.boxes[0].text,
              LoadMessage(Msg::ImproperSettingField, {QDir::toNativeSeparators(chosen), QStringLiteral("3"), QStringLiteral("XT"),
                                  LoadMessage(Msg::FieldNotHex, {QStringLiteral("1")})}));
    // No English wording appears in the Japanese message.
    EXPECT_FALSE(h.asker.boxes[0].text.contains(QStringLiteral("hexadecimal")));
}

// A file without a single setting (empty, binary, a station list, only
// codes that are no setting) loads nothing and says why.
TEST_F(FileCommandTest, FileWithoutSettingsIsRefusedWithTheReason)
{
    chosen = PathOf(QStringLiteral("none.seq"));
    const QString shown = QDir::toNativeSeparators(chosen);
    // Each case pairs the file's bytes with the exact message expected for it. The path in the
    // message uses native separators.
    const struct
    {
        const char *name;
        QByteArray data;
        QString text;
    } cases[] = {
        {"empty", QByteArray(), LoadMessage(Msg::SettingFileEmpty, {shown})},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0", 12), LoadMessage(Msg::SettingFileNotText, {shown})},
        {"station list", "1,NORTH\r\n2,SOUTH\r\n", LoadMessage(Msg::SettingFileIsStationList, {shown})},
        {"unknown codes", "ZZ,W,1,\r\n",
         LoadMessage(Msg::SettingFileNoSetting, {shown, QStringLiteral("1"), QStringLiteral("ZZ,W,1,")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(chosen);
            // Each case replaces the whole file. For example, the 9-byte unknown-codes line must
            // not keep the tail of the 18-byte station list.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.data);
        }
        // Boxes accumulate over the loop, so each case starts from none and must produce exactly
        // one.
        h.asker.boxes.clear();
        // The flag is read before each import, so a refused file must leave it exactly as it was.
        const qint16 importFlag = h.W().Record().ImportFlag();
        h.W().cmdImportSetting_Click();
        ASSERT_EQ(h.asker.boxes.size(), 1);
        EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
        EXPECT_EQ(h.asker.boxes[0].text, c.text);
        EXPECT_EQ(InfoColor(h.W(), c.text), QColor(255, 0, 0));
        // A refused file must leave the record's 30 intervals in place.
        EXPECT_EQ(h.W().Record().Intervals(), 30);
        EXPECT_EQ(h.W().Record().ImportFlag(), importFlag);
        EXPECT_FALSE(InfoContains(h.W(), LoadMessage(Msg::SettingFileLoaded, {shown})));
    }
}

TEST_F(FileCommandTest, MissingFileIsReported)
{
    chosen = PathOf(QStringLiteral("gone.seq"));
    // Nothing was written at this path, so the import finds no file. One box names the path, and
    // the record keeps its 30 intervals.
    h.W().cmdImportSetting_Click();
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_TRUE(h.asker.boxes[0].text.contains(QDir::toNativeSeparators(chosen)));
    EXPECT_EQ(h.W().Record().Intervals(), 30);
}

} // namespace
