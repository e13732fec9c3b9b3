#include "instrument/input_file.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

bool Fail(InputFileFault *fault, const InputFileFault &what)
{
    if (fault)
        *fault = what;
    return false;
}

InputFileFault Unreadable(const QFileDevice &file)
{
    InputFileFault f;
    f.kind = InputFileFault::Unreadable;
    f.system = file.errorString();
    return f;
}

InputFileFault TooLarge(qint64 limit)
{
    InputFileFault f;
    f.kind = InputFileFault::TooLarge;
    f.limit = limit;
    return f;
}

// Whether every surrogate of `text` is one half of a pair (a UTF-16 decoder
// passes a lone one through).
bool SurrogatesPaired(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

bool ReadInputFile(const QString &path, QByteArray *data, InputFileFault *fault, qint64 limit)
{
    data->clear();
    QFile file(path);
    // Unbuffered: a pipe is read as it comes, and no more than asked for.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Fail(fault, Unreadable(file));
    // A plain file tells its size; a pipe, a FIFO or a device only by being
    // read, so one byte past the limit is the most ever read.
    if (!file.isSequential() && file.size() > limit)
        return Fail(fault, TooLarge(limit));
    QByteArray bytes;
    constexpr qint64 Chunk = 64 * 1024;
    for (;;) {
        const qint64 want = std::min(Chunk, limit + 1 - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + want);
        const qint64 got = file.read(bytes.data() + had, want);
        if (got < 0)
            return Fail(fault, Unreadable(file));
        bytes.resize(had + got);
        if (bytes.size() > limit)
            return Fail(fault, TooLarge(limit));
        if (got == 0)
            break;
    }

    // UTF-16 and UTF-32 (told only by their byte-order mark) become UTF-8
    // with its mark, the form every reader of an input file takes.
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        // A unit cut short at the end is no character either.
        const int unit = (*encoding == QStringConverter::Utf32LE || *encoding == QStringConverter::Utf32BE) ? 4 : 2;
        if (decoder.hasError() || !SurrogatesPaired(text) || bytes.size() % unit != 0) {
            InputFileFault f;
            f.kind = InputFileFault::BadText;
            f.encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*encoding));
            return Fail(fault, f);
        }
        // The decoder drops the mark; it is put back in UTF-8.
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    }
    *data = std::move(bytes);
    if (fault)
        *fault = InputFileFault{};
    return true;
}

QString InputFileFaultDetail(const InputFileFault &fault)
{
    switch (fault.kind) {
    case InputFileFault::None:
    case InputFileFault::KindCount: break;
    case InputFileFault::Unreadable: return fault.system;
    case InputFileFault::TooLarge: return QStringLiteral("larger than %1 bytes").arg(fault.limit);
    case InputFileFault::BadText:
        return QStringLiteral("a byte-order mark of %1, but no %1 text").arg(fault.encoding);
    }
    return QString();
}
