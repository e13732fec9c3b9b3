/*
 * Builds history events from an instrument record and the runs done on it, and converts them to
 * and from JSON. Setting, calibration and bump events take a name-based UUID over the CSV text of
 * their record rows, so the same rows always give the same id. Other operations get a random id.
 * Each builder fills in the instrument's identity, an instrument time made from the PC time plus
 * the stored clock offset, and the PC user, host and program version. Missing readings are
 * NoHistoryValue in memory and null in JSON.
 */
#include "history/history_event.h"

#include "app/bump_record.h"
#include "app/calibration_record.h"
#include "app/csv_record.h"
#include "app/setting_record.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSysInfo>
#include <QUuid>

#include <cmath>
#include <cstdlib>

namespace {

// The local-time pattern of the record's date columns, parsed by HistoryRecordTime.
const QString kRecordTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

// The namespace of content-derived ids.
const QUuid kContentNamespace = QUuid(QStringLiteral("{6f1d2c1e-8a43-4c52-9a0e-5e3b7d2a9c10}"));

// Pairs each kind with its stored word. Both directions of the conversion search this one table.
struct KindWord {
    HistoryEventKind kind;
    const char *word;
};
const KindWord kKindWords[] = {
    {HistoryEventKind::Read, "read"},       {HistoryEventKind::Write, "write"},
    {HistoryEventKind::WriteID, "write-id"}, {HistoryEventKind::Calibration, "calibration"},
    {HistoryEventKind::Service, "service"},  {HistoryEventKind::Download, "download"},
    {HistoryEventKind::Bump, "bump"},
};

HistoryEventKind KindOf(SettingRecordKind kind)
{
    switch (kind) {
    case SettingRecordKind::Write: return HistoryEventKind::Write;
    case SettingRecordKind::WriteID: return HistoryEventKind::WriteID;
    case SettingRecordKind::Read: break;
    }
    // Read, and any value the switch does not name, maps to Read.
    return HistoryEventKind::Read;
}

double Reading(float value)
{
    // -101 and below is the record's no-value mark.
    return value > -101.0f + 0.5f && std::isfinite(value) ? double(value) : NoHistoryValue;
}

void Identify(HistoryEvent *event, const clsInstrument &record)
{
    event->serial = record.SerialNo();
    // As the setting record writes it: at least five digits.
    const qint64 rom = record.RomNumber();
    // For example, 42 gives 00042, -7 gives -00007, and 123456 stays 123456.
    const QString digits = QString::number(std::llabs(rom)).rightJustified(5, QLatin1Char('0'));
    event->programNumber = rom < 0 ? QLatin1Char('-') + digits : digits;
    event->station = record.StationID();
    event->user = record.UserID();
}

QDateTime InstrumentClock(const clsInstrument &record, const QDateTime &now)
{
    // As the setting record does: the PC clock plus the offset read at the
    // last clock read (instrument minus PC).
    const double offset = record.SysDateOffset();
    // A non-finite offset gives an invalid instrument time rather than a shifted one.
    if (!std::isfinite(offset))
        return QDateTime();
    // The offset is added in days, the unit DateTimeToDays works in.
    const QDateTime shifted = DaysToDateTime(DateTimeToDays(now) + offset);
    return shifted.isValid() ? shifted : QDateTime();
}

} // namespace

QString HistoryEventKindWord(HistoryEventKind kind)
{
    for (const KindWord &k : kKindWords)
        if (k.kind == kind)
            return QString::fromLatin1(k.word);
    // A kind not in the table gives an empty word.
    return QString();
}

bool HistoryEventKindFromWord(const QString &word, HistoryEventKind *kind)
{
    for (const KindWord &k : kKindWords)
        if (word == QLatin1String(k.word)) {
            *kind = k.kind;
            return true;
        }
    // An unknown word returns false and leaves *kind untouched.
    return false;
}

QStringList HistorySettingFields(const HistoryEvent &event)
{
    // The parsed fields win. The line is parsed only when they are missing, and when both are
    // empty the result is an empty list.
    if (!event.settings.isEmpty() || event.settingsLine.isEmpty())
        return event.settings;
    QStringList fields;
    CsvFields(event.settingsLine, &fields);
    return fields;
}

QString NewHistoryEventId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString HistoryEventIdFor(const QString &content)
{
    // Name-based, so equal content always gives the same id, unlike NewHistoryEventId.
    return QUuid::createUuidV5(kContentNamespace, content).toString(QUuid::WithoutBraces);
}

QString PcUserName()
{
    // Takes the first non-empty of these variables, covering Unix-like and Windows environments.
    // Returns empty when none is set.
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty())
            return user;
    }
    return QString();
}

void StampHistoryOrigin(HistoryEvent *event)
{
    event->pcUser = PcUserName();
    event->host = QSysInfo::machineHostName();
    event->programVersion = QCoreApplication::applicationVersion();
}

QDateTime HistoryRecordTime(const QString &text)
{
    // Records repeat the same few dates (each read carries every channel's
    // last calibration), and turning a local time into a moment costs a
    // time-zone look-up: remember the recent ones.
    thread_local QHash<QString, QDateTime> recent;
    const auto known = recent.constFind(text);
    if (known != recent.constEnd())
        return *known;
    // The key is the untrimmed text, so the same time with other padding is parsed and stored
    // again.
    QDateTime t = QDateTime::fromString(text.trimmed(), kRecordTimeFormat);
    // A failed parse is stored as a default QDateTime, so failures are cached too.
    if (!t.isValid())
        t = QDateTime();
    // The cache is emptied all at once at 4096 entries, which bounds its size. Being thread_local,
    // it is never shared between threads.
    if (recent.size() >= 4096)
        recent.clear();
    recent.insert(text, t);
    return t;
}

HistoryEvent SettingHistoryEvent(const clsInstrument &record, SettingRecordKind kind, const QDateTime &now)
{
    HistoryEvent e;
    e.kind = KindOf(kind);
    // The row is built once and reused for the stored line, the id and the identity fields, so all
    // of them agree.
    e.settings = SettingRecordRow(record, kind, now);
    e.settingsLine = CsvLine(e.settings);
    // The prefix keeps a setting record's id apart from a calibration or bump record with the same
    // row text.
    e.id = HistoryEventIdFor(QStringLiteral("setting-record\n") + e.settingsLine);
    e.pcTime = now;
    e.instrumentTime = HistoryRecordTime(e.settings.value(SettingColumn::InstrumentTime));
    e.serial = e.settings.value(SettingColumn::Serial);
    e.programNumber = e.settings.value(SettingColumn::Rom);
    e.station = e.settings.value(SettingColumn::Station);
    e.user = e.settings.value(SettingColumn::User);
    e.result = QStringLiteral("OK");
    StampHistoryOrigin(&e);
    return e;
}

HistoryEvent CalibrationHistoryEvent(const clsInstrument &record, const CalibrationRun &run)
{
    HistoryEvent e;
    e.kind = HistoryEventKind::Calibration;
    const QList<QStringList> rows = CalibrationRecordRows(record, run);
    QString content = QStringLiteral("calibration-record");
    for (const QStringList &row : rows)
        content += QLatin1Char('\n') + CsvLine(row);
    e.id = HistoryEventIdFor(content);
    e.pcTime = run.when;
    // Instrument time comes from the run time and the clock offset, not from any clock column of
    // the record.
    e.instrumentTime = InstrumentClock(record, run.when);
    Identify(&e, record);
    e.operation = CalibrationKindWord(run.kind);
    bool allOk = true;
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const size_t i = size_t(g);
        // Only the gases the run took part in become channels, numbered from one.
        if (!run.involved[i])
            continue;
        HistoryChannel c;
        c.channel = g + 1;
        c.gas = GasCaption(record, g, true);
        c.ok = run.ok[i];
        c.before = Reading(run.before[i]);
        // Span gas is filled in only for span runs.
        if (run.kind == CalibrationKind::Span)
            c.spanGas = Reading(run.spanGas[i]);
        // After a history read, the as-left value and the last calibration date come from the
        // instrument record, not the run. A date of 0 or below leaves lastCalibration unset.
        if (run.historyRead) {
            c.after = Reading(record.CalibAfter(g));
            const double date = record.CalibDate(g);
            if (date > 0)
                c.lastCalibration = DaysToDateTime(date);
        } else {
            c.after = Reading(run.after[i]);
        }
        // With no gas involved the event counts as passed.
        allOk = allOk && c.ok;
        e.channels << c;
    }
    e.result = CalibrationResultWord(allOk);
    StampHistoryOrigin(&e);
    return e;
}

HistoryEvent BumpHistoryEvent(const clsInstrument &record, const BumpRun &run)
{
    HistoryEvent e;
    e.kind = HistoryEventKind::Bump;
    QString content = QStringLiteral("bump-record");
    for (const QStringList &row : BumpRecordRows(record, run))
        content += QLatin1Char('\n') + CsvLine(row);
    e.id = HistoryEventIdFor(content);
    e.pcTime = run.when;
    e.instrumentTime = InstrumentClock(record, run.when);
    Identify(&e, record);
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        const size_t i = size_t(g);
        if (!run.involved[i])
            continue;
        HistoryChannel c;
        c.channel = g + 1;
        c.gas = GasCaption(record, g, true);
        c.spanGas = Reading(run.applied[i]);
        c.freshAir = Reading(run.freshAir[i]);
        c.peak = Reading(run.peak[i]);
        // Time to pass is kept only for a passing channel with a non-negative time.
        if (run.ok[i] && run.secondsToPass[i] >= 0)
            c.secondsToPass = run.secondsToPass[i];
        c.ok = run.ok[i];
        e.channels << c;
    }
    e.result = CalibrationResultWord(run.Passed());
    // Plain text, not taken from the message catalogue.
    e.details = QStringLiteral("bump time %1 s, threshold %2 %").arg(run.bumpSeconds).arg(run.thresholdPercent);
    StampHistoryOrigin(&e);
    return e;
}

HistoryEvent OperationHistoryEvent(const clsInstrument &record, HistoryEventKind kind, const QString &operation,
                                   bool ok, const QDateTime &now, const QString &details)
{
    HistoryEvent e;
    // There are no record rows to hash here, so each call gets a fresh random id and two identical
    // operations stay distinct.
    e.id = NewHistoryEventId();
    e.kind = kind;
    e.pcTime = now;
    e.instrumentTime = InstrumentClock(record, now);
    Identify(&e, record);
    e.operation = operation;
    e.result = CalibrationResultWord(ok);
    e.details = details;
    StampHistoryOrigin(&e);
    return e;
}

namespace {

QJsonValue Number(double value)
{
    // JSON has no NaN or infinity, so a non-finite value is written as null.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

double NumberFrom(const QJsonValue &value)
{
    // A null, absent or non-number value gives NoHistoryValue, undoing Number.
    return value.isDouble() ? value.toDouble() : NoHistoryValue;
}

QJsonValue Time(const QDateTime &time)
{
    // An invalid time is written as null, a valid one as ISO text with milliseconds.
    return time.isValid() ? QJsonValue(time.toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

QDateTime TimeFrom(const QJsonValue &value)
{
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs) : QDateTime();
}

} // namespace

QJsonObject HistoryEventToJson(const HistoryEvent &e)
{
    QJsonArray channels;
    for (const HistoryChannel &c : e.channels) {
        channels.append(QJsonObject{
            {QStringLiteral("channel"), c.channel},
            {QStringLiteral("gas"), c.gas},
            {QStringLiteral("spanGas"), Number(c.spanGas)},
            {QStringLiteral("before"), Number(c.before)},
            {QStringLiteral("after"), Number(c.after)},
            {QStringLiteral("ok"), c.ok},
            {QStringLiteral("lastCalibration"), Time(c.lastCalibration)},
            {QStringLiteral("peak"), Number(c.peak)},
            {QStringLiteral("secondsToPass"), Number(c.secondsToPass)},
            {QStringLiteral("freshAir"), Number(c.freshAir)},
        });
    }
    // settingsLine is not written. An event read back carries only the settings fields, which
    // HistorySettingFields returns as they are.
    return QJsonObject{
        {QStringLiteral("id"), e.id},
        {QStringLiteral("kind"), HistoryEventKindWord(e.kind)},
        {QStringLiteral("pcTime"), Time(e.pcTime)},
        {QStringLiteral("instrumentTime"), Time(e.instrumentTime)},
        {QStringLiteral("pcUser"), e.pcUser},
        {QStringLiteral("host"), e.host},
        {QStringLiteral("programVersion"), e.programVersion},
        {QStringLiteral("serial"), e.serial},
        {QStringLiteral("programNumber"), e.programNumber},
        {QStringLiteral("station"), e.station},
        {QStringLiteral("user"), e.user},
        {QStringLiteral("operation"), e.operation},
        {QStringLiteral("result"), e.result},
        {QStringLiteral("settings"), QJsonArray::fromStringList(e.settings)},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("details"), e.details},
    };
}

bool HistoryEventFromJson(const QJsonObject &o, HistoryEvent *event)
{
    // Filled in a local copy and written out only on success, so *event is untouched when false is
    // returned.
    HistoryEvent e;
    e.id = o.value(QStringLiteral("id")).toString();
    // An event is rejected without a non-empty id and a known kind word.
    if (e.id.isEmpty() || !HistoryEventKindFromWord(o.value(QStringLiteral("kind")).toString(), &e.kind))
        return false;
    e.pcTime = TimeFrom(o.value(QStringLiteral("pcTime")));
    if (!e.pcTime.isValid())
        return false;
    // Other fields are optional: missing strings read as empty, and a missing instrument time as
    // invalid.
    e.instrumentTime = TimeFrom(o.value(QStringLiteral("instrumentTime")));
    e.pcUser = o.value(QStringLiteral("pcUser")).toString();
    e.host = o.value(QStringLiteral("host")).toString();
    e.programVersion = o.value(QStringLiteral("programVersion")).toString();
    e.serial = o.value(QStringLiteral("serial")).toString();
    e.programNumber = o.value(QStringLiteral("programNumber")).toString();
    e.station = o.value(QStringLiteral("station")).toString();
    e.user = o.value(QStringLiteral("user")).toString();
    e.operation = o.value(QStringLiteral("operation")).toString();
    e.result = o.value(QStringLiteral("result")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("settings")).toArray())
        e.settings << v.toString();
    for (const QJsonValue &v : o.value(QStringLiteral("channels")).toArray()) {
        const QJsonObject c = v.toObject();
        HistoryChannel ch;
        // A missing channel number reads as 0, and a missing ok as false.
        ch.channel = c.value(QStringLiteral("channel")).toInt();
        ch.gas = c.value(QStringLiteral("gas")).toString();
        ch.spanGas = NumberFrom(c.value(QStringLiteral("spanGas")));
        ch.before = NumberFrom(c.value(QStringLiteral("before")));
        ch.after = NumberFrom(c.value(QStringLiteral("after")));
        ch.ok = c.value(QStringLiteral("ok")).toBool();
        ch.lastCalibration = TimeFrom(c.value(QStringLiteral("lastCalibration")));
        ch.peak = NumberFrom(c.value(QStringLiteral("peak")));
        ch.secondsToPass = NumberFrom(c.value(QStringLiteral("secondsToPass")));
        ch.freshAir = NumberFrom(c.value(QStringLiteral("freshAir")));
        e.channels << ch;
    }
    e.details = o.value(QStringLiteral("details")).toString();
    *event = e;
    return true;
}
