// The command catalogue: how each family's reply lands in the record, how its
// write line is built, how write echoes and operation replies are judged.
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/hex_single.h"
#include "instrument/instrument.h"
#include "reply_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <limits>

namespace {

// The exact log text for a malformed reply; tests compare whole log lists against it, so any extra
// or reworded entry fails.
const QString FormatError = QStringLiteral("<<< Format error >>>");
// Logged when a write echo or an acknowledgement does not match what was expected; the clock and
// operation tests check for it.
const QString ResponseError = QStringLiteral("<<< Response error >>>");
// Twenty-five asterisks fill a disabled channel's configuration block, the same width as a block
// built with GasBlock.
const QByteArray NoGas(25, '*');

// Replaces the PC clock through SetReplyClock, so the clock offset computed in the HC test is
// reproducible; the value is a day number in the same count DateTimeToDays uses.
double FixedNow()
{
    return 45000.25;  // 2023-03-14 06:00
}

// Joins five level fields with commas, one per gas channel, in the order the level replies carry
// them.
QByteArray Levels(const char *a, const char *b, const char *c, const char *d, const char *e)
{
    return QByteArray(a) + ',' + b + ',' + c + ',' + d + ',' + e;
}

} // namespace

// ------------------------------------------------------------ the table

TEST(CommandCatalogue, CodesAreUniqueAndAccessLettersAsDocumented)
{
    // Collects the codes seen so far, so a second row with the same two-letter code fails the
    // check.
    QSet<QByteArray> codes;
    for (const CommandRow &row : CommandCatalogue()) {
        EXPECT_EQ(row.code.size(), 2);
        EXPECT_FALSE(codes.contains(row.code)) << row.code.constData();
        codes.insert(row.code);
        // Every catalogue row must carry at least one rule.
        EXPECT_FALSE(row.rules.empty()) << row.code.constData();
    }
    struct Case
    {
        const char *code;
        const char *letters;
    };
    // Access letters are compared as one string, so their order matters as well: SZ must report
    // exactly R, W, C in that sequence.
    const Case cases[] = {
        {"VP", "R"},  {"XP", "RW"}, {"SO", "R"},   {"UZ", "RW"}, {"AO", "R"}, {"LI", "R"},
        {"SZ", "RWC"}, {"S1", "RW"}, {"S2", "WC"}, {"XC", "WC"}, {"UX", "WC"}, {"RO", "W"},
        {"RC", "R"},  {"EF", "R"},  {"SN", "W"},   {"XH", "E"},  {"YA", "R"}, {"YV", "R"},
        {"UG", "RW"}, {"BP", "RW"},
    };
    for (const Case &c : cases) {
        const CommandRow *row = FindCommand(c.code);
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->AccessLetters(), QByteArray(c.letters)) << c.code;
    }
    // Codes absent from the catalogue give a null row.
    EXPECT_EQ(FindCommand("YW"), nullptr);
    EXPECT_EQ(FindCommand("ZZ"), nullptr);
}

TEST(CommandCatalogue, OnlySettingCommandsHaveWriteLines)
{
    // The exact set of codes that build a write line; every other catalogue code, including
    // read-only and operation codes, must build an empty line.
    const QByteArray writable[] = {"XZ", "XS", "IN", "HN", "BS", "UJ", "GJ", "A1", "A2", "AS",
                                   "AW", "SA", "LP", "AP", "SC", "XP", "SD", "SM", "XB", "XW",
                                   "XT", "UQ", "AF", "AM", "AT", "SJ", "SG", "CP", "HF", "BU",
                                   "WB", "LS"};
    const QSet<QByteArray> expected(std::begin(writable), std::end(writable));
    // A default record is enough, since only the "code,W," prefix of each line is checked, not the
    // values.
    clsInstrument rec;
    for (const CommandRow &row : CommandCatalogue()) {
        SCOPED_TRACE(row.code.constData());
        // Writable() must agree with BuildWriteLine for every row, so the catalogue flag and the
        // line builder cannot drift apart.
        EXPECT_EQ(row.Writable(), expected.contains(row.code));
        const QByteArray line = BuildWriteLine(row.code, rec);
        if (expected.contains(row.code))
            EXPECT_TRUE(line.startsWith(row.code + ",W,"));
        else
            EXPECT_TRUE(line.isEmpty());
    }
    // An unknown code yields an empty line instead of throwing.
    EXPECT_TRUE(BuildWriteLine("ZZ", rec).isEmpty());
}

// ----------------------------------------------------- single settings

TEST(SettingCommands, ReadRepliesStoreTheValueAndClearItsFlag)
{
    // One row per reply: the body to parse, how to read the stored member back as a 64-bit number,
    // the value expected, and the change flag the read should clear.
    struct Case
    {
        QByteArray body;
        std::function<qint64(const clsInstrument &)> value;
        qint64 expected;
        std::function<bool(const clsInstrument &)> flag;  // null: no change flag
    };
    // Worked values: 00B4 is 180 and &H3c is 60, so the &H prefix and lower-case digits are both
    // accepted; XB's 10 is read as hex and gives 16; XT's FFFF comes back as -1, while CP keeps
    // FFFF as 65535 and even takes five digits (0x12345). SJ with 5 stores 0 and SG with 10 stores
    // 1.
    const Case cases[] = {
        {"LP,R,2", [](const clsInstrument &r) { return qint64(r.HcMode()); }, 2,
         [](const clsInstrument &r) { return r.Change_HCMode(); }},
        {"AP,R,1", [](const clsInstrument &r) { return qint64(r.AlarmMode()); }, 1,
         [](const clsInstrument &r) { return r.Change_AlarmMode(); }},
        {"SC,R,00B4", [](const clsInstrument &r) { return qint64(r.CalLimit()); }, 180,
         [](const clsInstrument &r) { return r.Change_CalLimit(); }},
        {"XP,R,001E", [](const clsInstrument &r) { return qint64(r.Intervals()); }, 30,
         [](const clsInstrument &r) { return r.Change_Interval(); }},
        {"XP,R,&H3c", [](const clsInstrument &r) { return qint64(r.Intervals()); }, 60,
         [](const clsInstrument &r) { return r.Change_Interval(); }},
        {"SD,R,1", [](const clsInstrument &r) { return qint64(r.DispCalLimit()); }, 1,
         [](const clsInstrument &r) { return r.Change_DispCalLimit(); }},
        {"SM,R,2", [](const clsInstrument &r) { return qint64(r.CalCheck()); }, 2,
         [](const clsInstrument &r) { return r.Change_CalCheck(); }},
        {"XB,R,10", [](const clsInstrument &r) { return qint64(r.Confirmation()); }, 16,
         [](const clsInstrument &r) { return r.Change_Confirmation(); }},
        {"XW,R,1", [](const clsInstrument &r) { return qint64(r.LogOverWrite()); }, 1,
         [](const clsInstrument &r) { return r.Change_LogOverWrite(); }},
        {"XT,R,00FF", [](const clsInstrument &r) { return qint64(r.LcdBackLight()); }, 255,
         [](const clsInstrument &r) { return r.Change_LcdBackLight(); }},
        {"XT,R,FFFF", [](const clsInstrument &r) { return qint64(r.LcdBackLight()); }, -1,
         [](const clsInstrument &r) { return r.Change_LcdBackLight(); }},
        {"UQ,R,0", [](const clsInstrument &r) { return qint64(r.autoBackLight()); }, 0,
         [](const clsInstrument &r) { return r.Change_autoBackLight(); }},
        {"AF,R,0", [](const clsInstrument &r) { return qint64(r.AlarmOnOff()); }, 0,
         [](const clsInstrument &r) { return r.Change_AlarmOnOff(); }},
        {"AM,R,0", [](const clsInstrument &r) { return qint64(r.StelTwaOnOff()); }, 0,
         [](const clsInstrument &r) { return r.Change_StelTwaOnOff(); }},
        {"AT,R,2", [](const clsInstrument &r) { return qint64(r.AlarmO2()); }, 2,
         [](const clsInstrument &r) { return r.Change_AlarmO2(); }},
        {"SJ,R,1", [](const clsInstrument &r) { return qint64(r.AutoZero()); }, 1,
         [](const clsInstrument &r) { return r.Change_AutoZero(); }},
        {"SJ,R,5", [](const clsInstrument &r) { return qint64(r.AutoZero()); }, 0,
         [](const clsInstrument &r) { return r.Change_AutoZero(); }},
        {"SG,R,10", [](const clsInstrument &r) { return qint64(r.DemandZero()); }, 1,
         [](const clsInstrument &r) { return r.Change_DemandZero(); }},
        {"CP,R,FFFF", [](const clsInstrument &r) { return qint64(r.FlowLevel()); }, 65535,
         [](const clsInstrument &r) { return r.Change_FlowLevel(); }},
        {"CP,R,12345", [](const clsInstrument &r) { return qint64(r.FlowLevel()); }, 0x12345,
         [](const clsInstrument &r) { return r.Change_FlowLevel(); }},
        {"HF,R,0A", [](const clsInstrument &r) { return qint64(r.pressOffset()); }, 10,
         [](const clsInstrument &r) { return r.Change_pressOffset(); }},
        {"VP,R,12345", [](const clsInstrument &r) { return qint64(r.RomNumber()); }, 12345,
         nullptr},
        {"LP,R, 2.5", [](const clsInstrument &r) { return qint64(r.HcMode()); }, 2,
         [](const clsInstrument &r) { return r.Change_HCMode(); }},  // half to even
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.constData());
        // A fresh record for each case, so one case's values and flags cannot leak into the next.
        clsInstrument rec;
        // Flags are raised before the read so the test can see the handler clear the one it owns;
        // the flow-level and pressure-offset flags are also raised explicitly.
        rec.SetChangeFlags(true, true);
        rec.Change_FlowLevel(true);
        rec.Change_pressOffset(true);
        RecordingReplyContext ctx;
        // Every case parses successfully and logs nothing.
        ASSERT_TRUE(ParseBody(c.body, &rec, ctx));
        EXPECT_EQ(c.value(rec), c.expected);
        EXPECT_TRUE(ctx.log.isEmpty());
        // VP has no change flag, so its row passes a null checker and only the value is compared.
        if (c.flag) {
            EXPECT_FALSE(c.flag(rec));
        }
    }
}

TEST(SettingCommands, ReadClearsOnlyTheFlagOfTheMemberRead)
{
    clsInstrument rec;
    rec.SetChangeFlags(true, true);
    RecordingReplyContext ctx;
    // Reading the interval clears only Change_Interval; the calibration-limit flag, raised by the
    // same call, must stay set.
    ASSERT_TRUE(ParseBody("XP,R,001E", &rec, ctx));
    EXPECT_FALSE(rec.Change_Interval());
    EXPECT_TRUE(rec.Change_CalLimit());
    // A later CP read on the same record clears the flow-level flag in turn.
    ASSERT_TRUE(ParseBody("CP,R,0010", &rec, ctx));
    EXPECT_FALSE(rec.Change_FlowLevel());
}

TEST(SettingCommands, BadValuesFailAndChangeNothing)
{
    // Each body fails on value conversion alone. Worked limits: 10000 hex is 65536, one more than
    // 16 bits can hold, and 40000 decimal is above 32767, the largest signed 16-bit value.
    const QByteArray bodies[] = {
        "LP,R,abc",    // not a number
        "XP,R,00G1",   // not hex
        "XP,R,10000",  // more than 16 bits for an Integer member
        "AP,R,40000",  // decimal out of Integer range
        "SJ,R,x",      // flag01 must still be numeric
        "VS,R,XYZ",    // checksum must be hex
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.constData());
        // Members away from 0, so a handler that stores a default shows.
        clsInstrument rec;
        rec.HcMode(2);
        rec.Intervals(30);
        rec.AlarmMode(1);
        rec.AutoZero(1);
        rec.SUM(QStringLiteral("0A1F"));
        // A copy taken before parsing, so the members a failing handler might touch can be
        // compared afterwards.
        const clsInstrument before = rec;
        RecordingReplyContext ctx;
        // Rejected values fail quietly: nothing is logged, unlike the format errors of multi-field
        // replies.
        EXPECT_FALSE(ParseBody(body, &rec, ctx));
        EXPECT_TRUE(ctx.log.isEmpty());
        EXPECT_EQ(rec.HcMode(), before.HcMode());
        EXPECT_EQ(rec.Intervals(), before.Intervals());
        EXPECT_EQ(rec.AlarmMode(), before.AlarmMode());
        EXPECT_EQ(rec.AutoZero(), before.AutoZero());
        EXPECT_EQ(rec.SUM(), before.SUM());
    }
}

TEST(SettingCommands, ProgramChecksumIsKeptAsText)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // VS keeps its hex digits as text in SUM rather than converting them, so the leading zero of
    // 0A1F survives.
    ASSERT_TRUE(ParseBody("VS,R,0A1F", &rec, ctx));
    EXPECT_EQ(rec.SUM(), QStringLiteral("0A1F"));
}

// Each code has its own encoding: plain decimal for LP, AP, XB and the on/off settings, four
// zero-padded hex digits for SC, XP and HF, and the 16-bit hex pattern for XT and CP. SD is
// written as a flag, so a DispCalLimit of 5 goes out as 1.
TEST(SettingCommands, WriteLinesUseEachCommandsEncoding)
{
    clsInstrument rec;
    rec.HcMode(3);
    rec.AlarmMode(1);
    rec.CalLimit(180);
    rec.Intervals(30);
    rec.DispCalLimit(5);
    rec.CalCheck(2);
    rec.Confirmation(16);
    rec.LogOverWrite(1);
    rec.LcdBackLight(-1);
    rec.autoBackLight(0);
    rec.AlarmOnOff(1);
    rec.StelTwaOnOff(0);
    rec.AlarmO2(2);
    rec.AutoZero(1);
    rec.DemandZero(0);
    rec.FlowLevel(0xF345);
    rec.pressOffset(10);
    const struct
    {
        const char *code;
        const char *line;
    } cases[] = {
        {"LP", "LP,W,3"},    {"AP", "AP,W,1"},    {"SC", "SC,W,00B4"}, {"XP", "XP,W,001E"},
        {"SD", "SD,W,1"},    {"SM", "SM,W,2"},    {"XB", "XB,W,16"},   {"XW", "XW,W,1"},
        {"XT", "XT,W,FFFF"}, {"UQ", "UQ,W,0"},    {"AF", "AF,W,1"},    {"AM", "AM,W,0"},
        {"AT", "AT,W,2"},    {"SJ", "SJ,W,1"},    {"SG", "SG,W,0"},    {"CP", "CP,W,F345"},
        {"HF", "HF,W,000A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildWriteLine(c.code, rec), QByteArray(c.line)) << c.code;

    // A flow level of exactly FFFF still fits in four hex digits, and AP writes a negative value
    // as signed decimal.
    rec.FlowLevel(0xFFFF);
    EXPECT_EQ(BuildWriteLine("CP", rec), QByteArray("CP,W,FFFF"));
    rec.AlarmMode(-5);
    EXPECT_EQ(BuildWriteLine("AP", rec), QByteArray("AP,W,-5"));
}

TEST(SettingCommands, HexSettingReadBackWritesTheSameDigits)
{
    // The 16-bit pattern survives a read and a write: FFFF stays FFFF.
    for (const char *digits : {"FFFF", "8000", "0000", "7FFF", "001E"}) {
        clsInstrument rec;
        RecordingReplyContext ctx;
        // XT reads FFFF as -1, yet writes every value back as the same four hex digits: 8000 and
        // 7FFF on either side of the sign bit, and 001E with its leading zeros.
        ASSERT_TRUE(ParseBody(QByteArray("XT,R,") + digits, &rec, ctx));
        EXPECT_EQ(BuildWriteLine("XT", rec), QByteArray("XT,W,") + digits);
    }
}

TEST(SettingCommands, WriteEchoIsComparedWithTheRecord)
{
    struct Case
    {
        QByteArray body;
        bool accepted;
    };
    // One record serves every case; the loop checks through the interval flag that no echo changes
    // it.
    clsInstrument rec;
    rec.Intervals(30);
    rec.Confirmation(16);
    rec.DispCalLimit(1);
    rec.AutoZero(0);
    rec.HcMode(2);
    rec.FlowLevel(0x1234);
    // Echoes are compared by value, not by text: 1E matches a stored 30 as well as 001E does, and
    // XB accepts both the decimal it wrote and the hex a read would give for 16.
    const Case cases[] = {
        {"XP,W,001E", true},  {"XP,W,1E", true},   {"XP,W,001F", false}, {"XP,W,zz", false},
        {"XB,W,16", true},    // the decimal text that was written
        {"XB,W,10", true},    // the same value in the hex of a read
        {"XB,W,17", false},   {"SD,W,1", true},    {"SD,W,0", false},    {"SJ,W,0", true},
        {"SJ,W,1", false},    {"LP,W,2", true},    {"LP,W,3", false},    {"CP,W,1234", true},
        {"CP,W,1235", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.constData());
        RecordingReplyContext ctx;
        const bool flagBefore = rec.Change_Interval();
        // A mismatched or unparsable echo fails without logging.
        EXPECT_EQ(ParseBody(c.body, &rec, ctx), c.accepted);
        EXPECT_TRUE(ctx.log.isEmpty());
        EXPECT_EQ(rec.Change_Interval(), flagBefore);  // an echo changes no flag
    }
}

// ------------------------------------------------------------------ texts

TEST(TextCommands, ReadRepliesAreTrimmedAndBlankBecomesDashes)
{
    clsInstrument rec;
    // Flags are raised first, with the dummy-serial flag raised as well, so each read below can be
    // seen to clear its own flag.
    rec.SetChangeFlags(true, true);
    rec.Change_DummySerial(true);
    RecordingReplyContext ctx;
    // Leading and trailing blanks are trimmed before the user ID is stored.
    ASSERT_TRUE(ParseBody("XZ,R,  USER 1        ", &rec, ctx));
    EXPECT_EQ(rec.UserID(), QStringLiteral("USER 1"));
    EXPECT_FALSE(rec.Change_UserID());
    // A serial number of only blanks is stored as twenty dashes, not as an empty string.
    ASSERT_TRUE(ParseBody("IN,R,                    ", &rec, ctx));
    EXPECT_EQ(rec.SerialNo(), QString(20, QLatin1Char('-')));
    EXPECT_FALSE(rec.Change_SerialNo());
    ASSERT_TRUE(ParseBody("HN,R,SN-2", &rec, ctx));
    EXPECT_EQ(rec.DummySerial(), QStringLiteral("SN-2"));
    EXPECT_FALSE(rec.Change_DummySerial());
    ASSERT_TRUE(ParseBody("BS,R,SPEC-7    ", &rec, ctx));
    EXPECT_EQ(rec.SpecNo(), QStringLiteral("SPEC-7"));
    EXPECT_FALSE(rec.Change_SpecNo());
}

TEST(TextCommands, SpecificationTypeAcceptsOnlyZeroOneOrTwo)
{
    const struct
    {
        const char *field;
        bool accepted;
    } cases[] = {{"0", true}, {"2", true}, {"3", false}, {"A", false}, {"12", false}};
    // 0 and 2 are accepted; 3, a letter or two digits are refused, and the type seeded as 1 is
    // kept.
    for (const auto &c : cases) {
        clsInstrument rec;
        rec.SpecType(QStringLiteral("1"));
        RecordingReplyContext ctx;
        EXPECT_EQ(ParseBody(QByteArray("UJ,R,") + c.field, &rec, ctx), c.accepted) << c.field;
        EXPECT_EQ(rec.SpecType(), c.accepted ? QString::fromLatin1(c.field) : QStringLiteral("1"));
    }
}

TEST(TextCommands, WriteLinesArePaddedOrCutToTheirWidth)
{
    clsInstrument rec;
    rec.UserID(QStringLiteral("ABC"));
    rec.SerialNo(QStringLiteral("S123"));
    rec.DummySerial(QStringLiteral("D9"));
    rec.SpecNo(QStringLiteral("SPEC-NUMBER-LONG"));
    rec.SpecType(QStringLiteral("2"));
    rec.StationID(QStringLiteral("ST"));
    // Widths traced from the expectations: the user ID takes 16 characters, the serial and dummy
    // serial 20, and the specification number is cut to 10 rather than refused.
    EXPECT_EQ(BuildWriteLine("XZ", rec), "XZ,W,ABC" + QByteArray(13, ' '));
    EXPECT_EQ(BuildWriteLine("IN", rec), "IN,W,S123" + QByteArray(16, ' '));
    EXPECT_EQ(BuildWriteLine("HN", rec), "HN,W,D9" + QByteArray(18, ' '));
    EXPECT_EQ(BuildWriteLine("BS", rec), QByteArray("BS,W,SPEC-NUMBE"));
    EXPECT_EQ(BuildWriteLine("UJ", rec), QByteArray("UJ,W,2"));
    // XS without an entry number writes **** where the number would stand, then the station ID
    // padded to 16.
    EXPECT_EQ(BuildWriteLine("XS", rec), "XS,W,****,ST" + QByteArray(14, ' '));
    rec.StationList(10, QStringLiteral("ENTRY TEN"));
    // A list entry line carries its entry number as four hex digits: 10 becomes 000A and 255
    // becomes 00FF.
    EXPECT_EQ(BuildStationLine(rec, 10), "XS,W,000A,ENTRY TEN" + QByteArray(7, ' '));
    EXPECT_EQ(BuildStationLine(rec, 255).left(10), QByteArray("XS,W,00FF,"));
}

TEST(TextCommands, WriteEchoComparesTrimmedText)
{
    clsInstrument rec;
    rec.UserID(QStringLiteral("ABC"));
    rec.SpecNo(QStringLiteral("SPEC-NUMBER-LONG"));
    RecordingReplyContext ctx;
    // Trailing blanks in the echo are ignored, but a changed character is not.
    EXPECT_TRUE(ParseBody("XZ,W,ABC             ", &rec, ctx));
    EXPECT_FALSE(ParseBody("XZ,W,ABD             ", &rec, ctx));
    // What was sent was cut to 10 characters: its echo is the right one.
    EXPECT_TRUE(ParseBody("BS,W,SPEC-NUMBE", &rec, ctx));
    // Station writes are accepted without a check, even without a record.
    EXPECT_TRUE(ParseBody("XS,W,****,OTHER", nullptr, ctx));
}

TEST(StationCommand, ReadsTheStationIdOrAListEntry)
{
    clsInstrument rec;
    // After this call and the read below, entry 255's flag is clear while entry 254's stays set,
    // so a read clears only the entry it names.
    rec.SetChangeFlags(false, true);
    RecordingReplyContext ctx;
    // **** in the entry-number position addresses the station ID, which is trimmed like the other
    // texts.
    ASSERT_TRUE(ParseBody("XS,R,****,  MAIN STATION   ", &rec, ctx));
    EXPECT_EQ(rec.StationID(), QStringLiteral("MAIN STATION"));
    EXPECT_FALSE(rec.Change_StationID());
    ASSERT_TRUE(ParseBody("XS,R,00FF,LAST ENTRY      ", &rec, ctx));
    EXPECT_FALSE(rec.Change_StationList(255));
    EXPECT_TRUE(rec.Change_StationList(254));
}

TEST(StationCommand, AnEntryKeepsItsBlanksFromReadToWrite)
{
    const char *const entries[] = {"  LEAD-SP       ", "LAST ENTRY      ", "                ",
                                   "   X", "ABCDEFGHIJKLMNOP"};
    for (const char *entry : entries) {
        SCOPED_TRACE(entry);
        clsInstrument rec;
        RecordingReplyContext ctx;
        // Unlike the station ID, a list entry is stored exactly as received, blanks included, and
        // the write pads it back to 16, so short or all-blank entries come out the same as they
        // went in.
        ASSERT_TRUE(ParseBody(QByteArray("XS,R,0007,") + entry, &rec, ctx));
        EXPECT_EQ(rec.StationList(7), QString::fromLatin1(entry));
        const QByteArray padded = QByteArray(entry).leftJustified(16, ' ');
        EXPECT_EQ(BuildStationLine(rec, 7), "XS,W,0007," + padded);
    }
}

// ------------------------------------------------------------------ clock

TEST(ClockCommand, ReadStoresTheDateAndItsOffsetToThePcClock)
{
    // Replaces the PC clock for the offset calculation; it is cleared again with nullptr at the
    // end of the test.
    SetReplyClock(FixedNow);
    clsInstrument rec;
    RecordingReplyContext ctx;
    // The HC field is YYMMDDhhmmss: 240305140709 is 5 March 2024, 14:07:09.
    ASSERT_TRUE(ParseBody("HC,R,240305140709", &rec, ctx));
    const QDateTime expected(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(DaysToDateTime(rec.SysDate()), expected);
    // The offset is the instrument's time minus the PC's, both in days, so a positive value means
    // the instrument clock is ahead.
    EXPECT_DOUBLE_EQ(rec.SysDateOffset(), DateTimeToDays(expected) - FixedNow());
    SetReplyClock(nullptr);
}

TEST(ClockCommand, InvalidDatesAreLoggedAndKeptInFailLine)
{
    struct Case
    {
        const char *field;
        bool logged;
    };
    // Twelve characters that do not form a real date are logged with the field, and the whole body
    // is kept in FailLine; a field of the wrong length fails without either.
    const Case cases[] = {
        {"241305140709", true},   // month 13
        {"240230120000", true},   // 30 February
        {"240305250000", true},   // hour 25
        {"24030514070A", true},   // not a digit
        {"24030514070", false},   // 11 characters: silent failure
        {"2403051407090", false}, // 13 characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        clsInstrument rec;
        // A non-zero date is seeded first, so a handler that overwrote it on failure would be
        // caught.
        rec.SysDate(1.5);
        RecordingReplyContext ctx;
        const QByteArray body = QByteArray("HC,R,") + c.field;
        EXPECT_FALSE(ParseBody(body, &rec, ctx));
        EXPECT_DOUBLE_EQ(rec.SysDate(), 1.5);
        if (c.logged) {
            EXPECT_EQ(ctx.log, QStringList{QStringLiteral("<<< improper date at HC >>> ") + c.field});
            EXPECT_EQ(rec.FailLine(), QString::fromLatin1(body));
        } else {
            EXPECT_TRUE(ctx.log.isEmpty());
            EXPECT_TRUE(rec.FailLine().isEmpty());
        }
    }
}

TEST(ClockCommand, WriteReplyMustEchoTheFrameSent)
{
    // The clock line is framed the way it would be sent, so the reply can be compared byte for
    // byte with the frame stored in lastFrameSent.
    const QByteArray sent = BuildFrame(BuildClockLine(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), Wire::EOT);
    EXPECT_TRUE(sent.contains("HC,W,240305140709"));
    RecordingReplyContext ctx;
    ctx.lastFrameSent = sent;
    // An HC write reply is judged only by equality with the last frame sent, so no record is
    // needed.
    EXPECT_TRUE(ParseResponse(sent, nullptr, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
    // An echo one second off is a mismatch and logs the response error.
    EXPECT_FALSE(ParseResponse(BuildFrame("HC,W,240305140710", Wire::EOT), nullptr, ctx));
    EXPECT_EQ(ctx.log, QStringList{ResponseError});
}

// ----------------------------------------------------- gas configuration

TEST(GasConfigCommand, ReadFillsEveryChannelAndClearsTheFlags)
{
    clsInstrument rec;
    // Change flags are set before the read; the loop below checks that every channel's enable and
    // decimals flags end up clear.
    rec.SetChangeFlags(true, false);
    RecordingReplyContext ctx;
    // Five 25-character blocks separated by commas; the fourth is all asterisks, which leaves that
    // channel disabled.
    const QByteArray body = "GJ,R," + GasBlock("CH4", "100", "1", "%LEL") + ',' + GasBlock("O2", "25.0", "0.1", "VOL%")
                            + ',' + GasBlock("H2S", "30.0", "0.5", "ppm") + ',' + NoGas + ','
                            + GasBlock("HC", "100", "5", "vol");
    ASSERT_TRUE(ParseBody(body, &rec, ctx));
    EXPECT_EQ(rec.GasName(0), QStringLiteral("CH4"));
    EXPECT_FLOAT_EQ(rec.GasFullScale(1), 25.0f);
    EXPECT_FLOAT_EQ(rec.GasDesit(2), 0.5f);
    // Channel 1's texts 25.0 and 0.1 each carry one digit after the point, and one decimal is what
    // gets stored.
    EXPECT_EQ(rec.GasPoint(1), 1);
    EXPECT_EQ(rec.GasUnit(1), QStringLiteral("VOL%"));
    EXPECT_FALSE(rec.GasEnabled(3));
    // A disabled channel stores NoValue as its full scale.
    EXPECT_FLOAT_EQ(rec.GasFullScale(3), float(NoValue));
    EXPECT_TRUE(rec.GasEnabled(4));
    for (int g = 0; g < 5; ++g) {
        EXPECT_FALSE(rec.Change_GasEnable(g)) << g;
        EXPECT_FALSE(rec.Change_GasPoint(g)) << g;
    }
    // And the write builds the same blocks back.
    EXPECT_EQ(BuildWriteLine("GJ", rec), body.mid(5).prepend("GJ,W,"));
}

TEST(GasConfigCommand, BadRepliesStoreNothing)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        bool logged;
    };
    const QByteArray good = GasBlock("CO", "500", "1", "ppm");
    // A 24-character block or a non-numeric resolution fails silently, while a wrong block count
    // logs the format error.
    const Case cases[] = {
        {"one block of 24 characters", "GJ,R," + good + ',' + good.left(24) + ',' + NoGas + ',' + NoGas + ',' + NoGas, false},
        {"four blocks", "GJ,R," + good + ',' + good + ',' + NoGas + ',' + NoGas, true},
        {"six blocks", "GJ,R," + good + ',' + good + ',' + NoGas + ',' + NoGas + ',' + NoGas + ',' + NoGas, true},
        {"resolution not numeric", "GJ,R," + good + ',' + GasBlock("CO", "500", "x", "ppm") + ',' + NoGas + ',' + NoGas + ',' + NoGas, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument rec;
        RecordingReplyContext ctx;
        EXPECT_FALSE(ParseBody(c.body, &rec, ctx));
        // Even the well-formed first block is not stored, so the whole reply is checked before any
        // channel is written.
        EXPECT_EQ(rec.GasName(0), QString());
        EXPECT_FALSE(rec.GasEnabled(0));
        EXPECT_EQ(ctx.log, c.logged ? QStringList{FormatError} : QStringList{});
    }
}

TEST(GasConfigCommand, WriteBlocksUseTheChannelDecimals)
{
    clsInstrument rec;
    rec.GasName(0, QStringLiteral("METHANE-LONGNAME"));
    rec.GasEnabled(0, true);
    rec.GasFullScale(0, 12.5f);
    rec.GasDesit(0, 0.05f);
    rec.GasPoint(0, 2);
    rec.GasUnit(0, QStringLiteral("%LEL"));
    // The name fills all 11 characters with no separating space, and with two decimals 12.5
    // becomes 12.50 and 0.05 is right-justified to five characters.
    EXPECT_EQ(EncodeGasBlock(rec, 0), QByteArray("METHANE-LON12.50 0.05%LEL"));
    // A channel that was never enabled encodes as the 25 asterisks.
    EXPECT_EQ(EncodeGasBlock(rec, 1), NoGas);
}

// -------------------------------------------------------------- levels

TEST(LevelCommands, ReadStoresEachGasAndStarsMeanNoValue)
{
    using Getter = float (clsInstrument::*)(int) const;
    using FlagGetter = bool (clsInstrument::*)(int) const;
    // Each level code is paired with its getter and change-flag getter through member pointers, so
    // one loop covers all five commands.
    const struct
    {
        const char *code;
        Getter get;
        FlagGetter flag;
    } commands[] = {
        {"A1", &clsInstrument::Warning, &clsInstrument::Change_Warn},
        {"A2", &clsInstrument::Alarm, &clsInstrument::Change_Alarm},
        {"AS", &clsInstrument::Stel, &clsInstrument::Change_Stel},
        {"AW", &clsInstrument::Twa, &clsInstrument::Change_Twa},
        {"SA", &clsInstrument::AutoCalib, &clsInstrument::Change_AutoCal},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.code);
        clsInstrument rec;
        rec.SetChangeFlags(true, false);
        RecordingReplyContext ctx;
        // Leading blanks are tolerated, and ***** stands for no value on that gas.
        ASSERT_TRUE(ParseBody(QByteArray(c.code) + ",R," + Levels(" 10.0", "19.5", "*****", "  100", "0.05"), &rec, ctx));
        const float expected[] = {10.0f, 19.5f, float(NoValue), 100.0f, 0.05f};
        for (int g = 0; g < 5; ++g) {
            EXPECT_FLOAT_EQ((rec.*c.get)(g), expected[g]) << g;
            EXPECT_FALSE((rec.*c.flag)(g)) << g;
        }
    }
}

TEST(LevelCommands, WrongFieldCountChangesNothingAndBadFieldFailsOnlyItsGas)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // Four or six fields reject the reply before any gas is stored, and nothing is logged.
    EXPECT_FALSE(ParseBody("A1,R," + QByteArray("1,2,3,4"), &rec, ctx));
    EXPECT_FALSE(ParseBody("A1,R," + QByteArray("1,2,3,4,5,6"), &rec, ctx));
    for (int g = 0; g < 5; ++g)
        EXPECT_FLOAT_EQ(rec.Warning(g), float(NoValue));
    EXPECT_TRUE(ctx.log.isEmpty());

    rec.Warning(1, 7.0f);
    // With five fields each gas is converted on its own: WARN fails only gas 1, which keeps its
    // earlier 7.0 and its raised flag, while the other gases are still stored.
    EXPECT_FALSE(ParseBody("A1,R," + Levels("1", "WARN", "3", "4", "5"), &rec, ctx));
    EXPECT_FLOAT_EQ(rec.Warning(0), 1.0f);
    EXPECT_FLOAT_EQ(rec.Warning(1), 7.0f);
    EXPECT_TRUE(rec.Change_Warn(1));
    EXPECT_FLOAT_EQ(rec.Warning(4), 5.0f);
}

TEST(LevelCommands, WriteLineAndEcho)
{
    clsInstrument rec;
    const float values[] = {10.0f, 19.5f, 5.0f, 99999.0f, -101.0f};
    const qint16 points[] = {0, 1, 2, 0, 1};
    for (int g = 0; g < 5; ++g) {
        rec.GasPoint(g, points[g]);
        rec.Alarm(g, values[g]);
    }
    // Each level is five characters wide with its gas's decimals: 10 with none is "   10", 19.5
    // with one is " 19.5", 5 with two is " 5.00"; 99999 fills the width exactly, and -101 comes
    // out as *****.
    EXPECT_EQ(BuildWriteLine("A2", rec), QByteArray("A2,W,   10, 19.5, 5.00,99999,*****"));
    // An infinite level is also written as stars, not refused.
    rec.Alarm(4, std::numeric_limits<float>::infinity());
    EXPECT_EQ(BuildWriteLine("A2", rec), QByteArray("A2,W,   10, 19.5, 5.00,99999,*****"));

    RecordingReplyContext ctx;
    // The echo is accepted although gas 3 differs from the record (23456 against 99999), so level
    // echoes are checked for shape only: five numeric fields.
    EXPECT_TRUE(ParseBody("A2,W,   10, 19.5, 5.00,23456,*****", &rec, ctx));
    EXPECT_TRUE(ParseBody("A2,W,1,2,3,4,5", nullptr, ctx));  // no comparison
    EXPECT_FALSE(ParseBody("A2,W,1,2,x,4,5", &rec, ctx));
    EXPECT_FALSE(ParseBody("A2,W,1,2,3,4", &rec, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
}

TEST(WriteRefusals, AValueItsFieldCannotCarryIsRefusedNeverCut)
{
    struct Case
    {
        const char *what;
        std::function<void(clsInstrument &)> set;
        QByteArray code;
        int channel;
        const char *value;
    };
    // Each value is too wide for its fixed field. The exception names the code, the channel (-1
    // for CP, which has none) and the text that would have been sent: 99999.5 with no decimals
    // rounds to 100000, six digits, and a negative number appears as 32-bit hex, FFFFFFFF for -1.
    const Case cases[] = {
        {"level of six digits", [](clsInstrument &r) { r.GasPoint(3, 0); r.Alarm(3, 123456.0f); }, "A2", 3, "123456"},
        {"level raised to three decimals", [](clsInstrument &r) { r.GasPoint(0, 3); r.Warning(0, 25.0f); },
         "A1", 0, "25.000"},
        {"level rounding up to six", [](clsInstrument &r) { r.GasPoint(2, 0); r.Stel(2, 99999.5f); }, "AS", 2,
         "100000"},
        {"gas full scale", [](clsInstrument &r) { r.GasEnabled(1, true); r.GasPoint(1, 2); r.GasFullScale(1, 1000.0f); },
         "GJ", 1, "1000.00"},
        {"sensor row full scale", [](clsInstrument &r) { r.LS_Point(1, 1); r.LS_FullScale(1, 10000.0f); }, "LS", 1,
         "10000.0"},
        {"element voltage above FFFF", [](clsInstrument &r) { r.LS_elem_vol(0, 0x10000); }, "LS", 0, "10000"},
        {"negative element voltage", [](clsInstrument &r) { r.LS_elem_vol(1, -1); }, "LS", 1, "FFFFFFFF"},
        {"flow level of five hex digits", [](clsInstrument &r) { r.FlowLevel(0x12345); }, "CP", -1, "12345"},
        {"negative flow level", [](clsInstrument &r) { r.FlowLevel(-1); }, "CP", -1, "FFFFFFFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clsInstrument rec;
        // Every channel's decimals are set to zero first, so each case sets only what it needs.
        for (int g = 0; g < clsInstrument::GasCount; ++g)
            rec.GasPoint(g, 0);
        c.set(rec);
        // Building must throw UnwritableValue; any line that comes back counts as a failure.
        try {
            const QByteArray line = BuildWriteLine(c.code, rec);
            ADD_FAILURE() << "built " << line.constData();
        } catch (const UnwritableValue &refused) {
            EXPECT_EQ(refused.code, c.code);
            EXPECT_EQ(refused.channel, c.channel);
            EXPECT_EQ(refused.value, QString::fromLatin1(c.value));
            EXPECT_EQ(refused.reason, UnwritableValue::DoesNotFit);
        }
    }
}

// ---------------------------------------------------- calibration history

TEST(HistoryCommand, ReadsDateAndValuesPerGas)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // Each field is 22 characters: a 12-digit date, then the before and after values in five
    // characters each. The fourth shows a mangled "1.2.3", and the last falls on the leap day of
    // 2024.
    const QByteArray body = "SO,R,240305140709  0.0 50.0,231231235959 20.9 20.9,"
                            "240101000000-----  -.-,2401010000001.2.3 10.0,240229120000    5   25";
    ASSERT_TRUE(ParseBody(body, &rec, ctx));
    EXPECT_EQ(DaysToDateTime(rec.CalibDate(0)), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_FLOAT_EQ(rec.CalibBefore(0), 0.0f);
    EXPECT_FLOAT_EQ(rec.CalibAfter(0), 50.0f);
    EXPECT_EQ(DaysToDateTime(rec.CalibDate(1)), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    // Dashes (and a dash with a point) mean no value.
    EXPECT_FLOAT_EQ(rec.CalibBefore(2), float(NoValue));
    EXPECT_FLOAT_EQ(rec.CalibAfter(2), float(NoValue));
    // A value that is not numeric is stored as no value too; it fails nothing.
    EXPECT_FLOAT_EQ(rec.CalibBefore(3), float(NoValue));
    EXPECT_FLOAT_EQ(rec.CalibAfter(3), 10.0f);
    EXPECT_EQ(DaysToDateTime(rec.CalibDate(4)).date(), QDate(2024, 2, 29));
    EXPECT_FLOAT_EQ(rec.CalibAfter(4), 25.0f);
}

TEST(HistoryCommand, FailuresAndWhatIsStillTaken)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        bool accepted;
    };
    const QByteArray ok = "240305140709  1.0  2.0";
    // A wrong field count, a 21-character field, or a non-numeric date or time fails the reply,
    // and none of them logs anything.
    const Case cases[] = {
        {"all good", "SO,R," + ok + ',' + ok + ',' + ok + ',' + ok + ',' + ok, true},
        {"four fields", "SO,R," + ok + ',' + ok + ',' + ok + ',' + ok, false},
        {"gas 1 of 21 characters", "SO,R," + ok + ',' + ok.left(21) + ',' + ok + ',' + ok + ',' + ok, false},
        {"gas 1 date not numeric", "SO,R," + ok + ",24AB05140709  1.0  2.0," + ok + ',' + ok + ',' + ok, false},
        {"gas 1 time not numeric", "SO,R," + ok + ",2403051407xx  1.0  2.0," + ok + ',' + ok + ',' + ok, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument rec;
        RecordingReplyContext ctx;
        EXPECT_EQ(ParseBody(c.body, &rec, ctx), c.accepted);
        EXPECT_TRUE(ctx.log.isEmpty());
        if (c.body.count(',') == 6) {  // five fields: gas 0 is always taken
            EXPECT_FLOAT_EQ(rec.CalibAfter(0), 2.0f);
        }
    }
}

TEST(HistoryCommand, FailedReplyStillTakesTheOtherGases)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // Gas 1 is too short, so the reply fails, yet the gases around it are still stored and gas 1
    // is left at no value.
    EXPECT_FALSE(ParseBody("SO,R,240305140709  1.0  2.0,short,240305140709  3.0  4.0,"
                           "240305140709  5.0  6.0,240305140709  7.0  8.0",
                           &rec, ctx));
    EXPECT_FLOAT_EQ(rec.CalibAfter(0), 2.0f);
    EXPECT_FLOAT_EQ(rec.CalibAfter(1), float(NoValue));
    EXPECT_FLOAT_EQ(rec.CalibAfter(4), 8.0f);
}

// ------------------------------------------------------- bump, back-light

TEST(BoundedCommands, OutOfRangeFieldsAreSkippedWithoutFailing)
{
    clsInstrument rec;
    rec.BumpThreshold(3);
    rec.SetChangeFlags(true, false);
    RecordingReplyContext ctx;
    // BU fields are bump time, threshold, fail-cal time and fail-after. The 9 given as threshold
    // is out of range and is skipped, so the old 3 and its raised flag remain, and the reply still
    // succeeds.
    ASSERT_TRUE(ParseBody("BU,R,2,9,1,0", &rec, ctx));
    EXPECT_EQ(rec.BumpTime(), 2);
    EXPECT_EQ(rec.BumpThreshold(), 3);
    EXPECT_TRUE(rec.Change_BumpThreshold());
    EXPECT_EQ(rec.BumpFailCalTime(), 1);
    EXPECT_EQ(rec.BumpFailAfter(), 0);
    EXPECT_FALSE(rec.Change_BumpTime());
    EXPECT_FALSE(rec.Change_BumpFailAfter());

    // WB fields are mode, back-light time and buzzer; the -1 given as time is skipped, so BhTime
    // stays 0 and its flag stays set.
    ASSERT_TRUE(ParseBody("WB,R,3,-1,1", &rec, ctx));
    EXPECT_EQ(rec.LcBhMode(), 3);
    EXPECT_EQ(rec.BhTime(), 0);
    EXPECT_TRUE(rec.Change_BhTime());
    EXPECT_EQ(rec.LcBuzzer(), 1);
    EXPECT_TRUE(ctx.log.isEmpty());
}

TEST(BoundedCommands, FieldCountAndConversionRules)
{
    const struct
    {
        const char *body;
        bool logged;
    } cases[] = {
        {"BU,R,1,1,1", false},    // 3 of 4 fields: plain failure
        {"BU,R,1,1,1,1,1", false},
        {"WB,R,1,1", true},       // 2 of 3 fields: format error
        {"BU,R,1,x,1,1", false},  // not a number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        clsInstrument rec;
        RecordingReplyContext ctx;
        EXPECT_FALSE(ParseBody(c.body, &rec, ctx));
        EXPECT_EQ(ctx.log, c.logged ? QStringList{FormatError} : QStringList{});
    }
}

TEST(BoundedCommands, WriteLinesAndEchoes)
{
    clsInstrument rec;
    rec.BumpTime(3);
    rec.BumpThreshold(4);
    rec.BumpFailCalTime(0);
    rec.BumpFailAfter(1);
    rec.LcBhMode(2);
    rec.BhTime(1);
    rec.LcBuzzer(0);
    // Fields are written as plain decimals in the same order a read takes them.
    EXPECT_EQ(BuildWriteLine("BU", rec), QByteArray("BU,W,3,4,0,1"));
    EXPECT_EQ(BuildWriteLine("WB", rec), QByteArray("WB,W,2,1,0"));
    RecordingReplyContext ctx;
    // BU and WB echoes are accepted without a record, whatever their content or field count.
    EXPECT_TRUE(ParseBody("BU,W,0,0,0,0", nullptr, ctx));
    EXPECT_TRUE(ParseBody("WB,W,9", nullptr, ctx));
}

// ---------------------------------------------------- zero / over-scale

TEST(GasFlagCommands, OneCharacterPerGas)
{
    using Getter = qint16 (clsInstrument::*)(int) const;
    using Setter = void (clsInstrument::*)(int, qint16);
    using FlagGetter = bool (clsInstrument::*)(int) const;
    // The same member names serve as getter and setter; the member-pointer types choose which
    // overload is taken.
    const struct
    {
        const char *code;
        Getter get;
        Setter set;
        FlagGetter flag;
    } commands[] = {
        {"UZ", &clsInstrument::Zero, &clsInstrument::Zero, &clsInstrument::Change_Zero},
        {"AO", &clsInstrument::OverScale, &clsInstrument::OverScale, &clsInstrument::Change_OverScale},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.code);
        clsInstrument rec;
        // Gas 2 is seeded at 1 to show that a failing character leaves its gas alone.
        for (int g = 0; g < 4; ++g)
            (rec.*c.set)(g, g == 2 ? 1 : 0);
        RecordingReplyContext ctx;
        // In 10x1, gases 0, 1 and 3 take 1, 0 and 1, while x fails only gas 2, which keeps its
        // value and its raised flag; the reply as a whole fails without logging.
        EXPECT_FALSE(ParseBody(QByteArray(c.code) + ",R,10x1", &rec, ctx));
        EXPECT_EQ((rec.*c.get)(0), 1);
        EXPECT_EQ((rec.*c.get)(1), 0);
        EXPECT_EQ((rec.*c.get)(2), 1);  // unchanged
        EXPECT_TRUE((rec.*c.flag)(2));
        EXPECT_EQ((rec.*c.get)(3), 1);
        EXPECT_FALSE((rec.*c.flag)(3));
        EXPECT_TRUE(ctx.log.isEmpty());

        // The 2 in 0120 is neither 0 nor 1 and is stored as 0 without failing the reply.
        ASSERT_TRUE(ParseBody(QByteArray(c.code) + ",R,0120", &rec, ctx));
        EXPECT_EQ((rec.*c.get)(1), 1);
        EXPECT_EQ((rec.*c.get)(2), 0);  // another digit counts as 0

        // Three characters for four gases is a format error.
        EXPECT_FALSE(ParseBody(QByteArray(c.code) + ",R,101", &rec, ctx));
        EXPECT_EQ(ctx.log, QStringList{FormatError});
    }
}

TEST(GasFlagCommands, ZeroFlagWriteEchoNeedsFourCharacters)
{
    RecordingReplyContext ctx;
    // The echo is checked for length only: four characters pass and three log a response error.
    EXPECT_TRUE(ParseBody("UZ,W,1111", nullptr, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
    EXPECT_FALSE(ParseBody("UZ,W,111", nullptr, ctx));
    EXPECT_EQ(ctx.log, QStringList{ResponseError});
}

// ---------------------------------------------------- readings, A/D list

TEST(ReadingsCommand, StoresNumericReadingsAndPassesTheFiveOn)
{
    clsInstrument rec;
    // Gas 2 is seeded at 7 so the non-numeric reading can be seen to keep it.
    rec.LimitValue(2, 7.0f);
    RecordingReplyContext ctx;
    // abc leaves LimitValue(2) at its stored 7, and that stored value is what reaches
    // ReadingsArrived; the reply still succeeds.
    ASSERT_TRUE(ParseBody("DN,R,  1.5, 20.9,  abc,65535,-101", &rec, ctx));
    ASSERT_EQ(ctx.readings.size(), 1);
    const std::array<float, 5> expected{1.5f, 20.9f, 7.0f, 65535.0f, -101.0f};
    EXPECT_EQ(ctx.readings.at(0), expected);
    EXPECT_FLOAT_EQ(rec.LimitValue(0), 1.5f);
    EXPECT_FLOAT_EQ(rec.LimitValue(2), 7.0f);

    // Four readings fail the reply, and nothing is passed on.
    EXPECT_FALSE(ParseBody("DN,R,1,2,3,4", &rec, ctx));
    EXPECT_EQ(ctx.readings.size(), 1);
}

TEST(AdListCommand, SixteenBitChannelsAndTheRealValue)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // Eight hex channels read as signed 16-bit values, then the real value as single-precision
    // hex, where 3F800000 gives 1.0. FFFF is stored as -1, and zz is skipped, leaving channel 4 at
    // 0, without failing the reply.
    ASSERT_TRUE(ParseBody("HA,R,04D2,FFFF,0000,0001,zz,0100,1000,7FFF,3F800000", &rec, ctx));
    EXPECT_EQ(rec.AnalogValue(0), 1234);
    EXPECT_EQ(rec.AnalogValue(1), -1);
    EXPECT_EQ(rec.AnalogValue(4), 0);  // not hex: skipped
    EXPECT_EQ(rec.AnalogValue(7), 0x7FFF);
    EXPECT_FLOAT_EQ(rec.AdrealValue(), 1.0f);

    // A bad or missing real value fails the reply and leaves the earlier 1.0 in place.
    EXPECT_FALSE(ParseBody("HA,R,1,2,3,4,5,6,7,8,NOTHEX!!", &rec, ctx));
    EXPECT_FALSE(ParseBody("HA,R,1,2,3,4,5,6,7,8", &rec, ctx));
    EXPECT_FLOAT_EQ(rec.AdrealValue(), 1.0f);
}

// ---------------------------------------------------- sensor tables

TEST(SensorTableCommand, ReadFillsBothRowsAndClearsTheirFlags)
{
    clsInstrument rec;
    rec.SetChangeFlags(true, false);
    RecordingReplyContext ctx;
    // Rows 00 and 01, each a row number followed by its 14 fields; 0.5 as step gives one decimal,
    // and the coefficient fields come back as 2.0 through 5.0 and -2.0 through -5.0.
    ASSERT_TRUE(ParseBody("LS,R,00," + SensorRowFields("SENSOR-A", "FFFF") + ",01," + SensorRowFields("SENSOR-B"),
                          &rec, ctx));
    EXPECT_EQ(rec.LS_Name(0), QStringLiteral("SENSOR-A"));
    EXPECT_FLOAT_EQ(rec.LS_FullScale(0), 100.0f);
    EXPECT_FLOAT_EQ(rec.LS_Digit(0), 0.5f);
    EXPECT_EQ(rec.LS_Point(0), 1);
    EXPECT_EQ(rec.LS_Unit(0), QStringLiteral("%LEL"));
    // FFFF is kept as 65535 in the sensor table; the HC table below reads the same text as -1.
    EXPECT_EQ(rec.LS_elem_vol(0), 0xFFFF);
    EXPECT_EQ(rec.LS_elem_vol(1), 0x123);
    EXPECT_FLOAT_EQ(rec.LS_Ratio(1), 1.0f);
    EXPECT_DOUBLE_EQ(rec.LS_Linear1_a(1), 2.0);
    EXPECT_DOUBLE_EQ(rec.LS_Linear1_d(1), 5.0);
    EXPECT_DOUBLE_EQ(rec.LS_Linear2_a(1), -2.0);
    EXPECT_DOUBLE_EQ(rec.LS_Linear2_d(1), -5.0);
    EXPECT_FALSE(rec.Change_LSData(0));
    EXPECT_FALSE(rec.Change_LSData(1));
}

TEST(SensorTableCommand, WriteLineReadsBackIntoAnEqualTable)
{
    clsInstrument source;
    for (int r = 0; r < 2; ++r) {
        source.LS_Name(r, r ? QStringLiteral("ROW-ONE") : QStringLiteral("ROW-ZERO-LONGNAME"));
        source.LS_FullScale(r, r ? 25.0f : 100.0f);
        source.LS_Digit(r, r ? 0.1f : 5.0f);
        source.LS_Point(r, r ? 1 : 0);
        source.LS_Unit(r, r ? QStringLiteral("VOL%") : QStringLiteral("ppm"));
        source.LS_elem_vol(r, r ? 0xFFFF : 0x00A0);
        source.LS_Ratio(r, 1.25f);
        source.LS_Linear1_a(r, 0.5 + r);
        source.LS_Linear1_b(r, -1.5);
        source.LS_Linear1_c(r, 3.0);
        source.LS_Linear1_d(r, 1e-3f);
        source.LS_Linear2_a(r, 7.0);
        source.LS_Linear2_b(r, -7.0);
        source.LS_Linear2_c(r, 0.0);
        source.LS_Linear2_d(r, 100.0);
    }
    const QByteArray line = BuildWriteLine("LS", source);
    // The name is cut to 10 characters, full scale and step are right-justified to five with the
    // row's decimals (100 with none is "  100"), the unit is padded to 4, the element voltage is
    // four hex digits, and the Ratio 1.25 follows as 3FA00000.
    ASSERT_TRUE(line.startsWith("LS,W,00,ROW-ZERO-L,  100,    5,ppm ,00A0,3FA00000,"));
    EXPECT_TRUE(line.contains(",01,ROW-ONE   , 25.0,  0.1,VOL%,FFFF,"));
    EXPECT_TRUE(line.endsWith(SingleToHex(100.0f).toLatin1() + ','));
    // Two commas follow the code and W, then 15 per row (row number plus 14 fields), the last one
    // trailing: 32 in all.
    EXPECT_EQ(line.count(','), 2 + 30);

    clsInstrument back;
    RecordingReplyContext ctx;
    // The write fields are fed back as a read reply, and every member compares equal except the
    // name, which was cut to 10 characters.
    ASSERT_TRUE(ParseBody("LS,R," + line.mid(5), &back, ctx));
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(back.LS_Name(r), source.LS_Name(r).left(10));
        EXPECT_FLOAT_EQ(back.LS_FullScale(r), source.LS_FullScale(r));
        EXPECT_FLOAT_EQ(back.LS_Digit(r), source.LS_Digit(r));
        EXPECT_EQ(back.LS_Point(r), source.LS_Point(r));
        EXPECT_EQ(back.LS_Unit(r), source.LS_Unit(r));
        EXPECT_EQ(back.LS_elem_vol(r), source.LS_elem_vol(r));
        EXPECT_FLOAT_EQ(back.LS_Ratio(r), source.LS_Ratio(r));
        EXPECT_DOUBLE_EQ(back.LS_Linear1_a(r), source.LS_Linear1_a(r));
        // Linear1_d was set from a float literal, so it comes back as that float widened to
        // double.
        EXPECT_DOUBLE_EQ(back.LS_Linear1_d(r), double(1e-3f));
        EXPECT_DOUBLE_EQ(back.LS_Linear2_d(r), source.LS_Linear2_d(r));
    }
    // The echo of an LS write is accepted without a check.
    EXPECT_TRUE(ParseBody("LS,W,00", nullptr, ctx));
}

TEST(SensorTableCommand, WrongFieldCountOrBadFieldIsRejected)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // A second row number with no fields after it is a format error.
    EXPECT_FALSE(ParseBody("LS,R,00," + SensorRowFields("A") + ",01", &rec, ctx));
    EXPECT_EQ(ctx.log, QStringList{FormatError});
    ctx.log.clear();
    QByteArray badSingle = "LS,R,00," + SensorRowFields("A") + ",01," + SensorRowFields("B");
    // One bad hex digit in row 1's last coefficient fails the reply silently, and nothing is
    // stored for that row.
    badSingle.replace("C0A00000", "C0A0000G");
    EXPECT_FALSE(ParseBody(badSingle, &rec, ctx));
    EXPECT_TRUE(ctx.log.isEmpty());
    EXPECT_EQ(rec.LS_Name(1), QString());
}

TEST(HcTableCommand, StartRowFillsRowNAndRowNPlusFifteen)
{
    clsInstrument rec;
    RecordingReplyContext ctx;
    // A start row of 0F (15) puts the first row at 15 and the second 15 rows on, at 30.
    ASSERT_TRUE(ParseBody("LI,R,0F," + SensorRowFields("ROW15", "FFFF") + ',' + SensorRowFields("ROW30"), &rec, ctx));
    EXPECT_EQ(rec.LI_Name(15), QStringLiteral("ROW15"));
    EXPECT_EQ(rec.LI_Name(30), QStringLiteral("ROW30"));
    // The HC table keeps FFFF as a signed 16-bit pattern, so it reads as -1.
    EXPECT_EQ(rec.LI_elem_vol(15), -1);  // the 16-bit pattern FFFF
    EXPECT_EQ(rec.LI_Point(30), 1);
    EXPECT_DOUBLE_EQ(rec.LI_Linear2_b(30), -3.0);

    ASSERT_TRUE(ParseBody("LI,R,01," + SensorRowFields("ROW1") + ',' + SensorRowFields("ROW16"), &rec, ctx));
    EXPECT_EQ(rec.LI_Name(1), QStringLiteral("ROW1"));
    EXPECT_EQ(rec.LI_Name(16), QStringLiteral("ROW16"));

    // A single row where two are required is a format error.
    EXPECT_FALSE(ParseBody("LI,R,01," + SensorRowFields("ROW1"), &rec, ctx));
    EXPECT_EQ(ctx.log, QStringList{FormatError});
}

// ------------------------------------------------------------ operations

TEST(OperationCommands, RepliesAndTheirEffects)
{
    // Operation replies are judged with no record at all; each case gives the expected result, the
    // expected log and a check on what the context received.
    struct Case
    {
        const char *name;
        QByteArray frame;
        bool accepted;
        QStringList log;
        std::function<void(const RecordingReplyContext &)> check;
    };
    // ack frames put the acknowledgement character after the code and access letter; body frames
    // carry ordinary text; both end in EOT.
    const auto ack = [](const char *cmd, char a) { return AckFrame(cmd, a); };
    const auto body = [](const char *b) { return ReplyFrame(b); };
    const QStringList none;
    const QStringList responseError{ResponseError};
    const QStringList formatError{FormatError};
    const auto nothing = [](const RecordingReplyContext &) {};
    // W and E replies need ACK; NAK or SUB fails with a response error. C replies succeed whatever
    // they carry, reporting completion true for ACK and false otherwise. SZ,C trims a
    // five-character result, SUB gives an empty one, and four characters fail. A short S2 result
    // is reported empty. SN passes its text untrimmed, and its NAK fails silently with an empty
    // result. RC counts a model answer only for the first text shown; the other fails without
    // logging.
    const Case cases[] = {
        {"SZ write ACK", ack("SZ,W", Wire::ACK), true, none, nothing},
        {"SZ write NAK", ack("SZ,W", Wire::NAK), false, responseError, nothing},
        {"UP write NAK", ack("UP,W", Wire::NAK), false, responseError, nothing},
        {"UD write ACK", ack("UD,W", Wire::ACK), true, none, nothing},
        {"RO write ACK", ack("RO,W", Wire::ACK), true, none, nothing},
        {"DW write SUB", ack("DW,W", Wire::SUB), false, responseError, nothing},
        {"XC write ACK", ack("XC,W", Wire::ACK), true, none, nothing},
        {"XY write NAK", ack("XY,W", Wire::NAK), false, responseError, nothing},
        {"UX write ACK", ack("UX,W", Wire::ACK), true, none, nothing},
        {"XH extended ACK", ack("XH,E", Wire::ACK), true, none, nothing},
        {"XH extended NAK", ack("XH,E", Wire::NAK), false, responseError, nothing},
        {"XC confirm ACK", ack("XC,C", Wire::ACK), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.completion, std::optional<bool>(true)); }},
        {"XY confirm NAK", ack("XY,C", Wire::NAK), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.completion, std::optional<bool>(false)); }},
        {"UX confirm SUB", ack("UX,C", Wire::SUB), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.completion, std::optional<bool>(false)); }},
        {"SZ confirm result", body("SZ,C, 01000 "), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.zeroResult, std::optional<QString>("01000")); }},
        {"SZ confirm SUB", ack("SZ,C", Wire::SUB), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.zeroResult, std::optional<QString>(QString())); }},
        {"SZ confirm other", body("SZ,C,0100"), false, responseError,
         [](const RecordingReplyContext &c) { EXPECT_FALSE(c.zeroResult.has_value()); }},
        {"SZ read four fields", body("SZ,R,1,2,3,4"), true, none, nothing},
        {"SZ read three fields", body("SZ,R,1,2,3"), false, formatError, nothing},
        {"S1 read five fields", body("S1,R,1,2,3,4,5"), false, formatError, nothing},
        {"S1 write result", body("S1,W,00100"), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.spanResult, std::optional<QString>("00100")); }},
        {"S2 write short result", body("S2,W,001"), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.spanResult, std::optional<QString>(QString())); }},
        {"S2 confirm result", body("S2,C,11111"), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.spanResult, std::optional<QString>("11111")); }},
        {"RC with model", body("RC,R,KQ-7300 VER1"), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.modelAnswers, 1); }},
        {"RC other model", body("RC,R,KQ-5503"), false, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.modelAnswers, 0); }},
        {"SN write result", body("SN,W,  20.9"), true, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.nitrogenResult, std::optional<QString>("  20.9")); }},
        {"SN write NAK", ack("SN,W", Wire::NAK), false, none,
         [](const RecordingReplyContext &c) { EXPECT_EQ(c.nitrogenResult, std::optional<QString>(QString())); }},
        {"YA read", body("YA,R,anything"), true, none, nothing},
        {"YV read", body("YV,R,1,2"), true, none, nothing},
        {"UG write", body("UG,W,1"), true, none, nothing},
        {"BP read", body("BP,R,1"), true, none, nothing},
        {"BP write", body("BP,W,0"), true, none, nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReplyContext ctx;
        // ParseResponse takes whole frames here, so each case supplies its own terminator and
        // acknowledgement character.
        EXPECT_EQ(ParseResponse(c.frame, nullptr, ctx), c.accepted);
        EXPECT_EQ(ctx.log, c.log);
        c.check(ctx);
    }
}

TEST(MemoryDumpCommands, DataBecomesSixteenByteListingLines)
{
    const QByteArray line1 = "4142434445464748494A4B4C4D4E4F50";
    const QByteArray line2 = QByteArray(32, 'F');
    for (const char *code : {"EP", "EF", "ES"}) {
        SCOPED_TRACE(code);
        RecordingReplyContext ctx;
        ASSERT_TRUE(ParseResponse(ReplyFrame(QByteArray(code) + ",R,X,3,0," + line1 + line2.toLower() + "A1B2",
                                             Wire::ETB),
                                  nullptr, ctx));
        ASSERT_EQ(ctx.dumpLines.size(), 3);
        EXPECT_EQ(ctx.dumpLines.at(0).first, 256u);
        EXPECT_EQ(ctx.dumpLines.at(0).second, QString::fromLatin1(line1));
        EXPECT_EQ(ctx.dumpLines.at(1).first, 272u);
        EXPECT_EQ(ctx.dumpLines.at(1).second, QString::fromLatin1(line2));
        // A short last piece is completed with erased-memory digits.
        EXPECT_EQ(ctx.dumpLines.at(2).first, 288u);
        EXPECT_EQ(ctx.dumpLines.at(2).second, QStringLiteral("A1B2") + QString(28, QLatin1Char('F')));
    }
}

TEST(MemoryDumpCommands, BadBlocksAreRejectedWithoutLines)
{
    const QByteArray bodies[] = {
        "EF,R,X,abc,0,41424344",  // block number not numeric
        "EF,R,X,0,0,41424344",    // block numbers start at 1
        "EF,R,X,1,0,4142434Z",    // data not hex
        "EF,R,X,1,0",             // data missing
    };
    for (const QByteArray &b : bodies) {
        SCOPED_TRACE(b.constData());
        RecordingReplyContext ctx;
        // Each bad block fails the reply and produces no dump line.
        EXPECT_FALSE(ParseBody(b, nullptr, ctx));
        EXPECT_TRUE(ctx.dumpLines.isEmpty());
    }
}

TEST(DayCount, DatesConvertBothWays)
{
    // Day numbers count from 30 December 1899 as day 0, with the time of day as the fraction: noon
    // on 1 January 1900 is 2.5.
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Converting to days and back returns the same date and time to the second.
    EXPECT_EQ(DaysToDateTime(DateTimeToDays(t)), t);
}
