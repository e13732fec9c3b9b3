// Faults found when the main window was tried as a new user would: the
// progress dialog behind result boxes, unseen port failures, the persisted
// port settings, the focus after a command, and silent log events.

#include "app/setting_record.h"
#include "ui/common/widget_utilities.h"
#include "link/port_backend_base.h"
#include "link/property_store.h"
#include "link/serial_log.h"
#include "ui/common/file_chooser.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>

namespace {

// The information log's lines with the colour of each.
QList<QPair<QString, QColor>> Log(const frmMain &w)
{
    // Empty blocks are skipped. A line's colour is the foreground of its first fragment, and it
    // stays an invalid QColor when the block has no fragment.
    QList<QPair<QString, QColor>> lines;
    for (QTextBlock block = Ui(w).rtbLog->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        QColor color;
        if (auto it = block.begin(); !it.atEnd())
            color = it.fragment().charFormat().foreground().color();
        lines.push_back({block.text(), color});
    }
    return lines;
}

int CountLines(const frmMain &w, const QString &text, const QColor &color)
{
    // Counts only lines that match in both text and colour, so the same words in another colour do
    // not count.
    int count = 0;
    for (const auto &line : Log(w))
        if (line.first == text && line.second == color)
            ++count;
    return count;
}

bool ProgressDialogVisible()
{
    // Finds the progress dialog among the top-level widgets by its object name; a hidden instance
    // does not count.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmUpload") && widget->isVisible())
            return true;
    return false;
}

// Records, for every box shown, whether a progress dialog was still on screen.
class WatchingAsker : public FakeAsker
{
public:
    // Samples the progress dialog's visibility before handing the box on to FakeAsker, so each
    // entry reflects the moment the box appeared.
    void Tell(QWidget *parent, const QString &text, const QString &title, AskIcon icon) override
    {
        progressBehind.push_back(ProgressDialogVisible());
        FakeAsker::Tell(parent, text, title, icon);
    }
    // Holds one entry per Tell call, in call order.
    QList<bool> progressBehind;
};

// A window on a named port in a fresh folder, with the port properties file
// holding `stored` (name, value) when given.
struct PortWindow
{
    // Builds a window on `port`, with optional run-time `settings`. All global state is reset
    // first, so one window's state cannot reach the next.
    explicit PortWindow(const QString &port, const QString &settings = QString(),
                        const QMap<QString, QVariant> &stored = {})
    {
        ResetConfigState();
        ResetAppState();
        SetLanguage(Language::English);
        WorkingFolder(folder.path());
        SuppressSizeHook(true);
        // The stored values go into the folder's port properties file before the window exists, so
        // the window finds them as it starts.
        if (!stored.isEmpty()) {
            // QSettings writes its values out when it is destroyed at the end of this block, which
            // is before the window is built.
            QSettings file(JoinPath(folder.path(), QStringLiteral("KQ7300Port.ini")), QSettings::IniFormat);
            SettingsPropertyStore store(file);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                store.Write(it.key(), it.value());
        }
        MainWindowOptions options;
        options.TickInterval = e2e::kParkedTickMs; // no time passes: nothing here waits for it
        options.PortName = port;
        options.Settings = settings;
        // No converters are found, so the named port is the only one tried.
        options.FindConverters = [] { return QStringList(); };
        window = std::make_unique<frmMain>(std::move(options));
    }
    ~PortWindow()
    {
        // The window goes first, while the size hook is still suppressed and the language override
        // is still set.
        window.reset();
        SuppressSizeHook(false);
        ClearLanguageOverride();
    }
    // Declared first, the folder exists before the constructor body passes its path to
    // WorkingFolder, and it outlives the window.
    QTemporaryDir folder;
    FakeAsker asker;
    std::unique_ptr<frmMain> window;
};

// A device path that the tests expect to be absent, so opening it fails.
const QString MissingPort = QStringLiteral("/dev/kq7300-no-such-port");

class ReviewTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(h.WaitConnected()); }
    MainWindowHarness h{true};
};

TEST_F(ReviewTest, ProgressDialogIsGoneBeforeAnyResultBox)
{
    frmMain &w = h.W();
    // Runs read command 1, then loads a standard record; RunUpdateChecks must report 0 before the
    // commands are tried.
    w.cmdDown_Click(1);
    StandardRecord(w.Record());
    ASSERT_EQ(w.RunUpdateChecks(), 0);
    for (int button : {0, 1}) { // "Update", "Date/Time Set"
        // A fresh watching asker for each button, so its boxes and progress flags start empty.
        WatchingAsker asker;
        w.cmdOption_Click(button);
        // Two boxes must appear: the confirming question, then the upload-complete result.
        ASSERT_EQ(asker.boxes.size(), 2) << button;
        EXPECT_EQ(asker.boxes[1].text, LoadMessage(Msg::UploadComplete)) << button;
        // The question is asked, the result box told: the last box told is
        // the result.
        ASSERT_FALSE(asker.progressBehind.isEmpty()) << button;
        EXPECT_FALSE(asker.progressBehind.last()) << button;
    }
}

TEST_F(ReviewTest, FocusReturnsToThePressedButton)
{
    frmMain &w = h.W();
    w.show();
    w.activateWindow();
    // Without an active window no widget holds the focus: the check below
    // would prove nothing.
    ASSERT_TRUE(WaitForWindowSystem([&w] { return w.isActiveWindow(); }, 2000));
    // After each read command, focus must be back on the button that started it.
    for (QPushButton *button : {Ui(w).cmdDown[1], Ui(w).cmdDown[5]}) {
        button->setFocus();
        button->click();
        EXPECT_EQ(w.focusWidget(), button) << button->objectName().toStdString();
    }
    // "Load local file": the window is disabled while it loads.
    const QString stored = QDir(h.folder.path()).filePath(QStringLiteral("focus.seq"));
    SetFileChooser([&stored](QWidget *, const FileDialogRequest &) { return stored; });
    // Export writes the settings to focus.seq through the chooser seam, which gives the import
    // below a file to load.
    w.cmdExportSetting_Click();
    ASSERT_TRUE(QFile::exists(stored));
    Ui(w).cmdImportSetting->setFocus();
    Ui(w).cmdImportSetting->click();
    // The window is disabled while the file loads, yet focus must return to the import button.
    EXPECT_EQ(w.focusWidget(), Ui(w).cmdImportSetting);
    // Clears the seam for later tests.
    SetFileChooser({});
}

TEST_F(ReviewTest, InformationGetAndSaveNamesTheRecordFile)
{
    frmMain &w = h.W();
    // Command 5 gets and saves the information. The log must name the record file once, with
    // native separators, in the progress colour.
    w.cmdDown_Click(5);
    const QString file =
        QDir::toNativeSeparators(JoinPath(h.folder.path(), SettingRecordFileName(QString())));
    EXPECT_EQ(CountLines(w, LoadMessage(Msg::SettingRecordWritten, {file}), frmMain::ColorProgress()), 1);
}

TEST_F(ReviewTest, LosingTheInstrumentWhileIdleWritesOneRedLine)
{
    frmMain &w = h.W();
    // Emitting the disconnect signal directly stands for a lost instrument while no command runs.
    emit w.Link()->OnDisconnect();
    emit w.Link()->OnDisconnect(); // a second report of the same loss says nothing
    // Two reports must leave exactly one line in the failure colour.
    EXPECT_EQ(CountLines(w, LoadMessage(Msg::ConnectionLost), frmMain::ColorFailure()), 1);
}

TEST(PortFaults, PortThatCannotBeOpenedIsReportedWithItsName)
{
    // The window tries the missing port while it is being built, so the log already holds the
    // failure.
    PortWindow p(MissingPort);
    const auto lines = Log(*p.window);
    // The port line; a permission refusal (which the system may report for
    // a missing device too) adds the group hint after it.
    const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                   [](const auto &l) { return l.first.startsWith(LoadMessage(Msg::PortOpenError)); });
    ASSERT_NE(line, lines.cend());
    EXPECT_TRUE(line->first.contains(MissingPort)) << line->first.toStdString();
    EXPECT_EQ(line->second, frmMain::ColorFailure());
}

// A serial back-end whose opening always fails, for the reason given.
class RefusingPort : public PortBackendBase
{
public:
    // The base gets a port number and fixed settings; only the refusal reason and the denial flag
    // vary between instances.
    RefusingPort(QString reason, bool denied)
        : PortBackendBase(1, QStringLiteral("9600,n,8,1")), m_reason(std::move(reason)), m_denied(denied)
    {
    }

    // Never reports open and ignores requests to open, so every attempt fails with m_reason.
    bool PortOpen() const override { return false; }
    void PortOpen(bool) override {}
    QString OpenError() const override { return m_reason; }
    // Tells the window whether the refusal is a permission denial, which decides the group hint.
    bool OpenDenied() const override { return m_denied; }
    // No data flows: output is dropped and input is always empty.
    void Output(const QByteArray &) override {}
    QByteArray Input() override { return {}; }
    int ModemStatus() const override { return 0; }

private:
    QString m_reason;
    bool m_denied;
};

TEST(PortFaults, OnlyARefusedPortGetsTheGroupHint)
{
    struct Case
    {
        const char *name;
        QString reason;
        bool denied;
    };
    const QString port = QStringLiteral("/dev/ttyUSB7");
    // Three refusals, of which only the first is a denial.
    for (const Case &c : {Case{"denied", QStringLiteral("Permission denied"), true},
                          Case{"busy", QStringLiteral("Device or resource busy"), false},
                          Case{"missing", QStringLiteral("No such file or directory"), false}}) {
        // Global state is reset for each case, since each case builds its own window.
        ResetConfigState();
        ResetAppState();
        SetLanguage(Language::English);
        QTemporaryDir folder;
        WorkingFolder(folder.path());
        SuppressSizeHook(true);
        FakeAsker asker;
        MainWindowOptions options;
        options.TickInterval = e2e::kParkedTickMs; // no time passes: nothing here waits for it
        options.PortName = port;
        options.FindConverters = [] { return QStringList(); };
        // The link wraps the refusing back-end, so no real device is opened.
        options.Link = std::make_shared<uclKqif>(std::make_unique<RefusingPort>(c.reason, c.denied), nullptr);
        frmMain w(std::move(options));

        // The exact port line: the open-error message, a space, then the port name and the
        // back-end's reason.
        const QString portLine = LoadMessage(Msg::PortOpenError) + QLatin1Char(' ') + LoadMessage(Msg::PortFailure, {port, c.reason});
        EXPECT_EQ(CountLines(w, portLine, frmMain::ColorFailure()), 1) << c.name;
        // On Linux the group hint appears only for a denial; on other systems it never appears.
        const int hints = CountLines(w, LoadMessage(Msg::PortAccessDenied), frmMain::ColorFailure());
#ifdef Q_OS_LINUX
        EXPECT_EQ(hints, c.denied ? 1 : 0) << c.name;
#else
        EXPECT_EQ(hints, 0) << c.name;
#endif
        SuppressSizeHook(false);
    }
    ClearLanguageOverride();
}

TEST(PortFaults, PlainPortRunsOnTheStoredSettingsAndKeepsThem)
{
    struct Case
    {
        const char *name;
        QMap<QString, QVariant> stored;
        QString option;
        QString expected;
    };
    // A stored baud setting with DTR enabled, used by the second and third cases.
    const QMap<QString, QVariant> stored{{QStringLiteral("Settings"), QStringLiteral("19200,n,8,1")},
                                         {QStringLiteral("DTREnable"), true}};
    // Three cases: the default when nothing is stored, the stored value when present, and a
    // run-time option that beats the stored value.
    for (const Case &c : {Case{"default", {}, QString(), QStringLiteral("9600,n,8,1")},
                          Case{"stored", stored, QString(), QStringLiteral("19200,n,8,1")},
                          Case{"option", stored, QStringLiteral("4800,e,7,1"), QStringLiteral("4800,e,7,1")}}) {
        PortWindow p(MissingPort, c.option, c.stored);
        EXPECT_EQ(p.window->Link()->Settings(), c.expected) << c.name;
        // DTREnable comes only from the store and is false when nothing is stored; the option does
        // not change it.
        EXPECT_EQ(p.window->Link()->DTREnable(), c.stored.value(QStringLiteral("DTREnable"), false).toBool())
            << c.name;
        // Saving writes the port properties back. The stored settings survive even when an option
        // was used, and the default is saved when nothing was stored.
        p.window->SavePortProperties();
        QSettings file(p.window->PortPropertiesPath(), QSettings::IniFormat);
        // "--settings" holds for the run only: the stored value stays.
        EXPECT_EQ(file.value(QStringLiteral("uclKqif/Settings")).toString(),
                  c.stored.value(QStringLiteral("Settings"), QStringLiteral("9600,n,8,1")).toString())
            << c.name;
        // The same CommPort value is expected in every case.
        EXPECT_EQ(file.value(QStringLiteral("uclKqif/CommPort")).toInt(), 4) << c.name;
    }
}

TEST(GridRefusal, RefusedEntryTellsTheAllowedRangeUntilOneIsAccepted)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // A standard record gives the grid rows the limits that the cases below check.
    StandardRecord(w.Record());
    struct Case
    {
        int row, col;
        QString typed;
        QString reason;
    };
    const int first = frmMain::FirstGasRow;
    // Each case is refused for its own reason: out of range, above a maximum, a level that cannot
    // be set, not a number, or an empty cell.
    for (const Case &c : {Case{first + 2, 2, QStringLiteral("50"), LoadMessage(Msg::AllowedRange, {"0", "30"})},
                          Case{first, 3, QStringLiteral("70"), LoadMessage(Msg::AllowedRangeMax, {"60"})},
                          Case{first, 4, QStringLiteral("5"), LoadMessage(Msg::LevelNotSettable)},
                          Case{first + 2, 2, QStringLiteral("abc"), LoadMessage(Msg::EnterNumber)},
                          Case{first + 2, 3, QString(), LoadMessage(Msg::ValueRequired)}}) {
        QString text = c.typed;
        // ValidateEdit returns true for a refused entry. The reason must then appear as
        // EditRefusal, in the status bar and as the cell's tooltip.
        ASSERT_TRUE(w.ValidateEdit(c.row, c.col, &text)) << c.typed.toStdString();
        EXPECT_EQ(w.EditRefusal(), c.reason);
        EXPECT_EQ(w.statusBar()->currentMessage(), c.reason);
        EXPECT_EQ(Ui(w).vfgOption->item(c.row, c.col)->toolTip(), c.reason);
    }
    QString text = QStringLiteral("10");
    // An accepted value returns false, and it clears both the status message and the tooltip left
    // by the last refusal.
    ASSERT_FALSE(w.ValidateEdit(first + 2, 2, &text));
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(Ui(w).vfgOption->item(first + 2, 2)->toolTip().isEmpty());
}

TEST(MinimumSize, StatusLabelsAndClockFitAtTheMinimumInBothLanguages)
{
    for (Language language : {Language::English, Language::Japanese}) {
        // The window as the program runs it: its minimum-size hook is live,
        // so the declared minimum, not the layout's, is the smallest size
        // the user can give it.
        ResetConfigState();
        ResetAppState();
        SetLanguage(language);
        QTemporaryDir folder;
        WorkingFolder(folder.path());
        // The hook stays live here, unlike in the other window tests, so the declared minimum is
        // the one enforced.
        SuppressSizeHook(false);
        FakeAsker asker;
        MainWindowOptions options;
        options.TickInterval = e2e::kParkedTickMs; // no time passes: nothing here waits for it
        options.FindConverters = [] { return QStringList(); };
        frmMain w(std::move(options));
        // The hook must have taken this window, or the minimum would come from the layout.
        ASSERT_EQ(HookedWindow(), &w);
        const QSize minimum = w.minimumSize();
        EXPECT_EQ(minimum, w.MinimumWindowSize());
        w.show();
        w.resize(minimum);
        // Waits until the window system has applied the exact minimum size before any label is
        // measured.
        ASSERT_TRUE(WaitForWindowSystem([&w, minimum] { return w.size() == minimum; }, 2000))
            << w.width() << "x" << w.height();
        // Lets the layout settle after the resize, so the label widths reflect it.
        QCoreApplication::processEvents();
        // Every visible status label must be at least as large as its size hint, so no text is
        // clipped.
        for (QLabel *label : Ui(w).fraStatus->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            const QSize hint = label->sizeHint();
            EXPECT_GE(label->width(), hint.width()) << label->objectName().toStdString() << " "
                                                    << label->text().toStdString();
            EXPECT_GE(label->height(), hint.height()) << label->objectName().toStdString();
        }
        // lblStatus0 is checked wherever it sits in the window, not only inside the status frame.
        for (QLabel *label : w.findChildren<QLabel *>(QStringLiteral("lblStatus0")))
            EXPECT_GE(label->width(), label->sizeHint().width());
    }
    // Drops the language override once both languages have run.
    ClearLanguageOverride();
}

} // namespace
