#pragma once
// The file dialogs of the main window behind one replaceable function, so
// tests can supply the file name without a dialog ever opening.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct FileDialogRequest
{
    bool save = false;          // save dialog (overwrite prompt) or open dialog
    QString caption;
    QString suggested;          // folder, or full path of the proposed file
    QStringList filters;        // "Config Data (*.seq)"
    int selectedFilter = 0;
    QString defaultSuffix;      // added to a typed name without extension
};

// The chosen path; empty when the user cancelled.
using FileChooser = std::function<QString(QWidget *parent, const FileDialogRequest &request)>;

QString ChooseFile(QWidget *parent, const FileDialogRequest &request);
// A save dialog for a PDF: the PDF filter (Msg::PdfFilter), ".pdf" added to a
// name typed without one (before the overwrite question).
FileDialogRequest PdfSaveRequest(const QString &caption, const QString &proposed);
// Replaces the dialogs; an empty function goes back to Qt's file dialogs.
void SetFileChooser(FileChooser chooser);
