// The configuration report (PDF) of the instrument.
#include "cli_session.h"

#include "messages/messages.h"
#include "report/calibration_certificate.h" // PcUserName
#include "report/configuration_report.h"

int CliSession::Report()
{
    // A failed read stops here, before any file is made; ReadAll has already printed why.
    if (!ReadAll())
        return CliExit::Failed;
    QString error;
    if (!WriteConfigurationReportPdf(m_o.args.at(0), m_record, QDateTime::currentDateTime(), PcUserName(),
                                     &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {m_o.args.at(0), error});
        // An unwritable PDF counts as bad input, since nothing that changes the instrument was
        // sent.
        return CliExit::BadInput;
    }
    return CliExit::Done;
}
