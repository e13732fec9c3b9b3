/*
 * Loads the numbered message tables compiled into Qt resources, looks texts up by language and
 * number, and expands their "~" placeholders. Both tables are read together on the first lookup
 * and kept for the program's life, and a missing file only leaves its table empty. The active
 * language is an atomic override that falls back to the system locale while unset. LoadMessage
 * chains ActiveLanguage, MessageText and ExpandPlaceholders.
 */
#include "messages/messages.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QtDebug>

#include <algorithm>
#include <atomic>

// Registers the compiled-in tables (once). Kept outside any namespace, as
// the Qt macro requires.
static int RegisterMessageResources()
{
    Q_INIT_RESOURCE(kq_messages);
    return 0;
}

static void InitMessageResources()
{
    // The static's initializer runs once even when several threads arrive together, so the
    // resource is registered a single time.
    static const int registered = RegisterMessageResources();
    Q_UNUSED(registered);
}

namespace {

using Table = QHash<int, QString>;

// Parses "number<TAB>text" lines; "#" lines and empty lines are comments.
// The text is taken verbatim up to the line end (trailing blanks matter).
Table ParseTable(const QByteArray &data, const QString &origin)
{
    Table table;
    const QString content = QString::fromUtf8(data);
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Splitting on LF and dropping a trailing CR reads CRLF and LF files alike; warnings count
        // lines from 1.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        // No tab, or a tab in the first column, leaves ok false, so "12 Text" or a line starting
        // with a tab is warned about and skipped.
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        if (!ok) {
            qWarning("Message table %s line %d: not a numbered message", qPrintable(origin), i + 1);
            continue;
        }
        // The text is everything after the first tab, later tabs included; a number seen twice
        // keeps its last text.
        table.insert(id, line.mid(tab + 1));
    }
    return table;
}

Table LoadTable(const char *fileName)
{
    InitMessageResources();
    const QString path = QStringLiteral(":/messages/") + QLatin1String(fileName);
    QFile file(path);
    // An unreadable file gives an empty table, so every lookup in that language yields the empty
    // text.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Message table %s cannot be opened", qPrintable(path));
        return {};
    }
    return ParseTable(file.readAll(), path);
}

const Table &TableFor(Language language)
{
    // Function-local statics: loaded once, on first use, thread-safely.
    static const Table english = LoadTable("messages_en.tsv");
    // Control passes both declarations on the first call, so both tables load then, whichever
    // language was asked for.
    static const Table japanese = LoadTable("messages_ja.tsv");
    return language == Language::Japanese ? japanese : english;
}

constexpr int kLanguageUnset = -1;
// Holds a Language value, or -1 while no override is set.
std::atomic<int> g_language{kLanguageUnset};

} // namespace

Language LanguageForLocale(const QLocale &locale)
{
    return locale.language() == QLocale::Japanese ? Language::Japanese : Language::English;
}

Language SystemLanguage()
{
    return LanguageForLocale(QLocale::system());
}

Language ActiveLanguage()
{
    const int value = g_language.load();
    // While unset, the system locale is read again on each call.
    if (value == kLanguageUnset)
        return SystemLanguage();
    return static_cast<Language>(value);
}

void SetLanguage(Language language)
{
    g_language.store(static_cast<int>(language));
}

void ClearLanguageOverride()
{
    g_language.store(kLanguageUnset);
}

bool ParseLanguageOption(const QString &text, Language *out)
{
    Language language;
    if (text.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        language = Language::English;
    else if (text.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0)
        language = Language::Japanese;
    else
        return false;
    // A null out still lets the caller test the text.
    if (out)
        *out = language;
    return true;
}

QString MessageText(Language language, int id, bool *found)
{
    const Table &table = TableFor(language);
    const auto it = table.constFind(id);
    if (found)
        *found = it != table.constEnd();
    return it != table.constEnd() ? *it : QString();
}

QList<int> MessageNumbers(Language language)
{
    QList<int> numbers = TableFor(language).keys();
    // QHash keys come in no set order.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString ExpandPlaceholders(const QString &text, const QStringList &args)
{
    QString result = text;
    for (int pass = 0; pass < kMaxPlaceholderPasses; ++pass) {
        const int p = result.indexOf(QLatin1Char('~'));
        if (p < 0)
            break;
        if (p + 1 >= result.size()) {
            result.chop(1); // a lone trailing "~"
            break;
        }
        const QChar c = result.at(p + 1);
        if (c == QLatin1Char('c') || c == QLatin1Char('C')) {
            result.replace(p, 2, QStringLiteral("\r\n"));
        } else if (c == QLatin1Char('t') || c == QLatin1Char('T')) {
            result.replace(p, 2, QStringLiteral("\t"));
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // "~0" gives n 0 and so the empty text; "~3" with two arguments is empty too.
            const int n = c.unicode() - '0';
            result.replace(p, 2, n >= 1 && n <= args.size() ? args.at(n - 1) : QString());
        } else if (c.isHighSurrogate() && p + 2 < result.size()
                   && result.at(p + 2).isLowSurrogate()) {
            result.remove(p, 3); // "~" and a character outside the BMP
        } else {
            // Any other follower is dropped together with the "~", a second "~" included, so "~~"
            // yields nothing.
            result.remove(p, 2);
        }
    }
    return result;
}

QString LoadMessage(int id, const QStringList &args)
{
    return ExpandPlaceholders(MessageText(ActiveLanguage(), id), args);
}

QString UserProgramTitle()
{
    return LoadMessage(Msg::UserProgramTitle);
}
