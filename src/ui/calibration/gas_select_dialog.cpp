/*
 * Shows a modal list of radio options for one channel's gas type and range, and reports which
 * option was picked. GasNo sets the channel and rebuilds the list. Channels 0 and 4 take their
 * options from the instrument record's HC rows and its LS row; every other channel takes them from
 * the fixed gas type table. The button group keeps m_selNum up to date, and OK sets m_flags.
 * ChooseGasType runs the dialog and turns both values into an option index or -1.
 */
#include "ui/calibration/gas_select_dialog.h"

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "ui/common/window_openers.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

frmGasSel::frmGasSel(const clsInstrument &record, QWidget *parent)
    : QDialog(parent), m_record(record)
{
    setObjectName(QStringLiteral("frmGasSel"));
    setWindowTitle(QStringLiteral("Gas Select"));
    setModal(true);

    fraList = new QGroupBox(QStringLiteral("Select List"), this);
    auto *grid = new QGridLayout(fraList);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int k = 0; k < OptionCount; ++k) {
        optGasList[k] = new QRadioButton(fraList);
        optGasList[k]->setObjectName(QStringLiteral("optGasList%1").arg(k));
        group->addButton(optGasList[k], k);
        // Two columns of eight, filled top to bottom.
        grid->addWidget(optGasList[k], k % 8, k / 8);
    }
    // idToggled also fires for the button being unchecked, so only the checked one updates
    // m_selNum. The id is the option index k.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            m_selNum = static_cast<qint16>(id);
    });

    cmdGasSel[0] = new QPushButton(LoadMessage(Msg::Ok), this);
    cmdGasSel[1] = new QPushButton(LoadMessage(Msg::Cancel), this);
    cmdGasSel[0]->setDefault(true);
    // m_flags is what tells OK apart from Cancel, the close box or Escape. Those go through reject
    // and leave it false.
    connect(cmdGasSel[0], &QPushButton::clicked, this, [this] {
        m_flags = true;
        accept();
    });
    connect(cmdGasSel[1], &QPushButton::clicked, this, [this] {
        m_flags = false;
        reject();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdGasSel[0]);
    buttons->addWidget(cmdGasSel[1]);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fraList);
    layout->addLayout(buttons);

    ApplySharedFont(this);
    m_flags = false;
    m_selNum = -1;
    BuildList();
}

// Every change of channel rebuilds the list and drops any choice made so far.
void frmGasSel::GasNo(qint16 channel)
{
    m_gasNo = channel;
    BuildList();
}

bool frmGasSel::OptionVisible(int k) const
{
    return k >= 0 && k < OptionCount && m_shown[k];
}

QString frmGasSel::OptionCaption(int k) const
{
    return (k >= 0 && k < OptionCount) ? optGasList[k]->text() : QString();
}

// There is no bounds check; every caller passes k below OptionCount.
void frmGasSel::SetOption(int k, bool shown, const QString &caption)
{
    m_shown[k] = shown;
    optGasList[k]->setText(shown ? caption : QString());
    optGasList[k]->setVisible(shown);
}

void frmGasSel::BuildList()
{
    // A fresh list has nothing chosen.
    for (QRadioButton *option : optGasList) {
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
    // Even if the list shows nothing, SelNum stays -1 until the user checks an option.
    m_selNum = -1;

    // For these channels the option is GasTypeTable()[channel][k]. A channel outside
    // GasTypeChannels hides every option.
    if (m_gasNo != 0 && m_gasNo != 4) {
        const bool known = m_gasNo >= 0 && m_gasNo < GasTypeChannels;
        for (int k = 0; k < OptionCount; ++k) {
            if (!known) {
                SetOption(k, false, QString());
                continue;
            }
            const GasTypeEntry &entry = GasTypeTable()[m_gasNo][k];
            SetOption(k, entry.Enabled,
                      RangeCaption(entry.Name, entry.Unit, entry.FullScale, entry.Points));
        }
        return;
    }

    // The combustible-gas channels list the HC gas table rows of the record
    // (rows 1..15 for channel 0, 16..30 for channel 4) and the channel's
    // linearisation row.
    const int firstRow = m_gasNo == 0 ? 1 : 16;
    const QString lsName0 = m_record.LS_Name(0).trimmed();
    bool lsNameListed = false;
    // Every option but the last maps to an HC row; for example, channel 4 with k = 2 reads row 18.
    // The last option is kept for the LS row.
    for (int k = 0; k < OptionCount - 1; ++k) {
        const int row = firstRow + k;
        const QString name = m_record.LI_Name(row);
        // Blank rows and rows whose name contains "---" are hidden.
        const bool shown = !name.trimmed().isEmpty() && !name.contains(QLatin1String("---"));
        SetOption(k, shown,
                  RangeCaption(name.trimmed(), m_record.LI_Unit(row).trimmed(),
                               m_record.LI_FullScale(row), m_record.LI_Point(row)));
        // This notes when a shown row has the same trimmed name as LS row 0, so that the last
        // option does not repeat it.
        if (shown && name.trimmed() == lsName0)
            lsNameListed = true;
    }
    const int lsRow = m_gasNo == 0 ? 0 : 1;
    const QString lsName = m_record.LS_Name(lsRow).trimmed();
    // The LS option appears only with a non-empty name that is not already listed.
    SetOption(OptionCount - 1, !lsName.isEmpty() && !lsNameListed,
              RangeCaption(lsName, m_record.LS_Unit(lsRow).trimmed(), m_record.LS_FullScale(lsRow),
                           m_record.LS_Point(lsRow)));
}

void frmGasSel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The size is fitted after showing, so the dialog shrinks to the visible options.
    adjustSize();
}

int ChooseGasType(const clsInstrument &record, int channel, QWidget *parent)
{
    frmGasSel dialog(record, parent);
    dialog.GasNo(static_cast<qint16>(channel));
    // The exit code is ignored, and the outcome is read from Flags and SelNum.
    Asker().Exec(dialog);
    // Accepted without a choice counts as no choice.
    if (!dialog.Flags() || dialog.SelNum() < 0)
        return -1;
    // The result is the option index k, not a record row: for channel 0 the row is k + 1.
    return dialog.SelNum();
}
