/*
 * Paints the lamp as an antialiased circle centred in the widget, with its colours chosen from the
 * current state. Setting the state repaints only when the state actually changes. Off falls
 * through the switch to grey.
 */
#include "ui/main/status_lamp.h"

#include <QPainter>

StatusLamp::StatusLamp(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusLamp::LampState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

QColor StatusLamp::FillColor() const
{
    switch (m_state) {
    case State::Lit: return QColor(0, 255, 0);
    case State::Error: return QColor(254, 0, 0);
    case State::Off: break;
    }
    return QColor(160, 160, 160);
}

QColor StatusLamp::BorderColor() const
{
    switch (m_state) {
    case State::Lit: return QColor(0, 192, 0);
    case State::Error: return QColor(192, 0, 0);
    case State::Off: break;
    }
    return QColor(128, 128, 128);
}

void StatusLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The diameter is the shorter side minus 3, which leaves room for the 2-pixel pen, so a 22 by
    // 22 widget draws a 19-pixel circle.
    const qreal edge = qMin(width(), height()) - 3;
    const QRectF circle((width() - edge) / 2.0, (height() - edge) / 2.0, edge, edge);
    painter.setPen(QPen(BorderColor(), 2));
    // The gradient centre sits a fifth of the diameter up and to the left, which puts the lighter
    // spot toward the top-left.
    QRadialGradient shine(circle.center() - QPointF(edge / 5, edge / 5), edge * 0.7);
    shine.setColorAt(0, FillColor().lighter(150));
    shine.setColorAt(1, FillColor());
    painter.setBrush(shine);
    painter.drawEllipse(circle);
}
