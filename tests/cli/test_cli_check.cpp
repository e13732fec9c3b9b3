// kq7300-cli check --template: the instrument compared with a site template
// as "Update" would write it; exit 0 when it matches, 5 when something
// differs, 2 when the template cannot be used; never a write.
#include "cli_harness.h"

#include "messages/messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString En(int id, const QStringList &args = {})
{
    return ExpandPlaceholders(MessageText(Language::English, id), args).trimmed();
}

class CliCheckTest : public CliTest
{
protected:
    // The instrument's settings exported as the template, with `edits`
    // (line start → replacement of as many bytes) made to it.
    QString Template(const QList<std::pair<QByteArray, QByteArray>> &edits)
    {
        EXPECT_EQ(Run({QStringLiteral("export"), Path("site.seq")}).exitCode, 0);
        QByteArray data = ReadFile(QStringLiteral("site.seq"));
        for (const auto &[start, replacement] : edits) {
            const int at = data.indexOf("\n" + start) + 1;
            EXPECT_GT(at, 0) << start.constData();
            data.replace(at, replacement.size(), replacement);
        }
        WriteFile(QStringLiteral("site.seq"), data);
        return Path("site.seq");
    }

    // Nothing was written to the instrument or into a record.
    void ExpectNothingWritten(quint64 changesBefore)
    {
        EXPECT_EQ(Sim().ChangeCount(), changesBefore);
        EXPECT_FALSE(SerialLog().contains(QStringLiteral(",W,"))) << SerialLog().toStdString();
        EXPECT_FALSE(QFile::exists(Path("KQ7300_Setting.csv")));
    }
};

TEST_F(CliCheckTest, TwoLevelsThatDifferArePrintedAndExitFive)
{
    // Methane warning 10 → 8, carbon monoxide alarm 50 → 40.
    const QString file = Template({{"A1,W,", "A1,W,    8"}, {"A2,W,", "A2,W,   50, 23.5, 30.0,   40"}});
    const quint64 before = Sim().ChangeCount();

    const CliRun text = Run({QStringLiteral("check"), QStringLiteral("--template"), file});
    EXPECT_EQ(text.exitCode, 5) << text.err.toStdString();
    EXPECT_EQ(text.out.trimmed().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Channel 1 (CH4) Warning: 10 \u2192 8"),
                           QStringLiteral("Channel 4 (CO) Alarm: 50 \u2192 40")}))
        << text.out.toStdString();

    const CliRun json = Run({QStringLiteral("--json"), QStringLiteral("check"), QStringLiteral("--template"), file});
    EXPECT_EQ(json.exitCode, 5) << json.err.toStdString();
    const QJsonArray entries = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(entries.size(), 2) << json.out.toStdString();
    EXPECT_EQ(entries.at(0).toObject(),
              (QJsonObject{{"setting", "Channel 1 (CH4) Warning"}, {"instrument", "10"}, {"template", "8"}}));
    EXPECT_EQ(entries.at(1).toObject(),
              (QJsonObject{{"setting", "Channel 4 (CO) Alarm"}, {"instrument", "50"}, {"template", "40"}}));
    ExpectNothingWritten(before);
}

TEST_F(CliCheckTest, AMatchingTemplateSaysSoAndExitsZero)
{
    const QString file = Template({});
    const quint64 before = Sim().ChangeCount();
    const CliRun text = Run({QStringLiteral("check"), QStringLiteral("--template"), file});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.trimmed(), En(Msg::SiteTemplateMatches, {QStringLiteral("site.seq")}));
    const CliRun json = Run({QStringLiteral("--json"), QStringLiteral("check"), QStringLiteral("--template"), file});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(json.out.toUtf8()).isArray());
    EXPECT_TRUE(QJsonDocument::fromJson(json.out.toUtf8()).array().isEmpty()) << json.out.toStdString();
    ExpectNothingWritten(before);
}

// A template that cannot be used is bad input, said with its reason, before
// anything is sent to the instrument.
TEST_F(CliCheckTest, AnUnusableTemplateExitsTwoWithTheReason)
{
    WriteFile(QStringLiteral("bad.seq"), "XP,W,12G4,\r\n");
    WriteFile(QStringLiteral("empty.seq"), "; nothing\r\n");
    const struct
    {
        const char *name;
        QString file;
        QString message;
    } cases[] = {
        {"missing", Path("gone.seq"), En(Msg::FileCannotBeRead, {Path("gone.seq"), QString()})},
        {"bad line", Path("bad.seq"), En(Msg::ImproperSettingField, {Path("bad.seq"), "1", "XP", En(Msg::FieldNotHex, {"1"})})},
        {"no setting", Path("empty.seq"), En(Msg::SettingFileEmpty, {Path("empty.seq")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run({QStringLiteral("check"), QStringLiteral("--template"), c.file});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(En(Msg::SiteTemplateMatches, {QFileInfo(c.file).fileName()})));
        EXPECT_FALSE(SerialLog().contains(QStringLiteral("[STX]"))) << SerialLog().toStdString();
    }
    // Without a template there is nothing to compare with.
    const CliRun none = Run({QStringLiteral("check")});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains(En(Msg::OptionNeedsValue, {QStringLiteral("--template")})));
}

} // namespace
