#include "ui/common/asker.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// Lines of a question's leading list shown in the box itself.
constexpr int LongListLines = 16;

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

class PlatformAsker final : public UserAsker
{
public:
    void Tell(QWidget *parent, const QString &text, const QString &title, AskIcon icon) override
    {
        QMessageBox box(BoxIcon(icon), title, BoxText(text), QMessageBox::Ok, parent);
        box.exec();
    }

    bool AskYesNo(QWidget *parent, const QString &text, const QString &title,
                  AskIcon icon, bool defaultNo) override
    {
        QMessageBox box(BoxIcon(icon), title, BoxText(text), QMessageBox::Yes | QMessageBox::No, parent);
        // A long list before the question (a change preview) goes into the
        // box's scrollable details, its first lines stay in view.
        const QString plain = BoxText(text);
        const int split = plain.lastIndexOf(QLatin1String("\n\n"));
        if (split > 0 && plain.left(split).count(QLatin1Char('\n')) >= LongListLines) {
            const QString list = plain.left(split);
            const QStringList head = list.split(QLatin1Char('\n')).mid(0, LongListLines - 1);
            box.setText(head.join(QLatin1Char('\n')) + QStringLiteral("\n\u2026") + plain.mid(split));
            box.setDetailedText(list);
        }
        box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }

    int Exec(QDialog &dialog) override { return dialog.exec(); }

    void Beep() override { QApplication::beep(); }
};

UserAsker *g_asker = nullptr;

} // namespace

UserAsker &Asker()
{
    static PlatformAsker platform;
    return g_asker ? *g_asker : platform;
}

void SetAsker(UserAsker *asker)
{
    g_asker = asker;
}
