#pragma once
// Message boxes and modal dialogs go through one replaceable object, so the
// windows can be driven by tests without a box ever blocking.

#include <QString>

class QDialog;
class QWidget;

enum class AskIcon { None, Information, Question, Warning, Error };

class UserAsker
{
public:
    virtual ~UserAsker() = default;
    // A box with an OK button.
    virtual void Tell(QWidget *parent, const QString &text, const QString &title,
                      AskIcon icon) = 0;
    // A box with Yes and No buttons; true for Yes. Yes is the default button
    // (Enter) unless `defaultNo` is set, as for questions whose Yes erases
    // something on the instrument.
    virtual bool AskYesNo(QWidget *parent, const QString &text, const QString &title,
                          AskIcon icon, bool defaultNo = false) = 0;
    // Shows a dialog modally and returns its result code.
    virtual int Exec(QDialog &dialog) = 0;
    // The short warning sound of a refused key.
    virtual void Beep() = 0;
};

// The asker in use: message boxes of the platform unless SetAsker installed
// another one. SetAsker(nullptr) goes back to the platform's boxes; the caller
// keeps ownership of what it installs.
UserAsker &Asker();
void SetAsker(UserAsker *asker);
