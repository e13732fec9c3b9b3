// The fleet window on a real SQLite history: states and colours, paging as
// the view scrolls, filter and sorting that re-query, the exports, a database
// that cannot be opened, and the main window's Fleet button and its notice of
// an overdue instrument.

#include "fleet_fixture.h"
#include "ui_test_support.h"

#include "history/fleet_list.h"
#include "report/pdf_tools.h"
#include "ui/common/file_chooser.h"
#include "ui/common/widget_utilities.h"
#include "ui/common/window_openers.h"
#include "ui/fleet/fleet_model.h"
#include "ui/fleet/fleet_window.h"
#include "ui/shell/password_dialog.h"

#include <QApplication>

#include <QBrush>
#include <QHeaderView>
#include <QTableView>

namespace {

// Looks up a child widget by object name. A miss records a non-fatal failure naming the widget and
// returns null.
template <class T> T *Find(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Reads the display text of one column over the rows the model has loaded so far. In the paged
// model these can be fewer than the database holds.
QStringList Column(FleetModel &model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.index(r, column).data().toString();
    return texts;
}

class FleetWindowTest : public ::testing::Test
{
protected:
    // Texts are compared in English, so every test pins the language. TearDown undoes this and
    // removes any file chooser a test installed.
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override
    {
        SetFileChooser({});
        ClearLanguageOverride();
    }

    // Overdue (due ten days ago), due (in three days), ok (in 25 days),
    // none calibrated (unknown).
    void AddFourStates()
    {
        // The fourth field is days since calibration and the fifth the interval. 40 against 30
        // makes the instrument due ten days ago, 27 due in three days, 5 due in 25.
        db.Add(FleetInstrument{QStringLiteral("KQ-OVERDUE"), QStringLiteral("PLANT-1"), QStringLiteral("ALPHA"), 40, 30});
        db.Add(FleetInstrument{QStringLiteral("KQ-DUE"), QStringLiteral("PLANT-2"), QStringLiteral("BRAVO"), 27, 30});
        db.Add(FleetInstrument{QStringLiteral("KQ-OK"), QStringLiteral("WORKSHOP"), QStringLiteral("ALPHA"), 5, 30});
    }

    FleetDatabase db;
    FakeAsker asker;
};

TEST_F(FleetWindowTest, OneRowPerInstrumentWithItsDueStateAndColour)
{
    AddFourStates();
    // The second argument is the due window in days: an instrument due within 7 days counts as
    // Due.
    frmFleet w(db.location, 7);
    ASSERT_TRUE(w.DatabaseOpen());
    FleetModel &m = w.Model();
    ASSERT_EQ(m.rowCount(), 3);
    // Before any header click, rows come in serial order.
    EXPECT_EQ(Column(m, fleetlist::Serial), (QStringList{"KQ-DUE", "KQ-OK", "KQ-OVERDUE"}));
    struct Expect {
        const char *serial;
        DueState state;
        QString text;
        int dueInDays;
    };
    const Expect expected[] = {
        {"KQ-DUE", DueState::Due, QStringLiteral("Due"), 3},
        {"KQ-OK", DueState::Ok, QStringLiteral("OK"), 25},
        {"KQ-OVERDUE", DueState::Overdue, QStringLiteral("Overdue"), -10},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.serial);
        const int row = m.RowOf(QLatin1String(e.serial));
        ASSERT_GE(row, 0);
        EXPECT_EQ(m.index(row, fleetlist::State).data().toString(), e.text);
        // The state is also exposed as an integer under DueStateRole, read here from column 0.
        EXPECT_EQ(m.index(row, 0).data(FleetModel::DueStateRole).toInt(), int(e.state));
        EXPECT_EQ(m.index(row, fleetlist::CalibrationDue).data().toString(),
                  QDate::currentDate().addDays(e.dueInDays).toString(QStringLiteral("yyyy/MM/dd")));
        const QVariant background = m.index(row, fleetlist::State).data(Qt::BackgroundRole);
        if (e.state == DueState::Ok) {
            // OK rows carry no background, so the view's default applies.
            EXPECT_FALSE(background.isValid());
        } else {
            const QColor colour = background.value<QBrush>().color();
            EXPECT_EQ(colour.red(), 255);
            // Due and Overdue both have full red; only a green above 150 tells amber from red.
            EXPECT_EQ(colour.green() > 150, e.state == DueState::Due) << "amber, not red";
        }
    }
    EXPECT_EQ(Find<QLabel>(w, "lblCount")->text(), QStringLiteral("3 instruments"));

    // The number of days is the window's setting: with 2, three days is ok.
    frmFleet narrow(db.location, 2);
    // The instrument due in three days falls outside a 2-day window.
    EXPECT_EQ(narrow.Model().index(narrow.Model().RowOf(QStringLiteral("KQ-DUE")), fleetlist::State).data().toString(),
              QStringLiteral("OK"));
}

TEST_F(FleetWindowTest, FetchesPageByPageAsTheViewScrolls)
{
    QList<HistoryEvent> events;
    const QDateTime seen = QDateTime::currentDateTime().addDays(-1);
    // 2 × PageSize + 50 events, 450 here, so the third page is a partial one of 50. Serials are SN
    // plus a zero-padded five-digit index, and i % 60 spreads the days since calibration.
    for (int i = 0; i < 2 * FleetModel::PageSize + 50; ++i)
        events << FleetReadEvent({QStringLiteral("SN%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("S"),
                                  QStringLiteral("U"), i % 60, 30},
                                 seen);
    int added = 0;
    QString error;
    // InsertAll reports how many events it added and, on failure, why.
    ASSERT_TRUE(db.store->InsertAll(events, &added, &error)) << error.toStdString();
    ASSERT_EQ(added, events.size());

    frmFleet w(db.location, 7);
    FleetModel &m = w.Model();
    // TotalCount reports the whole table, while rowCount holds only the first page.
    EXPECT_EQ(m.TotalCount(), events.size());
    EXPECT_EQ(m.rowCount(), FleetModel::PageSize);
    EXPECT_TRUE(m.canFetchMore(QModelIndex()));
    m.fetchMore(QModelIndex());
    EXPECT_EQ(m.rowCount(), 2 * FleetModel::PageSize);
    // Row PageSize is the first row of the second page: with PageSize 200 that is SN00200.
    EXPECT_EQ(m.index(FleetModel::PageSize, 0).data().toString(), QStringLiteral("SN00200"));
    // Selecting an instrument further down fetches up to it, no further.
    EXPECT_TRUE(w.SelectInstrument(QStringLiteral("SN00420")));
    // SN00420 lies on the third page, which holds the last 50. All 450 rows are then loaded and
    // nothing is left to fetch.
    EXPECT_EQ(m.rowCount(), events.size());
    EXPECT_FALSE(m.canFetchMore(QModelIndex()));
    EXPECT_EQ(w.SelectedSerial(), QStringLiteral("SN00420"));
    // An unknown serial cannot be selected and selects nothing.
    EXPECT_FALSE(w.SelectInstrument(QStringLiteral("SN99999")));
    // The count label shows the total, not the loaded rows.
    EXPECT_EQ(Find<QLabel>(w, "lblCount")->text(), QStringLiteral("450 instruments"));
}

TEST_F(FleetWindowTest, FilterAndSortRequery)
{
    AddFourStates();
    frmFleet w(db.location, 7);
    FleetModel &m = w.Model();
    QLineEdit *filter = Find<QLineEdit>(w, "txtFilter");
    struct Case {
        const char *typed;
        QStringList serials;
    };
    const Case cases[] = {
        {"alpha", {"KQ-OK", "KQ-OVERDUE"}},     // user
        {"plant-2", {"KQ-DUE"}},                 // station
        {"kq-o", {"KQ-OK", "KQ-OVERDUE"}},      // serial
        {"nothing like it", {}},
        {"", {"KQ-DUE", "KQ-OK", "KQ-OVERDUE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Setting the text re-queries at once: the typed text becomes the query's filter, and the
        // rows and count follow it.
        filter->setText(QLatin1String(c.typed));
        EXPECT_EQ(m.Query().filter, QLatin1String(c.typed));
        EXPECT_EQ(Column(m, fleetlist::Serial), c.serials);
        EXPECT_EQ(Find<QLabel>(w, "lblCount")->text(),
                  QStringLiteral("%1 instruments").arg(c.serials.size()));
    }

    // A click on a header sorts by that column, in the database.
    QTableView *table = Find<QTableView>(w, "tblFleet");
    // Descending by due date gives KQ-OK (+25 days), KQ-DUE (+3), KQ-OVERDUE (−10).
    table->sortByColumn(fleetlist::CalibrationDue, Qt::DescendingOrder);
    // The header click changes the model's query, so the ordering is done in the database rather
    // than on loaded rows.
    EXPECT_EQ(m.Query().sortColumn, FleetColumn::CalibrationDue);
    EXPECT_TRUE(m.Query().descending);
    EXPECT_EQ(Column(m, fleetlist::Serial), (QStringList{"KQ-OK", "KQ-DUE", "KQ-OVERDUE"}));
    table->sortByColumn(fleetlist::User, Qt::AscendingOrder);
    EXPECT_EQ(m.Query().sortColumn, FleetColumn::User);
    EXPECT_EQ(Column(m, fleetlist::User), (QStringList{"ALPHA", "ALPHA", "BRAVO"}));
    table->sortByColumn(fleetlist::State, Qt::AscendingOrder);
    // State sorts by urgency, not alphabetically.
    EXPECT_EQ(Column(m, fleetlist::State), (QStringList{"Overdue", "Due", "OK"}));
}

TEST_F(FleetWindowTest, ADatabaseThatCannotBeOpenedIsSaidNotShownAsAnEmptyList)
{
    // Random bytes where the database should be.
    const QString path = QDir(db.folder.path()).filePath(QStringLiteral("broken.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    // A location with only its path set, pointing at the file that is no database.
    DatabaseLocation broken;
    broken.path = path;
    frmFleet w(broken, 7);
    EXPECT_FALSE(w.DatabaseOpen());
    QLabel *error = Find<QLabel>(w, "lblError");
    // A visible error label naming the path, a disabled table and CSV export, and an empty count
    // keep the failure from looking like an empty fleet.
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(error->text().contains(path)) << error->text().toStdString();
    EXPECT_FALSE(Find<QTableView>(w, "tblFleet")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(w, "cmdExportCsv")->isEnabled());
    EXPECT_TRUE(Find<QLabel>(w, "lblCount")->text().isEmpty());
}

TEST_F(FleetWindowTest, ExportsTheListAsCsvAndTheDueListAsPdf)
{
    AddFourStates();
    frmFleet w(db.location, 7);
    // Filter KQ-O leaves KQ-OK and KQ-OVERDUE, and both exports keep to it.
    w.findChild<QLineEdit *>(QStringLiteral("txtFilter"))->setText(QStringLiteral("KQ-O"));
    const QString csv = QDir(db.folder.path()).filePath(QStringLiteral("fleet.csv"));
    const QString pdf = QDir(db.folder.path()).filePath(QStringLiteral("due.pdf"));
    QString target;
    // One chooser serves every export; each click takes whatever `target` holds at that moment.
    SetFileChooser([&](QWidget *, const FileDialogRequest &) { return target; });

    target = csv;
    Find<QPushButton>(w, "cmdExportCsv")->click();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a byte-order mark for spreadsheets";
    // The three byte-order-mark bytes are skipped before decoding.
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.toStdString();   // the filter holds
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Serial No.,Station ID,User ID,Last seen")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("KQ-OK,WORKSHOP,ALPHA,")));
    // The last column of each data row holds the state text.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",Overdue")));
    // A successful save is reported in the count label, not in a box.
    EXPECT_EQ(Find<QLabel>(w, "lblCount")->text(), LoadMessage(Msg::FleetSaved, {QDir::toNativeSeparators(csv)}));

    target = pdf;
    Find<QPushButton>(w, "cmdExportPdf")->click();
    const QString pdfText = PdfText(pdf);
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Calibration due list"))) << pdfText.toStdString();
    // The earliest due date first.
    EXPECT_LT(pdfText.indexOf(QStringLiteral("KQ-OVERDUE")), pdfText.indexOf(QStringLiteral("KQ-OK")));
    // KQ-DUE is filtered out of the PDF too.
    EXPECT_FALSE(pdfText.contains(QStringLiteral("KQ-DUE")));
    EXPECT_TRUE(asker.boxes.empty());

    // A file that cannot be written is said in a box, and nothing claims it was saved.
    target = QDir(db.folder.path()).filePath(QStringLiteral("no-such-folder/fleet.csv"));
    Find<QPushButton>(w, "cmdExportCsv")->click();
    ASSERT_EQ(asker.boxes.size(), 1u);
    EXPECT_EQ(asker.boxes[0].icon, AskIcon::Error);
    EXPECT_TRUE(asker.boxes[0].text.contains(QDir::toNativeSeparators(target)));
    // The count label must not report the failed path as saved.
    EXPECT_FALSE(Find<QLabel>(w, "lblCount")->text().contains(QStringLiteral("no-such-folder")));
}

TEST_F(FleetWindowTest, JapaneseTexts)
{
    SetLanguage(Language::Japanese);
    AddFourStates();
    frmFleet w(db.location, 7);
    // The window title, the header, the state texts and the count label all come in Japanese.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("測定器一覧"));
    FleetModel &m = w.Model();
    EXPECT_EQ(m.headerData(fleetlist::CalibrationDue, Qt::Horizontal).toString(), QStringLiteral("校正期限"));
    EXPECT_EQ(m.index(m.RowOf(QStringLiteral("KQ-OVERDUE")), fleetlist::State).data().toString(),
              QStringLiteral("期限超過"));
    EXPECT_EQ(Find<QLabel>(w, "lblCount")->text(), QStringLiteral("測定器 3 台"));
}

// The main window: "Fleet…" opens the window on the window's own history;
// reading an instrument selects its row there and says an overdue one in red.
TEST(FleetFromMainWindow, ReadingAnOverdueInstrumentSelectsItAndSaysItInRed)
{
    MainWindowHarness h(true);
    // Reading the instrument needs the connection, so the test waits for it first.
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    QPushButton *fleetButton = w.centralWidget()->findChild<QPushButton *>(QStringLiteral("cmdFleet"));
    ASSERT_TRUE(fleetButton);
    EXPECT_EQ(fleetButton->text(), QStringLiteral("Fleet…"));

    // Learn the simulated instrument's serial, then put an overdue history
    // of it and another instrument into the window's database.
    ASSERT_TRUE(w.DownloadInformation());
    // The first read is made only to learn the serial the simulated instrument reports.
    const QString serial = w.Record().SerialNo();
    ASSERT_FALSE(serial.trimmed().isEmpty());
    {
        QString error;
        // Writes into the same default database the window uses under the harness folder. The
        // block ends the store's lifetime before the fleet window opens it.
        auto store = HistoryStore::Open(DefaultDatabaseLocation(h.folder.path()), &error);
        ASSERT_TRUE(store) << error.toStdString();
        // 100 days since calibration with an interval of 30 puts the real instrument 70 days
        // overdue. AAA-FIRST sorts ahead of it by serial.
        for (const FleetInstrument &i : {FleetInstrument{serial, QStringLiteral("S"), QStringLiteral("U"), 100, 30},
                                         FleetInstrument{QStringLiteral("AAA-FIRST"), QStringLiteral("S"),
                                                         QStringLiteral("U"), 1, 30}})
            store->Insert(FleetReadEvent(i, QDateTime::currentDateTime().addDays(-2)), &error);
    }

    fleetButton->click();
    auto *fleet = qobject_cast<frmFleet *>(FindLoadedForm(QStringLiteral("frmFleet")));
    ASSERT_TRUE(fleet);
    EXPECT_TRUE(fleet->isVisible());
    EXPECT_EQ(fleet->Model().TotalCount(), 2);
    // Opening the window selects no row, not even the first.
    EXPECT_EQ(fleet->SelectedSerial(), QString());
    fleetButton->click();
    // A second click brings back the same window instead of opening another.
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmFleet")), fleet) << "one at a time";

    // Only log text added after this point is searched, so the notice must come from the next
    // read.
    const int before = Ui(w).rtbLog->toPlainText().size();
    ASSERT_TRUE(w.DownloadInformation());
    EXPECT_EQ(fleet->SelectedSerial(), serial);
    // Due date is 30 − 100 = −70 days from today.
    const QString due = QDate::currentDate().addDays(-70).toString(QStringLiteral("yyyy/MM/dd"));
    const QString notice = LoadMessage(Msg::FleetOverdueLog, {serial, due});
    EXPECT_TRUE(Ui(w).rtbLog->toPlainText().mid(before).contains(notice)) << Ui(w).rtbLog->toPlainText().toStdString();
    EXPECT_TRUE(Ui(w).rtbLog->toHtml().contains(QStringLiteral("#ff0000"))) << "in red";
    // The test owns the window it found and deletes it.
    delete fleet;
}

TEST(FleetFromMainWindow, AnInstrumentNotOverdueIsNotSaid)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    {
        QString error;
        auto store = HistoryStore::Open(DefaultDatabaseLocation(h.folder.path()), &error);
        ASSERT_TRUE(store) << error.toStdString();
        // 3 days into a 30-day interval is far from due, so the read must log nothing about being
        // overdue.
        store->Insert(FleetReadEvent({w.Record().SerialNo(), QStringLiteral("S"), QStringLiteral("U"), 3, 30},
                                     QDateTime::currentDateTime().addDays(-2)),
                      &error);
    }
    ASSERT_TRUE(w.DownloadInformation());
    EXPECT_FALSE(Ui(w).rtbLog->toPlainText().contains(QStringLiteral("overdue")));
}

} // namespace

namespace {

// "--fleet": after the splash and the password, the fleet window alone on
// the given database; no main window, no link.
TEST(FleetAlone, OpensAfterThePasswordWithoutAMainWindow)
{
    SetLanguage(Language::English);
    FleetDatabase db;
    // The port lock folder points at the database folder and is cleared again at the end.
    PortLockFolder(db.folder.path());
    db.Add(FleetInstrument{QStringLiteral("KQ-ALONE"), QStringLiteral("S"), QStringLiteral("U"), 40, 30});
    FakeAsker asker;
    // Global application state is reset before and after, so Main starts clean and leaves nothing
    // behind.
    ResetAppState();
    // Every dialog run through exec is accepted at once.
    asker.onExec = [](QDialog &dialog) {
        dialog.accept();
        return int(QDialog::Accepted);
    };
    StartupOptions options;
    options.Fleet = true;
    std::unique_ptr<PortLock> lock;
    // The callback opens the fleet window with the default due window. Main must succeed while
    // leaving `lock` empty.
    ASSERT_TRUE(Main(options, [&] { OpenFleetWindow(db.location, FleetDueWithinDaysDefault); }, &lock));
    EXPECT_EQ(lock, nullptr); // the fleet window opens no port
    auto *password = qobject_cast<frmPassword *>(FindLoadedForm(QStringLiteral("frmPassword")));
    ASSERT_NE(password, nullptr);
    // Entering the current password and clicking OK leads on to the fleet window.
    password->txtPass->setText(CurrentPassword());
    password->cmdOK_Click();
    // Flushes deferred deletions so forms scheduled for deletion are gone before the next lookup.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto *fleet = qobject_cast<frmFleet *>(FindLoadedForm(QStringLiteral("frmFleet")));
    ASSERT_NE(fleet, nullptr);
    EXPECT_TRUE(fleet->isVisible());
    // With delete-on-close, closing the window destroys it once deferred deletions run, which is
    // checked below.
    EXPECT_TRUE(fleet->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(fleet->Model().RowOf(QStringLiteral("KQ-ALONE")), 0);
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmMain")), nullptr);
    fleet->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FindLoadedForm(QStringLiteral("frmFleet")), nullptr);
    // The lock is released before the folder setting is cleared.
    lock.reset();
    PortLockFolder(QString());
    ResetAppState();
    ClearLanguageOverride();
}

} // namespace
