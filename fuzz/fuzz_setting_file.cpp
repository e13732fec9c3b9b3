// Fuzzes the setting-file import with whole files. Besides memory errors it
// checks the import's promises: a refused file leaves the record exactly as
// it was, and an accepted one carries over: its export, imported into another
// record, is accepted and exports the same lines. The same bytes also fill a
// record directly (values no import gives, as a read from an instrument
// can): its export is either refused with the value named, or reads back.
#include "fuzz_support.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QString JoinLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A record as read from an instrument, with something in every exported
// item, so a refused import that changed anything shows in the export.
clsInstrument MakeStartRecord()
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

// Built once: a copy shares its texts.
const clsInstrument &StartRecord()
{
    static const clsInstrument record = MakeStartRecord();
    return record;
}

template <typename T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether two records hold the same value in every item a setting file can
// set (more than the export shows: "WB", "UJ" and "AM" are imported but
// not exported), compared member by member without formatting anything.
bool SameImportedItems(const clsInstrument &a, const clsInstrument &b)
{
    using Rec = clsInstrument;
    bool same = a.SpecNo() == b.SpecNo() && a.SpecType() == b.SpecType();
    for (int g = 0; g < Rec::GasCount; ++g) {
        same = same && a.GasName(g) == b.GasName(g) && a.GasUnit(g) == b.GasUnit(g)
               && a.GasEnabled(g) == b.GasEnabled(g) && a.GasPoint(g) == b.GasPoint(g)
               && SameBits(a.GasFullScale(g), b.GasFullScale(g)) && SameBits(a.GasDesit(g), b.GasDesit(g))
               && SameBits(a.Warning(g), b.Warning(g)) && SameBits(a.Alarm(g), b.Alarm(g))
               && SameBits(a.Stel(g), b.Stel(g)) && SameBits(a.Twa(g), b.Twa(g))
               && SameBits(a.AutoCalib(g), b.AutoCalib(g));
    }
    using Get = qint16 (Rec::*)() const;
    static const Get getters[] = {
        &Rec::HcMode,        &Rec::AlarmMode,     &Rec::DispCalLimit,    &Rec::CalCheck,
        &Rec::Confirmation,  &Rec::LogOverWrite,  &Rec::LcdBackLight,    &Rec::autoBackLight,
        &Rec::BumpTime,      &Rec::BumpThreshold, &Rec::BumpFailCalTime, &Rec::BumpFailAfter,
        &Rec::LcBhMode,      &Rec::BhTime,        &Rec::LcBuzzer,        &Rec::AlarmOnOff,
        &Rec::StelTwaOnOff,  &Rec::pressOffset,   &Rec::AlarmO2,         &Rec::CalLimit,
        &Rec::Intervals,     &Rec::AutoZero,      &Rec::DemandZero,      &Rec::ImportFlag};
    for (Get get : getters)
        same = same && (a.*get)() == (b.*get)();
    same = same && a.FlowLevel() == b.FlowLevel();
    for (int r = 0; r < Rec::LsRows; ++r) {
        const Rec::SensorRow &x = a.LS_Row(r), &y = b.LS_Row(r);
        same = same && x.Name == y.Name && x.Unit == y.Unit && x.Point == y.Point
               && x.elem_vol == y.elem_vol && SameBits(x.FullScale, y.FullScale)
               && SameBits(x.Digit, y.Digit) && SameBits(x.Ratio, y.Ratio);
        for (double Rec::SensorRow::*c :
             {&Rec::SensorRow::Linear1_a, &Rec::SensorRow::Linear1_b, &Rec::SensorRow::Linear1_c,
              &Rec::SensorRow::Linear1_d, &Rec::SensorRow::Linear2_a, &Rec::SensorRow::Linear2_b,
              &Rec::SensorRow::Linear2_c, &Rec::SensorRow::Linear2_d})
            same = same && SameBits(x.*c, y.*c);
    }
    return same;
}

// Takes the next bytes of the input, zero once it is used up.
class ByteReader
{
public:
    explicit ByteReader(const QByteArray &bytes) : m_bytes(bytes) {}

    template <typename T>
    T Next()
    {
        T value{};
        unsigned char raw[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && m_pos < m_bytes.size(); ++i)
            raw[i] = static_cast<unsigned char>(m_bytes.at(m_pos++));
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // How many bytes were taken (those the values come from).
    int Taken() const { return m_pos; }

    QString Text(int maxLength)
    {
        const int n = Next<quint8>() % (maxLength + 1);
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text.append(static_cast<char>(Next<quint8>()));
        return QString::fromLatin1(text);
    }

private:
    const QByteArray &m_bytes;
    int m_pos = 0;
};

// A record whose exported items take values straight from the bytes;
// `taken` tells how many of the first bytes it depends on.
clsInstrument RecordFromBytes(const QByteArray &bytes, int *taken)
{
    ByteReader in(bytes);
    clsInstrument record = StartRecord();
    record.SpecNo(in.Text(12));
    record.Confirmation(in.Next<qint16>());
    record.FlowLevel(in.Next<qint32>());
    record.pressOffset(in.Next<qint16>());
    record.BumpTime(in.Next<qint8>());
    record.BumpFailAfter(in.Next<qint8>());
    const int g = in.Next<quint8>() % clsInstrument::GasCount;
    const bool enabled = in.Next<quint8>() % 4 != 0;
    record.GasEnabled(g, enabled);
    record.GasName(g, in.Text(12));
    record.GasUnit(g, in.Text(5));
    // A channel without gas has no decimals, as a read gives it (the import
    // of its "*" block sets none, so other decimals would not read back).
    record.GasPoint(g, enabled ? static_cast<qint16>(in.Next<qint8>()) : NoValue);
    record.GasFullScale(g, in.Next<float>());
    record.GasDesit(g, in.Next<float>());
    record.Warning(g, in.Next<float>());
    record.AutoCalib(g, in.Next<float>());
    const int r = in.Next<quint8>() % clsInstrument::LsRows;
    record.LS_Name(r, in.Text(12));
    record.LS_Point(r, static_cast<qint16>(in.Next<qint8>()));
    record.LS_FullScale(r, in.Next<float>());
    record.LS_elem_vol(r, in.Next<qint32>());
    record.LS_Linear1_a(r, in.Next<double>());
    *taken = in.Taken();
    return record;
}

void CheckExportReadsBack(const clsInstrument &record)
{
    QStringList exported;
    try {
        exported = SettingFileLines(record);
    } catch (const UnwritableValue &refused) {
        if (refused.code.size() != 2)
            FuzzFail("an export refused without naming the command", refused.value);
        return;
    }
    // The rest depends on the exported lines alone.
    if (FuzzCheckedBefore(exported))
        return;
    clsInstrument other;
    SettingFileError error;
    if (!ImportSettingsText(other, JoinLines(exported), QStringLiteral("direct.seq"), &error))
        FuzzFail("an exported record is refused by the import",
                 QStringLiteral("line %1: %2 (%3)").arg(error.line).arg(error.lineText, error.detail));
    if (SettingFileLines(other) != exported)
        FuzzFail("an exported record does not read back the same", JoinLines(exported));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    int taken = 0;
    const clsInstrument direct = RecordFromBytes(bytes, &taken);
    // That record depends on the bytes taken alone (and on how many of
    // them there were: a short input is read as if zeros followed).
    if (!FuzzCheckedBefore(QByteArray(bytes.constData(), taken) + char(taken == bytes.size())))
        CheckExportReadsBack(direct);

    const QString text = QString::fromUtf8(bytes);
    clsInstrument record = StartRecord();

    SettingFileError error;
    if (!ImportSettingsText(record, text, QStringLiteral("fuzz.seq"), &error)) {
        // A bad line names its line; a file without a setting line says why.
        const bool noSetting = error.kind == SettingFileError::Empty || error.kind == SettingFileError::NotText
                               || error.kind == SettingFileError::StationList
                               || error.kind == SettingFileError::NoSettingLine;
        if (!(error.kind == SettingFileError::BadLine && error.line >= 1) && !noSetting)
            FuzzFail("refused without a bad line", error.detail);
        if (!SameImportedItems(record, StartRecord()))
            FuzzFail("a refused import changed the record", text);
        return 0;
    }

    QStringList exported;
    try {
        exported = SettingFileLines(record);
    } catch (const UnwritableValue &refused) {
        FuzzFail("an imported file cannot be exported",
                 QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(refused.code)).arg(refused.channel).arg(refused.value));
    }
    // The rest depends on the exported lines alone.
    if (FuzzCheckedBefore(exported))
        return 0;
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
