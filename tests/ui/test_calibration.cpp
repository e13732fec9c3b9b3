// The calibration window: grid rules, the zero, span and nitrogen runs
// against the simulated instrument, the calibration record, and the faults
// mended in the window and its progress dialog.

#include "app/calibration_record.h"
#include "instrument/span_text.h"
#include "report/pdf_tools.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui/common/trend_chart.h"
#include "ui/calibration/upload_calib_dialog.h"
#include "ui/common/upload_dialog.h"
#include "ui_test_support.h"
#include "messages/message_ids.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Lines of the serial log that carry `text`.
QStringList SerialLogLines(frmMain &w, const QString &text)
{
    // Opens the instrument link's serial log read-only and gives an empty list when it cannot be
    // opened, so a missing log makes count checks fail rather than crash.
    QFile file(w.Link()->LogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList hits;
    // The log separates lines with CRLF, and this is a substring match, so one line may satisfy
    // several searches.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
        if (line.contains(text))
            hits << line;
    return hits;
}

// Frames sent (not received) that carry `text`.
QStringList SentFrames(frmMain &w, const QString &text)
{
    // Narrows the matching log lines to those containing the "W : " marker by substring filter, so
    // frames whose own text happens to hold that marker would also pass.
    return SerialLogLines(w, text).filter(QStringLiteral("W : "));
}

// Colour of the information-log line that reads `text`; invalid when absent.
QColor InfoLineColor(const frmMain &w, const QString &text)
{
    // Walks every text block of the main window's information log and takes the colour of the
    // first fragment of the first block whose whole text equals the message; empty blocks are
    // skipped because they have no fragment to read.
    for (QTextBlock b = Ui(w).rtbLog->document()->begin(); b.isValid(); b = b.next())
        if (b.text() == text && b.begin() != b.end())
            return b.begin().fragment().charFormat().foreground().color();
    return QColor();
}

// Lines of the calibration record file in `folder`, empty when the file cannot be opened.
QStringList CalibrationRecordLines(const QString &folder)
{
    QFile file(QDir(folder).filePath(CalibrationRecordFileName(QString())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The record is CRLF-separated; dropping empty strings removes the piece left after the final
    // CRLF, so the count is the header plus one line per recorded channel.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

// The main window on the simulated instrument, read in, with a calibration
// window that has done its first activation and sees readings.
class CalibrationOnSimulator : public ::testing::Test
{
protected:
    // Order matters: the link must be connected before the instrument is read in, and the window
    // is built only after the read so its grid starts from the read values.
    void SetUp() override
    {
        ASSERT_TRUE(h.WaitConnected());
        kqsim::Timing timing = h.simulator->GetTiming();
        // Sets the simulator's zero-calibration time to 40 ms so each zero run in these tests ends
        // quickly.
        timing.zeroCalMs = 40;
        h.simulator->SetTiming(timing);
        bool read = false;
        h.W().DownloadInformation(&read);
        ASSERT_TRUE(read);
        dialog = std::make_unique<frmCalibration>(&h.W());
        // FirstActivate is what starts the readings, so the wait below depends on it having run.
        dialog->FirstActivate();
        ASSERT_TRUE(WaitReadings());
    }

    void TearDown() override { dialog.reset(); }

    // Waits for the next reading to reach the window.
    bool WaitReadings()
    {
        // Clears the new-readings flag first so that a reading which arrived before this call does
        // not satisfy the wait.
        h.W().NewReadings(false);
        return WaitFor([this] { return h.W().NewReadings(); });
    }

    // Runs a button and records the result box it shows.
    void Click(int button)
    {
        // Each click installs a fresh handler; it collects the text of a "resultText" label only,
        // so boxes without that label are accepted but not recorded, as happens on a failed run.
        h.asker.onExec = [this](QDialog &box) {
            if (auto *label = box.findChild<QLabel *>(QStringLiteral("resultText")))
                resultBoxes << label->text();
            return int(QDialog::Accepted);
        };
        dialog->cmdCal_Click(button);
    }

    // Declared before the dialog so the dialog is destroyed first; TearDown resets it explicitly
    // as well.
    MainWindowHarness h{true};
    std::unique_ptr<frmCalibration> dialog;
    QStringList resultBoxes;
};

} // namespace

// ------------------------------------------------------------------ grid rules

class CalibrationGrid : public ::testing::Test
{
protected:
    // Builds a record where rows 0, 1 and 4 are usable, row 2 is switched off and row 3 has no
    // span gas concentration.
    void SetUp() override
    {
        // Channel 2 switched off, channel 3 without a span gas concentration.
        StandardRecord(h.W().Record());
        h.W().Record().GasEnabled(2, false);
        h.W().Record().AutoCalib(3, NoValue);
        // Nothing read or imported: the window takes the main record's rows.
        h.W().Record().ImportFlag(0);
        h.W().Record().CommFlags(0);
        dialog = std::make_unique<frmCalibration>(&h.W());
        dialog->FirstActivate();
    }
    MainWindowHarness h{false};
    std::unique_ptr<frmCalibration> dialog;
};

// The expected flags follow from SetUp: channel 2 disabled and channel 3 without a concentration
// are the only unusable rows.
TEST_F(CalibrationGrid, UsableRowsAreSelectedAndOthersShowDashes)
{
    const bool usable[5] = {true, true, false, false, true};
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(dialog->Usable(g), usable[g]);
        EXPECT_EQ(CalSelected(g), usable[g]);
        // An unusable row has no check state at all, not just an unchecked one, so the box cannot
        // be ticked.
        QTableWidgetItem *box = dialog->vfgCal->item(g, frmCalibration::ColSelect);
        EXPECT_EQ(box->data(Qt::CheckStateRole).isValid(), usable[g]);
        // Unusable rows show the five-dash text in place of a concentration; usable rows never do.
        EXPECT_EQ(dialog->vfgCal->item(g, frmCalibration::ColAutoCal)->text() == QStringLiteral("-----"),
                  !usable[g]);
        EXPECT_EQ(dialog->vfgCal->item(g, frmCalibration::ColGas)->text(),
                  GasCaption(CalibrationRecord(), g, true));
    }
    // Channel 0 shows a whole number while channel 1 shows one decimal, following each channel's
    // number format.
    EXPECT_EQ(dialog->vfgCal->item(0, frmCalibration::ColAutoCal)->text(), QStringLiteral("50"));
    EXPECT_EQ(dialog->vfgCal->item(1, frmCalibration::ColAutoCal)->text(), QStringLiteral("12.0"));
    EXPECT_EQ(dialog->windowTitle(), LoadMessage(Msg::CalibrationTitle));
    EXPECT_EQ(dialog->vfgCal->horizontalHeaderItem(2)->text(), QStringLiteral("Auto Cal.(F)"));
}

// Only columns 1 and 2 of a usable row accept editing; columns 0 and 3, the unusable rows 2 and 3,
// and rows outside 0 to 4 are all refused.
TEST_F(CalibrationGrid, EditingIsAllowedInTheBoxAndConcentrationOfUsableRowsOnly)
{
    struct Case
    {
        int row, col;
        bool allowed;
    };
    for (const Case &c : {Case{0, 1, true}, Case{0, 2, true}, Case{0, 3, false}, Case{0, 0, false},
                          Case{4, 2, true}, Case{2, 1, false}, Case{2, 2, false}, Case{3, 2, false},
                          Case{3, 3, false}, Case{5, 2, false}, Case{-1, 2, false}})
        EXPECT_EQ(dialog->BeginEdit(c.row, c.col), c.allowed) << c.row << "," << c.col;
}

// ValidateEdit returns true when it refuses the text and may rewrite the text in place to the
// snapped value.
TEST_F(CalibrationGrid, ConcentrationEditsAreCheckedSnappedAndStored)
{
    // Channel 0: CH4, full scale 100, step 1, warning 10. Channel 1: O2,
    // full scale 40, step 0.1, one decimal.
    struct Case
    {
        int row;
        const char *typed;
        bool refused;
        float stored; // AutoCalib afterwards
        const char *shown;
    };
    // For example 49.6 on channel 0 with step 1 is snapped to 50, and 12.34 on channel 1 with step
    // 0.1 becomes 12.3, shown with one decimal.
    const Case cases[] = {
        {0, "60", false, 60, "60"},      {0, "49.6", false, 50, "50"},  // snapped to the step
        {0, "100", false, 100, "100"},   {0, "101", true, 50, nullptr}, // above full scale
        {0, "-1", true, 50, nullptr},    {0, "5", true, 50, nullptr},   // below the warning level
        {0, "abc", true, 50, nullptr},   {0, "--", false, 50, "50"},    // "--": nothing stored
        {1, "12.34", false, 12.3f, "12.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case starts from 50, so a refused entry is proven to leave the stored value at 50.
        CalibrationRecord().AutoCalib(0, 50);
        QString text = QString::fromLatin1(c.typed);
        EXPECT_EQ(dialog->ValidateEdit(c.row, frmCalibration::ColAutoCal, &text), c.refused);
        EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(c.row), c.stored);
        if (c.shown) {
            EXPECT_EQ(text, QString::fromLatin1(c.shown));
        }
    }
}

// An empty edit is accepted, not refused, and stores NoValue, which at once makes the row unusable
// and deselects it.
TEST_F(CalibrationGrid, ClearedConcentrationTakesTheChannelOutOfTheSpanAtOnce)
{
    QString text;
    EXPECT_FALSE(dialog->ValidateEdit(0, frmCalibration::ColAutoCal, &text));
    EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(0), NoValue);
    EXPECT_FALSE(dialog->Usable(0));
    EXPECT_FALSE(CalSelected(0));
    EXPECT_EQ(dialog->vfgCal->item(0, frmCalibration::ColAutoCal)->text(), QStringLiteral("-----"));
    EXPECT_FALSE(dialog->vfgCal->item(0, frmCalibration::ColSelect)->data(Qt::CheckStateRole).isValid());
    // The span text never carries a selected channel without a value.
    std::array<bool, 5> selected{};
    for (int g = 0; g < 5; ++g)
        selected[size_t(g)] = CalSelected(g);
    // With channel 0 deselected and channels 2 and 3 unusable, the selection flags at the head of
    // the span text read 01001.
    EXPECT_TRUE(BuildSpanText(CalibrationRecord(), selected).startsWith(QStringLiteral("01001,*****,")));
}

TEST_F(CalibrationGrid, SelectionBoxesFeedCalSelected)
{
    // Unchecking a box in the grid is reflected straight away by CalSelected without any button
    // press.
    dialog->vfgCal->item(1, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(CalSelected(1));
    EXPECT_TRUE(CalSelected(0));
    dialog->vfgCal->item(1, frmCalibration::ColSelect)->setCheckState(Qt::Checked);
    EXPECT_TRUE(CalSelected(1));
}

TEST_F(CalibrationGrid, SpanWithoutSelectionIsRefused)
{
    // Unchecking rows 0, 1 and 4 leaves no usable row selected, since rows 2 and 3 cannot be
    // selected at all.
    for (int g : {0, 1, 4})
        dialog->vfgCal->item(g, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    // The refusal is expected as exactly one error box with the not-selected message under the
    // span-not-performed title.
    dialog->cmdCal_Click(frmCalibration::BtnSpan);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::NoSensorsSelected));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(Msg::SpanNotPerformed));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
}

TEST_F(CalibrationGrid, RangeButtonNeedsChannelFive)
{
    QString text;
    // An empty edit on row 4 stores NoValue, and the range button then refuses with the disabled
    // message instead of starting the nitrogen path.
    dialog->ValidateEdit(4, frmCalibration::ColAutoCal, &text); // channel 5 loses its value
    dialog->cmdCal_Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::TeDisabled));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(Msg::TeN2Cal));
}

TEST_F(CalibrationGrid, StableColumnFollowsTheTrend)
{
    qint64 now = 0;
    // Injects a clock so stability is judged on test time rather than wall time.
    dialog->TrendClock([&now] { return now; });
    // Forty-one refreshes one second apart cover 0 to 40 s of steady readings, enough for usable
    // row 0 to be shown stable while unusable row 2 stays blank.
    for (int s = 0; s <= 40; ++s, now += 1000)
        dialog->Refresh_InstMoment(); // the harness's readings stay at 0
    EXPECT_EQ(dialog->vfgCal->item(0, frmCalibration::ColStable)->text(), LoadMessage(Msg::Stable));
    EXPECT_EQ(dialog->vfgCal->item(2, frmCalibration::ColStable)->text(), QString());
}

// ------------------------------------------------------------------ against the simulator

TEST_F(CalibrationOnSimulator, ReadingsStartOnlyAfterTheFirstActivationReads)
{
    // The fixture's window is destroyed first, which stops readings, so the fresh window can be
    // seen to start with them off.
    dialog.reset();
    frmCalibration fresh(&h.W());
    // Constructing the window marks it open on the main window, but readings start only once
    // FirstActivate reads the instrument.
    EXPECT_FALSE(h.W().Link()->RunDensty());
    EXPECT_TRUE(h.W().CalibrationWindowOpen());
    fresh.FirstActivate();
    EXPECT_TRUE(h.W().Link()->RunDensty());
    for (int g = 0; g < 5; ++g)
        EXPECT_TRUE(fresh.Usable(g)) << g;
    // The concentration for channel 1 comes from the simulated instrument, not from a default.
    EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(1), float(h.simulator->Snapshot().gases[1].autoCal));
}

TEST_F(CalibrationOnSimulator, ZeroSendsAllChannelsAndReportsEach)
{
    // Whatever is selected, zero covers all five channels.
    dialog->vfgCal->item(2, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    // Zero ignores the unchecked row 2: the single sent frame carries 11111, one digit per
    // channel.
    Click(frmCalibration::BtnZero);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("SZ,W,11111")).size(), 1);
    EXPECT_TRUE(dialog->Result());
    ASSERT_EQ(resultBoxes.size(), 1);
    // The result text has one CRLF-separated line per channel, caption then two spaces then the
    // completion message.
    const QStringList lines = dialog->ResultText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(lines[g], GasCaption(CalibrationRecord(), g, true) + QStringLiteral("  ") + LoadMessage(Msg::AdjustmentComplete));
    // The progress mode is set back to None once the run ends.
    EXPECT_EQ(CurrentProgressMode(), ProgressMode::None);

    // One record row per channel, after the header.
    const QStringList record = CalibrationRecordLines(h.folder.path());
    // Six lines are a header plus one row for each of the five channels.
    ASSERT_EQ(record.size(), 6);
    EXPECT_TRUE(record[1].contains(QStringLiteral("K7300-240305-0127")));
    EXPECT_TRUE(record[1].contains(CalibrationKindWord(CalibrationKind::Zero)));

    // The run is marked on the chart, and readings go on after it.
    EXPECT_EQ(dialog->Chart()->Trend().Marks().size(), 2u);
    EXPECT_TRUE(h.W().CalibrationWindowOpen());
    EXPECT_TRUE(h.W().Link()->RunDensty());
    // Point count is taken before waiting so that the chart can be shown to grow after the run.
    const auto points = dialog->Chart()->Trend().Points(0).size();
    ASSERT_TRUE(WaitReadings());
    EXPECT_GT(dialog->Chart()->Trend().Points(0).size(), points);
    EXPECT_GT(dialog->LastRun().after[0], -101.0f);
}

TEST_F(CalibrationOnSimulator, ResultBoxSavesTheCertificateOfTheRun)
{
    // The path chooser is replaced so the certificate goes to the temporary folder, and the
    // proposed file name is captured for checking.
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("certificate.pdf"));
    QString proposed;
    dialog->CertificatePathChooser([&](const QString &name) {
        proposed = name;
        return path;
    });
    // The handler clicks the result box's save button while the box is open, which is when the
    // certificate is written.
    h.asker.onExec = [](QDialog &box) {
        if (auto *save = box.findChild<QPushButton *>(QStringLiteral("cmdSaveCertificate")))
            save->click();
        return int(QDialog::Accepted);
    };
    dialog->cmdCal_Click(frmCalibration::BtnSpan);
    EXPECT_TRUE(proposed.contains(QStringLiteral("K7300-240305-0127")));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with the "%PDF-" signature, which is enough to show a PDF was written.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
    // The certificate is of the run just made.
    EXPECT_EQ(dialog->LastRun().kind, CalibrationKind::Span);
}

TEST_F(CalibrationOnSimulator, ResultBoxOffersPrinting)
{
    QStringList shown;
    // Every dialog shown is recorded by class name; the result box's print button opens the print
    // dialog, and returning Rejected cancels it.
    h.asker.onExec = [&](QDialog &dialog) {
        shown << dialog.metaObject()->className();
        if (auto *print = dialog.findChild<QPushButton *>(QStringLiteral("cmdPrintCertificate")))
            print->click(); // the print dialog comes next, and is cancelled
        return int(QDialog::Rejected);
    };
    dialog->cmdCal_Click(frmCalibration::BtnZero);
    // Two dialogs are expected: the result box, then the print dialog it opened.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("QPrintDialog"));
}

TEST_F(CalibrationOnSimulator, FailedZeroIsLoggedInRedAndShowsReadings)
{
    // Dropping the zero command makes the run fail.
    h.simulator->QueueFault({kqsim::FaultKind::Drop, "SZ,W"});
    Click(frmCalibration::BtnZero);
    EXPECT_FALSE(dialog->Result());
    // A failed run shows no result box; its outcome goes to the information log in the failure
    // colour.
    EXPECT_TRUE(resultBoxes.isEmpty());
    EXPECT_EQ(InfoLineColor(h.W(), LoadMessage(Msg::CalibrationFail)), frmMain::ColorFailure());
    // Matches on the first 25 characters of the formatted failed-upload message, so the part
    // filled by the argument does not matter.
    EXPECT_FALSE(SerialLogLines(h.W(), LoadMessage(Msg::CalibrationUploadFailedLog, {QString()}).left(25)).isEmpty());
    const QStringList lines = dialog->ResultText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    // A failed channel line reads caption, the channel's live reading in brackets, then "Failed".
    EXPECT_EQ(lines[1], GasCaption(CalibrationRecord(), 1, true) + QLatin1Char('(') +
                            FormatReading(h.W().LiveReadings()[1], CalibrationRecord().GasPoint(1), false) +
                            QStringLiteral(") Failed"));
    // A failed run is recorded too.
    const QStringList record = CalibrationRecordLines(h.folder.path());
    // A failed run still writes a header and five rows, with the failure word in its rows.
    ASSERT_EQ(record.size(), 6);
    EXPECT_TRUE(record[1].contains(CalibrationResultWord(false)));
}

TEST_F(CalibrationOnSimulator, SpanSendsTheSelectionAndReadsTheHistoryBack)
{
    struct Case
    {
        std::array<bool, 5> selected;
        const char *flags;
    };
    // Each case checks the selection flags against a chosen set of boxes, for example channels 0
    // and 2 giving 10100.
    for (const Case &c : {Case{{true, false, true, false, false}, "10100"},
                          Case{{true, true, false, true, false}, "11010"},
                          Case{{false, false, false, false, true}, "00001"}}) {
        SCOPED_TRACE(c.flags);
        for (int g = 0; g < 5; ++g)
            dialog->vfgCal->item(g, frmCalibration::ColSelect)
                ->setCheckState(c.selected[size_t(g)] ? Qt::Checked : Qt::Unchecked);
        // The expected frame is built from the same record and selection, so the sent frame must
        // match it exactly.
        const QString text = BuildSpanText(CalibrationRecord(), c.selected);
        ASSERT_TRUE(text.startsWith(QLatin1String(c.flags)));
        resultBoxes.clear();
        Click(frmCalibration::BtnSpan);
        // Each case's span text differs, so exactly one sent frame carries it even though the log
        // keeps frames from earlier cases.
        EXPECT_EQ(SentFrames(h.W(), QStringLiteral("S2,W,") + text).size(), 1);
        EXPECT_TRUE(dialog->Result());
        EXPECT_EQ(resultBoxes.size(), 1);
        int count = 0;
        for (int g = 0; g < 5; ++g)
            count += c.selected[size_t(g)];
        // The completion message appears once per selected channel, for example two times for
        // 10100.
        EXPECT_EQ(dialog->ResultText().count(LoadMessage(Msg::AdjustmentComplete)), count);
        EXPECT_TRUE(dialog->LastRun().historyRead);
        EXPECT_EQ(dialog->LastRun().involved, c.selected);
    }
    // Three span runs log the upload-started message three times.
    EXPECT_EQ(SerialLogLines(h.W(), LoadMessage(Msg::CalibrationUploadStartedLog, {QString()}).trimmed()).size(), 3);
    // One header plus 2, 3 and 1 rows for the three runs' selected channels, plus one more line,
    // gives 7 lines.
    EXPECT_EQ(CalibrationRecordLines(h.folder.path()).size(), 1 + 2 + 3 + 1);
}

TEST_F(CalibrationOnSimulator, NitrogenPathChangesCaptionsAndRestoresTheRange)
{
    // Puts the simulated instrument in mode 1 so the range button's switch to mode 2 can be seen.
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    dialog->show();
    ASSERT_TRUE(dialog->isVisible());
    Click(frmCalibration::BtnRange);
    // In the range state buttons 2 and 3 are recaptioned for the nitrogen run and its end.
    EXPECT_TRUE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(Msg::N2Cal));
    EXPECT_EQ(dialog->cmdCal[3]->text(), LoadMessage(Msg::N2CalEnd));
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 2);

    // In the range state the range button runs the nitrogen calibration, sending one SN,W frame.
    Click(frmCalibration::BtnRange); // N2 Cal
    // A passed run shows its result with the certificate buttons.
    EXPECT_TRUE(h.asker.boxes.isEmpty());
    ASSERT_EQ(resultBoxes.size(), 1);
    EXPECT_EQ(resultBoxes[0], GasCaption(CalibrationRecord(), 4, true) + QStringLiteral("  ") + LoadMessage(Msg::AdjustmentComplete));
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("SN,W,")).size(), 1);
    EXPECT_EQ(dialog->LastRun().kind, CalibrationKind::Nitrogen);

    // In the range state the exit button ends the nitrogen path instead of closing the window: it
    // sends DW,W and the instrument goes back to mode 1.
    Click(frmCalibration::BtnExit); // N2 Cal END
    EXPECT_FALSE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(Msg::SetRange));
    EXPECT_EQ(dialog->cmdCal[3]->text(), LoadMessage(Msg::ExitCalibration));
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("DW,W,")).size(), 1);
    EXPECT_TRUE(dialog->isVisible()); // N2 Cal END leaves the window open
    EXPECT_TRUE(h.W().Link()->RunDensty());
}

TEST_F(CalibrationOnSimulator, FailedNitrogenShowsChannelFivesOwnReading)
{
    // Channel 5 reads apart from channel 1.
    h.simulator->Modify([](kqsim::State &s) {
        // Making channel 5 fail and read 37 in air separates its reading from channel 1's.
        s.gases[4].calFails = true;
        s.gases[4].air = 37;
    });
    ASSERT_TRUE(WaitReadings());
    // The first range click enters the range state; the second runs the nitrogen calibration,
    // which fails.
    Click(frmCalibration::BtnRange);
    ASSERT_TRUE(dialog->RangeState());
    Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    const float reading = h.W().LiveReadings()[4];
    // Guards the test itself: if the readings were equal, a box showing channel 1's reading would
    // pass unnoticed.
    ASSERT_NE(reading, h.W().LiveReadings()[0]);
    EXPECT_EQ(h.asker.boxes[0].text, GasCaption(CalibrationRecord(), 4, true) + QLatin1Char('(') +
                                         FormatReading(reading, CalibrationRecord().GasPoint(4), false) +
                                         QStringLiteral(") Failed"));
}

TEST_F(CalibrationOnSimulator, FailedRangeReadChangesNothing)
{
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    // Four refusals are queued for the range read, and the run is expected to fail on them.
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(Msg::RangeSettingFailed));
    // After the failed read the window stays out of the range state, keeps its caption, writes no
    // LP,W frame and leaves the instrument in mode 1 with readings running.
    EXPECT_FALSE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(Msg::SetRange));
    EXPECT_TRUE(SentFrames(h.W(), QStringLiteral("LP,W,")).isEmpty());
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_TRUE(h.W().Link()->RunDensty());
}

TEST_F(CalibrationOnSimulator, ClosingInTheRangeStateRestoresTheRangeAndStopsReadings)
{
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    Click(frmCalibration::BtnRange);
    ASSERT_TRUE(dialog->RangeState());
    // reject is the path taken by the close box and Escape, and in the range state it restores the
    // range before stopping readings and marking the window closed.
    dialog->reject(); // the close box and Escape
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("DW,W,")).size(), 1);
    EXPECT_FALSE(h.W().Link()->RunDensty());
    EXPECT_FALSE(h.W().CalibrationWindowOpen());
}

TEST_F(CalibrationOnSimulator, ExitStopsReadingsAndTheRefresh)
{
    // Exit outside the range state closes the calibration: readings stop and the window is no
    // longer marked open.
    Click(frmCalibration::BtnExit);
    EXPECT_FALSE(h.W().Link()->RunDensty());
    EXPECT_FALSE(h.W().CalibrationWindowOpen());
}

TEST(CalibrationCommand, PumpRunsWhileTheWindowIsOpen)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    bool read = false;
    h.W().DownloadInformation(&read);
    ASSERT_TRUE(read);
    bool pumpDuring = false;
    QString shown;
    // The pump state is sampled while the window is shown modally, then the window is rejected to
    // end the command.
    h.asker.onExec = [&](QDialog &dialog) {
        shown = dialog.objectName();
        pumpDuring = h.simulator->Snapshot().pump;
        dialog.reject();
        return int(QDialog::Rejected);
    };
    // Option 2 opens the calibration window; the pump runs while it is open and is off once it
    // closes.
    h.W().cmdOption_Click(2);
    EXPECT_EQ(shown, QStringLiteral("frmCalibration"));
    EXPECT_TRUE(pumpDuring);
    EXPECT_FALSE(h.simulator->Snapshot().pump);
    EXPECT_FALSE(h.W().CalibrationWindowOpen());
}

// ------------------------------------------------------------------ what is certified

TEST(CalibrationIdentity, OpenedStraightAfterConnectingTheCertificateNamesTheInstrument)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    // A calibration limit of 90 days sets the due date printed on the certificate.
    h.simulator->Modify([](kqsim::State &s) { s.calLimit = 90; });
    // Typed into the main window and never written: not the instrument's.
    h.W().Record().SerialNo(QStringLiteral("EDITED-0001"));
    frmCalibration dialog(&h.W());
    // The window is opened right after connecting, without DownloadInformation, so its identity
    // comes from FirstActivate's own read.
    dialog.FirstActivate();
    h.W().NewReadings(false);
    ASSERT_TRUE(WaitFor([&] { return h.W().NewReadings(); }));

    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("certificate.pdf"));
    dialog.CertificatePathChooser([&](const QString &) { return path; });
    h.asker.onExec = [](QDialog &box) {
        if (auto *save = box.findChild<QPushButton *>(QStringLiteral("cmdSaveCertificate")))
            save->click();
        return int(QDialog::Accepted);
    };
    dialog.cmdCal_Click(frmCalibration::BtnZero);
    ASSERT_TRUE(dialog.Result());

    const QString text = PdfText(path);
    // The due date is the run date plus 90 days in yyyy/MM/dd form.
    const QString due = dialog.LastRun().when.date().addDays(90).toString(QStringLiteral("yyyy/MM/dd"));
    for (const QString &expected : {QStringLiteral("K7300-240305-0127"), QStringLiteral("PLANT-A TANK-01"),
                                    QStringLiteral("USER-0001"), QStringLiteral("O2(40.0VOL%)"), due})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();
    for (const QString &absent : {QStringLiteral("EDITED-0001"), QStringLiteral("----(---)")})
        EXPECT_FALSE(text.contains(absent)) << absent.toStdString();
    const QStringList record = CalibrationRecordLines(h.folder.path());
    ASSERT_EQ(record.size(), 6);
    // Row 2 is the second channel's row, which shows instrument serial, site, user, run kind,
    // channel number and caption in order.
    EXPECT_TRUE(record[2].contains(QStringLiteral(",K7300-240305-0127,PLANT-A TANK-01,USER-0001,Zero,2,O2(40.0VOL%),")))
        << record[2].toStdString();
    EXPECT_TRUE(dialog.ResultText().startsWith(QStringLiteral("CH4(100%LEL)  ")));
}

TEST(CalibrationIdentity, TechnicianIsThePcUserOrAskedOnce)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    frmCalibration dialog(&h.W());
    dialog.FirstActivate();
    // The three user variables are saved and cleared so no PC user name is found and the window
    // must ask.
    const QByteArray user = qgetenv("USER"), username = qgetenv("USERNAME"), logname = qgetenv("LOGNAME");
    for (const char *name : {"USER", "USERNAME", "LOGNAME"})
        qunsetenv(name);
    int asked = 0;
    h.asker.onExec = [&](QDialog &box) {
        auto *input = qobject_cast<QInputDialog *>(&box);
        if (!input)
            return int(QDialog::Rejected);
        ++asked;
        // The input dialog's text is set before accepting, and that text becomes the technician
        // name.
        input->setTextValue(QStringLiteral("Tanaka"));
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(dialog.Technician(&dialog), QStringLiteral("Tanaka"));
    // The second call takes the cached answer without asking again, so the prompt count stays at
    // 1.
    EXPECT_EQ(dialog.Technician(&dialog), QStringLiteral("Tanaka"));
    EXPECT_EQ(asked, 1);
    // Once a PC user name exists it is used in place of the cached typed name.
    qputenv("USER", "alice");
    EXPECT_EQ(dialog.Technician(&dialog), QStringLiteral("alice"));
    // A variable that was unset before the test is unset again instead of being set to an empty
    // value; EXPECT failures do not return early, so this restore always runs.
    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("USER", user);
    restore("USERNAME", username);
    restore("LOGNAME", logname);
}

// ------------------------------------------------------------------ what the screen shows is sent

TEST_F(CalibrationGrid, TypingOnARowThatTakesNoTypingGoesNowhere)
{
    dialog->show();
    const float o2 = CalibrationRecord().AutoCalib(1);
    // Row 3 is CO, which has no span gas concentration, so typing there must not start an edit.
    dialog->vfgCal->setCurrentCell(3, frmCalibration::ColAutoCal); // CO: no span gas
    for (Qt::Key key : {Qt::Key_1, Qt::Key_0}) {
        // The key code of a digit key equals its character code, which gives the text for the
        // event.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(char(key))));
        QApplication::sendEvent(dialog->vfgCal, &press);
    }
    // If an editor did open, Enter is sent to commit it, so a stray commit to any row would show
    // in the checks below.
    if (auto *editor = dialog->vfgCal->findChild<QLineEdit *>()) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->vfgCal->currentRow(), 3);
    // Neither row 1, which holds a value, nor row 3 gets the typed 10.
    EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(1), o2);
    EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(3), NoValue);
}

TEST_F(CalibrationOnSimulator, RefusedTextHoldsZeroAndSpanUntilCorrectedOrReverted)
{
    dialog->show();
    QTableWidget *grid = dialog->vfgCal;
    struct Case
    {
        const char *typed;
        QString reason;
    };
    // Each bad text has its own reason: not a number, above the 0 to 100 range, or below the
    // warning level.
    const Case cases[] = {
        {"abc", LoadMessage(Msg::EnterNumber)},
        {"150", LoadMessage(Msg::AllowedRange, {QStringLiteral("0"), QStringLiteral("100")})},
        {"5", LoadMessage(Msg::SpanBelowWarning)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        grid->setCurrentCell(0, frmCalibration::ColAutoCal);
        grid->editItem(grid->item(0, frmCalibration::ColAutoCal));
        auto *editor = grid->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromLatin1(c.typed));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Enter commits the edit, and a refused text keeps the editor open with the text
        // unchanged.
        QApplication::sendEvent(editor, &enter);
        QCoreApplication::processEvents();
        // The refused text stays on screen, and the runs wait for it.
        EXPECT_FALSE(dialog->cmdCal[frmCalibration::BtnZero]->isEnabled());
        EXPECT_FALSE(dialog->cmdCal[frmCalibration::BtnSpan]->isEnabled());
        EXPECT_TRUE(dialog->StatusLine().contains(c.reason)) << dialog->StatusLine().toStdString();
        EXPECT_EQ(editor->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(editor->toolTip(), c.reason);
        // Clicking the disabled buttons by code must still send no S2,W or SZ,W frame.
        Click(frmCalibration::BtnSpan);
        Click(frmCalibration::BtnZero);
        EXPECT_TRUE(SentFrames(h.W(), QStringLiteral("S2,W,")).isEmpty());
        EXPECT_TRUE(SentFrames(h.W(), QStringLiteral("SZ,W,")).isEmpty());

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape reverts the edit, which re-enables the runs and clears the status line.
        QApplication::sendEvent(editor, &escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->cmdCal[frmCalibration::BtnSpan]->isEnabled());
        EXPECT_TRUE(dialog->StatusLine().isEmpty()) << dialog->StatusLine().toStdString();
    }
    // Reverted: the span sends what the screen shows again.
    const QString shown = grid->item(0, frmCalibration::ColAutoCal)->text();
    Click(frmCalibration::BtnSpan);
    const QStringList sent = SentFrames(h.W(), QStringLiteral("S2,W,"));
    ASSERT_EQ(sent.size(), 1);
    // Either form of the value is accepted: right-justified to five characters or as shown.
    EXPECT_TRUE(sent[0].contains(QStringLiteral("S2,W,11111,") + shown.rightJustified(5, QLatin1Char(' ')) + QLatin1Char(',')) ||
                sent[0].contains(QStringLiteral("S2,W,11111,") + shown + QLatin1Char(',')))
        << sent[0].toStdString();
}

// ------------------------------------------------------------------ a lost instrument looks lost

TEST_F(CalibrationOnSimulator, ReadingsAgeOnTheLinksTimeBase)
{
    // The trend is steady (same readings for 40 s of its clock).
    qint64 now = 0;
    // The trend uses an injected clock, while reading age is counted in link ticks.
    dialog->TrendClock([&now] { return now; });
    uclKqif *link = h.W().Link();
    // The link's timer is stopped so that ticks advance only by the Tick calls below.
    link->TimerEnabled(false);
    QCoreApplication::processEvents();
    // Forty-one refreshes at one-second steps make the trend steady before aging starts.
    for (int s = 0; s <= 40; ++s, now += 1000)
        dialog->Refresh_InstMoment();
    const QString value = FormatReading(h.W().LiveReadings()[1], CalibrationRecord().GasPoint(1), false);
    struct Case
    {
        int ticks; // since the latest reading
        bool reading, stable;
    };
    // Ticks add up across cases, so each case only adds its difference from the one before.
    int ticked = 0;
    // For example 19 ticks after the latest reading still shows value and stable, 20 shows
    // settling, and 30 shows the empty NoValue reading.
    for (const Case &c : {Case{0, true, true}, Case{19, true, true}, Case{20, true, false}, Case{29, true, false},
                          Case{30, false, false}}) {
        SCOPED_TRACE(c.ticks);
        for (; ticked < c.ticks; ++ticked)
            link->Tick();
        dialog->RefreshLinkState();
        EXPECT_EQ(dialog->vfgCal->item(1, frmCalibration::ColReading)->text(),
                  c.reading ? value : FormatReading(NoValue, CalibrationRecord().GasPoint(1), false));
        EXPECT_EQ(dialog->IsStableShown(1), c.stable);
        EXPECT_EQ(dialog->vfgCal->item(1, frmCalibration::ColStable)->text(), LoadMessage(c.stable ? Msg::Stable : Msg::Settling));
    }
    link->TimerEnabled(true);
}

TEST_F(CalibrationOnSimulator, FailedRunsAreShownInTheWindowWithTheReason)
{
    struct Case
    {
        const char *name;
        // Each case installs its own fault in the simulator before the zero run.
        std::function<void(kqsim::EmbeddedSimulator &)> fault;
        QString reason;
    };
    const Case cases[] = {
        {"no answer", [](kqsim::EmbeddedSimulator &s) { s.QueueFault({kqsim::FaultKind::Drop, "SZ,W"}); },
         LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentRefused)})},
        {"refused",
         [](kqsim::EmbeddedSimulator &s) { s.QueueFault({kqsim::FaultKind::Nak, "SZ,W"}); },
         LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentRefused)})},
        {"channel failed", [](kqsim::EmbeddedSimulator &s) { s.Modify([](kqsim::State &st) { st.gases[3].calFails = true; }); },
         LoadMessage(Msg::CalibrationFailed, {LoadMessage(Msg::InstrumentReportedFailure, {QStringLiteral("CO(500ppm)")})})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(*h.simulator);
        Click(frmCalibration::BtnZero);
        EXPECT_TRUE(dialog->StatusLine().contains(c.reason)) << dialog->StatusLine().toStdString();
        // The status label must be visible, not just filled in.
        EXPECT_FALSE(dialog->lblStatus->isHidden());
        // Clears any fault the run did not consume so it cannot affect the next case.
        h.simulator->ClearFaultQueue();
    }
    // A run that passes clears the line.
    h.simulator->Modify([](kqsim::State &st) { st.gases[3].calFails = false; });
    Click(frmCalibration::BtnZero);
    EXPECT_TRUE(dialog->Result());
    EXPECT_TRUE(dialog->StatusLine().isEmpty()) << dialog->StatusLine().toStdString();
}

TEST_F(CalibrationOnSimulator, ZeroRecordsEveryEnabledChannel)
{
    // O2 without a span gas: not spanned, but zeroed like every enabled channel.
    h.simulator->Modify([](kqsim::State &s) { s.gases[1].autoCal = NoValue; });
    // The window is rebuilt so FirstActivate reads O2's cleared concentration and marks row 1
    // unusable.
    dialog.reset();
    dialog = std::make_unique<frmCalibration>(&h.W());
    dialog->FirstActivate();
    ASSERT_FALSE(dialog->Usable(1));
    Click(frmCalibration::BtnZero);
    // Zero covers all five enabled channels even though row 1 cannot be spanned.
    EXPECT_EQ(dialog->LastRun().involved, (std::array<bool, 5>{true, true, true, true, true}));
    const QStringList record = CalibrationRecordLines(h.folder.path());
    ASSERT_EQ(record.size(), 6);
    // O2's row has an empty concentration field after its caption and still shows OK.
    EXPECT_TRUE(record[2].contains(QStringLiteral(",Zero,2,O2(40.0VOL%),,")) && record[2].contains(QStringLiteral(",OK,")))
        << record[2].toStdString();
    EXPECT_EQ(dialog->ResultText().count(LoadMessage(Msg::AdjustmentComplete)), 5);
}

// ------------------------------------------------------------------ no hang on a lost link

// The main window on the simulated instrument, connected, with a short
// time-out and one repeat.
class CalibrationLostLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulator needs pseudo-terminals, and the test is skipped when they are missing.
        if (!kqsim::EmbeddedSimulator::Available())
            GTEST_SKIP() << "no pseudo-terminals here";
        h = std::make_unique<MainWindowHarness>(true);
        ASSERT_TRUE(h->started);
        sim = h->simulator.get();
        window = h->window.get();
        ASSERT_TRUE(h->WaitConnected());
        // Timeout(3) gives 30 ticks per send; with Retry(1) each command is sent at most twice.
        ASSERT_TRUE(window->Link()->Timeout(3)); // 30 ticks
        window->Link()->Retry(1);
    }

    void TearDown() override { h.reset(); }

    std::unique_ptr<MainWindowHarness> h;
    kqsim::EmbeddedSimulator *sim = nullptr;
    frmMain *window = nullptr;
};

TEST_F(CalibrationLostLink, InstrumentLostDuringCalibrationThenExitEndsWithinTheTimeOut)
{
    uclKqif *link = window->Link();
    bool disabledWhileLost = false;
    QString lostLine;
    h->asker.onExec = [&](QDialog &dialog) {
        // Only the calibration window is handled; any other dialog is rejected at once.
        auto *calibration = qobject_cast<frmCalibration *>(&dialog);
        if (!calibration)
            return int(QDialog::Rejected);
        calibration->FirstActivate();
        // The instrument goes while the window is open.
        sim->Stop();
        EXPECT_TRUE(WaitFor([link] { return !link->Connected(); }));
        // Zero, span and range must all be disabled while the instrument is lost.
        disabledWhileLost = !calibration->cmdCal[frmCalibration::BtnZero]->isEnabled() &&
                            !calibration->cmdCal[frmCalibration::BtnSpan]->isEnabled() &&
                            !calibration->cmdCal[frmCalibration::BtnRange]->isEnabled();
        lostLine = calibration->StatusLine();
        // Rejecting closes the window, which starts switching the pump off over the dead link.
        calibration->reject();
        return int(QDialog::Rejected);
    };
    // While the pump is being switched off, the user closes the program.
    bool closing = false;
    quint64 pumpOffTick = 0;
    QObject context;
    // Watches transmissions for the pump-off frame; the first time it is sent, it records the tick
    // and posts a close of the main window so the close comes in while the pump-off command is
    // still waiting.
    QObject::connect(link, &uclKqif::StsTransmit, &context, [&] {
        if (!closing && link->LastFrameSent().contains("BP,W,0")) {
            closing = true;
            pumpOffTick = h->clock.Ticks();
            // singleShot(0) runs the close from the event loop, not inside the transmit signal.
            QTimer::singleShot(0, window, [this] { window->close(); });
        }
    });
    // Rescues the test from a hang (and fails it) rather than blocking the suite.
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    // If the run hangs for 30 s, the link is cancelled so the call returns and the test fails on
    // rescued.
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        link->Status(LinkStatus::Cancelled);
    });
    rescue.start(30000);

    // Opens the calibration window; the modal handler above drives the rest of the scenario.
    window->cmdOption_Click(2);

    EXPECT_FALSE(rescued);
    EXPECT_TRUE(closing);
    EXPECT_FALSE(window->isVisible());
    // The pump-off ends in Failed, not Cancelled, which shows it was the time-out and not the
    // rescue that ended it.
    EXPECT_EQ(link->Status(), LinkStatus::Failed);
    // Pump-off sent twice (one repeat), 30 ticks each, and no more.
    EXPECT_LE(h->clock.Ticks() - pumpOffTick, 70u);
    EXPECT_TRUE(disabledWhileLost);
    EXPECT_TRUE(lostLine.contains(LoadMessage(Msg::CalibrationNotConnected))) << lostLine.toStdString();
}

// ------------------------------------------------------------------ progress dialog

TEST(CalibrationProgress, ShowsItsModeTextAndTheElapsedTime)
{
    MainWindowHarness h(false);
    frmCalibration owner(&h.W());
    struct Case
    {
        ProgressMode mode;
        int text;
    };
    // Each mode shows its own message as both the title and the label text.
    for (const Case &c : {Case{ProgressMode::ZeroCalibration, Msg::AdjustingZero},
                          Case{ProgressMode::SpanCalibration, Msg::AdjustingSpan}}) {
        // The progress mode is global, so it is reset to None after the loop.
        SetProgressMode(c.mode);
        frmUploadCalib progress(&owner, h.W().Link());
        // tmrInter is stopped so the calibration itself is not started.
        progress.tmrInter.stop(); // not run here
        EXPECT_EQ(progress.windowTitle(), LoadMessage(c.text));
        EXPECT_EQ(progress.lblUpload->text(), LoadMessage(c.text));
        EXPECT_TRUE(progress.cmdUpload->isHidden());
        EXPECT_EQ(progress.lblElapsed->text(), LoadMessage(Msg::ElapsedTime, {QStringLiteral("00:00:00")}));
        // 3725 s is 1 h, 2 min and 5 s, shown as 01:02:05.
        progress.ShowElapsed(3725);
        EXPECT_EQ(progress.lblElapsed->text(), LoadMessage(Msg::ElapsedTime, {QStringLiteral("01:02:05")}));
        EXPECT_TRUE(progress.tmrElapsed.isActive());
    }
    SetProgressMode(ProgressMode::None);
}

TEST(CalibrationProgress, OtherModesRunNothingAndStayOpen)
{
    MainWindowHarness h(false);
    frmCalibration owner(&h.W());
    // None and Download are not calibration modes, so the dialog must start nothing.
    for (ProgressMode mode : {ProgressMode::None, ProgressMode::Download}) {
        SetProgressMode(mode);
        frmUploadCalib progress(&owner, h.W().Link());
        progress.show();
        // Waits until tmrInter has fired and stopped, so Started is checked after the dialog had
        // its chance to run.
        ASSERT_TRUE(WaitForWindowSystem([&] { return !progress.tmrInter.isActive(); })) << int(mode);
        QCoreApplication::processEvents();
        EXPECT_FALSE(progress.Started()) << int(mode);
        // The dialog stays open instead of closing itself, and close still works.
        EXPECT_TRUE(progress.isVisible()) << int(mode);
        progress.close();
        EXPECT_FALSE(progress.isVisible()) << int(mode);
    }
    SetProgressMode(ProgressMode::None);
}

TEST(ProgressFocus, TakenBackOnlyWhileActiveAndNoBoxIsOpen)
{
    QWidget dialog;
    QWidget box;
    struct Case
    {
        bool active;
        QWidget *modal;
        bool take;
    };
    // Focus is taken back only when active and when the open modal widget is none or the dialog
    // itself; another box, or inactivity, blocks it.
    for (const Case &c : {Case{true, nullptr, true}, Case{true, &dialog, true}, Case{true, &box, false},
                          Case{false, nullptr, false}, Case{false, &dialog, false}})
        EXPECT_EQ(MayTakeFocus(c.active, c.modal, &dialog), c.take);
}
