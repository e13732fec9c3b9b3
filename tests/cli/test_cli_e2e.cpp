// kq7300-cli end to end: every command run as a process against a simulated
// instrument, checking what the instrument received and what was written.
#include "cli_harness.h"
#include "support/file_size_limit_posix.h"

#include "messages/messages.h"
#include "sim/device.h"
#include "sim/sim_clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Builds the English text of message `id` with `args` filled into its placeholders. The result is
// trimmed so that a leading or trailing blank or line end in the message text does not stop a
// substring match against the tool's output. Every message a test expects is built this way, so
// the tests follow the message table rather than copying its wording.
QString En(int id, const QStringList &args = {})
{
    QString text = MessageText(Language::English, id);
    return ExpandPlaceholders(text, args).trimmed();
}

// Instrument settings that pass the checks of "Update" and differ from the
// simulator's factory settings in every exported line.
void DistinctSettings(kqsim::State &s)
{
    s.specNo = QStringLiteral("SPEC-A");
    s.hcMode = 1;
    s.alarmMode = 1;
    s.dispCalLimit = 1;
    s.calCheck = 2;
    s.confirmation = 1;
    s.logOverWrite = 1;
    s.lcdBackLight = 20;
    s.autoBackLight = 0;
    s.bumpTime = 1;
    s.bumpThreshold = 3;
    s.bumpFailCalTime = 2;
    s.bumpFailAfter = 0;
    s.alarmOnOff = 0;
    s.flowLevel = 250;
    s.pressOffset = 3;
    s.alarmO2 = 2;
    s.calLimit = 90;
    s.intervals = 30;
    s.autoZero = 1;
    s.demandZero = 1;
    // The methane channel's warning of 15 and alarm of 40 are what later tests edit in the
    // exported file: 15 becomes 12 to make a change, and 45 puts the warning above the alarm.
    s.gases[0].warning = 15;
    s.gases[0].alarm = 40;
    s.gases[0].autoCal = 45;
    s.gases[2].stel = 20;
    s.gases[3].twa = 30;
    s.gases[3].autoCal = 150;
    // The sensor table fields make sure an applied file carries sensor values as well as gas
    // limits. Later `elemVol` 0x1234 and `ratio` 1.5 are compared on the second instrument.
    s.sensorTable[0].name = QStringLiteral("CH4");
    s.sensorTable[0].elemVol = 0x1234;
    s.sensorTable[1].ratio = 1.5f;
}

// First the plain text output is checked for a few readable items, then the `--json` output is
// checked field by field against a snapshot of the simulator taken after the run.
TEST_F(CliTest, InfoPrintsTheRecordAndJsonHoldsEveryField)
{
    // The fixture's simulator is given a known user ID, so the output can be checked for a value
    // that is not a factory default.
    Sim([](kqsim::State &s) { s.userId = QStringLiteral("OPERATOR-7"); });
    const CliRun text = Run({QStringLiteral("info")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("OPERATOR-7")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("CO(500ppm)")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("Alarm pattern")));

    const CliRun run = Run({QStringLiteral("--json"), QStringLiteral("info")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError parseError;
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8(), &parseError).object();
    // The parse error is asserted before any field is read. An invalid document would otherwise
    // give an empty object, and every later check would fail with a misleading message.
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << run.out.toStdString();
    const kqsim::State s = Sim().Snapshot();

    EXPECT_EQ(o.value("UserID").toString(), QStringLiteral("OPERATOR-7"));
    EXPECT_EQ(o.value("SerialNo").toString(), s.serialNo.trimmed());
    EXPECT_EQ(o.value("RomNumber").toInt(), s.romNumber);
    EXPECT_EQ(o.value("Intervals").toInt(), s.intervals);
    EXPECT_EQ(o.value("Confirmation").toInt(), s.confirmation);
    EXPECT_EQ(o.value("FlowLevel").toInt(), s.flowLevel);
    // For these keys only their presence is checked, not their values, so a rename or a dropped
    // field in the JSON output is caught.
    for (const char *key : {"StationID", "DummySerial", "SUM", "HcMode", "AlarmMode", "DispCalLimit",
                            "CalLimit", "CalCheck", "LogOverWrite", "LcdBackLight", "autoBackLight",
                            "AlarmOnOff", "StelTwaOnOff", "BumpTime", "BumpThreshold", "BumpFailCalTime",
                            "BumpFailAfter", "LcBhMode", "BhTime", "LcBuzzer", "AlarmO2", "AutoZero",
                            "DemandZero", "SpecType", "SpecNo", "pressOffset", "AdrealValue"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(o.value("SysDate").isDouble());
    EXPECT_LT(std::abs(o.value("SysDateOffset").toDouble()), 1.0 / 24);  // the simulator's clock is now
    EXPECT_GT(o.value("SysDate").toDouble(), 40000);

    const QJsonArray gases = o.value("Gases").toArray();
    // The five gas channels are reported in order. Index 2 is the H2S channel, index 1 is the
    // channel with the 19.5 warning, and index 0 is the first channel.
    ASSERT_EQ(gases.size(), 5);
    const QJsonObject h2s = gases.at(2).toObject();
    EXPECT_EQ(h2s.value("GasName").toString(), QStringLiteral("H2S"));
    EXPECT_TRUE(h2s.value("GasEnabled").toBool());
    EXPECT_DOUBLE_EQ(h2s.value("GasDesit").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(h2s.value("Stel").toDouble(), s.gases[2].stel);
    EXPECT_DOUBLE_EQ(gases.at(1).toObject().value("Warning").toDouble(), 19.5);
    EXPECT_DOUBLE_EQ(gases.at(0).toObject().value("Stel").toDouble(), -101);
    for (const char *key : {"GasFullScale", "GasPoint", "GasUnit", "Alarm", "Twa", "AutoCalib", "CalibDate",
                            "CalibBefore", "CalibAfter", "Zero", "OverScale"})
        EXPECT_TRUE(h2s.contains(QLatin1String(key))) << key;

    const QJsonArray stations = o.value("StationList").toArray();
    // The station list always has all 256 entries. Each entry is left-justified to 16 characters,
    // so a short name comes out padded with blanks.
    ASSERT_EQ(stations.size(), 256);
    EXPECT_EQ(stations.at(5).toString(), s.stations.at(5).leftJustified(16));
    ASSERT_EQ(o.value("LS").toArray().size(), 2);
    ASSERT_EQ(o.value("LI").toArray().size(), 31);
    // Entry 1 of "LI" holds `hcGasTable[0]`, so the list is offset by one from the simulator's
    // table. The list has 31 entries in all.
    const QJsonObject li1 = o.value("LI").toArray().at(1).toObject();
    EXPECT_EQ(li1.value("Name").toString(), s.hcGasTable[0].name);
    for (const char *key : {"FullScale", "Digit", "Point", "Unit", "elem_vol", "Ratio", "Linear1_a",
                            "Linear1_d", "Linear2_a", "Linear2_d"})
        EXPECT_TRUE(li1.contains(QLatin1String(key))) << key;
    EXPECT_EQ(o.value("AnalogValue").toArray().size(), 8);
}

TEST_F(CliTest, ExportRefusesAValueTheFileCannotCarryAndNamesIt)
{
    // ";" starts a comment in a setting file: the name would not read back.
    Sim([](kqsim::State &s) { s.gases[0].name = QStringLiteral("CH4;X"); });
    // The export must fail with exit 2 before any file is created. The message names the item by
    // its channel place ("GJ", channel 1) and quotes the offending value.
    const CliRun run = Run({QStringLiteral("export"), Path("a.seq")});
    EXPECT_EQ(run.exitCode, 2);
    const QString item = En(Msg::ChannelPlace, {QStringLiteral("GJ"), QStringLiteral("1")});
    EXPECT_TRUE(run.err.contains(En(Msg::ValueNotKeptInFile, {item, QStringLiteral("CH4;X")}))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("a.seq")));
}

TEST_F(CliTest, ExportedSettingsAppliedToAnotherInstrumentMakeItsSettingsEqual)
{
    // The first instrument gets settings that differ from the factory ones, so a setting copied
    // onto the second instrument cannot pass by coincidence.
    Sim(DistinctSettings);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    const QByteArray exported = ReadFile(QStringLiteral("a.seq"));
    // A complete setting file has 25 CRLF-terminated lines.
    ASSERT_EQ(exported.count("\r\n"), 25);

    // The second instrument, in its own working folder.
    auto other = StartSimulator([](kqsim::State &s) {
        s.sensorTable[0].name = QStringLiteral("CH4");
        s.flowLevel = 280;
        s.pressOffset = -7;
    });
    QTemporaryDir otherDir;
    // Runs the tool against the second simulator, with its own port and working folder. Its serial
    // log and setting record are then kept apart from the first instrument's files.
    const auto runOther = [&](const QStringList &args) {
        QStringList all = FastLinkOptions();
        all << QStringLiteral("--workdir") << otherDir.path() << QStringLiteral("--port") << other->PortName()
            << args;
        return RunTool(all, otherDir.path());
    };
    const CliRun apply = runOther({QStringLiteral("apply"), Path("a.seq")});
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();

    const kqsim::State a = Sim().Snapshot();
    const kqsim::State b = other->Snapshot();
    // The flow level and the pressure offset belong to the unit: the file's
    // values are never written to another one.
    QFile log(QDir(otherDir.path()).filePath("SerialLog.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray sent = log.readAll();
    // The log is scanned for the raw write frames of CP and HF. This proves the tool never sent
    // them, rather than the simulator merely ignoring them.
    EXPECT_FALSE(sent.contains("W : [STX]0001CP,W,"));
    EXPECT_FALSE(sent.contains("W : [STX]0001HF,W,"));
    EXPECT_EQ(b.flowLevel, 280);
    EXPECT_EQ(b.pressOffset, -7);
    // Every setting in the simulator's table is compared through its pointer-to-member, except CP
    // and HF, the two lines checked as unsent above. A setting added to the table is then covered
    // without changing this test.
    for (const kqsim::SettingSpec &spec : kqsim::SettingTable()) {
        if (QByteArray(spec.code) == "CP" || QByteArray(spec.code) == "HF")
            continue;
        EXPECT_EQ(b.*(spec.member), a.*(spec.member)) << spec.key;
    }
    EXPECT_EQ(b.bumpTime, a.bumpTime);
    EXPECT_EQ(b.bumpThreshold, a.bumpThreshold);
    EXPECT_EQ(b.bumpFailCalTime, a.bumpFailCalTime);
    EXPECT_EQ(b.bumpFailAfter, a.bumpFailAfter);
    EXPECT_EQ(b.specNo.trimmed(), a.specNo.trimmed());
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(b.gases[g].warning, a.gases[g].warning) << g;
        EXPECT_EQ(b.gases[g].alarm, a.gases[g].alarm) << g;
        EXPECT_EQ(b.gases[g].stel, a.gases[g].stel) << g;
        EXPECT_EQ(b.gases[g].twa, a.gases[g].twa) << g;
        EXPECT_EQ(b.gases[g].autoCal, a.gases[g].autoCal) << g;
    }
    EXPECT_EQ(b.sensorTable[0].elemVol, 0x1234);
    EXPECT_EQ(b.sensorTable[1].ratio, 1.5f);
    EXPECT_NE(b.serialNo, QString());  // identity is not part of a setting file

    // Exported again, the second instrument gives the same file but for its
    // own flow level and pressure offset.
    ASSERT_EQ(runOther({QStringLiteral("export"), QDir(otherDir.path()).filePath("b.seq")}).exitCode, 0);
    QFile second(QDir(otherDir.path()).filePath("b.seq"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    // Splits the file on '\n' and drops the CP and HF lines. The '\r' stays on each piece, so the
    // remaining lines compare byte for byte, line ends included.
    const auto withoutUnitLines = [](const QByteArray &file) {
        QList<QByteArray> lines = file.split('\n');
        lines.removeIf([](const QByteArray &l) { return l.startsWith("CP,") || l.startsWith("HF,"); });
        return lines;
    };
    const QByteArray reExported = second.readAll();
    EXPECT_EQ(withoutUnitLines(reExported), withoutUnitLines(exported));
    // The second instrument's flow level of 280 is written as hexadecimal 0118 in its CP line.
    EXPECT_TRUE(reExported.contains("CP,W,0118,")) << reExported.toStdString();

    // One "Write" row in the second instrument's setting record.
    QFile record(QDir(otherDir.path()).filePath("KQ7300_Setting.csv"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = record.readAll().split('\n');
    // Three pieces from the split: the header, one data row, and the empty piece after the final
    // '\n'.
    ASSERT_EQ(lines.size(), 3);
    // The record begins with the UTF-8 byte order mark, followed by the header's first column.
    EXPECT_TRUE(lines.at(0).startsWith("\xEF\xBB\xBF" "Action,"));
    EXPECT_TRUE(lines.at(1).startsWith("Write,"));
}

TEST_F(CliTest, ApplyRefusesABadFileBeforeConnecting)
{
    const quint64 before = Sim().ChangeCount();
    WriteFile(QStringLiteral("bad.seq"), "LP,W,1,\r\nAP,W,1,\r\nXP,W,zz,\r\n");
    const CliRun run = Run({QStringLiteral("apply"), Path("bad.seq")});
    EXPECT_EQ(run.exitCode, 2);
    // The line, its command and what is wrong with it, as the window says it.
    EXPECT_TRUE(run.err.contains(En(Msg::ImproperSettingField, {Path("bad.seq"), QStringLiteral("3"), QStringLiteral("XP"),
                                            En(Msg::FieldNotHex, {QStringLiteral("1")})})))
        << run.err.toStdString();
    // The simulator's change count, the absent serial log and the absent setting record together
    // show that the file was refused before the port was opened.
    EXPECT_EQ(Sim().ChangeCount(), before);
    EXPECT_FALSE(QFile::exists(Path("SerialLog.log")));  // the port was never opened
    EXPECT_FALSE(QFile::exists(Path("KQ7300_Setting.csv")));

    // A file that does not exist is also bad input (exit 2), and the message names its path.
    const CliRun missing = Run({QStringLiteral("apply"), Path("none.seq")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(Path("none.seq")));
}

TEST_F(CliTest, ApplyRefusedByTheChecksSendsNothingThatChanges)
{
    Sim(DistinctSettings);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    // A warning above the alarm on the methane channel.
    QByteArray data = ReadFile(QStringLiteral("a.seq"));
    // The replace covers 10 bytes from the start of "A1,W,": the five-character prefix plus a
    // five-character right-aligned field. Writing "   45" makes the warning 45 while the alarm
    // stays at 40.
    const int a1 = data.indexOf("A1,W,");
    data.replace(a1, 10, "A1,W,   45");
    WriteFile(QStringLiteral("a.seq"), data);

    const quint64 before = Sim().ChangeCount();
    const CliRun run = Run({QStringLiteral("apply"), Path("a.seq")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(En(Msg::CheckWarningAndAlarm))) << run.err.toStdString();
    EXPECT_EQ(Sim().ChangeCount(), before);
    // Not even the line that fails the check was sent, so the checks run before any write.
    EXPECT_EQ(SentCount(QStringLiteral("A1,W,")), 0);
    EXPECT_FALSE(QFile::exists(Path("KQ7300_Setting.csv")));
}

TEST_F(CliTest, ApplyDryRunPrintsWhatWouldChangeAndWritesNothing)
{
    Sim(DistinctSettings);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    // A dry run of the file just exported from the same instrument finds nothing to change.
    const CliRun same = Run({QStringLiteral("apply"), QStringLiteral("--dry-run"), Path("a.seq")});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_EQ(same.out.trimmed(), En(Msg::NoSettingDiffers));

    QByteArray data = ReadFile(QStringLiteral("a.seq"));
    data.replace("BS,W,SPEC-A", "BS,W,SPEC-B");
    // This lowers the methane warning from 15 to 12. Together with the spec number edit, the dry
    // run must list exactly two changes, in this order.
    data.replace(data.indexOf("A1,W,"), 10, "A1,W,   12");
    WriteFile(QStringLiteral("a.seq"), data);
    const quint64 before = Sim().ChangeCount();

    const CliRun text = Run({QStringLiteral("apply"), QStringLiteral("--dry-run"), Path("a.seq")});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.trimmed().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Spec No: \"SPEC-A\" \u2192 \"SPEC-B\""),
                           QStringLiteral("Channel 1 (CH4) Warning: 15 \u2192 12")}))
        << text.out.toStdString();

    const CliRun json = Run({QStringLiteral("--json"), QStringLiteral("apply"), QStringLiteral("--dry-run"), Path("a.seq")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    // The JSON form gives one object per change, with the setting's name and its old and new
    // values as strings.
    const QJsonArray entries = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(entries.size(), 2) << json.out.toStdString();
    EXPECT_EQ(entries.at(1).toObject(),
              (QJsonObject{{"setting", "Channel 1 (CH4) Warning"}, {"old", "15"}, {"new", "12"}}));

    // Read, never written: no write frame, no setting record row.
    EXPECT_EQ(Sim().ChangeCount(), before);
    // No frame containing ",W," appears in the log, so the dry run only read from the instrument.
    EXPECT_FALSE(SerialLog().contains(QStringLiteral(",W,"))) << SerialLog().toStdString();
    EXPECT_FALSE(QFile::exists(Path("KQ7300_Setting.csv")));
}

TEST_F(CliTest, SetIdWritesTheIdentityUpperCasedAndRecordsAWriteIdRow)
{
    Sim(DistinctSettings);
    // The serial and user are given in lower case; the instrument must receive them upper-cased,
    // with the inner blank of "op 7" kept.
    const CliRun run = Run({QStringLiteral("set-id"), QStringLiteral("--serial"), QStringLiteral("sn-42"),
                            QStringLiteral("--user"), QStringLiteral("op 7")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const kqsim::State s = Sim().Snapshot();
    EXPECT_EQ(s.serialNo.trimmed(), QStringLiteral("SN-42"));
    EXPECT_EQ(s.userId.trimmed(), QStringLiteral("OP 7"));
    // No LP write frame appears, so an identity write sends no settings, while the IN write frame
    // shows that identity data was sent.
    EXPECT_EQ(SentCount(QStringLiteral("LP,W,")), 0);  // no settings in an identity write
    EXPECT_GT(SentCount(QStringLiteral("IN,W,")), 0);
    const QList<QByteArray> lines = ReadFile(QStringLiteral("KQ7300_Setting.csv")).split('\n');
    // Header, one "WriteID" row and the empty piece after the final line end. The row carries the
    // new serial between commas.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).startsWith("WriteID,"));
    EXPECT_TRUE(lines.at(1).contains(",SN-42,"));
}

TEST_F(CliTest, WrittenButNotRecordedExitsWithFour)
{
    Sim(DistinctSettings);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    // The file lowers the methane warning level.
    QByteArray data = ReadFile(QStringLiteral("a.seq"));
    // Lowering the warning from 15 to 12 gives the apply a real change to send.
    data.replace(data.indexOf("A1,W,"), 10, "A1,W,   12");
    WriteFile(QStringLiteral("a.seq"), data);
    // The setting record cannot be appended to: its name is taken by a folder.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("KQ7300_Setting.csv")));
    const struct
    {
        QStringList args;
        const char *written;
    } cases[] = {{{QStringLiteral("apply"), Path("a.seq")}, "A1,W,"},
                 {{QStringLiteral("set-id"), QStringLiteral("--user"), QStringLiteral("OP-9")}, "XZ,W,"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        const quint64 before = Sim().ChangeCount();
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_GT(Sim().ChangeCount(), before);
        EXPECT_GT(SentCount(QLatin1String(c.written)), 0);
        EXPECT_TRUE(run.err.contains(Path("KQ7300_Setting.csv"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(En(Msg::RecordRowNotAdded))) << run.err.toStdString();
    }
    // After both cases, the instrument holds both new values: the record failure did not undo
    // either write.
    EXPECT_EQ(Sim().Snapshot().gases[0].warning, 12);
    EXPECT_EQ(Sim().Snapshot().userId.trimmed(), QStringLiteral("OP-9"));
}

TEST_F(CliTest, AFileThatCannotBeWrittenIsAFailure)
{
    // The limit relies on a per-process file size limit. Where none can be set, the test is
    // skipped rather than failed.
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    Sim(DistinctSettings);
    ASSERT_EQ(Run({QStringLiteral("export"), Path("a.seq")}).exitCode, 0);
    // Every file of the run stops at `limit` bytes, as on a full disk: the
    // serial log's first line fits 300 bytes, the log of a whole run does not.
    // The instrument work done and only a log or a record not written: 4.
    const struct
    {
        QStringList args;
        qint64 limit;
        int exitCode;
        const char *file;  // named in the failure message
        // For the PDF cases, the named file must not exist after the run, so a failed write leaves
        // nothing truncated behind.
        const char *absent = nullptr;  // a file written whole, not left truncated
    } cases[] = {
        {{QStringLiteral("info")}, 16, 2, "SerialLog.log"},
        {{QStringLiteral("info")}, 300, 4, "SerialLog.log"},
        {{QStringLiteral("dump-list"), Path("DumpEF.dat")}, 300, 1, "DumpEF.dat"},
        {{QStringLiteral("flash-dump"), Path("KQ7300.DAT"), QStringLiteral("--last"), QStringLiteral("1")},
         300, 1, "KQ7300.DAT"},
        {{QStringLiteral("export"), Path("b.seq")}, 300, 2, "b.seq"},
        {{QStringLiteral("stations"), QStringLiteral("export"), Path("Station.csv")}, 300, 2, "Station.csv"},
        {{QStringLiteral("save-record")}, 300, 4, "KQ7300_Setting.csv"},
        {{QStringLiteral("apply"), Path("a.seq")}, 300, 4, "KQ7300_Setting.csv"},
        {{QStringLiteral("report"), Path("r.pdf")}, 3000, 2, "r.pdf", "r.pdf"},
        {{QStringLiteral("zero"), QStringLiteral("--certificate"), Path("z.pdf")}, 3000, 4, "z.pdf", "z.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString() + " limit " + std::to_string(c.limit));
        // The limit is applied to the child process only, so the test's own files and the
        // simulator are not limited.
        const CliRun run = Run(c.args, [&](QProcess &p) { FileSizeLimit::ForChild(p, c.limit); });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.file))) << run.err.toStdString();
        // The system's reason is named.
        EXPECT_TRUE(run.err.contains(FileSizeLimit::Reason())) << run.err.toStdString();
        if (c.absent)
            EXPECT_FALSE(QFile::exists(Path(QLatin1String(c.absent))));
    }
    // A run whose log cannot start sends nothing: the port was never opened.
    const quint64 before = Sim().ChangeCount();
    // A set-id whose serial log cannot start must change nothing on the instrument: exit 2, with
    // the change count as before.
    const CliRun refused = Run({QStringLiteral("set-id"), QStringLiteral("--user"), QStringLiteral("NEW")},
                               [](QProcess &p) { FileSizeLimit::ForChild(p, 16); });
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(Sim().ChangeCount(), before);
}

TEST_F(CliTest, SetIdRefusesTextsTheIdentityBoxesRefuse)
{
    const quint64 before = Sim().ChangeCount();
    const struct
    {
        const char *option;
        QString value;
    } cases[] = {{"--station", QStringLiteral("A_B")},
                 {"--user", QStringLiteral("ABCDEFGHIJKLMNOPQ")},
                 {"--serial", QStringLiteral("123456789012345678901")}};
    for (const auto &c : cases) {
        const CliRun run = Run({QStringLiteral("set-id"), QLatin1String(c.option), c.value});
        EXPECT_EQ(run.exitCode, 2) << c.option;
        EXPECT_TRUE(run.err.contains(c.value)) << run.err.toStdString();
    }
    // None of the refused runs changed the instrument.
    EXPECT_EQ(Sim().ChangeCount(), before);
}

TEST_F(CliTest, SaveRecordAppendsAReadRowOnlyAfterACompleteRead)
{
    ASSERT_EQ(Run({QStringLiteral("save-record")}).exitCode, 0);
    QByteArray csv = ReadFile(QStringLiteral("KQ7300_Setting.csv"));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "Action,PC Date/Time,"));
    EXPECT_EQ(csv.count("\nRead,"), 1);
    // The header has 328 commas, so a record row has 329 columns.
    EXPECT_EQ(csv.split('\n').at(0).count(',') + 1, 329);

    // Every reply to the clock read dropped: the read fails, no row.
    for (int i = 0; i < 15; ++i)
        Sim().QueueFault({kqsim::FaultKind::Drop, "HC,R"});
    const CliRun failed = Run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("save-record")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(En(Msg::InformationDownloadFailed))) << failed.err.toStdString();
    EXPECT_FALSE(failed.out.contains(En(Msg::InformationDownloadComplete)));
    // The failed read added no row: the record still has exactly the one "Read" row from the first
    // run.
    EXPECT_EQ(ReadFile(QStringLiteral("KQ7300_Setting.csv")).count("\nRead,"), 1);
}

TEST_F(CliTest, SetClockSendsTheGivenTimeAndAFailedWriteIsAFailure)
{
    const CliRun run = Run({QStringLiteral("set-clock"), QStringLiteral("--time"),
                            QStringLiteral("2024-03-05 14:07:09")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The given time 2024-03-05 14:07:09 is sent as "240305140709": year, month, day, hour, minute
    // and second, each with two digits.
    EXPECT_EQ(SentCount(QStringLiteral("HC,W,240305140709")), 1);
    const qint64 expectedOffset =
        QDateTime::currentDateTime().msecsTo(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    // The simulator keeps the written time as an offset from its own clock. Checking the offset
    // with one minute of tolerance allows for the time between the run and this line.
    EXPECT_NEAR(double(Sim().Snapshot().clockOffsetMs), double(expectedOffset), 60000.0);

    for (int i = 0; i < 15; ++i)
        Sim().QueueFault({kqsim::FaultKind::Nak, "HC,W"});
    // With no --time given, set-clock sends a time of its own. Every HC write is refused, so the
    // run fails with exit 1 and no completion message.
    const CliRun refused = Run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("set-clock")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(En(Msg::SetDateTimeFailed))) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains(En(Msg::InstrumentUploadComplete)));

    // A time that cannot be parsed is bad input (exit 2).
    const CliRun bad = Run({QStringLiteral("set-clock"), QStringLiteral("--time"), QStringLiteral("yesterday")});
    EXPECT_EQ(bad.exitCode, 2);
}

TEST_F(CliTest, StationsExportAndImportWriteOnlyTheChangedEntries)
{
    Sim([](kqsim::State &s) { s.stations[0] = QStringLiteral("FIRST"); });
    ASSERT_EQ(Run({QStringLiteral("stations"), QStringLiteral("export"), Path("Station.csv")}).exitCode, 0);
    const QByteArray csv = ReadFile(QStringLiteral("Station.csv"));
    // Entry 1 is written as "FIRST" padded with blanks to 16 characters, and each of the 256
    // entries ends with CRLF.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "1,FIRST           \r\n2,"));
    EXPECT_EQ(csv.count("\r\n"), 256);

    const kqsim::State before = Sim().Snapshot();
    // Entry 1 matches the instrument apart from its padding, and entry 3 is copied from the
    // instrument. Only entries 2 and 4 differ, so exactly two XS writes are expected. Entries not
    // listed in the file are left alone.
    WriteFile(QStringLiteral("in.csv"), QByteArray("1,FIRST\r\n2,  NEW TWO\r\n3,") + before.stations.at(2).toUtf8()
                                            + "\r\n4,NEW-FOUR\r\n");
    const CliRun run = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("in.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const kqsim::State after = Sim().Snapshot();
    EXPECT_EQ(after.stations.at(1).trimmed(), QStringLiteral("NEW TWO"));
    // The frame's index is hexadecimal and counts from zero, so 0001 is entry 2. The name keeps
    // its two leading blanks and is padded to 16 characters.
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,0001,  NEW TWO       ")), 1);  // leading blanks kept
    EXPECT_EQ(after.stations.at(3).trimmed(), QStringLiteral("NEW-FOUR"));
    EXPECT_EQ(after.stations.at(4), before.stations.at(4));
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,")), 2);
    EXPECT_EQ(SentCount(QStringLiteral("LP,W,")), 0);

    const quint64 changes = Sim().ChangeCount();
    WriteFile(QStringLiteral("bad.csv"), "1,OK\r\n2,NOT*OK\r\n");
    const CliRun bad = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("bad.csv")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(En(Msg::ImproperDataFound, {QStringLiteral("Station List")}))) << bad.err.toStdString();
    EXPECT_EQ(Sim().ChangeCount(), changes);
}

// A station file that is not lines of "number,name" in entry order is
// refused whole before anything is sent: blank lines, NUL bytes and a shifted
// line never blank or move the instrument's names.
TEST_F(CliTest, StationsImportRefusesFilesThatAreNotNumberedNameLines)
{
    // 256 empty CRLF lines, one for each possible entry: a file of line ends with no names in it.
    QByteArray blanks;
    for (int i = 0; i < 256; ++i)
        blanks += "\r\n";
    const struct
    {
        const char *name;
        QByteArray data;
        QString reason;
    } cases[] = {
        {"256 blank lines", blanks, En(Msg::StationFileEmpty)},
        {"one line end", "\n", En(Msg::StationFileEmpty)},
        {"NUL bytes", QByteArray(300, '\0'), En(Msg::StationLineNotText, {QStringLiteral("1")})},
        {"a line deleted", "1,A\r\n3,C\r\n", En(Msg::StationLineOutOfOrder, {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("2")})},
        {"a header line", "No,Name\r\n1,A\r\n", En(Msg::StationLineNoNumber, {QStringLiteral("1"), QStringLiteral("No")})},
    };
    Sim();
    const kqsim::State before = Sim().Snapshot();
    const quint64 changes = Sim().ChangeCount();
    for (const auto &c : cases) {
        WriteFile(QStringLiteral("refused.csv"), c.data);
        const CliRun run = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("refused.csv")});
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.contains(c.reason)) << c.name << ": " << run.err.toStdString();
        // The refusal message carries CRLF line ends, while the tool's error output is matched
        // with '\n'. The expected text is converted before comparing.
        const QString said = En(Msg::StationFileRefused, {Path("refused.csv"), c.reason}).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(run.err.contains(said)) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(SentCount(QStringLiteral("XS,W,")), 0) << c.name;
    }
    EXPECT_EQ(Sim().ChangeCount(), changes);
    EXPECT_EQ(Sim().Snapshot().stations, before.stations);

    // An accepted file says how many entries it held and how many changed.
    WriteFile(QStringLiteral("in.csv"), QByteArray("1,") + before.stations.at(0).toUtf8() + "\r\n\r\n2,NEW TWO\r\n");
    const CliRun run = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("in.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(En(Msg::StationFileRead, {Path("in.csv"), QStringLiteral("2"), QStringLiteral("1")})))
        << run.out.toStdString();
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,")), 1);
}

TEST_F(CliTest, StationNamesKeepTheirBlanksThroughExportImportAndSetId)
{
    Sim([](kqsim::State &s) {
        // Leading blanks, an inner double blank, an empty name and the last entry all test that
        // padding and blanks survive each path unchanged.
        s.stations[0] = QStringLiteral("  LEAD-SP");
        s.stations[1] = QStringLiteral(" A  B");
        s.stations[2] = QString();
        s.stations[255] = QStringLiteral("   END-OF-LIST");
    });
    const kqsim::State before = Sim().Snapshot();

    ASSERT_EQ(Run({QStringLiteral("stations"), QStringLiteral("export"), Path("Station.csv")}).exitCode, 0);
    const QByteArray csv = ReadFile(QStringLiteral("Station.csv"));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "1,  LEAD-SP       \r\n2, A  B           \r\n3,"
                               "                \r\n"));
    // "END-OF-LIST" is 11 characters; with its three leading blanks and two padding blanks it
    // fills exactly 16.
    EXPECT_TRUE(csv.endsWith("\r\n256,   END-OF-LIST  \r\n"));

    // The exported file, imported back, changes nothing.
    const quint64 changes = Sim().ChangeCount();
    const CliRun import = Run({QStringLiteral("stations"), QStringLiteral("import"), Path("Station.csv")});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString();
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,")), 0);
    EXPECT_EQ(Sim().ChangeCount(), changes);

    // An identity write sends all 256 entries back as they were read.
    const CliRun setId = Run({QStringLiteral("set-id"), QStringLiteral("--user"), QStringLiteral("op 7")});
    ASSERT_EQ(setId.exitCode, 0) << setId.err.toStdString();
    // The identity write resends all entries as read. Index 0000 is the first entry and 00FF (255)
    // is the last.
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,0000,  LEAD-SP       ")), 1);
    EXPECT_EQ(SentCount(QStringLiteral("XS,W,00FF,   END-OF-LIST  ")), 1);
    const kqsim::State after = Sim().Snapshot();
    EXPECT_EQ(after.stations, before.stations);

    // And the next read sees them unchanged.
    ASSERT_EQ(Run({QStringLiteral("stations"), QStringLiteral("export"), Path("again.csv")}).exitCode, 0);
    // A second export must give the same bytes as the first, so nothing was lost through the
    // import and the identity write.
    EXPECT_EQ(ReadFile(QStringLiteral("again.csv")), csv);
}

TEST_F(CliTest, ReadingsPrintTheRequestedNumberOfSets)
{
    const CliRun run = Run({QStringLiteral("--json"), QStringLiteral("readings"), QStringLiteral("--count"),
                            QStringLiteral("3")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // With --json, each set of readings is one line holding a JSON array with one value per
    // channel: five values.
    const QStringList lines = run.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    for (const QString &line : lines) {
        const QJsonArray values = QJsonDocument::fromJson(line.toUtf8()).array();
        ASSERT_EQ(values.size(), 5) << line.toStdString();
        // Index 1 is the channel whose value must be near 20.9; the text form below prints it as
        // "O2=".
        EXPECT_NEAR(values.at(1).toDouble(), 20.9, 1.0);  // oxygen in air
    }
    EXPECT_GE(SentCount(QStringLiteral("DN,R,")), 3);

    const CliRun text = Run({QStringLiteral("readings"), QStringLiteral("--count"), QStringLiteral("1")});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("CH4=")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("O2=2")));
}

TEST_F(CliTest, ZeroCalibratesAllChannelsWithThePumpOnAndReportsEachChannel)
{
    // The fourth channel, index 3, fails its calibration. The zero run then ends with exit 1,
    // while the other channels still report completion.
    Sim([](kqsim::State &s) { s.gases[3].calFails = true; });
    const CliRun run = Run({QStringLiteral("zero")});
    EXPECT_EQ(run.exitCode, 1);  // the CO channel failed
    EXPECT_TRUE(run.out.contains(QStringLiteral("CH4(100%LEL)  ") + En(Msg::AdjustmentComplete))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("CO(500ppm)(-----) Failed")));
    // One flag per channel, all five set. The pump is switched on once and off once, and it is off
    // again at the end even though a channel failed.
    EXPECT_EQ(SentCount(QStringLiteral("SZ,W,11111")), 1);
    EXPECT_EQ(SentCount(QStringLiteral("BP,W,1")), 1);
    EXPECT_EQ(SentCount(QStringLiteral("BP,W,0")), 1);
    EXPECT_FALSE(Sim().Snapshot().pump);

    Sim().Modify([](kqsim::State &s) { s.gases[3].calFails = false; });
    EXPECT_EQ(Run({QStringLiteral("zero")}).exitCode, 0);
}

TEST_F(CliTest, SpanCalibratesTheListedChannelsAndReloadsTheHistory)
{
    const QString before = Sim().Snapshot().gases[2].calDate;
    const CliRun run = Run({QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("1,3")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Channels 1 and 3 are flagged, and only their span values are sent; the other positions carry
    // asterisks. The SO reads show that the history was read again after the calibration.
    EXPECT_EQ(SentCount(QStringLiteral("S2,W,10100,   50,*****, 10.0,*****,*****")), 1) << SerialLog().toStdString();
    EXPECT_GT(SentCount(QStringLiteral("SO,R,")), 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("H2S(100.0ppm)  ") + En(Msg::AdjustmentComplete)));
    EXPECT_FALSE(run.out.contains(QStringLiteral("CO(")));
    EXPECT_NE(Sim().Snapshot().gases[2].calDate, before);
    EXPECT_FALSE(Sim().Snapshot().pump);

    // A channel that cannot be calibrated is refused before the span request.
    Sim().Modify([](kqsim::State &s) { s.gases[4].enabled = false; });
    // SentCount now reads 0, although the previous run sent one S2 frame, so it counts only the
    // latest run's serial log. This shows the disabled channel was refused before any span
    // request.
    const CliRun refused = Run({QStringLiteral("span"), QStringLiteral("--gases"), QStringLiteral("5")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(SentCount(QStringLiteral("S2,W,")), 0);
}

TEST_F(CliTest, FlashDumpWritesTheRequestedBlocksIntoABlankImage)
{
    const CliRun run = Run({QStringLiteral("flash-dump"), Path("KQ7300.DAT"), QStringLiteral("--first"),
                            QStringLiteral("64"), QStringLiteral("--last"), QStringLiteral("66")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray image = ReadFile(QStringLiteral("KQ7300.DAT"));
    // The image always spans 0x80000 bytes, which is 1024 blocks of 512.
    ASSERT_EQ(image.size(), 0x80000);
    // A local device is built from the simulator's state with a manual clock, to compute the bytes
    // each requested block must hold.
    kqsim::ManualSimClock clock;
    const kqsim::Device device(Sim().Snapshot(), &clock);
    for (int block : {64, 65, 66})
        EXPECT_EQ(image.mid(block * 512, 512), device.FlashBlock(block)) << block;
    // Blocks 0 to 63 and everything from block 67 on are 0xFF: only blocks 64 to 66 were written.
    EXPECT_EQ(image.mid(0, 64 * 512), QByteArray(64 * 512, '\xFF'));
    EXPECT_EQ(image.mid(67 * 512), QByteArray(0x80000 - 67 * 512, '\xFF'));
    // Block 64 is requested as hexadecimal 0040, once.
    EXPECT_EQ(SentCount(QStringLiteral("EP,R,0040")), 1);
    EXPECT_GT(SentCount(QStringLiteral("VP,R,")), 0);  // the identity was read first
}

TEST_F(CliTest, FlashDumpTriesOnceMoreAfterABlockTimedOut)
{
    // A single dropped EP reply makes the first attempt time out. The retry prints "One more time
    // !" and reads both the identity and block 100 (hexadecimal 0064) again.
    Sim().QueueFault({kqsim::FaultKind::Drop, "EP"});
    const CliRun run = Run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("flash-dump"),
                            Path("KQ7300.DAT"), QStringLiteral("--first"), QStringLiteral("100"),
                            QStringLiteral("--last"), QStringLiteral("100")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("One more time !")));
    EXPECT_EQ(SentCount(QStringLiteral("EP,R,0064")), 2);
    EXPECT_EQ(SentCount(QStringLiteral("VP,R,")), 2);  // each attempt reads the identity first

    // Both attempts time out: a failure.
    Sim().QueueFault({kqsim::FaultKind::Drop, "EP"});
    Sim().QueueFault({kqsim::FaultKind::Drop, "EP"});
    const CliRun failed = Run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("flash-dump"),
                               Path("KQ7300.DAT"), QStringLiteral("--first"), QStringLiteral("100"),
                               QStringLiteral("--last"), QStringLiteral("100")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(En(Msg::DataDownloadFailed)));
}

// The dump blocks carry no checksum. --verify reads each block until two
// reads agree: a damaged read is read again; a block whose reads never agree
// fails the dump (exit 1), named, and leaves the image file as it was.
TEST_F(CliTest, FlashDumpVerifyReadsEachBlockUntilTwoReadsAgree)
{
    const QStringList args{QStringLiteral("flash-dump"), Path("KQ7300.DAT"), QStringLiteral("--first"),
                           QStringLiteral("64"), QStringLiteral("--last"), QStringLiteral("65"),
                           QStringLiteral("--verify")};
    // One damaged read of block 64 gives three reads of it, two of which agree, while block 65
    // agrees on its first two reads.
    Sim().QueueFault({kqsim::FaultKind::Data, "EP"});
    const CliRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray image = ReadFile(QStringLiteral("KQ7300.DAT"));
    ASSERT_EQ(image.size(), 0x80000);
    kqsim::ManualSimClock clock;
    const kqsim::Device device(Sim().Snapshot(), &clock);
    for (int block : {64, 65})
        EXPECT_EQ(image.mid(block * 512, 512), device.FlashBlock(block)) << block;
    EXPECT_EQ(SentCount(QStringLiteral("EP,R,0040")), 3);
    EXPECT_EQ(SentCount(QStringLiteral("EP,R,0041")), 2);

    // Six damaged reads in a row keep block 64 from ever agreeing. The failure names block 64 and
    // the count 6, does not use the timeout retry, and leaves the previous image byte for byte.
    for (int i = 0; i < 6; ++i)
        Sim().QueueFault({kqsim::FaultKind::Data, "EP"});
    const CliRun failed = Run(args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(En(Msg::FlashBlockUnstable, {QStringLiteral("64"), QStringLiteral("6")}))) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(En(Msg::FileLeftAsItWas, {Path("KQ7300.DAT")}))) << failed.err.toStdString();
    EXPECT_FALSE(failed.err.contains(QStringLiteral("One more time !")));
    EXPECT_EQ(ReadFile(QStringLiteral("KQ7300.DAT")), image);
}

// A disk too full for the listing: exit 1 with the reason, and the previous
// listing stays as it was (no partial listing in its place).
TEST_F(CliTest, DumpListOnAFullDiskLeavesThePreviousListing)
{
    if (!FileSizeLimit::Available())
        GTEST_SKIP() << "no file size limit here";
    const QByteArray previous = "previous listing\r\n";
    WriteFile(QStringLiteral("DumpEF.dat"), previous);
    // Room for the serial log's lines, not for the listing.
    const CliRun run = Run({QStringLiteral("dump-list"), Path("DumpEF.dat")},
                           [](QProcess &p) { FileSizeLimit::ForChild(p, 4000); });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(En(Msg::FileLeftAsItWas, {Path("DumpEF.dat")}))) << run.err.toStdString();
    EXPECT_EQ(ReadFile(QStringLiteral("DumpEF.dat")), previous);
    // Only the original listing file remains, with no partially written companion left next to it.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("DumpEF*")}, QDir::Files),
              QStringList{QStringLiteral("DumpEF.dat")});
}

TEST_F(CliTest, DumpListWritesTheHexadecimalListing)
{
    const CliRun run = Run({QStringLiteral("dump-list"), Path("DumpEF.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString listing = QString::fromUtf8(ReadFile(QStringLiteral("DumpEF.dat")));
    EXPECT_TRUE(listing.startsWith(QStringLiteral(";\tKQ-7300 Data Logger Program\r\n")));
    EXPECT_TRUE(listing.contains(QStringLiteral("Adrs   +0 +1")));
    EXPECT_TRUE(listing.contains(QStringLiteral(";\tTotal Download Time = ")));
}

TEST_F(CliTest, ServiceOperations)
{
    struct Case
    {
        const char *command;
        const char *sent;
        int okMessage;
        std::function<bool(const kqsim::State &)> done;
    };
    // Each case gives the command, the frame it must send once, its completion message, and a
    // check on the simulator's state afterwards.
    const Case cases[] = {
        {"clear-logger", "XC,W,", Msg::DataRemovalComplete, [](const kqsim::State &s) { return s.loggerCleared; }},
        {"clear-power-log", "XY,W,", Msg::ClearPowerAreaComplete, [](const kqsim::State &s) { return s.powerLogCleared; }},
        {"defaults", "UX,W,", Msg::DefaultComplete, [](const kqsim::State &s) { return s.calLimit == 180; }},
        {"check-data", "XH,E,", Msg::InstrumentUploadComplete, [](const kqsim::State &) { return true; }},
        {"power-off", "RO,W,", Msg::AutoPowerOffComplete, [](const kqsim::State &) { return true; }},
    };
    // The cal limit is set away from 180 first, so the "defaults" case can show the reset took
    // effect.
    Sim().Modify([](kqsim::State &s) { s.calLimit = 77; });
    for (const Case &c : cases) {
        const CliRun run = Run({QLatin1String(c.command)});
        EXPECT_EQ(run.exitCode, 0) << c.command << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(En(c.okMessage))) << c.command;
        EXPECT_EQ(SentCount(QLatin1String(c.sent)), 1) << c.command;
        EXPECT_TRUE(c.done(Sim().Snapshot())) << c.command;
    }
}

TEST_F(CliTest, ARefusedServiceOperationIsAFailure)
{
    // Every XY write is answered with a NAK, so the power log clear fails with exit 1 and the
    // simulator's power log stays uncleared.
    for (int i = 0; i < 15; ++i)
        Sim().QueueFault({kqsim::FaultKind::Nak, "XY,W"});
    const CliRun run = Run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("clear-power-log")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(En(Msg::ClearPowerAreaFail)));
    EXPECT_FALSE(Sim().Snapshot().powerLogCleared);
}

TEST_F(CliTest, NoAnswerToTheProbesExitsWithThree)
{
    kqsim::FaultSettings silent;
    silent.silent = true;
    Sim().SetFaults(silent);
    // Fast-link options are not used here, so the probe settings can be set directly: `--retry 3`
    // must produce exactly three RC probes before the run gives up with exit 3.
    QStringList args = {QStringLiteral("--tick-ms"), QStringLiteral("2"), QStringLiteral("--retry"),
                        QStringLiteral("3"), QStringLiteral("--lang"), QStringLiteral("en"),
                        QStringLiteral("--workdir"), m_dir.path(), QStringLiteral("--port"), Sim().PortName(),
                        QStringLiteral("info")};
    const CliRun run = RunTool(args, m_dir.path());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(En(Msg::NoResponseConnect))) << run.err.toStdString();
    EXPECT_EQ(SerialLog().count(QStringLiteral("RC,R,")), 3);
}

TEST_F(CliTest, PortThatCannotBeOpenedIsBadInput)
{
    // The port is a path in the test folder that does not exist, so opening it fails and the run
    // ends with exit 2.
    const CliRun run = RunTool({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"),
                                Path("no-such-device"), QStringLiteral("info")},
                               m_dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(En(Msg::PortOpenError)));
}

TEST_F(CliTest, SerialLogOfThePreviousRunIsRotatedWhenTheConfigurationSaysSo)
{
    WriteFile(QStringLiteral("SerialLog.log"), "previous run\r\n");
    // The configuration line turns log rotation on. The previous log must then move to
    // SerialLog1.log, and the new log must hold only this run.
    WriteFile(QStringLiteral("KQ7300UserConfig.ini"), "Serial Log File\tON\r\n");
    ASSERT_EQ(Run({QStringLiteral("power-off")}).exitCode, 0);
    EXPECT_EQ(ReadFile(QStringLiteral("SerialLog1.log")), QByteArray("previous run\r\n"));
    EXPECT_TRUE(SerialLog().contains(QStringLiteral("W : [STX]0001RO,W,")));
    EXPECT_FALSE(SerialLog().contains(QStringLiteral("previous run")));
}

// No fixture and no simulator are used: every case must be refused before a port is needed.
TEST(CliUsage, BadArgumentsExitWithTwoAndAMessage)
{
    QTemporaryDir dir;
    const struct
    {
        QStringList args;
        int message;
    } cases[] = {
        {{}, Msg::UnknownOption},
        {{"frobnicate"}, Msg::UnknownOption},
        {{"export"}, Msg::UnknownOption},
        {{"info", "--count", "3"}, Msg::UnknownOption},
        {{"readings", "--count", "zero"}, Msg::ImproperValue},
        {{"flash-dump", "x.dat", "--first", "9", "--last", "3"}, Msg::ImproperValue},
        {{"set-id"}, Msg::OptionNeedsValue},
        {{"span", "--gases", "1,6"}, Msg::ImproperValue},
        {{"info", "--timeout"}, Msg::OptionNeedsValue},
        {{"--lang", "fr", "info"}, Msg::ImproperValue},
        {{"--simulate", "--port", "/dev/null", "info"}, Msg::ImproperValue},
        {{"export", "a.seq", "--dry-run"}, Msg::UnknownOption},
    };
    for (const auto &c : cases) {
        const CliRun run = RunTool(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        // Only the text before the first '~' of the message is compared.
        const QString first = MessageText(Language::English, c.message).section(QLatin1Char('~'), 0, 0);
        EXPECT_TRUE(run.err.contains(first)) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    // With `--lang ja` the same refusal is reported with the Japanese text.
    const CliRun ja = RunTool({QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("frobnicate")},
                              dir.path());
    EXPECT_EQ(ja.exitCode, 2);
    EXPECT_TRUE(ja.err.contains(MessageText(Language::Japanese, Msg::UnknownOption).section(QLatin1Char('~'), 0, 0)));

    const CliRun help = RunTool({QStringLiteral("--help")}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("stations import FILE")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("4 the instrument was written")));
    // `--version` output begins with the tool's name.
    EXPECT_TRUE(RunTool({QStringLiteral("--version")}, dir.path()).out.startsWith(QStringLiteral("kq7300-cli ")));
}

TEST(CliSimulate, BuiltInSimulatorKeepsItsStateBetweenRuns)
{
    // The built-in simulator needs pseudo-terminals; where there are none, the test is skipped.
    if (!kqsim::EmbeddedSimulator::Available())
        GTEST_SKIP() << "no pseudo-terminals here";
    QTemporaryDir dir;
    const QString state = QDir(dir.path()).filePath(QStringLiteral("sim.json"));
    QStringList base = FastLinkOptions();
    base << QStringLiteral("--simulate") << QStringLiteral("--sim-state") << state << QStringLiteral("--workdir")
         << dir.path();
    ASSERT_FALSE(QFile::exists(state));
    // The state file does not exist before this run. The identity write must create it, so the
    // next run, a separate process, sees the user written here, upper-cased.
    const CliRun write = RunTool(base + QStringList{"set-id", "--user", "from-sim"}, dir.path());
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    ASSERT_TRUE(QFile::exists(state));  // saved at exit, loaded by the next run
    const CliRun info = RunTool(base + QStringList{"--json", "info"}, dir.path());
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(info.out.toUtf8()).object().value("UserID").toString(),
              QStringLiteral("FROM-SIM"));
}

} // namespace
