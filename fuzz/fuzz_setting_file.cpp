// Fuzzes the setting-file import with whole files. Besides memory errors it
// checks the import's promises: a refused file leaves the record exactly as
// it was, and an accepted one carries over: its export, imported into another
// record, is accepted and exports the same lines.
#include "fuzz_support.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"

#include <cstddef>
#include <cstdint>

namespace {

QString JoinLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A record as read from an instrument, with something in every exported
// item, so a refused import that changed anything shows in the export.
clsInstrument StartRecord()
{
    static const char *const names[] = {"CH4", "O2", "H2S", "CO", "i-C4H10"};
    static const char *const units[] = {"%LEL", "VOL%", "ppm", "ppm", "VOL%"};
    clsInstrument record;
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        record.GasEnabled(g, true);
        record.GasName(g, QLatin1String(names[g]));
        record.GasUnit(g, QLatin1String(units[g]));
        record.GasFullScale(g, 100);
        record.GasDesit(g, g % 2 ? 0.1f : 1.0f);
        record.GasPoint(g, qint16(g % 2));
        record.Warning(g, 10.0f + g);
        record.Alarm(g, 20.0f + g);
    }
    record.Intervals(10);
    record.CalLimit(90);
    record.ClearChangeFlags();
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    clsInstrument record = StartRecord();
    const QStringList before = SettingFileLines(record);

    SettingFileError error;
    if (!ImportSettingsText(record, text, QStringLiteral("fuzz.seq"), &error)) {
        if (error.kind != SettingFileError::BadLine || error.line < 1)
            FuzzFail("refused without a bad line", error.detail);
        if (SettingFileLines(record) != before || record.ImportFlag() != 0)
            FuzzFail("a refused import changed the record", text);
        return 0;
    }

    const QStringList exported = SettingFileLines(record);
    clsInstrument other;
    if (!ImportSettingsText(other, JoinLines(exported), QStringLiteral("again.seq"), &error))
        FuzzFail("an exported file is refused",
                 QStringLiteral("line %1: %2 (%3)").arg(error.line).arg(error.lineText, error.detail));
    const QStringList again = SettingFileLines(other);
    for (int i = 0; i < exported.size(); ++i) {
        if (again.value(i) != exported.at(i))
            FuzzFail("an exported file does not read back the same",
                     QStringLiteral("exported: %1\nread back: %2").arg(exported.at(i), again.value(i)));
    }
    return 0;
}

void FuzzWriteSeeds(const QString &folder)
{
    const clsInstrument record = StartRecord();
    WriteSeed(folder, QStringLiteral("export.seq"), JoinLines(SettingFileLines(record)).toUtf8());
    WriteSeed(folder, QStringLiteral("empty_record.seq"),
              JoinLines(SettingFileLines(clsInstrument())).toUtf8());
    WriteSeed(folder, QStringLiteral("extras_and_comments.seq"),
              "\xEF\xBB\xBF; settings of the north plant\r\n"
              "\r\n"
              "XP,W,001E,\r\n"
              "WB,W,1,\r\n"
              "AM,W,0,\r\n"
              "UJ,W,1,\r\n"
              "QQ,W,unknown,\r\n"
              "A1,W,   10, 19.5, 10.0,   25,    0,\r\n");
    WriteSeed(folder, QStringLiteral("bad_value.seq"), "XP,W,001E,\r\nA1,W,x,y,\r\n");
}
