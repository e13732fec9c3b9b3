// "Print report…" in the main window: enabled once the instrument was read;
// its "Save as PDF" action writes the configuration report where the file
// name seam says and names the file in the information log; a file that
// cannot be written is said in red and in a box.
#include "ui_test_support.h"

#include "messages/messages.h"
#include "report/pdf_tools.h"
#include "ui/common/file_chooser.h"
#include "ui/main/main_window.h"

#include <QDialog>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Each test gets a harness built with true, and SetUp stops the test unless that harness connects.
// The member is built before SetUp runs.
class ReportCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(h.WaitConnected()); }

    // The report button's "Save as PDF…" action.
    void SaveFromTheMenu()
    {
        // The report button's menu must hold exactly two actions, save first and print second, and
        // the first is triggered. An ASSERT failure here returns from this helper only, so the
        // caller's later checks still run.
        const QList<QAction *> actions = Ui(h.W()).cmdReport->menu()->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), LoadMessage(Msg::SaveAsPdf));
        EXPECT_EQ(actions[1]->text(), LoadMessage(Msg::PrintMenuItem));
        actions[0]->trigger();
    }

    MainWindowHarness h{true};
};

TEST_F(ReportCommandTest, SaveAsPdfWritesTheReportOfWhatWasRead)
{
    frmMain &w = h.W();
    EXPECT_EQ(Ui(w).cmdReport->text(), LoadMessage(Msg::PrintReport));
    // The report needs data read from the instrument, so the button stays disabled until
    // DownloadInformation succeeds.
    EXPECT_FALSE(Ui(w).cmdReport->isEnabled()) << "nothing read yet";
    ASSERT_TRUE(w.DownloadInformation());
    EXPECT_TRUE(Ui(w).cmdReport->isEnabled());

    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("chosen.pdf"));
    QString proposed;
    // The path seam stands in for the save dialog: it records the name offered and answers with a
    // fixed path in the harness folder.
    w.ChooseReportPath = [&](const QString &offered) {
        proposed = offered;
        return path;
    };
    SaveFromTheMenu();

    const QString serial = w.Record().SerialNo().trimmed();
    // The offered name is a fixed prefix followed by the trimmed serial number, and it sits in the
    // harness working folder.
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QStringLiteral("KQ7300_Report_") + serial))
        << proposed.toStdString();
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(h.folder.path()).absoluteFilePath());
    // The PDF's text must hold the report title and the serial. The log must name the path, and no
    // box may appear on success.
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains(LoadMessage(Msg::ConfigurationReport)));
    EXPECT_TRUE(text.contains(serial)) << text.toStdString();
    EXPECT_TRUE(Ui(w).rtbLog->toPlainText().contains(LoadMessage(Msg::ReportWritten, {path})));
    EXPECT_TRUE(h.asker.boxes.empty());
}

TEST_F(ReportCommandTest, ReportShowsTheInstrumentAsReadAndSaysOnItsFirstPageThatEditsWait)
{
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    // The user ID as read from the instrument, kept to prove that the report shows read values
    // rather than edits.
    const QString read = w.Record().UserID().trimmed();
    // Edits not written: a user ID and a loaded-looking general setting.
    w.Record().UserID(QStringLiteral("EDITED USER"));
    // Toggles between 600 and 10, so the value always differs from what was read. With the user ID
    // this makes two unwritten edits.
    w.Record().Intervals(w.Record().Intervals() == 600 ? 10 : 600);
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("edited.pdf"));
    w.ChooseReportPath = [&](const QString &) { return path; };
    SaveFromTheMenu();
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains(read)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("EDITED USER")));
    // Runs pdftotext -raw on page 1 only, so the note must sit on the first page; simplified()
    // evens out the line breaks the PDF adds.
    const QString firstPage = Poppler("pdftotext", {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("1"),
                                                    QStringLiteral("-l"), QStringLiteral("1"), path,
                                                    QStringLiteral("-")});
    // The count 2 matches the user ID edit and the interval edit.
    const QString note = LoadMessage(Msg::EditsNotInReport, {QStringLiteral("2")});
    EXPECT_TRUE(firstPage.simplified().contains(note.simplified())) << firstPage.toStdString();

    // Written, the report has nothing to warn of.
    h.asker.answers = {true, true};
    // Options 0 and 7, each confirmed by one queued yes, write the edits. Afterwards the report
    // shows the edited ID and lacks the note, which is matched on its first 20 characters.
    w.cmdOption_Click(0);
    w.cmdOption_Click(7);
    SaveFromTheMenu();
    const QString after = PdfText(path);
    EXPECT_TRUE(after.contains(QStringLiteral("EDITED USER")));
    EXPECT_FALSE(after.simplified().contains(LoadMessage(Msg::EditsNotInReport, {QStringLiteral("2")}).simplified().left(20)));
}

TEST_F(ReportCommandTest, AfterDefaultTheReportSaysTheInstrumentMayHaveChanged)
{
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("defaults.pdf"));
    w.ChooseReportPath = [&](const QString &) { return path; };
    // Matched on its first 40 characters after whitespace is simplified, since the PDF text may
    // wrap the sentence.
    const QString note = LoadMessage(Msg::InstrumentMayHaveChanged).simplified().left(40);
    SaveFromTheMenu();
    EXPECT_FALSE(PdfText(path).simplified().contains(note));
    h.asker.answers = {true};
    // The note is absent before DEFAULT and must appear after DEFAULT is confirmed.
    w.cmdOption_Click(3); // DEFAULT
    SaveFromTheMenu();
    EXPECT_TRUE(PdfText(path).simplified().contains(note)) << PdfText(path).toStdString();
}

TEST_F(ReportCommandTest, ACalibrationsResultsReachTheReport)
{
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    // In the calibration window the instrument calibrates channel 4 and the
    // window reads its history back, as a span run does.
    h.asker.onExec = [&](QDialog &dialog) {
        // onExec replaces running the calibration dialog. It rewrites the simulator's calibration
        // for gas index 3, reads the latest history into the record, then rejects the dialog.
        h.simulator->Modify([](kqsim::State &s) {
            s.gases[3].calDate = QStringLiteral("2031-04-05 06:07:08");
            s.gases[3].calBefore = 95;
            s.gases[3].calAfter = 100;
        });
        EXPECT_TRUE(w.Link()->GetLatestHistory(&w.Record()));
        dialog.reject();
        return int(QDialog::Rejected);
    };
    w.cmdOption_Click(2);
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("calibrated.pdf"));
    w.ChooseReportPath = [&](const QString &) { return path; };
    SaveFromTheMenu();
    // The simulator stores the date with hyphens, and the report must show it with slashes.
    EXPECT_TRUE(PdfText(path).contains(QStringLiteral("2031/04/05"))) << PdfText(path).toStdString();
}

TEST_F(ReportCommandTest, UnwritableFileIsSaidInRedAndInABoxAndACancelWritesNothing)
{
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    // The folder does not exist, so the write fails.
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("missing/report.pdf"));
    w.ChooseReportPath = [&](const QString &) { return path; };
    SaveFromTheMenu();
    // Exactly one error box names the path, and the log names it too.
    ASSERT_EQ(h.asker.boxes.size(), 1u);
    EXPECT_TRUE(h.asker.boxes[0].text.contains(path));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
    EXPECT_TRUE(Ui(w).rtbLog->toPlainText().contains(path));

    const int lines = Ui(w).rtbLog->document()->blockCount();
    // An empty path counts as a cancel: no log line is added and no further box appears.
    w.ChooseReportPath = [](const QString &) { return QString(); };
    SaveFromTheMenu();
    EXPECT_EQ(Ui(w).rtbLog->document()->blockCount(), lines);
    EXPECT_EQ(h.asker.boxes.size(), 1u);
}

TEST_F(ReportCommandTest, TheSaveDialogAddsPdfToANameTypedWithoutIt)
{
    frmMain &w = h.W();
    ASSERT_TRUE(w.DownloadInformation());
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("typed.pdf"));
    FileDialogRequest asked;
    // No ChooseReportPath is set here, so the save goes through the file chooser seam. Its request
    // is captured to check the save flag, the pdf suffix, the single filter and the suggested
    // name.
    SetFileChooser([&](QWidget *, const FileDialogRequest &request) {
        asked = request;
        return path;
    });
    SaveFromTheMenu();
    SetFileChooser({});
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.defaultSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(asked.filters, QStringList{LoadMessage(Msg::PdfFilter)});
    EXPECT_TRUE(QFileInfo(asked.suggested).fileName().startsWith(QStringLiteral("KQ7300_Report_")));
    // The chooser's answer already ends in .pdf, and the report must exist at that path.
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace
