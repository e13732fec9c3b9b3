// The token splitter: delimiters, quotes, comments, list limits and slots.
#include "instrument/token.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Splitter set up as the file readers use it: "," and CR delimit, '"'
// quotes, ';' starts a comment.
clsToken MakeSplitter()
{
    // List order matters only for a character held in more than one list; here each of ",", CR,
    // '"' and ';' is in exactly one.
    clsToken t;
    t.AddDelimiters(QStringLiteral(","));
    t.AddDelimiters(QStringLiteral("\r"));
    t.AddStrings(QStringLiteral("\""));
    t.AddComments(QStringLiteral(";"));
    return t;
}

// Reads fields 0..TokenCount-1 through Field, which never returns a slot left over from an earlier
// line.
QStringList Fields(const clsToken &t)
{
    QStringList out;
    for (int i = 0; i < t.TokenCount(); ++i)
        out << t.Field(i);
    return out;
}

} // namespace

TEST(Token, SplitsLinesIntoFields)
{
    struct Case
    {
        const char *source;
        QStringList fields;
    };
    // Delimiters produce no empty fields, but an empty quoted stretch does. Text before an opening
    // quote is dropped, and text after a closing quote starts a new field.
    const Case cases[] = {
        {"GJ,R,ABC", {"GJ", "R", "ABC"}},
        {"A,,B", {"A", "B"}},                        // two delimiters in a row
        {",A,B,", {"A", "B"}},                       // delimiters at both ends
        {",,,", {}},
        {"", {}},
        {"A\rB,C\r", {"A", "B", "C"}},              // CR delimits too
        {" A , B ", {" A ", " B "}},                 // spaces are kept
        {"\"A,B\",C", {"A,B", "C"}},                 // quoted delimiter
        {"\"\",C", {"", "C"}},                       // empty quoted stretch
        {"A,\"\",\"\"", {"A", "", ""}},
        {"XY\"A\"", {"A"}},                          // text before a quote is discarded
        {"\"A\"B", {"A", "B"}},
        {"\"AB", {"AB"}},                            // unterminated quote keeps its text
        {"\"a;b\",c", {"a;b", "c"}},                 // comment character inside quotes
        {"A,B;comment,x", {"A"}},                    // field being collected is dropped
        {"A,B,;comment", {"A", "B"}},
    };
    // Each case uses a new splitter, so no slot from an earlier line can leak in.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        clsToken t = MakeSplitter();
        t.Source(QString::fromLatin1(c.source));
        // Source reads back the last line it was given.
        EXPECT_EQ(t.Source(), QString::fromLatin1(c.source));
        EXPECT_EQ(Fields(t), c.fields);
        EXPECT_EQ(t.TokenCount(), c.fields.size());
    }
}

TEST(Token, CommentGoesUncountedIntoTheSlotAfterTheLastField)
{
    clsToken t = MakeSplitter();
    // The field "1" being collected when ';' arrives is dropped. The comment text, commas and
    // quotes included, goes to slot 1 while the count stays 1.
    t.Source(QStringLiteral("KEY,1;the rest, with \"quotes\""));
    EXPECT_EQ(t.TokenCount(), 1);
    EXPECT_EQ(t.Tokens(0), QStringLiteral("KEY"));
    EXPECT_EQ(t.Tokens(1), QStringLiteral("the rest, with \"quotes\""));
    // Field stops at TokenCount, so the comment is reached only through Tokens.
    EXPECT_EQ(t.Field(1), QString());  // not a field of the line

    t.Source(QStringLiteral(";only a comment"));
    // With no fields before it, the comment lands in slot 0.
    EXPECT_EQ(t.TokenCount(), 0);
    EXPECT_EQ(t.Tokens(0), QStringLiteral("only a comment"));
}

TEST(Token, ViewsSplitAsTheTokenClassDoes)
{
    const char *const lines[] = {
        "GJ,R,ABC", "A,,B", ",A,B,", ",,,", "", " A , B ", "\"A,B\",C", "\"\",C",
        "A,\"\",\"\"", "XY\"A\"", "\"A\"B", "\"AB", "\"a;b\",c", "A,B;comment,x",
        "A,B,;comment", "\"a,b;c\"d;e,f", "a\"b,c\";d\"", ";", "\"", "\"\"\"", "x,\";\",y;z",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        clsToken t;
        t.AddDelimiters(QStringLiteral(","));
        t.AddStrings(QStringLiteral("\""));
        t.AddComments(QStringLiteral(";"));
        const QString text = QString::fromLatin1(line);
        t.Source(text);
        // TokenViews is given a single delimiter, quote and comment character, matching the lists
        // of t above.
        TokenViews views(QLatin1Char(','), QLatin1Char('"'), QLatin1Char(';'));
        views.Split(text);
        QStringList fromViews;
        for (int i = 0; i < views.Count(); ++i)
            fromViews << views.Field(i).toString();
        EXPECT_EQ(fromViews, Fields(t));
        // Asking for the field one past the count gives an empty result, as Field does for
        // clsToken.
        EXPECT_TRUE(views.Field(views.Count()).isEmpty());
    }
}

TEST(Token, ChangingAnEntryChangesTheNextSplit)
{
    clsToken t;
    t.AddDelimiters(QStringLiteral(","));
    t.Source(QStringLiteral("a,b;c"));
    EXPECT_EQ(Fields(t), (QStringList{"a", "b;c"}));
    // Replacing entry 0 removes ',' from the delimiters, so the same line now splits only at ';'.
    t.Delimiters(0, QStringLiteral(";"));
    t.Source(QStringLiteral("a,b;c"));
    EXPECT_EQ(Fields(t), (QStringList{"a,b", "c"}));
    // With no delimiters the whole line is one field.
    t.ClearDelimiters();
    t.Source(QStringLiteral("a,b;c"));
    EXPECT_EQ(Fields(t), (QStringList{"a,b;c"}));

    // A character beyond ASCII is special only while a list holds it.
    t.Source(QStringLiteral("x\u00e9y\u65e5z"));
    EXPECT_EQ(Fields(t), (QStringList{QStringLiteral("x\u00e9y\u65e5z")}));
    // U+65E5 splits only once it is in a list; U+00E9 stays ordinary text.
    t.AddDelimiters(QStringLiteral("\u65e5"));
    t.Source(QStringLiteral("x\u00e9y\u65e5z"));
    EXPECT_EQ(Fields(t), (QStringList{QStringLiteral("x\u00e9y"), QStringLiteral("z")}));
}

TEST(Token, LastListHoldingACharacterDecides)
{
    // '|' is delimiter and quote: quote wins.
    clsToken t;
    t.AddDelimiters("|");
    t.AddStrings("|");
    t.Source("a|b,c|d");
    // "a" before the opening quote is dropped, "b,c" is quoted with its comma, and "d" after the
    // closing quote is its own field.
    EXPECT_EQ(Fields(t), (QStringList{"b,c", "d"}));

    // '#' is in all three lists: comment wins.
    t.AddDelimiters("#");
    t.AddStrings("#");
    t.AddComments("#");
    // '#' acts as a comment, so "y" goes to slot 1 and "x" is the only field.
    t.Source("|x|#y");
    EXPECT_EQ(Fields(t), (QStringList{"x"}));
    EXPECT_EQ(t.Tokens(1), QStringLiteral("y"));
}

TEST(Token, EntriesLongerThanOneCharacterNeverMatch)
{
    clsToken t;
    // The two-character entry and the empty entry are stored but match no single character, so the
    // line stays whole.
    t.AddDelimiters(",,");
    t.AddDelimiters(QString());
    t.Source("A,,B");
    EXPECT_EQ(Fields(t), (QStringList{"A,,B"}));
}

TEST(Token, ListsHoldAtMostTenEntries)
{
    clsToken t;
    for (int i = 0; i < 10; ++i)
        t.AddDelimiters(QString(QChar('a' + i)));
    EXPECT_EQ(t.DelimiterCount(), 10);
    t.AddDelimiters("z");  // an eleventh is ignored
    EXPECT_EQ(t.DelimiterCount(), 10);
    EXPECT_EQ(t.Delimiters(9), QStringLiteral("j"));
    EXPECT_EQ(t.Delimiters(10), QString());
    // 'z' was not added, so only 'j' splits.
    t.Source("1z2j3");
    EXPECT_EQ(Fields(t), (QStringList{"1z2", "3"}));

    for (int i = 0; i < 11; ++i) {
        // Eleven adds to each of the other two lists also stop at ten.
        t.AddStrings("'");
        t.AddComments("#");
    }
    EXPECT_EQ(t.StringCount(), 10);
    EXPECT_EQ(t.CommentCount(), 10);

    t.ClearDelimiters();
    t.ClearStrings();
    t.ClearComments();
    EXPECT_EQ(t.DelimiterCount(), 0);
    EXPECT_EQ(t.StringCount(), 0);
    EXPECT_EQ(t.CommentCount(), 0);
    EXPECT_EQ(t.Delimiters(0), QString());
    // After clearing, ',', the quote and '#' are plain text.
    t.Source("a,'b'#c");
    EXPECT_EQ(Fields(t), (QStringList{"a,'b'#c"}));
}

TEST(Token, ListEntriesReadWithinTheCountAndWriteWithinTen)
{
    clsToken t;
    t.AddDelimiters(",");
    t.AddDelimiters(";");
    // Reads outside 0..count-1 return an empty string.
    EXPECT_EQ(t.Delimiters(-1), QString());
    EXPECT_EQ(t.Delimiters(2), QString());

    t.Delimiters(1, ":");  // replaces entry 1
    EXPECT_EQ(t.Delimiters(1), QStringLiteral(":"));
    t.Delimiters(5, "x");  // beyond the count: stored, count unchanged, not read
    EXPECT_EQ(t.DelimiterCount(), 2);
    EXPECT_EQ(t.Delimiters(5), QString());
    t.Delimiters(10, "y");  // outside 0..9: ignored
    t.Delimiters(-1, "y");
    t.Source("a:b;cxd,eyf");
    // ':' splits, ';' no longer does because entry 1 was replaced, 'x' at index 5 is beyond the
    // count, and 'y' was never stored.
    EXPECT_EQ(Fields(t), (QStringList{"a", "b;cxd", "eyf"}));

    t.StringRanges(0, "'");
    EXPECT_EQ(t.StringRanges(0), QString());  // count is still 0
    t.AddStrings("\"");
    // AddStrings wrote at index 0, replacing the "'" stored there earlier.
    EXPECT_EQ(t.StringRanges(0), QStringLiteral("\""));
    t.AddComments("#");
    // Comments(i, text) replaces an existing entry.
    t.Comments(0, "!");
    EXPECT_EQ(t.Comments(0), QStringLiteral("!"));
}

TEST(Token, SlotsReadAndWriteWithinTheirRanges)
{
    clsToken t = MakeSplitter();
    EXPECT_EQ(t.Tokens(300), QString());
    EXPECT_EQ(t.Tokens(-1), QString());
    // Writes reach slots 0..255; a write to 256 is ignored.
    t.Tokens(254, "slot254");
    t.Tokens(255, "slot255");
    t.Tokens(256, "ignored");
    EXPECT_EQ(t.Tokens(254), QStringLiteral("slot254"));
    EXPECT_EQ(t.Tokens(255), QString());  // readable through Field only

    // Raising the count makes slot 255 visible through Field.
    t.TokenCount(256);
    EXPECT_EQ(t.Field(255), QStringLiteral("slot255"));
    // The count is clamped to the range 0..256.
    t.TokenCount(1000);
    EXPECT_EQ(t.TokenCount(), 256);
    t.TokenCount(-3);
    EXPECT_EQ(t.TokenCount(), 0);
}

TEST(Token, SlotsAreNotEmptiedButFieldNeverShowsAnEarlierLine)
{
    clsToken t = MakeSplitter();
    t.Source("A,B,C");
    // Source sets the new count without emptying the slots of the longer line before it.
    t.Source("X");
    EXPECT_EQ(t.TokenCount(), 1);
    EXPECT_EQ(t.Tokens(1), QStringLiteral("B"));  // stale slot
    EXPECT_EQ(t.Field(0), QStringLiteral("X"));
    // Field stops at the count, so the stale "B" stays hidden.
    EXPECT_EQ(t.Field(1), QString());
    EXPECT_EQ(t.Field(2), QString());
    EXPECT_EQ(t.Field(-1), QString());
}

TEST(Token, FieldsBeyondTheLastSlotAreDropped)
{
    struct Case
    {
        int fields;
        bool withComment;
    };
    // Cases around the 256-slot limit, with and without a trailing comment.
    for (const Case c : {Case{255, false}, Case{256, false}, Case{257, false}, Case{1000, false},
                         Case{256, true}, Case{300, true}}) {
        SCOPED_TRACE(testing::Message() << c.fields << (c.withComment ? " + comment" : ""));
        QStringList parts;
        for (int i = 0; i < c.fields; ++i)
            parts << QStringLiteral("F%1").arg(i);
        QString line = parts.join(',');
        if (c.withComment)
            line += QStringLiteral(",;tail");
        clsToken t = MakeSplitter();
        t.Source(line);
        // Splitting keeps at most 256 fields, and the count never goes past 256, even when a
        // comment follows.
        const int kept = std::min(c.fields, 256);
        EXPECT_EQ(t.TokenCount(), kept);
        EXPECT_EQ(t.Field(0), QStringLiteral("F0"));
        EXPECT_EQ(t.Field(kept - 1), QStringLiteral("F%1").arg(kept - 1));
        EXPECT_EQ(t.Field(kept), QString());
    }
}
