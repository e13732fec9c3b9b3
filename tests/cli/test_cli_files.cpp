// kq7300-cli with the files a user gives it: setting files and station lists
// from pipes and FIFOs, in UTF-16, too large or holding no setting; a working
// folder that does not exist yet; PDF runs without Qt's start-up warnings.
#include "cli_harness.h"
#include "support/file_size_limit_posix.h"

#include "messages/messages.h"
#include "instrument/input_file.h"

#include <QStringEncoder>

namespace {

QString En(int id, const QStringList &args = {})
{
    // As the tool prints it: line breaks as LF.
    return ExpandPlaceholders(MessageText(Language::English, id), args)
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .trimmed();
}

class CliFileTest : public CliTest
{
protected:
    // A setting file as exported, with the methane warning level lowered to 7.
    QByteArray LowerWarningFile()
    {
        if (m_exported.isEmpty()) {
            EXPECT_EQ(Run({QStringLiteral("export"), Path("base.seq")}).exitCode, 0);
            m_exported = ReadFile(QStringLiteral("base.seq"));
        }
        QByteArray data = m_exported;
        const int a1 = data.indexOf("A1,W,");
        EXPECT_GE(a1, 0);
        data.replace(a1, 10, "A1,W,    7");
        return data;
    }

    // Runs the tool through bash, so that `tail` (the command and its
    // file argument) may use the shell's process substitution and FIFOs;
    // "$@" is the tool with the options of Run.
    CliRun RunShell(const QString &tail, const QStringList &environment = {})
    {
        QStringList args = {QStringLiteral("-c"), tail, QStringLiteral("bash"),
                            QStringLiteral(KQ7300_CLI_EXECUTABLE)};
        args << FastLinkOptions() << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--workdir")
             << m_dir.path() << QStringLiteral("--port") << Sim().PortName();
        return RunProgram(QStringLiteral("/bin/bash"), args, m_dir.path(),
                          QStringList{QStringLiteral("IN=") + Path(QStringLiteral("in")),
                                      QStringLiteral("FIFO=") + Path(QStringLiteral("fifo"))}
                              + environment);
    }

    QByteArray m_exported;
};

// The tool reads its input once: a pipe or a FIFO gives all of its content.
TEST_F(CliFileTest, InputFromAPipeOrAFifoIsReadWhole)
{
    const QByteArray stations = "1,PIPED\r\n2,FIFO-2\r\n";
    const kqsim::State initial = Sim().Snapshot();
    const struct
    {
        const char *name;
        QByteArray input;
        const char *command;
        std::function<bool(const kqsim::State &)> arrived;
    } cases[] = {
        {"apply, pipe", LowerWarningFile(), "exec \"$@\" apply <(cat \"$IN\")",
         [](const kqsim::State &s) { return s.gases[0].warning == 7; }},
        {"apply, FIFO", LowerWarningFile(), "mkfifo \"$FIFO\" && (cat \"$IN\" > \"$FIFO\" &) && exec \"$@\" apply \"$FIFO\"",
         [](const kqsim::State &s) { return s.gases[0].warning == 7; }},
        {"stations import, pipe", stations, "exec \"$@\" stations import <(cat \"$IN\")",
         [](const kqsim::State &s) { return s.stations.at(0).trimmed() == QLatin1String("PIPED"); }},
        {"stations import, FIFO", stations,
         "mkfifo \"$FIFO\" && (cat \"$IN\" > \"$FIFO\" &) && exec \"$@\" stations import \"$FIFO\"",
         [](const kqsim::State &s) { return s.stations.at(1).trimmed() == QLatin1String("FIFO-2"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path(QStringLiteral("fifo")));
        Sim().Modify([&](kqsim::State &s) { s = initial; });
        WriteFile(QStringLiteral("in"), c.input);
        const CliRun run = RunShell(QLatin1String(c.command));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(c.arrived(Sim().Snapshot()));
    }
}

TEST_F(CliFileTest, ApplyTakesAUtf16File)
{
    const QByteArray utf8 = LowerWarningFile();
    const kqsim::State initial = Sim().Snapshot();
    const QStringConverter::Encoding encodings[] = {QStringConverter::Utf16LE, QStringConverter::Utf16BE};
    for (QStringConverter::Encoding e : encodings) {
        SCOPED_TRACE(QStringConverter::nameForEncoding(e));
        Sim().Modify([&](kqsim::State &s) { s = initial; });
        QStringEncoder encoder(e, QStringConverter::Flag::WriteBom);
        WriteFile(QStringLiteral("u16.seq"), encoder.encode(QString::fromUtf8(utf8)));
        const CliRun run = Run({QStringLiteral("apply"), Path("u16.seq")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Sim().Snapshot().gases[0].warning, 7);
    }
}

// A setting file without a single setting, and one too large to be one, are
// refused before the port opens, by apply and apply --dry-run alike.
TEST_F(CliFileTest, ASettingFileWithoutSettingsIsRefusedWithTheReason)
{
    const QString file = Path(QStringLiteral("x.seq"));
    QByteArray big = LowerWarningFile();
    big += "; " + QByteArray(MaxInputFileBytes - big.size(), '-') + "\r\n";
    const struct
    {
        const char *name;
        QByteArray data;
        QString message;
    } cases[] = {
        {"empty", QByteArray(), En(Msg::SettingFileEmpty, {file})},
        {"comments only", "; nothing\r\n\r\n", En(Msg::SettingFileEmpty, {file})},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0", 12), En(Msg::SettingFileNotText, {file})},
        {"unknown codes", "ZZ,W,1,\r\nQQ,W,2,\r\n", En(Msg::SettingFileNoSetting, {file, QStringLiteral("1"), QStringLiteral("ZZ,W,1,")})},
        {"station list", "\xEF\xBB\xBF" "1,NORTH\r\n2,SOUTH\r\n", En(Msg::SettingFileIsStationList, {file})},
        {"over 1 MiB", big, En(Msg::FileCannotBeRead, {file, En(Msg::FileTooLarge, {QStringLiteral("1048576")})})},
    };
    const quint64 before = Sim().ChangeCount();
    for (const auto &c : cases) {
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? ", dry run" : ""));
            WriteFile(QStringLiteral("x.seq"), c.data);
            QStringList args = {QStringLiteral("apply")};
            if (dryRun)
                args << QStringLiteral("--dry-run");
            const CliRun run = Run(args << file);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString() << "\nexpected: " << c.message.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        }
    }
    EXPECT_EQ(Sim().ChangeCount(), before);
    EXPECT_FALSE(QFile::exists(Path("KQ7300_Setting.csv")));
}

TEST_F(CliFileTest, AStationListOverTheLimitIsRefused)
{
    QByteArray data = "1,BIG\r\n";
    while (data.size() <= MaxInputFileBytes)
        data += "; padding padding padding padding padding padding padding\r\n";
    WriteFile(QStringLiteral("big.csv"), data);
    const quint64 before = Sim().ChangeCount();
    const CliRun run = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("big.csv")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(En(Msg::FileCannotBeRead, {Path("big.csv"), En(Msg::FileTooLarge, {QStringLiteral("1048576")})})))
        << run.err.toStdString();
    EXPECT_EQ(Sim().ChangeCount(), before);
}

// A disk that fills up in the last bytes of a PDF: the run does not say it
// was written, and no cut-short file is left in its place.
TEST_F(CliFileTest, APdfCutShortAtItsEndIsNoSuccess)
{
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    const struct
    {
        QStringList args;
        const char *file;
        int exitCode; // the report is not done; the calibration is, with no certificate
    } cases[] = {
        {{QStringLiteral("report"), Path("r.pdf")}, "r.pdf", 2},
        {{QStringLiteral("zero"), QStringLiteral("--certificate"), Path("z.pdf")}, "z.pdf", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Run(c.args).exitCode, 0);
        const qint64 size = QFileInfo(Path(QLatin1String(c.file))).size();
        ASSERT_GT(size, 4000);
        QFile::remove(Path(QLatin1String(c.file)));
        const CliRun run = Run(c.args, [&](QProcess &p) { FileSizeLimit::ForChild(p, size - 1000); });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(En(Msg::FileCannotBeWritten, {Path(QLatin1String(c.file)), FileSizeLimit::Reason()})))
            << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(Path(QLatin1String(c.file))));
    }
}

// A working folder that does not exist is created, as the default one is.
TEST_F(CliFileTest, AWorkingFolderThatDoesNotExistIsCreated)
{
    const QString folder = Path(QStringLiteral("new/deeper"));
    const CliRun run = RunTool(FastLinkOptions() << QStringLiteral("--lang") << QStringLiteral("en")
                                                 << QStringLiteral("--workdir") << folder << QStringLiteral("--port")
                                                 << Sim().PortName() << QStringLiteral("save-record"),
                               m_dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("KQ7300_Setting.csv"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("SerialLog.log"))));

    // One that cannot be made (a file stands in the way) is refused, with why.
    WriteFile(QStringLiteral("plain"), "x");
    const QString blocked = Path(QStringLiteral("plain/sub"));
    const CliRun refused = RunTool({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--workdir"),
                                    blocked, QStringLiteral("--port"), Sim().PortName(), QStringLiteral("info")},
                                   m_dir.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(blocked)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Not a directory"))) << refused.err.toStdString();
}

// A file that cannot be written is said with the system's reason.
TEST_F(CliFileTest, AnOutputThatCannotBeWrittenNamesTheReason)
{
    const CliRun run = Run({QStringLiteral("report"), Path("missing/r.pdf")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(Path("missing/r.pdf"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No such file or directory"))) << run.err.toStdString();
}

// The PDF runs start Qt's GUI part on the offscreen platform: no warning
// of it (the runtime folder) reaches the user.
TEST_F(CliFileTest, PdfRunsPrintNoQtWarnings)
{
    const QStringList withoutRuntimeFolder = {QStringLiteral("XDG_RUNTIME_DIR=")};
    const CliRun report = RunShell(QStringLiteral("unset XDG_RUNTIME_DIR; exec \"$@\" report r.pdf"),
                                   withoutRuntimeFolder);
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_EQ(report.err, QString());
    const CliRun zero = RunShell(QStringLiteral("unset XDG_RUNTIME_DIR; exec \"$@\" zero --certificate z.pdf"),
                                 withoutRuntimeFolder);
    EXPECT_EQ(zero.exitCode, 0) << zero.err.toStdString();
    EXPECT_EQ(zero.err, QString());
    EXPECT_TRUE(QFile::exists(Path("z.pdf")));
}

} // namespace
