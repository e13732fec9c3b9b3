#pragma once
// Reading the main window's information log in tests: its lines with their
// colours.

#include "messages/messages.h"
#include "ui_test_support.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

struct InfoLogLine
{
    QString text;
    QColor color;
};

inline QList<InfoLogLine> InfoLog(const frmMain &w)
{
    QList<InfoLogLine> lines;
    for (QTextBlock block = Ui(w).rtbLog->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        QColor color;
        auto it = block.begin();
        if (!it.atEnd())
            color = it.fragment().charFormat().foreground().color();
        lines.push_back({block.text(), color});
    }
    return lines;
}

// Colour of the first log line that starts like `text`; invalid when none.
inline QColor InfoColor(const frmMain &w, const QString &text)
{
    const QString first = text.split(QStringLiteral("\r\n")).first();
    for (const InfoLogLine &line : InfoLog(w))
        if (line.text == first)
            return line.color;
    return QColor();
}

inline QColor InfoColor(const frmMain &w, int message, const QStringList &args = {})
{
    return InfoColor(w, LoadMessage(message, args));
}

// Whether some log line contains `part`.
inline bool InfoContains(const frmMain &w, const QString &part)
{
    for (const InfoLogLine &line : InfoLog(w))
        if (line.text.contains(part))
            return true;
    return false;
}
