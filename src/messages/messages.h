#pragma once
// Numbered message table in English and Japanese, and placeholder expansion.
//
// Every user-visible text comes from this table by number. Code names a
// message by its constant in namespace Msg (messages/message_ids.h, generated
// from resources/message_names.tsv), such as LoadMessage(Msg::PortError).

#include "messages/message_ids.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

enum class Language { English, Japanese };

// Expansion of a text stops after this many placeholder passes; whatever is
// left stays literal. An argument that contains its own placeholder (such as
// a short path "C:\PROGRA~1" passed as argument 1) would otherwise never end.
constexpr int kMaxPlaceholderPasses = 1000;

// Text of message id in the active language with its placeholders expanded:
// "~1".."~9" argument n (empty when n is 0 or beyond the list), "~c"/"~C"
// CR LF, "~t"/"~T" TAB, any other "~x" removed, a lone trailing "~" removed.
// Every pass restarts at the first "~", so placeholders inside arguments are
// expanded too. An unknown id gives the empty text.
QString LoadMessage(int id, const QStringList &args = {});

// The expansion LoadMessage applies, on any text.
QString ExpandPlaceholders(const QString &text, const QStringList &args = {});

// Message Msg::UserProgramTitle, the program title used on start-up message boxes.
QString UserProgramTitle();

// The language in use. Until SetLanguage is called it follows the system:
// Japanese when the system locale's language is Japanese, English otherwise.
Language ActiveLanguage();
void SetLanguage(Language language);

// Drops a SetLanguage choice: the language follows the system again.
void ClearLanguageOverride();

// Japanese for a Japanese locale, English for any other.
Language LanguageForLocale(const QLocale &locale);

// The language the system locale asks for.
Language SystemLanguage();

// Reads the value of a "--lang" option: "en" or "ja" (any letter case).
// Returns false and leaves *out unchanged for anything else.
bool ParseLanguageOption(const QString &text, Language *out);

// Raw table access: the unexpanded text of id in the given language.
// *found (when given) tells whether the id exists.
QString MessageText(Language language, int id, bool *found = nullptr);

// Every message number of a language, ascending.
QList<int> MessageNumbers(Language language);
