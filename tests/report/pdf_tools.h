#pragma once
// Poppler's command-line tools on a PDF written by a test: its text, its
// page count and whether every font travels with the file.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

// Output of a poppler tool (pdftotext, pdfinfo, pdffonts) run with `args`.
inline QString Poppler(const char *tool, const QStringList &args)
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) {
        ADD_FAILURE() << tool << " not found (poppler-utils, installed by scripts/install-deps.sh)";
        return QString();
    }
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString PdfText(const QString &pdf)
{
    return Poppler("pdftotext", {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
}

// The "Pages:" figure of pdfinfo; -1 when it is missing.
inline int PdfPages(const QString &pdf)
{
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(Poppler("pdfinfo", {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The font lines of pdffonts, each checked to say "emb yes"; all of them joined.
inline QString ExpectFontsEmbedded(const QString &pdf)
{
    const QStringList fonts = Poppler("pdffonts", {pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(fonts.isEmpty());
    for (const QString &font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+yes\\b"))))
            << font.toStdString();
    return fonts.join(QLatin1Char('\n'));
}
