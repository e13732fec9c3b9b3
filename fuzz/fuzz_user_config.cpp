// Fuzzes the configuration file reader with whole files. Besides memory
// errors it checks that what the program writes is carried through a read
// and a write unchanged. The first write after reading arbitrary input may
// still normalise values (a "-1" level read as "no value"); from then on a
// written file, read into a fresh state and written again, must come out the
// same (the run counter, which every write advances, aside).
#include "app/app_state.h"
#include "app/user_config.h"
#include "instrument/instrument.h"
#include "fuzz_support.h"

#include <QDateTime>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

namespace {

const QDateTime &FixedTime()
{
    static const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    return when;
}

QByteArray ReadAndWrite(const QByteArray &file)
{
    ResetAppState();
    ResetConfigState();
    ApplyInitialConfigValues();
    ReadUserConfigData(file);
    return UserConfigText(FixedTime());
}

// The text without its "Execute Count" lines.
QByteArray WithoutRunCounter(const QByteArray &text)
{
    static const QByteArray key("Execute Count\t");
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        end = end < 0 ? text.size() : end + 1;
        const QByteArrayView line(text.constData() + from, end - from);
        if (!(line.startsWith(key) && line.endsWith("\r\n")))
            out.append(line);
        from = end;
    }
    return out;
}

void Check(const uint8_t *data, size_t size)
{
    const QByteArray first = ReadAndWrite(FuzzBytes(data, size));
    // What follows depends on the first write alone.
    if (FuzzCheckedBefore(first))
        return;
    const QByteArray second = ReadAndWrite(first);
    // The run counter is read into the execute count and nothing else, and
    // the execute count is written to the counter line and nowhere else. So
    // when the first two writes differ in the counter alone, the state read
    // from the second differs from the one read from the first only there,
    // and a third write could only repeat the second: skip it.
    const QByteArray secondText = WithoutRunCounter(second);
    if (WithoutRunCounter(first) == secondText)
        return;
    const QByteArray third = ReadAndWrite(second);
    if (secondText != WithoutRunCounter(third))
        FuzzFail("configuration not carried through a write and a read",
                 QStringLiteral("written:\n%1\nread back and written:\n%2")
                     .arg(QString::fromUtf8(second), QString::fromUtf8(third)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Check(data, size);
    // Nothing read is kept from one input to the next: every allocation of
    // a run is freed within it, so libFuzzer's leak check has no reason to
    // run the input again.
    ResetAppState();
    ResetConfigState();
    return 0;
}

void FuzzWriteSeeds(const QString &folder)
{
    // The file as the program writes it with its initial values.
    ResetAppState();
    ResetConfigState();
    ApplyInitialConfigValues();
    WriteSeed(folder, QStringLiteral("initial.ini"), UserConfigText(FixedTime()));

    // A file a user has worked with: changed timing, font, limits, gas types
    // and password.
    UserSettings &cfg = Config();
    cfg.ExecuteCount = 41;
    cfg.SerialLogOn = true;
    cfg.FactoryRecordSuffix = QStringLiteral("_B");
    cfg.Timeout = 5;
    cfg.Retry = 2;
    cfg.ChecksumCheck = false;
    cfg.CalDueWarningDays = 30;
    cfg.GasLocked[2] = true;
    cfg.WindowState = 2;
    SharedFont().Name = QStringLiteral("Noto Sans CJK JP");
    SharedFont().Size = 10.5f;
    SharedFont().Bold = true;
    DefaultSettings().GasName(4, QStringLiteral("i-C4H10"));
    DefaultSettings().Warning(2, 5.5f);
    GasTypeTable()[4][3].Name = QStringLiteral("C3H8");
    GasTypeTable()[4][3].Enabled = true;
    GasTypeTable()[4][3].FullScale = 100;
    CurrentPassword(QStringLiteral("s3cret"));
    WriteSeed(folder, QStringLiteral("edited.ini"), UserConfigText(FixedTime()));

    // Lines the reader must skip or clamp.
    WriteSeed(folder, QStringLiteral("faulty.ini"),
              "Timeout\t99999999\r\n"
              "Retry\tx\r\n"
              "Gas Inst\t9\t'CH4'\tTRUE\r\n"
              "Gas Inst\t2\t'O2'\tTRUE\tFalse\t1\t'VOL%'\t1e40\t23.5\r\n"
              "ChgGas\t6\t17\t'X'\tTRUE\r\n"
              "ChgGas\t0\t1\t'X'\r\n"
              "Font\t'unterminated\t9\r\n"
              "KQ-7300\tZZZ\r\n"
              "Calib. Range\t-5\tnan\tinf\t3\r\n");
}
