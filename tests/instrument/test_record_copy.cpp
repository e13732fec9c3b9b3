// Copying the changed part of a working copy back into the record.

#include "instrument/instrument.h"
#include "instrument/record_copy.h"

#include <gtest/gtest.h>

namespace {

// Builds a record through its setters; the second test shows these raise change flags, since
// FlowLevel's flag is up on a fresh Source() record.
clsInstrument Source()
{
    clsInstrument r;
    r.CalLimit(30);
    r.AlarmMode(1);
    r.SpecNo(QStringLiteral("STD-9"));
    r.StationList(3, QStringLiteral("  LEAD-SP"));
    r.LS_Name(1, QStringLiteral("PROPANE"));
    r.LS_Linear2_b(1, -0.25);
    r.FlowLevel(1234);
    r.pressOffset(-7);
    r.Warning(2, 12);
    return r;
}

TEST(CopyChangedFields, CopiesOnlyFlaggedFieldsAndRaisesTheirFlags)
{
    clsInstrument from = Source();
    // Clearing first means only the three setters below mark fields, while every other Source
    // value is still the same in both records.
    from.ClearChangeFlags();
    from.AlarmMode(0);                           // flagged
    from.StationList(3, QStringLiteral("  X"));  // flagged
    from.LS_Linear2_b(1, 0.5);                   // flags sensor row 1

    clsInstrument to = Source();
    to.ClearChangeFlags();
    // CalLimit is not flagged in `from`, so `to` keeps 99; lowering `to`'s own flag also checks
    // that the copy does not raise it.
    to.CalLimit(99); // not flagged in `from`: stays
    to.Change_CalLimit(false);
    CopyChangedFields(from, to);

    EXPECT_EQ(to.AlarmMode(), 0);
    EXPECT_TRUE(to.Change_AlarmMode());
    EXPECT_EQ(to.CalLimit(), 99);
    EXPECT_FALSE(to.Change_CalLimit());
    EXPECT_EQ(to.StationList(3), QStringLiteral("  X"));
    EXPECT_TRUE(to.Change_StationList(3));
    EXPECT_FALSE(to.Change_StationList(4));
    EXPECT_DOUBLE_EQ(to.LS_Linear2_b(1), 0.5);
    // Both records already held PROPANE, so this checks that copying sensor row 1 left the name as
    // it was.
    EXPECT_EQ(to.LS_Name(1), QStringLiteral("PROPANE"));
    EXPECT_TRUE(to.Change_LSData(1));
    EXPECT_FALSE(to.Change_LSData(0));
    EXPECT_FALSE(to.Change_Warn(2));
    EXPECT_FALSE(to.Change_SpecNo());
}

TEST(CopyChangedFields, NeverCopiesFlowLevelOrPressureOffset)
{
    clsInstrument from = Source(); // FlowLevel and pressOffset flagged
    ASSERT_TRUE(from.Change_FlowLevel());
    // A default record, so the NE checks pass only if flow level and pressure offset kept their
    // defaults, while the flagged spec number and warning 2 still arrive.
    clsInstrument to;
    CopyChangedFields(from, to);
    EXPECT_NE(to.FlowLevel(), 1234);
    EXPECT_FALSE(to.Change_FlowLevel());
    EXPECT_NE(to.pressOffset(), -7);
    EXPECT_FALSE(to.Change_pressOffset());
    EXPECT_EQ(to.SpecNo(), QStringLiteral("STD-9"));
    EXPECT_FLOAT_EQ(to.Warning(2), 12);
}

} // namespace
