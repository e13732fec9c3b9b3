// Setting files: the 25 export lines, the import of every accepted line, and
// the all-or-nothing import of a file with a bad line.
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"
#include "instrument/span_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <vector>

namespace {

// Fills one gas channel and marks it enabled. fs becomes the full scale, step goes to GasDesit,
// and point is the decimal count that the GJ block and the level lines are formatted with: O2 with
// point 1 writes "40.0" and "0.1".
void SetGas(clsInstrument &r, int g, const char *name, float fs, float step, qint16 point,
            const char *unit)
{
    r.GasName(g, QString::fromLatin1(name));
    r.GasEnabled(g, true);
    r.GasFullScale(g, fs);
    r.GasDesit(g, step);
    r.GasPoint(g, point);
    r.GasUnit(g, QString::fromLatin1(unit));
}

// Builds the record most tests start from: channels 0 to 3 hold gases, channel 4 is left disabled,
// levels are NoValue where a channel has none, and two sensor rows are filled.
clsInstrument SampleRecord()
{
    clsInstrument r;
    r.SpecNo(QStringLiteral("SPEC-01"));
    SetGas(r, 0, "CH4", 100, 1, 0, "%LEL");
    SetGas(r, 1, "O2", 40, 0.1f, 1, "VOL%");
    SetGas(r, 2, "H2S", 100, 0.5f, 1, "ppm");
    SetGas(r, 3, "CO", 500, 1, 0, "ppm");
    // Each array holds one value per channel 0..4. A NoValue entry is exported as "*****" in its
    // level line.
    const float warn[] = {10, 19.5f, 10, 25, NoValue};
    const float alarm[] = {50, 18, 30, 50, NoValue};
    const float stel[] = {NoValue, NoValue, 15, 200, NoValue};
    const float twa[] = {NoValue, NoValue, 10, 25, NoValue};
    const float span[] = {50, 12, 10, 100, NoValue};
    for (int g = 0; g < 5; ++g) {
        r.Warning(g, warn[g]);
        r.Alarm(g, alarm[g]);
        r.Stel(g, stel[g]);
        r.Twa(g, twa[g]);
        r.AutoCalib(g, span[g]);
    }
    r.HcMode(1);
    r.AlarmMode(1);
    r.DispCalLimit(1);
    r.CalCheck(2);
    r.Confirmation(1);
    r.LogOverWrite(0);
    r.LcdBackLight(30);
    r.autoBackLight(1);
    r.BumpTime(2);
    r.BumpThreshold(1);
    r.BumpFailCalTime(0);
    r.BumpFailAfter(1);
    r.AlarmOnOff(1);
    r.FlowLevel(300);
    r.pressOffset(5);
    r.AlarmO2(1);
    r.CalLimit(180);
    r.Intervals(30);
    r.AutoZero(1);
    r.DemandZero(0);
    r.LS_Name(0, QStringLiteral("CH4"));
    r.LS_FullScale(0, 100);
    r.LS_Digit(0, 1);
    r.LS_Point(0, 0);
    r.LS_Unit(0, QStringLiteral("%LEL"));
    // 0x1234 comes back as the four hex digits "1234" after the unit in the LS line.
    r.LS_elem_vol(0, 0x1234);
    // The ratio and coefficients are written as the eight hex digits of their single-precision bit
    // pattern: 1.0 as 3F800000, 2.0 as 40000000, 0.5 as 3F000000 and -1.0 as BF800000.
    r.LS_Ratio(0, 1.0f);
    r.LS_Linear1_a(0, 2.0);
    r.LS_Name(1, QStringLiteral("i-C4H10"));
    r.LS_FullScale(1, 100);
    r.LS_Digit(1, 0.5f);
    r.LS_Point(1, 1);
    r.LS_Unit(1, QStringLiteral("VOL%"));
    r.LS_Ratio(1, 0.5f);
    r.LS_Linear2_d(1, -1.0);
    // Clearing the change flags lets tests see which flags an import sets. It also lets the
    // bad-line test check that a refused import sets none.
    r.ClearChangeFlags();
    return r;
}

// Writes raw bytes so tests can feed in files the export never produces, such as a byte order
// mark, comments or lowercase codes. The QFile closes when it leaves scope, so the data is written
// before the path is used.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

TEST(SettingFile, ExportLinesInOrderAndFormat)
{
    // Seven zero singles fill sensor row 0 after its ratio and its first coefficient.
    const QString zeros7 = QStringLiteral("00000000,00000000,00000000,00000000,00000000,00000000,00000000");
    // Hex fields keep four digits: FlowLevel 300 gives 012C, CalLimit 180 gives 00B4 and each 30
    // gives 001E, while pressOffset 5 gives two digits, 05. Levels use the channel's decimal count
    // in a five-wide field, so O2 writes 19.5 and 18.0 and CO writes 25. The fifth GJ block is
    // stars because channel 4 is disabled.
    const QStringList expected = {
        "BS,W,SPEC-01   ,",
        "GJ,W,CH4          100    1%LEL,O2          40.0  0.1VOL%,H2S        100.0  0.5ppm ,"
        "CO           500    1ppm ,*************************,",
        "LP,W,1,", "AP,W,1,", "SD,W,1,", "SM,W,2,", "XB,W,1,", "XW,W,0,", "XT,W,001E,",
        "UQ,W,1,", "BU,W,2,1,0,1,", "AF,W,1,", "CP,W,012C,", "HF,W,05,", "AT,W,1,",
        "A1,W,   10, 19.5, 10.0,   25,*****,",
        "A2,W,   50, 18.0, 30.0,   50,*****,",
        "AS,W,*****,*****, 15.0,  200,*****,",
        "AW,W,*****,*****, 10.0,   25,*****,",
        "SA,W,   50, 12.0, 10.0,  100,*****,",
        "SC,W,00B4,", "XP,W,001E,", "SJ,W,1,", "SG,W,0,",
        "LS,W,00,CH4       ,  100,    1,%LEL,1234,3F800000,40000000," + zeros7
            + ",01,i-C4H10   ,100.0,  0.5,VOL%,0000,3F000000,00000000,00000000,00000000,"
              "00000000,00000000,00000000,00000000,BF800000,",
    };
    // SettingFileLines builds the lines without a file, so the text format is checked apart from
    // the CRLF writing.
    const QStringList lines = SettingFileLines(SampleRecord());
    ASSERT_EQ(lines.size(), 25);
    // The message gives the one-based line number of a mismatch.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(lines.at(i), expected.at(i)) << "line " << i + 1;
}

TEST(SettingFile, ExportWritesCrLfLinesAndImportRestoresEverySetting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.seq"));
    const clsInstrument original = SampleRecord();
    QString error;
    ASSERT_TRUE(ExportSettings(original, path, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // Twenty-five CRLF pairs, together with the file ending in one, show that every line ends in
    // CRLF, the last one included.
    EXPECT_EQ(data.count("\r\n"), 25);
    EXPECT_TRUE(data.endsWith("BF800000,\r\n"));  // LS is the last line
    EXPECT_TRUE(data.startsWith("BS,W,SPEC-01   ,\r\nGJ,W,"));

    clsInstrument target;  // a fresh record: every setting differs
    SettingFileError fault;
    ASSERT_TRUE(ImportSettings(target, path, &fault)) << fault.detail.toStdString();
    // Comparing the whole line lists checks all 25 lines at once; the checks below look at a few
    // fields directly.
    EXPECT_EQ(SettingFileLines(target), SettingFileLines(original));
    EXPECT_EQ(target.SpecNo(), QStringLiteral("SPEC-01"));
    EXPECT_EQ(target.GasName(3), QStringLiteral("CO"));
    // Channel 4 was written as a star block, and the import turns it back into a disabled channel.
    EXPECT_FALSE(target.GasEnabled(4));
    EXPECT_FLOAT_EQ(target.Warning(1), 19.5f);
    EXPECT_FLOAT_EQ(target.LS_Linear2_d(1), -1.0);
    EXPECT_EQ(target.LS_Point(1), 1);
    EXPECT_EQ(target.FlowLevel(), 300);
    // Marked for a full settings write, identity left alone.
    EXPECT_TRUE(target.Change_HCMode());
    EXPECT_TRUE(target.Change_Warn(0));
    EXPECT_TRUE(target.Change_LSData(0));
    EXPECT_FALSE(target.Change_UserID());
    EXPECT_FALSE(target.Change_StationList(0));
    // After a successful import ImportFlag is -1. The bad-line test checks that a refused import
    // leaves it at the sample value.
    EXPECT_EQ(target.ImportFlag(), -1);
}

TEST(SettingFile, ImportTakesTheLinesTheExportDoesNotWrite)
{
    QTemporaryDir dir;
    // The file starts with a UTF-8 byte order mark and holds a comment line, a blank line and the
    // unknown code ZZ, all of which are skipped. The code and the "W" are matched in either case.
    const QString path = WriteFile(dir, QStringLiteral("b.seq"),
                                   "\xEF\xBB\xBF; a comment line\r\n"
                                   "\r\n"
                                   "ZZ,W,whatever,\r\n"
                                   "WB,W,3,2,1,\r\n"
                                   "am,w,0,\r\n"
                                   "UJ,W,2,\r\n"
                                   "xb,W,1a,\r\n"
                                   "LP,W,2, ; trailing comment\r\n");
    // The import goes over the sample record, so any setting the file lacks keeps its sample
    // value.
    clsInstrument r = SampleRecord();
    ASSERT_TRUE(ImportSettings(r, path));
    // WB carries three values, read in order into LcBhMode, BhTime and LcBuzzer.
    EXPECT_EQ(r.LcBhMode(), 3);
    EXPECT_EQ(r.BhTime(), 2);
    EXPECT_EQ(r.LcBuzzer(), 1);
    // The lowercase "am" line sets StelTwaOnOff.
    EXPECT_EQ(r.StelTwaOnOff(), 0);
    // UJ is stored as text. The refused cases show that 3 is not an accepted value.
    EXPECT_EQ(r.SpecType(), QStringLiteral("2"));
    EXPECT_EQ(r.Confirmation(), 26);  // hexadecimal letters: read as hexadecimal
    // The ";" comment after the last field does not stop LP from being read.
    EXPECT_EQ(r.HcMode(), 2);
    EXPECT_EQ(r.SpecNo(), QStringLiteral("SPEC-01"));  // lines not in the file keep their value
}

TEST(SettingFile, ConfirmationWrittenInDecimalReadsBackUnchanged)
{
    // The export writes XB in decimal; 16 must come back as 16, not 0x16.
    clsInstrument source = SampleRecord();
    // 16 is also a valid hex number, so reading it as hex would give 22 instead.
    source.Confirmation(16);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xb.seq"));
    ASSERT_TRUE(ExportSettings(source, path));
    // A default record, so the 16 can only come from the file.
    clsInstrument r;
    ASSERT_TRUE(ImportSettings(r, path));
    EXPECT_EQ(r.Confirmation(), 16);
}

TEST(SettingFile, DisabledChannelImportsAsChannelWithoutGas)
{
    clsInstrument source = SampleRecord();
    // A disabled channel is written as a block of 25 stars in GJ.
    source.GasEnabled(2, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.seq"));
    ASSERT_TRUE(ExportSettings(source, path));
    // Channel 2 holds H2S here, so the checks show that the import clears the name and point
    // rather than leaving them.
    clsInstrument r = SampleRecord();
    ASSERT_TRUE(ImportSettings(r, path));
    EXPECT_FALSE(r.GasEnabled(2));
    EXPECT_EQ(r.GasName(2), QString());
    EXPECT_EQ(r.GasPoint(2), NoValue);
}

// A bad line anywhere refuses the whole file, names the line and changes
// nothing, not even the good lines before it.
struct BadLineCase
{
    // Suffix of the gtest case name, passed on by the naming lambda at the end of the
    // instantiation.
    const char *name;
    // The bad line alone, without CRLF; the test puts it fourth in the file.
    const char *line;
};

class SettingFileBadLine : public ::testing::TestWithParam<BadLineCase>
{
};

TEST_P(SettingFileBadLine, RefusesTheWholeFileAndNamesTheLine)
{
    QTemporaryDir dir;
    // The file's first line would set HcMode to 0 and its third line sets XT to 00FF. Both come
    // before the bad line, and a good AP line follows it. The comment line still counts toward
    // line numbers.
    const QByteArray data = QByteArray("LP,W,0,\r\n; comment\r\nXT,W,00FF,\r\n") + GetParam().line
                            + "\r\nAP,W,0,\r\n";
    const QString path = WriteFile(dir, QStringLiteral("bad.seq"), data);

    clsInstrument r = SampleRecord();
    const QStringList before = SettingFileLines(r);
    SettingFileError fault;
    EXPECT_FALSE(ImportSettings(r, path, &fault));
    EXPECT_EQ(fault.kind, SettingFileError::BadLine);
    EXPECT_EQ(fault.line, 4);
    EXPECT_EQ(fault.path, path);
    EXPECT_EQ(fault.lineText, QString::fromLatin1(GetParam().line));
    EXPECT_EQ(SettingFileLines(r), before);
    // HcMode keeps the sample's 1 although the file's first line set it to 0, so no line was
    // applied.
    EXPECT_EQ(r.HcMode(), 1);
    EXPECT_FALSE(r.Change_HCMode());
    // Compared with a fresh sample rather than -1, because a refused import must not touch
    // ImportFlag.
    EXPECT_EQ(r.ImportFlag(), SampleRecord().ImportFlag());
}

// Each case breaks one rule: a number that does not parse, a value beyond 16 bits or four hex
// digits, a missing field, a fixed-width block one character short, a choice outside its allowed
// set, an infinity or NaN, or text or a number wider than its field, such as 9999.5 in five
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingFileBadLine,
    ::testing::Values(BadLineCase{"DecimalNotNumber", "AP,W,x,"},
                      BadLineCase{"DecimalTooLarge", "SM,W,70000,"},
                      BadLineCase{"HexNotHex", "XP,W,00G1,"},
                      BadLineCase{"HexBeyond16Bits", "SC,W,12345,"},
                      BadLineCase{"MissingField", "AT,W,"},
                      BadLineCase{"LevelNotNumber", "A1,W,   10,abc,   10,   25,*****,"},
                      BadLineCase{"LevelMissing", "A2,W,   50, 18.0, 30.0,   50,"},
                      BadLineCase{"GasBlockNotNumeric", "GJ,W,CH4          1x0    1%LEL,*************************,"
                                                        "*************************,*************************,"
                                                        "*************************,"},
                      BadLineCase{"GasBlockShort", "GJ,W,CH4         100    1%LEL,*************************,"
                                                   "*************************,*************************,"
                                                   "*************************,"},
                      BadLineCase{"BumpOutOfRange", "BU,W,2,5,0,1,"},
                      BadLineCase{"BacklightModeOutOfRange", "WB,W,4,0,0,"},
                      BadLineCase{"SpecTypeUnknown", "UJ,W,3,"},
                      BadLineCase{"SensorRowsShort", "LS,W,00,CH4       ,  100,    1,%LEL,1234,3F800000,"},
                      BadLineCase{"LevelInfinite", "A1,W,   10,1e39,   10,   25,*****,"},
                      BadLineCase{"LevelNotANumber", "A1,W,   10,nan,   10,   25,*****,"},
                      BadLineCase{"LevelBeyondTheField", "SA,W,   50,100000,   10,  100,*****,"},
                      BadLineCase{"LevelLongerThanTheField", "A2,W,   50,9999.5, 30.0,   50,*****,"},
                      BadLineCase{"GasFullScaleInfinite", "GJ,W,CH4         1e39    1%LEL,*************************,"
                                                          "*************************,*************************,"
                                                          "*************************,"},
                      BadLineCase{"SensorFullScaleInfinite",
                                  "LS,W,00,A,1e39,1,ppm,0000,3F800000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
                                  "01,B,1,1,ppm,0000,00000000,00000000,00000000,00000000,00000000,"
                                  "00000000,00000000,00000000,00000000,"},
                      BadLineCase{"SensorResolutionNotANumber",
                                  "LS,W,00,A,1,NaN,ppm,0000,3F800000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
                                  "01,B,1,1,ppm,0000,00000000,00000000,00000000,00000000,00000000,"
                                  "00000000,00000000,00000000,00000000,"},
                      BadLineCase{"SpecNoLongerThanItsField", "BS,W,SPEC-NUMBER,"},
                      BadLineCase{"FlowLevelBeyondFourDigits", "CP,W,12345,"},
                      BadLineCase{"SensorSingleNotHex",
                                  "LS,W,00,A,1,1,ppm,0000,3F80000Z,0,0,0,0,0,0,0,0,"
                                  "01,B,1,1,ppm,0000,00000000,00000000,00000000,00000000,00000000,"
                                  "00000000,00000000,00000000,00000000,"}),
    [](const ::testing::TestParamInfo<BadLineCase> &info) { return std::string(info.param.name); });

TEST(SettingFile, UnreadableFileIsReported)
{
    QTemporaryDir dir;
    clsInstrument r = SampleRecord();
    SettingFileError fault;
    EXPECT_FALSE(ImportSettings(r, dir.filePath(QStringLiteral("missing.seq")), &fault));
    EXPECT_EQ(fault.kind, SettingFileError::Unreadable);
    EXPECT_EQ(fault.line, 0);
    // Compared with a fresh sample: a failed read changes nothing.
    EXPECT_EQ(SettingFileLines(r), SettingFileLines(SampleRecord()));
}

TEST(SettingFile, ExportToAMissingFolderFailsWithoutAFile)
{
    QTemporaryDir dir;
    // The folders do not exist, and the export must fail rather than create them.
    const QString path = dir.filePath(QStringLiteral("no/such/folder/x.seq"));
    QString error;
    EXPECT_FALSE(ExportSettings(SampleRecord(), path, &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed export leaves no file behind.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingFile, IsCheckedAsAWholeNotLineByLine)
{
    // Channel 1 goes from 1 to 3 decimals; its levels only fit once the
    // later lines have lowered them, whatever the record held before.
    const QByteArray file = "GJ,W,CH4        5.0000.001%LEL,O2          40.0  0.1VOL%,*************************,"
                            "*************************,*************************,\r\n"
                            "A1,W,1.000, 19.5,*****,*****,*****,\r\n"
                            "A2,W,2.000, 18.0,*****,*****,*****,\r\n"
                            "SA,W,2.500, 12.0,*****,*****,*****,\r\n";
    // held gives channel 0 levels far too wide for three decimals; 99999 would need "99999.000".
    clsInstrument held = SampleRecord();
    held.Warning(0, 99999);
    held.Alarm(0, 99999);
    held.AutoCalib(0, 9999);
    // The import must succeed from each starting record, because the fit is checked on the values
    // left once all lines are applied.
    for (const clsInstrument &before : {SampleRecord(), held, clsInstrument()}) {
        clsInstrument r = before;
        SettingFileError fault;
        ASSERT_TRUE(ImportSettingsText(r, QString::fromLatin1(file), QStringLiteral("a.seq"), &fault))
            << "line " << fault.line << ": " << fault.detail.toStdString();
        // GasPoint 3 comes from the GJ block "5.0000.001": full scale 5.000 and step 0.001.
        EXPECT_EQ(r.GasPoint(0), 3);
        EXPECT_FLOAT_EQ(r.Warning(0), 1.0f);
        // Index 15 is the A1 line, written back with three decimals.
        EXPECT_EQ(SettingFileLines(r).at(15), QStringLiteral("A1,W,1.000, 19.5,*****,*****,*****,"));
    }

    // Without the lines that lower them the levels do not fit: the line that
    // raised the decimals is named.
    clsInstrument r = SampleRecord();
    SettingFileError fault;
    // Keeps only GJ and A1. A2 and SA keep channel 0's sample values of 50, which need "50.000" at
    // three decimals: six characters, too wide for the five-wide field.
    const QByteArray gasOnly = file.left(file.indexOf("\r\n") + 2) + "A1,W,1.000, 19.5,*****,*****,*****,\r\n";
    EXPECT_FALSE(ImportSettingsText(r, QString::fromLatin1(gasOnly), QStringLiteral("b.seq"), &fault));
    EXPECT_EQ(fault.line, 1);
    EXPECT_TRUE(fault.detail.contains(QStringLiteral("gas 1 A2 level"))) << fault.detail.toStdString();
    EXPECT_EQ(SettingFileLines(r), SettingFileLines(SampleRecord()));
}

TEST(SettingFile, EveryValueTheExportWritesReadsBackTheSame)
{
    // Each variant pushes the sample to an edge: signed 16-bit limits, 0xFFFF hex values,
    // full-width names, the largest five-digit level, a negative level, an infinite STEL, and
    // other bump choices.
    const std::vector<std::function<void(clsInstrument &)>> variants = {
        [](clsInstrument &) {},
        [](clsInstrument &r) { r.Confirmation(-30118); },  // an XB read of 8A5A
        [](clsInstrument &r) { r.Confirmation(-32768); r.HcMode(-1); r.CalCheck(32767); },
        [](clsInstrument &r) { r.LcdBackLight(-1); r.CalLimit(-32768); r.Intervals(0); r.pressOffset(-1); },
        [](clsInstrument &r) { r.FlowLevel(0xFFFF); r.LS_elem_vol(1, 0xFFFF); },
        [](clsInstrument &r) { r.GasName(0, QStringLiteral("ABCDEFGHIJ")); r.GasUnit(0, QStringLiteral("ppmv")); },
        [](clsInstrument &r) { r.SpecNo(QStringLiteral("0123456789")); r.LS_Name(0, QStringLiteral("X Y-Z/<>_1")); },
        [](clsInstrument &r) { r.GasFullScale(3, 99999); r.Warning(3, 99999); r.Alarm(3, 0); },
        [](clsInstrument &r) { r.Warning(2, -5); r.Stel(2, std::numeric_limits<float>::infinity()); },
        [](clsInstrument &r) { r.BumpTime(3); r.BumpThreshold(4); r.BumpFailCalTime(2); r.BumpFailAfter(1); },
    };
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "variant " << i);
        clsInstrument source = SampleRecord();
        variants[i](source);
        const QStringList lines = SettingFileLines(source);
        clsInstrument target;
        SettingFileError fault;
        // Lines are joined with CRLF and no trailing line end. ImportSettingsText reads the text
        // directly, and "x.seq" names the source in faults.
        ASSERT_TRUE(ImportSettingsText(target, lines.join(QStringLiteral("\r\n")), QStringLiteral("x.seq"), &fault))
            << "line " << fault.line << ": " << fault.lineText.toStdString() << " " << fault.detail.toStdString();
        // The round trip must reproduce every exported line exactly.
        EXPECT_EQ(SettingFileLines(target), lines);
        // Checked on its own because XB is written in decimal, and negative values such as -32768
        // must survive.
        EXPECT_EQ(target.Confirmation(), source.Confirmation());
    }
}

TEST(SettingFile, ExportRefusesAValueThatWouldNotReadBack)
{
    struct Case
    {
        const char *what;
        std::function<void(clsInstrument &)> set;
        QByteArray code;
        int channel;
        const char *value;
        UnwritableValue::Reason reason;
    };
    // Malformed text or a choice outside its set is expected as NotReadBack; a number wider than
    // its field is expected as DoesNotFit.
    const auto NR = UnwritableValue::NotReadBack;
    const auto DF = UnwritableValue::DoesNotFit;
    const Case cases[] = {
        {"gas name longer than ten", [](clsInstrument &r) { r.GasName(2, QStringLiteral("ABCDEFGHIJK")); }, "GJ", 2,
         "ABCDEFGHIJK", NR},
        {"gas name with a comma", [](clsInstrument &r) { r.GasName(0, QStringLiteral("C,H4")); }, "GJ", 0, "C,H4", NR},
        {"gas name with a comment sign", [](clsInstrument &r) { r.GasName(1, QStringLiteral("O2;")); }, "GJ", 1, "O2;",
         NR},
        {"gas name with a leading blank", [](clsInstrument &r) { r.GasName(3, QStringLiteral(" CO")); }, "GJ", 3, " CO",
         NR},
        {"gas unit of five", [](clsInstrument &r) { r.GasUnit(3, QStringLiteral("ppmvv")); }, "GJ", 3, "ppmvv", NR},
        {"negative full scale", [](clsInstrument &r) { r.GasFullScale(1, -1); }, "GJ", 1, "*****", NR},
        {"SpecNo eleven characters long", [](clsInstrument &r) { r.SpecNo(QStringLiteral("SPEC-NUMBER")); }, "BS", -1,
         "SPEC-NUMBER", NR},
        {"sensor name with a comma", [](clsInstrument &r) { r.LS_Name(1, QStringLiteral("A,B")); }, "LS", 1, "A,B", NR},
        {"sensor unit with a character outside ASCII",
         [](clsInstrument &r) { r.LS_Unit(0, QStringLiteral("\u00B5g")); }, "LS", 0, "\u00B5g", NR},
        {"bump time beyond its choices", [](clsInstrument &r) { r.BumpTime(7); }, "BU", -1, "7", NR},
        {"level longer than its field", [](clsInstrument &r) { r.Alarm(1, 9999.5f); }, "A2", 1, "9999.5", DF},
        {"flow level of five hex digits", [](clsInstrument &r) { r.FlowLevel(0x12345); }, "CP", -1, "12345", DF},
        {"element voltage above FFFF", [](clsInstrument &r) { r.LS_elem_vol(1, 0x10000); }, "LS", 1, "10000", DF},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clsInstrument r = SampleRecord();
        c.set(r);
        const QString path = dir.filePath(QStringLiteral("refused.seq"));
        QString error;
        UnwritableValue refused;
        // refused reports the line code, the channel (-1 for a line without channels), the
        // offending text and the reason.
        EXPECT_FALSE(ExportSettings(r, path, &error, &refused));
        EXPECT_EQ(refused.code, c.code);
        EXPECT_EQ(refused.channel, c.channel);
        EXPECT_EQ(refused.value, QString(c.value));
        EXPECT_EQ(refused.reason, c.reason);
        // Every case uses the same path, so this also shows that no earlier refusal left a file.
        EXPECT_FALSE(QFile::exists(path));
    }
}

// ---- span text

TEST(SpanText, SelectedChannelsGiveTheirValuesOthersStars)
{
    const clsInstrument r = SampleRecord();
    // A mask of five 0/1 characters is followed by one five-wide span per channel. Unselected
    // channels and channel 4's NoValue give stars; channel 1 with point 1 writes 12.0 and channel
    // 3 writes 100.
    EXPECT_EQ(BuildSpanText(r, {true, true, false, true, false}),
              QStringLiteral("11010,   50, 12.0,*****,  100,*****"));
    EXPECT_EQ(BuildSpanText(r, {false, false, false, false, false}),
              QStringLiteral("00000,*****,*****,*****,*****,*****"));
}

TEST(SpanText, UsableNeedsEnabledChannelAndSpanValue)
{
    clsInstrument r = SampleRecord();
    EXPECT_TRUE(IsCalibrationUsable(r, 0));
    // Channel 4 is disabled and also has a NoValue span.
    EXPECT_FALSE(IsCalibrationUsable(r, 4));  // disabled
    r.AutoCalib(0, NoValue);
    EXPECT_FALSE(IsCalibrationUsable(r, 0));
    // Zero counts as a real span value, unlike NoValue.
    r.AutoCalib(0, 0);
    EXPECT_TRUE(IsCalibrationUsable(r, 0));
}

} // namespace
