// The status display of the main window: identity boxes, station and
// interval choices, program number and checksum, the clocks, the lamps, the
// information log with the A/D converter list, and the enable rules.

#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "instrument/formatting.h"
#include "link/kqif.h"
#include "app/user_config.h"
#include "ui/main/bench_status.h"
#include "ui/main/exchange_commands.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/status_lamp.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <cmath>

// Rebuilds the status frame from the record and link state. The enable rules are applied first.
// The station list is then rebuilt in full, and the identity boxes are cleared or filled depending
// on whether there is data to show.
void frmMain::RefreshStatus()
{
    UpdateControlStates();

    // Station list, with the entry of the station ID selected (the first
    // when none matches).
    cmbStation->blockSignals(true);
    // Signals stay blocked from here until the index is set, so clearing, refilling and selecting
    // emit nothing to the combo box's listeners.
    cmbStation->clear();
    int selected = -1;
    const QString station = m_record.StationID().trimmed();
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        const QString entry = m_record.StationList(k);
        cmbStation->addItem(entry);
        // Only the first match is kept, so duplicate station entries select the lowest index.
        // Surrounding blanks are ignored on both sides of the comparison.
        if (selected < 0 && entry.trimmed() == station)
            selected = k;
    }
    if (selected < 0)
        selected = 0;
    cmbStation->setCurrentIndex(selected);
    cmbStation->blockSignals(false);

    const qint32 status = m_link->Status();
    // A link status of 0 or 1, or a record with neither the import flag nor the communication
    // flags set, gives an empty frame. The identity boxes are cleared, the interval goes to index
    // 5 (the "300" entry), the ROM number and checksum are blank, and the grid is filled in its
    // empty form.
    const bool blank = status == 0 || status == 1 || !HoldsData();
    if (blank) {
        for (QLineEdit *box : txtOption)
            box->clear();
        cmbInterval->setCurrentIndex(5);
        lblInst[7]->clear();
        lblInst[9]->clear();
        FillGrid(true);
        return;
    }

    txtOption[0]->setText(m_record.SerialNo());
    txtOption[1]->setText(m_record.StationID());
    txtOption[2]->setText(m_record.UserID());
    const int code = IntervalCode(m_record.Intervals());
    // An interval code below zero or past the end of the list falls back to index 5, the same
    // entry the empty frame uses.
    cmbInterval->setCurrentIndex(code >= 0 && code < cmbInterval->count() ? code : 5);
    // The ROM number and checksum appear only for data read over the link; imported data alone
    // leaves them blank.
    if (m_record.CommFlags() != 0) {
        // The ROM number is zero-padded to five decimal digits, so 123 shows as 00123.
        lblInst[7]->setText(QStringLiteral("%1").arg(m_record.RomNumber(), 5, 10, QLatin1Char('0')));
        lblInst[9]->setText(m_record.SUM());
    } else {
        lblInst[7]->clear();
        lblInst[9]->clear();
    }
    FillGrid(false);
    // This runs after FillGrid(false), so it marks the freshly filled cells.
    MarkDoubtfulCells();
}

// Writes the converter readings to the information log in the A/D colour, one line per channel.
// Channels 0 to 7 come from AnalogValue and are shown as volts. The ninth line prints AdrealValue
// as a plain number.
void frmMain::ShowAdValues()
{
    static const char *const labels[9] = {
        "ch0 PHOTO     ", "ch1 PRES.     ", "ch2 O2  AMP   ", "ch3 CO  AMP   ", "ch4 H2S AMP   ",
        "ch5 HC  AMP   ", "ch6 BATT.     ", "ch7 -         ", "ext -         "};
    const QColor color = ColorAdValues();
    AddInfo(QStringLiteral("KQ-7300 Analog to Digital Converter Values List"), color);
    for (int i = 0; i < 8; ++i) {
        // The converter delivers a 16-bit pattern: read it unsigned.
        const auto raw = static_cast<quint16>(m_record.AnalogValue(i));
        // The unsigned count is divided by 1000 and labelled volts. For example, 3300 prints as
        // 3.300V, and a pattern that is -1 when signed reads as 65535 and prints as 65.535V.
        const QString volts = FormatNumber(raw / 1000.0, QStringLiteral("0.000")) + QLatin1Char('V');
        AddInfo(QLatin1String(labels[i]) + QLatin1Char('\t') + QStringLiteral(": ") + volts, color);
    }
    AddInfo(QLatin1String(labels[8]) + QLatin1Char('\t') + QStringLiteral(": ") +
                QString::number(m_record.AdrealValue()),
            color);
}

// ------------------------------------------------------------------ building

void frmMain::BuildStatusFrame(QWidget *central)
{
    fraStatus = new QGroupBox(central);
    fraStatus->setObjectName(QStringLiteral("fraStatus"));
    // lblOption gets all eight labels, while lblInst gets only indices 6 to 9, the ones the grid
    // and the refresh use.
    for (int i = 0; i < 8; ++i) {
        lblOption[i] = new QLabel(fraStatus);
        lblOption[i]->setObjectName(QStringLiteral("lblOption%1").arg(i));
    }
    for (int i = 6; i < 10; ++i) {
        lblInst[i] = new QLabel(fraStatus);
        lblInst[i]->setObjectName(QStringLiteral("lblInst%1").arg(i));
    }
    const int limits[3] = {clsInstrument::SerialLength, clsInstrument::IdLength,
                           clsInstrument::IdLength};
    // limits gives each identity box its length. The minimum width is half the advance of that
    // many W characters plus 40 pixels, so a limit of 16 with a 10-pixel W gives 80 + 40 = 120.
    for (int i = 0; i < 3; ++i) {
        txtOption[i] = new QLineEdit(fraStatus);
        txtOption[i]->setObjectName(QStringLiteral("txtOption%1").arg(i));
        txtOption[i]->installEventFilter(this);
        // Identity texts are plain ASCII: no input method composes into them.
        txtOption[i]->setAttribute(Qt::WA_InputMethodEnabled, false);
        // Room for the longest entry in a wide character.
        txtOption[i]->setMinimumWidth(txtOption[i]->fontMetrics().horizontalAdvance(
                                          QString(limits[i], QLatin1Char('W'))) /
                                          2 +
                                      40);
        // editingFinished fires on Return or when the box loses focus. The captured index lets one
        // handler serve all three boxes.
        connect(txtOption[i], &QLineEdit::editingFinished, this,
                [this, i] { txtOption_LostFocus(i); });
    }
    cmbStation = new QComboBox(fraStatus);
    cmbStation->setObjectName(QStringLiteral("cmbStation"));
    cmbStation->setMaxVisibleItems(20);
    cmbStation->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbStation->setMinimumContentsLength(clsInstrument::IdLength);
    // activated fires only on a user choice, never on the setCurrentIndex call in RefreshStatus.
    // The chosen entry becomes the record's station ID and is mirrored into the station box.
    // Indices outside the station count are ignored.
    connect(cmbStation, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= clsInstrument::StationCount)
            return;
        m_record.StationID(m_record.StationList(index));
        txtOption[1]->setText(m_record.StationID());
    });
    cmbInterval = new QComboBox(fraStatus);
    cmbInterval->setObjectName(QStringLiteral("cmbInterval"));
    cmbInterval->addItems({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                           QStringLiteral("60"), QStringLiteral("180"), QStringLiteral("300"),
                           QStringLiteral("600")});
    // The stored interval is the item's text converted to a number, so the list entries are
    // themselves the values written. Index -1 (no selection) changes nothing.
    connect(cmbInterval, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index >= 0)
            m_record.Intervals(static_cast<qint16>(cmbInterval->itemText(index).toInt()));
    });
    // Indices 7 and 9 pick lblInst, and 5 and 6 pick lblOption. The two clocks, the ROM number and
    // the checksum get a sunken panel, selectable text and room for a full date-time. The two
    // lines after the loop then narrow the ROM number and checksum to six and eight digits.
    for (int i : {5, 6, 7, 9}) {
        QLabel *value = i == 7 || i == 9 ? lblInst[i] : lblOption[i];
        value->setFrameShape(QFrame::StyledPanel);
        value->setFrameShadow(QFrame::Sunken);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(
                                   QStringLiteral("0000/00/00 00:00:00")) +
                               16);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    lblInst[7]->setMinimumWidth(lblInst[7]->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    lblInst[9]->setMinimumWidth(lblInst[9]->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 16);

    // Columns 0 to 2 hold the identity block and columns 4 and 5 hold the clock and ROM block.
    // Column 3 is a fixed 16-pixel gap between them, and column 6 takes the spare width.
    auto *statusGrid = new QGridLayout(fraStatus);
    statusGrid->setHorizontalSpacing(10);
    statusGrid->setVerticalSpacing(6);
    statusGrid->addWidget(lblOption[0], 0, 0);
    statusGrid->addWidget(txtOption[0], 0, 1, 1, 2);
    statusGrid->addWidget(lblOption[1], 1, 0);
    statusGrid->addWidget(txtOption[1], 1, 1);
    statusGrid->addWidget(cmbStation, 1, 2);
    statusGrid->addWidget(lblOption[2], 2, 0);
    statusGrid->addWidget(txtOption[2], 2, 1);
    statusGrid->addWidget(lblOption[7], 3, 0);
    statusGrid->addWidget(cmbInterval, 3, 1, Qt::AlignLeft);
    statusGrid->setColumnMinimumWidth(3, 16);
    statusGrid->addWidget(lblOption[3], 0, 4);
    statusGrid->addWidget(lblOption[5], 0, 5);
    statusGrid->addWidget(lblOption[4], 1, 4);
    statusGrid->addWidget(lblOption[6], 1, 5);
    statusGrid->addWidget(lblInst[6], 2, 4);
    statusGrid->addWidget(lblInst[7], 2, 5, Qt::AlignLeft);
    statusGrid->addWidget(lblInst[8], 3, 4);
    statusGrid->addWidget(lblInst[9], 3, 5, Qt::AlignLeft);
    statusGrid->setColumnStretch(1, 1);
    statusGrid->setColumnStretch(2, 1);
    statusGrid->setColumnStretch(6, 1);

    // Due state and site template: renewed after every read.
    m_bench = new BenchStatus(*this, fraStatus, [this] {
        // The configured site template is loaded, and WriteSettings(false) runs only if the load
        // succeeds. The template comparison runs either way.
        if (m_files->LoadSettingFile(Config().SiteTemplate))
            m_exchange->WriteSettings(false);
        m_bench->CompareTemplate();
    });
    m_bench->Place(statusGrid, 4, 7);
}

void frmMain::BuildInfoLog(QWidget *central)
{
    lblTitle = new QLabel(central);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    rtbLog = new QTextEdit(central);
    rtbLog->setObjectName(QStringLiteral("rtbLog"));
    rtbLog->setReadOnly(true);
    rtbLog->setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab stops fall every 16 zero-widths, which lines up the A/D list, whose labels are joined to
    // their values by a tab.
    rtbLog->setTabStopDistance(rtbLog->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    {
        // The heading is inserted once in bold 9-point Arial. The cursor's format is then reset to
        // normal weight, so the text after the heading does not inherit the bold.
        QTextCharFormat first;
        QFont arial(QStringLiteral("Arial"));
        arial.setPointSizeF(9);
        arial.setBold(true);
        first.setFont(arial);
        QTextCursor cursor(rtbLog->document());
        cursor.insertText(QStringLiteral("Download Infomation of KQ-5509"), first);
        cursor.insertBlock();
        QTextCharFormat plain;
        plain.setFontWeight(QFont::Normal);
        cursor.setCharFormat(plain);
    }
}

// The serial-port lamp is lit, lamps 1 to 3 are set off, and the two calibration lamps are hidden
// together with their labels.
void frmMain::SetLampsInitial()
{
    shpStatus[LampSerialPort]->LampState(StatusLamp::State::Lit);
    for (int i = 1; i < 4; ++i)
        shpStatus[i]->LampState(StatusLamp::State::Off);
    for (int i : {LampCalUnit, LampCalGas}) {
        shpStatus[i]->setVisible(false);
        lblStatus[i]->setVisible(false);
    }
}

void frmMain::BuildLampFrame(QWidget *central)
{
    fraTransStatus = new QGroupBox(central);
    auto *lampGrid = new QGridLayout(fraTransStatus);
    for (int i = 0; i < 4; ++i) {
        shpStatus[i] = new StatusLamp(fraTransStatus);
        shpStatus[i]->setObjectName(QStringLiteral("shpStatus%1").arg(i));
        lblStatus[i] = new QLabel(fraTransStatus);
        lblStatus[i]->setObjectName(QStringLiteral("lblStatus%1").arg(i));
        // The lamps sit in two rows of two. Lamp i goes to row i/2, column (i%2)*2, with its label
        // one column to the right, so lamp 3 lands at row 1, column 2.
        lampGrid->addWidget(shpStatus[i], i / 2, (i % 2) * 2);
        lampGrid->addWidget(lblStatus[i], i / 2, (i % 2) * 2 + 1);
    }
    lblStatus[2]->setText(QStringLiteral("Cal.Unit"));
    lblStatus[3]->setText(QStringLiteral("Cal.Gas"));
    lampGrid->setColumnStretch(1, 1);
    lampGrid->setColumnStretch(3, 1);
}

// ------------------------------------------------------------------ clock

void frmMain::tmrInter_Timer()
{
    // Each tick refreshes the PC clock. When data was read over the link, it also refreshes the
    // instrument clock, derived from the stored offset.
    ++m_tickCount;
    const QDateTime now = QDateTime::currentDateTime();
    const QString nowText = GeneralDateText(now);
    const qint32 status = m_link->Status();
    if (status != 0 && status != 1 && m_record.CommFlags() != 0) {
        // The PC clock label is rewritten only when its text changes.
        if (nowText != m_lastClockText) {
            lblOption[5]->setText(nowText);
            m_lastClockText = nowText;
        }
        // The offset is the instrument clock minus the PC clock, in days.
        const double offset = m_record.SysDateOffset();
        // An offset that is not finite, or whose size reaches 3,650,000 days, is treated as zero
        // before conversion, which keeps the millisecond product inside qint64. An offset of 0.5
        // days gives 43,200,000 ms.
        const qint64 offsetMs =
            std::isfinite(offset) && std::fabs(offset) < 3650000.0 ? std::llround(offset * 86400000.0) : 0;
        const QDateTime instrument = now.addMSecs(offsetMs);
        // A non-finite offset, or one that pushes the date out of QDateTime's range, shows the PC
        // time instead and resets the stored offset to 0, so later ticks follow the PC clock.
        if (std::isfinite(offset) && instrument.isValid()) {
            lblOption[6]->setText(GeneralDateText(instrument));
        } else {
            lblOption[6]->setText(nowText);
            m_record.SysDateOffset(0);
        }
    } else {
        lblOption[5]->setText(nowText);
        m_lastClockText = nowText;
        lblOption[6]->clear();
    }
    // A serial log that cannot be written is said once, in the information log.
    if (!m_logFaultShown && !m_link->LogWriteError().isEmpty()) {
        // The flag is set before logging, so the fault appears only once per run even while the
        // write error persists.
        m_logFaultShown = true;
        AddInfo(LoadMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(m_link->LogFilePath()), m_link->LogWriteError()}),
                ColorFailure());
    }
}

// ------------------------------------------------------------------ log

void frmMain::AddInfo(const QString &text, const QColor &color)
{
    // Text is appended at the document end wherever the user's cursor was. The view's cursor then
    // moves there so the newest line scrolls into view.
    QTextCursor cursor(rtbLog->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    format.setFontWeight(QFont::Normal);
    // Message texts end lines with CR LF; every line is a paragraph here.
    QString plain = text;
    // CR LF has to be replaced before lone CR; in the other order each CR LF would become two line
    // breaks.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(plain, format);
    cursor.insertBlock();
    rtbLog->setTextCursor(cursor);
    rtbLog->ensureCursorVisible();
}

// ------------------------------------------------------------------ enable rules

bool frmMain::HoldsData() const
{
    // The record counts as holding data when either the import flag or the communication flags are
    // nonzero.
    return m_record.ImportFlag() != 0 || m_record.CommFlags() != 0;
}

void frmMain::UpdateControlStates()
{
    // The input boxes and the option grid follow HoldsData, and the download and dump buttons
    // follow the link connection. Options 0, 2 and 7 need both. The factory, import and export
    // buttons are always enabled.
    const bool connected = m_link->Connected();
    const bool data = HoldsData();

    for (QLineEdit *box : txtOption)
        SetInputEnabled(box, data);
    SetInputEnabled(cmbInterval, data);
    SetInputEnabled(cmbStation, data);
    for (int i : {1, 2, 4, 5})
        cmdDown[i]->setEnabled(connected);
    cmdFRAMDump->setEnabled(connected);
    cmdFactorySetting->setEnabled(true);
    cmdImportSetting->setEnabled(true);
    cmdExportSetting->setEnabled(true);
    // The report needs data read over the link; imported data alone does not enable it.
    cmdReport->setEnabled(m_record.CommFlags() != 0);
    for (int i : {0, 2, 7})
        cmdOption[i]->setEnabled(connected && data);
    for (int i : {1, 3, 4, 5, 6})
        cmdOption[i]->setEnabled(connected);
    cmdBumpTest->setEnabled(connected);
    SetInputEnabled(txtSuffix, connected);
    vfgOption->setEnabled(data);
    m_bench->UpdateStates(connected && data);
}
