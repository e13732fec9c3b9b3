#include "token.h"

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

void clsToken::AddDelimiters(const QString &c) { m_delims.add(c); }
void clsToken::AddStrings(const QString &c) { m_quotes.add(c); }
void clsToken::AddComments(const QString &c) { m_comments.add(c); }
void clsToken::ClearDelimiters() { m_delims.count = 0; }
void clsToken::ClearStrings() { m_quotes.count = 0; }
void clsToken::ClearComments() { m_comments.count = 0; }
QString clsToken::Delimiters(int i) const { return m_delims.get(i); }
void clsToken::Delimiters(int i, const QString &c) { m_delims.set(i, c); }
QString clsToken::StringRanges(int i) const { return m_quotes.get(i); }
void clsToken::StringRanges(int i, const QString &c) { m_quotes.set(i, c); }
QString clsToken::Comments(int i) const { return m_comments.get(i); }
void clsToken::Comments(int i, const QString &c) { m_comments.set(i, c); }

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
    enum Kind { Other, Delimiter, Quote, Comment };

    m_count = 0;
    bool inQuote = false;
    // The field being collected is always the stretch of the source from
    // fieldStart up to the current position: every character that does not
    // end or restart it belongs to it. Taking it with one mid() avoids
    // growing a string character by character.
    const qsizetype size = m_source.size();
    const QChar *chars = m_source.constData();
    qsizetype fieldStart = 0;

    for (qsizetype pos = 0; pos < size; ++pos) {
        const QChar ch = chars[pos];
        // The last list holding the character decides.
        Kind kind = Other;
        if (m_delims.holds(ch))
            kind = Delimiter;
        if (m_quotes.holds(ch))
            kind = Quote;
        if (m_comments.holds(ch))
            kind = Comment;

        switch (kind) {
        case Delimiter:
            if (!inQuote) {
                if (pos > fieldStart)
                    store(m_source.mid(fieldStart, pos - fieldStart));
                fieldStart = pos + 1;
            }
            break;
        case Quote:
            if (inQuote)  // an empty quoted stretch is a field too
                store(pos > fieldStart ? m_source.mid(fieldStart, pos - fieldStart) : QString());
            inQuote = !inQuote;
            fieldStart = pos + 1;
            break;
        case Comment:
            if (!inQuote) {
                // The comment goes into the slot after the last field,
                // uncounted; the field being collected is dropped.
                if (m_count < Slots)
                    m_tokens[m_count] = m_source.mid(pos + 1);
                return;
            }
            break;
        case Other:
            break;
        }
    }
    if (size > fieldStart)
        store(m_source.mid(fieldStart, size - fieldStart));
}
