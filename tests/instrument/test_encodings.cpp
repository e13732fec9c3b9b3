// Value encodings: hex singles, number texts and patterns, wire fields,
// levels, gas blocks, readings, captions, step rounding, interval codes.
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <limits>
#include <stdexcept>

TEST(HexSingle, EncodesMostSignificantByteFirstAndReadsBack)
{
    struct Case
    {
        float value;
        const char *hex;
    };
    const Case cases[] = {
        {1.0f, "3F800000"},   {-101.0f, "C2CA0000"}, {0.0f, "00000000"},
        {-0.0f, "80000000"},  {0.5f, "3F000000"},    {100.0f, "42C80000"},
        {0.1f, "3DCCCCCD"},   {-2.5f, "C0200000"},   {1e-45f, "00000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(SingleToHex(c.value), QString::fromLatin1(c.hex));
        bool ok = false;
        const float back = HexToSingle(QString::fromLatin1(c.hex), &ok);
        EXPECT_TRUE(ok);
        // Comparing through SingleToHex instead of by float equality is what checks the sign bit,
        // because 0.0f == -0.0f holds even when the sign of zero is lost.
        EXPECT_EQ(SingleToHex(back), QString::fromLatin1(c.hex));  // bit-exact, sign of zero too
        // This read uses the overload without ok, and lower-case digits must give the same value
        // as upper-case ones.
        EXPECT_EQ(HexToSingle(QString::fromLatin1(c.hex).toLower()), c.value);
    }
}

// Per these cases, HexToSingle reads the first eight characters as four byte pairs. A missing or
// unreadable pair contributes a zero byte, yet the value is still built from the rest. In every
// such case ok is set false, and that includes text whose first eight characters are valid but
// which has more after them.
TEST(HexSingle, MalformedTextCountsMissingOrBadBytesAsZero)
{
    struct Case
    {
        const char *text;
        float value;
    };
    const Case cases[] = {
        {"3F80", 1.0f},          // bytes 3 and 4 missing
        {"3F8000", 1.0f},
        {"ZZ800000", std::numeric_limits<float>::min()},  // bad first byte -> 00800000
        {"+F800000", std::numeric_limits<float>::min()},  // a sign is not a hex digit
        {"", 0.0f},
        {"3F800000FF", 1.0f},    // extra characters are not read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // ok starts true so that HexToSingle must actively clear it on bad text rather than simply
        // leave it alone.
        bool ok = true;
        EXPECT_EQ(HexToSingle(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_FALSE(ok);
    }
}

// Only the low byte is kept, so 0x1FF gives "FF" and not "1FF". Values below 16 get a leading
// zero.
TEST(HexSingle, PadHexByteGivesTwoUpperCaseDigits)
{
    EXPECT_EQ(PadHexByte(0), QStringLiteral("00"));
    EXPECT_EQ(PadHexByte(5), QStringLiteral("05"));
    EXPECT_EQ(PadHexByte(0xAB), QStringLiteral("AB"));
    EXPECT_EQ(PadHexByte(0x1FF), QStringLiteral("FF"));
}

// IsNumeric and ToNumber are checked against one table, so they must accept exactly the same
// texts. Surrounding blanks, tabs and CR, leading zeros, a bare leading or trailing point and an
// exponent are accepted. Commas, inner blanks, hex prefixes, the words inf and nan, and a value
// too large for a double (1e999) are rejected, and ToNumber then returns 0.
TEST(NumberText, IsNumericAndToNumberShareOneRule)
{
    struct Case
    {
        const char *text;
        bool numeric;
        double value;
    };
    const Case cases[] = {
        {"0", true, 0},          {"12.5", true, 12.5},   {" 7 ", true, 7},
        {"-3", true, -3},        {"+4.25", true, 4.25},  {".5", true, 0.5},
        {"5.", true, 5},         {"1e3", true, 1000},    {"2.5E-1", true, 0.25},
        {"00100", true, 100},    {"\t-0.05\r", true, -0.05},
        {"", false, 0},          {"   ", false, 0},      {"-", false, 0},
        {".", false, 0},         {"1e", false, 0},       {"e5", false, 0},
        {"1,5", false, 0},       {"1 000", false, 0},    {"12a", false, 0},
        {"&H10", false, 0},      {"0x10", false, 0},     {"inf", false, 0},
        {"nan", false, 0},       {"1e999", false, 0},    {"--1", false, 0},
        {"1.2.3", false, 0},     {"*****", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumeric(QString::fromLatin1(c.text)), c.numeric);
        // ok starts at the opposite of the expected answer, so ToNumber has to write it whether
        // the text is a number or not.
        bool ok = !c.numeric;
        EXPECT_DOUBLE_EQ(ToNumber(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.numeric);
    }
}

namespace {

// The number grammar written out rule by rule: an optional sign, digits with
// an optional point (at least one digit in all), an optional exponent mark
// with an optional sign and at least one digit, nothing else.
bool IsNumberByGrammar(const std::string &t)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    // digits counts the digits on both sides of the point together, so ".5" and "5." pass while a
    // lone "." fails the check below.
    int digits = 0;
    for (; i < t.size() && digit(t[i]); ++i)
        ++digits;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && digit(t[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" fail
    // while "1e5" and "2.5E-1" pass.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        int exponentDigits = 0;
        for (; i < t.size() && digit(t[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // Anything left over, such as a second point, a second sign or a trailing letter, fails the
    // text. The grammar does not skip blanks, and the generated texts below contain none.
    return i == t.size();
}

} // namespace

TEST(NumberText, EveryShortTextIsANumberExactlyWhenTheGrammarSaysSo)
{
    // Every text of up to five characters over the characters a number is
    // made of, and a few that it is not.
    const std::string alphabet = "15+-.eEx";
    // texts grows one length at a time. The range from start to end holds the strings of the
    // current length, and each of them is extended by every alphabet character. This gives 1 + 8 +
    // 64 + 512 + 4096 + 32768 = 37449 texts.
    std::vector<std::string> texts{""};
    for (std::size_t start = 0, length = 0; length < 5; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i) {
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        }
        start = end;
    }
    int numbers = 0;
    for (const std::string &text : texts) {
        // Qt's own reading of the text gives the value; one out of range
        // ("5e555") is not a number either.
        bool read = false;
        const double byQt = QByteArray::fromStdString(text).toDouble(&read);
        // A text is expected to be a number only when the grammar accepts it and Qt reads it to a
        // finite double. Checking both read and isfinite rejects an out-of-range exponent however
        // Qt reports it.
        const bool expected = IsNumberByGrammar(text) && read && std::isfinite(byQt);
        bool ok = !expected;
        const double value = ToNumber(QString::fromLatin1(text.data(), qsizetype(text.size())), &ok);
        // ASSERT stops at the first mismatch so one wrong rule does not print thousands of
        // messages. The streamed text names the offending input.
        ASSERT_EQ(ok, expected) << text;
        if (expected) {
            ++numbers;
            ASSERT_EQ(value, byQt) << text;
        } else {
            ASSERT_EQ(value, 0) << text;
        }
    }
    // A lower bound on the count of accepted texts keeps the loop from passing with almost nothing
    // checked.
    EXPECT_GT(numbers, 500);
}

// ParseHexNumber accepts an optional "&H" or "&h" prefix, surrounding blanks, and one to eight hex
// digits. Eight digits fill a qint32, so "FFFFFFFF" gives -1. A sign, a "0x" prefix, a ninth digit
// or an empty digit run makes it return false.
TEST(NumberText, ParseHexNumberReadsUpToEightDigits)
{
    struct Case
    {
        const char *text;
        bool ok;
        qint32 value;
    };
    const Case cases[] = {
        {"0", true, 0},          {"1F", true, 31},            {"&H1f", true, 31},
        {"&h00FF", true, 255},   {" 0010 ", true, 16},        {"FFFF", true, 65535},
        {"FFFFFFFF", true, -1},  {"7FFFFFFF", true, 0x7FFFFFFF},
        {"", false, 0},          {"&H", false, 0},            {"123456789", false, 0},
        {"G1", false, 0},        {"-1", false, 0},            {"0x10", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 12345 is a sentinel: after a failed parse the output must still hold it, which shows
        // that ParseHexNumber writes the value only on success.
        qint32 value = 12345;
        EXPECT_EQ(ParseHexNumber(QString::fromLatin1(c.text), &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

// FormatSingle rounds half away from zero on the shown digits, judged on the float's shortest
// decimal form rather than its exact binary value. 2.675f and 1.005f still round up. A negative
// result that rounds to zero loses its sign, so -0.04 gives "0.0". "#" drops a lone leading zero
// (".5"), while "0" forces digits ("003"). An empty pattern gives the shortest form.
TEST(NumberPattern, RoundsHalfAwayFromZeroOnTheShownDigits)
{
    struct Case
    {
        float value;
        const char *pattern;
        const char *text;
    };
    const Case cases[] = {
        {12.5f, "#0.0", "12.5"},     {12.5f, "#0", "13"},         {13.5f, "#0", "14"},
        {0.15f, "#0.0", "0.2"},      {0.25f, "#0.0", "0.3"},      {2.675f, "#0.00", "2.68"},
        {1.005f, "#0.00", "1.01"},   {99.96f, "#0.0", "100.0"},   {9.999f, "#0.00", "10.00"},
        {0.0f, "#0.000", "0.000"},   {0.4f, "#0", "0"},           {1234567.0f, "#0", "1234567"},
        {-1.25f, "#0.0", "-1.3"},    {-0.04f, "#0.0", "0.0"},     {-0.0f, "#0", "0"},
        {0.5f, "#.0", ".5"},         {3.0f, "000", "003"},        {1e-7f, "#0.000000000", "0.000000100"},
        {123.456f, "#0.000000000", "123.456000000"},
        {0.1f, "", "0.1"},           {100.0f, "", "100"},         {-2.5f, "", "-2.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.pattern);
        EXPECT_EQ(FormatSingle(c.value, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.text));
    }
    // Doubles round on their own shortest form.
    EXPECT_EQ(FormatNumber(2.675, QStringLiteral("#0.00")), QStringLiteral("2.68"));
    // 1e15 + 0.5 is exactly representable as a double, so rounding half away from zero gives the
    // last digit 1. A float could not hold this value.
    EXPECT_EQ(FormatNumber(1e15 + 0.5, QStringLiteral("#0")), QStringLiteral("1000000000000001"));
    // The twelve decimals of the input are rounded down to the nine the pattern shows.
    EXPECT_EQ(FormatNumber(0.123456789012, QStringLiteral("#0.000000000")), QStringLiteral("0.123456789"));
}

// DecimalsPattern(p) gives "#0" and, for p from 1 to 9, a point followed by p zeros. Any p outside
// 0..9, including -101, gives an empty string. CountDecimals counts every character after the
// first point. Trailing zeros therefore count ("0.050" gives 3), and so does a later point
// ("1.2.3" gives 3).
TEST(NumberPattern, DecimalsPatternAndCountDecimals)
{
    const char *patterns[] = {"#0", "#0.0", "#0.00", "#0.000", "#0.0000", "#0.00000",
                              "#0.000000", "#0.0000000", "#0.00000000", "#0.000000000"};
    for (int p = 0; p <= 9; ++p)
        EXPECT_EQ(DecimalsPattern(qint16(p)), QString::fromLatin1(patterns[p])) << p;
    for (int p : {-1, 10, -101})
        EXPECT_EQ(DecimalsPattern(qint16(p)), QString()) << p;

    struct Case
    {
        const char *text;
        qint16 decimals;
    };
    const Case cases[] = {{"0.05", 2}, {"5", 0}, {"0.050", 3}, {"5.", 0},
                          {"", 0},     {"1.2.3", 3}, {" 0.5", 1}, {".1", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(CountDecimals(QString::fromLatin1(c.text)), c.decimals) << c.text;
}

// FormatField rounds to p decimals and right-aligns the text in five characters. Any negative
// value, even -0.5, and infinities and NaN become five stars. A p of 4 or -101 is shown with no
// decimals, so 7.6 gives "8". Rounding may lengthen the text and still fit: 99.99 at one decimal
// is "100.0". FieldFits agrees that all of these fit.
TEST(WireField, FormatFieldIsFiveCharactersRightAligned)
{
    struct Case
    {
        float value;
        qint16 p;
        const char *text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {12.5f, 1, " 12.5"},   {99999.0f, 0, "99999"}, {-1.0f, 1, "*****"},
        {-0.5f, 0, "*****"},   {-101.0f, 2, "*****"},  {0.0f, 2, " 0.00"},
        {5.0f, 0, "    5"},    {1.25f, 1, "  1.3"},    {0.15f, 1, "  0.2"},
        {99.99f, 1, "100.0"},  {7.0f, 4, "    7"},     {7.6f, -101, "    8"},
        {9.9994f, 3, "9.999"}, {0.005f, 2, " 0.01"},   {inf, 0, "*****"},
        {-inf, 2, "*****"},    {std::numeric_limits<float>::quiet_NaN(), 1, "*****"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " p=" << c.p);
        EXPECT_EQ(FormatField(c.value, c.p), QString::fromLatin1(c.text));
        EXPECT_TRUE(FieldFits(c.value, c.p));
    }
}

// A text longer than five characters is returned whole, and FieldFits reports false. Rounding
// alone can push a value past the width: 9.9996 at three decimals becomes "10.000", and 99999.5 at
// none becomes "100000".
TEST(WireField, ANumberLongerThanTheFieldIsNeverCut)
{
    struct Case
    {
        float value;
        qint16 p;
        const char *text;
    };
    const Case cases[] = {
        {123456.0f, 0, "123456"}, {1234.5f, 3, "1234.500"}, {25.0f, 3, "25.000"},
        {9.9996f, 3, "10.000"},   {99999.5f, 0, "100000"},  {1000.0f, 2, "1000.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " p=" << c.p);
        EXPECT_EQ(FormatField(c.value, c.p), QString::fromLatin1(c.text));
        EXPECT_FALSE(FieldFits(c.value, c.p));
    }
}

// Numeric text gives its value, trimmed as in ToNumber. Otherwise the listed words are matched
// ignoring case and blanks, and several spellings map to one value: "WAR" and "warning" give -103,
// "ALA", "ALR" and "alarm" give -104. Empty text, unknown words and short forms such as "AL" or
// "wa" all give -101.
TEST(Levels, ParseLevelReadsNumbersAndSpecialWords)
{
    struct Case
    {
        const char *text;
        float value;
    };
    const Case cases[] = {
        {"12.5", 12.5f},   {" 7 ", 7.0f},      {"-101", -101.0f}, {"1e2", 100.0f},
        {"warning", -103}, {"WAR", -103},      {"  Warning ", -103}, {"over", -107},
        {"OVER", -107},    {"ALR", -104},      {"alarm", -104},   {"ALA", -104},
        {" Alarm ", -104}, {"AL", -101},       {"Stel", -105},
        {"twa", -106},     {"normal", -102},   {"", -101},        {"   ", -101},
        {"abc", -101},     {"wa", -101},       {"*****", -101},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseLevel(QString::fromLatin1(c.text)), c.value) << c.text;
}

// The block has a fixed layout: ten name characters, a separator, five for full scale, five for
// resolution, then the unit, with each field trimmed. The point count follows from the resolution,
// so 0.5 gives 1 and 0.05 gives 2. Applying a block also sets the enable and point change flags.
TEST(GasBlock, FillsAChannelFromTheBlock)
{
    clsInstrument r;
    //                         name(10)    sep fs(5)  res(5)  unit(4)
    ApplyGasBlock(QStringLiteral("CH4       ,100.0  0.5%LEL"), r, 0);
    EXPECT_EQ(r.GasName(0), QStringLiteral("CH4"));
    EXPECT_TRUE(r.GasEnabled(0));
    EXPECT_EQ(r.GasFullScale(0), 100.0f);
    EXPECT_EQ(r.GasDesit(0), 0.5f);
    EXPECT_EQ(r.GasPoint(0), 1);
    EXPECT_EQ(r.GasUnit(0), QStringLiteral("%LEL"));
    EXPECT_TRUE(r.Change_GasEnable(0));
    EXPECT_TRUE(r.Change_GasPoint(0));

    ApplyGasBlock(QStringLiteral("  H2S     ,  200 0.05ppm "), r, 2);
    EXPECT_EQ(r.GasName(2), QStringLiteral("H2S"));
    EXPECT_EQ(r.GasFullScale(2), 200.0f);
    EXPECT_EQ(r.GasDesit(2), 0.05f);
    EXPECT_EQ(r.GasPoint(2), 2);
    EXPECT_EQ(r.GasUnit(2), QStringLiteral("ppm"));

    // All stars: no gas on the channel.
    ApplyGasBlock(QString(25, '*'), r, 0);
    EXPECT_EQ(r.GasName(0), QString());
    EXPECT_FALSE(r.GasEnabled(0));
    EXPECT_EQ(r.GasFullScale(0), -101.0f);
    EXPECT_EQ(r.GasDesit(0), 0.0f);
    EXPECT_EQ(r.GasPoint(0), -101);
    EXPECT_EQ(r.GasUnit(0), QString());
}

// When the scale or resolution is not a number, or the block is too short, ApplyGasBlock throws
// std::invalid_argument before writing anything. The channel keeps its old values and no change
// flag is raised. Only 25 stars counts as the empty block.
TEST(GasBlock, NonNumericScaleOrResolutionThrowsAndChangesNothing)
{
    const char *blocks[] = {
        "CH4       ,1O0.0  0.5%LEL",  // letter O in the full scale
        "CH4       ,100.0  x.5%LEL",
        "CH4       ,*****  0.5%LEL",
        "CH4       ,",                 // cut short
        "",
        "************************",    // 24 stars is not the empty block
    };
    for (const char *block : blocks) {
        SCOPED_TRACE(block);
        clsInstrument r;
        ApplyGasBlock(QStringLiteral("O2        , 25.0  0.1VOL%"), r, 1);
        // Clearing the flags after the first, valid block is what lets the check below show that
        // the throwing call set none.
        r.ClearChangeFlags();
        EXPECT_THROW(ApplyGasBlock(QString::fromLatin1(block), r, 1), std::invalid_argument);
        EXPECT_EQ(r.GasName(1), QStringLiteral("O2"));
        EXPECT_EQ(r.GasFullScale(1), 25.0f);
        EXPECT_EQ(r.GasUnit(1), QStringLiteral("VOL%"));
        EXPECT_FALSE(r.Change_GasEnable(1));
    }
}

// Each code maps to a fixed word. FormatReading shows that word for any decimals and either
// conversion setting, so special codes are never scaled or rounded. Some codes share a word, as
// 56797 and -121 both give "*****".
TEST(Readings, EverySpecialValueShowsItsWord)
{
    struct Case
    {
        float value;
        const char *text;
    };
    const Case cases[] = {
        {56797, "*****"},      {-121, "*****"},      {65287, "?????"},     {-118, "?????"},
        {65535, "-----"},      {-101, "-----"},      {-102, "NORMAL"},     {-103, "WARNING"},
        {-104, "ALARM"},       {-105, "STEL"},       {-106, "TWA"},        {-107, "OVER"},
        {-170, "CAL ON"},      {-171, "CAL OFF"},    {-172, "CLEAR"},      {-173, "LEL"},
        {-174, "ppm"},         {-175, "vol"},        {-176, "ELE ON"},     {-177, "ELE OFF"},
        {-180, "AIR"},         {-130, "Fail(Air)"},  {-131, "Fail(Span)"}, {-132, "Fail(Sen.)"},
        {-133, "Fail(Com.)"},  {-134, "Fail(Ram)"},  {-135, "Fail(Rom)"},  {-136, "Fail(Ext.)"},
        {-150, "Fail(ALK.)"},  {-151, "Fail(NIMH)"}, {-152, "Fail(FLOW)"}, {-153, "Fail(RAM)"},
        {-154, "Fail(ROM)"},   {-155, "Fail(FRAM)"}, {-156, "Fail(FLA.)"}, {-157, "Fail(CLO.)"},
        {-178, "CAT ON"},      {-179, "CAT OFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SpecialValueText(c.value), QString::fromLatin1(c.text));
        for (qint16 decimals : {0, 2, 3, 7, -101})
            for (bool convert : {false, true})
                EXPECT_EQ(FormatReading(c.value, decimals, convert), QString::fromLatin1(c.text));
    }
    // Neighbours of special values are ordinary numbers.
    for (float v : {-100.0f, -108.0f, -169.0f, -181.0f, 65534.0f, -101.5f})
        EXPECT_EQ(SpecialValueText(v), QString()) << v;
}

// Ordinary values are rounded half away from zero to the given decimals. A decimals value of 5 or
// -1 falls back to none, so 1.5 shows as "2". With convert set, the value is first multiplied by
// the conversion factor: 100 × 0.05 = 5, and 30 × 0.05 = 1.5 shows as "1.50". A value above 65535
// is still an ordinary number.
TEST(Readings, OrdinaryValuesUseTheirDecimalsAndOptionalConversion)
{
    struct Case
    {
        float value;
        qint16 decimals;
        bool convert;
        const char *text;
    };
    const Case cases[] = {
        {12.345f, 2, false, "12.35"}, {20.9f, 1, false, "20.9"},  {5.0f, 0, false, "5"},
        {1.5f, 5, false, "2"},        {1.5f, -1, false, "2"},      {0.0f, 3, false, "0.000"},
        {-5.0f, 0, false, "-5"},      {100.0f, 0, true, "5"},      {30.0f, 2, true, "1.50"},
        {65535.0f * 2, 0, false, "131070"},
    };
    // The conversion factor is process-wide state, and the expected texts above depend on its
    // starting value of 0.05.
    ASSERT_EQ(ConversionFactor(), 0.05f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " d=" << c.decimals << " c=" << c.convert);
        EXPECT_EQ(FormatReading(c.value, c.decimals, c.convert), QString::fromLatin1(c.text));
    }
    // SetConversionFactor affects every later caller, which is why the last line puts 0.05 back
    // for the tests that follow.
    SetConversionFactor(0.1f);
    EXPECT_EQ(FormatReading(20.0f, 1, true), QStringLiteral("2.0"));
    EXPECT_EQ(FormatReading(20.0f, 1, false), QStringLiteral("20.0"));
    SetConversionFactor(0.05f);
}

// GasCaption builds "name(scale unit)" from a channel. The scale uses the channel's point count,
// so O2 with resolution 0.1 shows "25.0". Passing false leaves out the scale. A channel with no
// gas, a blank name or an out-of-range index such as 7 gives "----(---)".
TEST(Captions, GasCaptionShowsNameScaleAndUnit)
{
    clsInstrument r;
    EXPECT_EQ(GasCaption(r, 0, true), QStringLiteral("----(---)"));
    ApplyGasBlock(QStringLiteral("CH4       ,  100    1%LEL"), r, 0);
    ApplyGasBlock(QStringLiteral("O2        , 25.0  0.1VOL%"), r, 1);
    ApplyGasBlock(QStringLiteral("i-C4H10   ,  100    1VOL%"), r, 4);
    EXPECT_EQ(GasCaption(r, 0, true), QStringLiteral("CH4(100%LEL)"));
    EXPECT_EQ(GasCaption(r, 0, false), QStringLiteral("CH4(%LEL)"));
    EXPECT_EQ(GasCaption(r, 1, true), QStringLiteral("O2(25.0VOL%)"));
    EXPECT_EQ(GasCaption(r, 4, true), QStringLiteral("i-C4H10(VOL%)"));  // never a scale
    // The two-argument GasName sets the name. A name of only blanks counts as no gas for the
    // caption.
    r.GasName(1, "   ");
    EXPECT_EQ(GasCaption(r, 1, true), QStringLiteral("----(---)"));
    EXPECT_EQ(GasCaption(r, 7, true), QStringLiteral("----(---)"));
}

// RangeCaption formats the full scale with the given decimals and leaves the number out when the
// scale is negative. 25.05f at one decimal gives "25.1", the same shortest-form, half-away
// rounding as FormatSingle. An empty or blank name gives the placeholder whatever the unit.
TEST(Captions, RangeCaption)
{
    struct Case
    {
        const char *name;
        const char *unit;
        float fullScale;
        qint16 decimals;
        const char *text;
    };
    const Case cases[] = {
        {"CO", "ppm", 500, 0, "CO(500ppm)"},
        {"H2S", "ppm", 30, 1, "H2S(30.0ppm)"},
        {"CH4", "%LEL", -1, 0, "CH4(%LEL)"},
        {"", "ppm", 100, 0, "----(---)"},
        {"  ", "ppm", 100, 0, "----(---)"},
        {"O2", "VOL%", 25.05f, 1, "O2(25.1VOL%)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RangeCaption(QString::fromLatin1(c.name), QString::fromLatin1(c.unit),
                               c.fullScale, c.decimals),
                  QString::fromLatin1(c.text))
            << c.text;
}

// RoundToStep divides by the step, rounds halves to the even multiple and multiplies back. 7.5 / 5
// = 1.5 becomes 2, giving 10, and 12.5 / 5 = 2.5 also becomes 2, giving 10. Halves are judged on
// decimal values, so 0.25 with step 0.1 gives 0.2 and 0.35 gives 0.4. -1 and a zero step both give
// 0.
TEST(StepRounding, RoundsToTheNearestStepWithHalvesToEven)
{
    struct Case
    {
        float value;
        float step;
        float result;
    };
    const Case cases[] = {
        {-1.0f, 1.0f, 0.0f},  {5.0f, 0.0f, 0.0f},   {2.5f, 1.0f, 2.0f},   {3.5f, 1.0f, 4.0f},
        {2.4f, 1.0f, 2.0f},   {2.6f, 1.0f, 3.0f},   {0.35f, 0.1f, 0.4f},  {0.25f, 0.1f, 0.2f},
        {0.26f, 0.1f, 0.3f},  {0.15f, 0.1f, 0.2f},  {0.05f, 0.1f, 0.0f},  {7.0f, 5.0f, 5.0f},
        {7.5f, 5.0f, 10.0f},  {12.5f, 5.0f, 10.0f}, {0.0f, 0.5f, 0.0f},   {20.93f, 0.1f, 20.9f},
        {1000.0f, 0.05f, 1000.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(RoundToStep(c.value, c.step), c.result) << c.value << " / " << c.step;
}

// IntervalCode maps 10, 20, 30, 60, 180, 300 and 600 seconds to codes 0 to 6 in that order. Any
// other count, including 0, negatives and 120, gives 5, the same code as 300.
TEST(Intervals, IntervalCodeMapsSecondsToTheInstrumentsCode)
{
    const std::pair<qint16, qint16> cases[] = {{10, 0}, {20, 1}, {30, 2},  {60, 3},  {180, 4},
                                               {600, 6}, {300, 5}, {0, 5}, {-10, 5}, {120, 5}};
    for (const auto &[seconds, code] : cases)
        EXPECT_EQ(IntervalCode(seconds), code) << seconds;
}
