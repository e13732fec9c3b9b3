// Input files read once, with a size limit and any Unicode encoding its
// byte-order mark names; setting files that hold no setting are refused.
#include "instrument/input_file.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {

QString Write(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    // The file is created or truncated, so calls that reuse one name read only the bytes of the
    // latest write. Open and write failures are non-fatal expectations, so the path is still
    // returned and the later read is what fails.
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(data), data.size());
    return path;
}

QByteArray Encoded(const QString &text, QStringConverter::Encoding encoding)
{
    // WriteBom puts the encoding's byte-order mark in front of the text; that mark is what
    // ReadInputFile is expected to recognise.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

TEST(InputFile, TextInEveryUnicodeEncodingComesBackAsUtf8)
{
    // Two characters above U+00FF make the UTF-16 and UTF-32 forms differ in width from UTF-8, and
    // the CRLF endings must survive conversion.
    const QString text = QStringLiteral("XP,W,003C,\r\nBS,W,\u6e2c\u5b9a,\r\n");
    // The expected bytes start with the UTF-8 byte-order mark EF BB BF, so every encoding, UTF-8
    // included, is expected to come back with that mark in front.
    const QByteArray utf8 = "\xEF\xBB\xBF" + text.toUtf8();
    const QStringConverter::Encoding encodings[] = {
        QStringConverter::Utf8, QStringConverter::Utf16LE, QStringConverter::Utf16BE,
        QStringConverter::Utf32LE, QStringConverter::Utf32BE};
    QTemporaryDir dir;
    for (QStringConverter::Encoding e : encodings) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(e));
        QByteArray data;
        InputFileFault fault;
        // On failure the fault's readable detail is printed to show why the file was refused.
        ASSERT_TRUE(ReadInputFile(Write(dir, QStringLiteral("in.txt"), Encoded(text, e)), &data, &fault))
            << InputFileFaultDetail(fault).toStdString();
        EXPECT_EQ(data, utf8);
        EXPECT_EQ(fault.kind, InputFileFault::None);
    }
    // Without a byte-order mark the bytes are what the file holds.
    QByteArray data;
    // The literal is split so the \xff escape stops before "abc", whose letters are hex digits.
    // The first byte 01 is no byte-order mark, so no conversion or validation is expected.
    ASSERT_TRUE(ReadInputFile(Write(dir, QStringLiteral("plain.txt"), "\x01\xff" "abc"), &data));
    EXPECT_EQ(data, QByteArray("\x01\xff" "abc"));
}

TEST(InputFile, ABrokenUtf16FileIsRefusedNamingItsEncoding)
{
    QTemporaryDir dir;
    const struct
    {
        QByteArray data;
        const char *encoding;
    } cases[] = {
        {QByteArray("\xFF\xFE" "X\0P\0,", 7), "UTF-16LE"},                   // odd length
        {QByteArray("\xFE\xFF\xD8\x00\x00X", 6), "UTF-16BE"},                // a lone surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        QByteArray data;
        InputFileFault fault;
        EXPECT_FALSE(ReadInputFile(Write(dir, QStringLiteral("bad.txt"), c.data), &data, &fault));
        EXPECT_EQ(fault.kind, InputFileFault::BadText);
        EXPECT_EQ(fault.encoding, QLatin1String(c.encoding));
        // The encoding must appear in the readable detail as well as in the fault field.
        EXPECT_TRUE(InputFileFaultDetail(fault).contains(QLatin1String(c.encoding)));
    }
}

TEST(InputFile, AFileOverTheLimitIsRefusedAndOneAtTheLimitIsRead)
{
    QTemporaryDir dir;
    QByteArray data;
    InputFileFault fault;
    // A file of exactly MaxInputFileBytes is accepted, so the limit is inclusive.
    const QString atLimit = Write(dir, QStringLiteral("a.txt"), QByteArray(MaxInputFileBytes, 'x'));
    ASSERT_TRUE(ReadInputFile(atLimit, &data, &fault));
    EXPECT_EQ(data.size(), MaxInputFileBytes);

    const QString over = Write(dir, QStringLiteral("b.txt"), QByteArray(MaxInputFileBytes + 1, 'x'));
    // Presetting the output shows that a refusal empties it rather than leaving old content
    // behind.
    data = "old";
    EXPECT_FALSE(ReadInputFile(over, &data, &fault));
    EXPECT_EQ(fault.kind, InputFileFault::TooLarge);
    EXPECT_EQ(fault.limit, MaxInputFileBytes);
    EXPECT_TRUE(data.isEmpty());

    // 200 MB of nothing (a sparse file): refused without reading it.
    QFile big(dir.filePath(QStringLiteral("big.csv")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize extends the file to 200,000,000 bytes without writing content, so a refusal must come
    // from the size before any read.
    ASSERT_TRUE(big.resize(200LL * 1000 * 1000));
    big.close();
    EXPECT_FALSE(ReadInputFile(big.fileName(), &data, &fault));
    EXPECT_EQ(fault.kind, InputFileFault::TooLarge);
}

TEST(InputFile, AMissingFileIsRefusedWithTheSystemsReason)
{
    QTemporaryDir dir;
    QByteArray data;
    InputFileFault fault;
    EXPECT_FALSE(ReadInputFile(dir.filePath(QStringLiteral("none.seq")), &data, &fault));
    EXPECT_EQ(fault.kind, InputFileFault::Unreadable);
    EXPECT_FALSE(fault.system.isEmpty());
    // The reason must come from the operating system; the generic "Unknown error" text does not
    // count.
    EXPECT_NE(fault.system, QStringLiteral("Unknown error"));
}

#ifdef Q_OS_UNIX
// A pipe whose writer never stops: the reader stops after the limit.
TEST(InputFile, AnEndlessPipeIsRefusedAfterTheLimit)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // With SIGPIPE ignored, a write after the read end is closed returns an error instead of
    // ending the process; the old handler is restored after the join.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<qint64> written{0};
    std::thread writer([&] {
        const QByteArray chunk(4096, 'x');
        for (;;) {
            // The write blocks whenever the pipe buffer is full, until the reader drains it or its
            // end is closed.
            const ssize_t n = ::write(fds[1], chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fds[1]);
    });
    QByteArray data;
    InputFileFault fault;
    // The pipe is opened by path through /dev/fd, and its size is unknown in advance. The fourth
    // argument lowers the limit to 64 KiB, so the refusal must happen while reading.
    const bool ok = ReadInputFile(QStringLiteral("/dev/fd/%1").arg(fds[0]), &data, &fault, 64 * 1024);
    ::close(fds[0]);  // the writer's next write fails and it ends
    writer.join();
    std::signal(SIGPIPE, oldPipe);
    EXPECT_FALSE(ok);
    EXPECT_EQ(fault.kind, InputFileFault::TooLarge);
    EXPECT_TRUE(data.isEmpty());
}
#endif

// ---- setting files without a setting

TEST(SettingFileWithoutSettings, IsRefusedWithItsKindAndTheRecordKept)
{
    // Lines starting with ';' count as comments, so a file of blanks and comments is Empty.
    // Embedded NULs or invalid UTF-8 make it NotText. Only unknown codes give NoSettingLine, and
    // number-then-name rows split by a comma or tab give StationList.
    const struct
    {
        const char *name;
        QByteArray data;
        SettingFileError::Kind kind;
    } cases[] = {
        {"empty", QByteArray(), SettingFileError::Empty},
        {"blank and comment lines", "\r\n  \r\n; XP,W,003C,\r\n\t\r\n", SettingFileError::Empty},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20), SettingFileError::NotText},
        {"bytes that are no UTF-8", "\xC3\x28\xA0\xA1,\xE2\x28\xA1\r\n", SettingFileError::NotText},
        {"only unknown codes", "ZZ,W,1,\r\nQQ,W,2,\r\n", SettingFileError::NoSettingLine},
        {"station list", "\xEF\xBB\xBF" "1,NORTH\r\n2,SOUTH\r\n3,\r\n", SettingFileError::StationList},
        {"station list, TAB", "1\tNORTH\n2\tSOUTH\n", SettingFileError::StationList},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument record;
        // A non-default value makes any overwrite by a refused import visible.
        record.Intervals(30);
        const clsInstrument before = record;
        SettingFileError fault;
        const QString path = Write(dir, QStringLiteral("x.seq"), c.data);
        EXPECT_FALSE(ImportSettings(record, path, &fault));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.path, path);
        EXPECT_FALSE(fault.detail.isEmpty());
        EXPECT_EQ(record.ImportFlag(), before.ImportFlag());
        // A refused import must leave the import flag and every setting line exactly as they were.
        EXPECT_EQ(SettingFileLines(record), SettingFileLines(before));
    }
    // The first line of unknown code is named.
    clsInstrument record;
    SettingFileError fault;
    EXPECT_FALSE(ImportSettingsText(record, QStringLiteral("; x\r\nZZ,W,1,\r\n"), QStringLiteral("x"), &fault));
    EXPECT_EQ(fault.line, 2);
    EXPECT_EQ(fault.lineText, QStringLiteral("ZZ,W,1,"));
}

TEST(SettingFileWithoutSettings, OneSettingLineAmongOthersIsEnough)
{
    clsInstrument record;
    SettingFileError fault;
    // The lowercase "xp" is still taken, and the unknown and station lines are skipped. The hex
    // value 003C gives 60.
    EXPECT_TRUE(ImportSettingsText(record, QStringLiteral("ZZ,W,1,\r\n1,NORTH\r\nxp,W,003C,\r\n"),
                                   QStringLiteral("x"), &fault));
    EXPECT_EQ(record.Intervals(), 60);
}

TEST(SettingFileEncodings, Utf16AndUtf32FilesLoadTheirSettings)
{
    const QString text = QStringLiteral("; KQ-7300\r\nXP,W,003C,\r\nBS,W,SPEC-16,\r\n");
    const QStringConverter::Encoding encodings[] = {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                                    QStringConverter::Utf32LE, QStringConverter::Utf32BE};
    QTemporaryDir dir;
    for (QStringConverter::Encoding e : encodings) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(e));
        clsInstrument record;
        SettingFileError fault;
        // Each encoding overwrites the same file.
        ASSERT_TRUE(ImportSettings(record, Write(dir, QStringLiteral("u.seq"), Encoded(text, e)), &fault))
            << fault.detail.toStdString();
        EXPECT_EQ(record.Intervals(), 60);
        EXPECT_EQ(record.SpecNo(), QStringLiteral("SPEC-16"));
    }
}

TEST(SettingFileSize, AFileOverTheLimitIsRefusedUnread)
{
    QTemporaryDir dir;
    QByteArray data = "XP,W,003C,\r\n";
    // The setting line is 12 bytes, and "; " plus "\r\n" add 4 more, so the dashes fill Max − 16
    // bytes and the file is exactly Max bytes.
    data += "; " + QByteArray(MaxInputFileBytes - data.size() - 4, '-') + "\r\n";
    ASSERT_EQ(data.size(), MaxInputFileBytes);
    clsInstrument record;
    SettingFileError fault;
    EXPECT_TRUE(ImportSettings(record, Write(dir, QStringLiteral("max.seq"), data), &fault))
        << fault.detail.toStdString();
    EXPECT_EQ(record.Intervals(), 60);

    clsInstrument other;
    // One extra ';' puts the file one byte over the limit.
    EXPECT_FALSE(ImportSettings(other, Write(dir, QStringLiteral("big.seq"), data + ";"), &fault));
    EXPECT_EQ(fault.kind, SettingFileError::Unreadable);
    // A size refusal surfaces as Unreadable, with the cause kept in the nested input fault.
    EXPECT_EQ(fault.input.kind, InputFileFault::TooLarge);
    EXPECT_NE(other.Intervals(), 60);
}

} // namespace
