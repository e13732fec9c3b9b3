// The read-all slot list and the write-all steps: order, gates, lines and
// the flags each step lowers.
#include "instrument/command_set.h"
#include "instrument/instrument.h"
#include "instrument/sequences.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

namespace {

// The lines a write-all would send for `rec`, in order, every step succeeding.
QList<QByteArray> LinesFor(const clsInstrument &rec)
{
    QList<QByteArray> lines;
    // Lines are built without lowering any flag, so calling LinesFor twice on one record gives the
    // same list; the last test relies on this to count the steps that are still gated.
    for (const WriteStep &step : WriteAllSteps())
        if (step.gate(rec))
            lines << step.line(rec);
    return lines;
}

// Keeps the two-character command code of each line, for example "XP,W,001E" gives "XP".
QList<QByteArray> Codes(const QList<QByteArray> &lines)
{
    QList<QByteArray> codes;
    for (const QByteArray &line : lines)
        codes << line.left(2);
    return codes;
}

// True while any step's gate still passes; used after every step has lowered its flags.
bool AnyFlagRaised(const clsInstrument &rec)
{
    for (const WriteStep &step : WriteAllSteps())
        if (step.gate(rec))
            return true;
    return false;
}

} // namespace

TEST(ReadCommandList, HasTheFixedSlotOrder)
{
    const QList<QByteArray> &list = ReadCommandList();
    // 323 slots: 0..50 fixed reads and gaps, 51..65 the fifteen LI rows 01..0F, 66..321 the 256 XS
    // station entries 0000..00FF, and an empty slot 322.
    ASSERT_EQ(list.size(), 323);

    QMap<int, QByteArray> expected{
        {0, "VP,R,"},  {1, "XZ,R,"},  {2, "XS,R,****"}, {3, "IN,R,"},  {5, "HC,R,"},
        {7, "AP,R,"},  {8, "XP,R,"},  {10, "SD,R,"},    {11, "SM,R,"}, {12, "SC,R,"},
        {15, "XB,R,"}, {16, "XW,R,"}, {17, "XT,R,"},    {19, "HF,R,"}, {20, "GJ,R,"},
        {21, "A1,R,"}, {22, "A2,R,"}, {23, "AS,R,"},    {24, "AW,R,"}, {25, "HA,R,"},
        {26, "VS,R,"}, {28, "SA,R,"}, {30, "AT,R,"},    {39, "SJ,R,"}, {40, "SG,R,"},
        {42, "LP,R,"}, {43, "CP,R,"}, {45, "UQ,R,"},    {46, "BU,R,"}, {48, "AF,R,"},
        {49, "BS,R,"}, {50, "LS,R,"},
        {51, "LI,R,01"}, {59, "LI,R,09"}, {60, "LI,R,0A"}, {65, "LI,R,0F"},
        {66, "XS,R,0000"}, {76, "XS,R,000A"}, {321, "XS,R,00FF"},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(list.at(it.key()), it.value()) << "slot " << it.key();

    // A slot must be empty exactly when it is listed here, so a command added to or dropped from a
    // gap fails.
    const QSet<int> empty{4, 6, 9, 13, 14, 18, 27, 29, 31, 32, 33, 34, 35, 36, 37, 38, 41, 44, 47, 322};
    for (int slot = 0; slot < list.size(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(list.at(slot).isEmpty(), empty.contains(slot));
        if (slot >= 51 && slot <= 65) {
            // For example, slot 60 gives 60 - 50 = 10, hex "A", padded to "0A", which matches the
            // map above.
            EXPECT_EQ(list.at(slot), "LI,R," + QByteArray::number(slot - 50, 16).toUpper().rightJustified(2, '0'));
        }
        if (slot >= 66 && slot <= 321) {
            // Slot 321 gives 255, hex "FF", padded to four digits as "00FF".
            EXPECT_EQ(list.at(slot), "XS,R," + QByteArray::number(slot - 66, 16).toUpper().rightJustified(4, '0'));
        }
    }
}

TEST(ReadCommandList, EveryCommandIsAReadTheCatalogueAnswers)
{
    for (const QByteArray &command : ReadCommandList()) {
        // Gap slots carry no command and have no catalogue row to look up.
        if (command.isEmpty())
            continue;
        const CommandRow *row = FindCommand(command.left(2));
        ASSERT_NE(row, nullptr) << command.constData();
        // A non-null rule for 'R' means the catalogue can answer a read of this code.
        EXPECT_NE(row->Rule('R'), nullptr) << command.constData();
    }
}

TEST(WriteAllSteps, NumbersRunInOrderAndEndWithTheStationList)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    // 26 numbered steps, then one StationEntry step for each of the 256 station entries.
    ASSERT_EQ(steps.size(), 26u + 256u);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(int(steps[i].id), i + 1);
    EXPECT_EQ(steps[0].id, WriteStepId::SpecNo);
    EXPECT_EQ(steps[25].id, WriteStepId::DemandZero);
    for (size_t i = 26; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].id, WriteStepId::StationEntry);
    // clearOnlyOnExactEcho must hold exactly for the ids from Warning to Twa inclusive, which
    // relies on the enum's order.
    for (const WriteStep &step : steps)
        EXPECT_EQ(step.clearOnlyOnExactEcho, step.id >= WriteStepId::Warning && step.id <= WriteStepId::Twa)
            << int(step.id);
}

TEST(WriteAllSteps, OnlyFlaggedStepsAreSentInTheFixedOrder)
{
    struct Case
    {
        const char *name;
        std::function<void(clsInstrument &)> setup;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"nothing raised", [](clsInstrument &) {}, {}},
        {"interval only", [](clsInstrument &r) { r.Intervals(30); }, {"XP,W,001E"}},
        {"gas 4 enable alone sends no gas configuration",
         [](clsInstrument &r) { r.Change_GasEnable(4, true); }, {}},
        {"station entry 5 and the alarm level of gas 2",
         [](clsInstrument &r) {
             // Gas 2's alarm level goes out as the third field, right-justified to five characters
             // as "   50", with "*****" in the other fields; the station text is padded to 16
             // characters.
             r.StationList(5, QStringLiteral("FIVE"));
             r.Alarm(2, 50.0f);
             r.GasPoint(2, 0);
             // The GasPoint setter raised a flag, and lowering it leaves only the alarm change to
             // be sent.
             r.Change_GasPoint(2, false);
         },
         {"A2,W,*****,*****,   50,*****,*****", "XS,W,0005,FIVE            "}},
        {"confirmation read as hex 10 goes back as decimal 16",
         [](clsInstrument &r) { r.Confirmation(16); }, {"XB,W,16"}},
        {"one bump flag sends all four values",
         [](clsInstrument &r) {
             // BumpTime sets a value and the flags are then cleared, so only the fail-after flag
             // gates BU, yet the line still carries all four bump values.
             r.BumpTime(1);
             r.ClearChangeFlags();
             r.Change_BumpFailAfter(true);
         },
         {"BU,W,1,1,0,1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clsInstrument rec;
        c.setup(rec);
        EXPECT_EQ(LinesFor(rec), c.lines);
    }
}

TEST(WriteAllSteps, MixedFlagsFollowTheStepOrder)
{
    clsInstrument rec;
    // The setters run out of step order; the lines follow step order, and station entries go by
    // index, so 3 comes before 200 (hex 00C8).
    rec.StationList(200, QStringLiteral("LATE"));
    rec.DemandZero(1);
    rec.Twa(0, 1.0f);
    rec.SpecNo(QStringLiteral("S"));
    rec.Change_LSData(1, true);
    rec.GasEnabled(1, true);
    rec.HcMode(2);
    rec.StationID(QStringLiteral("ID"));
    rec.StationList(3, QStringLiteral("EARLY"));
    EXPECT_EQ(Codes(LinesFor(rec)),
              (QList<QByteArray>{"BS", "XS", "GJ", "LS", "LP", "AW", "SG", "XS", "XS"}));
    const QList<QByteArray> lines = LinesFor(rec);
    // The "****" index marks the station ID line, with "ID" padded by 14 spaces to 16 characters.
    EXPECT_EQ(lines.at(1), "XS,W,****,ID" + QByteArray(14, ' '));
    EXPECT_TRUE(lines.at(7).startsWith("XS,W,0003,EARLY"));
    EXPECT_TRUE(lines.at(8).startsWith("XS,W,00C8,LATE"));
}

TEST(WriteAllSteps, AllSettingsWithoutIdentity)
{
    clsInstrument rec;
    // First argument true and second false: 23 setting codes come out, with no XZ, IN or station
    // lines.
    rec.SetChangeFlags(true, false);
    EXPECT_EQ(Codes(LinesFor(rec)),
              (QList<QByteArray>{"BS", "GJ", "LS", "LP", "AP", "SD", "SM", "XB", "XW", "XT", "UQ", "BU",
                                 "AF", "AT", "A1", "A2", "SA", "AS", "AW", "SC", "XP", "SJ", "SG"}));
    rec.SetChangeFlags(false, true);
    const QList<QByteArray> identity = Codes(LinesFor(rec));
    // Identity gives XZ, the station ID XS and IN, then one XS line for each of the 256 entries.
    ASSERT_EQ(identity.size(), 3 + 256);
    EXPECT_EQ(identity.mid(0, 3), (QList<QByteArray>{"XZ", "XS", "IN"}));
}

TEST(WriteAllSteps, EachStepLowersExactlyTheFlagsThatGatedIt)
{
    clsInstrument rec;
    rec.SetChangeFlags(true, true);
    for (const WriteStep &step : WriteAllSteps()) {
        SCOPED_TRACE(int(step.id));
        ASSERT_TRUE(step.gate(rec));
        // Counts the steps still gated, this one included, so one fewer afterwards means only this
        // step's gate dropped.
        const int before = LinesFor(rec).size();
        step.clearFlags(rec);
        EXPECT_FALSE(step.gate(rec));
        EXPECT_EQ(LinesFor(rec).size(), before - 1);  // no other step lost its flag
    }
    EXPECT_FALSE(AnyFlagRaised(rec));
    // The gas configuration step lowers the flag of gas 4 as well.
    EXPECT_FALSE(rec.Change_GasEnable(4));
}
