// "Print report…": the configuration report of what was read from the
// instrument, saved as a PDF or sent to a printer. The button's menu offers both.
// Edits not written and a file loaded are not the instrument's: the report
// leaves them out and says so on its first page.

#include "app/app_state.h"
#include "app/change_preview.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "report/calibration_certificate.h"
#include "report/configuration_report.h"
#include "report/report_layout.h"
#include "ui/common/file_chooser.h"
#include "instrument/instrument.h"
#include "ui/main/command_host.h"
#include "ui/main/report_command.h"

#include <QDir>
#include <QMenu>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

ReportCommand::ReportCommand(CommandHost &host, const std::function<QString(const QString &)> &choosePath)
    : m_host(host), m_choosePath(choosePath)
{
}

void ReportCommand::SetUpButton(QPushButton *cmdReport)
{
    cmdReport->setText(LoadMessage(Msg::PrintReport));
    auto *menu = new QMenu(cmdReport);
    QObject::connect(menu->addAction(LoadMessage(Msg::SaveAsPdf)), &QAction::triggered, menu, [this] { SaveReportAsked(); });
    QObject::connect(menu->addAction(LoadMessage(Msg::PrintMenuItem)), &QAction::triggered, menu, [this] { PrintReport(); });
    cmdReport->setMenu(menu);
    cmdReport->setEnabled(false);
}

namespace {

// What the reader must know first: edits the report leaves out, and an
// instrument that may have changed since it was read.
QStringList ReportNotes(const AsReadRecord &instrument, const clsInstrument &record)
{
    QStringList notes;
    if (!instrument.Known())
        notes << LoadMessage(Msg::InstrumentMayHaveChanged);
    AsReadRecord lastRead;
    lastRead.Read(instrument.Record());
    if (const int unwritten = UnwrittenSettings(lastRead, record); unwritten > 0)
        notes << LoadMessage(Msg::EditsNotInReport, {QString::number(unwritten)});
    return notes;
}

} // namespace

void ReportCommand::SaveReportAsked()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString proposed = QDir(WorkingFolder()).filePath(
        QStringLiteral("KQ7300_Report_%1_%2.pdf")
            .arg(report::FileNamePart(m_host.Instrument().Record().SerialNo()),
                 now.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    const QString path = m_choosePath
                             ? m_choosePath(proposed)
                             : ChooseFile(m_host.HostWindow(), PdfSaveRequest(LoadMessage(Msg::SaveAsPdf), proposed));
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteConfigurationReportPdf(path, m_host.Instrument().Record(), now, PcUserName(), &error,
                                     ReportNotes(m_host.Instrument(), m_host.Record()))) {
        const QString text = LoadMessage(Msg::FileCannotBeWritten, {path, error});
        m_host.AddInfo(text, Qt::red);
        Asker().Tell(m_host.HostWindow(), text, LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
        return;
    }
    m_host.AddInfo(LoadMessage(Msg::ReportWritten, {QDir::toNativeSeparators(path)}), WindowHost::ColorMessage());
}

void ReportCommand::PrintReport()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, m_host.HostWindow());
    if (Asker().Exec(dialog) == QDialog::Accepted)
        PrintConfigurationReport(&printer, m_host.Instrument().Record(), QDateTime::currentDateTime(), PcUserName(),
                                 ReportNotes(m_host.Instrument(), m_host.Record()));
}
