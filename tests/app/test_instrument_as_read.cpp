// What the instrument holds as far as the program knows: every write step
// shows in the change preview and is renewed by a write, a write that stops
// part-way renews only what it sent, and an instrument not read since
// something changed it is not compared with.

#include "app/change_preview.h"
#include "messages/messages.h"
#include "app/update_checks.h"
#include "instrument/sequences.h"
#include "record_fixture.h"

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class AsReadTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLanguage(Language::English); }
    void TearDown() override { ClearLanguageOverride(); }
};

// The fixture with a different value in everything a write step sends.
clsInstrument EverythingDifferent()
{
    clsInstrument r = FixtureRecord();
    r.SpecNo(QStringLiteral("SPEC-2"));
    r.UserID(QStringLiteral("OTHER USER"));
    r.StationID(QStringLiteral("OTHER STATION"));
    r.SerialNo(QStringLiteral("SN9999"));
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        r.GasName(g, QStringLiteral("GAS%1").arg(g));
        r.GasEnabled(g, true);
        r.GasFullScale(g, 200);
        r.GasDesit(g, 2);
        // The decimals stay: levels are shown and compared with them.
        r.Warning(g, 11);
        r.Alarm(g, 22);
        r.AutoCalib(g, 33);
        r.Stel(g, 44);
        r.Twa(g, 55);
    }
    for (int row = 0; row < clsInstrument::LsRows; ++row) {
        r.LS_Name(row, QStringLiteral("USER%1").arg(row));
        r.LS_Ratio(row, 1.5f);
    }
    r.HcMode(2);
    r.AlarmMode(0);
    r.DispCalLimit(r.DispCalLimit() ? 0 : 1);
    r.CalCheck(2);
    r.Confirmation(r.Confirmation() ? 0 : 1);
    r.LogOverWrite(r.LogOverWrite() ? 0 : 1);
    r.LcdBackLight(60);
    r.autoBackLight(r.autoBackLight() ? 0 : 1);
    r.BumpTime(3);
    r.BumpThreshold(4);
    r.BumpFailCalTime(2);
    r.BumpFailAfter(r.BumpFailAfter() ? 0 : 1);
    r.AlarmOnOff(r.AlarmOnOff() ? 0 : 1);
    r.AlarmO2(2);
    r.CalLimit(90);
    r.Intervals(600);
    r.AutoZero(r.AutoZero() ? 0 : 1);
    r.DemandZero(r.DemandZero() ? 0 : 1);
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        r.StationList(k, QStringLiteral("OTHER%1").arg(k));
    return r;
}

// `from` with only the flags of step `i` raised.
clsInstrument OnlyStep(const clsInstrument &from, size_t i)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    clsInstrument r = from;
    r.SetChangeFlags(true, true);
    for (size_t j = 0; j < steps.size(); ++j)
        if (j != i)
            steps[j].clearFlags(r);
    return r;
}

TEST_F(AsReadTest, EveryWriteStepHasAPreviewRowAndIsRenewedByItsWrite)
{
    const std::vector<WriteStep> &steps = WriteAllSteps();
    const clsInstrument read = FixtureRecord();
    const clsInstrument other = EverythingDifferent();
    for (size_t i = 0; i < steps.size(); ++i) {
        const clsInstrument written = OnlyStep(other, i);
        for (size_t j = 0; j < steps.size(); ++j)
            ASSERT_EQ(steps[j].gate(written), j == i) << "step index " << i << " gates " << j;
        ASSERT_NE(steps[i].line(read), steps[i].line(written)) << "step " << int(steps[i].id);

        // The step's change shows in the preview.
        EXPECT_FALSE(ChangePreview(read, written).empty())
            << "step " << int(steps[i].id) << " (index " << i << ") has no preview row";

        // Once written, the instrument holds it: nothing differs any more.
        AsReadRecord instrument;
        instrument.Read(read);
        clsInstrument after = written;
        steps[i].clearFlags(after);
        instrument.Written(written, after);
        EXPECT_TRUE(ChangePreview(instrument.Record(), written).empty())
            << "step " << int(steps[i].id) << " (index " << i << ") is not renewed by its write";
        EXPECT_EQ(LastStepWritten(written, after), int(i));
        EXPECT_FALSE(WriteStepCaption(i).isEmpty()) << "step " << int(steps[i].id);
    }
}

TEST_F(AsReadTest, WriteStoppedPartWayRenewsOnlyTheStepsSent)
{
    AsReadRecord instrument;
    instrument.Read(FixtureRecord());
    clsInstrument before = FixtureRecord();
    before.LogOverWrite(1);                        // step LoggerOverwrite
    before.Warning(1, 19.6f);                      // step Warning
    before.Alarm(1, 18.5f);                        // step Alarm
    before.UserID(QStringLiteral("NOT WRITTEN"));  // identity: "Update" leaves it
    FlagForUpdate(before);
    // The write ran up to the warning levels and stopped at the alarm levels.
    clsInstrument after = before;
    const std::vector<WriteStep> &steps = WriteAllSteps();
    for (const WriteStep &step : steps) {
        if (step.id == WriteStepId::Alarm)
            break;
        step.clearFlags(after);
    }
    instrument.Written(before, after);
    const int last = LastStepWritten(before, after);
    ASSERT_GE(last, 0);
    EXPECT_EQ(steps[size_t(last)].id, WriteStepId::Warning);
    EXPECT_EQ(WriteStepCaption(size_t(last)), QStringLiteral("Warning (channels 1 to 5)"));

    clsInstrument again = before;
    FlagForUpdate(again);
    EXPECT_EQ(PreviewLines(instrument, again), QStringList{QStringLiteral("Channel 2 (O2) Alarm: 18.0 \u2192 18.5")});
    FlagForUpdateId(again);
    EXPECT_EQ(PreviewLines(instrument, again),
              QStringList{QStringLiteral("User ID (16 Characters): \"USER A\" \u2192 \"NOT WRITTEN\"")});
    EXPECT_EQ(UnwrittenSettings(instrument, before), 2);
}

TEST_F(AsReadTest, NotKnownInstrumentIsNotComparedAndSaysWhy)
{
    struct Case
    {
        AsReadLoss loss;
        int message;
    };
    clsInstrument written = FixtureRecord();
    written.LogOverWrite(1);
    FlagForUpdate(written);
    AsReadRecord instrument;
    EXPECT_EQ(PreviewLines(instrument, written), QStringList{LoadMessage(Msg::NotReadSinceStart)});
    EXPECT_EQ(UnwrittenSettings(instrument, written), 0);
    for (const Case &c : {Case{AsReadLoss::Defaults, Msg::NotReadSinceDefault}, Case{AsReadLoss::PowerOff, Msg::NotReadSincePowerOff},
                          Case{AsReadLoss::Reconnected, Msg::NotReadSinceConnectionLost}}) {
        instrument.Read(FixtureRecord());
        EXPECT_EQ(PreviewLines(instrument, written), QStringList{QStringLiteral("Logger Over Write: Off \u2192 On")});
        instrument.Forget(c.loss);
        EXPECT_EQ(PreviewLines(instrument, written), QStringList{LoadMessage(c.message)}) << c.message;
        // A write to an instrument not known leaves it not known.
        clsInstrument after = written;
        after.ClearChangeFlags();
        instrument.Written(written, after);
        EXPECT_FALSE(instrument.Known());
    }
}

TEST_F(AsReadTest, CalibrationResultsAreTakenAndNothingElse)
{
    AsReadRecord instrument;
    instrument.Read(FixtureRecord());
    clsInstrument record = FixtureRecord();
    record.CalibDate(2, 45000.5);
    record.CalibBefore(2, 9.5f);
    record.CalibAfter(2, 10.0f);
    record.Warning(2, 12); // an edit, not the instrument's
    instrument.TakeCalibrationResults(record);
    EXPECT_EQ(instrument.Record().CalibDate(2), 45000.5);
    EXPECT_EQ(instrument.Record().CalibBefore(2), 9.5f);
    EXPECT_EQ(instrument.Record().CalibAfter(2), 10.0f);
    EXPECT_EQ(instrument.Record().Warning(2), FixtureRecord().Warning(2));
}

} // namespace
