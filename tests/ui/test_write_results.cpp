// What the main window says about writes: the preview compares with what
// the instrument holds (or says it does not know), a write that stops
// part-way names the last setting written, a record row that cannot be
// added is said in the result box, and closing names unwritten settings.

#include "app/change_preview.h"
#include "app/setting_record.h"
#include "info_log_support.h"
#include "instrument/sequences.h"
#include "ui/common/upload_dialog.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class WriteResultTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(h.WaitConnected()); }

    // New CO warning and alarm levels, which the checks of "Update" pass.
    void ChangeCoLevels()
    {
        W().Record().Warning(3, 30);
        W().Record().Alarm(3, 60);
        ASSERT_EQ(W().RunUpdateChecks(), 0);
    }

    frmMain &W() { return h.W(); }

    // Reads the instrument ("Instrument Information").
    void Read()
    {
        W().cmdDown_Click(1);
        ASSERT_NE(W().Record().CommFlags(), 0);
    }

    // The question "Update" asks, answered No.
    QString UpdateQuestion(int button = 0)
    {
        h.asker.boxes.clear();
        h.asker.answers = {false};
        W().cmdOption_Click(button);
        EXPECT_EQ(h.asker.boxes.size(), 1);
        return h.asker.boxes.isEmpty() ? QString() : h.asker.boxes[0].text;
    }

    QString SettingRecordPath() const
    {
        return QDir(h.folder.path()).filePath(SettingRecordFileName(QString()));
    }

    MainWindowHarness h{true};
};

const QString Ask = QStringLiteral("\n\n");

// ------------------------------------------------------------------ preview against the instrument

TEST_F(WriteResultTest, BeforeAnyReadThePreviewSaysTheInstrumentIsNotKnown)
{
    StandardRecord(W().Record());
    W().Record().LogOverWrite(1);
    EXPECT_EQ(UpdateQuestion(), LoadMessage(Msg::NotReadSinceStart) + Ask + LoadMessage(Msg::UpdateConfirm));
}

struct LossCase
{
    const char *name;
    std::function<void(WriteResultTest &, MainWindowHarness &)> happen;
    int message;
};

void PrintTo(const LossCase &c, std::ostream *os)
{
    *os << c.name;
}

class LossTest : public WriteResultTest, public ::testing::WithParamInterface<LossCase>
{
};

TEST_P(LossTest, AfterItThePreviewSaysTheInstrumentWasNotReadSince)
{
    const LossCase &c = GetParam();
    Read();
    W().Record().LogOverWrite(W().Record().LogOverWrite() ? 0 : 1);
    ASSERT_NE(UpdateQuestion(), LoadMessage(c.message) + Ask + LoadMessage(Msg::UpdateConfirm));
    c.happen(*this, h);
    EXPECT_EQ(UpdateQuestion(), LoadMessage(c.message) + Ask + LoadMessage(Msg::UpdateConfirm));
    // A read makes the instrument known again.
    Read();
    W().Record().LogOverWrite(W().Record().LogOverWrite() ? 0 : 1);
    EXPECT_NE(UpdateQuestion(), LoadMessage(c.message) + Ask + LoadMessage(Msg::UpdateConfirm));
}

INSTANTIATE_TEST_SUITE_P(
    Events, LossTest,
    ::testing::Values(
        LossCase{"Default",
                 [](WriteResultTest &, MainWindowHarness &h) {
                     h.asker.answers = {true};
                     h.W().cmdOption_Click(3);
                 },
                 Msg::NotReadSinceDefault},
        LossCase{"PowerOff",
                 [](WriteResultTest &, MainWindowHarness &h) {
                     h.asker.answers = {true};
                     h.W().cmdDown_Click(4);
                     h.simulator->PowerOn();
                     ASSERT_TRUE(h.WaitConnected());
                     // Started over, the window holds no gases: give it some.
                     StandardRecord(h.W().Record());
                 },
                 Msg::NotReadSincePowerOff},
        LossCase{"ConnectionLost",
                 [](WriteResultTest &, MainWindowHarness &h) {
                     // The line reports the instrument gone, then back.
                     emit h.W().Link()->OnDisconnect();
                     emit h.W().Link()->OnConnect();
                 },
                 Msg::NotReadSinceConnectionLost}),
    [](const ::testing::TestParamInfo<LossCase> &info) { return std::string(info.param.name); });

TEST_F(WriteResultTest, UpdateRenewsOnlyWhatItWroteSoUpdateIdStillShowsTheNewUser)
{
    Read();
    const QString user = W().Record().UserID().trimmed();
    Ui(W()).txtOption[2]->setText(QStringLiteral("new owner"));
    W().txtOption_LostFocus(2);
    W().Record().LogOverWrite(W().Record().LogOverWrite() ? 0 : 1);

    // "Update" writes the settings, not the identity.
    h.asker.answers = {true};
    W().cmdOption_Click(0);
    ASSERT_EQ(h.asker.boxes.last().text, LoadMessage(Msg::UploadComplete));
    EXPECT_EQ(UpdateQuestion(), LoadMessage(Msg::NoSettingDiffers) + Ask + LoadMessage(Msg::UpdateConfirm));
    EXPECT_EQ(UpdateQuestion(7),
              QStringLiteral("User ID (16 Characters): \"%1\" \u2192 \"NEW OWNER\"").arg(user) + Ask
                  + LoadMessage(Msg::UpdateConfirm));
}

// ------------------------------------------------------------------ a write that stops part-way

TEST_F(WriteResultTest, RefusedStepStopsTheWriteAndTheResultNamesTheLastStepWritten)
{
    Read();
    ChangeCoLevels();
    for (int i = 0; i < 10; ++i)
        h.simulator->QueueFault({kqsim::FaultKind::Nak, "A2"});
    h.asker.boxes.clear();
    h.asker.answers = {true};
    W().cmdOption_Click(0);
    h.simulator->ClearFaultQueue();

    // The warning levels (the step before the alarm levels) were written.
    const QString last = LoadMessage(Msg::AllChannels, {LoadMessage(Msg::Warning)});
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::WriteStoppedPartWay, {last})) << h.asker.boxes[1].text.toStdString();
    EXPECT_EQ(h.asker.boxes[1].icon, AskIcon::Error);
    EXPECT_EQ(InfoColor(W(), Msg::WriteStoppedPartWay, {last}), QColor(255, 0, 0));
    EXPECT_FALSE(QFile::exists(SettingRecordPath()));
    // What was written is what the instrument holds now; the rest still differs.
    const QString left = UpdateQuestion();
    EXPECT_EQ(left, QStringLiteral("Channel 4 (CO) Alarm: 50 \u2192 60") + Ask + LoadMessage(Msg::UpdateConfirm))
        << left.toStdString();
}

TEST_F(WriteResultTest, CancelButtonSaysCancelAndACancelledWriteNamesTheLastStepWritten)
{
    Read();
    ChangeCoLevels();
    QString buttonText;
    bool pressed = false;
    // Cancel is pressed while the alarm levels are on their way.
    QObject::connect(W().Link(), &uclKqif::StsTransmit, W().Link(), [&] {
        if (pressed || !W().Link()->LastFrameSent().contains("A2,W,") || !W().UploadDialog())
            return;
        buttonText = W().UploadDialog()->cmdUpload->text();
        W().UploadDialog()->cmdUpload->click();
        pressed = true;
    });
    h.asker.boxes.clear();
    h.asker.answers = {true};
    W().cmdOption_Click(0);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(buttonText, LoadMessage(Msg::ProgressCancel));
    const QString last = LoadMessage(Msg::AllChannels, {LoadMessage(Msg::Warning)});
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::WriteCanceledPartWay, {last}));
    EXPECT_FALSE(QFile::exists(SettingRecordPath()));
}

TEST_F(WriteResultTest, LevelTheInstrumentAnswersWithAnotherValueIsNotReportedAsWritten)
{
    Read();
    // A STEL level above channel 5's range, which no check before "Update"
    // looks at: the instrument keeps it at its full scale and says so in
    // its answer.
    W().Record().Stel(4, 150);
    ASSERT_EQ(W().RunUpdateChecks(), 0);
    h.asker.boxes.clear();
    h.asker.answers = {true};
    W().cmdOption_Click(0);
    ASSERT_EQ(h.asker.boxes.size(), 2);
    const QString step = LoadMessage(Msg::AllChannels, {LoadMessage(Msg::Stel)});
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::AnswerDiffers, {step})) << h.asker.boxes[1].text.toStdString();
    EXPECT_EQ(h.asker.boxes[1].icon, AskIcon::Error);
    EXPECT_EQ(InfoColor(W(), Msg::AnswerDiffers, {step}), QColor(255, 0, 0));
    EXPECT_FALSE(QFile::exists(SettingRecordPath()));
}

TEST_F(WriteResultTest, SettingRecordThatCannotBeWrittenIsSaidInTheSuccessBox)
{
    Read();
    ASSERT_TRUE(QDir().mkdir(SettingRecordPath())); // a folder where the file goes
    W().Record().LogOverWrite(W().Record().LogOverWrite() ? 0 : 1);
    h.asker.boxes.clear();
    h.asker.answers = {true};
    W().cmdOption_Click(0);
    ASSERT_EQ(h.asker.boxes.size(), 2);
    const FakeAsker::Box &result = h.asker.boxes[1];
    EXPECT_FALSE(result.question);
    EXPECT_TRUE(result.text.startsWith(LoadMessage(Msg::UploadComplete) + Ask + LoadMessage(Msg::RecordRowNotAdded)))
        << result.text.toStdString();
    EXPECT_TRUE(result.text.contains(SettingRecordFileName(QString())));
    EXPECT_EQ(result.icon, AskIcon::Warning);
}

// ------------------------------------------------------------------ closing

TEST_F(WriteResultTest, ClosingNamesTheSettingsNotWritten)
{
    Read();
    W().Record().LogOverWrite(W().Record().LogOverWrite() ? 0 : 1);
    W().Record().DemandZero(W().Record().DemandZero() ? 0 : 1);
    Ui(W()).txtOption[2]->setText(QStringLiteral("new owner"));
    W().txtOption_LostFocus(2);
    h.asker.answers = {false};
    EXPECT_FALSE(W().close());
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::SettingsNotWritten, {QStringLiteral("3")}) + Ask + LoadMessage(Msg::EndConfirm));

    // Written, nothing is left to name.
    h.asker.answers = {true, true};
    W().cmdOption_Click(0);
    W().cmdOption_Click(7);
    h.asker.boxes.clear();
    h.asker.answers = {false};
    EXPECT_FALSE(W().close());
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::EndConfirm));
}

} // namespace
