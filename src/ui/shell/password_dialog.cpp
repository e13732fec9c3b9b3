/*
 * Shows the password prompt. On a match it marks the password accepted in program state, runs the
 * callback that opens the main window, and then closes. Cancel, Escape and the close box all lead
 * through closeEvent. If the password was accepted, closeEvent lets the dialog go without asking;
 * otherwise it asks whether to end the program. A wrong password only shows an error and keeps the
 * dialog open.
 */
#include "ui/shell/password_dialog.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/shell/splash_window.h"
#include "ui/common/widget_utilities.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

frmPassword::frmPassword(std::function<void()> openMainWindow, QWidget *parent)
    : QDialog(parent), m_openMainWindow(std::move(openMainWindow))
{
    setObjectName(QStringLiteral("frmPassword"));
    // The dialog is not deleted on close, so its owner decides its lifetime.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(LoadMessage(Msg::UserProgramTitle));
    setWindowIcon(QIcon(ProgramLogo(64)));

    lblPass = new QLabel(LoadMessage(Msg::EnterPassword), this);
    txtPass = new QLineEdit(this);
    txtPass->setEchoMode(QLineEdit::Password);
    txtPass->clear();
    cmdOK = new QPushButton(LoadMessage(Msg::Ok), this);
    cmdCancel = new QPushButton(LoadMessage(Msg::Cancel), this);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel->setAutoDefault(false);

    auto *logo = new QLabel(this);
    logo->setPixmap(ProgramLogo(48));
    auto *top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    auto *entry = new QVBoxLayout;
    entry->addWidget(lblPass);
    entry->addWidget(txtPass);
    top->addLayout(entry, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(cmdOK, &QPushButton::clicked, this, &frmPassword::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPassword::cmdCancel_Click);

    ApplySharedFont(this);
}

void frmPassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on the primary screen after the base show has run. With no primary
    // screen it stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    txtPass->setFocus();
}

void frmPassword::cmdOK_Click()
{
    // Letter case does not matter; blanks do.
    if (txtPass->text().toUpper() == CurrentPassword().toUpper()) {
        // Accepted is set before close(), so the closeEvent that follows lets the dialog go
        // without the end question.
        PasswordAccepted(true);
        if (m_openMainWindow)
            m_openMainWindow();
        close();
        return;
    }
    Asker().Tell(this, LoadMessage(Msg::IncorrectPassword), LoadMessage(Msg::Password), AskIcon::Error);
}

void frmPassword::cmdCancel_Click()
{
    close();
}

void frmPassword::reject()
{
    // Escape goes through the same question as the close box.
    close();
}

void frmPassword::closeEvent(QCloseEvent *event)
{
    if (PasswordAccepted()) {
        event->accept();
        return;
    }
    // Answering No ignores the close, so the dialog stays open for another try.
    if (Asker().AskYesNo(this, LoadMessage(Msg::EndConfirm), QStringLiteral("KQ-7300"), AskIcon::Question)) {
        event->accept();
    } else {
        event->ignore();
    }
}
