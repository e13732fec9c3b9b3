// The station list CSV: export format, import rules and name validation.
#include "messages/messages.h"
#include "app/station_csv.h"
#include "instrument/input_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

// Builds StationEntries names numbered from 1. The first three are then replaced by a name with
// leading blanks, a name of blanks alone and one with punctuation, so export and import are shown
// to keep them as written.
QStringList Names()
{
    QStringList names;
    for (int i = 0; i < StationEntries; ++i)
        names << QStringLiteral("NAME%1").arg(i + 1);
    names[0] = QStringLiteral("  AB");
    names[1] = QStringLiteral("   ");
    names[2] = QStringLiteral("X-Y_Z/<>");
    return names;
}

// Writes the bytes as given to in.csv in the folder, replacing what was there, and returns the
// path. Every call for one folder reuses that name.
QString WriteFile(const QTemporaryDir &dir, const QByteArray &data)
{
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

TEST(StationCsv, ExportWritesBomAndNumberedCrLfLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Station.csv"));
    ASSERT_TRUE(ExportStationCsv(Names(), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The file starts with the UTF-8 byte-order mark. Then come "number,name" lines numbered from
    // 1 and ended by CR LF, with names written unquoted, blanks and punctuation included.
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF" "1,  AB\r\n2,   \r\n3,X-Y_Z/<>\r\n4,NAME4\r\n"));
    EXPECT_TRUE(data.endsWith("\r\n256,NAME256\r\n"));
    // One CR LF per entry, so there are 256 lines with no header and no extra line end.
    EXPECT_EQ(data.count("\r\n"), 256);
}

TEST(StationCsv, RoundTripKeepsLeadingBlanks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Station.csv"));
    ASSERT_TRUE(ExportStationCsv(Names(), path));
    // Every entry starts as "old", so the comparison proves that each one was overwritten by the
    // import.
    QStringList names(StationEntries, QStringLiteral("old"));
    int lines = 0;
    ASSERT_TRUE(ImportStationCsv(path, &names, &lines));
    EXPECT_EQ(lines, 256);
    // The leading blanks and the all-blank name come back as written, so the import does not trim
    // names.
    EXPECT_EQ(names, Names());
}

TEST(StationCsv, ImportRules)
{
    QTemporaryDir dir;
    // No byte-order mark; TAB as separator; a name with commas; a line with
    // the number alone; blank lines are no entries; a short file leaves later
    // entries alone.
    const QString path = WriteFile(dir, "1,FIRST\r\n\r\n2\tSECOND\n3,A,B,C\r\n  \r\n004\r\n\n");
    QStringList names(StationEntries, QStringLiteral("old"));
    int lines = 0;
    ASSERT_TRUE(ImportStationCsv(path, &names, &lines));
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(names.at(0), QStringLiteral("FIRST"));
    EXPECT_EQ(names.at(1), QStringLiteral("SECOND"));
    EXPECT_EQ(names.at(2), QStringLiteral("A,B,C"));
    // "004" reads as number 4, and with no separator it sets an empty name.
    EXPECT_EQ(names.at(3), QString());
    EXPECT_EQ(names.at(4), QStringLiteral("old"));
    EXPECT_EQ(names.at(255), QStringLiteral("old"));
}

// A file that is not lines of "number,name" in entry order is refused as a
// whole, naming the line and what is wrong with it; the list stays as it was.
TEST(StationCsv, FilesThatAreNotNumberedNameLinesAreRefused)
{
    // Blank lines are no entries, so 256 line ends with no text count as an empty file.
    QByteArray blanks256;
    for (int i = 0; i < 256; ++i)
        blanks256 += "\r\n";
    QByteArray shifted; // entry 3 deleted: every later name would move up
    for (int i = 1; i <= 10; ++i)
        if (i != 3)
            shifted += QByteArray::number(i) + ",N" + QByteArray::number(i) + "\r\n";
    const struct
    {
        const char *name;
        QByteArray data;
        QString reason;
    } cases[] = {
        {"empty", "", LoadMessage(Msg::StationFileEmpty)},
        {"byte-order mark only", "\xEF\xBB\xBF", LoadMessage(Msg::StationFileEmpty)},
        {"one line end", "\n", LoadMessage(Msg::StationFileEmpty)},
        {"256 blank lines", blanks256, LoadMessage(Msg::StationFileEmpty)},
        {"NUL bytes", QByteArray(64, '\0'), LoadMessage(Msg::StationLineNotText, {"1"})},
        {"NUL in a name", QByteArray("1,A\r\n2,B\0C\r\n", 12), LoadMessage(Msg::StationLineNotText, {"2"})},
        {"control byte", "1,A\r\n2,B\r\n3,\x01\x02\r\n", LoadMessage(Msg::StationLineNotText, {"3"})},
        {"not UTF-8", "1,A\r\n2,\xFF\xFE\x80\r\n", LoadMessage(Msg::StationLineNotText, {"2"})},
        {"header line", "No,Name\r\n1,A\r\n", LoadMessage(Msg::StationLineNoNumber, {"1", "No"})},
        {"empty number", "1,A\r\n,B\r\n", LoadMessage(Msg::StationLineNoNumber, {"2", ""})},
        {"name first", "1,A\r\n\r\nNAME,2\r\n", LoadMessage(Msg::StationLineNoNumber, {"3", "NAME"})},
        {"deleted line", shifted, LoadMessage(Msg::StationLineOutOfOrder, {"3", "4", "3"})},
        {"inserted line", "1,A\r\n2,B\r\n2,B2\r\n3,C\r\n", LoadMessage(Msg::StationLineOutOfOrder, {"3", "2", "3"})},
        {"numbered from 0", "0,A\r\n1,B\r\n", LoadMessage(Msg::StationLineOutOfOrder, {"1", "0", "1"})},
    };
    for (const auto &c : cases) {
        QStringList names(StationEntries, QStringLiteral("old"));
        const QStringList before = names;
        QString error;
        // The data form returns -1 on refusal and leaves the list unchanged. The error names the
        // line and what is wrong with it.
        EXPECT_EQ(ImportStationCsvData(c.data, &names, &error), -1) << c.name;
        EXPECT_EQ(error, c.reason) << c.name << ": " << error.toStdString();
        EXPECT_EQ(names, before) << c.name;

        // The same through the file, which says it was refused (not unreadable).
        QTemporaryDir dir;
        int lines = 7;
        // refused starts false, so only the refusal can set it.
        bool refused = false;
        QString fileError;
        // The path goes through the shared file reader first. Contents that are refused give false
        // with refused set, unlike a missing file, which leaves refused false.
        EXPECT_FALSE(ImportStationCsv(WriteFile(dir, c.data), &names, &lines, &fileError, &refused)) << c.name;
        EXPECT_TRUE(refused) << c.name;
        EXPECT_EQ(fileError, c.reason) << c.name;
        EXPECT_EQ(names, before) << c.name;
    }
}

// Of 300 numbered lines only the first 256 are taken, and the import still succeeds.
TEST(StationCsv, StopsAfter256Lines)
{
    QByteArray data;
    for (int i = 1; i <= 300; ++i)
        data += QByteArray::number(i) + ",N" + QByteArray::number(i) + "\r\n";
    QTemporaryDir dir;
    QStringList names;
    int lines = 0;
    ASSERT_TRUE(ImportStationCsv(WriteFile(dir, data), &names, &lines));
    EXPECT_EQ(lines, 256);
    // The list started empty, and the import grew it to 256 entries.
    ASSERT_EQ(names.size(), 256);
    EXPECT_EQ(names.at(255), QStringLiteral("N256"));
}

TEST(StationCsv, MissingFileIsAnError)
{
    QTemporaryDir dir;
    QStringList names(StationEntries, QStringLiteral("old"));
    QString error;
    bool refused = true;
    // A null line count is accepted. refused starts true, so it is visible that a missing file is
    // reported as an error but not as a refusal.
    EXPECT_FALSE(ImportStationCsv(dir.filePath(QStringLiteral("none.csv")), &names, nullptr, &error, &refused));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(refused);
    EXPECT_EQ(names.at(0), QStringLiteral("old"));
}

// The file is read by the shared input reader: at most 1 MiB, and UTF-16
// text (with its byte-order mark) read as text.
TEST(StationCsv, FileOverOneMiBIsRefusedAndUtf16IsRead)
{
    QTemporaryDir dir;
    QByteArray big = "1,BIG\r\n";
    // One 7-byte line plus MaxInputFileBytes blanks puts the file just over the limit. It is
    // refused before any line is parsed, so entry 0 keeps "old".
    big += QByteArray(MaxInputFileBytes, ' ');
    QStringList names(StationEntries, QStringLiteral("old"));
    QString error;
    EXPECT_FALSE(ImportStationCsv(WriteFile(dir, big), &names, nullptr, &error));
    EXPECT_EQ(error, LoadMessage(Msg::FileTooLarge, {QString::number(MaxInputFileBytes)}));
    EXPECT_EQ(names.at(0), QStringLiteral("old"));

    // UTF-16 little-endian text with its byte-order mark is encoded here. Reading it gives the
    // same two entries as UTF-8 would.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    int lines = 0;
    ASSERT_TRUE(ImportStationCsv(WriteFile(dir, utf16.encode(QStringLiteral("1,NORTH\r\n2,SOUTH\r\n"))), &names,
                                 &lines, &error))
        << error.toStdString();
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(names.at(0), QStringLiteral("NORTH"));
    EXPECT_EQ(names.at(1), QStringLiteral("SOUTH"));
}

// The cases pin the limits of a name. Empty is valid, 16 characters pass and 17 fail, and
// lower-case letters, digits and blanks pass. '*', ',', '.' and non-Latin characters fail.
TEST(StationCsv, Validation)
{
    const struct
    {
        const char *name;
        bool valid;
    } cases[] = {
        {"", true},
        {"ABCDEFGHIJKLMNOP", true},   // 16
        {"ABCDEFGHIJKLMNOPQ", false}, // 17
        {"  lower case 09", true},
        {"A*B", false},
        {"A,B", false},
        {"A.B", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidStationName(QString::fromLatin1(c.name)), c.valid) << c.name;
    EXPECT_FALSE(IsValidStationName(QStringLiteral("\u65E5\u672C")));

    QStringList names = Names();
    // Names() passes as a whole, so '-', '_', '/', '<', '>' and a name of blanks alone are
    // accepted. -1 means no entry fails.
    EXPECT_EQ(FirstInvalidStation(names), -1);
    names[200] = QStringLiteral("BAD*");
    names[201] = QStringLiteral("ALSO*BAD");
    // The lowest failing index is returned, 200 rather than 201.
    EXPECT_EQ(FirstInvalidStation(names), 200);
}

} // namespace
