// The service buttons against the simulated instrument: question, lines and
// colours, what reaches the instrument, and the path without a connection.

#include "app/service_commands.h"
#include "info_log_support.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QPushButton>

namespace {

// Success colour of an information line. The tests compare exact RGB values, so a line counts as
// green only at (0, 192, 0).
const QColor Green(0, 192, 0);
const QColor Red(255, 0, 0);

// One button under test: the index passed to cmdOption_Click, a check on the simulator's state
// showing that the command ran, and which default the confirmation question must have.
struct ServiceCase
{
    const char *name;
    int button;
    std::function<bool(const kqsim::State &)> done; // the instrument shows the command ran
    bool defaultNo; // the question's default button is No: Enter erases nothing
};

// Lets gtest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const ServiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServiceCommandTest : public ::testing::TestWithParam<ServiceCase>
{
protected:
    // After connecting, the three simulator flags are reset so done() is false before each case.
    // alarmMode starts at 1, so the Default case can only pass by changing it to 0.
    void SetUp() override
    {
        ASSERT_TRUE(h.WaitConnected());
        h.simulator->Modify([](kqsim::State &s) {
            s.loggerCleared = false;
            s.powerLogCleared = false;
            s.alarmMode = 1;
        });
    }
    // The true argument gives a connected simulated instrument, which WaitConnected then waits
    // for.
    MainWindowHarness h{true};
};

TEST_P(ServiceCommandTest, NoSendsNothingYesRunsAndSaysSo)
{
    const ServiceCase &c = GetParam();
    const ServiceCommand *row = ServiceCommandByButton(c.button);
    ASSERT_NE(row, nullptr);
    frmMain &w = h.W();

    // First pass, answered No. Exactly one question box appears with the table's text and title.
    // The start line is not logged (an invalid colour means the line is absent), and the
    // instrument is unchanged.
    h.asker.answers = {false};
    w.cmdOption_Click(c.button);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_TRUE(h.asker.boxes[0].question);
    EXPECT_EQ(h.asker.boxes[0].text, ServiceQuestion(*row));
    EXPECT_EQ(h.asker.boxes[0].title, ServiceQuestionTitle(*row));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Question);
    EXPECT_EQ(h.asker.boxes[0].defaultNo, c.defaultNo);
    EXPECT_FALSE(InfoColor(w, row->startLine).isValid());
    EXPECT_FALSE(c.done(h.simulator->Snapshot()));

    // Second pass, answered Yes. Start and success lines are green, the failure line is absent,
    // the instrument shows the effect, and the window is enabled again with no upload dialog left
    // open.
    h.asker.answers = {true};
    w.cmdOption_Click(c.button);
    EXPECT_EQ(InfoColor(w, row->startLine), Green);
    EXPECT_EQ(InfoColor(w, row->successLine), Green);
    EXPECT_FALSE(InfoColor(w, row->failureLine).isValid());
    EXPECT_TRUE(c.done(h.simulator->Snapshot()));
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    EXPECT_EQ(w.UploadDialog(), nullptr);
}

// Test names come from ServiceCase::name. Buttons 3 and 5 must default to No; button 4 defaults to
// Yes.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ServiceCommandTest,
    ::testing::Values(
        ServiceCase{"Default", 3, [](const kqsim::State &s) { return s.alarmMode == 0; }, true},
        ServiceCase{"ClearPowerLog", 4, [](const kqsim::State &s) { return s.powerLogCleared; }, false},
        ServiceCase{"ClearLoggerData", 5, [](const kqsim::State &s) { return s.loggerCleared; }, true}),
    [](const ::testing::TestParamInfo<ServiceCase> &info) { return std::string(info.param.name); });

TEST(ServiceCommands, QuestionsAreTheTableOnes)
{
    // The expected strings are English literals, so the language is fixed first.
    SetLanguage(Language::English);
    EXPECT_EQ(ServiceQuestion(*ServiceCommandByButton(4)), QStringLiteral("Clear Power Log ?"));
    EXPECT_EQ(ServiceQuestionTitle(*ServiceCommandByButton(4)), QStringLiteral("Clear Power"));
    EXPECT_EQ(ServiceQuestion(*ServiceCommandByButton(5)), LoadMessage(Msg::DataClearConfirm));
    EXPECT_EQ(ServiceCommandByTool(QStringLiteral("clear-logger")), ServiceCommandByButton(5));
    // "power-off" is found in the table by tool name but has button -1, while an unknown tool name
    // gives nullptr.
    EXPECT_EQ(ServiceCommandByTool(QStringLiteral("power-off"))->button, -1);
    EXPECT_EQ(ServiceCommandByTool(QStringLiteral("nothing")), nullptr);
}

// Button 6 needs one Yes answer but shows two boxes: the confirmation, which defaults to Yes, and
// then the completion report.
TEST(ServiceCommands, CheckDataIsAWriteWithAResultBox)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    h.asker.answers = {true};
    w.cmdOption_Click(6);
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::UpdateConfirm));
    EXPECT_FALSE(h.asker.boxes[0].defaultNo);
    EXPECT_EQ(InfoColor(w, Msg::InformationUpload), Green);
    EXPECT_EQ(InfoColor(w, Msg::InstrumentUploadComplete), Green);
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::UploadComplete));
    EXPECT_EQ(w.UploadDialog(), nullptr);
}

TEST(ServiceCommands, FailureIsRed)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    // The simulator's silent fault is set before the click; the start line is still logged green,
    // but the failure line comes out red.
    h.simulator->SetFaults([] {
        kqsim::FaultSettings f;
        f.silent = true;
        return f;
    }());
    h.asker.answers = {true};
    h.W().cmdOption_Click(5);
    EXPECT_EQ(InfoColor(h.W(), Msg::DataRemovalStart), Green);
    EXPECT_EQ(InfoColor(h.W(), Msg::DataRemovalFailed), Red);
}

TEST(ServiceCommands, WithoutConnectionOnlyTheNoResponseLines)
{
    // A fresh unconnected harness is built per button, so each click is judged alone. Every button
    // must log NoResponseService in red, log no start line and leave the window enabled.
    for (int button : {3, 4, 5, 6}) {
        MainWindowHarness h(false);
        frmMain &w = h.W();
        h.asker.answers = {true};
        w.cmdOption_Click(button);
        const ServiceCommand *row = ServiceCommandByButton(button);
        EXPECT_EQ(InfoColor(w, Msg::NoResponseService), Red) << button;
        EXPECT_FALSE(InfoColor(w, row->startLine).isValid()) << button;
        EXPECT_TRUE(w.centralWidget()->isEnabled());
    }
}

} // namespace
