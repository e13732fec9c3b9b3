// `history import` into both engines in small batches: every row stored
// once, the summaries the same as when the events are stored one by one
// (also when some rows of a batch were stored before), and a batch the
// database refuses ends the import with its reason while the batches
// before it stay stored.
#include "history/engine_fixture.h"
#include "history/history_fixture.h"
#include "history/history_import.h"

#include "app/csv_record.h"
#include "app/setting_record.h"

#include <QBuffer>
#include <QFile>
#include <QSet>

using namespace history_fixture;

namespace {

// A setting record of `rows` rows over a few instruments, as the program
// writes it: reads and writes, calibration dates moving on, a station with
// a comma and quotes (a quoted line) and some rows written twice.
QList<QStringList> RecordRows(int rows, const QString &badSerialAt = QString(), int badRow = -1)
{
    const QStringList serials = {QStringLiteral("SN-A"), QStringLiteral("SN-B"), QStringLiteral("SN-C"),
                                 QStringLiteral("SN-D"), QStringLiteral("SN-E")};
    QList<QStringList> all;
    for (int r = 0; r < rows; ++r) {
        const QString serial = r == badRow ? badSerialAt : serials.at((r * 7) % serials.size());
        const QDateTime when = At(2025, 1, 1).addSecs(qint64(r) * 3600 * 29);
        const QString station = r % 9 == 4 ? QStringLiteral("DOCK \"3\", EAST") : QStringLiteral("ST-%1").arg(r % 4);
        const QList<GasBlock> gases = {
            GasBlock{true, QStringLiteral("CH4"), when.addDays(-(r % 40))},
            GasBlock{true, QStringLiteral("O2"), when.addDays(-(r % 55))},
            GasBlock{r % 5 != 2, QStringLiteral("H2S"), when.addDays(-60)},
        };
        all << SettingsRow(r % 3 == 1 ? QStringLiteral("Write") : QStringLiteral("Read"), when, when.addSecs(-30),
                           serial, station, QStringLiteral("tech %1").arg(r % 3), 30 + r % 4 * 30, gases);
        if (r % 11 == 10)
            all << all.last();   // the same row twice: one event
    }
    return all;
}

QByteArray RecordFile(const QList<QStringList> &rows)
{
    QByteArray data = "\xEF\xBB\xBF" + CsvLine(SettingRecordHeader()).toUtf8() + "\r\n";
    for (const QStringList &row : rows)
        data += CsvLine(row).toUtf8() + "\r\n";
    return data;
}

// The fleet as the tests compare it: every summary column.
QStringList FleetText(HistoryStore &store)
{
    QString error;
    FleetQuery all;
    const QList<FleetRow> rows = store.Fleet(all, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList text;
    for (const FleetRow &r : rows)
        text << QStringList{r.serial, r.station, r.user, r.lastSeen.toString(Qt::ISODate),
                            r.lastCalibration.toString(Qt::ISODate), r.calibrationDue.toString(Qt::ISODate)}
                    .join(QLatin1Char('|'));
    return text;
}

} // namespace

class HistoryImportEngineTest : public HistoryEngineTest {
protected:
    QString WriteFile(const QString &name, const QByteArray &data)
    {
        const QString path = WorkFolder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // The events of a file, as the importer reads them.
    static QList<HistoryEvent> EventsOf(const QByteArray &data)
    {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QList<HistoryEvent> events;
        qint64 rows = 0;
        ReadHistoryRecord(
            buffer, QStringLiteral("record.csv"),
            [&events](HistoryEvent &&e) {
                events << e;
                return true;
            },
            [](const HistoryImportRefusal &) {}, &rows);
        return events;
    }

    // A trigger by which the database itself refuses every row of serial
    // "BAD", and its removal.
    QStringList RefuseBadSerial() const
    {
        if (GetParam() == Engine::SQLite)
            return {QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON event WHEN NEW.serial = 'BAD'"
                                   " BEGIN SELECT RAISE(ABORT, 'serial BAD refused by the test'); END")};
        return {QStringLiteral("CREATE FUNCTION refuse_bad() RETURNS trigger LANGUAGE plpgsql AS $f$"
                               " BEGIN IF NEW.serial = 'BAD' THEN RAISE EXCEPTION 'serial BAD refused by the test';"
                               " END IF; RETURN NEW; END $f$"),
                QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON event FOR EACH ROW"
                               " EXECUTE FUNCTION refuse_bad()")};
    }
    QStringList AcceptBadSerial() const
    {
        if (GetParam() == Engine::SQLite)
            return {QStringLiteral("DROP TRIGGER refuse_bad")};
        return {QStringLiteral("DROP TRIGGER refuse_bad ON event"), QStringLiteral("DROP FUNCTION refuse_bad()")};
    }
};

TEST_P(HistoryImportEngineTest, SmallBatchesStoreEachRowOnceWithTheSummariesOfEventsStoredOneByOne)
{
    const QList<QStringList> rows = RecordRows(120);
    const QByteArray whole = RecordFile(rows);
    // Some rows stored before, spread over the batches to come.
    QList<QStringList> some;
    for (int r = 0; r < rows.size(); r += 5)
        some << rows.at(r);

    // The reference: the same events stored one at a time.
    const QList<HistoryEvent> events = EventsOf(whole);
    const DatabaseLocation referenceAt = NewLocation();
    auto reference = Open(referenceAt);
    ASSERT_TRUE(reference);
    int unique = 0;
    for (const HistoryEvent &e : events) {
        QString error;
        const HistoryStore::InsertResult result = reference->Insert(e, &error);
        ASSERT_NE(result, HistoryStore::InsertResult::Failed) << error.toStdString();
        unique += result == HistoryStore::InsertResult::Added ? 1 : 0;
    }
    ASSERT_LT(unique, events.size());   // the file holds rows written twice

    auto store = Open();
    ASSERT_TRUE(store);
    for (int batch : {7, 1000}) {
        SCOPED_TRACE(batch);
        HistoryImporter first(*store, batch);
        QString error;
        ASSERT_EQ(first.ImportFile(WriteFile(QStringLiteral("some.csv"), RecordFile(some)),
                                   [](const HistoryImportRefusal &r) { ADD_FAILURE() << r.reason.toStdString(); },
                                   &error),
                  HistoryImporter::Outcome::Done)
            << error.toStdString();

        HistoryImporter importer(*store, batch);
        ASSERT_EQ(importer.ImportFile(WriteFile(QStringLiteral("whole.csv"), whole),
                                      [](const HistoryImportRefusal &r) { ADD_FAILURE() << r.reason.toStdString(); },
                                      &error),
                  HistoryImporter::Outcome::Done)
            << error.toStdString();
        EXPECT_EQ(importer.RowsRead(), rows.size());
        EXPECT_EQ(importer.EventsAdded(), batch == 7 ? unique - first.EventsAdded() : 0);
        EXPECT_EQ(store->EventCount(&error), unique);
        EXPECT_EQ(FleetText(*store), FleetText(*reference));
    }
    EXPECT_EQ(FleetText(*store).size(), 5);
}

TEST_P(HistoryImportEngineTest, ABatchTheDatabaseRefusesEndsTheImportAndTheBatchesBeforeStayStored)
{
    const QList<QStringList> rows = RecordRows(60, QStringLiteral("BAD"), 35);
    const QString path = WriteFile(QStringLiteral("with-bad.csv"), RecordFile(rows));
    auto store = Open();
    ASSERT_TRUE(store);
    QString error;
    ASSERT_TRUE(ExecOn(m_location, RefuseBadSerial(), &error)) << error.toStdString();

    HistoryImporter importer(*store, 6);
    EXPECT_EQ(importer.ImportFile(path, [](const HistoryImportRefusal &) {}, &error),
              HistoryImporter::Outcome::NotStored);
    EXPECT_TRUE(error.contains(m_location.Display())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("serial BAD refused by the test"))) << error.toStdString();
    // The batches before the refused one are stored, the refused one not.
    std::optional<FleetRow> bad = store->Instrument(QStringLiteral("BAD"), &error);
    EXPECT_FALSE(bad);
    const int stored = store->EventCount(&error);
    EXPECT_GE(stored, 30);
    EXPECT_LT(stored, 60);
    EXPECT_EQ(importer.EventsAdded(), stored);

    // Once the database takes the row, importing again adds the rest.
    ASSERT_TRUE(ExecOn(m_location, AcceptBadSerial(), &error)) << error.toStdString();
    HistoryImporter again(*store, 6);
    ASSERT_EQ(again.ImportFile(path, [](const HistoryImportRefusal &) {}, &error), HistoryImporter::Outcome::Done)
        << error.toStdString();
    EXPECT_EQ(store->EventCount(&error), stored + again.EventsAdded());
    EXPECT_TRUE(store->Instrument(QStringLiteral("BAD"), &error));
    const QList<HistoryEvent> events = EventsOf(RecordFile(rows));
    QSet<QString> ids;
    for (const HistoryEvent &e : events)
        ids.insert(e.id);
    EXPECT_EQ(store->EventCount(&error), ids.size());
}

KQ_BOTH_ENGINES(HistoryImportEngineTest);
