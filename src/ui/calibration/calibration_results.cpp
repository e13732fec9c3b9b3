// The calibration window's result box and the certificate of the last run:
// saved as a PDF or printed, naming the technician.

#include "ui/calibration/calibration_dialog.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"
#include "app/user_config.h"
#include "report/calibration_certificate.h"
#include "report/report_layout.h"
#include "ui/common/file_chooser.h"

#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The result box: the summary, and the certificate of the run to save or
// print; only "OK" closes it.
class ResultBox : public QDialog
{
public:
    // Only OK is wired here, to accept. ShowResultBox connects Save and Print, and neither of them
    // closes the box.
    ResultBox(const QString &text, const QString &title, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("calibrationResult"));
        setWindowTitle(title);
        auto *icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        label = new QLabel(text.trimmed(), this);
        label->setObjectName(QStringLiteral("resultText"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        cmdSave = new QPushButton(LoadMessage(Msg::SaveCertificate), this);
        cmdSave->setObjectName(QStringLiteral("cmdSaveCertificate"));
        cmdPrint = new QPushButton(LoadMessage(Msg::PrintCertificate), this);
        cmdPrint->setObjectName(QStringLiteral("cmdPrintCertificate"));
        cmdOk = new QPushButton(QStringLiteral("OK"), this);
        cmdOk->setObjectName(QStringLiteral("cmdOk"));
        cmdOk->setDefault(true);
        // With auto-default off, Enter still goes to OK after Save or Print had focus.
        for (QPushButton *b : {cmdSave, cmdPrint})
            b->setAutoDefault(false);
        connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);

        auto *top = new QHBoxLayout;
        top->addWidget(icon, 0, Qt::AlignTop);
        top->addWidget(label, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(cmdSave);
        buttons->addWidget(cmdPrint);
        buttons->addStretch(1);
        buttons->addWidget(cmdOk);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addSpacing(8);
        layout->addLayout(buttons);
        ApplySharedFont(this);
    }

    // These are public so that ShowResultBox can connect the certificate buttons to the
    // calibration window.
    QLabel *label = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdOk = nullptr;
};


} // namespace

// ------------------------------------------------------------------ result and certificate

void frmCalibration::ShowResultBox(const QString &text, const QString &title)
{
    // An empty title falls back to the adjustment title message.
    ResultBox box(text, title.isEmpty() ? LoadMessage(Msg::AdjustmentTitle) : title, this);
    // The box is the context of these connections, so they end with it. The save and print dialogs
    // open over the box.
    connect(box.cmdSave, &QPushButton::clicked, &box, [this, &box] { SaveCertificateAsked(&box); });
    connect(box.cmdPrint, &QPushButton::clicked, &box, [this, &box] { PrintCertificate(&box); });
    Asker().Exec(box);
}

// The static name is shared by every window for the program's run. A cancelled or blank answer
// leaves it empty, so the next call asks again and this one returns an empty name.
QString frmCalibration::Technician(QWidget *parent)
{
    // The PC user, or the name the technician gave once when there is none.
    static QString given;
    const QString user = PcUserName();
    if (!user.isEmpty())
        return user;
    if (given.isEmpty()) {
        QInputDialog dialog(parent ? parent : this);
        dialog.setObjectName(QStringLiteral("technicianName"));
        dialog.setWindowTitle(LoadMessage(Msg::CalibrationCertificate));
        dialog.setLabelText(LoadMessage(Msg::TechnicianName));
        if (Asker().Exec(dialog) == QDialog::Accepted)
            given = dialog.textValue().trimmed();
    }
    return given;
}

bool frmCalibration::SaveCertificate(const QString &path, QString *error)
{
    // The technician is looked up at write time, so this may ask for a name before the PDF is
    // written.
    return WriteCalibrationCertificatePdf(path, CalibrationRecord(), m_lastRun, Technician(this), error);
}

void frmCalibration::SaveCertificateAsked(QWidget *parent)
{
    // The proposed file lies in the working folder and is named from the serial number and the
    // run's time, written as yyyyMMdd_HHmmss.
    const QString proposed = QDir(WorkingFolder()).filePath(
        QStringLiteral("KQ7300_Certificate_%1_%2.pdf")
            .arg(report::FileNamePart(CalibrationRecord().SerialNo()), m_lastRun.when.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    // A chooser set through CertificatePathChooser takes precedence over the file dialog. An empty
    // path means cancelled, and nothing is written.
    const QString path = m_choosePath
                             ? m_choosePath(proposed)
                             : ChooseFile(parent, PdfSaveRequest(LoadMessage(Msg::SaveCertificate), proposed));
    if (path.isEmpty())
        return;
    QString error;
    // A failed write reports the path and the writer's error over the box.
    if (!SaveCertificate(path, &error))
        Asker().Tell(parent, LoadMessage(Msg::FileCannotBeWritten, {path, error}), LoadMessage(Msg::UserProgramTitle), AskIcon::Error);
}

void frmCalibration::PrintCertificate(QWidget *parent)
{
    // The certificate is set up for A4. A cancelled print dialog prints nothing and asks for no
    // technician.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, parent);
    if (Asker().Exec(dialog) == QDialog::Accepted)
        PrintCalibrationCertificate(&printer, CalibrationRecord(), m_lastRun, Technician(parent));
}
