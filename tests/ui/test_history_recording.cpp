// The main window records its events in the history: "Information Get &&
// Save" on the simulated instrument stores a read event with the id of its
// setting-record row; a database that cannot be used puts the event in the
// spool with a red line, and the next event delivers it.

#include "app/setting_record.h"
#include "history/history_recorder.h"
#include "info_log_support.h"
#include "ui_test_support.h"

#include <QFile>

namespace {

const QColor Red(255, 0, 0);

QList<HistoryEvent> Events(const DatabaseLocation &where, const QString &serial)
{
    QString error;
    const std::unique_ptr<HistoryStore> store = HistoryStore::Open(where, &error);
    EXPECT_TRUE(store) << error.toStdString();
    QList<HistoryEvent> events;
    if (store)
        EXPECT_TRUE(store->History(serial, &events, &error)) << error.toStdString();
    return events;
}

// The colour of the first log line holding `part`; invalid when none.
QColor ColorOfLineWith(const frmMain &w, const QString &part)
{
    for (const InfoLogLine &line : InfoLog(w))
        if (line.text.contains(part))
            return line.color;
    return QColor();
}

TEST(HistoryRecording, InformationGetAndSaveStoresTheReadWithItsRowsId)
{
    MainWindowHarness h(true);
    ASSERT_TRUE(h.WaitConnected());
    h.W().cmdDown_Click(5); // "Information Get && Save"
    ASSERT_TRUE(InfoColor(h.W(), Msg::InformationDownloadComplete).isValid());
    const QString serial = h.simulator->Snapshot().serialNo.trimmed();

    const QList<HistoryEvent> events = Events(DefaultDatabaseLocation(h.folder.path()), serial);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, HistoryEventKind::Read);
    // The event holds the row the setting record got, under the row's id.
    QFile record(QDir(h.folder.path()).filePath(SettingRecordFileName(QString())));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = record.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(CsvLine(events[0].settings).toUtf8() + '\r', lines[1]);
    EXPECT_EQ(events[0].id, HistoryEventIdFor(QStringLiteral("setting-record\n") + CsvLine(events[0].settings)));
    // Nothing went wrong: no red line about the history.
    EXPECT_FALSE(InfoContains(h.W(), LoadMessage(Msg::HistorySpooled, {QString()}).left(20)));
}

TEST(HistoryRecording, AnUnusableDatabaseIsSaidInRedAndTheSpoolIsDeliveredLater)
{
    // The configured database is a file that is no database at all.
    MainWindowHarness h(true, Language::English, "Database\t'broken.sqlite'\r\n");
    const QString broken = QDir(h.folder.path()).filePath(QStringLiteral("broken.sqlite"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x33'));
    }
    ASSERT_TRUE(h.WaitConnected());
    h.W().cmdDown_Click(5);
    // The read and its row completed.
    EXPECT_EQ(InfoColor(h.W(), Msg::InformationDownloadComplete), QColor(0, 192, 0));
    const QString spool = QDir::toNativeSeparators(QDir(h.folder.path()).filePath(QLatin1String(HistorySpoolFileName)));
    EXPECT_EQ(ColorOfLineWith(h.W(), LoadMessage(Msg::HistorySpooled, {spool})), Red);
    EXPECT_TRUE(QFile::exists(spool));

    // The file becomes a usable database: the next read delivers the
    // spooled one first, and says so, not in red.
    ASSERT_TRUE(QFile::remove(broken));
    // Another user: the second read is a row of its own even in the same second.
    h.simulator->Modify([](kqsim::State &s) { s.userId = QStringLiteral("SECOND"); });
    h.W().cmdDown_Click(5);
    DatabaseLocation where;
    where.path = broken;
    const QString delivered = LoadMessage(Msg::HistoryDelivered, {QStringLiteral("1"), where.Display()});
    EXPECT_EQ(ColorOfLineWith(h.W(), delivered), WindowHost::ColorMessage()) << delivered.toStdString();
    EXPECT_EQ(Events(where, h.simulator->Snapshot().serialNo.trimmed()).size(), 2);
}

TEST(HistoryRecording, AConfiguredDatabaseWithAPasswordIsRefusedAndTheDefaultTakesTheHistory)
{
    MainWindowHarness h(true, Language::Japanese, "Database\t'postgresql://kq:hunter2@db/fleet'\r\n");
    const QString fallback = DefaultDatabaseLocation(h.folder.path()).Display();
    EXPECT_EQ(InfoColor(h.W(), Msg::HistoryConfiguredDatabaseRefused,
                        {LoadMessage(Msg::HistoryPasswordInLocation), fallback}),
              Red);
    EXPECT_FALSE(InfoContains(h.W(), QStringLiteral("hunter2")));
    ASSERT_TRUE(h.WaitConnected());
    h.W().cmdDown_Click(5);
    EXPECT_EQ(Events(DefaultDatabaseLocation(h.folder.path()), h.simulator->Snapshot().serialNo.trimmed()).size(), 1);
}

} // namespace
