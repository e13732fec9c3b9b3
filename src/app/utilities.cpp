/*
 * Key filters and text checks for input handlers. Both key filters accept backspace first, reject
 * codes outside a printable range, then test the character class; the string checks apply the same
 * classes to every character of a text.
 */
#include "app/utilities.h"

namespace {

constexpr int kBackspace = 8;

bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }

// The character set of station names and other free texts sent to the
// instrument.
bool IsTextChar(int c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == ' ' || c == '-' || c == '_' || c == '/'
           || c == '>' || c == '<';
}

} // namespace

bool IsIdKey(int keyCode)
{
    if (keyCode == kBackspace)
        return true;
    // Codes above 'z' are rejected here, so '{' fails before the class test.
    if (keyCode < ' ' || keyCode > 'z')
        return false;
    return IsAsciiLetter(keyCode) || IsAsciiDigit(keyCode) || keyCode == ' ' || keyCode == '*'
           || keyCode == '-';
}

bool IsTextKey(int keyCode)
{
    if (keyCode == kBackspace)
        return true;
    if (keyCode < ' ' || keyCode > '~')
        return false;
    return IsTextChar(keyCode);
}

bool IsTextString(const QString &text)
{
    for (const QChar ch : text) {
        // The ASCII-only comparisons make any non-ASCII character, accented letters included, fail
        // the whole text.
        if (!IsTextChar(ch.unicode()))
            return false;
    }
    return true;
}

bool IsAllDigits(const QString &text)
{
    for (const QChar ch : text) {
        if (!IsAsciiDigit(ch.unicode()))
            return false;
    }
    return true;
}

QString DashIfBlank(const QString &text, int kind)
{
    // Blanks are spaces; other whitespace is part of the text.
    int first = 0;
    int last = text.size();
    // Only spaces are stripped: "  AB " gives "AB", while "\t" has no spaces to strip and comes
    // back unchanged.
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    const QString trimmed = text.mid(first, last - first);
    if (!trimmed.isEmpty())
        return trimmed;
    // Reached only when the text was empty or all spaces.
    switch (kind) {
    case 0:
    case 1:
        return QString(16, QLatin1Char('-'));
    case 2:
    case 3:
        return QString(20, QLatin1Char('-'));
    default:
        return QString();
    }
}
