#pragma once
// Key filters and text checks shared by the windows' input handlers.
// Key filters take the character code of a typed key (8 = backspace) and
// return true when the key is allowed; handlers drop a key that fails.

#include <QString>

// Backspace, or a letter A-Z/a-z, a digit, a space, "*" or "-".
bool IsIdKey(int keyCode);

// Backspace, or a letter, a digit, a space, "-", "_", "/", ">" or "<".
bool IsTextKey(int keyCode);

// Every character is a letter, a digit, a space, "-", "_", "/", ">" or "<"
// (letters and digits are the ASCII ones). The empty text passes.
bool IsTextString(const QString &text);

// Every character is "0".."9". The empty text passes.
bool IsAllDigits(const QString &text);

// The text without leading and trailing blanks; when nothing is left,
// 16 "-" for kinds 0 and 1, 20 "-" for kinds 2 and 3, the empty text for
// any other kind.
QString DashIfBlank(const QString &text, int kind);
