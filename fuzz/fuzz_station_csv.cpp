// Fuzzes the station CSV import with whole files. Besides memory errors it
// checks that the list always keeps its 256 entries, that a refused file
// changes nothing and says why, and that a list the
// program would export (every name valid) is read back unchanged from its own
// export; any imported list is stable from its first export on.
#include "app/station_csv.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

// 256 empty names (built once: a copy shares them).
QStringList EmptyList()
{
    static const QStringList names(StationEntries);
    return names;
}

QStringList ReadBack(const QStringList &names)
{
    QStringList again = EmptyList();
    const int lines = ImportStationCsvData(StationCsvData(names), &again);
    if (lines != StationEntries)
        FuzzFail("an exported station file does not give 256 lines", QString::number(lines));
    return again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList names = EmptyList();
    names[0] = QStringLiteral("KEPT");
    const QStringList before = names;
    QString reason;
    const int lines = ImportStationCsvData(FuzzBytes(data, size), &names, &reason);
    // A file is refused whole (-1, with a reason) or gives 1..256 entries.
    if (names.size() != StationEntries || lines < -1 || lines == 0 || lines > StationEntries)
        FuzzFail("list size or entry count out of range",
                 QStringLiteral("%1 names, %2 lines").arg(names.size()).arg(lines));
    if (lines < 0) {
        if (names != before)
            FuzzFail("a refused file changed the list");
        if (reason.isEmpty())
            FuzzFail("a refused file gives no reason");
        return 0;
    }

    // The rest depends on the list read alone.
    if (FuzzCheckedBefore(names))
        return 0;
    const QStringList once = ReadBack(names);
    if (FirstInvalidStation(names) < 0 && once != names)
        FuzzFail("a valid list does not read back unchanged", names.join(QLatin1Char('|')));
    // Reading back is a pure function of the list: a list that came back
    // unchanged would only repeat itself.
    if (once != names && ReadBack(once) != once)
        FuzzFail("an exported list is not stable", once.join(QLatin1Char('|')));
    return 0;
}

void FuzzWriteSeeds(const QString &folder)
{
    QStringList names = EmptyList();
    for (int i = 0; i < StationEntries; i += 7)
        names[i] = QStringLiteral("TANK-%1").arg(i, 3, 10, QLatin1Char('0'));
    names[1] = QStringLiteral(" LEADING BLANK");
    WriteSeed(folder, QStringLiteral("export.csv"), StationCsvData(names));
    WriteSeed(folder, QStringLiteral("spreadsheet.csv"),
              "No,Name\r\n1,PLANT-A\r\n2,\"QUOTED, NAME\"\r\n3\tTAB NAME\r\n4,A,B,C\r\n\r\n6,LAST");
    WriteSeed(folder, QStringLiteral("lf_only.csv"), "1,ONE\n2,TWO\n");
    WriteSeed(folder, QStringLiteral("blank_lines.csv"), "1,ONE\r\n\r\n2\tTWO\r\n3,A,B\r\n4\r\n");
}
