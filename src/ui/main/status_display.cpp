// The status display of the main window: identity boxes, station and
// interval choices, program number and checksum, the settings grid, and the
// A/D converter list.

#include "instrument/formatting.h"
#include "link/kqif.h"
#include "ui/main/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

void frmMain::RefreshStatus()
{
    UpdateControlStates();

    // Station list, with the entry of the station ID selected (the first
    // when none matches).
    cmbStation->blockSignals(true);
    cmbStation->clear();
    int selected = -1;
    const QString station = m_record.StationID().trimmed();
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        const QString entry = m_record.StationList(k);
        cmbStation->addItem(entry);
        if (selected < 0 && entry.trimmed() == station)
            selected = k;
    }
    if (selected < 0)
        selected = 0;
    cmbStation->setCurrentIndex(selected);
    cmbStation->blockSignals(false);

    const qint32 status = m_link->Status();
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
    cmbInterval->setCurrentIndex(code >= 0 && code < cmbInterval->count() ? code : 5);
    if (m_record.CommFlags() != 0) {
        lblInst[7]->setText(QStringLiteral("%1").arg(m_record.RomNumber(), 5, 10, QLatin1Char('0')));
        lblInst[9]->setText(m_record.SUM());
    } else {
        lblInst[7]->clear();
        lblInst[9]->clear();
    }
    FillGrid(false);
    MarkDoubtfulCells();
}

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
        const QString volts = FormatNumber(raw / 1000.0, QStringLiteral("0.000")) + QLatin1Char('V');
        AddInfo(QLatin1String(labels[i]) + QLatin1Char('\t') + QStringLiteral(": ") + volts, color);
    }
    AddInfo(QLatin1String(labels[8]) + QLatin1Char('\t') + QStringLiteral(": ") +
                QString::number(m_record.AdrealValue()),
            color);
}
