#pragma once
// The printable documents' Japanese font, made so that a PDF's text gives
// back the characters shown.
//
// Qt writes the text map of an embedded font glyph by glyph, taking for each
// glyph the lowest code point the font maps to it. Noto Sans CJK maps many
// Kangxi and CJK radicals (U+2E80..U+2FDF) to the glyphs of the ideographs
// they look like (U+2F47 and U+65E5 share one glyph), so "日" would be
// extracted and searched as "⽇". The font used here is a copy of Noto Sans
// CJK JP, read from Debian's files, in which those radicals map to no glyph,
// registered with the application under a family name of its own.

#include <QByteArray>
#include <QString>

namespace report {

// The copy's family ("KQ7300 Report JP"), registered on first use; empty when
// the font files are missing or unreadable.
QString ExtractableCjkFamily();

// `collection` (a TrueType/OpenType collection) reduced to the face named
// "Noto Sans CJK JP", as a font file of its own, with the radicals that share
// an ideograph's glyph mapped to none and the family renamed. Empty when the
// collection holds no such face or is malformed.
QByteArray ExtractableCjkFace(const QByteArray &collection);

} // namespace report
