#pragma once
// Building blocks of the printable documents: HTML pieces, the report font
// and style sheet, A4 page set-up and writing a PDF through a save file.
// Everything here needs a QGuiApplication (fonts, text layout).

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;
class clsInstrument;

namespace report {

QString Esc(const QString &text);
// A table cell holding `text`, with an optional class.
QString Cell(const QString &text, const QString &cls = QString());
// Vertical space after a table (a block's top margin there is not applied).
QString Spacer();
// A section heading.
QString Heading(const QString &text);
// A label and value table of two pairs per line; `labelPercent` is each
// label column's share of the width.
QString PairTable(const QList<QPair<QString, QString>> &pairs, int cellPadding = 5, int labelPercent = 27);

// The identity pairs: serial number, program number ("00000"), station ID, user ID.
QList<QPair<QString, QString>> IdentityPairs(const clsInstrument &record);

// The style sheet every document shares (body, headings, grid tables).
QString StyleSheet();
// Noto Sans CJK JP where installed (Latin and Japanese alike, embedded in a
// PDF), 10 pt, without shaping so PDF text extracts as typed.
QFont ReportFont();

// `text` (a serial number) made safe for a proposed file name: every
// character but letters, digits, '_' and '-' becomes '_'.
QString FileNamePart(const QString &text);

// A4 portrait with 18 mm side and 15 mm top and bottom margins.
void SetA4Page(QPagedPaintDevice *device);

// `html` as a document laid out on `device` with the report font and style
// sheet, no document margin, as wide as the page's paint area and as high as
// that area less `reservedHeight` (device pixels, e.g. for a page footer).
std::unique_ptr<QTextDocument> PageDocument(QPagedPaintDevice *device, const QString &html,
                                            qreal reservedHeight = 0);

// Writes a PDF to `path` through a save file: `print` paints on the writer.
// False with the system's description in `error` when the file cannot be written.
bool WritePdf(const QString &path, const QString &title,
              const std::function<void(QPagedPaintDevice *)> &print, QString *error);

} // namespace report
