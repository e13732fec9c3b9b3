/*
 * Checks the message catalog: placeholder expansion, lookup by number in the active language,
 * choosing the language from the locale or a command-line option, and consistency across the
 * English and Japanese tables, their resource files and the names table under the source root.
 * Tests that switch language hold a LanguageGuard, so the override is cleared afterwards. The last
 * test scans the sources for LoadMessage numbers and Msg:: names and requires each to have text in
 * both languages.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace {

// Restores the language choice a test changed.
class LanguageGuard
{
public:
    LanguageGuard() = default;
    // The destructor runs even when an ASSERT leaves the test early, so the next test starts from
    // the locale default.
    ~LanguageGuard() { ClearLanguageOverride(); }
};

const Language kBothLanguages[] = {Language::English, Language::Japanese};

QString LanguageName(Language language)
{
    return language == Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

// Placeholders of a text, read left to right the way the expansion reads
// them ("~" takes the next character with it). "~C"/"~T" count as "~c"/"~t".
std::multiset<QString> Placeholders(const QString &text)
{
    std::multiset<QString> found;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('~'))
            continue;
        // A tilde at the very end yields a bare "~" entry, so a trailing tilde in one language but
        // not the other still shows as a difference.
        const QString next = i + 1 < text.size() ? text.mid(i + 1, 1).toLower() : QString();
        found.insert(QStringLiteral("~") + next);
        // Skipping the taken character makes "~~1" count as "~~" followed by a literal "1",
        // matching how the expansion reads it.
        ++i;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Placeholder expansion

struct ExpandCase
{
    const char *name;
    QString text;
    QStringList args;
    QString expected;
};

// Makes gtest show a failing case by its name rather than as a byte dump of the struct.
void PrintTo(const ExpandCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExpandPlaceholdersTest : public ::testing::TestWithParam<ExpandCase>
{
};

// The rules: ~c or ~C give CRLF, ~t or ~T a tab, ~1 to ~9 pick arguments counting from one, while
// ~0, a missing argument or any other following character vanish together with the tilde. Inserted
// arguments are expanded again.
TEST_P(ExpandPlaceholdersTest, Expands)
{
    const ExpandCase &c = GetParam();
    EXPECT_EQ(ExpandPlaceholders(c.text, c.args), c.expected);
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units

// The lambda turns each case's name into the test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExpandPlaceholdersTest,
    ::testing::Values(
        ExpandCase{"NoPlaceholder", "plain text", {}, "plain text"},
        ExpandCase{"LineBreakLower", "a~cb", {}, "a\r\nb"},
        ExpandCase{"LineBreakUpper", "a~Cb", {}, "a\r\nb"},
        ExpandCase{"TabLower", "a~tb", {}, "a\tb"},
        ExpandCase{"TabUpper", "a~Tb", {}, "a\tb"},
        ExpandCase{"FirstArgument", "[~1]", {"A"}, "[A]"},
        ExpandCase{"NinthArgument", "~9~1", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "91"},
        ExpandCase{"ArgumentsInAnyOrder", "~2-~1", {"x", "y"}, "y-x"},
        ExpandCase{"ArgumentBeyondList", "a~2b", {"A"}, "ab"},
        ExpandCase{"ArgumentZero", "a~0b", {"A"}, "ab"},
        ExpandCase{"NoArgumentsAtAll", "~1~2", {}, ""},
        ExpandCase{"UnknownPlaceholderRemoved", "x~qy", {}, "xy"},
        ExpandCase{"TildeSpaceRemoved", "x~ y", {}, "xy"},
        ExpandCase{"TwoTildesThenDigit", "~~1", {"A"}, "1"},
        ExpandCase{"LoneTrailingTilde", "abc~", {}, "abc"},
        ExpandCase{"OnlyTilde", "~", {}, ""},
        ExpandCase{"NonAsciiDigitIsNoArgument", QString::fromUtf8("a~\xD9\xA3" "b"), {"A", "B", "C"},
                   "ab"},
        ExpandCase{"WideCharacterRemovedWhole", QStringLiteral("a~") + kEmoji + QStringLiteral("b"), {},
                   "ab"},
        ExpandCase{"ArgumentPlaceholderExpanded", "~1", {"a~cb"}, "a\r\nb"},
        ExpandCase{"ArgumentRefersToOtherArgument", "~1~2", {"~2", "B"}, "BB"},
        ExpandCase{"EmptyArgument", "<~1>", {""}, "<>"}),
    [](const ::testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

// kMaxPlaceholderPasses caps how many placeholders are replaced, one per pass: with a bound of N,
// N copies of "~t" become N tabs, and copy N+1 stays literal.
TEST(ExpandPlaceholders, StopsAfterTheBoundAndLeavesTheRestLiteral)
{
    // Exactly the bound: everything is expanded.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("~t").repeated(kMaxPlaceholderPasses)),
              QString(kMaxPlaceholderPasses, QLatin1Char('\t')));
    // One more: the last placeholder stays as it is.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("~t").repeated(kMaxPlaceholderPasses + 1)),
              QString(kMaxPlaceholderPasses, QLatin1Char('\t')) + QStringLiteral("~t"));
}

TEST(ExpandPlaceholders, ArgumentContainingItsOwnPlaceholderEnds)
{
    // A short Windows path: each pass puts the argument back in place of "~1".
    const QString path = QStringLiteral("C:\\PROGRA~1");
    // With the bound N, the result is "C:\PROGRA" repeated N times followed by the "~1" the last
    // pass put back.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("~1"), {path}),
              QStringLiteral("C:\\PROGRA").repeated(kMaxPlaceholderPasses) + QStringLiteral("~1"));
    // An argument equal to its own placeholder never changes the text, so expansion ends at the
    // bound with the text unchanged.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("~1"), {QStringLiteral("~1")}), QStringLiteral("~1"));
}

// ---------------------------------------------------------------------------
// Lookup and language

TEST(LoadMessage, FindsCompiledInTexts)
{
    LanguageGuard guard;
    SetLanguage(Language::English);
    EXPECT_EQ(LoadMessage(Msg::UserProgramTitle), QStringLiteral("KQ-7300 - Setup Program for User"));
    EXPECT_EQ(UserProgramTitle(), QStringLiteral("KQ-7300 - Setup Program for User"));
    EXPECT_EQ(LoadMessage(Msg::AlreadyStarted), QStringLiteral("It has already started."));
}

TEST(LoadMessage, ExpandsArgumentsOfATableText)
{
    LanguageGuard guard;
    SetLanguage(Language::English);
    EXPECT_EQ(LoadMessage(Msg::DeleteSamplesConfirm, {QStringLiteral("A")}),
              QStringLiteral("Delete samples in A folder.\r\nReady?"));
    EXPECT_EQ(LoadMessage(Msg::UploadFinishedLog, {QStringLiteral("D"), QStringLiteral("00:01:02")}),
              QStringLiteral("---Instrument Upload Finished---. Date = D[Time = 00:01:02]\r\n"));
    // An empty argument list leaves the place empty.
    EXPECT_EQ(LoadMessage(Msg::DumpListDownloadStart), QStringLiteral("Dump List Download () Start."));
}

TEST(LoadMessage, UnknownNumberGivesEmptyText)
{
    LanguageGuard guard;
    for (Language language : kBothLanguages) {
        SetLanguage(language);
        // None of these numbers has an entry in either table; they cover zero, a negative number
        // and values past 16 bits.
        for (int id : {0, -1, 1, 5002, 12345, 65536}) {
            EXPECT_TRUE(LoadMessage(id).isEmpty()) << id;
            // found starts true, so the check proves that MessageText sets it to false rather than
            // leaving it alone.
            bool found = true;
            EXPECT_TRUE(MessageText(language, id, &found).isEmpty());
            EXPECT_FALSE(found) << id;
        }
    }
}

TEST(LoadMessage, LanguageCodeFollowsTheActiveLanguage)
{
    LanguageGuard guard;
    SetLanguage(Language::English);
    EXPECT_EQ(ActiveLanguage(), Language::English);
    EXPECT_EQ(LoadMessage(Msg::LanguageCode), QStringLiteral("EN"));
    SetLanguage(Language::Japanese);
    EXPECT_EQ(ActiveLanguage(), Language::Japanese);
    EXPECT_EQ(LoadMessage(Msg::LanguageCode), QStringLiteral("JP"));
    // With Japanese active, LoadMessage must match the Japanese table and differ from the English
    // one, so it does not give English for an entry that is present.
    EXPECT_EQ(LoadMessage(Msg::UserProgramTitle), MessageText(Language::Japanese, 5011));
    EXPECT_NE(LoadMessage(Msg::UserProgramTitle), MessageText(Language::English, 5011));
}

TEST(Language, DefaultFollowsTheLocale)
{
    struct Case
    {
        QLocale locale;
        Language expected;
    };
    // Only a Japanese-language locale, with or without a country, picks Japanese; every other
    // locale, the C locale included, gives English.
    const Case cases[] = {
        {QLocale(QLocale::Japanese, QLocale::Japan), Language::Japanese},
        {QLocale(QStringLiteral("ja")), Language::Japanese},
        {QLocale(QLocale::English, QLocale::UnitedStates), Language::English},
        {QLocale(QLocale::German, QLocale::Germany), Language::English},
        {QLocale(QLocale::Chinese, QLocale::China), Language::English},
        {QLocale::c(), Language::English},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanguageForLocale(c.locale), c.expected) << c.locale.name().toStdString();

    LanguageGuard guard;
    // Forcing the opposite of the system language first means ClearLanguageOverride visibly moves
    // ActiveLanguage back to the locale's choice.
    SetLanguage(SystemLanguage() == Language::English ? Language::Japanese : Language::English);
    ClearLanguageOverride();
    EXPECT_EQ(ActiveLanguage(), LanguageForLocale(QLocale::system()));
}

TEST(Language, ParsesTheLangOption)
{
    struct Case
    {
        const char *text;
        bool ok;
        Language expected;
    };
    // Matching ignores case but is otherwise exact: only "en" and "ja" are accepted, with no
    // surrounding spaces, no "jp" and no full names.
    const Case cases[] = {
        {"en", true, Language::English},   {"EN", true, Language::English},
        {"ja", true, Language::Japanese},  {"Ja", true, Language::Japanese},
        {"jp", false, Language::English},  {"", false, Language::English},
        {"english", false, Language::English}, {" en", false, Language::English},
        {"ja ", false, Language::English}, {"de", false, Language::English},
    };
    for (const Case &c : cases) {
        for (Language before : kBothLanguages) {
            // Each case starts from both languages, so a rejected option is seen to leave *out
            // untouched rather than reset it.
            Language out = before;
            EXPECT_EQ(ParseLanguageOption(QString::fromLatin1(c.text), &out), c.ok) << c.text;
            EXPECT_EQ(out, c.ok ? c.expected : before) << c.text;
        }
    }
    // A null output pointer is allowed, and the call still reports that the text parses.
    EXPECT_TRUE(ParseLanguageOption(QStringLiteral("ja"), nullptr));
}

// ---------------------------------------------------------------------------
// The tables themselves

TEST(MessageTables, BothLanguagesHaveTheSameNumbers)
{
    // The number lists must be equal element by element, in the same order, and hold more than 200
    // entries, so an empty or truncated load fails.
    const QList<int> english = MessageNumbers(Language::English);
    const QList<int> japanese = MessageNumbers(Language::Japanese);
    EXPECT_GT(english.size(), 200);
    EXPECT_EQ(english, japanese);
}

TEST(MessageTables, JapaneseKeepsThePlaceholdersAndListSeparators)
{
    for (int id : MessageNumbers(Language::English)) {
        const QString en = MessageText(Language::English, id);
        const QString ja = MessageText(Language::Japanese, id);
        // The placeholder multisets must match, so a translation neither drops nor adds an
        // argument; their order may differ.
        EXPECT_EQ(Placeholders(en), Placeholders(ja)) << id << ": " << ja.toStdString();
        // The | marks separate list items in a text (5666 holds four items with three bars), so
        // each translation must keep the same count.
        EXPECT_EQ(en.count(QLatin1Char('|')), ja.count(QLatin1Char('|'))) << id;
        EXPECT_FALSE(ja.isEmpty()) << id;
    }
}

TEST(MessageTables, GroupHeadersAndLanguageCodes)
{
    // The group headers sit at round numbers and are not translated: both tables hold the same
    // text for them.
    const std::map<int, QString> headers = {
        {1000, "modMain"},           {2000, "clsAlarm"},
        {3000, "clsInstrument"},     {4000, "clsIntervals"},
        {5000, "frmMain (Form)"},    {5100, "frmMain_fraMenu(2)"},
        {5200, "frmMain_fraMenu(5)"}, {5300, "frmMain_Msgbox"},
        {5400, "frmMain_Addinfo"},   {5500, "frmMain_SetSerialLog"},
        {5600, "frmMain_Another(General)"}, {5700, "frmMain_Another(Control)"},
        {6000, "frmUpload"},         {7000, "frmPassword"},
        {7100, "frmPassword Msgbox"}, {8000, "frmFsDialog"},
        {20000, "Common"},
    };
    for (Language language : kBothLanguages) {
        for (const auto &[id, text] : headers)
            EXPECT_EQ(MessageText(language, id), text) << id << " " << LanguageName(language).toStdString();
        bool found = true;
        MessageText(language, 9000, &found);
        EXPECT_FALSE(found) << "the 9000 group has no header";
    }
    EXPECT_EQ(MessageText(Language::English, 101), QStringLiteral("EN"));
    EXPECT_EQ(MessageText(Language::Japanese, 101), QStringLiteral("JP"));
}

TEST(MessageTables, EnglishTextsKeepTheirExactSpacing)
{
    // Texts whose blanks, doubled characters or punctuation an editor could
    // easily lose.
    const std::map<int, QString> texts = {
        {5047, "Information Get && Save"},
        {5383, "TE is Disabled "},
        {8026, "Minimun Flow "},
        {8039, "Export     csv file"},
        {8040, "Import    csv file"},
        {8056, "Improper data found  ( ~1 )"},
        {5590, "A date is injustice. Make it accurate time, and try again  download."},
        {5591, "A date doesn't correspond to the host. Confirm a host and the date of the machine."},
        {5559, "--- Data Remove Failed--- KQ-7300 No response. ~c"},
        {5666, "Gas|Select|Auto Cal.(F)|Current Reading"},
        {6028, "~1~t~2~t~3~t~4~t ... FAIL."},
        {5418, "KQ-7300 Upload Failed.~c"},
    };
    for (const auto &[id, text] : texts)
        EXPECT_EQ(MessageText(Language::English, id), text) << id;
}

TEST(MessageTables, DataFilesAreWellFormed)
{
    // A data line is a number, one tab and the text; the text part must not contain a second tab.
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\t(.*)$"));
    for (Language language : kBothLanguages) {
        const QString path = QStringLiteral(":/messages/messages_%1.tsv").arg(LanguageName(language));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray data = file.readAll();
        // A strict decoder reports invalid UTF-8 through hasError, where QString::fromUtf8 would
        // silently substitute replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString content = decoder(data);
        EXPECT_FALSE(decoder.hasError()) << path.toStdString();
        // Lines are split on LF only, so any CR would end up inside a message text.
        EXPECT_FALSE(data.contains('\r')) << "line ends are LF";

        QSet<int> seen;
        int lineNumber = 0;
        for (const QString &text : content.split(QLatin1Char('\n'))) {
            ++lineNumber;
            // Blank lines and lines starting with # carry no number and are skipped.
            if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
                continue;
            const QRegularExpressionMatch m = line.match(text);
            ASSERT_TRUE(m.hasMatch()) << path.toStdString() << ":" << lineNumber;
            const int id = m.captured(1).toInt();
            EXPECT_FALSE(seen.contains(id)) << "duplicate " << id << " in " << path.toStdString();
            seen.insert(id);
            EXPECT_FALSE(m.captured(2).contains(QLatin1Char('\t'))) << id;
        }
        // The file's distinct numbers must equal the loaded table's count, so loading drops no
        // line.
        EXPECT_EQ(seen.size(), MessageNumbers(language).size());
    }
}

// The names table resources/message_names.tsv: number -> name, in file order.
struct MessageName
{
    int number;
    QString name;
    // The line number in the file, used only in failure messages.
    int line;
};

// A missing file yields an empty list, which each caller rejects with an assertion.
std::vector<MessageName> ReadMessageNames(const QString &path)
{
    std::vector<MessageName> names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    // A name starts with an uppercase letter and holds only letters and digits.
    static const QRegularExpression entry(QStringLiteral("^(\\d+)\\t([A-Z][A-Za-z0-9]*)$"));
    int lineNumber = 0;
    for (const QString &text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch m = entry.match(text);
        // A malformed line keeps number 0 and its text as name, so the checks report it.
        names.push_back(m.hasMatch() ? MessageName{m.captured(1).toInt(), m.captured(2), lineNumber}
                                     : MessageName{0, text, lineNumber});
    }
    return names;
}

QString NamesTablePath()
{
    // KQ_SOURCE_ROOT is a compile-time string naming the source tree, so the table is read from
    // the checkout and not from resources.
    return QDir(QStringLiteral(KQ_SOURCE_ROOT)).filePath(QStringLiteral("resources/message_names.tsv"));
}

TEST(MessageNames, EveryMessageHasOneUniqueNameAndBothTexts)
{
    const std::vector<MessageName> names = ReadMessageNames(NamesTablePath());
    ASSERT_FALSE(names.empty()) << NamesTablePath().toStdString();

    QMap<QString, int> byName;
    QMap<int, QString> byNumber;
    // A malformed line arrives with number 0 and its raw text as name, so the first check prints
    // it.
    for (const MessageName &n : names) {
        EXPECT_NE(n.number, 0) << "line " << n.line << " is not \"number<TAB>CamelCaseName\": "
                               << n.name.toStdString();
        EXPECT_FALSE(byName.contains(n.name))
            << "name " << n.name.toStdString() << " on line " << n.line << " also names "
            << byName.value(n.name);
        EXPECT_FALSE(byNumber.contains(n.number))
            << "message " << n.number << " named twice, line " << n.line;
        byName.insert(n.name, n.number);
        byNumber.insert(n.number, n.name);
        // Every named number needs text in both languages.
        for (Language language : kBothLanguages) {
            bool found = false;
            MessageText(language, n.number, &found);
            EXPECT_TRUE(found) << "message " << n.number << " (" << n.name.toStdString()
                               << ") has no text in " << LanguageName(language).toStdString();
        }
    }
    // Every text has a name, so code never needs a bare number.
    for (int number : MessageNumbers(Language::English))
        EXPECT_TRUE(byNumber.contains(number)) << "message " << number << " has no name";
}

// The generated header carries the names table's numbers.
static_assert(Msg::AlreadyStarted == 99);
static_assert(Msg::UserProgramTitle == 5011);
static_assert(Msg::BadFileNameCharacter == 5382);
static_assert(Msg::SpanBelowWarning == 22410);

TEST(MessageNames, NamesLoadTheirOwnTexts)
{
    LanguageGuard guard;
    SetLanguage(Language::English);
    const struct
    {
        int id;
        const char *text;
    } cases[] = {
        {Msg::AlreadyStarted, "It has already started."},
        {Msg::UserProgramTitle, "KQ-7300 - Setup Program for User"},
        {Msg::PortError, "Port Error."},
        {Msg::SpanBelowWarning, "The span gas concentration must be at least the warning level."},
    };
    // Each name must load its own English text.
    for (const auto &c : cases)
        EXPECT_EQ(LoadMessage(c.id), QString::fromUtf8(c.text)) << c.id;
}

TEST(MessageTables, EveryNumberUsedInTheCodeExists)
{
    const QDir root(QStringLiteral(KQ_SOURCE_ROOT));
    ASSERT_TRUE(root.exists(QStringLiteral("src/messages/messages.h"))) << KQ_SOURCE_ROOT;

    QMap<QString, int> numberOfName;
    for (const MessageName &n : ReadMessageNames(NamesTablePath()))
        numberOfName.insert(n.name, n.number);
    ASSERT_FALSE(numberOfName.isEmpty());

    // A literal number as LoadMessage's first argument, or a name Msg::X.
    static const QRegularExpression use(
        QStringLiteral("\\bLoadMessage\\(\\s*(\\d+)|\\bMsg::([A-Za-z]\\w*)"));
    QMap<int, QString> used; // number -> first file using it
    // Folders that do not exist are skipped, so a tree without cli or sim still passes.
    for (const char *folder : {"src", "cli", "sim"}) {
        if (!root.exists(QLatin1String(folder)))
            continue;
        QDirIterator it(root.filePath(QLatin1String(folder)),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = use.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                int id = 0;
                // A non-empty group 1 is the literal number; otherwise the match came from the
                // Msg:: alternative, and the name is mapped through the names table.
                if (m.capturedLength(1) > 0) {
                    id = m.captured(1).toInt();
                } else {
                    // An unknown Msg:: name stops the test at once, because it has no number to
                    // check.
                    ASSERT_TRUE(numberOfName.contains(m.captured(2)))
                        << "Msg::" << m.captured(2).toStdString() << " in "
                        << root.relativeFilePath(path).toStdString() << " is not in the names table";
                    id = numberOfName.value(m.captured(2));
                }
                // Only the first file per number is kept, for the failure message.
                if (!used.contains(id))
                    used.insert(id, root.relativeFilePath(path));
            }
        }
    }
    // messages.cpp itself uses 5011, so an empty scan means a wrong path.
    ASSERT_TRUE(used.contains(5011));
    // Each number found in the sources must have text in both languages.
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        for (Language language : kBothLanguages) {
            bool found = false;
            MessageText(language, it.key(), &found);
            EXPECT_TRUE(found) << "message " << it.key() << " used in " << it.value().toStdString()
                               << " is missing in " << LanguageName(language).toStdString();
        }
    }
}

} // namespace
