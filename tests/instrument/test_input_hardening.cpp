// Setting-file lines the import must refuse because the record could not
// carry them back out: values longer than their five-character field (they
// would be written to the instrument with their leading digits cut off) and
// characters the line protocol cannot carry. Found by fuzzing the import.
#include "instrument/instrument.h"
#include "instrument/setting_file.h"

#include <gtest/gtest.h>

namespace {

clsInstrument ConfiguredRecord()
{
    clsInstrument r;
    const char *names[] = {"CH4", "O2", "H2S", "CO"};
    const char *units[] = {"%LEL", "VOL%", "ppm", "ppm"};
    const float scale[] = {100, 40, 100, 500};
    const float step[] = {1, 0.1f, 0.5f, 1};
    for (int g = 0; g < 4; ++g) {
        r.GasName(g, QLatin1String(names[g]));
        r.GasEnabled(g, true);
        r.GasFullScale(g, scale[g]);
        r.GasDesit(g, step[g]);
        r.GasPoint(g, g == 1 || g == 2 ? 1 : 0);
        r.GasUnit(g, QLatin1String(units[g]));
        r.Warning(g, 10);
    }
    r.ClearChangeFlags();
    return r;
}

const QString kGasLine = QStringLiteral(
    "GJ,W,CH4          100    1%LEL,O2          40.0  0.1VOL%,H2S        100.0  0.5ppm ,"
    "CO           500    1ppm ,*************************,");

struct RefusedCase
{
    const char *name;
    QString text;
    int badLine;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedLine : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedLine, LeavesTheRecordAsItWasAndNamesTheLine)
{
    const RefusedCase &c = GetParam();
    clsInstrument record = ConfiguredRecord();
    const QString before = SettingFileLines(record).join(QLatin1Char('\n'));
    SettingFileError error;
    EXPECT_FALSE(ImportSettingsText(record, c.text, QStringLiteral("x.seq"), &error));
    EXPECT_EQ(error.kind, SettingFileError::BadLine);
    EXPECT_EQ(error.line, c.badLine);
    EXPECT_EQ(SettingFileLines(record).join(QLatin1Char('\n')).toStdString(), before.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    SettingFile, RefusedLine,
    ::testing::Values(
        // "1000." with a 0.1 resolution is written "000.0".
        RefusedCase{"FullScaleLongerThanItsField",
                    QStringLiteral("GJ,W,CH4          100    1%LEL,O2         1000.  0.1VOL%,"
                                   "H2S        100.0  0.5ppm ,CO           500    1ppm ,"
                                   "*************************,\r\n"),
                    1},
        // 99999 with one decimal is "99999.0": written "999.0".
        RefusedCase{"LevelLongerThanItsField",
                    kGasLine + QStringLiteral("\r\nA1,W,   10,99999, 10.0,   25,*****,\r\n"), 2},
        // A level that fits with no decimals stops fitting when a later line
        // gives its channel three.
        RefusedCase{"LaterResolutionMakesALevelTooLong",
                    QStringLiteral("A1,W,  100, 19.5, 10.0,   25,*****,\r\n"
                                   "GJ,W,CH4        9.9990.001%LEL,O2          40.0  0.1VOL%,"
                                   "H2S        100.0  0.5ppm ,CO           500    1ppm ,"
                                   "*************************,\r\n"),
                    2},
        // A negative resolution or full scale goes out as "*****".
        RefusedCase{"NegativeResolutionInAGasBlock",
                    QStringLiteral("GJ,W,CH4          100   -1%LEL,O2          40.0  0.1VOL%,"
                                   "H2S        100.0  0.5ppm ,CO           500    1ppm ,"
                                   "*************************,\r\n"),
                    1},
        RefusedCase{"NegativeFullScaleInASensorRow",
                    QStringLiteral("LS,W,00,CH4       ,  -10,    1,%LEL,0001,3F800000,3F800000,3F800000,"
                                   "3F800000,3F800000,3F800000,3F800000,3F800000,3F800000,"
                                   "01,CH4       ,  100,    1,%LEL,0001,3F800000,3F800000,3F800000,"
                                   "3F800000,3F800000,3F800000,3F800000,3F800000,3F800000,\r\n"),
                    1},
        // End-of-transmission inside a text would end the frame it is sent in.
        RefusedCase{"ControlCharacterInAText", QStringLiteral("BS,W,SPEC\x04") + QStringLiteral("01,\r\n"), 1},
        RefusedCase{"CharacterOutsideAsciiInAText",
                    QStringLiteral("XP,W,000A,\r\nBS,W,SP\u00C9C,\r\n"), 2}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(SettingFileFit, ValuesThatFitTheirFieldsAreStillTaken)
{
    clsInstrument record = ConfiguredRecord();
    SettingFileError error;
    ASSERT_TRUE(ImportSettingsText(record,
                                   kGasLine + QStringLiteral("\r\nA1,W,  100, 40.0,100.0,  500,*****,\r\n"),
                                   QStringLiteral("x.seq"), &error))
        << error.detail.toStdString();
    EXPECT_FLOAT_EQ(record.Warning(0), 100);
    EXPECT_FLOAT_EQ(record.Warning(1), 40);
    EXPECT_FLOAT_EQ(record.Warning(3), 500);
}

} // namespace
