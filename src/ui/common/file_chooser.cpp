/*
 * Opens a file dialog for a FileDialogRequest and returns the chosen path, or hands the request to
 * a replacement function installed with SetFileChooser. The replacement lives in a function-local
 * static, created on first use, and an empty function means Qt's dialog is used.
 */
#include "ui/common/file_chooser.h"

#include "messages/messages.h"

#include <QFileDialog>

namespace {

FileChooser &Installed()
{
    static FileChooser chooser;
    return chooser;
}

QString QtFileDialog(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent, request.caption, request.suggested);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    // A filter index outside the list is ignored and Qt's default selection stays.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.filters.size())
        dialog.selectNameFilter(request.filters.at(request.selectedFilter));
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // Cancel, or acceptance with no file selected, gives an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

QString ChooseFile(QWidget *parent, const FileDialogRequest &request)
{
    if (Installed())
        return Installed()(parent, request);
    return QtFileDialog(parent, request);
}

FileDialogRequest PdfSaveRequest(const QString &caption, const QString &proposed)
{
    FileDialogRequest request;
    request.save = true;
    request.caption = caption;
    request.suggested = proposed;
    // selectedFilter keeps its default of 0, which picks this only filter.
    request.filters = {LoadMessage(Msg::PdfFilter)};
    request.defaultSuffix = QStringLiteral("pdf");
    return request;
}

void SetFileChooser(FileChooser chooser)
{
    Installed() = std::move(chooser);
}
