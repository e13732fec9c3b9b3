#include "ui/shell/splash_window.h"

#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/common/widget_utilities.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

QString PartNumberText()
{
    // Only the language code JP selects the first part number; every other code gets the second.
    return QStringLiteral("P.No.") +
           (LoadMessage(Msg::LanguageCode) == QLatin1String("JP") ? QStringLiteral("31907")
                                                    : QStringLiteral("31908"));
}

QString CompanyText()
{
    // This test is for EN instead, so any code other than EN gets the second company text.
    return LoadMessage(Msg::LanguageCode) == QLatin1String("EN") ? QStringLiteral("Mervane Instruments, Inc.")
                                                   : QStringLiteral("TALVOR CO.,LTD.");
}

QPixmap ProgramLogo(int size)
{
    // Every coordinate is a fraction of size, so the same drawing scales to the 48, 64 and 96
    // pixels used by the dialogs.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Instrument body.
    QPainterPath body;
    // The body spans 64% of the width and 88% of the height, with corners rounded by 12% of size.
    // At 96 pixels that is a 61.44 by 84.48 rectangle starting at (17.28, 5.76).
    body.addRoundedRect(QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.88), s * 0.12, s * 0.12);
    painter.fillPath(body, QColor(32, 64, 128));
    // Display.
    painter.fillRect(QRectF(s * 0.27, s * 0.16, s * 0.46, s * 0.30), QColor(200, 232, 200));
    painter.setPen(QPen(QColor(20, 90, 20), s * 0.03));
    painter.drawLine(QPointF(s * 0.31, s * 0.38), QPointF(s * 0.42, s * 0.26));
    painter.drawLine(QPointF(s * 0.42, s * 0.26), QPointF(s * 0.52, s * 0.34));
    painter.drawLine(QPointF(s * 0.52, s * 0.34), QPointF(s * 0.68, s * 0.20));
    // Five gas lamps.
    const QColor lamps[5] = {QColor(255, 200, 0), QColor(0, 160, 255), QColor(170, 90, 90),
                             QColor(255, 60, 60), QColor(120, 220, 120)};
    // The lamps are spaced 0.1 of size apart starting from 0.30, so the fifth sits at 0.70 of the
    // width.
    for (int i = 0; i < 5; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(lamps[i]);
        painter.drawEllipse(QPointF(s * (0.30 + 0.1 * i), s * 0.58), s * 0.04, s * 0.04);
    }
    // Sensor grille.
    painter.setPen(QPen(QColor(180, 190, 210), s * 0.025));
    // The three grille bars sit at 0.72, 0.79 and 0.86 of the height.
    for (int i = 0; i < 3; ++i)
        painter.drawLine(QPointF(s * 0.34, s * (0.72 + 0.07 * i)),
                         QPointF(s * 0.66, s * (0.72 + 0.07 * i)));
    return pixmap;
}

frmOpen::frmOpen(QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmOpen"));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    fraOpen = new QFrame(this);
    fraOpen->setObjectName(QStringLiteral("fraOpen"));
    // The border lines along the frame's edges.
    fraOpen->setFrameShape(QFrame::Box);
    fraOpen->setLineWidth(2);
    // The ID selector limits the white background and border to the frame itself, so the child
    // labels are not matched by it.
    fraOpen->setStyleSheet(
        QStringLiteral("QFrame#fraOpen { background: white; border: 2px solid #203f80; }"));
    outer->addWidget(fraOpen);

    imgLogo = new QLabel(fraOpen);
    imgLogo->setPixmap(ProgramLogo(96));
    lblTitle = new QLabel(QStringLiteral("KQ-7300 Setup Program"), fraOpen);
    lblTM = new QLabel(QStringLiteral("TM"), fraOpen);
    lblPCs = new QLabel(QStringLiteral("for Windows"), fraOpen);
    lblVersion = new QLabel(PartNumberText(), fraOpen);
    lblCompany = new QLabel(CompanyText(), fraOpen);
    lblNotice = new QLabel(QStringLiteral("Copyright (C) ") + CompanyText(), fraOpen);
    lblNotice->setWordWrap(true);

    QFont titleFont = lblTitle->font();
    titleFont.setPointSizeF(20);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblTitle->setStyleSheet(QStringLiteral("color: #203f80;"));
    QFont tmFont = lblTM->font();
    tmFont.setPointSizeF(7);
    lblTM->setFont(tmFont);
    lblTM->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont subFont = lblPCs->font();
    subFont.setPointSizeF(12);
    subFont.setItalic(true);
    lblPCs->setFont(subFont);
    // The property marks the three labels whose fonts are set here, before ApplySharedFont runs on
    // the whole dialog.
    for (QLabel *label : {lblTitle, lblTM, lblPCs})
        label->setProperty("kqOwnFont", true);

    auto *grid = new QGridLayout(fraOpen);
    grid->setContentsMargins(24, 20, 24, 16);
    grid->setHorizontalSpacing(18);
    // The logo spans rows 0 to 2 of column 0, beside the title, subtitle and notice. Row 3 spans
    // both columns, with the part number on the left and the company on the right.
    grid->addWidget(imgLogo, 0, 0, 3, 1, Qt::AlignTop);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(2);
    titleRow->addWidget(lblTitle);
    titleRow->addWidget(lblTM);
    titleRow->addStretch(1);
    grid->addLayout(titleRow, 0, 1);
    grid->addWidget(lblPCs, 1, 1);
    grid->addWidget(lblNotice, 2, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblVersion);
    bottom->addStretch(1);
    bottom->addWidget(lblCompany);
    grid->addLayout(bottom, 3, 0, 1, 2);

    ApplySharedFont(this);
    // The filter on the frame catches double clicks; every other event passes on to QDialog.
    fraOpen->installEventFilter(this);

    // The timer repeats, but OnTimer stops it on the first tick, so it fires once per start.
    tmrTimer.setSingleShot(false);
    tmrTimer.setInterval(DisplayMilliseconds);
    connect(&tmrTimer, &QTimer::timeout, this, &frmOpen::OnTimer);
}

void frmOpen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // adjustSize runs before centring, so the position is computed from the final size.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    tmrTimer.start();
}

bool frmOpen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == fraOpen && event->type() == QEvent::MouseButtonDblClick) {
        // The window stays up while the box is open: the timer waits for it.
        const bool running = tmrTimer.isActive();
        tmrTimer.stop();
        Asker().Tell(this, QStringLiteral("Pause!!"), QStringLiteral("Pause"),
                     AskIcon::Information);
        if (running)
            tmrTimer.start();
        // Returning true consumes the double click.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmOpen::OnTimer()
{
    tmrTimer.stop();
    // accept() closes the splash with the Accepted result.
    accept();
}
