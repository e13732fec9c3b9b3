/*
 * Checks the serial link log: how RenderFrame turns raw frame bytes into readable text, how
 * JoinPath joins a directory and a file name, how SerialLog stamps lines and appends them to
 * SerialLog.log in its directory, and how PrepareSerialLog rotates or deletes earlier logs. Each
 * file test works in its own QTemporaryDir, so tests share no state. Generation files are always
 * named through SerialLogGenerationName rather than written out literally.
 */
#include "link/serial_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a byte array from integer codes, each cast to one char, so tests can write control bytes
// without escape strings.
QByteArray Bytes(std::initializer_list<int> codes)
{
    QByteArray out;
    for (int c : codes)
        out.append(static_cast<char>(c));
    return out;
}

// Returns an empty string when the file cannot be opened, so a missing log shows up as a failed
// text comparison.
QString ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// ASSERT_TRUE inside a void helper only returns from Touch, so the calling test goes on after a
// failed create.
void Touch(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(RenderFrame, ControlCharactersTable)
{
    struct Case
    {
        QByteArray in;
        const char *out;
    };
    // Expected renderings: the listed control bytes get bracketed names, other bytes below 32
    // become two-digit uppercase hex in brackets (tab as [09], 31 as [1F]), and CR, LF, space and
    // printable ASCII pass through unchanged.
    const Case cases[] = {
        {Bytes({2}), "[STX]"},   {Bytes({3}), "[ETX]"},   {Bytes({4}), "[EOT]"},   {Bytes({5}), "[ENQ]"},
        {Bytes({6}), "[ACK]"},   {Bytes({21}), "[NAK]"},  {Bytes({23}), "[ETB]"},  {Bytes({26}), "[SUB]"},
        {Bytes({27}), "[ESC]"},  {Bytes({9}), "[09]"},    {Bytes({1}), "[01]"},    {Bytes({31}), "[1F]"},
        {Bytes({0}), "[00]"},    {Bytes({13}), "\r"},     {Bytes({10}), "\n"},     {Bytes({32}), " "},
        {Bytes({126}), "~"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RenderFrame(c.in), QString::fromLatin1(c.out)) << int(c.in.at(0));
}

TEST(RenderFrame, WholeRequestFrame)
{
    // Each control byte becomes its bracketed name, and the bytes between them stay verbatim.
    const QByteArray frame = QByteArray("\x02") + "0001XS,R,****" + "\x03" + "A5" + "\x04";
    EXPECT_EQ(RenderFrame(frame), QStringLiteral("[STX]0001XS,R,****[ETX]A5[EOT]"));
}

TEST(RenderFrame, HighLatin1BytesStayOneCharacterEach)
{
    // Bytes above 127 map to the Unicode code point of the same value, one character per byte, as
    // Latin-1 decoding gives.
    const QByteArray frame = Bytes({0xB0, 0xFF});
    const QString rendered = RenderFrame(frame);
    ASSERT_EQ(rendered.size(), 2);
    EXPECT_EQ(rendered.at(0).unicode(), 0xB0);
    EXPECT_EQ(rendered.at(1).unicode(), 0xFF);
}

TEST(SerialLogPath, TrailingSeparatorGivesSamePath)
{
    // A trailing separator, slash or backslash, is not doubled, and the directory's own separator
    // style is kept.
    EXPECT_EQ(JoinPath(QStringLiteral("/tmp/logs"), QStringLiteral("SerialLog.log")),
              JoinPath(QStringLiteral("/tmp/logs/"), QStringLiteral("SerialLog.log")));
    EXPECT_EQ(JoinPath(QStringLiteral("C:\\work\\"), QStringLiteral("SerialLog.log")),
              QStringLiteral("C:\\work\\SerialLog.log"));
    EXPECT_EQ(JoinPath(QStringLiteral("/tmp/logs"), QStringLiteral("SerialLog.log")),
              QStringLiteral("/tmp/logs/SerialLog.log"));
}

TEST(SerialLog, LinesAreTimeStampedAndAppendedWithCrLf)
{
    QTemporaryDir dir;
    SerialLog log;
    // Directory only sets where SerialLog.log goes; nothing is written until WriteLine.
    log.Directory(dir.path());
    ASSERT_TRUE(log.WriteLine(QStringLiteral("first")));
    // The CR inside the frame is written raw, so in the pattern only the CRLF after each line
    // marks a line end.
    ASSERT_TRUE(log.WriteLine(QStringLiteral("W : ") + RenderFrame(QByteArray("\x02" "AB\rCD\x04"))));
    const QString text = ReadAll(dir.filePath(QStringLiteral("SerialLog.log")));
    // Each line is "HH:MM:SS " plus the text and ends in CRLF; the second write comes after the
    // first, nothing else in the file.
    const QRegularExpression shape(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d first\\r\\n\\d\\d:\\d\\d:\\d\\d W : \\[STX\\]AB\\rCD\\[EOT\\]\\r\\n$"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST(SerialLog, UnwritableDirectoryDropsTheLine)
{
    QTemporaryDir dir;
    SerialLog log;
    // The nested folder does not exist and is not created, so WriteLine reports false and the line
    // is lost.
    log.Directory(dir.filePath(QStringLiteral("missing/deeper")));
    EXPECT_FALSE(log.WriteLine(QStringLiteral("lost")));
}

TEST(PrepareSerialLog, RotationShiftsGenerationsAndDropsTheOldest)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // The current log plus generations 1 to 9, each holding a distinct text, so every move can be
    // traced.
    Touch(JoinPath(d, QStringLiteral("SerialLog.log")), "current");
    for (int n = 1; n <= 9; ++n)
        Touch(JoinPath(d, SerialLogGenerationName(n)), "gen" + QByteArray::number(n));

    // With rotation on, the current log becomes generation 1, generation n moves to n+1, and
    // generation 9 is dropped, so no tenth appears.
    EXPECT_TRUE(PrepareSerialLog(d, true));

    EXPECT_FALSE(QFile::exists(JoinPath(d, QStringLiteral("SerialLog.log"))));
    EXPECT_EQ(ReadAll(JoinPath(d, SerialLogGenerationName(1))), QStringLiteral("current"));
    for (int n = 2; n <= 9; ++n)
        EXPECT_EQ(ReadAll(JoinPath(d, SerialLogGenerationName(n))), QStringLiteral("gen%1").arg(n - 1)) << n;
    EXPECT_FALSE(QFile::exists(JoinPath(d, SerialLogGenerationName(10))));
}

TEST(PrepareSerialLog, RotationWithGapsMovesOnlyWhatExists)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    Touch(JoinPath(d, QStringLiteral("SerialLog.log")), "current");
    Touch(JoinPath(d, SerialLogGenerationName(3)), "gen3");

    // Only existing files move: the current log fills generation 1 and generation 3 moves to 4,
    // which leaves 2 and 3 absent.
    EXPECT_TRUE(PrepareSerialLog(d, true));

    EXPECT_EQ(ReadAll(JoinPath(d, SerialLogGenerationName(1))), QStringLiteral("current"));
    EXPECT_FALSE(QFile::exists(JoinPath(d, SerialLogGenerationName(2))));
    EXPECT_FALSE(QFile::exists(JoinPath(d, SerialLogGenerationName(3))));
    EXPECT_EQ(ReadAll(JoinPath(d, SerialLogGenerationName(4))), QStringLiteral("gen3"));
}

TEST(PrepareSerialLog, WithoutRotationThePreviousLogIsDeleted)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    Touch(JoinPath(d, QStringLiteral("SerialLog.log")), "current");
    Touch(JoinPath(d, SerialLogGenerationName(1)), "gen1");

    // Without rotation the current log is deleted, while existing generations stay untouched.
    EXPECT_TRUE(PrepareSerialLog(d, false));

    EXPECT_FALSE(QFile::exists(JoinPath(d, QStringLiteral("SerialLog.log"))));
    EXPECT_EQ(ReadAll(JoinPath(d, SerialLogGenerationName(1))), QStringLiteral("gen1"));
}

TEST(PrepareSerialLog, UndeletableLogIsReportedWithinTheBound)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // A directory in place of the log cannot be removed as a file.
    ASSERT_TRUE(QDir(d).mkpath(QStringLiteral("SerialLog.log/inner")));
    // With a bound of 50 as the third argument, the call must still finish and report false.
    EXPECT_FALSE(PrepareSerialLog(d, false, 50));
}
