#pragma once
// Splits one line of text into fields at single-character delimiters, keeps
// quoted stretches together and cuts off a trailing comment.
//
// Classification of a character: a character held by more than one list
// counts as the last of delimiter, quote, comment (comment over quote over
// delimiter). Entries longer than one character never match. The lists are
// turned into a look-up table for ASCII characters when first used after a
// change; other characters are looked up in the lists only when some entry
// lies beyond ASCII.
//
// Consecutive delimiters, and delimiters at either end, yield no empty
// fields; an empty quoted stretch yields an empty field. A comment character
// outside quotes ends the split: the rest of the line is stored in the slot
// after the last field without being counted.
//
// There are 256 token slots. Fields beyond the last slot are dropped and
// TokenCount never exceeds 256. Slots are not emptied between splits: use
// Field(i), which gives empty text for i >= TokenCount, to read a line's
// fields without ever seeing an earlier line's values.

#include <QString>
#include <QStringView>
#include <array>

// How the splitter takes a character.
enum class TokenKind : quint8 { Other, Delimiter, Quote, Comment };

class clsToken
{
public:
    static constexpr int Slots = 256;
    static constexpr int ListCapacity = 10;

    // Setting Source stores the text and splits it at once.
    QString Source() const { return m_source; }
    void Source(const QString &text);

    // Reads a slot; an index outside 0..254 reads as empty text.
    QString Tokens(int i) const;
    // Writes slot i (0..255); any other index is ignored.
    void Tokens(int i, const QString &value);
    int TokenCount() const { return m_count; }
    // Clamped to 0..256.
    void TokenCount(int count);

    // Field i of the last split: empty text for i outside 0..TokenCount-1.
    QString Field(int i) const;

    // Append one entry; ignored when the list already holds 10 entries.
    void AddDelimiters(const QString &c);
    void AddStrings(const QString &c);
    void AddComments(const QString &c);
    // Empty the list.
    void ClearDelimiters();
    void ClearStrings();
    void ClearComments();

    // Read entry i: empty text for i outside 0..count-1.
    // Write entry i (0..9) without changing the count; other indexes ignored.
    QString Delimiters(int i) const;
    void Delimiters(int i, const QString &c);
    QString StringRanges(int i) const;
    void StringRanges(int i, const QString &c);
    QString Comments(int i) const;
    void Comments(int i, const QString &c);

    int DelimiterCount() const { return m_delims.count; }
    int StringCount() const { return m_quotes.count; }
    int CommentCount() const { return m_comments.count; }

private:
    struct CharList
    {
        std::array<QString, ListCapacity> entries;
        int count = 0;
        void add(const QString &c);
        QString get(int i) const;
        void set(int i, const QString &c);
        bool holds(QChar ch) const;
        // The kind of a character when this is the delimiter list.
        TokenKind kindIn(QChar ch, const CharList &quotes, const CharList &comments) const;
    };

    void split();
    void store(const QString &field);
    // Fills the classification below if a list changed since.
    void prepareKinds() const;
    void listsChanged() { m_asciiKindsValid = false; }

    QString m_source;
    std::array<QString, Slots> m_tokens;
    int m_count = 0;
    CharList m_delims, m_quotes, m_comments;
    // The classification of the ASCII characters, built on first use after
    // a list changed: a line's characters are looked up, not searched for.
    mutable std::array<TokenKind, 128> m_asciiKinds{};
    mutable bool m_asciiKindsValid = false;
    mutable bool m_wideEntries = false;
};

// The same fields as clsToken, with one delimiter, one comment and at most
// one quote character, given as views into the line instead of copies: for
// readers that go through many lines and keep few of their fields. The text
// after a comment character is not kept. The line must outlive the views.
class TokenViews
{
public:
    TokenViews(QChar delimiter, QChar quote, QChar comment);
    // No quote character.
    TokenViews(QChar delimiter, QChar comment);

    void Split(QStringView line);
    int Count() const { return m_count; }
    // Field i of the last split: empty for i outside 0..Count()-1.
    QStringView Field(int i) const
    {
        return (i >= 0 && i < m_count) ? m_fields[size_t(i)] : QStringView();
    }

private:
    QChar m_delimiter, m_quote, m_comment;
    bool m_hasQuote = true;
    std::array<QStringView, clsToken::Slots> m_fields;
    int m_count = 0;
};
