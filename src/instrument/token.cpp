#include "token.h"

namespace {

constexpr TokenKind Other = TokenKind::Other;
constexpr TokenKind Delimiter = TokenKind::Delimiter;
constexpr TokenKind Quote = TokenKind::Quote;
constexpr TokenKind Comment = TokenKind::Comment;

// clsToken's split, one character at a time. `kindOf(ch)` gives a
// character's TokenKind; `field(view)` takes each field in order (a null
// view for an empty quoted stretch); `comment(pos)` is called with the
// position of a comment character outside quotes, which ends the split.
// TokenViews::Split gives the same fields by jumping between its three
// characters with indexOf.
//
// The field being collected is always the stretch of the line from
// fieldStart up to the current position: every character that does not end
// or restart it belongs to it, so it is taken in one piece.
template <typename KindOf, typename Field, typename CommentAt>
void SplitLine(QStringView line, KindOf kindOf, Field field, CommentAt comment)
{
    bool inQuote = false;
    const qsizetype size = line.size();
    const QChar *chars = line.data();
    qsizetype fieldStart = 0;

    for (qsizetype pos = 0; pos < size; ++pos) {
        switch (kindOf(chars[pos])) {
        case Delimiter:
            if (!inQuote) {
                if (pos > fieldStart)
                    field(line.sliced(fieldStart, pos - fieldStart));
                fieldStart = pos + 1;
            }
            break;
        case Quote:
            if (inQuote)  // an empty quoted stretch is a field too
                field(pos > fieldStart ? line.sliced(fieldStart, pos - fieldStart) : QStringView());
            inQuote = !inQuote;
            fieldStart = pos + 1;
            break;
        case Comment:
            if (!inQuote) {
                comment(pos);
                return;
            }
            break;
        default:
            break;
        }
    }
    if (size > fieldStart)
        field(line.sliced(fieldStart, size - fieldStart));
}

} // namespace

// ---- character lists

void clsToken::CharList::add(const QString &c)
{
    if (count < ListCapacity)
        entries[count++] = c;
}

QString clsToken::CharList::get(int i) const
{
    return (i >= 0 && i < count) ? entries[i] : QString();
}

void clsToken::CharList::set(int i, const QString &c)
{
    if (i >= 0 && i < ListCapacity)
        entries[i] = c;
}

bool clsToken::CharList::holds(QChar ch) const
{
    for (int i = 0; i < count; ++i) {
        if (entries[i].size() == 1 && entries[i].at(0) == ch)
            return true;
    }
    return false;
}

void clsToken::AddDelimiters(const QString &c) { m_delims.add(c); listsChanged(); }
void clsToken::AddStrings(const QString &c) { m_quotes.add(c); listsChanged(); }
void clsToken::AddComments(const QString &c) { m_comments.add(c); listsChanged(); }
void clsToken::ClearDelimiters() { m_delims.count = 0; listsChanged(); }
void clsToken::ClearStrings() { m_quotes.count = 0; listsChanged(); }
void clsToken::ClearComments() { m_comments.count = 0; listsChanged(); }
QString clsToken::Delimiters(int i) const { return m_delims.get(i); }
void clsToken::Delimiters(int i, const QString &c) { m_delims.set(i, c); listsChanged(); }
QString clsToken::StringRanges(int i) const { return m_quotes.get(i); }
void clsToken::StringRanges(int i, const QString &c) { m_quotes.set(i, c); listsChanged(); }
QString clsToken::Comments(int i) const { return m_comments.get(i); }
void clsToken::Comments(int i, const QString &c) { m_comments.set(i, c); listsChanged(); }

TokenKind clsToken::CharList::kindIn(QChar ch, const CharList &quotes, const CharList &comments) const
{
    // The last list holding the character decides.
    if (comments.holds(ch))
        return Comment;
    if (quotes.holds(ch))
        return Quote;
    return holds(ch) ? Delimiter : Other;
}

void clsToken::prepareKinds() const
{
    if (m_asciiKindsValid)
        return;
    for (char16_t c = 0; c < m_asciiKinds.size(); ++c)
        m_asciiKinds[c] = m_delims.kindIn(QChar(c), m_quotes, m_comments);
    // Whether any entry is a character beyond ASCII: if none is, such a
    // character is never special and need not be searched for.
    m_wideEntries = false;
    for (const CharList *list : {&m_delims, &m_quotes, &m_comments}) {
        for (int i = 0; i < list->count; ++i) {
            const QString &entry = list->entries[size_t(i)];
            m_wideEntries = m_wideEntries || (entry.size() == 1 && entry.at(0).unicode() >= m_asciiKinds.size());
        }
    }
    m_asciiKindsValid = true;
}

// ---- token slots

QString clsToken::Tokens(int i) const
{
    return (i >= 0 && i < Slots - 1) ? m_tokens[i] : QString();
}

void clsToken::Tokens(int i, const QString &value)
{
    if (i >= 0 && i < Slots)
        m_tokens[i] = value;
}

void clsToken::TokenCount(int count)
{
    m_count = qBound(0, count, Slots);
}

QString clsToken::Field(int i) const
{
    return (i >= 0 && i < m_count) ? m_tokens[i] : QString();
}

// ---- splitting

void clsToken::Source(const QString &text)
{
    m_source = text;
    split();
}

void clsToken::store(const QString &field)
{
    // Fields beyond the last slot are dropped.
    if (m_count < Slots)
        m_tokens[m_count++] = field;
}

void clsToken::split()
{
    m_count = 0;
    prepareKinds();
    SplitLine(
        m_source,
        [this](QChar ch) -> TokenKind {
            const char16_t code = ch.unicode();
            if (code < m_asciiKinds.size())
                return m_asciiKinds[code];
            return m_wideEntries ? m_delims.kindIn(ch, m_quotes, m_comments) : Other;
        },
        [this](QStringView field) { store(field.isNull() ? QString() : field.toString()); },
        [this](qsizetype pos) {
            // The comment goes into the slot after the last field,
            // uncounted; the field being collected is dropped.
            if (m_count < Slots)
                m_tokens[m_count] = m_source.mid(pos + 1);
        });
}

// ---- views

TokenViews::TokenViews(QChar delimiter, QChar quote, QChar comment)
    : m_delimiter(delimiter), m_quote(quote), m_comment(comment)
{
    Q_ASSERT(delimiter != quote && delimiter != comment && quote != comment);
}

TokenViews::TokenViews(QChar delimiter, QChar comment)
    : m_delimiter(delimiter), m_comment(comment), m_hasQuote(false)
{
    Q_ASSERT(delimiter != comment);
}

void TokenViews::Split(QStringView line)
{
    // The same fields as SplitLine gives clsToken, jumping from one special
    // character to the next with indexOf instead of looking at every
    // character: inside quotes only the closing quote matters, outside them
    // the nearest delimiter, quote or comment character. A comment ends the
    // split and its text is not kept.
    m_count = 0;
    const auto field = [this](QStringView f) {
        if (m_count < clsToken::Slots)
            m_fields[size_t(m_count++)] = f;
    };
    const qsizetype size = line.size();
    const auto next = [line, size](QChar ch, qsizetype from) {
        const qsizetype at = line.indexOf(ch, from);
        return at < 0 ? size : at;
    };
    const auto nextQuoteFrom = [this, &next, size](qsizetype from) {
        return m_hasQuote ? next(m_quote, from) : size;
    };
    qsizetype nextDelimiter = next(m_delimiter, 0);
    qsizetype nextQuote = nextQuoteFrom(0);
    qsizetype nextComment = next(m_comment, 0);
    qsizetype fieldStart = 0;
    bool inQuote = false;

    while (true) {
        if (inQuote) {
            if (nextQuote >= size)
                break;
            // The closing quote: an empty quoted stretch is a field too.
            const qsizetype pos = nextQuote;
            field(pos > fieldStart ? line.sliced(fieldStart, pos - fieldStart) : QStringView());
            inQuote = false;
            fieldStart = pos + 1;
            nextQuote = nextQuoteFrom(fieldStart);
            // Delimiters and comment characters inside the quotes are text.
            if (nextDelimiter < fieldStart)
                nextDelimiter = next(m_delimiter, fieldStart);
            if (nextComment < fieldStart)
                nextComment = next(m_comment, fieldStart);
            continue;
        }
        qsizetype pos = nextDelimiter < nextQuote ? nextDelimiter : nextQuote;
        if (nextComment < pos)
            pos = nextComment;
        if (pos >= size)
            break;
        if (pos == nextComment)
            return;  // the rest of the line is a comment
        if (pos == nextQuote) {
            inQuote = true;
            fieldStart = pos + 1;
            nextQuote = nextQuoteFrom(fieldStart);
            continue;
        }
        if (pos > fieldStart)
            field(line.sliced(fieldStart, pos - fieldStart));
        fieldStart = pos + 1;
        nextDelimiter = next(m_delimiter, fieldStart);
    }
    if (size > fieldStart)
        field(line.sliced(fieldStart, size - fieldStart));
}
