#pragma once
// A history database on a real SQLite file in a temporary folder, filled
// through HistoryStore::Insert with instruments of known due dates.

#include "app/record_fixture.h"
#include "app/setting_record.h"
#include "history/history_store.h"
#include "instrument/command_set.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct FleetInstrument {
    QString serial;
    QString station;
    QString user;
    int calibratedDaysAgo = 0;   // every enabled channel
    int calLimit = 30;
};

// A read of the instrument seen `seen`, whose channels were calibrated
// `calibratedDaysAgo` days before today.
inline HistoryEvent FleetReadEvent(const FleetInstrument &i, const QDateTime &seen)
{
    clsInstrument r = FixtureRecord();
    r.SerialNo(i.serial);
    r.StationID(i.station);
    r.UserID(i.user);
    r.CalLimit(qint16(i.calLimit));
    const QDateTime calibrated(QDate::currentDate().addDays(-i.calibratedDaysAgo), QTime(9, 0));
    for (int g = 0; g < 5; ++g)
        r.CalibDate(g, r.GasEnabled(g) ? DateTimeToDays(calibrated) : 0);
    return SettingHistoryEvent(r, SettingRecordKind::Read, seen);
}

class FleetDatabase
{
public:
    FleetDatabase() : location(DefaultDatabaseLocation(folder.path()))
    {
        QString error;
        store = HistoryStore::Open(location, &error);
        EXPECT_TRUE(store) << error.toStdString();
    }

    void Add(const HistoryEvent &event)
    {
        QString error;
        EXPECT_EQ(store->Insert(event, &error), HistoryStore::InsertResult::Added) << error.toStdString();
    }
    void Add(const FleetInstrument &instrument)
    {
        Add(FleetReadEvent(instrument, QDateTime::currentDateTime().addSecs(-3600)));
    }

    QTemporaryDir folder;
    DatabaseLocation location;
    std::unique_ptr<HistoryStore> store;
};
