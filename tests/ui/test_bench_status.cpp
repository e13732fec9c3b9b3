// The bench lines of the main window: after every read the instrument is
// compared with the site template (the differences listed, one button loads
// the template and runs "Update"), and its due state comes from the history,
// coloured by urgency. With KQ_SCREENSHOT_DIR set, pictures of the window
// are written there for a look.

#include "app/setting_file_text.h"
#include "fleet_fixture.h"
#include "history/due_notice.h"
#include "history/history_recorder.h"
#include "info_log_support.h"
#include "instrument/setting_file.h"
#include "ui/common/file_chooser.h"
#include "ui/common/history_log.h"
#include "ui_test_support.h"

#include <QListWidget>

namespace {

// Exact label backgrounds for the caution and danger levels; the tests compare with ==, so these
// must equal the colours the window paints.
const QColor kCaution(255, 196, 80);
const QColor kDanger(255, 110, 110);

// Searches below the central widget; a missing label is recorded as a non-fatal failure naming it,
// and null is returned.
QLabel *Label(const frmMain &w, const char *name)
{
    auto *label = w.centralWidget()->findChild<QLabel *>(QLatin1String(name));
    EXPECT_TRUE(label) << name;
    return label;
}

// The list of template differences, one item per differing setting in the order the window lists
// them.
QListWidget *Differences(const frmMain &w)
{
    auto *list = w.centralWidget()->findChild<QListWidget *>(QStringLiteral("lstTemplate"));
    EXPECT_TRUE(list);
    return list;
}

// Item texts in row order, so a whole list can be compared with one expected QStringList.
QStringList Items(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// The label's background when it is painted; invalid for a plain one.
QColor Background(const QLabel *label)
{
    // A label that does not fill its background still has a palette Window colour, so the fill
    // flag is checked first to tell a plain label from a coloured one.
    return label->autoFillBackground() ? label->palette().color(QPalette::Window) : QColor();
}

// Writes only when KQ_SCREENSHOT_DIR is set; the folder name is decoded as local 8-bit text, and a
// failed save is ignored.
void Grab(QWidget &widget, const QString &name)
{
    const QByteArray dir = qgetenv("KQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

// A main window on the simulated instrument, read once.
class BenchTest : public ::testing::Test
{
protected:
    // The Japanese fixture passes its language here; the harness is built before SetUp runs.
    explicit BenchTest(Language language = Language::English) : h(true, language) {}

    // Every test starts from a connected window with one completed read, so Template() exports the
    // settings as the instrument holds them.
    void SetUp() override
    {
        ASSERT_TRUE(h.started);
        ASSERT_TRUE(h.WaitConnected());
        Read();
        ASSERT_TRUE(h.W().Instrument().Known());
    }
    // Clears the chooser override so a later test never receives this test's template path.
    void TearDown() override { SetFileChooser({}); }

    // Repeats the read from SetUp; tests call it after choosing a template so the comparison runs
    // on a new read.
    void Read() { h.W().cmdDown_Click(1); }

    // A setting file of the instrument as read, with `change` made to it.
    QString Template(const std::function<void(clsInstrument &)> &change, const QString &name = "site.seq")
    {
        // Starting from the record as read means an empty change gives a template equal to the
        // instrument.
        clsInstrument t = h.W().Instrument().Record();
        if (change)
            change(t);
        // The default name site.seq is the one the template labels name, since they show only the
        // file name.
        const QString path = QDir(h.folder.path()).filePath(name);
        QString error;
        // An export failure is non-fatal here; the path is returned either way.
        EXPECT_TRUE(ExportSettings(t, path, &error)) << error.toStdString();
        return path;
    }

    // The template chosen through its button, as the user does.
    void Choose(const QString &path)
    {
        // The lambda answers every file request with `path`, so the button picks the template
        // without a dialog; TearDown removes it.
        SetFileChooser([path](QWidget *, const FileDialogRequest &) { return path; });
        auto *button = h.W().centralWidget()->findChild<QPushButton *>(QStringLiteral("cmdTemplate"));
        ASSERT_TRUE(button);
        button->click();
    }

    QPushButton *ApplyButton()
    {
        return h.W().centralWidget()->findChild<QPushButton *>(QStringLiteral("cmdApplyTemplate"));
    }

    MainWindowHarness h;
};

// Gas indices count from 0 and the list from 1: Warning(0, 8) reads "Channel 1 (CH4) Warning: 10 →
// 8", Alarm(3, 40) reads "Channel 4 (CO) Alarm: 50 → 40".
TEST_F(BenchTest, ATemplateDifferingInTwoLevelsShowsExactlyThoseAndTheButtonWritesThem)
{
    const QString path = Template([](clsInstrument &t) {
        t.Warning(0, 8);   // methane warning 10 → 8
        t.Alarm(3, 40);    // carbon monoxide alarm 50 → 40
    });
    Choose(path);
    EXPECT_EQ(Config().SiteTemplate, path);
    Read();

    const QStringList expected{QStringLiteral("Channel 1 (CH4) Warning: 10 \u2192 8"),
                               QStringLiteral("Channel 4 (CO) Alarm: 50 \u2192 40")};
    EXPECT_EQ(Items(Differences(h.W())), expected);
    EXPECT_TRUE(Differences(h.W())->isVisibleTo(&h.W()));
    // The count is passed as the text "2", and the file is named without its folder.
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateDiffers, {"2", "site.seq"}));
    EXPECT_EQ(Background(Label(h.W(), "lblTemplate")), kCaution);
    // A fixed size before the grab keeps the screenshots comparable between runs.
    h.W().resize(1280, 800);
    Grab(h.W(), QStringLiteral("bench_differs_en.png"));

    // Nothing was written by the comparison.
    EXPECT_DOUBLE_EQ(h.simulator->Snapshot().gases[0].warning, 10);

    // The button loads the template and runs "Update": the change preview
    // first, naming the same two, then the write.
    ASSERT_TRUE(ApplyButton()->isEnabled());
    // Emptied so that the first box after the click is the change preview of this click.
    h.asker.boxes.clear();
    ApplyButton()->click();
    ASSERT_FALSE(h.asker.boxes.isEmpty());
    const FakeAsker::Box preview = h.asker.boxes.first();
    EXPECT_TRUE(preview.question);
    // The preview starts with the same difference lines, newline-separated, and a blank line
    // before any further text.
    EXPECT_TRUE(preview.text.startsWith(expected.join(QLatin1Char('\n')) + QStringLiteral("\n\n")))
        << preview.text.toStdString();
    // With no answers queued the preview was accepted, and the write is complete once click()
    // returns, so the snapshot already holds the new values.
    const kqsim::State after = h.simulator->Snapshot();
    EXPECT_DOUBLE_EQ(after.gases[0].warning, 8);
    EXPECT_DOUBLE_EQ(after.gases[3].alarm, 40);
    // What the instrument now holds matches the template.
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateMatches, {"site.seq"}));
    // After the write the comparison matches, so the list is hidden again.
    EXPECT_FALSE(Differences(h.W())->isVisibleTo(&h.W()));
}

TEST_F(BenchTest, DecliningThePreviewWritesNothing)
{
    Choose(Template([](clsInstrument &t) { t.Warning(0, 8); }));
    // The queued answer declines the preview: the instrument keeps 10 and the difference stays
    // listed.
    h.asker.answers = {false};
    ApplyButton()->click();
    EXPECT_DOUBLE_EQ(h.simulator->Snapshot().gases[0].warning, 10);
    EXPECT_EQ(Items(Differences(h.W())), QStringList{QStringLiteral("Channel 1 (CH4) Warning: 10 \u2192 8")});
}

TEST_F(BenchTest, AMatchingTemplateSaysSoAfterTheRead)
{
    // An empty function makes no change, so the exported file matches the instrument.
    const QString path = Template({});
    Choose(path);
    Read();
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateMatches, {"site.seq"}));
    // A match paints no background: the invalid QColor.
    EXPECT_EQ(Background(Label(h.W(), "lblTemplate")), QColor());
    EXPECT_FALSE(Differences(h.W())->isVisibleTo(&h.W()));
    // The list is emptied as well as hidden, so no stale difference can reappear.
    EXPECT_EQ(Differences(h.W())->count(), 0);
}

// A template that cannot be read or holds a bad line is said in red, with
// the reason in the log, and never as matching.
TEST_F(BenchTest, AnUnusableTemplateIsSaidAndNeverMatches)
{
    // `missing` is never created; `bad` holds one line that the setting-file reader rejects.
    const QString missing = QDir(h.folder.path()).filePath(QStringLiteral("gone.seq"));
    const QString bad = QDir(h.folder.path()).filePath(QStringLiteral("bad.seq"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A1,W,  abc,\r\n");
    }
    // Choosing again replaces the chosen template, so each path is judged on its own read.
    for (const QString &path : {missing, bad}) {
        Choose(path);
        Read();
        const QLabel *label = Label(h.W(), "lblTemplate");
        EXPECT_EQ(label->text(), LoadMessage(Msg::SiteTemplateUnusable, {QFileInfo(path).fileName()}));
        EXPECT_EQ(Background(label), kDanger);
        EXPECT_FALSE(Differences(h.W())->isVisibleTo(&h.W()));
        // Importing the same file into a scratch record gives the very error the window met, so
        // its text locates the log line, matched on its first CRLF-separated line only.
        SettingFileError error;
        clsInstrument scratch;
        ASSERT_FALSE(ImportSettings(scratch, path, &error));
        // The reason is logged in pure red, (255, 0, 0), which differs from kDanger.
        EXPECT_EQ(InfoColor(h.W(), SettingFileErrorText(error)), QColor(255, 0, 0)) << path.toStdString();
    }
}

// Before a template is chosen, and after the instrument is forgotten, no
// comparison is shown as standing.
TEST_F(BenchTest, WithoutAReadOrATemplateNothingIsCompared)
{
    // SetUp's read is not enough: with no template chosen there is nothing to compare and the
    // apply button stays disabled.
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateNone));
    EXPECT_FALSE(ApplyButton()->isEnabled());
    Choose(Template({}));
    // Choosing alone compares with the last read; no new read is needed.
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateMatches, {"site.seq"}));
    h.W().Instrument().Forget(AsReadLoss::Defaults);
    // Called after Forget so the labels follow the forgotten instrument: the template is named but
    // marked as not compared.
    h.W().UpdateControlStates();
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateNotCompared, {"site.seq"}));
}

// ------------------------------------------------------------------ due state

HistoryEvent BumpEvent(const QString &serial, const QDateTime &when, const char *result)
{
    // Only id, kind, PC time, serial and result are set; the result is copied as text such as "OK"
    // or "Failed".
    HistoryEvent e;
    e.id = NewHistoryEventId();
    e.kind = HistoryEventKind::Bump;
    e.pcTime = when;
    e.serial = serial;
    e.result = QLatin1String(result);
    return e;
}

// The due texts and their levels, from a real SQLite history filled through
// HistoryStore::Insert (due within 7 days, calibration interval 30 days).
TEST(BenchDueNotice, TextsAndLevelsFromTheHistory)
{
    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime::currentDateTime();
    // Dates in the messages use the yyyy/MM/dd form.
    auto date = [&today](int days) { return today.addDays(days).toString(QStringLiteral("yyyy/MM/dd")); };
    using L = NoticeLevel;
    // Worked cases with the 30-day limit and 7-day window: calibrated 10 days ago is due in 20
    // (Normal); 25 ago, due in 5 (Caution); 29 ago, tomorrow; 30 ago, today; 40 ago, overdue since
    // today minus 10 (Danger). A bump one day ago counts as not done today.
    const struct
    {
        const char *name;
        int calibratedDaysAgo;  // -1: no event at all
        std::optional<std::pair<int, const char *>> bump; // days ago, result
        QString calibration;
        L calibrationLevel;
        QString bumpText;
        L bumpLevel;
    } cases[] = {
        {"ok", 10, std::nullopt, LoadMessage(Msg::BenchDueInDays, {"20", date(20)}), L::Normal,
         LoadMessage(Msg::BenchBumpNotToday), L::Caution},
        {"due", 25, std::make_pair(0, "OK"), LoadMessage(Msg::BenchDueInDays, {"5", date(5)}), L::Caution,
         LoadMessage(Msg::BenchBumpPassedToday), L::Normal},
        {"due tomorrow", 29, std::make_pair(1, "OK"), LoadMessage(Msg::BenchDueTomorrow, {date(1)}), L::Caution,
         LoadMessage(Msg::BenchBumpNotToday), L::Caution},
        {"due today", 30, std::make_pair(0, "Failed"), LoadMessage(Msg::BenchDueToday, {date(0)}), L::Caution,
         LoadMessage(Msg::BenchBumpFailedToday), L::Danger},
        {"overdue", 40, std::nullopt, LoadMessage(Msg::BenchOverdueSince, {date(-10)}), L::Danger,
         LoadMessage(Msg::BenchBumpNotToday), L::Caution},
        {"unknown instrument", -1, std::nullopt, LoadMessage(Msg::BenchNotInHistory, {"KQ-B1"}), L::Normal,
         QString(), L::Normal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database per case, so no case sees another's events.
        FleetDatabase db;
        if (c.calibratedDaysAgo >= 0)
            db.Add(FleetInstrument{"KQ-B1", "ST", "US", c.calibratedDaysAgo, 30});
        if (c.bump)
            db.Add(BumpEvent("KQ-B1", now.addDays(-c.bump->first), c.bump->second));
        // A readable store with an empty failure text, today as the reference date, and 7 as the
        // window in days.
        const DueNotice n = LookUpDueNotice(db.store.get(), QString(), "KQ-B1", today, 7);
        EXPECT_EQ(n.calibration, c.calibration);
        EXPECT_EQ(n.calibrationLevel, c.calibrationLevel);
        EXPECT_EQ(n.bump, c.bumpText);
        EXPECT_EQ(n.bumpLevel, c.bumpLevel);
        // With a readable store the failure text stays empty.
        EXPECT_TRUE(n.failure.isEmpty());
    }
}

TEST(BenchDueNotice, AnUnknownDueDateOrAnUnreadableHistoryIsNeverInOrder)
{
    FleetDatabase db;
    // Seen, but no channel has a calibration date.
    clsInstrument r = FixtureRecord();
    r.SerialNo(QStringLiteral("KQ-B2"));
    r.CalLimit(30);
    // Every channel's calibration date is 0, so no due date can be derived: shown as unknown, at
    // Caution.
    for (int g = 0; g < 5; ++g)
        r.CalibDate(g, 0);
    db.Add(SettingHistoryEvent(r, SettingRecordKind::Read, QDateTime::currentDateTime()));
    const DueNotice unknown = LookUpDueNotice(db.store.get(), QString(), "KQ-B2", QDate::currentDate(), 7);
    EXPECT_EQ(unknown.calibration, LoadMessage(Msg::BenchDueDateUnknown));
    EXPECT_EQ(unknown.calibrationLevel, NoticeLevel::Caution);

    // No store with a failure message: Danger, and the message comes back unchanged as `failure`.
    const DueNotice unreadable = LookUpDueNotice(nullptr, QStringLiteral("no such server"), "KQ-B2",
                                                 QDate::currentDate(), 7);
    EXPECT_EQ(unreadable.calibration, LoadMessage(Msg::BenchHistoryUnavailable));
    EXPECT_EQ(unreadable.calibrationLevel, NoticeLevel::Danger);
    EXPECT_EQ(unreadable.failure, QStringLiteral("no such server"));
}

// In the window: shown after the read, coloured, and renewed when an event
// of the instrument is recorded.
TEST_F(BenchTest, DueStateAfterTheReadIsColouredAndRenewedWhenACalibrationIsRecorded)
{
    const QString serial = h.W().Record().SerialNo();
    // The label names the serial trimmed; before the history knows the instrument the background
    // is plain.
    EXPECT_EQ(Label(h.W(), "lblDue")->text(), LoadMessage(Msg::BenchNotInHistory, {serial.trimmed()}));
    EXPECT_EQ(Background(Label(h.W(), "lblDue")), QColor());
    {
        // Written straight into the database file the window uses; the store closes at the end of
        // the block, before the read.
        QString error;
        const std::unique_ptr<HistoryStore> store =
            HistoryStore::Open(DefaultDatabaseLocation(h.folder.path()), &error);
        ASSERT_TRUE(store) << error.toStdString();
        ASSERT_EQ(store->Insert(FleetReadEvent(FleetInstrument{serial, "ST", "US", 40, 30},
                                               QDateTime::currentDateTime().addDays(-1)),
                                &error),
                  HistoryStore::InsertResult::Added)
            << error.toStdString();
    }
    // The labels take the new history only on the next read.
    Read();
    // Calibrated 40 days ago with a 30-day limit: due 30 days after calibration, so overdue since
    // 10 days ago.
    const QString overdueSince = QDate::currentDate().addDays(-10).toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(Label(h.W(), "lblDue")->text(), LoadMessage(Msg::BenchOverdueSince, {overdueSince}));
    EXPECT_EQ(Background(Label(h.W(), "lblDue")), kDanger);
    EXPECT_EQ(Label(h.W(), "lblBump")->text(), LoadMessage(Msg::BenchBumpNotToday));
    EXPECT_EQ(Background(Label(h.W(), "lblBump")), kCaution);
    h.W().resize(1280, 800);
    Grab(h.W(), QStringLiteral("bench_overdue_en.png"));

    // A calibration recorded as the calibration window records it.
    RecordInHistory(h.W(), FleetReadEvent(FleetInstrument{serial, "ST", "US", 0, 30}, QDateTime::currentDateTime()));
    const QString due = QDate::currentDate().addDays(30).toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(Label(h.W(), "lblDue")->text(), LoadMessage(Msg::BenchDueInDays, {"30", due}));
    EXPECT_EQ(Background(Label(h.W(), "lblDue")), QColor());
    // And a bump test that passed today.
    RecordInHistory(h.W(), BumpEvent(serial, QDateTime::currentDateTime(), "OK"));
    EXPECT_EQ(Label(h.W(), "lblBump")->text(), LoadMessage(Msg::BenchBumpPassedToday));
    EXPECT_EQ(Background(Label(h.W(), "lblBump")), QColor());
}

// A history that cannot be opened: said in red, never "ok".
TEST(BenchHistory, AnUnusableDatabaseIsSaidAfterTheRead)
{
    // The harness is given settings naming broken.sqlite as the database, in the harness folder.
    MainWindowHarness h(true, Language::English, "Database\t'broken.sqlite'\r\n");
    {
        QFile file(QDir(h.folder.path()).filePath(QStringLiteral("broken.sqlite")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Junk bytes that are not a SQLite database, written before the read opens the history.
        file.write(QByteArray(8192, '\x33'));
    }
    ASSERT_TRUE(h.WaitConnected());
    // A plain TEST has no fixture, so the read is started directly.
    h.W().cmdDown_Click(1);
    const QLabel *due = Label(h.W(), "lblDue");
    EXPECT_EQ(due->text(), LoadMessage(Msg::BenchHistoryUnavailable));
    EXPECT_EQ(Background(due), kDanger);
    // With no history the bump label stays empty rather than guessing.
    EXPECT_TRUE(Label(h.W(), "lblBump")->text().isEmpty());
    QString error;
    // Opening fails and fills `error`; the same text must appear red in the log.
    EXPECT_FALSE(h.W().History().Store(&error));
    EXPECT_EQ(InfoColor(h.W(), error), QColor(255, 0, 0)) << error.toStdString();
}

// The Japanese window with differences and an overdue instrument, for a look.
class BenchJapaneseTest : public BenchTest
{
protected:
    // Only the language differs from the English fixture; the steps are the same.
    BenchJapaneseTest() : BenchTest(Language::Japanese) {}
};

TEST_F(BenchJapaneseTest, DifferencesAndDueStateShowInJapanese)
{
    Choose(Template([](clsInstrument &t) {
        t.Warning(0, 8);
        t.Alarm(3, 40);
    }));
    {
        FleetInstrument overdue{h.W().Record().SerialNo(), "ST", "US", 40, 30};
        QString error;
        const std::unique_ptr<HistoryStore> store =
            HistoryStore::Open(DefaultDatabaseLocation(h.folder.path()), &error);
        ASSERT_TRUE(store) << error.toStdString();
        ASSERT_EQ(store->Insert(FleetReadEvent(overdue, QDateTime::currentDateTime().addDays(-1)), &error),
                  HistoryStore::InsertResult::Added);
    }
    Read();
    const QString since = QDate::currentDate().addDays(-10).toString(QStringLiteral("yyyy/MM/dd"));
    // Literal Japanese text is compared, so the translation itself is checked, not only that a
    // message was loaded.
    EXPECT_EQ(Label(h.W(), "lblDue")->text(), QStringLiteral("校正期限切れ（期限 %1）。").arg(since));
    EXPECT_EQ(Label(h.W(), "lblBump")->text(), QStringLiteral("本日のバンプテストは未実施です。"));
    // The same two differences as in the English test.
    EXPECT_EQ(Differences(h.W())->count(), 2);
    EXPECT_EQ(Label(h.W(), "lblTemplate")->text(), LoadMessage(Msg::SiteTemplateDiffers, {"2", "site.seq"}));
    EXPECT_TRUE(Label(h.W(), "lblTemplate")->text().contains(QStringLiteral("サイトテンプレート")));
    h.W().resize(1280, 800);
    Grab(h.W(), QStringLiteral("bench_differs_ja.png"));
}

} // namespace
