/*
 * Routes message boxes, yes/no questions, modal dialogs and beeps through one replaceable
 * clsAsker. Asker() hands out the object last given to SetAsker, or a PlatformAsker that shows Qt
 * message boxes when none is set.
 */
#include "app/shell/asker.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// Error maps to the critical icon. None, and any value not listed, gives no icon.
QMessageBox::Icon BoxIcon(AskIcon icon)
{
    switch (icon) {
    case AskIcon::Information: return QMessageBox::Information;
    case AskIcon::Question: return QMessageBox::Question;
    case AskIcon::Warning: return QMessageBox::Warning;
    case AskIcon::Error: return QMessageBox::Critical;
    case AskIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Message texts end lines with CR LF; the box wants plain line feeds.
QString BoxText(const QString &text)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return plain;
}

class PlatformAsker final : public clsAsker
{
public:
    void Tell(QWidget *parent, const QString &text, const QString &title, AskIcon icon) override
    {
        QMessageBox box(BoxIcon(icon), title, BoxText(text), QMessageBox::Ok, parent);
        box.exec();
    }

    bool AskYesNo(QWidget *parent, const QString &text, const QString &title,
                  AskIcon icon) override
    {
        QMessageBox box(BoxIcon(icon), title, BoxText(text), QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::Yes);
        // Any result other than Yes counts as no, including a box closed without a choice.
        return box.exec() == QMessageBox::Yes;
    }

    int Exec(QDialog &dialog) override { return dialog.exec(); }

    void Beep() override { QApplication::beep(); }
};

clsAsker *g_asker = nullptr;

} // namespace

clsAsker &Asker()
{
    static PlatformAsker platform;
    // Passing null to SetAsker falls back to the platform asker.
    return g_asker ? *g_asker : platform;
}

void SetAsker(clsAsker *asker)
{
    g_asker = asker;
}
