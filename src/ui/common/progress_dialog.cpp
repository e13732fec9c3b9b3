/*
 * Builds the shared progress dialog: a busy bar, two centred texts and a cancel button stacked in
 * a vertical layout. Cancel marks the dialog canceled and asks the link, if there is one, to stop.
 * A 500 ms timer started here re-activates the dialog while it is shown and may take the focus.
 */
#include "ui/common/progress_dialog.h"

#include "messages/messages.h"
#include "ui/common/widget_utilities.h"
#include "link/kqif.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressDialog::ProgressDialog(uclKqif *link, const QString &name, bool modal, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_link(link)
{
    setObjectName(name);
    setModal(modal);

    aniUpload = new QProgressBar(this);
    aniUpload->setRange(0, 0); // busy indicator
    aniUpload->setTextVisible(false);
    lblUpload = new QLabel(this);
    lblUpload->setAlignment(Qt::AlignCenter);
    lblUpload->setWordWrap(true);
    m_detail = new QLabel(this);
    m_detail->setAlignment(Qt::AlignCenter);
    cmdUpload = new QPushButton(LoadMessage(Msg::ProgressCancel), this);
    // Not auto-default, so Enter does not press cancel.
    cmdUpload->setAutoDefault(false);

    // Animation, texts and button one below the other, 60 twips in from the
    // left edge, each as wide as the inner width less 120 twips.
    const int margin = TwipsToPixelsX(60);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(aniUpload);
    layout->addWidget(lblUpload);
    layout->addWidget(m_detail);
    layout->addWidget(cmdUpload);

    connect(cmdUpload, &QPushButton::clicked, this, &ProgressDialog::cmdUpload_Click);
    ApplySharedFont(this);

    tmrFocus.setInterval(FocusMilliseconds);
    connect(&tmrFocus, &QTimer::timeout, this, &ProgressDialog::KeepFocus);
    tmrFocus.start();
}

void ProgressDialog::FixWidth()
{
    // 288 pixels plus 240 twips wide.
    setFixedWidth(288 + TwipsToPixelsX(240));
}

void ProgressDialog::cmdUpload_Click()
{
    lblUpload->setText(LoadMessage(Msg::NowCanceling));
    // With no link only the dialog's own state changes.
    if (m_link) {
        m_link->Cancel(true);
        m_link->AddLog(QStringLiteral("= User Cancel ="));
    }
    m_canceled = true;
    // Disabled so a second click sends no second cancel.
    cmdUpload->setEnabled(false);
}

bool MayTakeFocus(bool applicationActive, const QWidget *activeModal, const QWidget *dialog)
{
    // A message box open above the dialog becomes activeModal, so the dialog leaves the focus
    // alone until it closes.
    return applicationActive && (activeModal == nullptr || activeModal == dialog);
}

bool MayTakeFocus(const QWidget *dialog)
{
    return MayTakeFocus(QGuiApplication::applicationState() == Qt::ApplicationActive,
                        QApplication::activeModalWidget(), dialog);
}

void ProgressDialog::KeepFocus()
{
    if (isVisible() && MayTakeFocus(this))
        activateWindow();
}
