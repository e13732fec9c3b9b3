// The main window: enable rules, link events, clock labels, closing, the
// checks before "Update", and the commands against the simulated instrument.

#include "app/setting_record.h"
#include "app/update_checks.h"
#include "instrument/formatting.h"
#include "ui/main/status_lamp.h"
#include "support/file_size_limit_posix.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// One entry of the information log as Log returns it: its text and the colour its text starts
// with.
struct LogLine
{
    QString text;
    // This stays an invalid QColor when the block has no fragment to read a colour from.
    QColor color;
};

// The information log, one entry per line, with the colour of its text.
QList<LogLine> Log(const frmMain &w)
{
    // Collects entries in document order, so first() is the oldest entry and last() is the newest.
    QList<LogLine> lines;
    for (QTextBlock block = Ui(w).rtbLog->document()->begin(); block.isValid(); block = block.next()) {
        // Empty blocks are skipped so that indices, first() and last() count only real entries and
        // never a blank paragraph.
        if (block.text().isEmpty())
            continue;
        QColor color;
        // Only the first fragment is read, because the loop breaks after one pass. A line written
        // in several colours therefore reports the colour it starts with.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            color = it.fragment().charFormat().foreground().color();
            break;
        }
        lines.push_back({block.text(), color});
    }
    return lines;
}

// The first line of a message as the log shows it.
QString Line(int message, const QStringList &args = {})
{
    // QString::split always returns at least one element, so first() is defined. A message without
    // a CRLF comes back whole.
    return LoadMessage(message, args).split(QStringLiteral("\r\n")).first();
}

// Colour of the log line that shows `message`; invalid when there is none.
QColor LineColor(const frmMain &w, int message, const QStringList &args = {})
{
    // The whole text must match the first line of the message. The first matching entry wins, so a
    // message logged twice reports its earliest colour.
    for (const LogLine &line : Log(w))
        if (line.text == Line(message, args))
            return line.color;
    // The invalid colour is the "not logged" answer. Tests check absence with isValid() rather
    // than comparing against a colour.
    return QColor();
}

// Reads the setting record file from the given folder, as text rows. The header counts as the
// first row, and each recorded exchange adds one row after it.
QStringList SettingRecordLines(const QString &folder)
{
    QFile file(QDir(folder).filePath(SettingRecordFileName(QString())));
    // A missing or unreadable file gives an empty list, which the tests read as "nothing
    // recorded".
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Accepts both CRLF and LF endings. For example, "h\r\nRead\r\n" splits into "h", "Read" and a
    // trailing empty string.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    // Drops the empty strings, including the one after the final newline, so size() equals the
    // number of rows.
    lines.removeAll(QString());
    return lines;
}

// ------------------------------------------------------------------ enable rules

struct EnableCase
{
    // Whether the harness links the window to the simulator and waits for the connection.
    bool connected;
    // Whether the record is marked as holding data. The first pass marks it as imported, the
    // second as read.
    bool data;
};

// Runs once for each of the four combinations of connection and data.
class EnableRulesTest : public ::testing::TestWithParam<EnableCase>
{
};

TEST_P(EnableRulesTest, ControlsFollowConnectionAndData)
{
    const EnableCase c = GetParam();
    // Only a connected harness is waited on. An unconnected one has no link to come up.
    MainWindowHarness h(c.connected);
    if (c.connected) {
        ASSERT_TRUE(h.WaitConnected());
    }
    frmMain &w = h.W();
    // Guards the table itself: the link state must match the case before the enable rules are
    // judged.
    ASSERT_EQ(w.Link()->Connected(), c.connected);
    // ImportFlag -1 marks imported data and 0 marks none. CommFlags is cleared so that in this
    // pass only the import can count as data.
    w.Record().ImportFlag(c.data ? -1 : 0);
    w.Record().CommFlags(0);
    // Recomputes every enable state from the link and the two flags. Setting the flags alone does
    // not touch the controls.
    w.UpdateControlStates();

    for (QLineEdit *box : Ui(w).txtOption)
        EXPECT_EQ(box->isEnabled(), c.data);
    EXPECT_EQ(Ui(w).cmbInterval->isEnabled(), c.data);
    // Buttons 1, 2, 4 and 5 need only the link. Buttons 3, 6 and 7 are not checked here.
    for (int i : {1, 2, 4, 5})
        EXPECT_EQ(Ui(w).cmdDown[i]->isEnabled(), c.connected) << "cmdDown " << i;
    EXPECT_EQ(Ui(w).cmdFRAMDump->isEnabled(), c.connected);
    // The factory, import and export setting buttons stay enabled in all four cases.
    EXPECT_TRUE(Ui(w).cmdFactorySetting->isEnabled());
    EXPECT_TRUE(Ui(w).cmdImportSetting->isEnabled());
    EXPECT_TRUE(Ui(w).cmdExportSetting->isEnabled());
    // Options 0, 2 and 7 need both a link and data. The others in the next loop need only the
    // link.
    for (int i : {0, 2, 7})
        EXPECT_EQ(Ui(w).cmdOption[i]->isEnabled(), c.connected && c.data) << "cmdOption " << i;
    for (int i : {1, 3, 4, 5, 6})
        EXPECT_EQ(Ui(w).cmdOption[i]->isEnabled(), c.connected) << "cmdOption " << i;
    EXPECT_EQ(Ui(w).txtSuffix->isEnabled(), c.connected);
    EXPECT_EQ(Ui(w).vfgOption->isEnabled(), c.data);

    // Data read from the instrument counts as well as imported data.
    w.Record().ImportFlag(0);
    // The second pass swaps the flags: nothing is imported, but CommFlags -1 marks data read from
    // the instrument.
    w.Record().CommFlags(c.data ? -1 : 0);
    w.UpdateControlStates();
    // Only the grid is checked again. It must react to read data just as it reacted to imported
    // data.
    EXPECT_EQ(Ui(w).vfgOption->isEnabled(), c.data);
}

INSTANTIATE_TEST_SUITE_P(Table, EnableRulesTest,
                         ::testing::Values(EnableCase{true, false}, EnableCase{true, true},
                                           EnableCase{false, false}, EnableCase{false, true}),
                         [](const ::testing::TestParamInfo<EnableCase> &info) {
                             // Case names come out as, for example, "connected_data" or
                             // "not_connected_no_data".
                             return std::string(info.param.connected ? "connected" : "not_connected") +
                                    (info.param.data ? "_data" : "_no_data");
                         });

// ------------------------------------------------------------------ load and events

TEST(MainWindow, LoadsWithCaptionsLampsAndHiddenServiceButtons)
{
    // Built without a simulator, so the window is checked as it loads with no instrument
    // answering.
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // The English title carries the part number 31908. The Japanese title, tested below, carries
    // 31907.
    EXPECT_EQ(w.windowTitle(), LoadMessage(Msg::UserProgramTitle) + QStringLiteral(" [P.No.31908]"));
    EXPECT_EQ(Ui(w).cmdOption[0]->text(), LoadMessage(Msg::UpdateButton));
    EXPECT_EQ(Ui(w).fraCommand[2]->title(), LoadMessage(Msg::SettingCommands));
    // The serial port lamp is lit at load even without a connection. The connect lamp stays off
    // until a link is made.
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampSerialPort]->LampState(), StatusLamp::State::Lit);
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampConnect]->LampState(), StatusLamp::State::Off);
    // The calibration unit lamp and the calibration gas label are both hidden at load.
    EXPECT_TRUE(Ui(w).shpStatus[frmMain::LampCalUnit]->isHidden());
    EXPECT_TRUE(Ui(w).lblStatus[frmMain::LampCalGas]->isHidden());
    // The service buttons stay hidden outside service mode.
    for (QPushButton *button : {Ui(w).cmdDown[2], Ui(w).cmdFRAMDump, Ui(w).cmdOption[3], Ui(w).cmdOption[4],
                                Ui(w).cmdOption[5], Ui(w).cmdOption[6]})
        EXPECT_TRUE(button->isHidden()) << button->objectName().toStdString();
    EXPECT_TRUE(Ui(w).chkVerify->isHidden());
    // The first log entry is a fixed English heading, compared with its spelling exactly as shown.
    EXPECT_EQ(Log(w).first().text, QStringLiteral("Download Infomation of KQ-5509"));
    // Expected to be false once the harness has built and shown the window.
    EXPECT_FALSE(w.FirstActivation());
    EXPECT_EQ(w.Link()->Status(), LinkStatus::Done);
    EXPECT_EQ(w.Link()->Settings().isEmpty(), false);
    // The data file lives in the harness's temporary working folder, under the fixed name
    // KQ7300.DAT.
    EXPECT_EQ(w.DataFilePath(), QDir(h.folder.path()).filePath(QStringLiteral("KQ7300.DAT")));
}

TEST(MainWindow, ServiceModeShowsTheServiceButtons)
{
    // Service mode is switched on only while the window is built and switched off again at once.
    // The window keeps what it saw, and later tests start outside service mode.
    ServiceMode(true);
    MainWindowHarness h(false);
    ServiceMode(false);
    for (QPushButton *button : {Ui(h.W()).cmdDown[2], Ui(h.W()).cmdFRAMDump, Ui(h.W()).cmdOption[3]})
        EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(Ui(h.W()).chkVerify->isHidden());
}

TEST(MainWindow, JapaneseTitleCarriesItsPartNumber)
{
    // Only the title's part number is compared, since the rest of the Japanese caption comes from
    // the message table.
    MainWindowHarness h(false, Language::Japanese);
    EXPECT_TRUE(h.W().windowTitle().endsWith(QStringLiteral(" [P.No.31907]")));
}

TEST(MainWindow, StaleSerialLogIsGoneBeforeThePortOpens)
{
    // A log left by an earlier run; the harness's window is created after.
    ResetConfigState();
    QTemporaryDir dir;
    // Writes a log as an earlier run would have left it, with a marker that the test can search
    // for afterwards.
    QFile stale(QDir(dir.path()).filePath(QStringLiteral("SerialLog.log")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old run\r\n");
    stale.close();
    FakeAsker asker;
    WorkingFolder(dir.path());
    MainWindowOptions options;
    // Finding no converter keeps the port search from choosing any real device.
    options.FindConverters = [] { return QStringList(); };
    frmMain w(options);
    // FirstActivate opens the port. By then the old log must have been replaced by a fresh one.
    w.FirstActivate();
    QFile log(QDir(dir.path()).filePath(QStringLiteral("SerialLog.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_FALSE(text.contains("old run"));
    // Only the first 20 characters of the standby message are compared, because the rest depends
    // on its argument.
    EXPECT_TRUE(text.contains(LoadMessage(Msg::SerialPortStandby, {QString()}).left(20).toUtf8()));
}

TEST(MainWindow, ConverterSearchChoosesThePort)
{
    // found is what the converter search returns; serial is whether the link should use a serial
    // port; warned is whether SeveralConverters should be shown.
    struct Case
    {
        QStringList found;
        bool serial;
        bool warned;
    };
    // No converter means no serial link and no warning. Exactly one means a serial link on that
    // port. Two means no serial link and a warning.
    for (const Case &c : {Case{{}, false, false}, Case{{QStringLiteral("/dev/ttyUSB3")}, true, false},
                          Case{{QStringLiteral("COM7"), QStringLiteral("COM9")}, false, true}}) {
        // Each case resets the configuration and gets its own folder, so nothing carries over from
        // the previous window.
        ResetConfigState();
        QTemporaryDir dir;
        WorkingFolder(dir.path());
        FakeAsker asker;
        MainWindowOptions options;
        // The lambda holds c by reference. That is valid because the window is built and checked
        // inside the same iteration.
        options.FindConverters = [&c] { return c.found; };
        frmMain w(options);
        EXPECT_EQ(w.Link()->SerialComm(), c.serial) << c.found.join(',').toStdString();
        EXPECT_EQ(asker.Showed(Msg::SeveralConverters), c.warned);
        if (c.serial) {
            EXPECT_EQ(w.Link()->PortName(), c.found.first());
            // The settings string for the converter: 921600 baud, no parity, 8 data bits, 1 stop
            // bit. Both RTS and DTR are on, and handshaking is mode 2.
            EXPECT_EQ(w.Link()->Settings(), QStringLiteral("921600,n,8,1"));
            EXPECT_TRUE(w.Link()->RTSEnable());
            EXPECT_TRUE(w.Link()->DTREnable());
            EXPECT_EQ(w.Link()->Handshaking(), 2);
        }
    }
}

TEST(MainWindow, ConnectsByItselfAndReportsLinkEvents)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    // Polls for the success line, since it may reach the log after WaitConnected has already
    // returned.
    ASSERT_TRUE(WaitFor([&] { return LineColor(w, Msg::ConnectionSuccessful).isValid(); }));
    EXPECT_EQ(LineColor(w, Msg::ConnectionSuccessful), QColor(0, 0, 255));
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampConnect]->LampState(), StatusLamp::State::Lit);
    EXPECT_TRUE(Ui(w).cmdDown[1]->isEnabled());

    // Emitting the link's signals directly drives the window's handlers without the simulator. The
    // retry count 3 becomes the argument of the green ConnectSequence line.
    emit w.Link()->ConnectRetry(3);
    EXPECT_EQ(LineColor(w, Msg::ConnectSequence, {QStringLiteral("3")}), QColor(0, 192, 0));
    // Text from the instrument is logged verbatim, in dark blue (0, 0, 192).
    emit w.Link()->InstMessage(QStringLiteral("instrument says hello"));
    EXPECT_EQ(Log(w).last().text, QStringLiteral("instrument says hello"));
    EXPECT_EQ(Log(w).last().color, QColor(0, 0, 192));

    // Error 5 brings no box. Error 10060 does: a red restart line, the lamp set to Error, and
    // exactly one box titled PortError.
    emit w.Link()->IrDAError(5);
    EXPECT_TRUE(h.asker.boxes.isEmpty());
    emit w.Link()->IrDAError(10060);
    EXPECT_EQ(LineColor(w, Msg::PortsErrorRestart), QColor(255, 0, 0));
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampSerialPort]->LampState(), StatusLamp::State::Error);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(Msg::PortError));

    // A reading of 20.9 for channel 1 is stored at index 1 of LiveReadings, and the new-readings
    // flag is raised.
    emit w.Link()->Densty(1, 20.9f, 0, 0, 2);
    EXPECT_TRUE(w.NewReadings());
    EXPECT_FLOAT_EQ(w.LiveReadings()[1], 20.9f);

    // A disconnect returns the lamps to their load state: port lit, connect off.
    emit w.Link()->OnDisconnect();
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampSerialPort]->LampState(), StatusLamp::State::Lit);
    EXPECT_EQ(Ui(w).shpStatus[frmMain::LampConnect]->LampState(), StatusLamp::State::Off);
}

TEST(MainWindow, ClockLabelsShowPcAndInstrumentTime)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // Parses a clock label. Text that does not match the format, including empty text, gives an
    // invalid QDateTime.
    const auto shown = [&](int label) {
        return QDateTime::fromString(Ui(w).lblOption[label]->text(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    };

    // Nothing read yet: the instrument clock stays empty.
    w.tmrInter_Timer();
    // Label 5 shows the PC clock. Label 6, the instrument clock, stays empty while CommFlags is 0.
    EXPECT_TRUE(shown(5).isValid());
    EXPECT_TRUE(Ui(w).lblOption[6]->text().isEmpty());

    // The offset is the instrument clock minus the PC clock.
    w.Record().CommFlags(-1);
    w.Record().SysDateOffset(1.5);
    w.tmrInter_Timer();
    // 1.5 days is 129600 seconds. A tolerance of 2 seconds covers a clock tick between the two
    // label reads.
    const qint64 ahead = shown(5).secsTo(shown(6));
    EXPECT_NEAR(static_cast<double>(ahead), 1.5 * 86400, 2);

    // An offset that is no date shows the PC time and becomes 0.
    w.Record().SysDateOffset(std::numeric_limits<double>::quiet_NaN());
    w.tmrInter_Timer();
    EXPECT_NEAR(static_cast<double>(shown(5).secsTo(shown(6))), 0, 2);
    EXPECT_EQ(w.Record().SysDateOffset(), 0);
}

TEST(MainWindow, BlankDisplayWhileTheLinkIsNotRunning)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // StandardRecord fills the record with a full, valid set of values before the display fields
    // are changed.
    StandardRecord(w.Record());
    w.Record().UserID(QStringLiteral("USER"));
    // Station 7 is named "SEVEN". The ID "NOWHERE" matches no entry, so the combo falls back to
    // index 0.
    w.Record().StationList(7, QStringLiteral("SEVEN"));
    w.Record().StationID(QStringLiteral("NOWHERE"));
    w.RefreshStatus();
    EXPECT_EQ(Ui(w).txtOption[2]->text(), QStringLiteral("USER"));
    EXPECT_EQ(Ui(w).cmbStation->currentIndex(), 0);
    // The same name with a leading space still selects entry 7.
    w.Record().StationID(QStringLiteral(" SEVEN"));
    w.RefreshStatus();
    EXPECT_EQ(Ui(w).cmbStation->currentIndex(), 7);

    // A link status other than Done makes RefreshStatus blank the fields. The interval combo then
    // shows "300" and grid cell (2, 0) is empty.
    w.Link()->Status(1);
    w.RefreshStatus();
    EXPECT_TRUE(Ui(w).txtOption[2]->text().isEmpty());
    EXPECT_EQ(Ui(w).cmbInterval->currentText(), QStringLiteral("300"));
    EXPECT_TRUE(Ui(w).vfgOption->item(2, 0)->text().isEmpty());
}

TEST(MainWindow, AdValuesAreListedAsUnsignedVolts)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // Raw values are shown as volts divided by 1000, so 1234 appears as 1.234V.
    w.Record().AnalogValue(0, 1234);
    // The value -1 is read as unsigned 65535, which shows as 65.535V.
    w.Record().AnalogValue(1, static_cast<qint16>(-1)); // 0xFFFF
    // The extra value is printed as it stands, 3.5, with no unit.
    w.Record().AdrealValue(3.5f);
    w.ShowAdValues();
    const QList<LogLine> lines = Log(w);
    ASSERT_GE(lines.size(), 10);
    // The list is the last ten entries: one heading line and nine channel lines. All of them are
    // dark green (0, 128, 64).
    const QList<LogLine> list = lines.mid(lines.size() - 10);
    EXPECT_EQ(list[0].text, QStringLiteral("KQ-7300 Analog to Digital Converter Values List"));
    EXPECT_EQ(list[1].text, QStringLiteral("ch0 PHOTO     \t: 1.234V"));
    EXPECT_EQ(list[2].text, QStringLiteral("ch1 PRES.     \t: 65.535V"));
    EXPECT_EQ(list[9].text, QStringLiteral("ext -         \t: 3.5"));
    for (const LogLine &line : list)
        EXPECT_EQ(line.color, QColor(0, 128, 64));
}

TEST(MainWindow, LinkSettingsComeFromTheConfiguration)
{
    {
        // The third argument is the configuration text: key and value separated by a tab, lines
        // ended by CRLF. The inner scope removes this harness before the next one is built.
        MainWindowHarness h(false, Language::English, "Retry\t7\r\nChecksum Check\tOFF\r\n");
        EXPECT_EQ(h.W().Link()->Retry(), 7);
        EXPECT_FALSE(h.W().Link()->ChecksumCheck());
    }
    // With no configuration given, the defaults apply: 3 retries and checksum checking on.
    MainWindowHarness h(false);
    EXPECT_EQ(h.W().Link()->Retry(), 3);
    EXPECT_TRUE(h.W().Link()->ChecksumCheck());
}

TEST(MainWindow, FilesThatCannotBeWrittenAreReported)
{
    // The file size limit exists only where the platform offers one, so the test is skipped
    // elsewhere.
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    MainWindowHarness h(false);
    frmMain &w = h.W();
    w.show();
    // Counts the log entries that mention the given file name.
    const auto mentions = [&w](const QString &name) {
        int n = 0;
        for (const LogLine &line : Log(w))
            n += line.text.contains(name) ? 1 : 0;
        return n;
    };
    // A serial log line that cannot be written is said once, in red.
    {
        // While limit is in scope, files cannot grow beyond 16 bytes, so neither 100-character
        // line fits.
        FileSizeLimit limit(16);
        w.Link()->AddLog(QString(100, QLatin1Char('x')));
        w.Link()->AddLog(QString(100, QLatin1Char('y')));
    }
    // The failure reaches the log on a timer tick. A second tick shows that the two failed lines
    // are still reported only once.
    w.tmrInter_Timer();
    w.tmrInter_Timer();
    EXPECT_EQ(mentions(QStringLiteral("SerialLog.log")), 1);

    // The configuration written at closing: the failure is told, the
    // previous file stays.
    const QString config = QDir(h.folder.path()).filePath(QStringLiteral("KQ7300UserConfig.ini"));
    // Writes a known earlier configuration, so the test can see whether a failed save damaged it.
    QFile previous(config);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous");
    previous.close();
    // Answers Yes to the closing question, so the window goes on to write its configuration.
    h.asker.answers = {true};
    {
        // A 64-byte cap makes the configuration write fail during close. Closing still completes.
        FileSizeLimit limit(64);
        EXPECT_TRUE(w.close());
    }
    // Two boxes appear: the closing question, then an error box that names the configuration file
    // with native separators.
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_TRUE(h.asker.boxes[1].text.contains(QDir::toNativeSeparators(config)));
    EXPECT_EQ(h.asker.boxes[1].icon, AskIcon::Error);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    // The earlier content is untouched after the failed write.
    EXPECT_EQ(previous.readAll(), QByteArray("previous"));
    // Resets the configuration so the failed save leaves nothing behind for later tests.
    ResetConfigState();
}

TEST(MainWindow, ClosingAsksAndIsRefusedWhileACommandRuns)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    w.show();
    const QString config = QDir(h.folder.path()).filePath(QStringLiteral("KQ7300UserConfig.ini"));

    // A disabled Exit button marks a command in progress. Close is then refused without asking
    // anything.
    Ui(w).cmdExit->setEnabled(false);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(h.asker.boxes.isEmpty());

    Ui(w).cmdExit->setEnabled(true);
    // Answering No refuses the close after the EndConfirm question and writes no configuration.
    h.asker.answers = {false};
    EXPECT_FALSE(w.close());
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::EndConfirm));
    EXPECT_FALSE(QFile::exists(config));

    h.asker.answers = {true};
    // The suffix typed before closing must appear in the saved configuration.
    Ui(w).txtSuffix->setText(QStringLiteral("-A"));
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(QFile::exists(config));
    // A confirmed close also stops the link's timer.
    EXPECT_FALSE(w.Link()->TimerEnabled());
    ResetConfigState();
    // Reads the file back into a freshly reset configuration, to prove the suffix came from disk.
    ASSERT_TRUE(ReadUserConfig(config));
    EXPECT_EQ(Config().FactoryRecordSuffix, QStringLiteral("-A"));
}

// ------------------------------------------------------------------ checks before "Update"

struct CheckCase
{
    const char *name;
    // Breaks the standard record in exactly one way. An empty function leaves it valid.
    std::function<void(clsInstrument &)> change;
    int message; // 0: the checks pass and the question follows
};

class UpdateCheckTest : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(UpdateCheckTest, FirstFailingCheckStopsBeforeAnythingIsSent)
{
    // Only the first failing check should be shown, and nothing may be sent to the instrument.
    const CheckCase &c = GetParam();
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // The change is applied after StandardRecord and before RefreshStatus, so the display shows
    // the broken record.
    StandardRecord(w.Record());
    c.change(w.Record());
    w.RefreshStatus();
    h.asker.answers = {false}; // "Update Ready?" is answered No
    // Update (0) and Update ID (7) run the same checks and must fail or pass alike.
    for (int button : {0, 7}) {
        h.asker.boxes.clear();
        w.cmdOption_Click(button);
        ASSERT_EQ(h.asker.boxes.size(), 1) << c.name;
        const FakeAsker::Box &box = h.asker.boxes[0];
        if (c.message == 0) {
            EXPECT_TRUE(box.question);
            EXPECT_TRUE(box.text.endsWith(QStringLiteral("\n\n") + LoadMessage(Msg::UpdateConfirm))) << box.text.toStdString();
            // Queues the No answer again for the second button's question.
            h.asker.answers = {false};
            continue;
        }
        // A failed check shows an error box rather than a question. Its text is the message and
        // its title comes from UpdateCheckTitle.
        EXPECT_FALSE(box.question);
        EXPECT_EQ(box.text, LoadMessage(c.message));
        EXPECT_EQ(box.title, LoadMessage(UpdateCheckTitle(c.message)));
        EXPECT_EQ(box.icon, AskIcon::Error);
    }
    // An empty last frame and no upload dialog together show that the checks stopped before any
    // exchange.
    EXPECT_TRUE(w.Link()->LastFrameSent().isEmpty());
    EXPECT_EQ(w.UploadDialog(), nullptr);
}

// Each case breaks the standard record in one way. A disabled gas escapes the missing-level check.
// HcMode 0 needs gases 1 and 5 together. HcMode 1 fails with gas 5 but no gas 1, yet passes with
// gas 1 alone. Any mode fails when gas 5 has a different name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckTest,
    ::testing::Values(
        CheckCase{"all_good", [](clsInstrument &) {}, 0},
        CheckCase{"warning_above_alarm", [](clsInstrument &r) { r.Warning(3, 60); }, Msg::CheckWarningAndAlarm},
        CheckCase{"level_out_of_range", [](clsInstrument &r) { r.Stel(2, 31); }, Msg::CheckWarningAndAlarm},
        CheckCase{"missing_level_enabled", [](clsInstrument &r) { r.Alarm(2, NoValue); }, Msg::CheckWarningAndAlarm},
        CheckCase{"missing_level_disabled",
                  [](clsInstrument &r) {
                      // The same missing alarm level passes once its gas is disabled.
                      r.Alarm(2, NoValue);
                      r.GasEnabled(2, false);
                  },
                  0},
        CheckCase{"span_below_warning", [](clsInstrument &r) { r.AutoCalib(0, 5); }, Msg::ImproperAutoCal},
        CheckCase{"no_sensor",
                  [](clsInstrument &r) {
                      // All five gases disabled leaves no sensor for the checks to accept.
                      for (int g = 0; g < 5; ++g)
                          r.GasEnabled(g, false);
                  },
                  Msg::NoAvailableSensor},
        CheckCase{"mode0_first_without_fifth", [](clsInstrument &r) { r.GasEnabled(4, false); }, Msg::NotAvailableCombination},
        CheckCase{"mode1_fifth_without_first",
                  [](clsInstrument &r) {
                      // In mode 1, gas 5 without gas 1 is a combination error.
                      r.HcMode(1);
                      r.GasEnabled(0, false);
                  },
                  Msg::NotAvailableCombination},
        CheckCase{"mode1_first_alone",
                  [](clsInstrument &r) {
                      // In mode 1, gas 1 without gas 5 is accepted.
                      r.HcMode(1);
                      r.GasEnabled(4, false);
                  },
                  0},
        CheckCase{"mode0_different_names", [](clsInstrument &r) { r.GasName(4, QStringLiteral("C3H8")); },
                  Msg::NotAvailableCombination},
        CheckCase{"mode1_different_names",
                  [](clsInstrument &r) {
                      // In mode 1, gases 1 and 5 with different names are rejected.
                      r.HcMode(1);
                      r.GasName(4, QStringLiteral("C3H8"));
                  },
                  Msg::NotAvailableCombination},
        CheckCase{"mode2_different_names",
                  [](clsInstrument &r) {
                      // Mode 2 rejects different names too.
                      r.HcMode(2);
                      r.GasName(4, QStringLiteral("C3H8"));
                  },
                  Msg::NotAvailableCombination}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ commands against the simulator

class CommandTest : public ::testing::Test
{
protected:
    // An ASSERT in SetUp stops the test before its body runs if the connection never comes up.
    void SetUp() override { ASSERT_TRUE(h.WaitConnected()); }

    // The harness is a member, built connected before SetUp runs and destroyed after each test.
    MainWindowHarness h{true};
};

TEST_F(CommandTest, ReadEditUpdateReachesTheInstrumentAndTheSettingRecord)
{
    frmMain &w = h.W();
    // The simulator's state is captured before any command, so read values can be compared with
    // what it held.
    const kqsim::State before = h.simulator->Snapshot();

    w.cmdDown_Click(5); // "Information Get && Save"
    EXPECT_EQ(LineColor(w, Msg::InformationDownloadComplete), QColor(0, 192, 0));
    // Both the record and the text box hold the serial number with surrounding blanks trimmed.
    EXPECT_EQ(w.Record().SerialNo(), before.serialNo.trimmed());
    EXPECT_EQ(Ui(w).txtOption[0]->text(), before.serialNo.trimmed());
    // The ROM number is padded to five digits, so 42 would show as "00042".
    EXPECT_EQ(Ui(w).lblInst[7]->text(), QStringLiteral("%1").arg(before.romNumber, 5, 10, QLatin1Char('0')));
    EXPECT_TRUE(Ui(w).cmdOption[0]->isEnabled());
    EXPECT_EQ(w.UploadDialog(), nullptr);
    // Get && Save records one "Read" row after the header.
    QStringList rows = SettingRecordLines(h.folder.path());
    ASSERT_EQ(rows.size(), 2); // header and the "Read" row
    EXPECT_TRUE(rows[1].contains(QStringLiteral("Read")));

    // The oxygen alarm goes to a level the falling alarm accepts.
    w.Record().AlarmO2(1);
    QString text = QStringLiteral("18.0");
    // ValidateEdit returns false when the value is accepted. Row 3 holds O2, column 3 its alarm
    // and column 2 its warning.
    ASSERT_FALSE(w.ValidateEdit(3, 3, &text));
    text = QStringLiteral("19.6");
    ASSERT_FALSE(w.ValidateEdit(3, 2, &text));
    // RunUpdateChecks returns 0 when every check passes, the same value that marks the passing
    // cases above.
    ASSERT_EQ(w.RunUpdateChecks(), 0);

    h.asker.boxes.clear();
    w.cmdOption_Click(0);
    // Two boxes appear: the question listing the differences, then the completion notice.
    ASSERT_EQ(h.asker.boxes.size(), 2);
    // The question lists what differs from what was read, then asks.
    EXPECT_EQ(h.asker.boxes[0].text, QStringLiteral("OXY Alarm type: H-L \u2192 L-LL\n"
                                                    "Channel 2 (O2) Warning: 19.5 \u2192 19.6\n"
                                                    "Channel 2 (O2) Alarm: 23.5 \u2192 18.0\n\n")
                                         + LoadMessage(Msg::UpdateConfirm));
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::UploadComplete));
    EXPECT_EQ(h.asker.boxes[1].icon, AskIcon::Information);
    EXPECT_EQ(LineColor(w, Msg::InstrumentUploadComplete), QColor(0, 192, 0));
    // The simulator now holds the new levels. The warning is compared within 1e-4, since it passes
    // through a float.
    const kqsim::State after = h.simulator->Snapshot();
    EXPECT_DOUBLE_EQ(after.gases[1].alarm, 18.0);
    EXPECT_NEAR(after.gases[1].warning, 19.6, 1e-4);
    // A successful write adds a "Write" row as the third row.
    rows = SettingRecordLines(h.folder.path());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[2].contains(QStringLiteral("Write")));
    EXPECT_EQ(w.UploadDialog(), nullptr);
    // The window is enabled again once the upload has finished.
    EXPECT_TRUE(w.centralWidget()->isEnabled());

    // What was written is now what the instrument holds: nothing differs.
    h.asker.boxes.clear();
    // No is queued so that this second Update only shows its question and sends nothing.
    h.asker.answers = {false};
    w.cmdOption_Click(0);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::NoSettingDiffers) + QStringLiteral("\n\n") + LoadMessage(Msg::UpdateConfirm));

    // "Update ID" writes the identity and records a "WriteID" row.
    Ui(w).txtOption[2]->setText(QStringLiteral("new owner"));
    // The lost-focus handler commits the typed ID. The question and the instrument both show it in
    // upper case.
    w.txtOption_LostFocus(2);
    h.asker.boxes.clear();
    w.cmdOption_Click(7);
    ASSERT_FALSE(h.asker.boxes.isEmpty());
    EXPECT_EQ(h.asker.boxes[0].text,
              QStringLiteral("User ID (16 Characters): \"USER-0001\" \u2192 \"NEW OWNER\"\n\n") + LoadMessage(Msg::UpdateConfirm));
    // The simulator holds the upper-case ID after the write.
    EXPECT_EQ(h.simulator->Snapshot().userId.trimmed(), QStringLiteral("NEW OWNER"));
    rows = SettingRecordLines(h.folder.path());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[3].contains(QStringLiteral("WriteID")));
}

TEST_F(CommandTest, FailedReadIsReportedInRedAndRecordsNothing)
{
    frmMain &w = h.W();
    // Every answer to the interval read is refused: the read-all fails
    // although the instrument answered.
    for (int i = 0; i < 10; ++i)
        h.simulator->QueueFault({kqsim::FaultKind::Nak, "XP"});
    w.cmdDown_Click(5);
    // Clears the unused faults so they cannot affect later exchanges.
    h.simulator->ClearFaultQueue();
    // The instrument did reply, so the failure comes from the refusals and not from silence.
    EXPECT_TRUE(w.Link()->ReplySeen());
    EXPECT_EQ(LineColor(w, Msg::InformationDownloadFailed), QColor(255, 0, 0));
    EXPECT_FALSE(LineColor(w, Msg::InformationDownloadComplete).isValid());
    // A failed read adds no row, so the record file is never created.
    EXPECT_TRUE(SettingRecordLines(h.folder.path()).isEmpty());
}

TEST_F(CommandTest, UnwritableSettingRecordIsReported)
{
    frmMain &w = h.W();
    const QString name = SettingRecordFileName(QString());
    // A folder with the record file's name makes that file impossible to write.
    ASSERT_TRUE(QDir(h.folder.path()).mkdir(name)); // a folder where the file should be
    w.cmdDown_Click(5);
    // The read itself still completes, in green. Only the record write fails.
    EXPECT_EQ(LineColor(w, Msg::InformationDownloadComplete), QColor(0, 192, 0));
    bool reported = false;
    for (const LogLine &line : Log(w))
        if (line.text.startsWith(Line(Msg::FileCannotBeWritten, {name, QString()})) && line.color == QColor(255, 0, 0))
            reported = true;
    EXPECT_TRUE(reported);
}

TEST_F(CommandTest, UpdateThatFailsSaysSo)
{
    frmMain &w = h.W();
    // cmdDown 1 reads the settings without adding a record row, which gives the update a base to
    // compare against.
    w.cmdDown_Click(1);
    w.Record().AlarmO2(1);
    // Alarm level 18.0 for channel 1 passes the checks once the L-LL type is chosen.
    w.Record().Alarm(1, 18.0f);
    w.RefreshStatus();
    ASSERT_EQ(w.RunUpdateChecks(), 0);
    // The alarm level write is refused every time.
    for (int i = 0; i < 10; ++i)
        h.simulator->QueueFault({kqsim::FaultKind::Nak, "A2"});
    h.asker.boxes.clear();
    w.cmdOption_Click(0);
    h.simulator->ClearFaultQueue();
    EXPECT_EQ(LineColor(w, Msg::UploadFailed), QColor(255, 0, 0));
    EXPECT_FALSE(LineColor(w, Msg::InstrumentUploadComplete).isValid());
    // The second box is an error box saying that writing stopped part way.
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_EQ(h.asker.boxes[1].icon, AskIcon::Error);
    // Settings before the alarm levels went out: the instrument holds a mix.
    EXPECT_TRUE(h.asker.boxes[1].text.startsWith(LoadMessage(Msg::WriteStoppedPartWay, {QString()}).section(QLatin1Char('.'), 0, 0)))
        << h.asker.boxes[1].text.toStdString();
    // A failed update adds no row, and the read before it added none, so the file stays empty.
    EXPECT_EQ(SettingRecordLines(h.folder.path()).size(), 0);
}

TEST_F(CommandTest, ClockSetZeroesTheOffsetOnlyWhenItWorked)
{
    frmMain &w = h.W();
    w.cmdDown_Click(1);
    // The offset is two days. A failed clock set must leave it as it is.
    w.Record().SysDateOffset(2.0);

    for (int i = 0; i < 10; ++i)
        h.simulator->QueueFault({kqsim::FaultKind::Nak, "HC"});
    // With every HC exchange refused, the clock set fails: the offset stays 2.0, a red line is
    // logged, and an error box appears.
    w.cmdOption_Click(1);
    h.simulator->ClearFaultQueue();
    EXPECT_EQ(w.Record().SysDateOffset(), 2.0);
    EXPECT_EQ(LineColor(w, Msg::SetDateTimeFailed), QColor(255, 0, 0));
    EXPECT_FALSE(LineColor(w, Msg::InstrumentUploadComplete).isValid());
    EXPECT_EQ(h.asker.boxes.last().icon, AskIcon::Error);
    EXPECT_EQ(h.asker.boxes.last().text, LoadMessage(Msg::SetDateTimeFailed));

    h.asker.boxes.clear();
    // The second clock set, with no faults queued, succeeds and zeroes the offset. The simulator's
    // clock ends within 5 seconds of the PC's.
    w.cmdOption_Click(1);
    EXPECT_EQ(w.Record().SysDateOffset(), 0.0);
    ASSERT_EQ(h.asker.boxes.size(), 2);
    EXPECT_EQ(h.asker.boxes[1].text, LoadMessage(Msg::UploadComplete));
    EXPECT_EQ(LineColor(w, Msg::InstrumentUploadComplete), QColor(0, 192, 0));
    EXPECT_NEAR(static_cast<double>(h.simulator->Snapshot().clockOffsetMs), 0, 5000);
}

TEST_F(CommandTest, ClockFarFromThePcIsPointedOut)
{
    frmMain &w = h.W();
    // Three days ahead is 259,200,000 ms. The read turns this into an offset of about 3.0 days and
    // logs DateMismatch in red.
    h.simulator->Modify([](kqsim::State &s) { s.clockOffsetMs = qint64(3) * 86400 * 1000; });
    w.cmdDown_Click(1);
    EXPECT_NEAR(w.Record().SysDateOffset(), 3.0, 0.01);
    EXPECT_EQ(LineColor(w, Msg::DateMismatch), QColor(255, 0, 0));
}

TEST_F(CommandTest, SuffixWithAForbiddenCharacterStopsBeforeAnyExchange)
{
    frmMain &w = h.W();
    Ui(w).txtSuffix->setText(QStringLiteral("a?b"));
    // Emitted by hand so the window's handler stores the suffix, as it would when editing ends.
    emit Ui(w).txtSuffix->editingFinished();
    // The last frame is captured first, to prove afterwards that nothing new was sent.
    const QByteArray sent = w.Link()->LastFrameSent();
    // The forbidden "?" stops Get && Save with an error box before any exchange or download line.
    w.cmdDown_Click(5);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::BadFileNameCharacter));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
    EXPECT_FALSE(LineColor(w, Msg::InformationDownload).isValid());
    EXPECT_EQ(w.Link()->LastFrameSent(), sent);
}

TEST_F(CommandTest, PowerOffStartsOverAndReconnects)
{
    frmMain &w = h.W();
    // A read first, so CommFlags is nonzero and the power-off can be seen to clear it.
    w.cmdDown_Click(1);
    ASSERT_NE(w.Record().CommFlags(), 0);

    // Answering No shows the PowerOffConfirm question and leaves out the AutoPowerOff line.
    h.asker.answers = {false};
    w.cmdDown_Click(4);
    EXPECT_EQ(h.asker.boxes.last().text, LoadMessage(Msg::PowerOffConfirm));
    EXPECT_FALSE(LineColor(w, Msg::AutoPowerOff).isValid());

    // This time no No answer is queued. The power-off goes ahead, clears CommFlags, saves the
    // configuration and enables the window again.
    w.cmdDown_Click(4);
    EXPECT_EQ(LineColor(w, Msg::AutoPowerOffComplete), QColor(0, 192, 0));
    EXPECT_EQ(w.Record().CommFlags(), 0);
    EXPECT_TRUE(QFile::exists(QDir(h.folder.path()).filePath(QStringLiteral("KQ7300UserConfig.ini"))));
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    // The port is open again and the instrument, switched on, answers.
    h.simulator->PowerOn();
    EXPECT_TRUE(h.WaitConnected());
}

TEST(Commands, WithoutConnectionOnlyTheNoResponseLine)
{
    MainWindowHarness h(false);
    frmMain &w = h.W();
    // With no link, only the red no-response line appears and no download line is logged.
    EXPECT_TRUE(w.DownloadInformation());
    EXPECT_EQ(LineColor(w, Msg::NoResponseDownload), QColor(255, 0, 0));
    EXPECT_FALSE(LineColor(w, Msg::InformationDownload).isValid());
    // Yes to the power-off question still meets no instrument, so only the red NoResponsePowerOff
    // line follows.
    h.asker.answers = {true};
    w.cmdDown_Click(4);
    EXPECT_EQ(LineColor(w, Msg::NoResponsePowerOff), QColor(255, 0, 0));
}

} // namespace
