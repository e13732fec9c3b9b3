// Start-up pieces: options, single instance, splash, password dialog and the
// widget utilities.

#include "ui/shell/password_dialog.h"
#include "ui/shell/splash_window.h"
#include "ui/common/widget_utilities.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// ------------------------------------------------------------------ options

struct OptionCase
{
    // Test name suffix for each case, returned by the instantiation's name generator, so it must
    // be unique and a valid identifier.
    const char *name;
    QStringList arguments;
    // Whether ParseStartupOptions should succeed; when false, the fields after it are not
    // compared.
    bool ok;
    QString port;
    bool simulate;
    QString language;
    bool service;
    // Defaults to Auto so cases before the simulator tests can leave this and the working folder
    // out of their brace lists.
    SimulatorTransport simulator = SimulatorTransport::Auto;
    QString workdir;
};

// Empty fixture: it only binds OptionCase as the parameter type for TEST_P.
class StartupOptionsTest : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(StartupOptionsTest, ParsesOrRefuses)
{
    const OptionCase &c = GetParam();
    StartupOptions options;
    // Seeded with a non-default value so a refused parse can be shown to leave the options object
    // unchanged.
    options.PortName = QStringLiteral("untouched");
    QString error;
    // ASSERT stops this case on a wrong result, and the parser's error text is printed to show
    // why.
    ASSERT_EQ(ParseStartupOptions(c.arguments, &options, &error), c.ok) << error.toStdString();
    // A refusal must give a reason and must not have written any option, even ones parsed before
    // the bad argument, such as the first value in "port_and_simulate".
    if (!c.ok) {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(options.PortName, QStringLiteral("untouched"));
        return;
    }
    EXPECT_EQ(options.PortName, c.port);
    EXPECT_EQ(options.Simulate, c.simulate);
    EXPECT_EQ(options.Language, c.language);
    EXPECT_EQ(options.ServiceMode, c.service);
    EXPECT_EQ(options.Simulator, c.simulator);
    EXPECT_EQ(options.WorkingFolder, c.workdir);
}

// Both "--opt value" and "--opt=value" forms are accepted, and the language is lowercased ("JA"
// becomes "ja"); a missing value, an unknown simulator transport or language, an unknown option,
// or "--port" combined with "--simulate" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupOptionsTest,
    ::testing::Values(
        OptionCase{"none", {}, true, {}, false, {}, false},
        OptionCase{"port", {"--port", "/dev/ttyUSB0"}, true, "/dev/ttyUSB0", false, {}, false},
        OptionCase{"port_equals_lang", {"--port=COM7", "--lang", "JA"}, true, "COM7", false, "ja", false},
        OptionCase{"simulate_service", {"--simulate", "--service", "--lang=en"}, true, {}, true, "en", true},
        OptionCase{"simulate_inprocess", {"--simulate=inprocess"}, true, {}, true, {}, false,
                   SimulatorTransport::InProcess},
        OptionCase{"simulate_pty_workdir", {"--simulate=pty", "--workdir", "/tmp/kq"}, true, {}, true, {}, false,
                   SimulatorTransport::PseudoTerminal, "/tmp/kq"},
        OptionCase{"workdir_equals", {"--workdir=/srv/kq"}, true, {}, false, {}, false,
                   SimulatorTransport::Auto, "/srv/kq"},
        OptionCase{"simulate_unknown_way", {"--simulate=serial"}, false, {}, false, {}, false},
        OptionCase{"workdir_without_folder", {"--workdir"}, false, {}, false, {}, false},
        OptionCase{"port_without_name", {"--port"}, false, {}, false, {}, false},
        OptionCase{"unknown_language", {"--lang", "de"}, false, {}, false, {}, false},
        OptionCase{"port_and_simulate", {"--simulate", "--port", "COM1"}, false, {}, false, {}, false},
        OptionCase{"unknown_option", {"--verbose"}, false, {}, false, {}, false}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ one program per port

// Start-up with its port locks in a folder of its own, and two converters.
class StartupTest : public ::testing::Test
{
protected:
    // Points the port locks at the temporary folder for each test, so they never meet locks held
    // elsewhere; TearDown passes an empty string to undo this.
    void SetUp() override { PortLockFolder(dir.path()); }
    void TearDown() override { PortLockFolder(QString()); }
    // Builds a port path inside the temporary folder, e.g. Port("ttyUSB4") gives "<dir>/ttyUSB4";
    // it only needs to name a lock, not a real device.
    QString Port(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

TEST_F(StartupTest, MainRefusesAPortInUseSayingWhichAndWhoHoldsIt)
{
    struct Case
    {
        const char *name;
        bool named; // "--port", else the converter search finds only this port
    };
    // The same refusal is checked twice: once for a port named with "--port", once for a port that
    // only the converter search returns.
    for (const Case &c : {Case{"--port", true}, Case{"search", false}}) {
        FakeAsker asker;
        const QString port = Port("ttyUSB4");
        // The lock is taken by this test process, so the expected message names this application
        // and its own process id as the holder.
        auto held = PortLock::Acquire(port);
        ASSERT_NE(held, nullptr);
        StartupOptions options;
        if (c.named)
            options.PortName = port;
        else
            options.FindConverters = [port] { return QStringList{port}; };
        bool opened = false;
        std::unique_ptr<PortLock> lock;
        // Main must refuse without calling the open callback and without handing back a lock.
        EXPECT_FALSE(Main(options, [&] { opened = true; }, &lock)) << c.name;
        EXPECT_FALSE(opened);
        EXPECT_EQ(lock, nullptr);
        ASSERT_EQ(asker.boxes.size(), 1) << c.name;
        // The message arguments are the port, then the holder's application name, then its process
        // id.
        EXPECT_EQ(asker.boxes[0].text,
                  LoadMessage(Msg::PortInUse, {port, QApplication::applicationName(),
                                               QString::number(QApplication::applicationPid())}))
            << c.name;
        EXPECT_EQ(asker.boxes[0].title, UserProgramTitle());
        EXPECT_EQ(asker.boxes[0].icon, AskIcon::Error);
        // No dialog was executed, so the refusal comes before the splash.
        EXPECT_EQ(asker.dialogs, 0); // no splash
    }
}

TEST_F(StartupTest, ClaimStartupPortTakesTheFreePortAndNothingWithoutOne)
{
    const QString used = Port("ttyUSB0");
    const QString free = Port("ttyUSB1");
    // Kept for the whole test, so "used" stays taken in every case.
    auto held = PortLock::Acquire(used);
    ASSERT_NE(held, nullptr);
    struct Case
    {
        const char *name;
        StartupOptions options;
        QString claimed; // empty: nothing claimed, nothing refused
    };
    StartupOptions named;
    named.PortName = free;
    StartupOptions search;
    search.FindConverters = [&] { return QStringList{used, free}; };
    StartupOptions twoFree;
    // With two free converters nothing is claimed; choosing between them is left to the window.
    twoFree.FindConverters = [&] { return QStringList{free, Port("ttyUSB2")}; };
    // The program's own simulated instrument and the fleet window claim nothing,
    // even with every converter in use.
    StartupOptions simulate;
    simulate.Simulate = true;
    simulate.FindConverters = [&] { return QStringList{used}; };
    StartupOptions fleet;
    fleet.Fleet = true;
    fleet.FindConverters = [&] { return QStringList{used}; };
    StartupOptions none;
    none.FindConverters = [] { return QStringList(); };
    for (const Case &c : {Case{"named", named, free}, Case{"search passes over the used one", search, free},
                          Case{"two free: the window says so", twoFree, QString()},
                          Case{"simulate", simulate, QString()}, Case{"fleet", fleet, QString()},
                          Case{"no converter", none, QString()}}) {
        // Seeded so the check below shows ClaimStartupPort clears the reason even when it claims
        // nothing.
        QString why = QStringLiteral("untouched");
        std::unique_ptr<PortLock> lock = ClaimStartupPort(c.options, &why);
        EXPECT_TRUE(why.isEmpty()) << c.name << ": " << why.toStdString();
        EXPECT_EQ(lock != nullptr, !c.claimed.isEmpty()) << c.name;
        if (lock) {
            EXPECT_TRUE(lock->Holds(c.claimed)) << c.name;
        }
        // The case's lock is still alive here, so a second Acquire of the free port fails only
        // when that port was claimed; the temporary lock from a successful Acquire is released at
        // the end of this statement.
        EXPECT_EQ(PortLock::Acquire(free) == nullptr, !c.claimed.isEmpty()) << c.name;
    }
}

TEST_F(StartupTest, MainShowsSplashThenPasswordDialogAndSetsFlags)
{
    FakeAsker asker;
    // The password and the acceptance flag are seeded with other values so the test can see Main
    // overwrite them with "7351" and false.
    ResetAppState();
    CurrentPassword(QStringLiteral("other"));
    PasswordAccepted(true);
    QString splashName;
    // Accepts whichever dialog is executed modally and records its name; only the splash is
    // expected to run this way.
    asker.onExec = [&](QDialog &dialog) {
        splashName = dialog.objectName();
        dialog.accept();
        return int(QDialog::Accepted);
    };
    StartupOptions options;
    options.ServiceMode = true;
    options.PortName = Port("ttyUSB0");
    std::unique_ptr<PortLock> lock;
    bool opened = false;
    // Main succeeds while the open callback has not yet run: opening waits for the password
    // dialog.
    ASSERT_TRUE(Main(options, [&] { opened = true; }, &lock));
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->Holds(options.PortName));
    EXPECT_EQ(splashName, QStringLiteral("frmOpen"));
    EXPECT_EQ(CurrentPassword(), QStringLiteral("7351"));
    EXPECT_FALSE(PasswordAccepted());
    EXPECT_TRUE(ServiceMode());
    EXPECT_FALSE(SuppressSizeHook());
    EXPECT_FALSE(opened);

    // The password dialog is left showing after Main returns, so it is found by its object name.
    auto *password = qobject_cast<frmPassword *>(FindLoadedForm(QStringLiteral("frmPassword")));
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->isVisible());
    password->txtPass->setText(QStringLiteral("7351"));
    // The right password runs the open callback and sets the acceptance flag.
    password->cmdOK_Click();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(PasswordAccepted());
    // Deferred deletions are flushed because the dialog is expected to be gone only after they
    // run.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmPassword")), nullptr);
    // Global state is restored so later tests start in normal mode.
    ServiceMode(false);
    ResetAppState();
}

// ------------------------------------------------------------------ splash

TEST(Splash, PartNumberAndCompanyFollowTheLanguage)
{
    struct Case
    {
        Language language;
        const char *part;
        const char *company;
    };
    for (const Case &c : {Case{Language::English, "P.No.31908", "Mervane Instruments, Inc."},
                          Case{Language::Japanese, "P.No.31907", "TALVOR CO.,LTD."}}) {
        SetLanguage(c.language);
        frmOpen splash;
        EXPECT_EQ(splash.lblVersion->text(), QLatin1String(c.part));
        EXPECT_EQ(splash.lblCompany->text(), QLatin1String(c.company));
        // The splash interval is 2500 in both languages.
        EXPECT_EQ(splash.Interval(), 2500);
    }
    // Removes the language set in the loop so later tests use the default.
    ClearLanguageOverride();
}

TEST(Splash, ClosesByItself)
{
    frmOpen splash;
    // An interval of 1 lets the splash close almost at once; the wait polls until it is hidden.
    splash.Interval(1);
    splash.show();
    ASSERT_TRUE(WaitForWindowSystem([&] { return !splash.isVisible(); }));
    // Closing by itself counts as acceptance.
    EXPECT_EQ(splash.result(), int(QDialog::Accepted));
}

// ------------------------------------------------------------------ password dialog

class PasswordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAppState();
        CurrentPassword(QStringLiteral("Dolma"));
        // The open callback counts how many times it runs, so a case that wrongly accepts twice is
        // caught.
        dialog = std::make_unique<frmPassword>([this] { ++opened; });
        dialog->show();
    }
    void TearDown() override
    {
        // Set before destruction so closing the dialog does not raise the end confirmation with no
        // answer queued.
        PasswordAccepted(true); // closes without asking
        dialog.reset();
        ResetAppState();
    }

    FakeAsker asker;
    std::unique_ptr<frmPassword> dialog;
    int opened = 0;
};

TEST_F(PasswordTest, EntriesAreComparedIgnoringCaseOnly)
{
    struct Case
    {
        const char *typed;
        bool accepted;
    };
    // Empty, truncated, and leading- or trailing-space entries are all refused, so entries are not
    // trimmed; only a difference of case ("dOLMA") is accepted.
    for (const Case &c : {Case{"", false}, Case{"Dolm", false}, Case{" Dolma", false},
                          Case{"Dolma ", false}, Case{"dOLMA", true}}) {
        // Cleared each pass so the count of one error box applies to this entry only.
        asker.boxes.clear();
        dialog->txtPass->setText(QLatin1String(c.typed));
        dialog->cmdOK_Click();
        EXPECT_EQ(opened > 0, c.accepted) << c.typed;
        if (!c.accepted) {
            ASSERT_EQ(asker.boxes.size(), 1) << c.typed;
            EXPECT_EQ(asker.boxes[0].text, LoadMessage(Msg::IncorrectPassword));
            EXPECT_EQ(asker.boxes[0].title, LoadMessage(Msg::Password));
            EXPECT_EQ(asker.boxes[0].icon, AskIcon::Error);
            // The entry stays for correction; the dialog stays open.
            EXPECT_EQ(dialog->txtPass->text(), QLatin1String(c.typed));
            EXPECT_TRUE(dialog->isVisible());
        }
    }
    // Only the last entry was accepted, so the callback ran exactly once.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(PasswordAccepted());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PasswordTest, CancelAsksEndAndNoKeepsTheDialog)
{
    dialog->txtPass->setText(QStringLiteral("abc"));
    // "No" to the end confirmation, so the dialog must stay with the entry kept.
    asker.answers = {false};
    dialog->cmdCancel_Click();
    ASSERT_EQ(asker.boxes.size(), 1);
    EXPECT_TRUE(asker.boxes[0].question);
    EXPECT_EQ(asker.boxes[0].text, LoadMessage(Msg::EndConfirm));
    // The title is the fixed "KQ-7300", not UserProgramTitle() as in the port refusal.
    EXPECT_EQ(asker.boxes[0].title, QStringLiteral("KQ-7300"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->txtPass->text(), QStringLiteral("abc"));

    // With "Yes" queued, closing goes through; the open callback still never runs.
    asker.answers = {true};
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(opened, 0);
}

TEST_F(PasswordTest, AfterAcceptanceClosingDoesNotAsk)
{
    dialog->txtPass->setText(QStringLiteral("DOLMA"));
    dialog->cmdOK_Click();
    EXPECT_TRUE(asker.boxes.isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    // The entry remains in password echo mode after acceptance.
    EXPECT_EQ(dialog->txtPass->echoMode(), QLineEdit::Password);
}

// ------------------------------------------------------------------ widget utilities

TEST(WidgetUtilities, FillGridRowWritesAndFills)
{
    struct Case
    {
        int firstColumn;
        bool fill;
        QStringList values;
        QStringList expected; // the whole row afterwards, 5 columns
    };
    const QStringList start{"a", "b", "c", "d", "e"};
    // Traces: (1, fill, x y) writes x and y to columns 1 and 2, then repeats y in 3 and 4; (3, no
    // fill, x y z) writes x to column 3 and y to column 4, and z is dropped; (2, fill, none)
    // blanks columns 2 to 4; (0, no fill, none) changes nothing.
    const QList<Case> cases{
        {1, false, {"x", "y"}, {"a", "x", "y", "d", "e"}},
        {1, true, {"x", "y"}, {"a", "x", "y", "y", "y"}},
        {3, false, {"x", "y", "z"}, {"a", "b", "c", "x", "y"}}, // stops at the last column
        {2, true, {}, {"a", "b", "", "", ""}},
        {0, false, {}, {"a", "b", "c", "d", "e"}},
    };
    for (const Case &c : cases) {
        // Row 1 of a two-row grid is filled, so the row index is used rather than always writing
        // row 0.
        QTableWidget grid(2, 5);
        for (int col = 0; col < 5; ++col)
            grid.setItem(1, col, new QTableWidgetItem(start[col]));
        FillGridRow(&grid, 1, c.firstColumn, c.fill, c.values);
        QStringList row;
        for (int col = 0; col < 5; ++col)
            row << grid.item(1, col)->text();
        EXPECT_EQ(row, c.expected) << c.firstColumn << " " << c.fill;
    }
}

TEST(WidgetUtilities, MinimumSizeHookHoldsOneWindowAtATime)
{
    QWidget first;
    QWidget second;
    first.setMinimumSize(10, 10);
    // Hooking raises the window's minimum from 10x10 to 300x200.
    HookMinTrackSize(&first, 300, 200);
    EXPECT_EQ(first.minimumSize(), QSize(300, 200));
    // A second hook while one window is held is ignored: the second window's minimum stays 0x0 and
    // the hook still names the first.
    HookMinTrackSize(&second, 500, 400);
    EXPECT_EQ(second.minimumSize(), QSize(0, 0));
    EXPECT_EQ(HookedWindow(), &first);
    first.resize(100, 100);
    // A resize below the hooked minimum is held at 300 wide.
    EXPECT_GE(first.width(), 300);
    // Unhooking restores the first window's earlier 10x10 minimum and frees the hook, after which
    // the second window can be hooked.
    UnhookMinTrackSize();
    EXPECT_EQ(first.minimumSize(), QSize(10, 10));
    EXPECT_EQ(HookedWindow(), nullptr);
    HookMinTrackSize(&second, 500, 400);
    EXPECT_EQ(second.minimumSize(), QSize(500, 400));
    UnhookMinTrackSize();
}

TEST(WidgetUtilities, SetInputEnabledGreysTheControl)
{
    QLineEdit box;
    // The application palette is captured first, as the reference for the greyed and restored
    // colours.
    const QPalette system = QApplication::palette();
    SetInputEnabled(&box, false);
    EXPECT_FALSE(box.isEnabled());
    // Disabled, the box's base takes the system's active button colour, which greys it.
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::Base),
              system.color(QPalette::Active, QPalette::Button));
    SetInputEnabled(&box, true);
    EXPECT_TRUE(box.isEnabled());
    // Enabled again, the base and text colours return to the system's active colours.
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Base),
              system.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Text),
              system.color(QPalette::Active, QPalette::Text));
}

TEST(WidgetUtilities, FindLoadedFormMatchesTheExactName)
{
    QWidget window;
    window.setObjectName(QStringLiteral("frmSample"));
    // The match is exact and case-sensitive: a different case or a prefix of the name finds
    // nothing.
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmSample")), &window);
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmsample")), nullptr);
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmSampl")), nullptr);
}

TEST(WidgetUtilities, SharedFontReachesEveryControl)
{
    ResetAppState();
    // The shared font is set to 13 points and bold before it is applied.
    SharedFont().Size = 13;
    SharedFont().Bold = true;
    QWidget window;
    auto *label = new QLabel(&window);
    auto *own = new QLabel(&window);
    // The "kqOwnFont" property marks a control that keeps its own font, here 20 points.
    own->setProperty("kqOwnFont", true);
    QFont big = own->font();
    big.setPointSizeF(20);
    own->setFont(big);
    // The label without the property takes 13 points bold, and the marked one keeps 20.
    ApplySharedFont(&window);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 13);
    EXPECT_TRUE(label->font().bold());
    EXPECT_DOUBLE_EQ(own->font().pointSizeF(), 20);
    ResetAppState();
}

} // namespace
