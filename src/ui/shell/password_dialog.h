#pragma once
// The password gate between start-up and the main window.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class frmPassword : public QDialog
{
    Q_OBJECT
public:
    // `openMainWindow` is called once when the password matched.
    explicit frmPassword(std::function<void()> openMainWindow, QWidget *parent = nullptr);

    QLineEdit *txtPass = nullptr;
    QLabel *lblPass = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    std::function<void()> m_openMainWindow;
};
