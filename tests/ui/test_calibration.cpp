// The calibration window: grid rules, the zero, span and nitrogen runs
// against the simulated instrument, the calibration record, and the faults
// mended in the window and its progress dialog.

#include "app/calibration_record.h"
#include "instrument/span_text.h"
#include "ui/calibration/calibration_dialog.h"
#include "ui/calibration/trend_chart.h"
#include "ui/calibration/upload_calib_dialog.h"
#include "ui/progress/upload_dialog.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Lines of the serial log that carry `text`.
QStringList SerialLogLines(frmMain &w, const QString &text)
{
    QFile file(w.Link()->LogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList hits;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
        if (line.contains(text))
            hits << line;
    return hits;
}

// Frames sent (not received) that carry `text`.
QStringList SentFrames(frmMain &w, const QString &text)
{
    return SerialLogLines(w, text).filter(QStringLiteral("W : "));
}

// Colour of the information-log line that reads `text`; invalid when absent.
QColor InfoLineColor(const frmMain &w, const QString &text)
{
    for (QTextBlock b = w.rtbLog->document()->begin(); b.isValid(); b = b.next())
        if (b.text() == text && b.begin() != b.end())
            return b.begin().fragment().charFormat().foreground().color();
    return QColor();
}

QStringList CalibrationRecordLines(const QString &folder)
{
    QFile file(QDir(folder).filePath(CalibrationRecordFileName(QString())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

// The main window on the simulated instrument, read in, with a calibration
// window that has done its first activation and sees readings.
class CalibrationOnSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.WaitConnected());
        kqsim::Timing timing = h.simulator->GetTiming();
        timing.zeroCalMs = 40;
        h.simulator->SetTiming(timing);
        bool read = false;
        h.W().DownloadInformation(&read);
        ASSERT_TRUE(read);
        dialog = std::make_unique<frmCalibration>(&h.W());
        dialog->FirstActivate();
        ASSERT_TRUE(WaitReadings());
    }

    void TearDown() override { dialog.reset(); }

    // Waits for the next reading to reach the window.
    bool WaitReadings()
    {
        h.W().NewReadings(false);
        return WaitFor([this] { return h.W().NewReadings(); });
    }

    // Runs a button and records the result box it shows.
    void Click(int button)
    {
        h.asker.onExec = [this](QDialog &box) {
            if (auto *label = box.findChild<QLabel *>(QStringLiteral("resultText")))
                resultBoxes << label->text();
            return int(QDialog::Accepted);
        };
        dialog->cmdCal_Click(button);
    }

    MainWindowHarness h{true};
    std::unique_ptr<frmCalibration> dialog;
    QStringList resultBoxes;
};

} // namespace

// ------------------------------------------------------------------ grid rules

class CalibrationGrid : public ::testing::Test
{
protected:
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

TEST_F(CalibrationGrid, UsableRowsAreSelectedAndOthersShowDashes)
{
    const bool usable[5] = {true, true, false, false, true};
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(dialog->Usable(g), usable[g]);
        EXPECT_EQ(CalSelected(g), usable[g]);
        QTableWidgetItem *box = dialog->vfgCal->item(g, frmCalibration::ColSelect);
        EXPECT_EQ(box->data(Qt::CheckStateRole).isValid(), usable[g]);
        EXPECT_EQ(dialog->vfgCal->item(g, frmCalibration::ColAutoCal)->text() == QStringLiteral("-----"),
                  !usable[g]);
        EXPECT_EQ(dialog->vfgCal->item(g, frmCalibration::ColGas)->text(),
                  GasCaption(CalibrationRecord(), g, true));
    }
    EXPECT_EQ(dialog->vfgCal->item(0, frmCalibration::ColAutoCal)->text(), QStringLiteral("50"));
    EXPECT_EQ(dialog->vfgCal->item(1, frmCalibration::ColAutoCal)->text(), QStringLiteral("12.0"));
    EXPECT_EQ(dialog->windowTitle(), LoadMessage(9201));
    EXPECT_EQ(dialog->vfgCal->horizontalHeaderItem(2)->text(), QStringLiteral("Auto Cal.(F)"));
}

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
    const Case cases[] = {
        {0, "60", false, 60, "60"},      {0, "49.6", false, 50, "50"},  // snapped to the step
        {0, "100", false, 100, "100"},   {0, "101", true, 50, nullptr}, // above full scale
        {0, "-1", true, 50, nullptr},    {0, "5", true, 50, nullptr},   // below the warning level
        {0, "abc", true, 50, nullptr},   {0, "--", false, 50, "50"},    // "--": nothing stored
        {1, "12.34", false, 12.3f, "12.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        CalibrationRecord().AutoCalib(0, 50);
        QString text = QString::fromLatin1(c.typed);
        EXPECT_EQ(dialog->ValidateEdit(c.row, frmCalibration::ColAutoCal, &text), c.refused);
        EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(c.row), c.stored);
        if (c.shown) {
            EXPECT_EQ(text, QString::fromLatin1(c.shown));
        }
    }
}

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
    EXPECT_TRUE(BuildSpanText(CalibrationRecord(), selected).startsWith(QStringLiteral("01001,*****,")));
}

TEST_F(CalibrationGrid, SelectionBoxesFeedCalSelected)
{
    dialog->vfgCal->item(1, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(CalSelected(1));
    EXPECT_TRUE(CalSelected(0));
    dialog->vfgCal->item(1, frmCalibration::ColSelect)->setCheckState(Qt::Checked);
    EXPECT_TRUE(CalSelected(1));
}

TEST_F(CalibrationGrid, SpanWithoutSelectionIsRefused)
{
    for (int g : {0, 1, 4})
        dialog->vfgCal->item(g, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    dialog->cmdCal_Click(frmCalibration::BtnSpan);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(5345));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(5346));
    EXPECT_EQ(h.asker.boxes[0].icon, AskIcon::Error);
}

TEST_F(CalibrationGrid, RangeButtonNeedsChannelFive)
{
    QString text;
    dialog->ValidateEdit(4, frmCalibration::ColAutoCal, &text); // channel 5 loses its value
    dialog->cmdCal_Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(5383));
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(5232));
}

TEST_F(CalibrationGrid, StableColumnFollowsTheTrend)
{
    qint64 now = 0;
    dialog->TrendClock([&now] { return now; });
    for (int s = 0; s <= 40; ++s, now += 1000)
        dialog->Refresh_InstMoment(); // the harness's readings stay at 0
    EXPECT_EQ(dialog->vfgCal->item(0, frmCalibration::ColStable)->text(), LoadMessage(9252));
    EXPECT_EQ(dialog->vfgCal->item(2, frmCalibration::ColStable)->text(), QString());
}

// ------------------------------------------------------------------ against the simulator

TEST_F(CalibrationOnSimulator, ReadingsStartOnlyAfterTheFirstActivationReads)
{
    dialog.reset();
    frmCalibration fresh(&h.W());
    EXPECT_FALSE(h.W().Link()->RunDensty());
    EXPECT_TRUE(h.W().CalibrationWindowOpen());
    fresh.FirstActivate();
    EXPECT_TRUE(h.W().Link()->RunDensty());
    for (int g = 0; g < 5; ++g)
        EXPECT_TRUE(fresh.Usable(g)) << g;
    EXPECT_FLOAT_EQ(CalibrationRecord().AutoCalib(1), float(h.simulator->Snapshot().gases[1].autoCal));
}

TEST_F(CalibrationOnSimulator, ZeroSendsAllChannelsAndReportsEach)
{
    // Whatever is selected, zero covers all five channels.
    dialog->vfgCal->item(2, frmCalibration::ColSelect)->setCheckState(Qt::Unchecked);
    Click(frmCalibration::BtnZero);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("SZ,W,11111")).size(), 1);
    EXPECT_TRUE(dialog->Result());
    ASSERT_EQ(resultBoxes.size(), 1);
    const QStringList lines = dialog->ResultText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(lines[g], GasCaption(CalibrationRecord(), g, true) + QStringLiteral("  ") + LoadMessage(5354));
    EXPECT_EQ(ProgressMode(), 0);

    // One record row per channel, after the header.
    const QStringList record = CalibrationRecordLines(h.folder.path());
    ASSERT_EQ(record.size(), 6);
    EXPECT_TRUE(record[1].contains(QStringLiteral("K7300-240305-0127")));
    EXPECT_TRUE(record[1].contains(CalibrationKindWord(CalibrationKind::Zero)));

    // The run is marked on the chart, and readings go on after it.
    EXPECT_EQ(dialog->Chart()->Trend().Marks().size(), 2u);
    EXPECT_TRUE(h.W().CalibrationWindowOpen());
    EXPECT_TRUE(h.W().Link()->RunDensty());
    const auto points = dialog->Chart()->Trend().Points(0).size();
    ASSERT_TRUE(WaitReadings());
    EXPECT_GT(dialog->Chart()->Trend().Points(0).size(), points);
    EXPECT_GT(dialog->LastRun().after[0], -101.0f);
}

TEST_F(CalibrationOnSimulator, ResultBoxSavesTheCertificateOfTheRun)
{
    const QString path = QDir(h.folder.path()).filePath(QStringLiteral("certificate.pdf"));
    QString proposed;
    dialog->CertificatePathChooser([&](const QString &name) {
        proposed = name;
        return path;
    });
    h.asker.onExec = [](QDialog &box) {
        if (auto *save = box.findChild<QPushButton *>(QStringLiteral("cmdSaveCertificate")))
            save->click();
        return int(QDialog::Accepted);
    };
    dialog->cmdCal_Click(frmCalibration::BtnSpan);
    EXPECT_TRUE(proposed.contains(QStringLiteral("K7300-240305-0127")));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
    // The certificate is of the run just made.
    EXPECT_EQ(dialog->LastRun().kind, CalibrationKind::Span);
}

TEST_F(CalibrationOnSimulator, ResultBoxOffersPrinting)
{
    QStringList shown;
    h.asker.onExec = [&](QDialog &dialog) {
        shown << dialog.metaObject()->className();
        if (auto *print = dialog.findChild<QPushButton *>(QStringLiteral("cmdPrintCertificate")))
            print->click(); // the print dialog comes next, and is cancelled
        return int(QDialog::Rejected);
    };
    dialog->cmdCal_Click(frmCalibration::BtnZero);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("QPrintDialog"));
}

TEST_F(CalibrationOnSimulator, FailedZeroIsLoggedInRedAndShowsReadings)
{
    h.simulator->QueueFault({kqsim::FaultKind::Drop, "SZ,W"});
    Click(frmCalibration::BtnZero);
    EXPECT_FALSE(dialog->Result());
    EXPECT_TRUE(resultBoxes.isEmpty());
    EXPECT_EQ(InfoLineColor(h.W(), LoadMessage(5413)), frmMain::ColorFailure());
    EXPECT_FALSE(SerialLogLines(h.W(), LoadMessage(5516, {QString()}).left(25)).isEmpty());
    const QStringList lines = dialog->ResultText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], GasCaption(CalibrationRecord(), 1, true) + QLatin1Char('(') +
                            FormatReading(h.W().LiveReadings()[1], CalibrationRecord().GasPoint(1), false) +
                            QStringLiteral(") Failed"));
    // A failed run is recorded too.
    const QStringList record = CalibrationRecordLines(h.folder.path());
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
    for (const Case &c : {Case{{true, false, true, false, false}, "10100"},
                          Case{{true, true, false, true, false}, "11010"},
                          Case{{false, false, false, false, true}, "00001"}}) {
        SCOPED_TRACE(c.flags);
        for (int g = 0; g < 5; ++g)
            dialog->vfgCal->item(g, frmCalibration::ColSelect)
                ->setCheckState(c.selected[size_t(g)] ? Qt::Checked : Qt::Unchecked);
        const QString text = BuildSpanText(CalibrationRecord(), c.selected);
        ASSERT_TRUE(text.startsWith(QLatin1String(c.flags)));
        resultBoxes.clear();
        Click(frmCalibration::BtnSpan);
        EXPECT_EQ(SentFrames(h.W(), QStringLiteral("S2,W,") + text).size(), 1);
        EXPECT_TRUE(dialog->Result());
        EXPECT_EQ(resultBoxes.size(), 1);
        int count = 0;
        for (int g = 0; g < 5; ++g)
            count += c.selected[size_t(g)];
        EXPECT_EQ(dialog->ResultText().count(LoadMessage(5354)), count);
        EXPECT_TRUE(dialog->LastRun().historyRead);
        EXPECT_EQ(dialog->LastRun().involved, c.selected);
    }
    EXPECT_EQ(SerialLogLines(h.W(), LoadMessage(5515, {QString()}).trimmed()).size(), 3);
    EXPECT_EQ(CalibrationRecordLines(h.folder.path()).size(), 1 + 2 + 3 + 1);
}

TEST_F(CalibrationOnSimulator, NitrogenPathChangesCaptionsAndRestoresTheRange)
{
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    Click(frmCalibration::BtnRange);
    EXPECT_TRUE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(5235));
    EXPECT_EQ(dialog->cmdCal[3]->text(), LoadMessage(5236));
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 2);

    Click(frmCalibration::BtnRange); // N2 Cal
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].title, LoadMessage(5232));
    EXPECT_EQ(h.asker.boxes[0].text, GasCaption(CalibrationRecord(), 4, true) + QStringLiteral("  ") + LoadMessage(5354));
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("SN,W,")).size(), 1);
    EXPECT_EQ(dialog->LastRun().kind, CalibrationKind::Nitrogen);

    Click(frmCalibration::BtnExit); // N2 Cal END
    EXPECT_FALSE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(5234));
    EXPECT_EQ(dialog->cmdCal[3]->text(), LoadMessage(5220));
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("DW,W,")).size(), 1);
    EXPECT_TRUE(dialog->isVisible() || !dialog->result()); // still open
    EXPECT_TRUE(h.W().Link()->RunDensty());
}

TEST_F(CalibrationOnSimulator, FailedNitrogenShowsChannelFivesOwnReading)
{
    // Channel 5 reads apart from channel 1.
    h.simulator->Modify([](kqsim::State &s) {
        s.gases[4].calFails = true;
        s.gases[4].air = 37;
    });
    ASSERT_TRUE(WaitReadings());
    Click(frmCalibration::BtnRange);
    ASSERT_TRUE(dialog->RangeState());
    Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    const float reading = h.W().LiveReadings()[4];
    ASSERT_NE(reading, h.W().LiveReadings()[0]);
    EXPECT_EQ(h.asker.boxes[0].text, GasCaption(CalibrationRecord(), 4, true) + QLatin1Char('(') +
                                         FormatReading(reading, CalibrationRecord().GasPoint(4), false) +
                                         QStringLiteral(") Failed"));
}

TEST_F(CalibrationOnSimulator, FailedRangeReadChangesNothing)
{
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    h.simulator->QueueFault({kqsim::FaultKind::Nak, "LP,R"});
    Click(frmCalibration::BtnRange);
    ASSERT_EQ(h.asker.boxes.size(), 1);
    EXPECT_EQ(h.asker.boxes[0].text, LoadMessage(5233));
    EXPECT_FALSE(dialog->RangeState());
    EXPECT_EQ(dialog->cmdCal[2]->text(), LoadMessage(5234));
    EXPECT_TRUE(SentFrames(h.W(), QStringLiteral("LP,W,")).isEmpty());
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_TRUE(h.W().Link()->RunDensty());
}

TEST_F(CalibrationOnSimulator, ClosingInTheRangeStateRestoresTheRangeAndStopsReadings)
{
    h.simulator->Modify([](kqsim::State &s) { s.hcMode = 1; });
    Click(frmCalibration::BtnRange);
    ASSERT_TRUE(dialog->RangeState());
    dialog->reject(); // the close box and Escape
    EXPECT_EQ(h.simulator->Snapshot().hcMode, 1);
    EXPECT_EQ(SentFrames(h.W(), QStringLiteral("DW,W,")).size(), 1);
    EXPECT_FALSE(h.W().Link()->RunDensty());
    EXPECT_FALSE(h.W().CalibrationWindowOpen());
}

TEST_F(CalibrationOnSimulator, ExitStopsReadingsAndTheRefresh)
{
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
    h.asker.onExec = [&](QDialog &dialog) {
        shown = dialog.objectName();
        pumpDuring = h.simulator->Snapshot().pump;
        dialog.reject();
        return int(QDialog::Rejected);
    };
    h.W().cmdOption_Click(2);
    EXPECT_EQ(shown, QStringLiteral("frmCalibration"));
    EXPECT_TRUE(pumpDuring);
    EXPECT_FALSE(h.simulator->Snapshot().pump);
    EXPECT_FALSE(h.W().CalibrationWindowOpen());
}

// ------------------------------------------------------------------ progress dialog

TEST(CalibrationProgress, ShowsItsModeTextAndTheElapsedTime)
{
    MainWindowHarness h(false);
    frmCalibration owner(&h.W());
    struct Case
    {
        qint16 mode;
        int text;
    };
    for (const Case &c : {Case{3, 6002}, Case{4, 6003}}) {
        ProgressMode(c.mode);
        frmUploadCalib progress(&owner, h.W().Link());
        progress.tmrInter.stop(); // not run here
        EXPECT_EQ(progress.windowTitle(), LoadMessage(c.text));
        EXPECT_EQ(progress.lblUpload->text(), LoadMessage(c.text));
        EXPECT_TRUE(progress.cmdUpload->isHidden());
        EXPECT_EQ(progress.lblElapsed->text(), LoadMessage(9250, {QStringLiteral("00:00:00")}));
        progress.ShowElapsed(3725);
        EXPECT_EQ(progress.lblElapsed->text(), LoadMessage(9250, {QStringLiteral("01:02:05")}));
        EXPECT_TRUE(progress.tmrElapsed.isActive());
    }
    ProgressMode(0);
}

TEST(CalibrationProgress, OtherModesRunNothingAndStayOpen)
{
    MainWindowHarness h(false);
    frmCalibration owner(&h.W());
    ProgressMode(2);
    frmUploadCalib progress(&owner, h.W().Link());
    progress.show();
    ASSERT_TRUE(WaitFor([&] { return !progress.tmrInter.isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress.Started());
    EXPECT_TRUE(progress.isVisible());
    progress.close();
    EXPECT_FALSE(progress.isVisible());
    ProgressMode(0);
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
    for (const Case &c : {Case{true, nullptr, true}, Case{true, &dialog, true}, Case{true, &box, false},
                          Case{false, nullptr, false}, Case{false, &dialog, false}})
        EXPECT_EQ(MayTakeFocus(c.active, c.modal, &dialog), c.take);
}
