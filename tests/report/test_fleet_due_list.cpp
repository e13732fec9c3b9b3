// The calibration due list PDF: every instrument given with its due date and
// state in the active language, the overdue ones marked, a long list over
// several pages with the column titles on each.

#include "report/fleet_due_list.h"
#include "report/pdf_tools.h"

#include "history/fleet_list.h"
#include "messages/messages.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixed today; every date in the rows is counted from it.
const QDate kToday(2026, 6, 15);

// Builds a row due dueInDays after kToday, last seen the day before at 08:30 and last calibrated
// 30 days before the due date at 09:00. For -3 that gives a due date of 2026/06/12 and a last
// calibration of 2026/05/13 09:00.
FleetRow Row(const QString &serial, int dueInDays)
{
    FleetRow row;
    row.serial = serial;
    row.station = QStringLiteral("PLANT-1");
    row.user = QStringLiteral("USER A");
    row.lastSeen = QDateTime(kToday.addDays(-1), QTime(8, 30));
    row.calLimit = 30;
    row.calibrationDue = kToday.addDays(dueInDays);
    row.lastCalibration = QDateTime(row.calibrationDue.addDays(-30), QTime(9, 0));
    return row;
}

// With a due window of 7 days, a row due in 2 days reads Due, one due in 40 days reads OK, and one
// 3 days past reads Overdue.
DueListHeading Heading()
{
    DueListHeading heading;
    heading.today = kToday;
    heading.dueWithinDays = 7;
    heading.made = QDateTime(kToday, QTime(12, 0));
    heading.source = QStringLiteral("kq7300.sqlite");
    return heading;
}

} // namespace

TEST(FleetDueList, EveryInstrumentWithItsDueDateAndStateInBothLanguages)
{
    const QList<FleetRow> rows = {Row(QStringLiteral("KQ-LATE"), -3), Row(QStringLiteral("KQ-SOON"), 2),
                                  Row(QStringLiteral("KQ-FINE"), 40)};
    QTemporaryDir dir;
    struct Case {
        Language language;
        QString title, overdue, due, ok;
    };
    const Case cases[] = {
        {Language::English, QStringLiteral("Calibration due list"), QStringLiteral("Overdue"), QStringLiteral("Due"),
         QStringLiteral("OK")},
        {Language::Japanese, QStringLiteral("校正期限一覧"), QStringLiteral("期限超過"), QStringLiteral("期限間近"),
         QStringLiteral("正常")},
    };
    for (const Case &c : cases) {
        SetLanguage(c.language);
        // The file name carries the language's numeric value, so each pass writes its own file.
        const QString path = dir.filePath(QStringLiteral("due-%1.pdf").arg(int(c.language)));
        QString error;
        ASSERT_TRUE(WriteFleetDueListPdf(path, rows, Heading(), &error)) << error.toStdString();
        const QStringList lines = PdfText(path).split(QLatin1Char('\n'));
        // The title must stand alone as a whole line of the extracted text.
        EXPECT_TRUE(lines.contains(c.title));
        // Returns the first extracted line that starts with the serial, or an empty string if none
        // does.
        auto line = [&](const QString &serial) {
            for (const QString &l : lines)
                if (l.startsWith(serial))
                    return l;
            return QString();
        };
        // The whole row line in column order: serial, station, user, last seen, last calibration
        // and due date, then two dash cells, then the state in the active language.
        EXPECT_EQ(line(QStringLiteral("KQ-LATE")),
                  QStringLiteral("KQ-LATE PLANT-1 USER A 2026/06/14 08:30 2026/05/13 09:00 2026/06/12 ----- ----- ")
                      + c.overdue);
        EXPECT_TRUE(line(QStringLiteral("KQ-SOON")).endsWith(QStringLiteral("2026/06/17 ----- ----- ") + c.due));
        EXPECT_TRUE(line(QStringLiteral("KQ-FINE")).endsWith(c.ok));
        ExpectFontsEmbedded(path);
    }
    ClearLanguageOverride();
}

TEST(FleetDueList, OverdueAndDueCellsAreMarked)
{
    SetLanguage(Language::English);
    const QString html = FleetDueListHtml({Row(QStringLiteral("KQ-LATE"), -3), Row(QStringLiteral("KQ-SOON"), 2),
                                           Row(QStringLiteral("KQ-FINE"), 40)},
                                          Heading());
    EXPECT_EQ(html.count(QStringLiteral("#ff9b9b")), 2);   // due date and state of the overdue one
    // Two cells of the row that falls due within the window carry the second colour.
    EXPECT_EQ(html.count(QStringLiteral("#ffd27a")), 2);
    ClearLanguageOverride();
}

TEST(FleetDueList, ALongListRunsOverPagesWithTheTitlesOnEach)
{
    SetLanguage(Language::English);
    QList<FleetRow> rows;
    // 120 rows, SN0000 to SN0119, with due dates from 10 days past to 109 days ahead: enough for
    // at least three pages.
    for (int i = 0; i < 120; ++i)
        rows << Row(QStringLiteral("SN%1").arg(i, 4, 10, QLatin1Char('0')), i - 10);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(WriteFleetDueListPdf(path, rows, Heading()));
    const int pages = PdfPages(path);
    EXPECT_GE(pages, 3);
    const QString text = PdfText(path);
    EXPECT_EQ(text.count(QStringLiteral("Serial No.")), pages) << "the column titles on each page";
    for (int i = 0; i < 120; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("SN%1 ").arg(i, 4, 10, QLatin1Char('0')))) << i;
    ClearLanguageOverride();
}

TEST(FleetDueList, AFileThatCannotBeWrittenIsRefused)
{
    QTemporaryDir dir;
    QString error;
    // An empty row list and a path inside a directory that does not exist: the write fails and
    // gives an error text.
    EXPECT_FALSE(WriteFleetDueListPdf(dir.filePath(QStringLiteral("missing/due.pdf")), {}, Heading(), &error));
    EXPECT_FALSE(error.isEmpty());
}
