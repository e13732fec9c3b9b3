#pragma once
// Made-up history events for the storage tests and the writer helper: a
// setting-record row of 329 fields with the columns the fleet summary reads,
// and calibration, bump and service events.

#include "app/setting_record.h"
#include "history/history_event.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace history_fixture {

inline QDateTime At(int year, int month, int day, int hour = 9, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

inline QString RecordTime(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("-----");
}

// One gas channel of a settings row: an invalid `lastCalibration` means never
// calibrated; a disabled channel shows "-----" in all nine fields.
struct GasBlock {
    bool enabled = true;
    QString name = QStringLiteral("CH4");
    QDateTime lastCalibration;
};

// A settings row as the setting record writes it: kind word, PC time,
// instrument time, serial, ROM, station, user, calibration limit and five gas
// blocks; every other field a distinct, recognisable text.
inline QStringList SettingsRow(const QString &kindWord, const QDateTime &pcTime, const QDateTime &instrumentTime,
                               const QString &serial, const QString &station, const QString &user, int calLimit,
                               const QList<GasBlock> &gases)
{
    QStringList row;
    for (int i = 0; i < SettingRecordColumns; ++i)
        row << QStringLiteral("f%1").arg(i);
    row[SettingColumn::Kind] = kindWord;
    row[SettingColumn::PcTime] = RecordTime(pcTime);
    row[SettingColumn::InstrumentTime] = RecordTime(instrumentTime);
    row[SettingColumn::Serial] = serial;
    row[SettingColumn::Rom] = QStringLiteral("01234");
    row[SettingColumn::Station] = station;
    row[SettingColumn::User] = user;
    row[SettingColumn::CalLimit] = QString::number(calLimit);
    for (int g = 0; g < 5; ++g) {
        const int first = SettingColumn::FirstGas + g * SettingColumn::PerGas;
        const GasBlock gas = g < gases.size() ? gases[g] : GasBlock{false, QString(), QDateTime()};
        if (!gas.enabled) {
            for (int i = 0; i < SettingColumn::PerGas; ++i)
                row[first + i] = QStringLiteral("-----");
            continue;
        }
        row[first + SettingColumn::GasName] = gas.name;
        row[first + SettingColumn::LastCalibration] = RecordTime(gas.lastCalibration);
        row[first + SettingColumn::Before] = QStringLiteral("49.5");
        row[first + SettingColumn::After] = QStringLiteral("50.0");
    }
    return row;
}

inline HistoryEvent Identified(HistoryEventKind kind, const QString &id, const QString &serial,
                               const QDateTime &pcTime, const QString &station, const QString &user)
{
    HistoryEvent e;
    e.id = id;
    e.kind = kind;
    e.pcTime = pcTime;
    e.serial = serial;
    e.station = station;
    e.user = user;
    e.programNumber = QStringLiteral("01234");
    e.pcUser = QStringLiteral("tech");
    e.host = QStringLiteral("bench-1");
    e.programVersion = QStringLiteral("1.0.0");
    return e;
}

// A read (or write) carrying its settings row.
inline HistoryEvent ReadEvent(const QString &id, const QString &serial, const QDateTime &pcTime,
                              const QString &station, const QString &user, int calLimit,
                              const QList<GasBlock> &gases, HistoryEventKind kind = HistoryEventKind::Read)
{
    HistoryEvent e = Identified(kind, id, serial, pcTime, station, user);
    e.instrumentTime = pcTime.addSecs(-90);
    const QString word = kind == HistoryEventKind::Write     ? QStringLiteral("Write")
                         : kind == HistoryEventKind::WriteID ? QStringLiteral("WriteID")
                                                             : QStringLiteral("Read");
    e.settings = SettingsRow(word, pcTime, e.instrumentTime, serial, station, user, calLimit, gases);
    e.result = QStringLiteral("OK");
    return e;
}

// A span calibration of the given channels (1-based), each with its
// last-calibration date read back.
inline HistoryEvent SpanEvent(const QString &id, const QString &serial, const QDateTime &pcTime,
                              const QString &station, const QString &user, const QList<int> &channels)
{
    HistoryEvent e = Identified(HistoryEventKind::Calibration, id, serial, pcTime, station, user);
    e.operation = QStringLiteral("Span");
    e.result = QStringLiteral("OK");
    for (int ch : channels) {
        HistoryChannel c;
        c.channel = ch;
        c.gas = QStringLiteral("GAS%1").arg(ch);
        c.spanGas = 50.0;
        c.before = 47.5 + ch;
        c.after = 50.0;
        c.ok = true;
        c.lastCalibration = pcTime;
        e.channels << c;
    }
    return e;
}

inline HistoryEvent BumpEvent(const QString &id, const QString &serial, const QDateTime &pcTime,
                              const QString &station, const QString &user, bool ok)
{
    HistoryEvent e = Identified(HistoryEventKind::Bump, id, serial, pcTime, station, user);
    e.operation = QStringLiteral("Bump");
    e.result = ok ? QStringLiteral("OK") : QStringLiteral("Failed");
    HistoryChannel c;
    c.channel = 1;
    c.gas = QStringLiteral("CH4");
    c.spanGas = 50.0;
    c.peak = 48.0;
    c.secondsToPass = 12.5;
    c.freshAir = 0.0;
    c.ok = ok;
    e.channels << c;
    return e;
}

} // namespace history_fixture
