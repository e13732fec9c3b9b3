/*
 * The lamp holds one of three states, Off by default, and reports fill and border colours for it.
 * It asks for a 22-pixel square and accepts 16.
 */
#pragma once
// A round status lamp: a filled circle with a darker border.

#include <QColor>
#include <QWidget>

class StatusLamp : public QWidget
{
    Q_OBJECT
public:
    enum class State { Off, Lit, Error };

    explicit StatusLamp(QWidget *parent = nullptr);

    State LampState() const { return m_state; }
    void LampState(State state);

    QColor FillColor() const;
    QColor BorderColor() const;

    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    State m_state = State::Off;
};
