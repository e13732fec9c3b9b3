// The reason a setting-file line was refused, in the active language.

#include "messages/messages.h"
#include "app/setting_file_text.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"

#include <gtest/gtest.h>

namespace {

// One refused file with the message its reason should produce.
struct Case
{
    const char *file;
    int message;
    // Arguments of the expected message, such as the one-based field number.
    QStringList args;
};

// One bad file per kind of reason; `args` of the expected message.
const std::vector<Case> &Cases()
{
    // Built once on first use. It holds only message ids and plain strings, so the active language
    // only matters later, when Expected loads the text.
    static const std::vector<Case> cases = {
        {"XT,W,00ZZ,\r\n", Msg::FieldNotHex, {"1"}},
        {"BU,W,1\r\n", Msg::MissingField, {"2"}},
        {"BU,W,9,0,0,0,\r\n", Msg::FieldOutOfRange, {"1"}},
        {"BS,W,ABCDEFGHIJKL,\r\n", Msg::FieldTooLong, {"1", "10"}},
        {"GJ,W,CH4,\r\n", Msg::GasBlockLength, {"1"}},
        {"UJ,W,7,\r\n", Msg::UserGasTypeInvalid, {}},
        // Three decimals on channel 1 leave no room for an alarm of 99.
        {"GJ,W,CH4        5.0000.001%LEL,*************************,*************************,"
         "*************************,*************************,\r\n"
         "A2,W,99.00,*****,*****,*****,*****,\r\n",
         Msg::DoesNotFitField, {}},
    };
    // The same vector is returned on every call; the tests walk it in both languages.
    return cases;
}

// Imports the text into an empty record and expects it refused as a bad line. EXPECT rather than
// ASSERT lets the fault be returned even when a check fails, so the caller can still compare the
// reason.
SettingFileError Refusal(const char *file)
{
    clsInstrument record;
    SettingFileError fault;
    EXPECT_FALSE(ImportSettingsText(record, QString::fromLatin1(file), QStringLiteral("bad.seq"), &fault)) << file;
    EXPECT_EQ(fault.kind, SettingFileError::BadLine) << file;
    return fault;
}

QString Expected(const Case &c)
{
    // This message nests two others: the channel-setting text for channel "1" with the alarm
    // caption. All three are loaded in the active language, so Expected must run after
    // SetLanguage.
    if (c.message == Msg::DoesNotFitField)
        return LoadMessage(Msg::DoesNotFitField, {LoadMessage(Msg::ChannelSetting, {QStringLiteral("1"), LoadMessage(Msg::Alarm)})});
    return LoadMessage(c.message, c.args);
}

class SettingFileTextTest : public ::testing::Test
{
protected:
    // There is no SetUp; each test sets the language it checks.
    void TearDown() override { ClearLanguageOverride(); }
};

TEST_F(SettingFileTextTest, ReasonComesInJapanese)
{
    SetLanguage(Language::Japanese);
    for (const Case &c : Cases()) {
        const SettingFileError fault = Refusal(c.file);
        // The reason is turned into text on its own, apart from the English detail the import also
        // records.
        const QString text = SettingFileReasonText(fault.reason);
        EXPECT_EQ(text, Expected(c)) << c.file;
        // In Japanese the reason must differ from the detail, which keeps its own wording.
        EXPECT_NE(text, fault.detail) << c.file;
        // No English word of the developer wording is left.
        EXPECT_FALSE(text.contains(QStringLiteral("field")) || text.contains(QStringLiteral("block"))
                     || text.contains(QStringLiteral(" not ")))
            << text.toStdString();
    }
}

// In English the reason text equals the detail, except for the field-fit case, whose detail words
// the value its own way (checked at the end).
TEST_F(SettingFileTextTest, EnglishReasonKeepsTheWordingOfTheDetail)
{
    SetLanguage(Language::English);
    for (const Case &c : Cases()) {
        const SettingFileError fault = Refusal(c.file);
        EXPECT_EQ(SettingFileReasonText(fault.reason), Expected(c)) << c.file;
        if (c.message != Msg::DoesNotFitField) // the detail names the value in its own terms
            EXPECT_EQ(SettingFileReasonText(fault.reason), fault.detail) << c.file;
    }
    // The last case is the field-fit refusal; its detail names gas 1 and the level code.
    EXPECT_EQ(Refusal(Cases().back().file).detail, QStringLiteral("gas 1 A2 level does not fit its field"));
}

// Every kind of refusal, of a line or of a whole file, has its own message
// in both languages, naming the file.
TEST_F(SettingFileTextTest, EveryRefusalKindHasAMessage)
{
    // Both languages are covered, and the list of seen texts starts empty in each.
    for (const Language language : {Language::English, Language::Japanese}) {
        SetLanguage(language);
        // Every line-reason kind strictly between None and KindCount needs a non-empty text. A
        // field and an item are set for the kinds that put them in the message.
        for (int k = SettingFileReason::None + 1; k < SettingFileReason::KindCount; ++k) {
            SettingFileReason reason;
            reason.kind = SettingFileReason::Kind(k);
            reason.field = 1;
            reason.item = SettingFileReason::GasFullScale;
            EXPECT_FALSE(SettingFileReasonText(reason).isEmpty()) << "line reason " << k;
        }
        QStringList texts;
        // Fills in path, line, line text and a NotNumber reason, then requires the path in the
        // message and a text not seen before in this language, so no two refusal kinds share
        // wording.
        const auto add = [&](SettingFileError fault, const std::string &what) {
            fault.path = QStringLiteral("/tmp/x.seq");
            fault.line = 2;
            fault.lineText = QStringLiteral("ZZ,W,1,");
            fault.reason.kind = SettingFileReason::NotNumber;
            fault.reason.field = 1;
            const QString text = SettingFileErrorText(fault);
            EXPECT_TRUE(text.contains(QStringLiteral("/tmp/x.seq"))) << what << ": " << text.toStdString();
            EXPECT_FALSE(texts.contains(text)) << what << ": " << text.toStdString();
            texts << text;
        };
        // A file refusal kind other than Unreadable is added once. Unreadable is tried once for
        // each input fault kind, with system text, limit and encoding filled in.
        for (int k = SettingFileError::None + 1; k < SettingFileError::KindCount; ++k) {
            SettingFileError fault;
            fault.kind = SettingFileError::Kind(k);
            if (fault.kind != SettingFileError::Unreadable) {
                add(fault, "file refusal " + std::to_string(k));
                continue;
            }
            for (int i = InputFileFault::None + 1; i < InputFileFault::KindCount; ++i) {
                fault.input.kind = InputFileFault::Kind(i);
                fault.input.system = QStringLiteral("No such file or directory");
                fault.input.limit = 1024;
                fault.input.encoding = QStringLiteral("UTF-16LE");
                add(fault, "input fault " + std::to_string(i));
            }
        }
    }
}

} // namespace
