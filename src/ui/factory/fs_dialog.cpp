/*
 * Builds the factory setting dialog around a working copy of a record: three grid pages in tabs, a
 * warning label, a status line and a button row. On the first show the working copy is filled from
 * the record and handed to each page. OK then finishes any open grid edit, checks the station and
 * gas pages, has all three pages collect into the copy and copies the changed fields back into the
 * record. Delegate refusals and station import reports both go to the status line, and import
 * reports are also sent out as LogLine.
 */
#include "ui/factory/fs_dialog.h"

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "instrument/record_copy.h"
#include "ui/factory/factory_grid.h"
#include "ui/factory/gas_table_page.h"
#include "ui/factory/parameter_page.h"
#include "ui/factory/station_page.h"
#include "ui/common/window_host.h"
#include "ui/common/window_openers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

frmFsDialog::frmFsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFsDialog"));
    setModal(true);
    lblNotRead = new QLabel(LoadMessage(Msg::ValuesNotRead, {LoadMessage(Msg::InstrumentInformation)}), this);
    lblNotRead->setObjectName(QStringLiteral("lblNotRead"));
    lblNotRead->setWordWrap(true);
    lblNotRead->setVisible(false);
    lblNotRead->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0); font-weight: bold;"));
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    stationPage = new StationPage(SSTab1);
    parameterPage = new ParameterPage(SSTab1);
    gasTablePage = new GasTablePage(SSTab1);
    SSTab1->addTab(stationPage, LoadMessage(Msg::StationId));
    SSTab1->addTab(parameterPage, LoadMessage(Msg::Parameter));
    SSTab1->addTab(gasTablePage, LoadMessage(Msg::HcGasTable));

    frmBt = new QWidget(this);
    frmBt->setObjectName(QStringLiteral("frmBt"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblSpaceCount = new QLabel(frmBt);
    lblSpaceCount->setObjectName(QStringLiteral("lblSpaceCount"));
    cmdOK = new QPushButton(LoadMessage(Msg::Ok), frmBt);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // With neither button default nor auto-default, pressing Enter in a grid editor does not press
    // OK or Cancel through the dialog.
    cmdOK->setDefault(false);
    cmdOK->setAutoDefault(false);
    cmdCancel = new QPushButton(LoadMessage(Msg::Cancel), frmBt);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(frmBt);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(lblSpaceCount, 1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    // The tabs take the window's inner area; the button frame stays below.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblNotRead);
    layout->addWidget(SSTab1, 1);
    layout->addWidget(lblStatus);
    layout->addWidget(frmBt);

    setWindowTitle(LoadMessage(Msg::FactorySetting));
    ApplySharedFont(this);
    resize(1000, 640);

    connect(cmdOK, &QPushButton::clicked, this, &frmFsDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFsDialog::cmdCancel_Click);
    connect(stationPage, &StationPage::SpaceCount, lblSpaceCount, &QLabel::setText);
    // Each grid's Refusal goes to the shared status line; an accepted entry sends an empty reason,
    // which clears it.
    for (GridDelegate *delegate : {stationPage->Delegate(), parameterPage->Delegate(), gasTablePage->Delegate()})
        connect(delegate, &GridDelegate::Refusal, lblStatus, &QLabel::setText);
    connect(stationPage, &StationPage::ImportReport, this, [this](const QString &text) {
        lblStatus->setText(text);
        emit LogLine(text);
    });
}

void frmFsDialog::ValuesFromInstrument(bool read)
{
    m_fromInstrument = read;
    lblNotRead->setVisible(!read);
}

void frmFsDialog::showEvent(QShowEvent *event)
{
    // Runs on every show; FirstActivate itself returns after the first time.
    QDialog::showEvent(event);
    FirstActivate();
}

void frmFsDialog::FirstActivate()
{
    if (m_activated)
        return;
    m_activated = true;
    // Without a record the pages work on a default-constructed copy, and OK copies nothing back.
    if (m_instrument)
        m_work = *m_instrument;
    // The flags are cleared before the pages edit, so the flags raised after Collect are exactly
    // what this dialog changed, and those are what ChangedSettings and ChangedStations count.
    m_work.ClearChangeFlags();
    // The parameter page receives the copy's address and keeps it; the other pages get the copy by
    // reference.
    parameterPage->SetUp(&m_work);
    stationPage->SetUp(m_work);
    gasTablePage->SetUp(m_work);
}

void frmFsDialog::cmdOK_Click()
{
    // Lets OK work even when it is clicked before the dialog was ever shown.
    FirstActivate();
    // An edit in progress is taken, or keeps the dialog open with its reason.
    const struct
    {
        int tab;
        GridDelegate *delegate;
    } grids[] = {{TabStation, stationPage->Delegate()},
                 {TabParameter, parameterPage->Delegate()},
                 {TabGasTable, gasTablePage->Delegate()}};
    // Grids are tried in tab order, and the loop stops at the first one whose open editor holds a
    // refused text; grids before it have already committed their edits.
    for (const auto &grid : grids) {
        QWidget *editor = grid.delegate->OpenEditor();
        if (!editor || grid.delegate->FinishEdit())
            continue;
        // FinishEdit has just shown its reason in the status line through Refusal, so the reason
        // is read back and extended rather than replaced.
        const QString reason = lblStatus->text();
        SSTab1->setCurrentIndex(grid.tab);
        lblStatus->setText(reason + QLatin1Char(' ') + LoadMessage(Msg::EditedCellRefused));
        editor->setFocus();
        return;
    }
    // The station page is checked before the gas table, and only the first failure is reported;
    // the dialog stays open with nothing collected.
    if (!stationPage->IsValid()) {
        Asker().Tell(this, LoadMessage(Msg::ImproperDataFound, {LoadMessage(Msg::StationList)}), LoadMessage(Msg::SetupProgramTitle), AskIcon::Error);
        return;
    }
    if (!gasTablePage->IsValid()) {
        Asker().Tell(this, LoadMessage(Msg::ImproperDataFound, {LoadMessage(Msg::HcGasTable)}), LoadMessage(Msg::SetupProgramTitle), AskIcon::Error);
        return;
    }
    parameterPage->Collect(m_work);
    stationPage->Collect(m_work);
    gasTablePage->Collect(m_work);
    // Counted on the working copy before copying back, so both counts describe this OK only.
    m_changedSettings = RaisedSettingFlags(m_work);
    m_changedStations = RaisedStationFlags(m_work);
    if (m_instrument)
        CopyChangedFields(m_work, *m_instrument);
    accept();
}

void frmFsDialog::cmdCancel_Click()
{
    reject();
}

// Shows the dialog over the host window, editing the host's own record, and sends LogLine lines to
// the host's information log; returns true only when the dialog was accepted.
bool RunFactorySettingDialog(WindowHost &host, bool valuesFromInstrument)
{
    frmFsDialog dialog(host.HostWindow());
    dialog.Instrument(&host.Record());
    dialog.ValuesFromInstrument(valuesFromInstrument);
    QObject::connect(&dialog, &frmFsDialog::LogLine, &dialog,
                     [&host](const QString &text) { host.AddInfo(text, WindowHost::ColorMessage()); });
    return Asker().Exec(dialog) == QDialog::Accepted;
}
