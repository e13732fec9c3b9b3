#pragma once
// "Print report…": the configuration report of what was read from the
// instrument, saved as a PDF or sent to a printer.

#include <QString>
#include <functional>

class CommandHost;
class QPushButton;

class ReportCommand
{
public:
    // `choosePath` chooses where the PDF goes, given the proposed path; the
    // file dialog when it is empty. It must outlive the command.
    ReportCommand(CommandHost &host, const std::function<QString(const QString &proposed)> &choosePath);

    // Caption and menu of the report button (save, print); off until read.
    void SetUpButton(QPushButton *cmdReport);
    // The PDF, saved where the user says; an empty answer cancels.
    void SaveReportAsked();
    // The print dialog, then the report on the printer chosen.
    void PrintReport();

private:
    CommandHost &m_host;
    const std::function<QString(const QString &)> &m_choosePath;
};
