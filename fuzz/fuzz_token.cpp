// Fuzzes the token splitter: the first byte chooses how many delimiter, quote
// and comment characters follow; the rest is the line. Besides memory errors
// it checks the splitter's guarantees: at most 256 fields, none empty unless
// quoted, no field outside the count, and with only delimiters configured the
// fields are exactly the line with its delimiters taken out. The splitter
// giving views must split every line as the token class does.
#include "fuzz_support.h"
#include "instrument/token.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const int delimiters = control & 3;
    const int quotes = (control >> 2) & 3;
    const int comments = (control >> 4) & 3;
    const bool longEntry = control & 0x40;   // a two-character entry never matches
    const bool utf8 = control & 0x80;
    size_t pos = 1;

    clsToken t;
    t.ClearDelimiters();
    t.ClearStrings();
    t.ClearComments();
    QString delimiterSet;
    const auto nextChar = [&]() { return QString(QChar(char16_t(pos < size ? data[pos++] : ','))); };
    for (int i = 0; i < delimiters; ++i) {
        const QString c = nextChar();
        delimiterSet += c;
        t.AddDelimiters(c);
    }
    for (int i = 0; i < quotes; ++i)
        t.AddStrings(nextChar());
    for (int i = 0; i < comments; ++i)
        t.AddComments(nextChar());
    if (longEntry)
        t.AddDelimiters(QStringLiteral("ab"));

    const QByteArray rest = FuzzBytes(data + qMin(pos, size), size - qMin(pos, size));
    const QString line = utf8 ? QString::fromUtf8(rest) : QString::fromLatin1(rest);
    t.Source(line);

    const int count = t.TokenCount();
    if (count < 0 || count > clsToken::Slots)
        FuzzFail("token count out of range", QString::number(count));
    if (!t.Field(-1).isEmpty() || !t.Field(count).isEmpty())
        FuzzFail("field outside the count is not empty");
    for (int i = 0; i < count; ++i)
        (void)t.Tokens(i);

    if (quotes == 0 && comments == 0) {
        QString joined;
        for (int i = 0; i < count; ++i) {
            const QString f = t.Field(i);
            if (f.isEmpty())
                FuzzFail("empty field without quotes", line);
            for (QChar c : f) {
                if (delimiterSet.contains(c))
                    FuzzFail("delimiter inside a field", f);
            }
            joined += f;
        }
        QString expected = line;
        for (QChar c : delimiterSet)
            expected.remove(c);
        if (count < clsToken::Slots && joined != expected)
            FuzzFail("fields do not add up to the line", line);
    }

    // With one delimiter, one quote and one comment character, all
    // different, the splitter giving views agrees field by field.
    if (delimiters == 1 && quotes == 1 && comments == 1 && !longEntry) {
        const QChar d = t.Delimiters(0).at(0), q = t.StringRanges(0).at(0), c = t.Comments(0).at(0);
        if (d != q && d != c && q != c) {
            TokenViews views(d, q, c);
            views.Split(line);
            if (views.Count() != count)
                FuzzFail("the views give another field count", line);
            for (int i = 0; i < count; ++i) {
                if (views.Field(i) != t.Field(i))
                    FuzzFail("the views give another field", line);
            }
        }
    }

    // Splitting again with the same settings gives the same fields.
    QStringList first;
    for (int i = 0; i < count; ++i)
        first << t.Field(i);
    t.Source(line);
    for (int i = 0; i < count; ++i) {
        if (t.Field(i) != first.at(i))
            FuzzFail("second split differs", line);
    }
    return 0;
}

void FuzzWriteSeeds(const QString &folder)
{
    // Control byte: delimiter, quote and comment counts, then those characters.
    WriteSeed(folder, QStringLiteral("config_line"),
              QByteArray("\x15\t';") + "Gas Inst\t1\t'CH4'\tTRUE\tFalse\t0\t'%LEL'\t10\t50\t-1 ; note");
    WriteSeed(folder, QStringLiteral("reply_fields"), QByteArray("\x02,\r") + "XP,R,001E\r");
    WriteSeed(folder, QStringLiteral("csv_line"),
              QByteArray("\x05,\"") + "No,Name,\"\"Quoted, text\"\",3");
    WriteSeed(folder, QStringLiteral("utf8_line"),
              QByteArray("\x95;'#") + "'\xc3\xa9t\xc3\xa9;'\xe6\x97\xa5\xe6\x9c\xac;x#comment");
}
