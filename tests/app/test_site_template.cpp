// The site template compared with an instrument as "Update" would write it:
// only what "Update" sends counts; user gas rows it leaves out and the
// identity do not.
#include "record_fixture.h"

#include "app/site_template.h"
#include "app/user_config.h"
#include "messages/messages.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each case edits a copy of the fixture record, exports that copy with ExportSettings to one file
// and checks the file against the unedited record. The expected count and the end of the first
// preview line show which edits "Update" carries.
TEST(SiteTemplate, OnlyWhatUpdateWritesCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The reference record. Each case copies it afresh, so one case's edits never reach the next.
    const clsInstrument read = FixtureRecord();
    const struct
    {
        const char *name;
        std::function<void(clsInstrument &)> change;
        int differences;
        const char *firstEndsWith;
    } cases[] = {
        {"same", [](clsInstrument &) {}, 0, ""},
        {"identity of another instrument",
         [](clsInstrument &t) {
             // Serial number, user and station are identity fields, so changing all three still
             // gives zero differences.
             t.SerialNo(QStringLiteral("SN0999"));
             t.UserID(QStringLiteral("USER B"));
             t.StationID(QStringLiteral("PLANT-9"));
         },
         0, ""},
        {"user gas row no channel uses", [](clsInstrument &t) { t.LS_Name(0, QStringLiteral("OTHER")); }, 0, ""},
        {"interval", [](clsInstrument &t) { t.Intervals(qint16(t.Intervals() == 60 ? 30 : 60)); }, 1, ""},
        {"two levels",
         [](clsInstrument &t) {
             // Two changes give two differences, and the warning of channel 0 is listed first. Its
             // preview line ends with the fixture's old value 10, an arrow and the new 8.
             t.Warning(0, 8);
             t.Twa(3, 20);
         },
         2, ": 10 \u2192 8"},
    };
    // The configuration state is reset before the cases and again after them, so the cases start
    // from the same state whatever ran earlier.
    ResetConfigState();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument wanted = read;
        c.change(wanted);
        // Every case writes over the same file, and the check reads it back before the next case
        // writes.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("site.seq"));
        QString error;
        ASSERT_TRUE(ExportSettings(wanted, path, &error)) << error.toStdString();
        const SiteTemplateCheck check = CheckSiteTemplate(read, path);
        ASSERT_TRUE(check.read);
        EXPECT_EQ(int(check.differences.size()), c.differences);
        // Matches() must agree with the count: it is true exactly when no difference is listed.
        EXPECT_EQ(check.Matches(), c.differences == 0);
        if (!check.differences.empty())
            EXPECT_TRUE(PreviewLine(check.differences.front()).endsWith(QString::fromUtf8(c.firstEndsWith)))
                << PreviewLine(check.differences.front()).toStdString();
    }
    ResetConfigState();
}

TEST(SiteTemplate, AnUnreadableTemplateNeverMatches)
{
    // The path lies in a folder that does not exist. The template is not read, and it does not
    // match even though no difference is listed; the error kind says it was unreadable.
    const SiteTemplateCheck check = CheckSiteTemplate(FixtureRecord(), QStringLiteral("/nonexistent/site.seq"));
    EXPECT_FALSE(check.read);
    EXPECT_FALSE(check.Matches());
    EXPECT_EQ(check.error.kind, SettingFileError::Unreadable);
}

} // namespace
