#pragma once
// The start-up window: product title, part number and company. It closes by
// itself after 2.5 seconds.

#include <QDialog>
#include <QTimer>

class QFrame;
class QLabel;

class frmOpen : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DisplayMilliseconds = 2500;

    explicit frmOpen(QWidget *parent = nullptr);

    // Display time; tests shorten it.
    int Interval() const { return tmrTimer.interval(); }
    void Interval(int milliseconds) { tmrTimer.setInterval(milliseconds); }

    QLabel *lblTitle = nullptr;
    QLabel *lblPCs = nullptr;
    QLabel *lblTM = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCompany = nullptr;
    QLabel *lblNotice = nullptr;
    QLabel *imgLogo = nullptr;
    QFrame *fraOpen = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnTimer();

    QTimer tmrTimer;
};

// "P.No." with the program part number of the active language.
QString PartNumberText();
// The company named on the splash window and in the configuration header.
QString CompanyText();
// The program's logo, drawn at the given edge length.
class QPixmap;
QPixmap ProgramLogo(int size);
