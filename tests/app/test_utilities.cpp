/*
 * Table-driven checks of the key and text filters: IsIdKey and IsTextKey are compared with a
 * per-key table and then with the whole printable ASCII range, IsTextString and IsAllDigits with
 * string cases that include empty and non-ASCII input, and DashIfBlank with pairs of text and
 * kind. Each loop streams the failing input into its message, so one bad row names itself.
 */
#include "app/utilities.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    int key;
    bool id;   // IsIdKey
    bool text; // IsTextKey
};

// One row per key code: what each key filter answers.
const KeyCase kKeyCases[] = {
    {8, true, true},      // backspace
    {'a', true, true},    {'z', true, true},    {'A', true, true},   {'Z', true, true},
    {'0', true, true},    {'9', true, true},    {' ', true, true},
    {'-', true, true},
    {'*', true, false},
    {'_', false, true},   {'/', false, true},   {'>', false, true},  {'<', false, true},
    {'{', false, false},  {'~', false, false},  {'.', false, false}, {',', false, false},
    {'@', false, false},  {'[', false, false},  {'`', false, false}, {'|', false, false},
    {0, false, false},    {7, false, false},    {9, false, false},   {13, false, false},
    {27, false, false},   {31, false, false},   {127, false, false},
    {0xE9, false, false}, // e with acute accent
    {0x65E5, false, false}, // a CJK character
    {-1, false, false},
};

// Every row is checked against both filters, so one key code can fail on one filter and pass on
// the other; the streamed text names the filter and the key.
TEST(KeyFilters, AnswerPerKeyCode)
{
    for (const KeyCase &c : kKeyCases) {
        EXPECT_EQ(IsIdKey(c.key), c.id) << "IsIdKey(" << c.key << ")";
        EXPECT_EQ(IsTextKey(c.key), c.text) << "IsTextKey(" << c.key << ")";
    }
}

// The expected set is rebuilt from character ranges rather than taken from the table; for example
// '*' (42) is true here and '_' (95) is false, the reverse of IsTextKey.
TEST(KeyFilters, IsIdKeyAcceptsExactlyLettersDigitsSpaceStarDash)
{
    // Walk the whole printable range, so a stray range check shows up.
    for (int key = 32; key < 127; ++key) {
        const bool expected = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')
                              || (key >= '0' && key <= '9') || key == ' ' || key == '*' || key == '-';
        EXPECT_EQ(IsIdKey(key), expected) << key;
    }
}

TEST(KeyFilters, IsTextKeyAcceptsExactlyLettersDigitsSpaceAndDashUnderscoreSlashAngles)
{
    // Walk the whole printable range; the expected set is written out here,
    // not taken from IsTextString, which shares its character test.
    for (int key = 32; key < 127; ++key) {
        const bool expected = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')
                              || (key >= '0' && key <= '9') || key == ' ' || key == '-' || key == '_'
                              || key == '/' || key == '>' || key == '<';
        EXPECT_EQ(IsTextKey(key), expected) << key;
        // A one-character string must get the same answer as its key, which ties IsTextString to
        // IsTextKey over 32 to 126.
        EXPECT_EQ(IsTextString(QString(QChar(key))), expected) << key;
    }
}

// The empty string counts as text; a tab, '*', '.', '~' or any non-ASCII character makes the whole
// string fail.
TEST(TextChecks, IsTextString)
{
    struct Case
    {
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {"", true},
        {"AB-12_/<> xyz", true},
        {"   ", true},
        {"STATION 01", true},
        {"A*B", false},
        {"A~", false},
        {"A.B", false},
        {"A\tB", false},
        {QString::fromUtf8("\xC3\x84" "B"), false},     // A with diaeresis
        {QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), false}, // CJK
        {QString::fromUtf8("\xEF\xBC\x91"), false},     // full-width digit one
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsTextString(c.text), c.expected) << c.text.toStdString();
}

// Only ASCII 0 to 9 count: signs, spaces, a decimal point and non-ASCII digits fail, and the empty
// string passes.
TEST(TextChecks, IsAllDigits)
{
    struct Case
    {
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {"", true},
        {"0", true},
        {"0123456789", true},
        {"12a", false},
        {" 1", false},
        {"1 ", false},
        {"-1", false},
        {"+1", false},
        {"1.5", false},
        {QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"), false}, // full-width digits
        {QString::fromUtf8("\xD9\xA3"), false},                 // Arabic-Indic digit three
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsAllDigits(c.text), c.expected) << c.text.toStdString();
}

// Blank text becomes dashes whose count follows kind: 0 and 1 give 16, 2 and 3 give 20, and 4 and
// -1 give an empty string. Text with content is trimmed at both ends and keeps its inner spaces
// under any kind shown, such as 7 or 5.
TEST(TextChecks, DashIfBlank)
{
    struct Case
    {
        QString text;
        int kind;
        QString expected;
    };
    const QString dashes16(16, QLatin1Char('-'));
    const QString dashes20(20, QLatin1Char('-'));
    const Case cases[] = {
        {"   ", 2, dashes20},
        {"  AB  ", 0, "AB"},
        {"", 0, dashes16},
        {"", 1, dashes16},
        {"", 2, dashes20},
        {" ", 3, dashes20},
        {"", 4, ""},
        {"  ", -1, ""},
        {" A B ", 0, "A B"},
        {"XY", 7, "XY"},
        {"  x ", 5, "x"},
        {"0123456789ABCDEFGHIJ", 2, "0123456789ABCDEFGHIJ"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DashIfBlank(c.text, c.kind), c.expected)
            << "'" << c.text.toStdString() << "' kind " << c.kind;
}

} // namespace
