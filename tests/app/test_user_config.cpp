// User configuration file: reading rules, the exact written form, round trips,
// password scrambling, initial values and the two gas utilities.

#include "app/app_state.h"
#include "messages/messages.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

// One fixed time for every write, so the "Last update" line and the golden file do not change
// between runs.
const QDateTime kFixedTime(QDate(2024, 3, 5), QTime(7, 8, 9));

QString DataFile(const char *name)
{
    // From the source root the build passes in: __FILE__ may be relative
    // (compiler caches rewrite it), which breaks when tests run elsewhere.
    return QStringLiteral(KQ_SOURCE_ROOT "/tests/app/data/") + QLatin1String(name);
}

// Returns the whole file, or an empty array when it cannot be opened. A golden file that cannot be
// read therefore shows up as empty.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Line-by-line comparison so a failure names the first differing line.
void ExpectSameText(const QByteArray &got, const QByteArray &want)
{
    // Splitting on LF keeps each CR on the end of its piece, so line endings are compared too. The
    // ASSERT stops at the first line that differs.
    const QList<QByteArray> g = got.split('\n');
    const QList<QByteArray> w = want.split('\n');
    for (int i = 0; i < qMin(g.size(), w.size()); ++i)
        ASSERT_EQ(g[i].toStdString(), w[i].toStdString()) << "line " << i + 1;
    // Once the common lines match, a different line count and then byte equality are still
    // checked, which catches extra or missing lines at the end.
    EXPECT_EQ(g.size(), w.size());
    EXPECT_EQ(got, want);
}

// Replaces the file's contents with the bytes as given and adds no line ending.
void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class UserConfigTest : public ::testing::Test
{
protected:
    // Every test starts in English with app and configuration state reset and the working folder
    // set to the temporary folder. UserConfigPath and WriteUserConfig() with no path therefore
    // land there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetLanguage(Language::English);
        ResetAppState();
        ResetConfigState();
        WorkingFolder(dir.path());
    }

    void TearDown() override
    {
        ResetAppState();
        ResetConfigState();
        // Reading a "Conv Param" line changes the global conversion factor, as the reading rules
        // show. It is set back to 0.05 after each test.
        SetConversionFactor(0.05f);
    }

    // The file the working-folder write uses; WritesToWorkingFolderAndReplacesOldFile checks that
    // UserConfigPath returns this path.
    QString Path() const { return dir.filePath(QStringLiteral("KQ7300UserConfig.ini")); }

    // Writes `lines` (joined with CR LF) as the configuration file and reads it.
    void ReadLines(const QByteArray &lines)
    {
        WriteText(Path(), lines);
        // ReadUserConfig returns false when the file cannot be read, which ends the test here.
        ASSERT_TRUE(ReadUserConfig(Path()));
    }

    // Everything the file can carry, as text: equal snapshots mean nothing
    // that is written changed.
    static QByteArray Snapshot() { return UserConfigText(kFixedTime); }

    // A fresh temporary folder for each test. It holds the configuration file and is removed
    // afterwards.
    QTemporaryDir dir;
};

// A complete, non-default set of settings used by the golden file and the
// round trip.
void SetSampleSettings()
{
    // Starts from the initial values, so every field not set below keeps its built-in value. The
    // golden file fixes the result.
    ApplyInitialConfigValues();
    UserSettings &c = Config();
    c.ExecuteCount = 4;
    c.SerialLogOn = true;
    c.FactoryRecordSuffix = QStringLiteral("_A1");
    c.IrdaPortNumber = 3;
    c.CommSettings = QStringLiteral("115200,n,8,1");
    c.Timeout = 5;
    c.Delay = 250;
    c.Retry = 4;
    c.ChecksumCheck = false;
    c.AutoLoad = true;
    c.AutoRemove = false;
    c.CalDueWarningDays = 30;
    c.CalibRange = {40, 15, 20, 100, 0};
    c.ConversionFactor = 0.04f;
    c.WindowState = 2;
    c.WindowWidth = 12000;
    // The fractional height checks that window sizes are kept as floating-point values through the
    // text.
    c.WindowHeight = 9500.5f;
    c.PrintDataLineWidth = 2;
    c.PrintScaleLineWidth = 0.5f;
    c.CalUnitOnWait = 60;
    c.CalSpanOnWait = 100;
    c.CalSpanOffWait = 50;
    c.ShowCompletely = false;
    // These differ from the initial -30 and 45, so the written trend search values come from
    // Config.
    c.TrendSearchBefore = -20;
    c.TrendSearchAfter = 40;
    c.GasLocked[1] = true;
    c.GraphColor[4] = RgbColor(1, 2, 3);

    // The shared font goes to the Font line as quoted name, size and three True/False fields. The
    // reading rules read those fields as bold, italic and underline.
    FontDescription &font = SharedFont();
    font.Name = QStringLiteral("MS UI Gothic");
    font.Size = 10.5f;
    font.Bold = true;
    font.Underline = true;

    // The default instrument settings. The first six setters here are what a DefaultValue1 line
    // reads and the next six what a DefaultValue2 line reads, and the gas setters match the Gas
    // Inst fields.
    clsInstrument &d = DefaultSettings();
    d.CalLimit(60);
    d.LcdBackLight(15);
    d.AlarmMode(2);
    d.Intervals(30);
    d.DispCalLimit(1);
    d.CalCheck(1);
    d.LogOverWrite(0);
    d.FlowValue(100);
    d.AlarmO2(2);
    d.AutoZero(1);
    d.DemandZero(0);
    d.UseUserPassword(1);
    d.GasName(4, QStringLiteral("C3H8"));
    d.GasEnabled(4, false);
    d.Stel(2, 12.5f);

    // The table is indexed [channel][type] from 0. The file numbers both from 1, so this entry is
    // "ChgGas 3 2".
    GasTypeEntry &e = GasTypeTable()[2][1];
    e.Enabled = true;
    e.Name = QStringLiteral("H2S low");
    e.Locked = true;
    e.Unit = QStringLiteral("ppm");
    e.FullScale = 30;
    e.Digit = 0.1f;
    e.Points = 1;
    e.Warning = 5;
    e.Alarm = 10;
    e.Stel = 5;
    e.Twa = 1;
    e.AutoCal = 25;

    // The password is written on the last line after being scrambled twice.
    CurrentPassword(QStringLiteral("7351"));
}

// ------------------------------------------------------------ written form

TEST_F(UserConfigTest, WrittenFileMatchesGoldenFileByteForByte)
{
    SetSampleSettings();
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
    // The expected file lives in the test data folder, and any change to the written form must
    // change it too.
    const QByteArray golden = ReadAll(DataFile("user_config_golden.ini"));
    ASSERT_FALSE(golden.isEmpty());
    ExpectSameText(ReadAll(Path()), golden);
}

TEST_F(UserConfigTest, EveryLineEndsWithCrLfAndValuesAreTabSeparated)
{
    SetSampleSettings();
    const QByteArray text = Snapshot();
    ASSERT_TRUE(text.endsWith("\r\n"));
    // The counts match only if every LF follows a CR and no CR stands alone.
    EXPECT_EQ(text.count('\n'), text.count("\r\n"));
    EXPECT_EQ(text.count('\r'), text.count("\r\n"));
    EXPECT_TRUE(text.contains("\r\nTimeout\t5\r\n"));
    EXPECT_TRUE(text.contains("\r\nFont\t'MS UI Gothic'\t10.5\tTrue\tFalse\tTrue\r\n"));
    // The password line comes last. Its value is the password scrambled twice and then converted
    // to Latin-1.
    EXPECT_TRUE(text.endsWith("\r\nKQ-7300\t" + ScrambleText(ScrambleText("7351")).toLatin1() +
                              "\r\n"));
}

TEST_F(UserConfigTest, CompanyLineFollowsLanguage)
{
    SetLanguage(Language::English);
    // The company line's text switches with the language, and each language leaves out the other's
    // name.
    EXPECT_TRUE(Snapshot().contains("Mervane Instruments, Inc.\r\n"));
    EXPECT_FALSE(Snapshot().contains("TALVOR"));
    SetLanguage(Language::Japanese);
    EXPECT_TRUE(Snapshot().contains("TALVOR CO.,LTD.\r\n"));
    EXPECT_FALSE(Snapshot().contains("Mervane"));
}

TEST_F(UserConfigTest, LastUpdateShowsTheGivenTime)
{
    // The time appears as year/month/day and 24-hour hour:minute:second, each part zero-padded.
    EXPECT_TRUE(Snapshot().contains(";      Last update = 2024/03/05 07:08:09\r\n"));
}

TEST_F(UserConfigTest, ZeroLinkValuesAreWrittenAsTheirDefaults)
{
    // Zero timeout, delay and retry are written as 3, 300 and 3 rather than 0.
    Config().Timeout = 0;
    Config().Delay = 0;
    Config().Retry = 0;
    const QByteArray text = Snapshot();
    EXPECT_TRUE(text.contains("\r\nTimeout\t3\r\nDelay\t300\r\nRetry\t3\r\n"));
}

TEST_F(UserConfigTest, LimitDaysWrittenAfterTrendSearchOnlyWhenSet)
{
    Config().CalDueWarningDays = 0;
    // With 0 days there is no LIMITDAYS line, in any case of letters.
    EXPECT_FALSE(Snapshot().toUpper().contains("LIMITDAYS"));
    Config().CalDueWarningDays = 14;
    // When set, the line comes right after the Trend Search line.
    EXPECT_TRUE(Snapshot().contains("\r\nTrend Search\t-30\t45\r\nLIMITDAYS\t14\r\n"));

    // A hand-added value survives a run.
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
    // The reset clears the value, so the 14 read back can only come from the file.
    ResetConfigState();
    ASSERT_TRUE(ReadUserConfig(Path()));
    EXPECT_EQ(Config().CalDueWarningDays, 14);
}

TEST_F(UserConfigTest, HistoryEntriesWrittenOnlyWhenSet)
{
    const QByteArray plain = Snapshot();
    EXPECT_FALSE(plain.toUpper().contains("DATABASE"));
    EXPECT_FALSE(plain.toUpper().contains("FLEET DUE DAYS"));

    // A ';' in an unquoted field ends it, as the "Timeout\t9;x" reading case shows. Written in
    // quotes, the path keeps its ';'.
    Config().Database = QStringLiteral("/srv/kq;history.sqlite");
    Config().FleetDueDays = 30;
    EXPECT_TRUE(Snapshot().contains("\r\nDatabase\t'/srv/kq;history.sqlite'\r\n"));
    EXPECT_TRUE(Snapshot().contains("\r\nFleet Due Days\t30\r\n"));

    // Both survive a run, a ";" in the path included.
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
    ResetConfigState();
    ASSERT_TRUE(ReadUserConfig(Path()));
    EXPECT_EQ(Config().Database, QStringLiteral("/srv/kq;history.sqlite"));
    EXPECT_EQ(Config().FleetDueDays, 30);
}

TEST_F(UserConfigTest, SiteTemplateWrittenOnlyWhenSet)
{
    EXPECT_FALSE(Snapshot().toUpper().contains("SITE TEMPLATE"));
    Config().SiteTemplate = QStringLiteral("/srv/site; plant A.seq");
    EXPECT_TRUE(Snapshot().contains("\r\nSite Template\t'/srv/site; plant A.seq'\r\n"));
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
    ResetConfigState();
    // The reset empties the template, so the value checked next can only come from the file.
    EXPECT_TRUE(Config().SiteTemplate.isEmpty());
    ASSERT_TRUE(ReadUserConfig(Path()));
    EXPECT_EQ(Config().SiteTemplate, QStringLiteral("/srv/site; plant A.seq"));
}

TEST_F(UserConfigTest, ChgGasBlockCoversChannels1To5AndTypes1To16)
{
    // Built-in gas types fill the table first, so the block holds named entries.
    FillBuiltInGasTypes();
    const QByteArray text = Snapshot();
    // 5 channels times 16 types gives 80 ChgGas lines. Each channel's block starts with a ";
    // GasNo" comment, and channel and type are written from 1.
    EXPECT_EQ(text.count("\r\nChgGas\t"), 5 * 16);
    EXPECT_TRUE(text.contains("\r\n; GasNo 5\r\nChgGas\t5\t1\t'CH4'\tTRUE\tFalse\t0\t'VOL%'\t-101"));
    // Type 16 is empty and written FALSE. Nothing is written for channel 6 or type 17.
    EXPECT_TRUE(text.contains("\r\nChgGas\t5\t16\t''\tFALSE\t"));
    EXPECT_FALSE(text.contains("\r\nChgGas\t6\t"));
    EXPECT_FALSE(text.contains("\t17\t'"));
    // One Gas Inst line for each of the five default gas channels.
    EXPECT_EQ(text.count("\r\nGas Inst\t"), 5);
}

TEST_F(UserConfigTest, WritesToWorkingFolderAndReplacesOldFile)
{
    // 5000 bytes of 'x' stand in the place of an old file, which must be replaced as a whole and
    // not patched.
    WriteText(Path(), QByteArray(5000, 'x'));
    Config().ExecuteCount = 7;
    // Writing with no arguments uses the working folder. The count is 7 in memory and 8 in the
    // file.
    ASSERT_TRUE(WriteUserConfig());
    EXPECT_EQ(UserConfigPath(), Path());
    const QByteArray text = ReadAll(Path());
    EXPECT_TRUE(text.startsWith(";\r\n"));
    EXPECT_FALSE(text.contains("xxx"));
    EXPECT_TRUE(text.contains("\r\nExecute Count\t8\r\n"));

    // A trailing slash on the working folder gives the same file once cleaned.
    WorkingFolder(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(QDir::cleanPath(UserConfigPath()), QDir::cleanPath(Path()));
}

TEST_F(UserConfigTest, FailedWriteIsReportedAndReplacesNothing)
{
    // A folder that does not exist: nothing can be created.
    QString error;
    EXPECT_FALSE(WriteUserConfig(dir.filePath(QStringLiteral("missing/KQ7300UserConfig.ini")),
                                 kFixedTime, &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed write does not create the absent folder either.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));

    // The path is taken by a folder: the write fails and the folder with its
    // contents stays as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    WriteText(blocked + QStringLiteral("/inside.txt"), "keep");
    EXPECT_FALSE(WriteUserConfig(blocked, kFixedTime));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(ReadAll(blocked + QStringLiteral("/inside.txt")), QByteArray("keep"));

    // A successful replace leaves no temporary file behind.
    WriteText(Path(), "Timeout\t9\r\n");
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    // The blocked folder is no file, so listing files shows the configuration file alone.
    EXPECT_EQ(files, QStringList{QStringLiteral("KQ7300UserConfig.ini")});
}

// --------------------------------------------------------------- round trip

TEST_F(UserConfigTest, WriteThenReadRestoresEverySetting)
{
    SetSampleSettings();
    // The text taken before writing. After reading back and undoing the values that are meant to
    // change, the text must match byte for byte.
    const QByteArray before = Snapshot();
    ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));

    // Everything is reset and the password cleared, so each value checked below can only have come
    // from the file.
    ResetAppState();
    ResetConfigState();
    CurrentPassword(QString());
    ASSERT_TRUE(ReadUserConfig(Path()));

    // The count grows by one per run; the port values come from the port
    // search, not from the file; everything else is as before.
    EXPECT_EQ(Config().ExecuteCount, 5);
    EXPECT_EQ(Config().IrdaPortNumber, 0);
    EXPECT_EQ(Config().CommSettings, QStringLiteral("921600,n,8,1"));
    Config().ExecuteCount = 4;
    Config().IrdaPortNumber = 3;
    Config().CommSettings = QStringLiteral("115200,n,8,1");
    // The built-in STEL/TWA of -1 ("none") come back as no value.
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(DefaultSettings().Stel(g), float(NoValue));
        EXPECT_EQ(DefaultSettings().Twa(g), float(NoValue));
        // The -1 values are put back so that the snapshot text matches the one taken before.
        DefaultSettings().Stel(g, -1);
        DefaultSettings().Twa(g, -1);
    }
    ExpectSameText(Snapshot(), before);

    const UserSettings &c = Config();
    EXPECT_TRUE(c.SerialLogOn);
    EXPECT_EQ(c.FactoryRecordSuffix, QStringLiteral("_A1"));
    EXPECT_EQ(c.Timeout, 5);
    EXPECT_EQ(c.Delay, 250);
    EXPECT_EQ(c.Retry, 4);
    EXPECT_FALSE(c.ChecksumCheck);
    EXPECT_TRUE(c.AutoLoad);
    EXPECT_EQ(c.CalDueWarningDays, 30);
    EXPECT_FLOAT_EQ(c.CalibRange[3], 100);
    EXPECT_FLOAT_EQ(c.ConversionFactor, 0.04f);
    EXPECT_FLOAT_EQ(ConversionFactor(), 0.04f);
    EXPECT_EQ(c.WindowState, 2);
    EXPECT_FLOAT_EQ(c.WindowHeight, 9500.5f);
    EXPECT_FLOAT_EQ(c.PrintScaleLineWidth, 0.5f);
    EXPECT_EQ(c.CalSpanOnWait, 100);
    EXPECT_FALSE(c.ShowCompletely);
    EXPECT_EQ(c.TrendSearchBefore, -20);
    EXPECT_TRUE(c.GasLocked[1]);
    EXPECT_FALSE(c.GasLocked[0]);
    EXPECT_EQ(c.GraphColor[4], RgbColor(1, 2, 3));
    // FactoryAutoCal[3] is not set above. Its initial value of 100 survives the trip.
    EXPECT_EQ(c.FactoryAutoCal[3], 100);
    EXPECT_EQ(SharedFont().Name, QStringLiteral("MS UI Gothic"));
    EXPECT_FLOAT_EQ(SharedFont().Size, 10.5f);
    EXPECT_TRUE(SharedFont().Bold);
    EXPECT_EQ(CurrentPassword(), QStringLiteral("7351"));

    const clsInstrument &d = DefaultSettings();
    EXPECT_EQ(d.GasName(4), QStringLiteral("C3H8"));
    EXPECT_FALSE(d.GasEnabled(4));
    EXPECT_TRUE(d.GasEnabled(3));
    EXPECT_FLOAT_EQ(d.Stel(2), 12.5f);
    // The oxygen warning, digit and points are not set above either; they come from the initial
    // values and survive the trip.
    EXPECT_FLOAT_EQ(d.Warning(1), 19.5f);
    EXPECT_FLOAT_EQ(d.GasDesit(1), 0.1f);
    EXPECT_EQ(d.GasPoint(1), 1);
    EXPECT_EQ(d.GasUnit(0), QStringLiteral("%LEL"));
    EXPECT_EQ(d.CalLimit(), 60);
    EXPECT_EQ(d.FlowValue(), 100);
    EXPECT_EQ(d.UseUserPassword(), 1);

    const GasTypeEntry &e = GasTypeTable()[2][1];
    EXPECT_TRUE(e.Enabled);
    EXPECT_TRUE(e.Locked);
    EXPECT_EQ(e.Name, QStringLiteral("H2S low"));
    EXPECT_FLOAT_EQ(e.Digit, 0.1f);
    EXPECT_FLOAT_EQ(e.AutoCal, 25);
    // Entries other than the edited one survive too: channel 5, type 8 is still MEK.
    EXPECT_EQ(GasTypeTable()[4][7].Name, QStringLiteral("MEK"));
}

// A setting changed before writing, and the check on what reading that file gives back.
struct ReplacementCase
{
    const char *name;
    std::function<void()> set;
    std::function<void()> check;
};

TEST_F(UserConfigTest, RoundTripReplacements)
{
    // In these cases the value read back differs from the one set. Zero link values become
    // defaults. Calibration ranges become whole numbers: 12.5 gives 12, 13.5 gives 14, 7.25 gives
    // 7 and -2.5 gives -2. Conversion display and a minimised window are not kept. The count grows
    // by one but not past the largest 32-bit value, and an empty password leaves the current one.
    const std::vector<ReplacementCase> cases = {
        {"timeout 0 comes back as 3", [] { Config().Timeout = 0; },
         [] { EXPECT_EQ(Config().Timeout, 3); }},
        {"delay 0 comes back as 300", [] { Config().Delay = 0; },
         [] { EXPECT_EQ(Config().Delay, 300); }},
        {"retry 0 comes back as 3", [] { Config().Retry = 0; },
         [] { EXPECT_EQ(Config().Retry, 3); }},
        {"calibration ranges come back whole",
         [] { Config().CalibRange = {12.5f, 13.5f, 7.25f, -2.5f, 0}; },
         [] {
             EXPECT_EQ(Config().CalibRange[0], 12);
             EXPECT_EQ(Config().CalibRange[1], 14);
             EXPECT_EQ(Config().CalibRange[2], 7);
             EXPECT_EQ(Config().CalibRange[3], -2);
         }},
        {"conversion display comes back off", [] { Config().ConversionDisplay = true; },
         [] { EXPECT_FALSE(Config().ConversionDisplay); }},
        {"minimised window comes back normal", [] { Config().WindowState = 1; },
         [] { EXPECT_EQ(Config().WindowState, 0); }},
        {"execution count grows by one", [] { Config().ExecuteCount = 41; },
         [] { EXPECT_EQ(Config().ExecuteCount, 42); }},
        {"execution count stops at its largest value",
         [] { Config().ExecuteCount = 2147483647; },
         [] { EXPECT_EQ(Config().ExecuteCount, 2147483647); }},
        {"empty password leaves the current one", [] { CurrentPassword(QString()); },
         [] { EXPECT_EQ(CurrentPassword(), QStringLiteral("before")); }},
    };
    for (const ReplacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppState();
        ResetConfigState();
        c.set();
        ASSERT_TRUE(WriteUserConfig(Path(), kFixedTime));
        // The password is set to "before" after the write, so a case that writes none shows it
        // unchanged.
        ResetConfigState();
        CurrentPassword(QStringLiteral("before"));
        ASSERT_TRUE(ReadUserConfig(Path()));
        c.check();
    }
}

// ------------------------------------------------------------ reading rules

struct ReadCase
{
    const char *lines;
    std::function<void()> check;
};

TEST_F(UserConfigTest, ReadRulesPerKey)
{
    // A local copy of NoValue, so the lambdas below can capture it.
    const float none = NoValue;
    // Keys match in any case of letters. A timeout of 7.5 rounds to 8. A non-number or an empty
    // quoted value gives the default 3, while a key with no value leaves the earlier 11. A bad
    // Delay gives 100, a bad Retry 3 and a bad Execute Count 0. "Serial Log File" reads "on" as
    // true but "TRUE" as false, and "Checksum Check" is false only for "off".
    const std::vector<ReadCase> cases = {
        {"timeout\t7", [] { EXPECT_EQ(Config().Timeout, 7); }},
        {"TIMEOUT\t7.5", [] { EXPECT_EQ(Config().Timeout, 8); }},
        {"Timeout\tabc", [] { EXPECT_EQ(Config().Timeout, 3); }},
        {"Timeout", [] { EXPECT_EQ(Config().Timeout, 11); }},
        {"Timeout\t''", [] { EXPECT_EQ(Config().Timeout, 3); }},
        {"Delay\tx", [] { EXPECT_EQ(Config().Delay, 100); }},
        {"Retry\tx", [] { EXPECT_EQ(Config().Retry, 3); }},
        {"Execute Count\tx", [] { EXPECT_EQ(Config().ExecuteCount, 0); }},
        {"Execute Count\t100000", [] { EXPECT_EQ(Config().ExecuteCount, 100000); }},
        {"Serial Log File\ton", [] { EXPECT_TRUE(Config().SerialLogOn); }},
        {"Serial Log File\tTRUE", [] { EXPECT_FALSE(Config().SerialLogOn); }},
        {"Checksum Check\toff", [] { EXPECT_FALSE(Config().ChecksumCheck); }},
        {"Checksum Check\tON", [] { EXPECT_TRUE(Config().ChecksumCheck); }},
        {"Checksum Check\tmaybe", [] { EXPECT_TRUE(Config().ChecksumCheck); }},
        {"Factory Record Suffix\t_X 2", [] {
             // The unquoted suffix is taken whole, inner blank included.
             EXPECT_EQ(Config().FactoryRecordSuffix, QStringLiteral("_X 2"));
         }},
        {"Auto Load Mode\ttrue\tTrUe", [] {
             // Both Auto Load Mode flags read "true" in any case of letters.
             EXPECT_TRUE(Config().AutoLoad);
             EXPECT_TRUE(Config().AutoRemove);
         }},
        {"Font\t'Arial Narrow'\tbig\ttrue\tFALSE\tTrue", [] {
             // The quoted name keeps its blank, and a non-numeric size gives 9. The three flags
             // read as bold, italic and underline.
             EXPECT_EQ(SharedFont().Name, QStringLiteral("Arial Narrow"));
             EXPECT_FLOAT_EQ(SharedFont().Size, 9);
             EXPECT_TRUE(SharedFont().Bold);
             EXPECT_FALSE(SharedFont().Italic);
             EXPECT_TRUE(SharedFont().Underline);
         }},
        {"LIMITDAYS\t21", [] { EXPECT_EQ(Config().CalDueWarningDays, 21); }},
        {"Database\t'postgresql://kq@db.example:5433/fleet'", [] {
             EXPECT_EQ(Config().Database, QStringLiteral("postgresql://kq@db.example:5433/fleet"));
         }},
        {"DATABASE\tshared/kq history.sqlite", [] {
             // An unquoted value with a blank is still taken whole, and the key matches in
             // capitals.
             EXPECT_EQ(Config().Database, QStringLiteral("shared/kq history.sqlite"));
         }},
        {"Fleet Due Days\t14", [] { EXPECT_EQ(Config().FleetDueDays, 14); }},
        {"SITE TEMPLATE\ttemplates/site.seq", [] {
             // An unquoted relative template path is kept as written. In the next two cases Fleet
             // Due Days falls back to 7 for text or a negative count.
             EXPECT_EQ(Config().SiteTemplate, QStringLiteral("templates/site.seq"));
         }},
        {"Fleet Due Days\tsoon", [] { EXPECT_EQ(Config().FleetDueDays, 7); }},
        {"Fleet Due Days\t-3", [] { EXPECT_EQ(Config().FleetDueDays, 7); }},
        {"Calib. Range\t12.5\tx\t3\t4", [] {
             // Each range field is read on its own: 12.5 rounds to 12, a non-number gives 0, and
             // later fields are still read.
             EXPECT_EQ(Config().CalibRange[0], 12);
             EXPECT_EQ(Config().CalibRange[1], 0);
             EXPECT_EQ(Config().CalibRange[3], 4);
         }},
        {"DefaultValue1\ta\tb\tc\td\te\tf", [] {
             // Six non-numeric fields give the defaults 90, 30, 1, 5, 0 and 0.
             const clsInstrument &d = DefaultSettings();
             EXPECT_EQ(d.CalLimit(), 90);
             EXPECT_EQ(d.LcdBackLight(), 30);
             EXPECT_EQ(d.AlarmMode(), 1);
             EXPECT_EQ(d.Intervals(), 5);
             EXPECT_EQ(d.DispCalLimit(), 0);
             EXPECT_EQ(d.CalCheck(), 0);
         }},
        {"DefaultValue2\ta", [] {
             // One bad field with the rest absent gives 1, 128, 1, 0, 1 and 0.
             const clsInstrument &d = DefaultSettings();
             EXPECT_EQ(d.LogOverWrite(), 1);
             EXPECT_EQ(d.FlowValue(), 128);
             EXPECT_EQ(d.AlarmO2(), 1);
             EXPECT_EQ(d.AutoZero(), 0);
             EXPECT_EQ(d.DemandZero(), 1);
             EXPECT_EQ(d.UseUserPassword(), 0);
         }},
        {"Gas Inst\t2\t'Oxy gen'\ttrue\tTRUE\tx\t'VOL%'\t19\t18\t-1\t-1\t0.1\t25\t20.9\t21\t255",
         [none] {
             // The Gas Inst fields in order: gas number from 1, quoted name, enabled, locked,
             // decimal points (a non-number gives 0), quoted unit, warning, alarm, STEL, TWA (-1
             // reads as unset), digit, full scale, span, factory span and graph colour.
             const clsInstrument &d = DefaultSettings();
             EXPECT_EQ(d.GasName(1), QStringLiteral("Oxy gen"));
             EXPECT_TRUE(d.GasEnabled(1));
             EXPECT_TRUE(Config().GasLocked[1]);
             EXPECT_EQ(d.GasPoint(1), 0);
             EXPECT_EQ(d.GasUnit(1), QStringLiteral("VOL%"));
             EXPECT_FLOAT_EQ(d.Warning(1), 19);
             EXPECT_FLOAT_EQ(d.Alarm(1), 18);
             EXPECT_EQ(d.Stel(1), none);
             EXPECT_EQ(d.Twa(1), none);
             EXPECT_FLOAT_EQ(d.GasDesit(1), 0.1f);
             EXPECT_FLOAT_EQ(d.GasFullScale(1), 25);
             EXPECT_FLOAT_EQ(d.AutoCalib(1), 20.9f);
             EXPECT_FLOAT_EQ(Config().FactoryAutoCal[1], 21);
             EXPECT_EQ(Config().GraphColor[1], 255);
         }},
        {"Gas Inst\t3\t'H2S'", [] {
             // Missing values read as empty text: defaults, never stale slots.
             const clsInstrument &d = DefaultSettings();
             EXPECT_EQ(d.GasName(2), QStringLiteral("H2S"));
             EXPECT_FALSE(d.GasEnabled(2));
             EXPECT_EQ(d.GasUnit(2), QString());
             EXPECT_FLOAT_EQ(d.Warning(2), 0);
             EXPECT_FLOAT_EQ(d.GasFullScale(2), 0);
             EXPECT_EQ(Config().GraphColor[2], 0);
         }},
        {"Gas Inst\tone\t'X'", [] { EXPECT_EQ(DefaultSettings().GasName(0), QString()); }},
        {"Conv Param\tx\tTrue", [] {
             // A non-numeric factor gives 0.2 both in the config and in the global. The display
             // flag stays false even when given True, and the two units are always %LEL and VOL%.
             EXPECT_FLOAT_EQ(Config().ConversionFactor, 0.2f);
             EXPECT_FLOAT_EQ(ConversionFactor(), 0.2f);
             EXPECT_FALSE(Config().ConversionDisplay);
             EXPECT_EQ(Config().ConversionUnits[0], QStringLiteral("%LEL"));
             EXPECT_EQ(Config().ConversionUnits[1], QStringLiteral("VOL%"));
         }},
        {"Conv Param\t0.125", [] { EXPECT_FLOAT_EQ(ConversionFactor(), 0.125f); }},
        {"ChgGas\t6\t17\t'NH3'\tTRUE\tTrue\t1\t'ppm'\t25\t50\t-1\t-1\t0.5\t100\t50", [none] {
             // Channel 6 and type 17 land in [5][16]. After those two numbers come name, enabled,
             // locked, points, unit, warning, alarm, STEL, TWA, digit, full scale and span.
             const GasTypeEntry &e = GasTypeTable()[5][16];
             EXPECT_EQ(e.Name, QStringLiteral("NH3"));
             EXPECT_TRUE(e.Enabled);
             EXPECT_TRUE(e.Locked);
             EXPECT_EQ(e.Points, 1);
             EXPECT_EQ(e.Unit, QStringLiteral("ppm"));
             EXPECT_FLOAT_EQ(e.Warning, 25);
             EXPECT_FLOAT_EQ(e.Alarm, 50);
             EXPECT_EQ(e.Stel, none);
             EXPECT_EQ(e.Twa, none);
             EXPECT_FLOAT_EQ(e.Digit, 0.5f);
             EXPECT_FLOAT_EQ(e.FullScale, 100);
             EXPECT_FLOAT_EQ(e.AutoCal, 50);
         }},
        {"ChgGas\t1\tx\t'NH3'\tTRUE", [] { EXPECT_FALSE(GasTypeTable()[0][0].Enabled); }},
        {"Size Values\t1\t9000\t7000", [] {
             // State 1 reads as 0, as in the round trip, while the width is still taken.
             EXPECT_EQ(Config().WindowState, 0);
             EXPECT_FLOAT_EQ(Config().WindowWidth, 9000);
         }},
        {"Size Values\t2\tx\tx", [] {
             // Non-numeric sizes give 7680 and 5760.
             EXPECT_EQ(Config().WindowState, 2);
             EXPECT_FLOAT_EQ(Config().WindowWidth, 7680);
             EXPECT_FLOAT_EQ(Config().WindowHeight, 5760);
         }},
        {"Prt Width\tx\t3", [] {
             // A non-numeric data line width gives 1, while the scale width is still read.
             EXPECT_FLOAT_EQ(Config().PrintDataLineWidth, 1);
             EXPECT_FLOAT_EQ(Config().PrintScaleLineWidth, 3);
         }},
        {"CalUnitOnWait\tx\r\nCalSpanOnWait\tx\r\nCalSpanOffWait\tx", [] {
             // Non-numeric waits give 120, 120 and 30.
             EXPECT_EQ(Config().CalUnitOnWait, 120);
             EXPECT_EQ(Config().CalSpanOnWait, 120);
             EXPECT_EQ(Config().CalSpanOffWait, 30);
         }},
        {"Completely View\tFalse", [] { EXPECT_FALSE(Config().ShowCompletely); }},
        {"Trend Search\tx\t-10", [] {
             // A non-numeric "before" gives 0 while "after" takes -10.
             EXPECT_EQ(Config().TrendSearchBefore, 0);
             EXPECT_EQ(Config().TrendSearchAfter, -10);
         }},
        {"KQ-7300\tSJPJRJRJGKTJFKFK", [] { EXPECT_EQ(CurrentPassword(), QStringLiteral("7351")); }},
        {"Timeout\t9\t; trailing comment", [] { EXPECT_EQ(Config().Timeout, 9); }},
        {"Timeout\t9;x", [] { EXPECT_EQ(Config().Timeout, 11); }},  // field cut off
        {"; Timeout\t9", [] { EXPECT_EQ(Config().Timeout, 11); }},
        {"Unknown Key\t9\r\nIrCOMM Num\t9\r\nCOMM Settings\t9600,n,8,1", [] {
             // An unknown key is ignored, and the port number and port settings keep their reset
             // values whatever the file says.
             EXPECT_EQ(Config().IrdaPortNumber, 0);
             EXPECT_EQ(Config().CommSettings, QStringLiteral("921600,n,8,1"));
         }},
        // Token slots of a longer earlier line never leak into a shorter one.
        {"Auto Load Mode\tTrue\tTrue\r\nAuto Load Mode\tTrue", [] {
             EXPECT_TRUE(Config().AutoLoad);
             EXPECT_FALSE(Config().AutoRemove);
         }},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.lines);
        ResetAppState();
        ResetConfigState();
        // Timeout is set to 11 before each case, so a line that has no effect shows as 11.
        Config().Timeout = 11;
        // Each case's lines get a final CR LF, as a written file has.
        ReadLines(QByteArray(c.lines) + "\r\n");
        c.check();
    }
}

TEST_F(UserConfigTest, MissingFileOrCommentsOnlyChangeNothing)
{
    SetSampleSettings();
    const QByteArray before = Snapshot();
    // A missing file makes the read return false and leaves every setting unchanged.
    EXPECT_FALSE(ReadUserConfig(dir.filePath(QStringLiteral("none.ini"))));
    ExpectSameText(Snapshot(), before);

    // Lines starting with ';', empty lines, and lines of blanks or a lone TAB change nothing, a
    // commented-out password line included.
    ReadLines(";\r\n; Timeout\t1\r\n\r\n;KQ-7300\tSJPJRJRJ\r\n   \r\n\t\r\n");
    ExpectSameText(Snapshot(), before);
}

TEST_F(UserConfigTest, ReadsLfOnlyFilesAndAByteOrderMark)
{
    // A UTF-8 byte-order mark before the first key is skipped, and LF alone ends a line.
    ReadLines("\xEF\xBB\xBFTimeout\t6\nRetry\t7\n");
    EXPECT_EQ(Config().Timeout, 6);
    EXPECT_EQ(Config().Retry, 7);
}

TEST_F(UserConfigTest, BadLineIsSkippedAndReadingGoesOn)
{
    // The dropped Timeout line leaves 11. The last line, Retry 5, proves reading went on past
    // every bad line before it.
    Config().Timeout = 11;
    Config().Retry = 1;
    ReadLines("Timeout\t99999\r\n"                  // beyond a 16-bit value
              "Gas Inst\t6\t'X'\tTRUE\r\n"          // no gas 6
              "Gas Inst\t0\t'X'\tTRUE\r\n"
              "Gas Inst\t-3\t'X'\tTRUE\r\n"
              "Gas Inst\t1e9\t'X'\tTRUE\r\n"
              "ChgGas\t7\t1\t'X'\tTRUE\r\n"         // no channel 7
              "ChgGas\t1\t18\t'X'\tTRUE\r\n"        // no type 18
              "ChgGas\t0\t0\t'X'\tTRUE\r\n"
              "Calib. Range\t1\t3000000000\t3\t4\r\n"
              "Size Values\t0\t1e39\t100\r\n"
              "KQ-7300\tAA\r\n"                     // does not decode
              "Font\t'Courier'\t1e39\r\n"             // size beyond a Single
              "CalSpanOffWait\tnan\r\n"             // not a number: default 30
              "Delay\t" + QByteArray(300 * 2, '\t').replace("\t\t", "\t1") + "\r\n"
              + QByteArray("\xff\xfe\x00\x01garbage\t\x80\r\n", 15) +  // binary junk
              "Retry\t5\r\n");
    EXPECT_EQ(Config().Timeout, 11);
    EXPECT_EQ(Config().CalSpanOffWait, 30);
    // The Delay line has a doubled TAB after the key and then 300 fields of 1, and it still reads
    // as 1.
    EXPECT_EQ(Config().Delay, 1);
    EXPECT_EQ(Config().Retry, 5);
    // The password line that does not decode leaves the startup password.
    EXPECT_EQ(CurrentPassword(), QStringLiteral("7351"));
    // The font name read before the bad size is kept, and the size stays at 9.
    EXPECT_EQ(SharedFont().Name, QStringLiteral("Courier"));
    EXPECT_FLOAT_EQ(SharedFont().Size, 9);
    // Gas numbers 6, 0, -3 and 1e9 and the ChgGas lines for channel 7, type 18 and 0/0 touch no
    // entry.
    for (int g = 0; g < clsInstrument::GasCount; ++g)
        EXPECT_EQ(DefaultSettings().GasName(g), QString()) << g;
    for (const auto &channel : GasTypeTable())
        for (const GasTypeEntry &e : channel)
            EXPECT_EQ(e.Name, QString());
    // What the faulty line set before its fault stays.
    EXPECT_EQ(Config().CalibRange[0], 1);
    // The second range field, 3000000000, is the fault. The first field's 1 stays, and the second
    // keeps the value it had.
    EXPECT_EQ(Config().CalibRange[1], 12);
    // Size Values faults at the width 1e39, so the width keeps its earlier 11640.
    EXPECT_FLOAT_EQ(Config().WindowWidth, 11640);
}

TEST_F(UserConfigTest, GasInstFaultKeepsValuesReadBeforeIt)
{
    // The alarm 1e40 lies outside the float range. The name, enabled flag and warning read before
    // it stay, while alarm and STEL remain unset.
    ReadLines("Gas Inst\t4\t'CO'\tTRUE\tFalse\t0\t'ppm'\t25\t1e40\t200\r\n");
    const clsInstrument &d = DefaultSettings();
    EXPECT_EQ(d.GasName(3), QStringLiteral("CO"));
    EXPECT_TRUE(d.GasEnabled(3));
    EXPECT_FLOAT_EQ(d.Warning(3), 25);
    EXPECT_EQ(d.Alarm(3), float(NoValue));
    EXPECT_EQ(d.Stel(3), float(NoValue));
}

// The handed timeout is kept between 1 and 3276: -5 and 0 give 1, and 3277 and 32767 give 3276.
TEST_F(UserConfigTest, LinkTimeoutIsClamped)
{
    const struct
    {
        qint16 configured;
        int handed;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {3, 3}, {3276, 3276}, {3277, 3276}, {32767, 3276}};
    for (const auto &c : cases) {
        Config().Timeout = c.configured;
        EXPECT_EQ(LinkTimeoutSeconds(), c.handed) << c.configured;
    }
    // A file value of 30000 is accepted on reading and clamped only when handed.
    ReadLines("Timeout\t30000\r\n");
    EXPECT_EQ(LinkTimeoutSeconds(), 3276);
}

// ------------------------------------------------------------- scrambling

TEST(Scramble, KnownValues)
{
    // Each input character becomes two output characters, and an empty text stays empty.
    // Scrambling twice gives the sixteen-character form the password line holds.
    EXPECT_EQ(ScrambleText(QStringLiteral("7351")), QStringLiteral("MIJIMIJI"));
    EXPECT_EQ(ScrambleText(QString(QChar(255))), QStringLiteral("UU"));
    EXPECT_EQ(ScrambleText(QString()), QString());
    EXPECT_EQ(ScrambleText(ScrambleText(QStringLiteral("7351"))),
              QStringLiteral("SJPJRJRJGKTJFKFK"));
    EXPECT_EQ(UnscrambleText(QStringLiteral("MIJIMIJI")), QStringLiteral("7351"));
}

TEST(Scramble, RoundTripsAndLengths)
{
    const QString texts[] = {QStringLiteral("wex"),      QStringLiteral("Dolma"),
                             QStringLiteral("a b;'\t~"), QString::fromUtf8("パスワード"),
                             QString(QChar(255)) + QChar(0) + QChar(127),
                             QString(300, QLatin1Char('z'))};
    for (const QString &t : texts) {
        const QString twice = ScrambleText(ScrambleText(t));
        // Scrambling twice makes the text four times as long, with every character at or above
        // 'F'. Unscrambling twice restores it with ok set both times, for non-Latin text, control
        // characters and 300 characters alike.
        EXPECT_EQ(twice.size(), 4 * t.size());
        for (QChar ch : twice)
            EXPECT_GE(ch.unicode(), 'F');
        bool ok1 = false, ok2 = false;
        EXPECT_EQ(UnscrambleText(UnscrambleText(twice, &ok1), &ok2), t);
        EXPECT_TRUE(ok1 && ok2);
    }
}

TEST(Scramble, UnscrambleIgnoresLeftoverAndRejectsGarbage)
{
    // A leftover odd character is ignored. "AA" gives an empty text with ok false, while a lone
    // "F" gives an empty text with ok true.
    EXPECT_EQ(UnscrambleText(QStringLiteral("MIJIMIJIX")), QStringLiteral("7351"));
    bool ok = true;
    EXPECT_EQ(UnscrambleText(QStringLiteral("AA"), &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_EQ(UnscrambleText(QStringLiteral("F"), &ok), QString());
    EXPECT_TRUE(ok);
}

// ------------------------------------------------------------ initial values

TEST_F(UserConfigTest, InitialValuesFillDefaultsAndGasTypes)
{
    // Zero values get filled and some set ones are kept: CalUnitOnWait 12 stays and CalSpanOnWait
    // 0 becomes 90. Timeout and Retry of 9 are still set to 3, and the font size 14 to 9.
    Config().CalSpanOnWait = 0;
    Config().CalUnitOnWait = 12;
    Config().Timeout = 9;
    Config().Retry = 9;
    Config().TrendSearchBefore = 0;
    SharedFont().Size = 14;
    DefaultSettings().GasFullScale(2, 0);     // zero: gets the built-in defaults
    DefaultSettings().GasFullScale(3, 300);   // configured: kept
    DefaultSettings().GasName(3, QStringLiteral("keep"));
    ApplyInitialConfigValues();

    const UserSettings &c = Config();
    EXPECT_EQ(c.CalUnitOnWait, 12);
    EXPECT_EQ(c.CalSpanOnWait, 90);
    EXPECT_EQ(c.CalSpanOffWait, 45);
    EXPECT_EQ(c.Timeout, 3);
    EXPECT_EQ(c.Retry, 3);
    EXPECT_EQ(c.TrendSearchBefore, -30);
    EXPECT_EQ(c.TrendSearchAfter, 45);
    EXPECT_FLOAT_EQ(SharedFont().Size, 9);
    EXPECT_EQ(c.GraphColor[0], RgbColor(255, 255, 0));
    EXPECT_EQ(c.GraphColor[1], RgbColor(0, 128, 255));
    EXPECT_EQ(c.GraphColor[2], RgbColor(128, 64, 64));
    EXPECT_EQ(c.GraphColor[3], 255);
    EXPECT_EQ(c.GraphColor[4], 0);

    const clsInstrument &d = DefaultSettings();
    struct Expected
    {
        const char *name;
        qint16 points;
        const char *unit;
        float warning, alarm, stel, twa, digit, fullScale, autoCal, factory;
    };
    // The expected default gas per channel. Channel 3 keeps its name and full scale, has -101 for
    // every level and stays disabled.
    const Expected rows[] = {
        {"CH4", 0, "%LEL", 10, 50, -1, -1, 1, 100, 50, 50},
        {"O2", 1, "VOL%", 19.5f, 23.5f, -1, -1, 0.1f, 40, 12, 12},
        {"H2S", 1, "ppm", 10, 30, 15, 10, 0.5f, 100, 10, 10},
        {"keep", -101, "", -101, -101, -101, -101, 0, 300, -101, -101},
        {"CH4", 0, "vol%", 0, 0, 0, 0, 1, 100, 50, 50},
    };
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        const Expected &r = rows[g];
        EXPECT_EQ(d.GasName(g), QLatin1String(r.name));
        // Every channel but 3 ends up enabled.
        EXPECT_EQ(d.GasEnabled(g), g != 3);
        EXPECT_EQ(d.GasPoint(g), r.points);
        EXPECT_EQ(d.GasUnit(g), QLatin1String(r.unit));
        EXPECT_FLOAT_EQ(d.Warning(g), r.warning);
        EXPECT_FLOAT_EQ(d.Alarm(g), r.alarm);
        EXPECT_FLOAT_EQ(d.Stel(g), r.stel);
        EXPECT_FLOAT_EQ(d.Twa(g), r.twa);
        EXPECT_FLOAT_EQ(d.GasDesit(g), r.digit);
        EXPECT_FLOAT_EQ(d.GasFullScale(g), r.fullScale);
        EXPECT_FLOAT_EQ(d.AutoCalib(g), r.autoCal);
        EXPECT_FLOAT_EQ(c.FactoryAutoCal[size_t(g)], r.factory);
    }

    const GasTypeTableArray &t = GasTypeTable();
    // The eight combustible names fill types 1 to 8 of channels 0 and 4, enabled, while type 9
    // stays empty.
    const char *combustible[] = {"CH4", "i-C4H10", "H2", "n-C6H14", "CH3OH", "C2H2", "C7H8", "MEK"};
    for (int type = 0; type < 8; ++type) {
        EXPECT_EQ(t[0][size_t(type)].Name, QLatin1String(combustible[type]));
        EXPECT_EQ(t[4][size_t(type)].Name, QLatin1String(combustible[type]));
        EXPECT_TRUE(t[0][size_t(type)].Enabled && t[4][size_t(type)].Enabled);
    }
    EXPECT_FALSE(t[0][8].Enabled);
    EXPECT_EQ(t[0][8].Name, QString());
    EXPECT_EQ(t[0][3].Unit, QStringLiteral("%LEL"));
    // The same type differs by channel: channel 0 uses %LEL and channel 4 uses VOL% with no
    // warning.
    EXPECT_EQ(t[4][3].Unit, QStringLiteral("VOL%"));
    EXPECT_EQ(t[4][3].Warning, float(NoValue));
    EXPECT_FLOAT_EQ(t[1][0].Alarm, 18.0f);
    EXPECT_FLOAT_EQ(t[1][0].Digit, 0.1f);
    EXPECT_EQ(t[1][0].Points, 1);
    EXPECT_FLOAT_EQ(t[2][0].Stel, 15);
    EXPECT_FLOAT_EQ(t[3][0].FullScale, 500);
    EXPECT_FLOAT_EQ(t[3][0].AutoCal, 100);
    EXPECT_FALSE(t[1][1].Enabled);
    // Every type of channel 5 is left disabled.
    for (const GasTypeEntry &e : t[5])
        EXPECT_FALSE(e.Enabled);
}

TEST_F(UserConfigTest, InitialFactoryAutoCalOfConfiguredGasesIsCleared)
{
    // With all five full scales set, the factory spans of channels 0 to 3 are cleared to NoValue.
    // Channel 4 still gets 50.
    for (int g = 0; g < 5; ++g)
        DefaultSettings().GasFullScale(g, 100);
    ApplyInitialConfigValues();
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(Config().FactoryAutoCal[size_t(g)], float(NoValue)) << g;
    EXPECT_FLOAT_EQ(Config().FactoryAutoCal[4], 50);
}

TEST_F(UserConfigTest, PasswordFallbackFollowsLanguage)
{
    const struct
    {
        Language language;
        const char *before;
        const char *after;
    } cases[] = {{Language::English, "", "wex"},
                 {Language::Japanese, "", "Dolma"},
                 {Language::English, "7351", "7351"}};
    // The fallback password depends on the language only when none is set; a set password stays as
    // it is.
    for (const auto &c : cases) {
        SetLanguage(c.language);
        CurrentPassword(QLatin1String(c.before));
        ApplyInitialConfigValues();
        EXPECT_EQ(CurrentPassword(), QLatin1String(c.after));
    }
}

TEST_F(UserConfigTest, FileOverridesInitialValues)
{
    CurrentPassword(QString());
    ApplyInitialConfigValues();
    // The file overrides what it names and nothing else. Gas 2 and the first channel 0 type are
    // replaced, while gas 1 stays CH4 and the second type stays i-C4H10.
    ReadLines("Timeout\t8\r\n"
              "Gas Inst\t2\t'OXY'\tTRUE\tFalse\t1\t'VOL%'\t18\t17\t-1\t-1\t0.1\t25\t20.9\t21\t0\r\n"
              "ChgGas\t1\t1\t'C3H8'\tTRUE\tFalse\t0\t'%LEL'\t20\t40\t-1\t-1\t1\t100\t50\r\n"
              "KQ-7300\t" +
              ScrambleText(ScrambleText(QStringLiteral("secret"))).toLatin1() + "\r\n");
    EXPECT_EQ(Config().Timeout, 8);
    EXPECT_EQ(DefaultSettings().GasName(1), QStringLiteral("OXY"));
    EXPECT_FLOAT_EQ(DefaultSettings().GasFullScale(1), 25);
    EXPECT_EQ(DefaultSettings().GasName(0), QStringLiteral("CH4"));
    EXPECT_EQ(GasTypeTable()[0][0].Name, QStringLiteral("C3H8"));
    EXPECT_EQ(GasTypeTable()[0][1].Name, QStringLiteral("i-C4H10"));
    EXPECT_EQ(CurrentPassword(), QStringLiteral("secret"));
}

// ------------------------------------------------------------- ApplyGasType

class ApplyGasTypeTest : public UserConfigTest
{
protected:
    // Sets a ratio and zero on channel 0, type 1. Then it fills every LI and LS row with values
    // built from the row number and padded names, and clears the change flags so that any flag
    // seen later comes from ApplyGasType.
    void SetUp() override
    {
        UserConfigTest::SetUp();
        FillBuiltInGasTypes();
        GasTypeEntry &e = GasTypeTable()[0][1];
        e.Ratio = 1.5f;
        e.Zero = 1;
        for (int r = 0; r < clsInstrument::LiRows; ++r) {
            record.LI_Name(r, QStringLiteral("LI%1     ").arg(r));
            record.LI_Point(r, qint16(r % 3));
            record.LI_Unit(r, QStringLiteral("U%1").arg(r));
            record.LI_Digit(r, float(r) / 10);
            record.LI_FullScale(r, float(100 + r));
            record.LI_Ratio(r, float(r) + 0.25f);
        }
        for (int r = 0; r < clsInstrument::LsRows; ++r) {
            record.LS_Name(r, QStringLiteral("  LS%1  ").arg(r));
            record.LS_Point(r, qint16(2 + r));
            record.LS_Unit(r, QStringLiteral("L%1").arg(r));
            record.LS_Digit(r, 0.01f * float(r + 1));
            record.LS_FullScale(r, float(1000 + r));
            record.LS_Ratio(r, float(r) + 0.5f);
        }
        record.ClearChangeFlags();
    }

    // The channel must come out enabled and flagged, with its description from the source passed
    // in and its levels from the given entry.
    void ExpectGas(int ch, const QString &name, qint16 points, const QString &unit, float digit,
                   float fullScale, float ratio, const GasTypeEntry &levels)
    {
        EXPECT_TRUE(record.GasEnabled(ch));
        EXPECT_TRUE(record.Change_GasEnable(ch));
        EXPECT_EQ(record.GasName(ch), name);
        EXPECT_EQ(record.GasPoint(ch), points);
        EXPECT_EQ(record.GasUnit(ch), unit);
        EXPECT_FLOAT_EQ(record.GasDesit(ch), digit);
        EXPECT_FLOAT_EQ(record.GasFullScale(ch), fullScale);
        EXPECT_FLOAT_EQ(record.Ratio(ch), ratio);
        EXPECT_FLOAT_EQ(record.Warning(ch), levels.Warning);
        EXPECT_FLOAT_EQ(record.Alarm(ch), levels.Alarm);
        EXPECT_FLOAT_EQ(record.Stel(ch), levels.Stel);
        EXPECT_FLOAT_EQ(record.Twa(ch), levels.Twa);
        EXPECT_FLOAT_EQ(record.AutoCalib(ch), levels.AutoCal);
        EXPECT_EQ(record.Zero(ch), levels.Zero);
    }

    clsInstrument record;
};

TEST_F(ApplyGasTypeTest, UnconnectedTakesGasTypeTable)
{
    const GasTypeTableArray &t = GasTypeTable();
    ApplyGasType(0, 1, record, false);
    // Unconnected, every value comes from the table, including the ratio 1.5 set in SetUp.
    ExpectGas(0, QStringLiteral("i-C4H10"), 0, QStringLiteral("%LEL"), 1, 100, 1.5f, t[0][1]);
    ApplyGasType(4, 7, record, false);
    ExpectGas(4, QStringLiteral("MEK"), 0, QStringLiteral("VOL%"), 1, 100, 0, t[4][7]);
    ApplyGasType(1, 0, record, false);
    ExpectGas(1, QStringLiteral("O2"), 1, QStringLiteral("VOL%"), 0.1f, 40, 0, t[1][0]);
}

TEST_F(ApplyGasTypeTest, ConnectedCombustibleChannelsTakeTheSensorTables)
{
    const GasTypeTableArray &t = GasTypeTable();
    ApplyGasType(0, 3, record, true);
    // Connected, channel 0 takes LI row type+1 and channel 4 takes row type+16, with trailing
    // blanks trimmed. Type 3 gives rows 4 and 19, and type 14 on channel 4 gives row 30: points
    // 30%3 = 0, digit 3.0, full scale 130, ratio 30.25.
    ExpectGas(0, QStringLiteral("LI4"), 1, QStringLiteral("U4"), 0.4f, 104, 4.25f, t[0][3]);
    ApplyGasType(4, 3, record, true);
    ExpectGas(4, QStringLiteral("LI19"), 1, QStringLiteral("U19"), 1.9f, 119, 19.25f, t[4][3]);
    ApplyGasType(4, 14, record, true);
    ExpectGas(4, QStringLiteral("LI30"), 0, QStringLiteral("U30"), 3.0f, 130, 30.25f, t[4][14]);
    // Type 15: the linearisation row, levels of type 0.
    ApplyGasType(0, 15, record, true);
    // Type 15 takes LS row 0 for channel 0 and row 1 for channel 4, with the name's blanks trimmed
    // at both ends.
    ExpectGas(0, QStringLiteral("LS0"), 2, QStringLiteral("L0"), 0.01f, 1000, 0.5f, t[0][0]);
    ApplyGasType(4, 15, record, true);
    ExpectGas(4, QStringLiteral("LS1"), 3, QStringLiteral("L1"), 0.02f, 1001, 1.5f, t[4][0]);
    // Other channels ignore the link.
    ApplyGasType(2, 0, record, true);
    // Channel 2 takes the table even when connected.
    ExpectGas(2, QStringLiteral("H2S"), 1, QStringLiteral("ppm"), 0.5f, 100, 0, t[2][0]);
}

TEST_F(ApplyGasTypeTest, IndexesOutsideTheTablesChangeNothing)
{
    const struct
    {
        int channel, type;
        bool connected;
    } cases[] = {{4, 16, true}, {0, -1, false}, {0, 17, false}, {-1, 0, false},
                 {6, 0, false}, {4, -1, true},  {0, 17, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << "/" << c.type << "/" << c.connected);
        // Each case works on a copy, so the record stays untouched for the check after the loop.
        clsInstrument copy = record;
        ApplyGasType(c.channel, c.type, copy, c.connected);
        for (int g = 0; g < 5; ++g) {
            EXPECT_FALSE(copy.GasEnabled(g));
            EXPECT_FALSE(copy.Change_GasEnable(g));
            EXPECT_EQ(copy.GasName(g), QString());
            EXPECT_EQ(copy.Warning(g), float(NoValue));
        }
    }
    // Type 16 of channel 0 still lies inside the HC gas table (row 17).
    ApplyGasType(0, 16, record, true);
    EXPECT_EQ(record.GasName(0), QStringLiteral("LI17"));
}

TEST_F(ApplyGasTypeTest, ChannelFiveTakesOnlyTheLevels)
{
    // On channel 5 only the levels are copied, so the entry's name "X" does not reach the record.
    GasTypeEntry &e = GasTypeTable()[5][2];
    e.Name = QStringLiteral("X");
    e.Warning = 7;
    e.Alarm = 8;
    ApplyGasType(5, 2, record, true);
    EXPECT_FLOAT_EQ(record.Warning(5), 7);
    EXPECT_FLOAT_EQ(record.Alarm(5), 8);
    EXPECT_EQ(record.GasName(5), QString());
}

// ---------------------------------------------------------- IsAtWarningLevel

TEST(IsAtWarningLevel, Table)
{
    const struct
    {
        int channel;
        const char *name;
        float warning;
        qint16 alarmO2;
        float value;
        bool expected;
    } cases[] = {
        {0, "CH4", 20, 1, -0.5f, true},  // negative readings always count
        {0, "CH4", 20, 1, 20, true},
        {0, "CH4", 20, 1, 19.9f, false},
        {0, "CH4", -101, 1, 10, true},   // no level: fixed threshold 10
        {0, "CH4", -101, 1, 9.9f, false},
        {2, "H2S", -1, 1, 10, true},
        {2, "H2S", -1, 1, 9, false},
        {3, "CO", -101, 1, 25, true},
        {3, "CO", -101, 1, 24, false},
        {4, "CH4", -101, 1, 0, true},    // threshold 0
        {3, "CO", 0, 1, 0, true},
        {1, "O2", 18, 1, 18, true},      // oxygen: at or below
        {1, "O2", 18, 1, 18.1f, false},
        {1, "O2", -101, 1, 19.5f, true},
        {1, "O2", -101, 1, 19.6f, false},
        {1, "O2", 18, 2, 19.5f, true},   // AlarmO2 2: fixed threshold
        {1, "O2", 18, 2, 19.6f, false},
        {1, "OXY", 18, 1, 17, true},
        {1, "OXY", 18, 1, 19, false},
        {0, "O2", 18, 2, 10, true},      // oxygen on channel 0: threshold 10
        {0, "O2", 18, 2, 10.5f, false},
        {1, "N2", 18, 1, 19, true},      // not oxygen: at or above
        {5, "", 4, 1, 4, true},          // slot 5 keeps a level
        {5, "", 4, 1, 3, false},
        {9, "", 0, 1, 0, true},          // no such channel: empty values
    };
    // Each case uses a fresh record with only the channel's name, warning and AlarmO2 set. The
    // name decides the direction on channel 1: "O2" and "OXY" count at or below the level, while
    // "N2" counts at or above. Unset levels fall back to fixed thresholds such as 10, 25 and 19.5.
    for (const auto &c : cases) {
        clsInstrument record;
        record.GasName(c.channel, QLatin1String(c.name));
        record.Warning(c.channel, c.warning);
        record.AlarmO2(c.alarmO2);
        EXPECT_EQ(IsAtWarningLevel(c.channel, c.value, record), c.expected)
            << c.channel << " " << c.name << " w=" << c.warning << " o2=" << c.alarmO2
            << " v=" << c.value;
    }
}

// ------------------------------------------------------------------ app state

TEST(AppState, StartupValuesAndWorkingFolder)
{
    // Startup state: password "7351" not yet accepted, and a font of size 9 and weight 400.
    ResetAppState();
    EXPECT_EQ(CurrentPassword(), QStringLiteral("7351"));
    EXPECT_FALSE(PasswordAccepted());
    EXPECT_FLOAT_EQ(SharedFont().Size, 9);
    EXPECT_EQ(SharedFont().Weight, 400);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WorkingFolder(dir.path());
    // The folder and file name are joined with one slash whether or not the folder ends in one.
    EXPECT_EQ(WorkingFilePath(QStringLiteral("SerialLog.log")),
              dir.filePath(QStringLiteral("SerialLog.log")));
    WorkingFolder(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(WorkingFilePath(QStringLiteral("a.csv")), dir.path() + QStringLiteral("/a.csv"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The working folder is taken from the process's current folder. The current folder is put
    // back at once, and the check compares canonical paths so that links in the temporary path do
    // not matter.
    CaptureWorkingFolder();
    QDir::setCurrent(before);
    EXPECT_EQ(QDir(WorkingFolder()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

} // namespace
