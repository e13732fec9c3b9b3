/*
 * Builds a standalone copy of one face from a CJK font collection, with its radicals no longer
 * sharing glyphs with ideographs, and registers that copy with the application. ExtractableCjkFace
 * finds the face whose name table holds the family name. CopyFace gives that face a file of its
 * own, UnmapSharedRadicals rewrites the copy's cmap subtables in place, and RenameFamily swaps in
 * the copy's family name. Every read and write goes through Bytes, whose failure flag turns any
 * out-of-range access into an empty result.
 */
#include "report/report_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace report {
namespace {

// Same length, so the name table is changed in place.
const QString kFamily = QStringLiteral("Noto Sans CJK JP");
const QString kCopyFamily = QStringLiteral("KQ7300 Report JP");
// RenameFamily overwrites the name in place without changing the table's length, which works only
// while both names are the same length.
static_assert(sizeof("Noto Sans CJK JP") == sizeof("KQ7300 Report JP"), "names must have one length");

constexpr quint32 kRadicalsFirst = 0x2E80;
constexpr quint32 kRadicalsLast = 0x2FDF;

bool IsRadical(quint32 c)
{
    return c >= kRadicalsFirst && c <= kRadicalsLast;
}

// Big-endian fields, bounds-checked: a read outside the data gives 0 and
// marks the data bad.
class Bytes
{
public:
    // Holds a reference, so writes land in the caller's array, which must outlive the object;
    // later appends to that array are seen by Has.
    explicit Bytes(QByteArray &data) : m_data(data) {}
    bool Ok() const { return m_ok; }
    bool Has(qint64 at, qint64 size) const { return at >= 0 && size >= 0 && at + size <= m_data.size(); }
    quint32 U16(qint64 at)
    {
        if (!Has(at, 2))
            return Bad();
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + at);
        return quint32(p[0]) << 8 | p[1];
    }
    quint32 U32(qint64 at)
    {
        if (!Has(at, 4))
            return Bad();
        return U16(at) << 16 | U16(at + 2);
    }
    void Put16(qint64 at, quint32 v)
    {
        if (!Has(at, 2)) {
            Bad();
            return;
        }
        m_data[at] = char(v >> 8 & 0xFF);
        m_data[at + 1] = char(v & 0xFF);
    }
    void Put32(qint64 at, quint32 v)
    {
        Put16(at, v >> 16);
        Put16(at + 2, v & 0xFFFF);
    }

private:
    quint32 Bad()
    {
        m_ok = false;
        return 0;
    }
    QByteArray &m_data;
    bool m_ok = true;
};

// Name table strings for the Windows platform are UTF-16 big-endian, so the family name is
// searched for in that form, high byte first.
QByteArray Utf16Be(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

struct TableRef {
    qint64 offset = -1;
    qint64 length = 0;
};

// Reads the table directory at `face`: the table count is at +4, followed by 16-byte records from
// +12 holding tag, checksum, offset and length. The offsets count from the start of the whole
// file. A tag that is not found gives offset -1.
TableRef FindTable(Bytes &b, qint64 face, const char *tag)
{
    const quint32 count = b.U16(face + 4);
    const quint32 wanted = quint32(uchar(tag[0])) << 24 | quint32(uchar(tag[1])) << 16 |
                           quint32(uchar(tag[2])) << 8 | quint32(uchar(tag[3]));
    for (quint32 i = 0; i < count && b.Ok(); ++i) {
        const qint64 record = face + 12 + 16 * qint64(i);
        if (b.U32(record) == wanted)
            return {qint64(b.U32(record + 8)), qint64(b.U32(record + 12))};
    }
    return {};
}

// The face at `face` in `data` as a font file of its own: its table
// directory with every table copied after it.
QByteArray CopyFace(QByteArray &data, qint64 face)
{
    Bytes b(data);
    const quint32 count = b.U16(face + 4);
    // A short copy means the directory runs past the data.
    QByteArray out = data.mid(face, 12 + 16 * qint64(count));
    if (!b.Ok() || out.size() != 12 + 16 * qint64(count))
        return {};
    Bytes o(out);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 record = face + 12 + 16 * qint64(i);
        const qint64 offset = b.U32(record + 8);
        const qint64 length = b.U32(record + 12);
        if (!b.Ok() || !b.Has(offset, length))
            return {};
        // Each table starts on a four-byte boundary, and its record is pointed at its new place in
        // the copy. With 2 tables the directory is 44 bytes, so a 10-byte first table ends at 54
        // and the second starts at 56.
        while (out.size() % 4)
            out.append('\0');
        o.Put32(12 + 16 * qint64(i) + 8, quint32(out.size()));
        out.append(data.constData() + offset, length);
    }
    return o.Ok() ? out : QByteArray();
}

// Maps every radical whose glyph also shows a code point outside the
// radicals to no glyph, in the format 12 and format 4 subtables.
bool UnmapSharedRadicals(QByteArray &font)
{
    Bytes b(font);
    const TableRef cmap = FindTable(b, 0, "cmap");
    if (cmap.offset < 0 || !b.Has(cmap.offset, cmap.length))
        return false;
    // A set, because several encoding records may point at one subtable. Each record's offset, at
    // +4 of its 8 bytes, counts from the cmap's start.
    QSet<qint64> subtables;
    const quint32 records = b.U16(cmap.offset + 2);
    for (quint32 i = 0; i < records && b.Ok(); ++i)
        subtables.insert(cmap.offset + b.U32(cmap.offset + 4 + 8 * qint64(i) + 4));

    // Glyphs that show something other than a radical.
    QSet<quint32> shared;
    // Only format 12 subtables are read here. Glyph IDs are the same across all of the font's
    // subtables, so the one set also serves the format 4 pass.
    for (qint64 sub : subtables) {
        if (b.U16(sub) != 12)
            continue;
        const quint32 groups = b.U32(sub + 12);
        for (quint32 k = 0; k < groups && b.Ok(); ++k) {
            const qint64 g = sub + 16 + 12 * qint64(k);
            const quint32 first = b.U32(g), last = b.U32(g + 4), glyph = b.U32(g + 8);
            for (quint32 c = first; c <= last && last - first < 0x110000; ++c)
                if (!IsRadical(c))
                    shared.insert(glyph + (c - first));
        }
    }

    for (qint64 sub : subtables) {
        const quint32 format = b.U16(sub);
        if (format == 12) {
            const quint32 groups = b.U32(sub + 12);
            for (quint32 k = 0; k < groups && b.Ok(); ++k) {
                const qint64 g = sub + 16 + 12 * qint64(k);
                // A start glyph of 0 maps the code point to glyph 0, the font's missing glyph.
                const quint32 first = b.U32(g), last = b.U32(g + 4), glyph = b.U32(g + 8);
                // The shared radicals stand alone in their groups.
                if (first == last && IsRadical(first) && shared.contains(glyph))
                    b.Put32(g + 8, 0);
            }
        } else if (format == 4) {
            // The segment count is stored doubled at +6. Its arrays follow from +14: end codes, a
            // two-byte pad, then start codes, deltas and range offsets, each two bytes per
            // segment.
            const quint32 segments = b.U16(sub + 6) / 2;
            const qint64 ends = sub + 14;
            const qint64 starts = ends + 2 * qint64(segments) + 2;
            const qint64 deltas = starts + 2 * qint64(segments);
            const qint64 ranges = deltas + 2 * qint64(segments);
            for (quint32 s = 0; s < segments && b.Ok(); ++s) {
                const quint32 first = b.U16(starts + 2 * s), last = b.U16(ends + 2 * s);
                if (last < kRadicalsFirst || first > kRadicalsLast)
                    continue;
                const quint32 delta = b.U16(deltas + 2 * s);
                const quint32 range = b.U16(ranges + 2 * s);
                for (quint32 c = std::max(first, kRadicalsFirst); c <= std::min(last, kRadicalsLast); ++c) {
                    // With a range offset of 0, the glyph is the code point plus delta, modulo
                    // 65536. Setting delta to 65536 − c makes that sum 0. Segments longer than one
                    // character are left as they are.
                    if (range == 0) {
                        // A one-character segment can be pointed at glyph 0.
                        if (first == last && shared.contains((c + delta) & 0xFFFF))
                            b.Put16(deltas + 2 * s, (0x10000 - c) & 0xFFFF);
                        continue;
                    }
                    // A nonzero range offset points, from its own place in the array, into the
                    // glyph index array. The entry found there plus delta is the glyph, and an
                    // entry of 0 already means the missing glyph.
                    const qint64 at = ranges + 2 * s + range + 2 * qint64(c - first);
                    const quint32 raw = b.U16(at);
                    if (raw != 0 && shared.contains((raw + delta) & 0xFFFF))
                        b.Put16(at, 0);
                }
            }
        }
    }
    return b.Ok();
}

bool RenameFamily(QByteArray &font)
{
    Bytes b(font);
    const TableRef name = FindTable(b, 0, "name");
    if (name.offset < 0 || !b.Has(name.offset, name.length))
        return false;
    const QByteArray from = Utf16Be(kFamily), to = Utf16Be(kCopyFamily);
    bool renamed = false;
    // Replaces every occurrence inside the name table, each search starting after the last match.
    // Returns false when none was found.
    for (qint64 at = font.indexOf(from, name.offset); at >= 0 && at + from.size() <= name.offset + name.length;
         at = font.indexOf(from, at + from.size())) {
        font.replace(at, to.size(), to);
        renamed = true;
    }
    return renamed;
}

} // namespace

QByteArray ExtractableCjkFace(const QByteArray &collection)
{
    QByteArray data = collection;
    Bytes b(data);
    // A collection holds its face count at +8 and a four-byte offset per face from +12; a single
    // font file is refused.
    if (!data.startsWith("ttcf"))
        return {};
    const quint32 faces = b.U32(8);
    const QByteArray family = Utf16Be(kFamily);
    for (quint32 i = 0; i < faces && b.Ok(); ++i) {
        const qint64 face = b.U32(12 + 4 * qint64(i));
        const TableRef name = FindTable(b, face, "name");
        if (name.offset < 0 || !b.Has(name.offset, name.length))
            continue;
        // Only the first face that matches is tried; if it fails to convert, no later face is
        // tried.
        if (!data.mid(name.offset, name.length).contains(family))
            continue;
        QByteArray font = CopyFace(data, face);
        if (font.isEmpty() || !UnmapSharedRadicals(font) || !RenameFamily(font))
            return {};
        return font;
    }
    return {};
}

QString ExtractableCjkFamily()
{
    static const QString family = [] {
        QString registered;
        for (const char *path : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"}) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray face = ExtractableCjkFace(file.readAll());
            if (face.isEmpty())
                continue;
            const int id = QFontDatabase::addApplicationFontFromData(face);
            // Each file that yields a face is registered. The family is set if any registration
            // reports the copy's name, and stays empty otherwise.
            if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kCopyFamily))
                registered = kCopyFamily;
        }
        return registered;
    }();
    return family;
}

} // namespace report
