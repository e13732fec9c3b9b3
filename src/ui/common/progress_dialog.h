#pragma once
// What the progress dialogs share: a busy indicator, a text with a second
// text below it, a cancel button, a fixed width, no close button (a close
// request is refused), and the focus taken back while the program is active.

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class uclKqif;

// Whether a progress dialog may take the focus back: only while the program
// is the active application and no other modal window (a message box) is
// open above it.
bool MayTakeFocus(bool applicationActive, const QWidget *activeModal, const QWidget *dialog);
// The same for the running program.
bool MayTakeFocus(const QWidget *dialog);

class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FocusMilliseconds = 500;

    bool Canceled() const { return m_canceled; }
    void Canceled(bool value) { m_canceled = value; }

    QLabel *lblUpload = nullptr;
    QPushButton *cmdUpload = nullptr;
    QProgressBar *aniUpload = nullptr;

    // The cancel button: the link is asked to stop and the serial log says
    // the user cancelled.
    void cmdUpload_Click();

protected:
    // `link` receives the cancel request; it must outlive the dialog.
    // `detail` is the second text, made by the dialog, laid out below the first.
    ProgressDialog(uclKqif *link, const QString &name, bool modal, QWidget *parent);

    // The dialog's fixed width; the height follows the contents.
    void FixWidth();
    void reject() override {}

    QLabel *m_detail = nullptr;
    QTimer tmrFocus; // keeps the dialog focused

private:
    void KeepFocus();

    uclKqif *m_link;
    bool m_canceled = false;
};
